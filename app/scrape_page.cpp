#include "qinghua/app/scrape_page.h"

#include <algorithm>
#include <string_view>

#include "qinghua/app/saying_lines.h"
#include "qinghua/http/http_request.h"
#include "qinghua/regex/regex_object.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/helpers.h"

namespace qh {
namespace {

// Returns the saying of match `index`: its group, without the tags left inside it, whatever the case of their
// letters. Removing the tags from each group is removing them from the matches joined by CR LF, as the
// output has always been made: the match's own tags go whole, no tag spans a CR LF, and neither tag can
// begin inside a group and end in the closing tag that follows it.
Text Saying(const RegexObject& regex, int index) {
  Text saying = regex.SubMatchText(index, 1);
  // Joining the whole matches and searching the joined text for both tags cost more than the pattern's own
  // search; a group without a "<" holds no tag ("<" is never the second byte of a double-byte character).
  if (saying.view().find('<') == std::string_view::npos) return saying;
  const FindReplace leftoverTags[] = {{.find = u8"<p>"_text}, {.find = u8"</p></a>"_text}};
  return ReplacePairs(saying, leftoverTags);
}

ScrapedPage ExtractSayings(RegexObject& regex, const Text& html) {
  // Only the lines that can hold a match are decoded and searched; the matches are the same.
  regex.Create(u8"<p>(.*)</p></a>"_text, LinesWithSayingEnds(html));
  const int count = regex.MatchCount();
  // The first match is the site's chrome, not a saying; each saying follows a CR LF and one more ends the
  // text.
  const Text& lineBreak = u8"\r\n"_text;
  Text text;
  if (count > 0) text.Append(lineBreak);
  for (int k = 2; k <= count; ++k) text.Append(Saying(regex, k)).Append(lineBreak);
  return {.text = std::move(text),
          .sayings = std::max(count - 1, 0),
          .status = {},
          .statusCode = 0,
          .searchLimitReached = regex.SearchLimitReached()};
}

}  // namespace

bool ScrapedPage::failed() const {
  // The request's own error texts are numbered from 700 on, above every HTTP status code.
  return statusCode == 0 || statusCode >= 400;
}

ScrapedPage ScrapePage(const Text& page, const Text& host) {
  // The regex object lives for the whole page, request included, as each page's own.
  RegexObject regex;
  const Text url = ConcatTexts(u8"http://"_text, host, u8"/qh/"_text, page, u8".html"_text);
  // Only the status is asked for besides the body, to tell a failed page from one without sayings.
  Text status;
  std::int32_t statusCode = 0;
  HttpRequestArgs args;
  args.statusMessage = &status;
  args.statusCode = &statusCode;
  const Text html = HttpRequest(url, args);
  ScrapedPage scraped = ExtractSayings(regex, html);
  scraped.status = std::move(status);
  scraped.statusCode = statusCode;
  return scraped;
}

}  // namespace qh
