// The cookies that answers set during one exchange, sent back with its later requests (the hops of its
// redirects) the way a browser picks them: by domain, path and the Secure flag, expired ones dropped.
//   CookieJar jar;
//   jar.Take("HTTP/1.1 302 Found\r\nSet-Cookie: c=1\r\n\r\n", {.host = "site.test", .path = "/a"});
//   std::string pairs = jar.For({.host = "site.test", .path = "/b"});   // "c=1"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qh {

// Where a request goes, as far as cookies care.
struct CookieTarget {
  std::string_view host;  // any letter case
  std::string_view path;  // "/" at least
  bool secure = false;    // https
};

class CookieJar {
 public:
  // Takes the cookies that the Set-Cookie lines of `head` set, `head` being the answer to a request for
  // `request`; a cookie whose Domain does not cover the host is refused, one already past its expiry deletes
  // its namesake.
  void Take(std::string_view head, const CookieTarget& request);
  // Returns the name=value pairs to send with a request for `request`, longer paths first, joined by "; ".
  std::string For(const CookieTarget& request) const;

 private:
  struct Cookie {
    std::string pair, name, domain, path;
    bool hostOnly = true;
    bool secure = false;
  };
  void TakeOne(std::string_view line, const CookieTarget& request);

  std::vector<Cookie> cookies_;
};

}  // namespace qh
