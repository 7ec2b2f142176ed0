#include "qinghua/http/response.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "qinghua/http/charset.h"
#include "qinghua/http/cookies.h"
#include "qinghua/http/header_lines.h"
#include "qinghua/regex/regex_object.h"
#include "qinghua/system/messages.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/helpers.h"
#include "qinghua/text/text.h"

namespace qh {
namespace {

// Only the start of a page is searched for its charset declaration.
constexpr std::size_t kSniffLength = 1024;

// Returns where "<meta", in any case, starts in `s` from `from` on; npos when nowhere. '<' is never the
// second byte of a double-byte character, so a byte search finds characters.
std::size_t FindMeta(std::string_view s, std::size_t from) {
  // Setting the 0x20 bit turns exactly 'M' and 'm' into 'm', and so on for the other three letters, so
  // each byte is one test, with no substring and folding comparison made for each '<'.
  if (s.size() < 5) return std::string_view::npos;
  const auto is = [&](const char* at, char lower) { return (*at | 0x20) == lower; };
  const char* const lastStart = s.data() + s.size() - 5;
  for (const char* at = s.data() + from; at <= lastStart; ++at) {
    at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(lastStart - at) + 1));
    if (!at) break;
    if (is(at + 1, 'm') && is(at + 2, 'e') && is(at + 3, 't') && is(at + 4, 'a')) {
      return static_cast<std::size_t>(at - s.data());
    }
  }
  return std::string_view::npos;
}

// Returns the charset the start of the page declares; empty when it declares none. `sniffed` tells whether
// the pattern could be compiled at all.
Text DeclaredCharset(std::string_view bodyText, bool& sniffed) {
  RegexObject regex;
  const std::string_view head = bodyText.substr(0, kSniffLength);
  // Only the part of the first kilobyte that a declaration can lie in is decoded and searched: the whole of
  // it would cost more than the rest of the response step. A declaration starts at "<meta", and since `.`
  // stops at a line feed it ends on that line or, when the blank before the name is the line feed, on the
  // next: nothing before the first "<meta" nor after the line below the last one can be part of a match.
  // Only the first declaration is read, so the search stops there.
  std::string_view part;
  if (const std::size_t first = FindMeta(head, 0); first != std::string_view::npos) {
    std::size_t last = first;
    for (std::size_t next = FindMeta(head, first + 1); next != std::string_view::npos;
         next = FindMeta(head, next + 1)) {
      last = next;
    }
    std::size_t end = head.find('\n', last);
    if (end != std::string_view::npos) end = head.find('\n', end + 1);
    part = head.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first);
  }
  sniffed = regex.Create(u8R"(<meta.+?charset=[^\w]?([-\w]+))"_text, Text::FromCp936(part), std::nullopt,
                         std::nullopt, false);
  return sniffed ? regex.SubMatchText(1, 1) : Text();
}

// Returns the cookie a Set-Cookie line sets: its first attribute, trimmed.
Text CookieOf(const Text& line) {
  const Text& name = u8"Set-Cookie:"_text;
  const Text cookie = FindText(line, u8";"_text) != -1 ? TextBetween(line, name, u8";"_text)
                                                       : ReplaceText(line, name, {}, 1, -1, false);
  return TrimSpaces(cookie);
}

}  // namespace

std::int32_t StatusNumber(const Text& status) {
  std::int32_t number = 0;
  const std::string_view digits = status.view();
  if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc()) return 0;
  return number;
}

Text ReadResponse(const Text& rawHeaders, Bytes body, const ResponseTargets& targets) {
  const Text& crlf = u8"\r\n"_text;
  if (targets.responseHeaders) *targets.responseHeaders = rawHeaders;

  // The status text starts after an eight-character protocol name and its blank ("HTTP/1.1 "). It is
  // made once and moved into the caller's variable, not copied there.
  if (targets.statusMessage || targets.statusCode) {
    const int end = FindText(rawHeaders, crlf, 10, false);
    Text status = TextMid(rawHeaders, 10, end - 10);
    if (targets.statusCode) *targets.statusCode = StatusNumber(status);
    if (targets.statusMessage) *targets.statusMessage = std::move(status);
  }

  // The cookies start afresh: a value the caller left in its variable does not run into the new ones.
  // The lines are views of the head, cut where SplitText would cut it (a CR LF on a character boundary), so
  // that a line takes no allocation of its own.
  Text cookies;
  const std::string_view head = rawHeaders.view();
  for (std::size_t start = 0; start < head.size();) {
    const int found = FindText(rawHeaders, crlf, static_cast<int>(start) + 1);
    const std::size_t end = found == -1 ? head.size() : static_cast<std::size_t>(found) - 1;
    const std::string_view line = head.substr(start, end - start);
    start = end + crlf.size();
    // The same test as cutting the line at its first ": ", without making a text of the name for each line.
    if (line.starts_with("Set-Cookie: ")) {
      cookies.Append(CookieOf(Text::FromCp936(line))).Append(u8"; "_text);
    }
    if (targets.redirectLocation && line.size() >= 10 &&
        EqualsIgnoringCase(line.substr(0, 10), "Location: ")) {
      *targets.redirectLocation = Text::FromCp936(line.substr(10));
    }
    ProcessPendingMessages();
  }
  cookies = TextLeft(cookies, TextLength(cookies) - 2);

  Text scratchCookies;
  Text& received = targets.receivedCookies ? *targets.receivedCookies : scratchCookies;
  received = std::move(cookies);
  if (targets.mergeCookies && targets.sendCookies) received = MergeCookies(*targets.sendCookies, received);

  // The body moves into the caller's variable, and the text is read from there: no copy of the bytes.
  Bytes scratchBytes;
  Bytes& bytes = targets.responseBytes ? *targets.responseBytes : scratchBytes;
  bytes = std::move(body);
  const std::string_view all = bytes.view();
  // The text ends at the body's first NUL. Only the sniffed start is searched for one here, and the text cuts
  // itself there: searching the whole body as well read every byte of a 64 KB page once more.
  const std::string_view start = all.substr(0, kSniffLength);

  bool sniffed = false;
  const Text charset = DeclaredCharset(start.substr(0, start.find('\0')), sniffed);
  std::optional<Text> text;
  if (!charset.empty() && charset != u8"gbk"_text && charset != u8"gb2312"_text) {
    // A charset name that is not known keeps the text as it came rather than dropping the page.
    text = DecodeCharset(all, charset);
  }
  if (!text) {
    text = targets.responseBytes ? Text::FromCp936(all) : Text::FromCp936(std::move(bytes).Release());
  }
  // The text is made before the window gets its turn: a handler may change the caller's variables.
  if (sniffed) ProcessPendingMessages();
  return std::move(*text);
}

}  // namespace qh
