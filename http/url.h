// Absolute http and https URLs cut into what a request is made of, the one way every part of qinghua reads
// them: the exchange and its redirects on both platforms, and the tool's check of a site. The plain form
// that nearly every request has is read directly; any other URL by libcurl's parser on Linux and by a
// reader of its own on Windows.
//   std::optional<UrlParts> url = SplitPlainUrl("http://127.0.0.1:8080/qh/2.html");   // url->port: 8080
//   if (!url) url = SplitUrl(written);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qinghua/http/export.h"

// Exported for the tool, which reads its site with SplitUrlPortably.
namespace QH_HTTP_EXPORT qh {

struct UrlParts {
  bool secure = false;
  std::string host;  // IPv6 literals keep their brackets
  long port = 0;     // the URL's port, else the scheme's default
  std::string path;  // as written, "/" when empty
  std::string query;
  // The URL as it goes out: scheme, host, the port always written, path and query with non-ASCII bytes
  // percent-encoded, no fragment.
  std::string target;

  // Returns whether `other` has the same scheme, host and port.
  bool SameOrigin(const UrlParts& other) const;
  // Returns the request target: `target` from its path on.
  std::string_view PathAndQuery() const;
};

// Returns the parts of the absolute http or https URL that `url` names, read against `base` when that is
// given (a redirect's Location); nullopt for anything else. On Linux by libcurl's URL parser, on Windows by
// SplitUrlPortably.
std::optional<UrlParts> SplitUrl(const std::string& url, const UrlParts* base = nullptr);

// The same without libcurl: the scheme in any letter case, user information dropped, an empty port taken
// as the default one; a Location is read against `base` by its first characters, with blanks in it
// percent-encoded.
std::optional<UrlParts> SplitUrlPortably(std::string_view url, const UrlParts* base = nullptr);

// Returns `parts` with its target made from its other parts.
UrlParts WithTarget(UrlParts parts);

// Returns the parts of `url` when it has the plain form http(s)://host[:port]/path[?query][#fragment] in
// characters that SplitUrl reads in only one way on either platform, exactly as SplitUrl gives them;
// nullopt when it has not.
std::optional<UrlParts> SplitPlainUrl(std::string_view url);

}  // namespace qh
