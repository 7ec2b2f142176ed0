#include "qinghua/app/scrape_page.h"

#include <charconv>

#include "qinghua/app/extract_sayings.h"
#include "qinghua/app/translation.h"
#include "qinghua/http/http_request.h"
#include "qinghua/regex/regex_object.h"
#include "qinghua/text/codepage.h"

namespace qh {

bool ScrapedPage::failed() const {
  // The request's own error texts are numbered from 700 on, above every HTTP status code.
  return statusCode == 0 || statusCode >= 400 || !bodyComplete;
}

bool ScrapedPage::answered() const {
  return statusCode >= 100 && statusCode < 700;
}

bool ScrapedPage::worthRetrying() const {
  return !answered() || statusCode >= 500 || statusCode == 429 || !bodyComplete;
}

std::string ScrapedPage::Describe() const {
  std::string text = status.empty() ? Tr("no answer") : Utf8FromText(status);
  if (!cause.empty()) text += " (" + Utf8FromText(cause) + ")";
  return text;
}

std::optional<std::int64_t> RetryAfterSeconds(std::string_view head) {
  constexpr std::string_view kName = "retry-after:";
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    if (line.size() < kName.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < kName.size() && same; ++i) {
      const char c = line[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == kName[i];
    }
    if (!same) continue;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::int64_t seconds = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), seconds);
    if (line.empty() || line.front() == '-' || error != std::errc() || rest != line.data() + line.size()) {
      return std::nullopt;
    }
    return seconds;
  }
  return std::nullopt;
}

ScrapedPage ScrapePage(const Text& page, const Text& host) {
  // The regex object lives for the whole page, request included, as each page's own.
  RegexObject regex;
  const Text url = ConcatTexts(u8"http://"_text, host, u8"/qh/"_text, page, u8".html"_text);
  // Besides the body, how the request went is asked for, to tell a failed page from one without sayings, and
  // the head, for the Retry-After of a busy site; the body's size is bounded, so that an answer that never
  // ends fails its page instead of taking all memory.
  ScrapedPage scraped;
  HttpRequestArgs args;
  args.statusMessage = &scraped.status;
  args.statusCode = &scraped.statusCode;
  args.bodyComplete = &scraped.bodyComplete;
  args.failureCause = &scraped.cause;
  args.maxBodyBytes = kLargestPage;
  Text head;
  args.responseHeaders = &head;
  const Text html = HttpRequest(url, args);
  scraped.retryAfterSeconds = RetryAfterSeconds(head.view());
  ExtractedSayings extracted = ExtractSayings(regex, html);
  scraped.text = std::move(extracted.text);
  scraped.sayings = extracted.sayings;
  scraped.searchLimitReached = extracted.searchLimitReached;
  return scraped;
}

}  // namespace qh
