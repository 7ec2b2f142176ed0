// Absolute http and https URLs cut into what a request over libcurl is made of: by curl's URL parser, or
// directly for the plain form that nearly every request has.
//   std::optional<UrlParts> url = SplitPlainUrl("http://127.0.0.1:8080/qh/2.html");   // url->port: 8080
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qinghua/http/cookie_jar.h"

namespace qh {

struct UrlParts {
  bool secure = false;
  std::string host;  // IPv6 literals keep their brackets
  long port = 0;     // the URL's port, else the scheme's default
  std::string path;  // as written, "/" when empty
  std::string query;
  std::string target;  // the URL that goes to curl: no fragment, non-ASCII bytes percent-encoded

  // Returns where the request goes, as the cookies see it.
  CookieTarget ForCookies() const { return {.host = host, .path = path, .secure = secure}; }
  // Returns whether `other` has the same scheme, host and port.
  bool SameOrigin(const UrlParts& other) const;
};

// Returns the parts of the absolute http or https URL that `url` names, read by curl's URL parser against
// `base` when that is given (a redirect's Location); nullopt for anything else.
std::optional<UrlParts> SplitUrl(const std::string& url, const std::string* base = nullptr);

// Returns the parts of `url` when it has the plain form http(s)://host[:port]/path[?query][#fragment] in
// characters curl reads in only one way, exactly as SplitUrl gives them; nullopt when it has not.
std::optional<UrlParts> SplitPlainUrl(std::string_view url);

}  // namespace qh
