/*
 * Feeds each case's lines, framed as a 302 head, into a fresh jar as the answer to a request for
 * Site.Test at /a/b. It then checks the pairs For picks for the case's next request, so cases
 * never share cookies.
 */
#include "qinghua/http/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qh {
namespace {

TEST(CookieJarTest, SendsWhatTheDomainPathAndSecureFlagAllow) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;  // header lines of one answer from http://Site.Test/a/b
    CookieTarget next;
    std::string pairs;
  };
  // Lies under "/a", the default path the cases' cookies get, and goes over plain http, so Secure
  // cookies stay out.
  const CookieTarget same{.host = "site.test", .path = "/a/c"};
  // An empty expectation means the cookie was refused, deleted or does not match. In "set anew in
  // its place", a=3 takes a=1's first slot, so it is sent before b=2 although it came last.
  const std::vector<Case> cases = {
      {"host only, any letter case", {"Set-Cookie: c=1"}, {.host = "SITE.test", .path = "/a/x"}, "c=1"},
      {"not to a subdomain without Domain", {"Set-Cookie: c=1"}, {.host = "www.site.test", .path = "/a"}, ""},
      {"Domain covers subdomains",
       {"Set-Cookie: c=1; Domain=.Site.Test"},
       {.host = "www.site.test", .path = "/a"},
       "c=1"},
      {"a Domain that is not the host's is refused",
       {"Set-Cookie: c=1; Domain=other.test"},
       {.host = "other.test", .path = "/a"},
       ""},
      {"the default path is the request's directory",
       {"Set-Cookie: c=1"},
       {.host = "site.test", .path = "/x"},
       ""},
      {"a path matches at a slash only",
       {"Set-Cookie: c=1; Path=/a"},
       {.host = "site.test", .path = "/ab"},
       ""},
      {"below the path", {"Set-Cookie: c=1; Path=/a"}, {.host = "site.test", .path = "/a/b/c"}, "c=1"},
      {"Secure only over https", {"Set-Cookie: c=1; Secure"}, same, ""},
      {"Secure over https",
       {"Set-Cookie: c=1; secure"},
       {.host = "site.test", .path = "/a", .secure = true},
       "c=1"},
      {"longer paths first", {"Set-Cookie: a=1; Path=/", "Set-Cookie: b=2; Path=/a"}, same, "b=2; a=1"},
      {"set anew in its place", {"Set-Cookie: a=1", "Set-Cookie: b=2", "Set-Cookie: a=3"}, same, "a=3; b=2"},
      {"Max-Age 0 deletes",
       {"Set-Cookie: a=1", "Set-Cookie: b=2", "Set-Cookie: a=x; Max-Age=0"},
       same,
       "b=2"},
      {"a past Expires deletes",
       {"Set-Cookie: a=1", "Set-Cookie: a=x; Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
       same,
       ""},
      {"Max-Age wins over Expires",
       {"Set-Cookie: a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60"},
       same,
       "a=1"},
      {"no = is no cookie", {"Set-Cookie: flag", "Set-Cookie: a=1"}, same, "a=1"},
      {"any case of the name, blanks trimmed", {"set-cookie:  a=1 ", "X-Set-Cookie: b=2"}, same, "a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string head = "HTTP/1.1 302 Found\r\n";
    for (const std::string& line : c.lines) head += line + "\r\n";
    CookieJar jar;
    // The closing CRLF ends the head; the host's capitals show that host matching ignores letter
    // case.
    jar.Take(head + "\r\n", {.host = "Site.Test", .path = "/a/b"});
    // For joins with "; ", as the expected strings do.
    EXPECT_EQ(jar.For(c.next), c.pairs);
  }
}

}  // namespace
}  // namespace qh
