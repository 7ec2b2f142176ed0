// Fuzzes the URL readers on arbitrary strings: wherever SplitPlainUrl takes a URL, libcurl's parser
// (SplitUrl) and the reader without libcurl (SplitUrlPortably, what Windows uses) must take it too and give
// the same scheme, host, port, path, query and target. The reader without libcurl also reads every input
// as a Location against a fixed base.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "qinghua/http/url.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckSame(const qh::UrlParts& plain, const std::optional<qh::UrlParts>& general) {
  Check(general.has_value());
  Check(plain.secure == general->secure);
  Check(plain.host == general->host);
  Check(plain.port == general->port);
  Check(plain.path == general->path);
  Check(plain.query == general->query);
  Check(plain.target == general->target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  static const std::optional<qh::UrlParts> base = qh::SplitPlainUrl("http://site.test:8080/dir/page?x=1");
  Check(base.has_value());
  const std::optional<qh::UrlParts> portable = qh::SplitUrlPortably(url);
  const std::optional<qh::UrlParts> resolved = qh::SplitUrlPortably(url, &*base);
  Check(!portable || portable->PathAndQuery().starts_with('/'));
  Check(!resolved || resolved->PathAndQuery().starts_with('/'));
  const std::optional<qh::UrlParts> plain = qh::SplitPlainUrl(url);
  if (!plain) return 0;
  CheckSame(*plain, qh::SplitUrl(url));
  CheckSame(*plain, portable);
  return 0;
}
