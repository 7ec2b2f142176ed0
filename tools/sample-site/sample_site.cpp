/*
 * Builds the pages of the sample site: each saying is put together from three phrase tables, with
 * the picks computed from the page number and the saying's index. Sayings and PageHtml both call
 * Saying and SayingCount, so the list a harvest should find matches what a page shows. Pages are
 * written as UTF-8 and converted by TextFromUtf8, then optionally padded by Lengthened. Serve
 * accepts only the exact path form and passes pageBytes through to PageHtml.
 */
#include "qinghua/tools/sample-site/sample_site.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "qinghua/text/codepage.h"

namespace qh::sample {
namespace {

// The table sizes are the moduli in Saying, so Saying(2, 0) takes opening 14, middle (22 % 16) = 6
// and ending 2.
constexpr std::array<std::u8string_view, 16> kOpenings = {
    u8"遇见你",   u8"想起你的时候", u8"每一个清晨", u8"夜深的时候", u8"风吹过窗台", u8"下雨的日子",
    u8"在人群里", u8"走过长街",     u8"月亮升起来", u8"春天来了",   u8"看海的时候", u8"醒来的那一刻",
    u8"路灯亮起", u8"雪落下的晚上", u8"等车的时候", u8"翻开旧书",
};
constexpr std::array<std::u8string_view, 16> kMiddles = {
    u8"我的心就变得很软", u8"世界忽然安静了", u8"所有的星星都亮了", u8"我只想牵你的手",
    u8"连风都是甜的",     u8"我偷偷笑了很久", u8"日子也变得温柔",   u8"我想把好天气都留给你",
    u8"我听见自己的心跳", u8"什么都不怕了",   u8"远方也不再远",     u8"每一步都很踏实",
    u8"云朵都像你的样子", u8"时间走得很慢",   u8"我把名字写在心上", u8"灯火都暖了起来",
};
constexpr std::array<std::u8string_view, 8> kEndings = {
    u8"。",           u8"，你知道吗？", u8"，因为有你。", u8"，就这样吧。",
    u8"，一直到老。", u8"，晚安。",     u8"，我很想你。", u8"，别走远。",
};

bool InRange(int page) {
  return page >= kFirstPage && page <= kLastPage;
}

std::u8string Saying(int page, int index) {
  std::u8string saying(kOpenings[(page * 7 + index * 3) % kOpenings.size()]);
  saying += u8"，";
  saying += kMiddles[(page * 11 + index * 5) % kMiddles.size()];
  saying += kEndings[(page + index) % kEndings.size()];
  return saying;
}

// Multiplication binds before %, giving 3 to 8 sayings: page 2 has 3 + 10 % 6 = 7, page 1981 has 3
// + 9905 % 6 = 8.
int SayingCount(int page) {
  return 3 + page * 5 % 6;
}

// The decimal digits are ASCII, so copying them byte by byte into a u8string keeps them unchanged.
std::u8string Number(int n) {
  const std::string digits = std::to_string(n);
  return std::u8string(digits.begin(), digits.end());
}

std::u8string Link(int page) {
  return u8"/qh/" + Number(page) + u8".html";
}

// The lines that lengthen a page, mark-up and text mixed as on a real site: links, a paragraph of phrases of
// the sayings outside a link, a script. The pattern tries them all and matches none. Made once; a lengthened
// page repeats them.
const std::vector<std::string>& FillerLines() {
  // A function-local static is initialised once, thread-safely, and then shared by every
  // lengthened page. The divisions i / 16 and i / 8 shift the middle and ending picks, so the 64
  // lines do not repeat in step with the tables.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < 64; ++i) {
      const std::u8string n = Number(static_cast<int>(i));
      std::u8string line = u8"<div class=\"item\"><span class=\"date\">2024-05-" + n +
                           u8"</span> <a href=\"/qh/" + Number(static_cast<int>(100 + i)) +
                           u8".html\" title=\"" + std::u8string(kOpenings[i % kOpenings.size()]) + u8"\">" +
                           std::u8string(kOpenings[i % kOpenings.size()]) + u8"</a></div>\n";
      line += u8"<p>" + std::u8string(kOpenings[(i + 5) % kOpenings.size()]) + u8"，";
      line += kMiddles[(i * 5 + i / 16) % kMiddles.size()];
      line += kEndings[(i + i / 8) % kEndings.size()];
      line += u8"</p>\n<script>var pv = pv || []; pv.push([\"item\", \"" + n + u8"\"]);</script>\n";
      made.push_back(TextFromUtf8(line).str());
    }
    return made;
  }();
  return lines;
}

// Returns `html` lengthened to `pageBytes` bytes before its "</body>": whole lines while they fit, then
// spaces.
Text Lengthened(const Text& html, std::size_t pageBytes) {
  const std::string_view page = html.view();
  const std::size_t tail = page.rfind("</body>");
  // When the page already has pageBytes bytes or more, or has no "</body>", it is returned
  // unchanged; rfind places the padding before the last "</body>".
  if (pageBytes <= page.size() || tail == std::string_view::npos) return html;
  std::string out;
  out.reserve(pageBytes);
  out.append(page.substr(0, tail));
  const std::vector<std::string>& lines = FillerLines();
  // room is the target size less the tail from "</body>" on. For example, a 500-byte page with its
  // tail at 480 and pageBytes 1000 gives room 980: whole lines are added while they fit, then
  // spaces up to 980, then the 20 tail bytes, 1000 in all. room exceeds tail because pageBytes
  // exceeds the page size, so the space count is never negative.
  const std::size_t room = pageBytes - (page.size() - tail);
  for (std::size_t i = 0; out.size() + lines[i % lines.size()].size() <= room; ++i) {
    out.append(lines[i % lines.size()]);
  }
  out.append(room - out.size(), ' ');
  out.append(page.substr(tail));
  return Text::FromCp936(std::move(out));
}

}  // namespace

std::vector<Text> Sayings(int page) {
  std::vector<Text> sayings;
  if (!InRange(page)) return sayings;
  for (int i = 0; i < SayingCount(page); ++i) sayings.push_back(TextFromUtf8(Saying(page, i)));
  return sayings;
}

Text PageHtml(int page, std::size_t pageBytes) {
  std::u8string html = u8"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=gb2312>\n<title>情话 第" +
                       Number(page) + u8"页</title>\n</head>\n<body>\n";
  // The chrome's one paragraph inside a link comes first: a harvest skips the first match.
  html += u8"<div class=\"nav\"><a href=\"/\"><p>情话大全</p></a></div>\n<ul>\n";
  // Each saying links to its own page with fragment #1, #2 and so on.
  for (int i = 0; i < SayingCount(page); ++i) {
    html += u8"<li><a href=\"" + Link(page) + u8"#" + Number(i + 1) + u8"\"><p>" + Saying(page, i) +
            u8"</p></a></li>\n";
  }
  html += u8"</ul>\n<div class=\"pages\">";
  // The first page has no previous link and the last page has no next link.
  if (page > kFirstPage) html += u8"<a href=\"" + Link(page - 1) + u8"\">上一页</a> ";
  if (page < kLastPage) html += u8"<a href=\"" + Link(page + 1) + u8"\">下一页</a>";
  html += u8"</div>\n</body>\n</html>\n";
  return Lengthened(TextFromUtf8(html), pageBytes);
}

std::optional<Text> Serve(std::string_view path, std::size_t pageBytes) {
  constexpr std::string_view kPrefix = "/qh/";
  constexpr std::string_view kSuffix = ".html";
  // Neither "/qh/" nor ".html" can overlap the other, so a path that passes both tests is at least
  // nine bytes long and the subtraction below cannot wrap.
  if (!path.starts_with(kPrefix) || !path.ends_with(kSuffix)) return {};
  const std::string_view digits = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  int page = 0;
  // from_chars fails on empty digits, a '+', a space or an overflowing number; a '-' parses but
  // falls outside the page range.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
  // Exactly the plain digits of a page: no sign, no leading zero, nothing behind.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.starts_with('0') ||
      !InRange(page)) {
    return {};
  }
  return PageHtml(page, pageBytes);
}

}  // namespace qh::sample
