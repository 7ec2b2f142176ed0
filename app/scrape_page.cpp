#include "qinghua/app/scrape_page.h"

#include "qinghua/app/extract_sayings.h"
#include "qinghua/http/http_request.h"
#include "qinghua/regex/regex_object.h"
#include "qinghua/text/codepage.h"

namespace qh {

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
  ExtractedSayings extracted = ExtractSayings(regex, html);
  return {.text = std::move(extracted.text),
          .sayings = extracted.sayings,
          .status = std::move(status),
          .statusCode = statusCode,
          .searchLimitReached = extracted.searchLimitReached};
}

}  // namespace qh
