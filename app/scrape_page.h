// Turns one numbered page of the content site into the text a run appends: the sayings from the second
// match of "<p>(.*)</p></a>" on, each behind CR LF, one more CR LF at the end, the tags removed.
//   ScrapedPage page = ScrapePage(IntToText(2), TextFromUtf8("127.0.0.1:8080"));
//   AppendToOutputFile(path, page.text);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qinghua/text/text.h"

namespace qh {

// What one page yielded: the text for the output file and how its request went.
struct ScrapedPage {
  Text text{};      // empty, or CR LF then each saying followed by CR LF
  int sayings = 0;  // the number of sayings in `text`
  Text status{};    // the response's status line text ("200 OK"), or the request's numbered error text
  std::int32_t statusCode = 0;      // the number `status` begins with (200, 404, 712), 0 when it has none
  bool bodyComplete = true;         // the answer came with its whole body
  Text cause{};                     // why the request failed or the body is not whole, when known
  bool searchLimitReached = false;  // the match search gave up part-way, so sayings may be missing
  std::optional<std::int64_t> retryAfterSeconds{};  // the answer's Retry-After, when given in seconds
  // Returns whether the request got no answer, an HTTP error status or a body that broke off; the text is
  // kept either way.
  bool failed() const;
  // Returns whether an HTTP answer came at all (whatever its status), rather than one of the request's own
  // numbered errors.
  bool answered() const;
  // Returns whether the page failed in a way that a later request may not: no answer, a status of 500 or
  // above, 429 Too Many Requests, or a body that broke off.
  bool worthRetrying() const;
  // Returns the status for a message, UTF-8: "711 发送请求失败! (Could not resolve host: x.invalid)",
  // "200 OK (broke off after 65536 bytes of the body)", or "no answer".
  std::string Describe() const;
};

// The most body bytes a page may have: a real page is well under 1 MiB, and an answer that never ends must
// not take all memory.
inline constexpr std::int64_t kLargestPage = std::int64_t{64} << 20;

// Returns the seconds of the Retry-After line of the response head `head` ("Retry-After: 120"), or nothing
// when it has none or gives an HTTP date.
std::optional<std::int64_t> RetryAfterSeconds(std::string_view head);

// Returns the site's page `page` (decimal digits) fetched from "http://" host "/qh/" page ".html" with a
// plain GET and cut into sayings; a failed request yields the empty text.
ScrapedPage ScrapePage(const Text& page, const Text& host);

}  // namespace qh
