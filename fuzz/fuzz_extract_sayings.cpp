// Feeds page extraction (the line prefilter, the groups and their tag test) and the plain way (the pattern
// over the whole page, the whole matches joined, both tags removed from the joined text) the same page and
// stops on any difference. Bytes 1 to 4 stand for whole tags, so that the fuzzer builds sayings quickly;
// every other byte goes into the page as it is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qinghua/app/extract_sayings.h"

namespace {

std::string PageOf(std::string_view input) {
  std::string page;
  for (const char c : input) {
    switch (c) {
      case '\x01':
        page += "<p>";
        break;
      case '\x02':
        page += "</p></a>";
        break;
      case '\x03':
        page += "<P>";
        break;
      case '\x04':
        page += "</P></A>";
        break;
      default:
        page += c;
    }
  }
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qh::Text html =
      qh::Text::FromCp936(PageOf(std::string_view(reinterpret_cast<const char*>(data), size)));
  qh::RegexObject regex;
  const qh::ExtractedSayings fast = qh::ExtractSayings(regex, html);
  const qh::ExtractedSayings plain = qh::ExtractSayingsPlainly(html);
  // A search that gave up may give up at another place in a page that is cut to its lines.
  if (fast.searchLimitReached || plain.searchLimitReached) return 0;
  if (fast.text != plain.text || fast.sayings != plain.sayings) {
    std::fprintf(stderr, "extraction differs from the plain way: %d vs %d sayings\n", fast.sayings,
                 plain.sayings);
    std::abort();
  }
  return 0;
}
