// Fuzzes the plain-form URL reading on arbitrary strings: wherever SplitPlainUrl takes a URL, curl's URL
// parser (SplitUrl) must take it too and give the same scheme, host, port, path, query and target.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "qinghua/http/curl_url.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::optional<qh::UrlParts> plain = qh::SplitPlainUrl(url);
  if (!plain) return 0;
  const std::optional<qh::UrlParts> curl = qh::SplitUrl(url);
  Check(curl.has_value());
  Check(plain->secure == curl->secure);
  Check(plain->host == curl->host);
  Check(plain->port == curl->port);
  Check(plain->path == curl->path);
  Check(plain->query == curl->query);
  Check(plain->target == curl->target);
  return 0;
}
