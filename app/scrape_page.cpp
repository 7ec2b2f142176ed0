#include "qinghua/app/scrape_page.h"

#include "qinghua/app/extract_sayings.h"
#include "qinghua/http/http_request.h"
#include "qinghua/regex/regex_object.h"
#include "qinghua/text/codepage.h"

namespace qh {

bool ScrapedPage::failed() const {
  // The request's own error texts are numbered from 700 on, above every HTTP status code.
  return statusCode == 0 || statusCode >= 400 || !bodyComplete;
}

std::string ScrapedPage::Describe() const {
  std::string text = status.empty() ? "no answer" : Utf8FromText(status);
  if (!cause.empty()) text += " (" + Utf8FromText(cause) + ")";
  return text;
}

ScrapedPage ScrapePage(const Text& page, const Text& host) {
  // The regex object lives for the whole page, request included, as each page's own.
  RegexObject regex;
  const Text url = ConcatTexts(u8"http://"_text, host, u8"/qh/"_text, page, u8".html"_text);
  // Besides the body only how the request went is asked for, to tell a failed page from one without sayings;
  // the body's size is bounded, so that an answer that never ends fails its page instead of taking all
  // memory.
  ScrapedPage scraped;
  HttpRequestArgs args;
  args.statusMessage = &scraped.status;
  args.statusCode = &scraped.statusCode;
  args.bodyComplete = &scraped.bodyComplete;
  args.failureCause = &scraped.cause;
  args.maxBodyBytes = kLargestPage;
  const Text html = HttpRequest(url, args);
  ExtractedSayings extracted = ExtractSayings(regex, html);
  scraped.text = std::move(extracted.text);
  scraped.sayings = extracted.sayings;
  scraped.searchLimitReached = extracted.searchLimitReached;
  return scraped;
}

}  // namespace qh
