// SplitUrl over libcurl's URL parser.
#include "qinghua/http/url.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "qinghua/http/header_lines.h"

namespace qh {
namespace {

// Frees the CURLU handle through curl_url_cleanup on every return path of SplitUrl, the early ones
// included.
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// Strings that curl_url_get hands out are released with curl_free.
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlString = std::unique_ptr<char, CurlFree>;

// Returns the URL part, or nullopt when the URL has none.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  // Any error code, including a part the URL lacks, gives nullopt. Otherwise the part is copied
  // before curl's string is freed.
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  const CurlString owned(raw);
  return std::string(owned.get());
}

// Returns whether `url` begins with a scheme whose "://" and host do not follow, as in "http:/x" and
// "http:///x", which curl would read as having the host x.
bool LacksAuthority(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.find_first_of("/?#") < colon) return false;  // relative
  return url.compare(colon, 3, "://") != 0 || colon + 3 == url.size() ||
         std::string_view("/?#").find(url[colon + 3]) != std::string_view::npos;
}

}  // namespace

std::optional<UrlParts> SplitUrl(const std::string& url, const UrlParts* base) {
  // Control characters and blanks reject only an absolute URL. With a base, blanks are let through
  // and curl percent-encodes them.
  if (url.empty() || (!base && HasControlOrSpace(url)) || LacksAuthority(url)) return std::nullopt;
  const UrlHandle handle(curl_url());
  // Any scheme is accepted here and non-http ones are turned away after the parse. The path keeps
  // its dot segments as written.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
  // The base is set first so that the URL set after it is resolved against it.
  if (!handle ||
      (base && curl_url_set(handle.get(), CURLUPART_URL, base->target.c_str(), flags) != CURLUE_OK) ||
      curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                   base ? flags | CURLU_URLENCODE | CURLU_ALLOW_SPACE : flags) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> scheme = UrlPart(handle.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = UrlPart(handle.get(), CURLUPART_HOST);
  // With CURLU_DEFAULT_PORT, a URL without a port gets the scheme's default, for example 443 for
  // https.
  const std::optional<std::string> port = UrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty() || !port) {
    return std::nullopt;
  }
  const std::string path = UrlPart(handle.get(), CURLUPART_PATH).value_or("");
  // The port comes as decimal text and is read back with atol. WithTarget then builds the target
  // from the parts.
  return WithTarget({.secure = *scheme == "https",
                     .host = *host,
                     .port = std::atol(port->c_str()),
                     .path = path.empty() ? "/" : path,
                     .query = UrlPart(handle.get(), CURLUPART_QUERY).value_or(""),
                     .target = {}});
}

}  // namespace qh
