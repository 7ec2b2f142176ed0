// HttpRequest over the WinHTTP transport against a raw loopback listener that records the exact request
// bytes and answers with scripted bytes, an early close or a stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "qinghua/http/http_request.h"
#include "qinghua/http/transport.h"
#include "qinghua/testing/raw_server.h"
#include "qinghua/testing/text_literal.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using test::RawServer;
using test::T;

// A whole answer: its Content-Length of 2 matches the two body bytes, so the read ends without
// breaking off and HttpRequest returns "ok".
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Builds a redirect head; each line in `extra` must end in CR LF. Content-Length 0 means there is
// no body to read before the next hop. For example, RedirectTo("/next", 302) gives "HTTP/1.1 302
// Moved\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n".
std::string RedirectTo(std::string_view location, int status, std::string_view extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) + "\r\n" +
         std::string(extra) + "Content-Length: 0\r\n\r\n";
}

// Returns the header lines of `request` (without the request line), in order.
std::vector<std::string> HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  // Starts just past the first CR LF, so the request line is skipped.
  std::size_t at = request.find("\r\n") + 2;
  // Stops at the empty line that ends the head, so body bytes are never taken as header lines. For
  // example, "GET / HTTP/1.1\r\nA: 1\r\n\r\nbody" gives {"A: 1"}.
  for (std::size_t end; (end = request.find("\r\n", at)) != std::string::npos && end != at; at = end + 2) {
    lines.push_back(request.substr(at, end - at));
  }
  return lines;
}

// Returns the position of `line` among the lines of `lines`, or -1.
int IndexOf(const std::vector<std::string>& lines, std::string_view line) {
  const auto found = std::find(lines.begin(), lines.end(), line);
  // The -1 for "absent" lets the order check below start from -1 and still fail on a missing line.
  return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
}

TEST(WinHttpTransportTest, RequestLineAndHeaderLinesOnTheWire) {
  const RawServer server(RawServer::Reply({kOk}));
  Text status;
  Text cookies = T("a=1; b=2");
  // The path holds code page bytes and the URL ends in a fragment. The cookies passed here are
  // expected as the last of the ordered lines below.
  EXPECT_EQ(HttpRequest(T(server.Url("/\xC7\xE9\xBB\xB0.html?x=1#part")),
                        {.sendCookies = &cookies,
                         .extraHeaders = T("X-A: 1\r\nX-Name: \xC7\xE9"),
                         .statusMessage = &status}),
            T("ok"));
  EXPECT_EQ(status, T("200 OK"));
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The path goes as percent-encoded UTF-8, the fragment stays home.
  EXPECT_TRUE(requests[0].starts_with("GET /%E6%83%85%E8%AF%9D.html?x=1 HTTP/1.1\r\n")) << requests[0];
  const std::vector<std::string> lines = HeaderLines(requests[0]);
  // The caller's lines, then the defaults, in the block's order; code page bytes pass unchanged.
  const std::vector<std::string> ordered = {
      "X-A: 1",
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
      "Accept: text/html, application/xhtml+xml, */*",
      "Accept-Encoding: gbk, GB2312",
      "Accept-Language: zh-cn",
      "Cache-Control: no-cache",
      "Cookie: a=1; b=2",
  };
  // Starting from -1, the first line only has to be present. Each later line must come after the
  // one before it, and a missing line's -1 fails the comparison.
  int previous = -1;
  for (const std::string& line : ordered) {
    SCOPED_TRACE(line);
    const int index = IndexOf(lines, line);
    EXPECT_GT(index, previous) << requests[0];
    previous = index;
  }
  // The order checks above have already run, so the skip only spares the byte-for-byte check of
  // the value.
  if (IndexOf(lines, "X-Name: \xC3\x87\xC3\xA9") != -1) {
    GTEST_SKIP() << "this WinHTTP (Wine's) sends header values UTF-8 encoded, not byte for byte";
  }
  // This value arrives unchanged because each header byte is widened to one wide unit and not
  // converted as text.
  EXPECT_NE(IndexOf(lines, "X-Name: \xC7\xE9"), -1) << requests[0];
}

// Method numbers are judged by the request lines each case expects: 1 gives POST, 3 PUT and 5
// DELETE.
TEST(WinHttpTransportTest, BodiesAndCredentials) {
  struct Case {
    std::string name;
    HttpRequestArgs args;
    std::string requestLine;
    std::vector<std::string> lines;  // header lines the request must hold
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST with the form type",
       {.method = 1, .postData = T("a=1&b=2")},
       "POST / HTTP/1.1",
       {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 7"},
       "a=1&b=2"},
      {"PUT", {.method = 3, .postData = T("x")}, "PUT / HTTP/1.1", {"Content-Length: 1"}, "x"},
      {"DELETE", {.method = 5}, "DELETE / HTTP/1.1", {}, ""},
      {"server credentials",
       {.userName = T("u"), .password = T("p")},
       "GET / HTTP/1.1",
       {"Authorization: Basic dTpw"},
       ""},
  };
  // Each case gets a server of its own, so Requests() holds that case's request alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawServer server(RawServer::Reply({kOk}));
    EXPECT_EQ(HttpRequest(T(server.Url()), c.args), T("ok"));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with(c.requestLine + "\r\n")) << requests[0];
    for (const std::string& line : c.lines) EXPECT_NE(IndexOf(HeaderLines(requests[0]), line), -1) << line;
    // The request must end with the blank line and then exactly the body, so an empty body means
    // nothing follows the head.
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n" + c.body)) << requests[0];
  }
}

TEST(WinHttpTransportTest, FailuresReportTheirStage) {
  struct Case {
    std::string name;
    std::string url;  // "SERVER" stands for the server's URL
    RawServer::Script script;
    std::u8string_view status;
    Text extraHeaders{};
  };
  // The URL cases are refused before any connection is made. "Bad Name: 1" has a blank in its
  // name, and the test expects the header stage to refuse it. An empty reply closes before any
  // head arrives.
  const std::vector<Case> cases = {
      {"no scheme", "127.0.0.1/", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"another scheme", "ftp://127.0.0.1/", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"no host", "http:///x", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"a blank", "http://127.0.0.1/a b", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"a bad header line", "SERVER", RawServer::Reply({kOk}), u8"710 设置协议头失败!", T("Bad Name: 1")},
      {"closed before the head", "SERVER", RawServer::Reply({""}), u8"712 服务器未响应!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawServer server(c.script);
    // A status that is already set shows that every failure writes its own message over it.
    Text status = T("old status");
    const Text url = T(c.url == "SERVER" ? server.Url() : c.url);
    EXPECT_TRUE(
        HttpRequest(url, {.extraHeaders = c.extraHeaders, .timeoutSeconds = 1, .statusMessage = &status})
            .empty());
    EXPECT_EQ(status, TextFromUtf8(c.status));
  }

  // A port nobody listens on: the request cannot be sent.
  std::string closed;
  {
    // The server lives only inside this block, so by the request below nothing listens on its
    // port.
    const RawServer gone(RawServer::Reply({kOk}));
    closed = gone.Url();
  }
  Text status;
  EXPECT_TRUE(HttpRequest(T(closed), {.timeoutSeconds = 2, .statusMessage = &status}).empty());
  EXPECT_EQ(status, u8"711 发送请求失败!"_text);
}

TEST(WinHttpTransportTest, NoAnswerWithinTheTimeOutIsNoAnswer) {
  // The server sends nothing and keeps the connection open, so only the one-second time-out can
  // end the wait.
  const RawServer server(RawServer::ReplyAndStall(""));
  Text status;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(HttpRequest(T(server.Url()), {.timeoutSeconds = 1, .statusMessage = &status}).empty());
  // The bound leaves slack above the one-second time-out but fails if the request waits for the 90
  // s default.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(status, u8"712 服务器未响应!"_text);
}

TEST(WinHttpTransportTest, BrokenBodyDeliversTheBytesReadSoFar) {
  // The head announces 10 bytes but only 3 come before the close. The transport reports that the
  // read broke off, yet it still delivers "abc" and the status.
  const RawServer server(RawServer::Reply({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}));
  Text status;
  Bytes bytes;
  EXPECT_EQ(
      HttpRequest(T(server.Url()), {.timeoutSeconds = 1, .statusMessage = &status, .responseBytes = &bytes}),
      T("abc"));
  EXPECT_EQ(bytes.str(), "abc");
  EXPECT_EQ(status, T("200 OK"));
}

TEST(WinHttpTransportTest, RedirectChangesTheMethodOnlyWhereItsStatusSaysSo) {
  // For GET, POST and PUT sent with the body "x", the request that follows 301, 302, 303 and 307: the verb,
  // and "+" when the body goes again.
  const std::array<int, 4> statuses = {301, 302, 303, 307};
  // Method numbers as the request lines show them: 0 is GET, 1 POST and 3 PUT. For example, POST
  // answered 307 expects "POST+", the same verb with the body sent again. A 303 turns every method
  // into a GET without a body.
  const std::vector<std::pair<HttpMethod, std::array<std::string, 4>>> cases = {
      {0, {"GET+", "GET+", "GET", "GET+"}},
      {1, {"GET", "GET", "GET", "POST+"}},
      {3, {"PUT+", "PUT+", "GET", "PUT+"}},
  };
  for (const auto& [method, next] : cases) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "method " << method << " answered " << statuses[i]);
      const RawServer server(RawServer::Reply({RedirectTo("/next", statuses[i]), kOk}));
      EXPECT_EQ(HttpRequest(T(server.Url("/first")), {.method = method, .postData = T("x")}), T("ok"));
      const std::vector<std::string> requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u);
      std::string verb = next[i];
      // The "+" only marks that the body goes again. It is stripped before the verb is compared
      // with the request line.
      const bool withBody = verb.ends_with('+');
      if (withBody) verb.pop_back();
      EXPECT_TRUE(requests[1].starts_with(verb + " /next HTTP/1.1\r\n")) << requests[1];
      EXPECT_EQ(requests[1].ends_with("\r\n\r\nx"), withBody) << requests[1];
    }
  }
}

TEST(WinHttpTransportTest, RedirectsFollowedOrNotAndCookiesKeptOnTheWay) {
  // "next" is relative, so it resolves against /dir/first to /dir/next. The cookie set on the
  // redirect goes before the caller's, giving "c=1; a=1".
  const RawServer server(RawServer::Reply({RedirectTo("next", 302, "Set-Cookie: c=1; Path=/\r\n"), kOk}));
  Text cookies = T("a=1");
  Text location;
  EXPECT_EQ(
      HttpRequest(T(server.Url("/dir/first")), {.sendCookies = &cookies, .redirectLocation = &location}),
      T("ok"));
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].starts_with("GET /dir/next HTTP/1.1\r\n")) << requests[1];
  EXPECT_NE(IndexOf(HeaderLines(requests[1]), "Cookie: c=1; a=1"), -1) << requests[1];

  // Not followed: the redirect is the answer.
  const RawServer kept(RawServer::Reply({RedirectTo("/next", 302)}));
  Text status;
  EXPECT_TRUE(HttpRequest(T(kept.Url()),
                          {.noRedirect = true, .redirectLocation = &location, .statusMessage = &status})
                  .empty());
  EXPECT_EQ(status, T("302 Moved"));
  EXPECT_EQ(location, T("/next"));
  EXPECT_EQ(kept.Requests().size(), 1u);

  // An eleventh redirect is refused.
  const RawServer loop(RawServer::Reply({RedirectTo("/again", 302)}));
  EXPECT_TRUE(HttpRequest(T(loop.Url()), {.statusMessage = &status}).empty());
  EXPECT_EQ(status, u8"712 服务器未响应!"_text);
  EXPECT_EQ(loop.Requests().size(), 11u);
}

}  // namespace
}  // namespace qh
