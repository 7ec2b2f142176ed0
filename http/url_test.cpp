// The URL readers. The plain form against the general readers (libcurl's parser on Linux, and on both
// platforms the reader without libcurl): wherever the plain form takes a URL, it must give exactly the parts
// they give, and whatever it cannot be sure of it must leave to them. Then the reader without libcurl on its
// own, as Windows and the tool's check of a site use it.
#include "qinghua/http/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qh {
namespace {

void ExpectSameParts(const UrlParts& a, const UrlParts& b) {
  EXPECT_EQ(a.secure, b.secure);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.query, b.query);
  EXPECT_EQ(a.target, b.target);
}

// Checks that the plain form takes `url` as `plain` says and, where it does, agrees with both general
// readers.
void ExpectAsTheGeneralReadersReadIt(const std::string& url, bool plain) {
  const std::optional<UrlParts> fast = SplitPlainUrl(url);
  EXPECT_EQ(fast.has_value(), plain);
  if (!fast) return;
  for (const std::optional<UrlParts>& general : {SplitUrl(url), SplitUrlPortably(url)}) {
    ASSERT_TRUE(general.has_value());
    ExpectSameParts(*fast, *general);
  }
}

TEST(UrlTest, PlainFormGivesWhatTheGeneralReadersGiveAndLeavesTheRestToThem) {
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
      // Letter case, which a general reader may fold.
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
      // IPv4 addresses libcurl writes its own way, and numbers that are none.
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
    ExpectAsTheGeneralReadersReadIt(c.url, c.plain);
  }
}

// Each printable character in each part of a URL: wherever the plain form takes it, the general readers
// read it the same.
TEST(UrlTest, EveryPrintableCharacterInEveryPartReadsAsTheGeneralReadersReadIt) {
  const std::vector<std::string> shapes = {"http://exa@mple.com/",     "http://example.com:8@/",
                                           "http://example.com/a@b",   "http://example.com/a?b@c",
                                           "http://example.com/a#b@c", "https://@example.com"};
  for (int c = 0x20; c < 0x7F; ++c) {
    for (std::string url : shapes) {
      url[url.find('@')] = static_cast<char>(c);
      SCOPED_TRACE(url);
      ExpectAsTheGeneralReadersReadIt(url, SplitPlainUrl(url).has_value());
    }
  }
}

// What the reader without libcurl gives, where the plain form leaves a URL to it.
TEST(UrlTest, TheReaderWithoutCurlTakesAnyHttpUrlWithAHost) {
  struct Case {
    std::string url;
    std::string target;  // empty: refused
    std::string host = "";
    std::string path = "";
    std::string query = "";
  };
  const std::vector<Case> cases = {
      {"HTTP://Example.COM/", "http://Example.COM:80/", "Example.COM", "/"},
      {"Https://example.com", "https://example.com:443/", "example.com", "/"},
      {"http://u:p@example.com/a", "http://example.com:80/a", "example.com", "/a"},
      {"http://a@b@example.com/", "http://example.com:80/", "example.com", "/"},
      {"http://[::1]:8080/x?y#z", "http://[::1]:8080/x?y", "[::1]", "/x", "y"},
      {"http://[2001:db8::1]/", "http://[2001:db8::1]:80/", "[2001:db8::1]", "/"},
      {"http://example.com:/", "http://example.com:80/", "example.com", "/"},
      {"http://example.com:0080/", "http://example.com:80/", "example.com", "/"},
      {"http://127.1/", "http://127.1:80/", "127.1", "/"},
      {"http://example.com/%E6%83%85/\\a", "http://example.com:80/%E6%83%85/\\a", "example.com",
       "/%E6%83%85/\\a"},
      {"http://example.com/\xC7\xE9?\xBB", "http://example.com:80/%C7%E9?%BB", "example.com", "/\xC7\xE9",
       "\xBB"},
      {"http://example.com?q", "http://example.com:80/?q", "example.com", "/", "q"},
      {"http://example.com/a#f?g", "http://example.com:80/a", "example.com", "/a"},
      {"", ""},
      {"example.com/", ""},
      {"//example.com/", ""},
      {"ftp://example.com/", ""},
      {"http:/example.com/", ""},
      {"http://", ""},
      {"http:///x", ""},
      {"http://u@/x", ""},
      {"http://:80/", ""},
      {"http://[]/", ""},
      {"http://[::1/", ""},
      {"http://[::1]x/", ""},
      {"http://example.com:0/", ""},
      {"http://example.com:65536/", ""},
      {"http://example.com:123456/", ""},
      {"http://example.com:8a/", ""},
      {"http://example.com:-1/", ""},
      {"http://example.com:1:2/", ""},
      {"http://example.com/a b", ""},
      {"http://example.com/a\tb", ""},
      {"http://example.com/\x01", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<UrlParts> url = SplitUrlPortably(c.url);
    ASSERT_EQ(url.has_value(), !c.target.empty());
    if (!url) continue;
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->PathAndQuery(), c.target.substr(c.target.find('/', 8)));
  }
}

// A redirect's Location read against the URL it came from, by both general readers.
TEST(UrlTest, LocationsAreReadAgainstTheirBase) {
  struct Case {
    std::string location;
    std::string target;  // empty: refused
    // Where libcurl's parser reads it otherwise: it removes dot segments, and takes a fragment alone as
    // the base's directory.
    std::string curlTarget = target;
  };
  const std::vector<Case> cases = {
      {"next", "http://site.test:8080/dir/next"},
      {"../up", "http://site.test:8080/dir/../up", "http://site.test:8080/up"},
      {"/root?q=1", "http://site.test:8080/root?q=1"},
      {"?q=2", "http://site.test:8080/dir/first?q=2"},
      {"#part", "http://site.test:8080/dir/first?x=1", "http://site.test:8080/dir/"},
      {"//other.test/p", "http://other.test:80/p"},
      {"https://other.test:444/p#f", "https://other.test:444/p"},
      {"HTTP://other.test/p", "http://other.test:80/p"},
      {"/a b", "http://site.test:8080/a%20b"},
      {"ftp://other.test/", ""},
      {"http:///p", ""},
      {"http://other.test:99999/", ""},
  };
#ifdef _WIN32
  constexpr bool kSplitUrlIsCurls = false;
#else
  constexpr bool kSplitUrlIsCurls = true;
#endif
  const std::optional<UrlParts> base = SplitPlainUrl("http://site.test:8080/dir/first?x=1");
  ASSERT_TRUE(base.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const std::optional<UrlParts> portable = SplitUrlPortably(c.location, &*base);
    ASSERT_EQ(portable.has_value(), !c.target.empty());
    if (portable) {
      EXPECT_EQ(portable->target, c.target);
    }
    const std::optional<UrlParts> url = SplitUrl(c.location, &*base);
    const std::string& target = kSplitUrlIsCurls ? c.curlTarget : c.target;
    ASSERT_EQ(url.has_value(), !target.empty());
    if (url) {
      EXPECT_EQ(url->target, target);
    }
  }
}

}  // namespace
}  // namespace qh
