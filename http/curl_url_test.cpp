// The plain-form reading of URLs against curl's URL parser: wherever the plain form takes a URL, it must give
// exactly the parts curl gives, and whatever it cannot be sure of it must leave to curl.
#include "qinghua/http/curl_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qh {
namespace {

// Checks that the plain form takes `url` as `plain` says and, where it does, agrees with curl.
void ExpectAsCurlReadsIt(const std::string& url, bool plain) {
  const std::optional<UrlParts> fast = SplitPlainUrl(url);
  const std::optional<UrlParts> curl = SplitUrl(url);
  EXPECT_EQ(fast.has_value(), plain);
  if (fast) {
    ASSERT_TRUE(curl.has_value());
    EXPECT_EQ(fast->secure, curl->secure);
    EXPECT_EQ(fast->host, curl->host);
    EXPECT_EQ(fast->port, curl->port);
    EXPECT_EQ(fast->path, curl->path);
    EXPECT_EQ(fast->query, curl->query);
    EXPECT_EQ(fast->target, curl->target);
  }
}

TEST(CurlUrlTest, PlainFormGivesWhatCurlGivesAndLeavesTheRestToIt) {
  struct Case {
    std::string url;
    bool plain;  // read without curl
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/qh/2.html", true},
      {"https://example.com/", true},
      {"http://example.com", true},
      {"http://example.com?x=1", true},
      {"http://example.com#top", true},
      {"http://example.com/a/b?x=1&y=2#part", true},
      {"http://example.com/a#frag?not-a-query", true},
      {"http://example.com/a?b?c", true},
      {"http://example.com/p?", true},
      {"http://example.com/p?#", true},
      {"http://example.com/a/./b/../c", true},
      {"http://example.com//double//slashes", true},
      {"http://example.com:80/", true},
      {"https://example.com:80/", true},
      {"http://example.com:443/", true},
      {"http://example.com:65535/", true},
      {"http://a-b.c0.example/x", true},
      {"http://localhost/", true},
      {"http://example.123/", true},
      {"http://10.0.0.255/", true},
      {"http://255.255.255.255/", true},
      {"http://0.0.0.0/", true},
      {"http://example.com/!$&'()*+,;=:~-._{}|^`\"<>", true},
      {"http://example.com/?q=!$&'()*+,;=:/?~{}|^`\"<>", true},
      // Letter case, which curl may fold.
      {"HTTP://example.com/", false},
      {"Http://example.com/", false},
      {"http://Example.COM/", false},
      // Characters that mean more than themselves.
      {"http://u:p@example.com/", false},
      {"http://example.com/a@b", false},
      {"http://example.com/a%20b", false},
      {"http://example.com/%E6%83%85", false},
      {"http://example.com\\a", false},
      {"http://example.com/a\\b", false},
      {"http://[::1]:8080/", false},
      {"http://example.com/a b", false},
      {"http://example.com/a\tb", false},
      {"http://example.com/\xE6\x83\x85.html", false},
      // IPv4 addresses curl writes its own way, and numbers that are none.
      {"http://127.1/", false},
      {"http://0x7f.0.0.1/", false},
      {"http://127.000.0.1/", false},
      {"http://017.0.0.1/", false},
      {"http://2130706433/", false},
      {"http://1.2.3.4.5/", false},
      {"http://256.0.0.1/", false},
      {"http://1.2.3/", false},
      {"http://1.2.3.04/", false},
      {"http://1.2.3.4./", false},
      {"http://1example.com/", false},
      // Ports.
      {"http://example.com:/", false},
      {"http://example.com:0/", false},
      {"http://example.com:080/", false},
      {"http://example.com:65536/", false},
      {"http://example.com:99999/", false},
      {"http://example.com:8a/", false},
      {"http://example.com:1:2/", false},
      // Host names out of the ordinary.
      {"http://example.com./", false},
      {"http://.example.com/", false},
      {"http://a..b/", false},
      {"http://exa_mple.com/", false},
      {"http:///x", false},
      {"http://?x", false},
      {"http://:80/", false},
      // Not http, or not absolute.
      {"", false},
      {"http://", false},
      {"http:/x", false},
      {"http:example.com", false},
      {"ftp://example.com/", false},
      {"example.com/", false},
      {"//example.com/", false},
      {"http://example.com/" + std::string(70000, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 80));
    ExpectAsCurlReadsIt(c.url, c.plain);
  }
}

// Each printable character in each part of a URL: wherever the plain form takes it, curl reads it the same.
TEST(CurlUrlTest, EveryPrintableCharacterInEveryPartReadsAsCurlReadsIt) {
  const std::vector<std::string> shapes = {"http://exa@mple.com/",     "http://example.com:8@/",
                                           "http://example.com/a@b",   "http://example.com/a?b@c",
                                           "http://example.com/a#b@c", "https://@example.com"};
  for (int c = 0x20; c < 0x7F; ++c) {
    for (std::string url : shapes) {
      url[url.find('@')] = static_cast<char>(c);
      SCOPED_TRACE(url);
      ExpectAsCurlReadsIt(url, SplitPlainUrl(url).has_value());
    }
  }
}

}  // namespace
}  // namespace qh
