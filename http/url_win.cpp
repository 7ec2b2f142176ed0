// SplitUrl on Windows, where there is no libcurl to read URLs.
#include "qinghua/http/url.h"

namespace qh {

std::optional<UrlParts> SplitUrl(const std::string& url, const UrlParts* base) {
  return SplitUrlPortably(url, base);
}

}  // namespace qh
