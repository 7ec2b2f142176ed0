/*
 * Tests ScrapePage against a local RawServer that answers with raw HTTP text, checking the cut-out
 * text, the saying count and the status fields of each result. The sayings table is served as
 * pages numbered from 2, case k as page 2 + k, and any other path gets a 404. RetryAfterSeconds is
 * fed response heads directly, and the failed, worthRetrying and answered tests build ScrapedPage
 * values by hand, with no server at all.
 */
#include "qinghua/app/scrape_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qinghua/testing/raw_server.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using test::RawConnection;
using test::RawServer;

// The one "<p>...</p></a>" in the site's chrome, which the extraction skips.
const std::string kChrome =
    "<html><head><meta charset=gb2312></head><body>\n<a href=\"/\"><p>chrome</p></a>\n";

// An answer with `status` and an HTML body, the connection closed after it.
std::string Answer(const std::string& status, const std::string& body) {
  // Content-Length is the exact byte count of the body, so the whole body arrives and bodyComplete
  // stays true; "Connection: close" ends each exchange after one answer.
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Returns the page number of a path "/qh/N.html", or nothing.
std::optional<int> PageOf(const std::string& path) {
  if (!path.starts_with("/qh/") || !path.ends_with(".html")) return {};
  // 4 skips "/qh/" and 9 is that prefix plus ".html": for "/qh/12.html" (11 bytes) this is
  // substr(4, 2), giving "12".
  const std::string number = path.substr(4, path.size() - 9);
  // An empty number ("/qh/.html") or any non-digit gives nothing, so stoi only ever sees decimal
  // digits.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
  return std::stoi(number);
}

// Each case with at least one match expects text that begins with "\r\n", and its sayings count
// leaves out the first match, the chrome.
TEST(ScrapePageTest, CutsTheSayingsOutOfThePage) {
  struct Case {
    std::string name;
    std::string html;  // code page 936
    std::string text;
    int sayings;
  };
  const std::vector<Case> cases = {
      {"no match", "<html><body>nothing here</body></html>", "", 0},
      {"one match: the chrome alone", kChrome, "\r\n", 0},
      {"three matches on three lines", "<a><p>one</p></a>\n<a><p>two</p></a>\n<a><p>three</p></a>\n",
       "\r\ntwo\r\nthree\r\n", 2},
      {"two pairs on one line make one greedy match",
       kChrome + "<li><a href=\"#1\"><p>first</p></a></li><li><a href=\"#2\"><p>second</p></a></li>\n",
       "\r\nfirst</li><li><a href=\"#2\">second\r\n", 1},
      {"a saying split over two lines is not matched", kChrome + "<a><p>split\nline</p></a>\n", "\r\n", 0},
      {"tags in upper case", kChrome + "<A><P>LOUD</P></A>\n", "\r\nLOUD\r\n", 1},
      {"tags inside a saying are removed too", kChrome + "<a><p>a<p>b</p></a>c</p></a>\n", "\r\nabc\r\n", 1},
      {"removing the opening tags can make a closing one", kChrome + "<a><p>x</p<p>></a>y</p></a>\n",
       "\r\nxy\r\n", 1},
      {"a tag left behind by a removal stays", kChrome + "<a><p><p<p>>z</P></A>\n", "\r\n<p>z\r\n", 1},
      {"tag letters as second bytes are not tags", kChrome + "<a><p>\xB0p>\xC7\xE9</\xB0p></a></p></a>\n",
       "\r\n\xB0p>\xC7\xE9</\xB0p></a>\r\n", 1},
      {"a stray lead byte before a tag becomes a question mark", kChrome + "<a><p>\xB0<p>q</p></a>\n",
       "\r\n?q\r\n", 1},
      {"double-byte characters", kChrome + "<a><p>\xC7\xE9\xBB\xB0</p></a>\r\n<a><p>\xC4\xE3</p></a>\r\n",
       "\r\n\xC7\xE9\xBB\xB0\r\n\xC4\xE3\r\n", 2},
  };
  RawServer server([&cases](const RawConnection& connection) {
    const std::optional<int> page = PageOf(connection.Path());
    // Pages below 2 or past the table's end get a 404 with an empty body, so a wrongly built URL
    // shows up as a failed page.
    if (!page || *page < 2 || *page >= 2 + static_cast<int>(cases.size())) {
      test::SendAll(connection.fd, Answer("404 Not Found", ""));
      return;
    }
    test::SendAll(connection.fd, Answer("200 OK", cases[static_cast<std::size_t>(*page - 2)].html));
  });

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The page number is 2 + i, the inverse of the server's *page - 2.
    const int page = 2 + static_cast<int>(i);
    const ScrapedPage scraped = ScrapePage(IntToText(page), TextFromUtf8(server.site()));
    EXPECT_EQ(scraped.text.str(), c.text);
    EXPECT_EQ(scraped.sayings, c.sayings);
    EXPECT_EQ(scraped.status.str(), "200 OK");
    EXPECT_EQ(scraped.statusCode, 200);
    EXPECT_FALSE(scraped.searchLimitReached);
    EXPECT_FALSE(scraped.failed());
    // The last recorded request must be a plain GET for this page's path over HTTP/1.1.
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_TRUE(
        server.Requests().back().starts_with("GET /qh/" + std::to_string(page) + ".html HTTP/1.1\r\n"))
        << server.Requests().back();
  }
}

// A 500 body still runs through the extraction: its saying comes out as usual, and only failed()
// marks the page.
TEST(ScrapePageTest, AnErrorPageIsCutLikeAnyOtherButCountsAsFailed) {
  RawServer server(
      RawServer::Reply({Answer("500 Internal Server Error", kChrome + "<a><p>still here</p></a>\n")}));
  const ScrapedPage scraped = ScrapePage(IntToText(7), TextFromUtf8(server.site()));
  EXPECT_EQ(scraped.text.str(), "\r\nstill here\r\n");
  EXPECT_TRUE(scraped.status.str().starts_with("500")) << scraped.status.str();
  EXPECT_EQ(scraped.statusCode, 500);
  EXPECT_TRUE(scraped.failed());
}

// A refused connection yields one of the request's own numbered errors, 700 or above, and no text.
TEST(ScrapePageTest, AFailedRequestYieldsTheEmptyText) {
  // Nothing listens on port 1 of the loopback address.
  const ScrapedPage scraped = ScrapePage(IntToText(2), TextFromUtf8("127.0.0.1:1"));
  EXPECT_TRUE(scraped.text.empty());
  EXPECT_EQ(scraped.sayings, 0);
  EXPECT_TRUE(scraped.status.str().starts_with("7")) << scraped.status.str();
  EXPECT_GE(scraped.statusCode, 700);
  EXPECT_TRUE(scraped.failed());
}

TEST(ScrapePageTest, ReadsRetryAfterInSeconds) {
  struct Case {
    std::string head;
    std::optional<std::int64_t> seconds;
  };
  // The name matches in any letter case only at the start of a line, so "X-Retry-After" gives
  // nothing. Spaces and tabs around the value are trimmed. A date, a sign, a unit or an empty
  // value gives nothing.
  const std::vector<Case> cases = {
      {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\n\r\n", 120},
      {"HTTP/1.1 429 Too Many Requests\r\nretry-after:0\r\n\r\n", 0},
      {"HTTP/1.1 503 x\r\nX-A: 1\r\nRETRY-AFTER: \t 7 \r\n\r\n", 7},
      {"HTTP/1.1 503 x\r\nRetry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n\r\n", std::nullopt},
      {"HTTP/1.1 503 x\r\nRetry-After: -5\r\n\r\n", std::nullopt},
      {"HTTP/1.1 503 x\r\nRetry-After: 5s\r\n\r\n", std::nullopt},
      {"HTTP/1.1 503 x\r\nRetry-After:\r\n\r\n", std::nullopt},
      {"HTTP/1.1 503 x\r\nX-Retry-After: 5\r\n\r\n", std::nullopt},
      {"HTTP/1.1 503 x\r\n\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(RetryAfterSeconds(c.head), c.seconds);
  }
}

TEST(ScrapePageTest, OnlyFailuresALaterRequestMayNotHaveAreWorthRetrying) {
  struct Case {
    std::int32_t code;
    bool bodyComplete;
    bool failed;
    bool worthRetrying;
  };
  // For example, 404 fails but is not worth retrying, while 200 with a broken body is both failed
  // and worth retrying; code 0 counts as no answer.
  const std::vector<Case> cases = {
      {200, true, false, false}, {200, false, true, true}, {302, true, false, false},
      {404, true, true, false},  {403, true, true, false}, {429, true, true, true},
      {500, true, true, true},   {503, true, true, true},  {599, true, true, true},
      {711, false, true, true},  {712, false, true, true}, {0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.bodyComplete ? " whole" : " broken"));
    // Fields that are not named keep their defaults, so only the code and the body flag decide the
    // three results.
    const ScrapedPage page{.statusCode = c.code, .bodyComplete = c.bodyComplete};
    EXPECT_EQ(page.failed(), c.failed);
    EXPECT_EQ(page.worthRetrying(), c.worthRetrying);
    // Answered is the range 100 to 699, the codes a real HTTP answer can carry.
    EXPECT_EQ(page.answered(), c.code >= 100 && c.code < 700);
  }
}

// The Retry-After of a real answer reaches the page.
TEST(ScrapePageTest, ABusySitesRetryAfterIsKept) {
  // An empty body with Retry-After: 3 checks that the value in the head reaches the page even when
  // there is nothing to extract.
  RawServer server(
      RawServer::Reply({"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 3\r\nContent-Length: "
                        "0\r\nConnection: close\r\n\r\n"}));
  const ScrapedPage page = ScrapePage(TextFromUtf8("2"), TextFromUtf8(server.site()));
  EXPECT_EQ(page.statusCode, 503);
  EXPECT_EQ(page.retryAfterSeconds, 3);
  EXPECT_TRUE(page.worthRetrying());
}

}  // namespace
}  // namespace qh
