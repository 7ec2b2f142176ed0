#include "qinghua/app/scrape_page.h"

#include <algorithm>

#include "qinghua/app/saying_lines.h"
#include "qinghua/http/http_request.h"
#include "qinghua/regex/regex_object.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/helpers.h"

namespace qh {
namespace {

// Sayings are taken from the first match on; index n + 1 is one past the last match and yields the empty
// text, which leaves the closing CR LF.
Text JoinMatches(const RegexObject& regex, int count) {
  const Text& lineBreak = u8"\r\n"_text;
  Text joined;
  for (int k = 1; k <= count; ++k) joined.Append(lineBreak).Append(regex.MatchText(k + 1));
  return joined;
}

ScrapedPage ExtractSayings(RegexObject& regex, const Text& html) {
  // Only the lines that can hold a match are decoded and searched; the matches are the same.
  regex.Create(u8"<p>(.*)</p></a>"_text, LinesWithSayingEnds(html));
  const int count = regex.MatchCount();
  // The tags left around each saying go, whatever the case of their letters.
  const FindReplace leftoverTags[] = {{.find = u8"<p>"_text}, {.find = u8"</p></a>"_text}};
  Text text = ReplacePairs(JoinMatches(regex, count), leftoverTags);
  // The first match is the site's chrome, not a saying.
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
