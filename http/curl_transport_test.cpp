// HttpRequest over the curl transport against servers on the loopback interface: an HTTP server for ordinary
// answers, and a raw listener that records the exact request bytes and answers with scripted bytes (or
// garbage, an early close, a stall).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "qinghua/http/http_request.h"
#include "qinghua/http/transport.h"
#include "qinghua/system/messages.h"
#include "qinghua/testing/loopback_server.h"
#include "qinghua/testing/raw_server.h"
#include "qinghua/testing/text_literal.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::LoopbackRoutes;
using test::LoopbackServer;
using test::RawServer;
using test::Reply;
using test::ServedRequest;
using test::T;

// The caller's variables for every output, each holding a value of its own to begin with.
struct Outputs {
  // Starts empty, while the other four fields hold marker values; a test that expects no cookies
  // compares against this empty text.
  Text receivedCookies;
  // The "old ..." values let a test tell an output the request left alone from one it wrote. For
  // example, after a 701 failure the URL test still expects "old headers" and "old bytes".
  Text responseHeaders = T("old headers");
  Text redirectLocation = T("old location");
  Text statusMessage = T("old status");
  Bytes responseBytes{"old bytes"s};

  // Points every output of the returned arguments at this object's fields, so the Outputs object
  // must outlive the request. Callers copy the result and then set the method, time-out or extra
  // lines on the copy.
  HttpRequestArgs Args() {
    return {.receivedCookies = &receivedCookies,
            .responseHeaders = &responseHeaders,
            .redirectLocation = &redirectLocation,
            .statusMessage = &statusMessage,
            .responseBytes = &responseBytes};
  }
};

// These four lines go with every request, in this order. They come after Host, any Authorization
// line and any extra lines, and before the form type and Cache-Control. Expected puts them where
// DEFAULTS stands.
const std::string kDefaultLines =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n";
// Comes after the default lines and, for a POST, after the form type. Content-Length and any
// Cookie line follow it.
const std::string kCacheLine = "Cache-Control: no-cache\r\n";
// A complete answer with a two-byte body, so the request returns "ok" and the status text is "200
// OK".
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Returns `request` with the Host line of `server` after its first line, and with DEFAULTS and CACHE
// standing for the four default lines that come first and the Cache-Control line.
std::string Expected(std::string request, const RawServer& server) {
  request.insert(request.find("\r\n") + 2, "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n");
  // 8 is the length of "DEFAULTS". If the marker is missing, find gives npos and replace throws,
  // so every expected request must hold both markers.
  request.replace(request.find("DEFAULTS"), 8, kDefaultLines);
  // 5 is the length of "CACHE"; the returned string is the filled-in request.
  return request.replace(request.find("CACHE"), 5, kCacheLine);
}

// Each case sends one request to a raw server that records its bytes, then compares them with the
// case's text after Expected fills it in. The cases pin the line order, which verbs carry
// Content-Length and the form type, and how extra lines are filtered.
TEST(CurlTransportTest, RequestBytesOnTheWire) {
  struct Case {
    std::string name;
    // Holds no outputs; the loop adds a status pointer to a copy.
    HttpRequestArgs args;
    std::string path;
    std::string request;  // see Expected
  };
  // Only a POST gets this line, and only when its extra lines bring no Content-Type; the GET, PUT
  // and HEAD cases with bodies go without it.
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  // Lives outside the cases because the cookie case keeps a pointer to it in sendCookies.
  Text cookies = T("a=1; b=2");
  // Extra lines go right after Host, ahead of the defaults. A later line whose name matches an
  // earlier one in any case takes that earlier line's place, which is why "x-a: 2" sits where
  // "X-A: 1" stood. HEAD, and GET with a body, still send Content-Length and the body.
  const std::vector<Case> cases = {
      {"a plain GET", {}, "/qh/2.html", "GET /qh/2.html HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"POST with the form type",
       {.method = 1, .postData = T("a=1&b=2")},
       "/form",
       "POST /form HTTP/1.1\r\nDEFAULTS" + form + "CACHEContent-Length: 7\r\n\r\na=1&b=2"},
      {"POST with its own type",
       {.method = 1, .postData = T("{}"), .extraHeaders = T("Content-Type: application/json")},
       "/json",
       "POST /json HTTP/1.1\r\nContent-Type: application/json\r\nDEFAULTSCACHEContent-Length: "
       "2\r\n\r\n{}"},
      {"POST without a body",
       {.method = 1},
       "/",
       "POST / HTTP/1.1\r\nDEFAULTS" + form + "CACHEContent-Length: 0\r\n\r\n"},
      {"GET with a body stays a GET",
       {.postData = T("q")},
       "/",
       "GET / HTTP/1.1\r\nDEFAULTSCACHEContent-Length: 1\r\n\r\nq"},
      {"PUT",
       {.method = 3, .postData = T("x")},
       "/r",
       "PUT /r HTTP/1.1\r\nDEFAULTSCACHEContent-Length: 1\r\n\r\nx"},
      {"HEAD", {.method = 2}, "/r", "HEAD /r HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"HEAD with a body",
       {.method = 2, .postData = T("xyz")},
       "/r",
       "HEAD /r HTTP/1.1\r\nDEFAULTSCACHEContent-Length: 3\r\n\r\nxyz"},
      {"TRACE", {.method = 6}, "/r", "TRACE /r HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"DELETE", {.method = 5}, "/r", "DELETE /r HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"OPTIONS", {.method = 4}, "/r", "OPTIONS /r HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"server credentials",
       {.userName = T("u"), .password = T("p")},
       "/",
       "GET / HTTP/1.1\r\nAuthorization: Basic dTpw\r\nDEFAULTSCACHE\r\n"},
      {"extra lines: repeats replaced, empty lines skipped, empty values and code-page bytes kept",
       {.extraHeaders = T("X-A: 1\r\n\r\nX-Empty:\r\nx-a: 2\r\nX-Name:\xC7\xE9\r\n")},
       "/",
       "GET / HTTP/1.1\r\nx-a: 2\r\nX-Empty:\r\nX-Name:\xC7\xE9\r\nDEFAULTSCACHE\r\n"},
      {"cookies to send come last",
       {.sendCookies = &cookies, .extraHeaders = T("X-A: 1")},
       "/",
       "GET / HTTP/1.1\r\nX-A: 1\r\nDEFAULTSCACHECookie: a=1; b=2\r\n\r\n"},
      {"a query is kept, a fragment stays home",
       {},
       "/a/b?x=1&y=2#part",
       "GET /a/b?x=1&y=2 HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"no path asks for /", {}, "?x=1", "GET /?x=1 HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"dot segments go as written", {}, "/a/./b/../c", "GET /a/./b/../c HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
      {"a Chinese path goes percent-encoded UTF-8",
       {},
       "/\xC7\xE9\xBB\xB0.html",
       "GET /%E6%83%85%E8%AF%9D.html HTTP/1.1\r\nDEFAULTSCACHE\r\n"},
  };
  // Each case has its own server, so Requests holds only that case's bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawServer server(RawServer::Reply({kOk}));
    // The cases are const, so the status pointer goes on a copy; method 2 is HEAD, as the HEAD
    // cases show.
    HttpRequestArgs args = c.args;
    Text status;
    args.statusMessage = &status;
    // A HEAD answer has no body to read.
    EXPECT_EQ(HttpRequest(T(server.Url(c.path)), args), args.method == 2 ? Text() : T("ok"));
    // The status text is the code and reason from the status line, without the protocol name.
    EXPECT_EQ(status, T("200 OK"));
    const std::vector<std::string> requests = server.Requests();
    // ASSERT ends the case when the count is not one, so requests[0] is never read from an empty
    // vector.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], Expected(c.request, server));
  }
}

// Each line has one of these: a bare CR or LF inside it, a space or parenthesis in its name, an
// empty name, no colon, or a leading space. Any of them must end the request with 710 before the
// server sees a single request.
TEST(CurlTransportTest, UnsafeHeaderLinesFailWithoutSendingAnything) {
  for (const std::string_view extra :
       {"X-A: 1\rX-B: 2", "X-A: 1\nX-B: 2", "Bad Name: 1", ": 1", "NoColon", " X-Folded: 1", "X(A): 1"}) {
    // PrintToString escapes the CR and LF, so the trace shows which line failed.
    SCOPED_TRACE(testing::PrintToString(std::string(extra)));
    const RawServer server(RawServer::Reply({kOk}));
    Outputs out;
    HttpRequestArgs args = out.Args();
    args.extraHeaders = T(extra);
    EXPECT_TRUE(HttpRequest(T(server.Url()), args).empty());
    EXPECT_EQ(out.statusMessage, u8"710 设置协议头失败!"_text);
    // Checks that the header failure comes before anything is sent.
    EXPECT_TRUE(server.Requests().empty());
  }
}

// Rejected here are URLs with no scheme, ftp and file schemes, http or https with no host, an
// out-of-range port, and a space, tab or control byte in the path. An upper-case scheme and user
// info in the authority are taken.
TEST(CurlTransportTest, OnlyAbsoluteHttpUrlsWithAHostAreTaken) {
  const RawServer server(RawServer::Reply({kOk}));
  const std::string port = std::to_string(server.port());
  // Counts calls of the installed pump. Each rejected URL must yield exactly once, even though it
  // fails before any network use.
  int yields = 0;
  // InstallMessagePump returns the pump it replaces. The test puts that pump back at its end so
  // later tests run with it.
  MessagePump previous = InstallMessagePump([&] { ++yields; });
  const std::string origin = "http://127.0.0.1:" + port;
  for (const std::string& url :
       {""s, "127.0.0.1:" + port + "/", "/qh/2.html"s, "ftp://127.0.0.1:" + port + "/", "file:///etc/passwd"s,
        "http://"s, "http:///x"s, "http:/x/y"s, "https:///x"s, origin + "/a b", origin + "/a\tb",
        origin + "/a\x01", "http://127.0.0.1:99999/"s}) {
    SCOPED_TRACE(testing::PrintToString(url));
    Outputs out;
    // Reset for each URL so the expected single yield counts that request alone.
    yields = 0;
    EXPECT_TRUE(HttpRequest(T(url), out.Args()).empty());
    EXPECT_EQ(out.statusMessage, u8"701 解析URL地址失败!"_text);
    EXPECT_EQ(yields, 1);
    // A URL failure writes only the status text; headers and bytes keep their marker values.
    EXPECT_EQ(out.responseHeaders, T("old headers"));
    EXPECT_EQ(out.responseBytes.str(), "old bytes");
  }
  // Both URLs are accepted and reach the server. These two are the requests counted after the
  // loops.
  for (const std::string& url :
       {"HTTP://127.0.0.1:" + port + "/upper", "http://u:p@127.0.0.1:" + port + "/userinfo"}) {
    SCOPED_TRACE(url);
    Text status;
    // Only the status output is set; the others stay null in the arguments.
    EXPECT_EQ(HttpRequest(T(url), {.statusMessage = &status}), T("ok"));
    EXPECT_EQ(status, T("200 OK"));
  }
  // Restores the earlier pump before the final check.
  InstallMessagePump(std::move(previous));
  // Exactly the two accepted URLs reached the server; none of the thirteen rejected ones sent
  // anything.
  EXPECT_EQ(server.Requests().size(), 2u);
}

// Returns a loopback port that nothing listens on.
TEST(CurlTransportTest, TransferFailuresReportTheirStage) {
  // Garbage, an early close, a head cut short and a stall all end as 712. A refused connection
  // ends as 711 instead, checked after the cases.
  const std::u8string_view noResponse = u8"712 服务器未响应!";
  struct Case {
    std::string name;
    // The bytes the raw server answers with for this case.
    RawServer::Script script;
    bool stalls = false;  // fails once the time-out has passed, not before
  };
  const std::vector<Case> cases = {
      {"garbage instead of a head", RawServer::Reply({"hello there\r\n\r\n"})},
      {"closed before the head", RawServer::Reply({""})},
      {"closed inside the head", RawServer::Reply({"HTTP/1.1 200 OK\r\nContent-Le"})},
      {"no head within the time-out", RawServer::ReplyAndStall(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawServer server(c.script);
    Outputs out;
    HttpRequestArgs args = out.Args();
    // A one-second time-out bounds the stall case, so the whole test stays short.
    args.timeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(HttpRequest(T(server.Url()), args).empty());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The stall case must end after the time-out has passed and before 2.5 s. The other cases must
    // end well within 5 s, since their failure does not wait for a time-out.
    EXPECT_LT(elapsed, c.stalls ? 2500ms : 5s);
    EXPECT_TRUE(!c.stalls || elapsed >= 1s);
    EXPECT_EQ(out.statusMessage, TextFromUtf8(noResponse));
    // No complete head arrived, so responseHeaders keeps its marker value.
    EXPECT_EQ(out.responseHeaders, T("old headers"));
  }

  Outputs out;
  // As in the "connection refused" case further down, nothing accepts on this port, so the request
  // fails before anything is sent.
  EXPECT_TRUE(
      HttpRequest(T("http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/"), out.Args())
          .empty());
  EXPECT_EQ(out.statusMessage, u8"711 发送请求失败!"_text);
}

// Calls Exchange on the transport directly. An over-long value makes one curl option fail to set,
// and the failure reports the stage and names the option, followed by curl's text for the error.
TEST(CurlTransportTest, OptionThatCannotBeSetIsNamedInTheFailure) {
  // curl takes no text option longer than 8 000 000 bytes.
  const Text tooLong = T(std::string(8'000'001, 'x'));
  // Each case holds an exchange, its failing stage and the option named. The long value sits in
  // the user name for the server and in the password for the proxy, so the option named differs.
  const std::vector<std::tuple<HttpExchange, HttpStage, std::string>> cases = {
      {{.proxy = tooLong}, HttpStage::kOpenRequest, "CURLOPT_PROXY"},
      {{.server = Credentials{tooLong, T("p")}}, HttpStage::kServerCredentials, "CURLOPT_USERNAME"},
      {{.proxyCredentials = Credentials{T("u"), tooLong}},
       HttpStage::kProxyCredentials,
       "CURLOPT_PROXYPASSWORD"},
  };
  // Structured bindings by value copy each tuple, so the URL can be set on the copy while cases
  // stays const.
  for (auto [request, stage, option] : cases) {
    SCOPED_TRACE(option);
    // Any valid http URL will do; the expected failures come at option stages, not at sending.
    request.url = T("http://127.0.0.1:1/");
    const HttpOutcome outcome = NewCurlTransport()->Exchange(request);
    // Null on success; the ASSERT then ends the case before failure is dereferenced.
    const HttpFailure* failure = outcome.ok() ? nullptr : &outcome.error();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->stage, stage);
    // The detail is the option name, a colon, and curl's message for a bad argument.
    EXPECT_EQ(failure->detail, option + ": A libcurl function was given a bad argument");
  }
}

TEST(CurlTransportTest, BrokenBodyDeliversTheBytesReadSoFar) {
  // The head announces ten bytes, but each script sends only three.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  for (const auto& [name, script] : std::vector<std::pair<std::string, RawServer::Script>>{
           {"closed early", RawServer::Reply({head + "abc"})},
           {"stalled", RawServer::ReplyAndStall(head + "abc")},
           {"bad chunk",
            RawServer::Reply({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n"})},
       }) {
    SCOPED_TRACE(name);
    const RawServer server(script);
    Outputs out;
    HttpRequestArgs args = out.Args();
    // Ends the stalled case after one second.
    args.timeoutSeconds = 1;
    EXPECT_EQ(HttpRequest(T(server.Url()), args), T("abc"));
    EXPECT_EQ(out.responseBytes.str(), "abc");
    // The head was complete, so its status text replaces the read failure.
    EXPECT_EQ(out.statusMessage, T("200 OK"));
  }
}

// responseHeaders holds only the final head, each line ended with CR LF. Trailers stay out, and
// the body comes as sent even when it is coded.
TEST(CurlTransportTest, RawHeadersAreTheFinalHeadWithCrLfLines) {
  struct Case {
    std::string name;
    std::string reply;
    std::string headers;
    std::string body;
  };
  // In the bare-LF case, every line end, including the blank line, comes back as CR LF. The 100
  // Continue head is dropped. The trailer leaves both head and body, and the chunked body arrives
  // as "abc". The gzip bytes are returned as sent. The HTTP/1.0 answer has no length, and its body
  // "made" still arrives.
  const std::vector<Case> cases = {
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\nX-A: 1\n\nok",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: 1\r\n\r\n", "ok"},
      {"an interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok"},
      {"chunked trailers stay out",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "abc"},
      {"a coded body is never decoded",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1F\x8Bzz",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n", "\x1F\x8Bzz"},
      {"an HTTP/1.0 answer", "HTTP/1.0 201 Created\r\n\r\nmade", "HTTP/1.0 201 Created\r\n\r\n", "made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawServer server(RawServer::Reply({c.reply}));
    Outputs out;
    // Compares with str() so every byte of the body counts.
    EXPECT_EQ(HttpRequest(T(server.Url()), out.Args()).str(), c.body);
    EXPECT_EQ(out.responseHeaders.str(), c.headers);
  }
}

// Through a proxy, the request line carries the full URL and Host names the site, not the proxy.
// Proxy-Authorization, built from pu and pp, follows Host and comes ahead of the default lines.
TEST(CurlTransportTest, ProxyGetsTheAbsoluteRequestAndItsCredentials) {
  const RawServer proxy(RawServer::Reply({kOk}));
  // The proxy is given as host:port without a scheme.
  HttpRequestArgs args{.proxy = T("127.0.0.1:" + std::to_string(proxy.port())),
                       .proxyUserName = T("pu"),
                       .proxyPassword = T("pp")};
  // The raw proxy answers in the site's place, so the request returns the proxy's "ok".
  EXPECT_EQ(HttpRequest(T("http://site.test/qh/3.html"), args), T("ok"));
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0],
            "GET http://site.test/qh/3.html HTTP/1.1\r\nHost: site.test\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\n" +
                kDefaultLines + kCacheLine + "\r\n");
}

// For https through a proxy, the client first sends CONNECT to the site's port 443. A 403 answer
// to it ends the exchange as a 711 failure, not as a delivered 403.
TEST(CurlTransportTest, HttpsThroughAProxyAsksForATunnel) {
  const RawServer proxy(RawServer::Reply({"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}));
  Outputs out;
  HttpRequestArgs args = out.Args();
  args.proxy = T("127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_TRUE(HttpRequest(T("https://site.test/"), args).empty());
  EXPECT_EQ(out.statusMessage, u8"711 发送请求失败!"_text);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Only the first line is pinned. The stream operator prints the whole request when the check
  // fails.
  EXPECT_TRUE(proxy.Requests()[0].starts_with("CONNECT site.test:443 HTTP/1.1\r\n")) << proxy.Requests()[0];
}

// Returns a redirect answer with `status` that points to /next and ends the connection.
std::string RedirectTo(std::string_view location, int status = 302, std::string_view extra = "") {
  // The extra lines come before Content-Length. Connection: close ends the connection with the
  // redirect; in the tests below, kOk follows this reply in the script to answer the next request.
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) + "\r\n" +
         std::string(extra) + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// For six verbs sent with a body and five redirect statuses, checks the second request's verb and
// whether the body goes again.
TEST(CurlTransportTest, RedirectChangesTheMethodOnlyWhereItsStatusSaysSo) {
  // For each verb, sent with the body "x", the request that follows 301, 302, 303, 307 and 308: the verb,
  // and "+" when the body goes again.
  struct Case {
    // The verb number, as in the other tests: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE.
    HttpMethod method;
    std::array<std::string, 5> next;
  };
  // POST turns into a GET without a body after 301, 302 and 303, and stays a POST with its body
  // after 307 and 308. 303 turns every verb except HEAD into a body-less GET. HEAD keeps its verb
  // and body after all five.
  const std::vector<Case> cases = {
      {0, {"GET+", "GET+", "GET", "GET+", "GET+"}},
      {1, {"GET", "GET", "GET", "POST+", "POST+"}},
      {2, {"HEAD+", "HEAD+", "HEAD+", "HEAD+", "HEAD+"}},
      {3, {"PUT+", "PUT+", "GET", "PUT+", "PUT+"}},
      {4, {"OPTIONS+", "OPTIONS+", "GET", "OPTIONS+", "OPTIONS+"}},
      {5, {"DELETE+", "DELETE+", "GET", "DELETE+", "DELETE+"}},
  };
  // The statuses in the same order as the columns of next.
  const std::array<int, 5> statuses = {301, 302, 303, 307, 308};
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "method " << c.method << " answered " << statuses[i]);
      // A new server for each verb and status, answering the redirect first and kOk second.
      const RawServer server(RawServer::Reply({RedirectTo("/next", statuses[i]), kOk}));
      EXPECT_EQ(HttpRequest(T(server.Url("/first")), {.method = c.method, .postData = T("x")}),
                c.method == 2 ? Text() : T("ok"));
      const std::vector<std::string> requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u);
      // For example, "POST+" gives verb "POST" and withBody true; "GET" gives withBody false.
      std::string verb = c.next[i];
      const bool withBody = verb.ends_with('+');
      if (withBody) verb.pop_back();
      EXPECT_TRUE(requests[1].starts_with(verb + " /next HTTP/1.1\r\n")) << requests[1];
      // Without the body, not even a Content-Length line may be sent.
      EXPECT_EQ(requests[1].find("Content-Length") != std::string::npos, withBody) << requests[1];
      EXPECT_EQ(requests[1].ends_with("\r\nContent-Length: 1\r\n\r\nx"), withBody) << requests[1];
    }
  }
}

TEST(CurlTransportTest, CookiesSetOnTheWayJoinTheCookieLineInItsPlace) {
  struct Case {
    std::string name;
    // nullopt means no sendCookies pointer at all; an empty string means a pointer to empty text.
    std::optional<std::string> sendCookies;
    std::string first;  // the Cookie line of each request, if any
    std::string second;
  };
  const std::vector<Case> cases = {
      {"none supplied: nothing kept", std::nullopt, "", ""},
      {"supplied empty: the hop's cookie alone", "", "", "Cookie: c=1\r\n"},
      {"supplied: one line with both", "a=1", "Cookie: a=1\r\n", "Cookie: c=1; a=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The redirect sets c=1 for the whole path, so it applies to /next.
    const RawServer server(RawServer::Reply({RedirectTo("/next", 302, "Set-Cookie: c=1; Path=/\r\n"), kOk}));
    // Lives for the case; the pointer is set only when the case supplies cookies.
    Text cookies = T(c.sendCookies.value_or(""));
    HttpRequestArgs args{.extraHeaders = T("X-A: 1")};
    // With no pointer, the hop's cookie is dropped. With a pointer, even to empty text, the hop's
    // cookie is sent, placed before the supplied ones: "c=1; a=1".
    if (c.sendCookies) args.sendCookies = &cookies;
    EXPECT_EQ(HttpRequest(T(server.Url("/first")), args), T("ok"));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The Cookie line keeps its place after Cache-Control on both hops, and the extra line X-A
    // goes on both.
    EXPECT_EQ(requests[0],
              Expected("GET /first HTTP/1.1\r\nX-A: 1\r\nDEFAULTSCACHE" + c.first + "\r\n", server));
    EXPECT_EQ(requests[1],
              Expected("GET /next HTTP/1.1\r\nX-A: 1\r\nDEFAULTSCACHE" + c.second + "\r\n", server));
  }
}

// Routes for the tests below: redirects, cookies, credentials, bodies.
void SiteRoutes(LoopbackRoutes& server) {
  // The handler captures status, body and type by value, so it keeps them after page returns.
  // Taking body as std::string lets "ab\0cd"s keep its zero byte.
  const auto page = [&](const char* path, int status, std::string body, const char* type = "text/plain") {
    server.Get(path, [=](const ServedRequest&, Reply& reply) {
      reply.status = status;
      reply.SetContent(body, type);
    });
  };
  // Captures the target by value for the same reason as page.
  const auto redirect = [&](const char* path, std::string to) {
    server.Get(path, [=](const ServedRequest&, Reply& reply) { reply.SetRedirect(to); });
  };
  page("/to", 200, "arrived");
  page("/missing", 404, "no such page");
  page("/broken", 500, "server trouble");
  page("/page", 200, "<p>page</p>", "text/html");
  // Five bytes with a zero in the middle.
  page("/zero", 200, "ab\0cd"s, "application/octet-stream");
  redirect("/from", "/to");
  // Redirects to schemes other than http; the client must not follow them.
  redirect("/to-ftp", "ftp://127.0.0.1/x");
  redirect("/to-file", "file:///etc/passwd");
  // /hops/N redirects to /hops/N-1, and /hops/0 to /to, so /hops/N takes N+1 redirects. /hops/9
  // takes ten, /hops/10 takes eleven.
  server.Get(R"(/hops/(\d+))", [](const ServedRequest& req, Reply& reply) {
    const int left = std::stoi(req.matches[1]);
    reply.SetRedirect(left == 0 ? "/to" : "/hops/" + std::to_string(left - 1));
  });
  // Two Set-Cookie headers and a Location on a 201, which is not a redirect. The test expects the
  // cookies joined as "a=1; b=2" without attributes, and this Location as redirectLocation.
  server.Get("/cookies", [](const ServedRequest&, Reply& reply) {
    reply.SetHeader("Set-Cookie", "a=1; Path=/; HttpOnly");
    reply.SetHeader("Set-Cookie", "b=2");
    reply.SetHeader("Location", "/elsewhere");
    reply.status = 201;
    reply.SetContent("made", "text/plain");
  });
  // Echoes the Authorization header so a test can see whether credentials were sent.
  server.Get("/auth", [](const ServedRequest& req, Reply& reply) {
    reply.SetContent("auth=" + req.Header("Authorization"), "text/plain");
  });
  // 204 with no body.
  server.Get("/empty", [](const ServedRequest&, Reply& reply) { reply.status = 204; });
  server.Get("/big", [](const ServedRequest&, Reply& reply) {
    // 3 MiB of 'x', with the first byte of each 4096-byte block set to a letter cycling from a to
    // z. A lost or shifted block changes the letters found at block starts.
    std::string body(3 << 20, 'x');
    for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
    reply.SetContent(body, "text/plain");
  });
  // Builds a page that declares the charset in a meta tag. The prefix moves the tag further into
  // the page.
  server.Get("/charset", [](const ServedRequest& req, Reply& reply) {
    reply.SetContent(req.Param("prefix") + "<meta charset=" + req.Param("name") + ">" + req.Param("text"),
                     "text/html");
  });
}

TEST(CurlTransportTest, RedirectsFollowedOrNotUpToTenAndNeverToOtherSchemes) {
  const LoopbackServer server(SiteRoutes);
  struct Case {
    std::string path;
    bool noRedirect;
    std::string body;
    std::string status;
    std::string location;  // "old location" when untouched
  };
  // Not followed, a redirect gives its 302 head, an empty body and its Location, even an ftp one.
  // Followed, Location stays untouched. Eleven hops, or a hop to another scheme, give 712.
  const std::vector<Case> cases = {
      {"/from", false, "arrived", "200 OK", "old location"},
      {"/from", true, "", "302 Found", "/to"},
      // Ten hops from /hops/9 to /to; eleven from /hops/10.
      {"/hops/9", false, "arrived", "200 OK", "old location"},
      {"/hops/10", false, "", "712", "old location"},
      {"/to-ftp", false, "", "712", "old location"},
      {"/to-file", false, "", "712", "old location"},
      {"/to-ftp", true, "", "302 Found", "ftp://127.0.0.1/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << (c.noRedirect ? " not followed" : " followed"));
    Outputs out;
    HttpRequestArgs args = out.Args();
    args.noRedirect = c.noRedirect;
    EXPECT_EQ(HttpRequest(T(server.Url(c.path)), args).str(), c.body);
    // "712" marks the failure cases, whose status text is the whole message. Other cases check the
    // status and the head's first line.
    if (c.status == "712") {
      EXPECT_EQ(out.statusMessage, u8"712 服务器未响应!"_text);
    } else {
      EXPECT_EQ(out.statusMessage.str(), c.status);
      EXPECT_TRUE(out.responseHeaders.view().starts_with("HTTP/1.1 " + c.status + "\r\n"));
    }
    EXPECT_EQ(out.redirectLocation.str(), c.location);
  }
}

TEST(CurlTransportTest, ServerCredentialsStayWithTheirHost) {
  const LoopbackServer server(SiteRoutes);
  const LoopbackServer other([&](LoopbackRoutes& s) {
    SiteRoutes(s);
    s.Get("/hop", [&](const ServedRequest&, Reply& reply) {
      // Captures server by reference; server is constructed before other, so it exists when the
      // route runs.
      reply.SetRedirect("http://localhost:" + std::to_string(server.port()) + "/auth");
    });
    s.Get("/same", [](const ServedRequest&, Reply& reply) { reply.SetRedirect("/auth"); });
  });
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/auth", "auth=Basic dTpw"}, {"/same", "auth=Basic dTpw"}, {"/hop", "auth="}}) {
    SCOPED_TRACE(path);
    // The body shows the Authorization value that arrived, or nothing after the hop to the other
    // name.
    EXPECT_EQ(HttpRequest(T(other.Url(path)), {.userName = T("u"), .password = T("p")}).str(), body);
  }
}

TEST(CurlTransportTest, EveryAnswerIsDeliveredWithItsStatusCookiesAndLocation) {
  const LoopbackServer server(SiteRoutes);
  struct Case {
    std::string path;
    HttpMethod method;
    std::string status;
    std::string body;
    std::string cookies = "";
    std::string location = "old location";
  };
  // 404 and 500 arrive as answers, not failures. The 201's Location fills redirectLocation. The
  // HEAD and the 204 give an empty body.
  const std::vector<Case> cases = {
      {"/cookies", 0, "201 Created", "made", "a=1; b=2", "/elsewhere"},
      {"/missing", 0, "404 Not Found", "no such page"},
      {"/broken", 0, "500 Internal Server Error", "server trouble"},
      {"/page", 2, "200 OK", ""},
      {"/empty", 0, "204 No Content", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Outputs out;
    HttpRequestArgs args = out.Args();
    args.method = c.method;
    // Two seconds, so a case that waits for a body it will not get still ends quickly.
    args.timeoutSeconds = 2;
    EXPECT_EQ(HttpRequest(T(server.Url(c.path)), args).str(), c.body);
    EXPECT_EQ(out.statusMessage.str(), c.status);
    EXPECT_EQ(out.responseBytes.str(), c.body);
    EXPECT_EQ(out.receivedCookies.str(), c.cookies);
    EXPECT_EQ(out.redirectLocation.str(), c.location);
    // Every head, whatever its status, ends with its blank line.
    EXPECT_TRUE(out.responseHeaders.view().ends_with("\r\n\r\n"));
  }
}

TEST(CurlTransportTest, BodyBytesArriveWhole) {
  const LoopbackServer server(SiteRoutes);
  Outputs out;
  // The returned text ends at the zero byte, while responseBytes keeps all five bytes.
  EXPECT_EQ(HttpRequest(T(server.Url("/zero")), out.Args()), T("ab"));
  EXPECT_EQ(out.responseBytes.str(), "ab\0cd"s);

  // Reuses out; the big body must replace the earlier bytes, not add to them.
  const Text big = HttpRequest(T(server.Url("/big")), out.Args());
  ASSERT_EQ(big.size(), std::size_t{3} << 20);
  EXPECT_EQ(big.view(), out.responseBytes.view());
  // Byte 4096*27 = 110592 starts block 27. That block's letter is 'a' + 27 % 26 = 'b', and 'x'
  // follows it.
  EXPECT_EQ(big.view().substr(4096 * 27, 2), "bx");
}

// The body is converted from the charset its meta tag declares. Upper-case GB2312 is converted,
// while lower-case gb2312, unknown names and a tag found after byte 1024 leave the bytes as sent.
// In the GBK case, the final byte comes back as "?".
TEST(CurlTransportTest, PagesAreReDecodedFromTheCharsetTheyDeclare) {
  const LoopbackServer server(SiteRoutes);
  struct Case {
    std::string name;
    std::string charset;
    std::string text;  // percent-encoded bytes of the page's text
    std::string decoded;
    // 1030 bytes place the tag after byte 1024.
    std::string prefix = "";
  };
  const std::vector<Case> cases = {
      {"utf-8", "utf-8", "%E6%83%85%E8%AF%9D", "\xC7\xE9\xBB\xB0"},
      {"big5", "big5", "%B1%A1%B8%DC", "\xC7\xE9\xD4\x92"},
      {"GBK", "GBK", "%C7%E9%81", "\xC7\xE9?"},
      {"GB2312 is code page 936", "GB2312", "%C7%E9%81%40", "\xC7\xE9\x81\x40"},
      {"gb2312 stays", "gb2312", "%C7%E9%81", "\xC7\xE9\x81"},
      {"unknown stays", "x-none", "%E6%83%85", "\xE6\x83\x85"},
      {"after byte 1024 stays", "utf-8", "%E6%83%85", "\xE6\x83\x85", std::string(1030, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url =
        server.Url("/charset?name=" + c.charset + "&text=" + c.text + "&prefix=" + c.prefix);
    // Only the text after the tag may change; the prefix and the tag come back as sent.
    EXPECT_EQ(HttpRequest(T(url), {}).str(), c.prefix + "<meta charset=" + c.charset + ">" + c.decoded);
  }
}

// Sends a 2 MiB POST body. The request may carry no Expect line, and the body must arrive whole.
TEST(CurlTransportTest, LargeBodyGoesOutWholeWithoutWaitingForContinue) {
  const RawServer server(RawServer::Reply({kOk}));
  std::string body(2 << 20, 'b');
  // Marks the end, so a cut body fails the ends_with check.
  body.back() = 'e';
  EXPECT_EQ(HttpRequest(T(server.Url()), {.method = 1, .postData = T(body)}), T("ok"));
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  // No Expect line means the client sends the body without waiting for a 100 Continue, which this
  // server never sends.
  EXPECT_EQ(request.find("Expect:"), std::string::npos);
  EXPECT_TRUE(request.ends_with("\r\n\r\n" + body));
}

TEST(CurlTransportTest, RequestMadeWhileAnotherYieldsIsIndependent) {
  const LoopbackServer server(SiteRoutes);
  Text inner;
  bool nested = false;
  // The pump runs while the outer request waits. Only the first call makes the inner request;
  // std::exchange returns the earlier flag, so later calls, including those during the inner
  // request, return at once.
  MessagePump previous = InstallMessagePump([&] {
    if (std::exchange(nested, true)) return;
    inner = HttpRequest(T(server.Url("/to")));
  });
  Outputs out;
  // The outer request must still get its own body and cookies after another request ran inside it.
  const Text outer = HttpRequest(T(server.Url("/cookies")), out.Args());
  InstallMessagePump(std::move(previous));
  EXPECT_EQ(outer, T("made"));
  EXPECT_EQ(out.receivedCookies, T("a=1; b=2"));
  EXPECT_EQ(inner, T("arrived"));
}

TEST(CurlTransportTest, ConnectionsServeTheHopsOfOneExchangeOnly) {
  // The server keeps its connections open; the client port tells them apart.
  std::mutex mutex;
  // Filled by the handler and read by the test, so both take the mutex.
  std::vector<std::pair<std::string, int>> seen;
  const LoopbackServer server([&](LoopbackRoutes& s) {
    s.Get(".*", [&](const ServedRequest& req, Reply& reply) {
      {
        const std::lock_guard lock(mutex);
        seen.emplace_back(req.path, req.remotePort);
      }
      // Returns the void result of SetRedirect, ending the handler without setting content.
      if (req.path == "/from") return reply.SetRedirect("/to");
      reply.SetContent("x", "text/html");
    });
  });
  // Makes four requests in all: /alone, /from, the redirected /to, and /alone again.
  for (const char* path : {"/alone", "/from", "/alone"}) EXPECT_EQ(HttpRequest(T(server.Url(path))), T("x"));
  const std::lock_guard lock(mutex);
  // Index 0 is /alone, 1 is /from, 2 is /to and 3 is the second /alone.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].first, "/from");
  // The hop from /from to /to reuses its connection, but no other exchange shares one.
  EXPECT_EQ(seen[1].second, seen[2].second) << "a redirect on an open connection goes on over it";
  EXPECT_NE(seen[0].second, seen[1].second);
  EXPECT_NE(seen[2].second, seen[3].second);
  EXPECT_NE(seen[0].second, seen[3].second);
}

TEST(CurlTransportTest, ConnectionEndsWithItsExchange) {
  std::atomic<int> closed = 0;
  // closed rises only after Stall returns for a connection. The test reads that as the client
  // having closed it.
  const RawServer server([&](const test::RawConnection& connection) {
    test::SendAll(connection.fd, kOk);
    RawServer::Stall(connection);
    ++closed;
  });
  for (int exchange = 1; exchange <= 2; ++exchange) {
    SCOPED_TRACE(exchange);
    EXPECT_EQ(HttpRequest(T(server.Url())), T("ok"));
    // Polls every millisecond for up to 5 s for the close.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (closed < exchange && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(closed, exchange) << "the connection stayed open after its exchange";
  }
}

TEST(CurlTransportTest, NothingOfAnExchangeReachesTheNext) {
  const RawServer proxy(RawServer::Reply({kOk}));
  Text cookies = T("a=1");
  struct Case {
    std::string name;
    std::string url;  // empty: the case's own server
    HttpRequestArgs args;
  };
  // Each case sets something (credentials, a body, a verb, cookies, extra lines, a proxy) that
  // must not carry into a plain GET made right after.
  const std::vector<Case> before = {
      {"server credentials", "", {.userName = T("u"), .password = T("p")}},
      {"a POST with a body and a type", "", {.method = 1, .postData = T("a=1")}},
      {"a HEAD", "", {.method = 2}},
      {"a custom verb with a body", "", {.method = 5, .postData = T("x")}},
      {"cookies and extra lines", "", {.sendCookies = &cookies, .extraHeaders = T("X-A: 1\r\nAccept: a/b")}},
      {"a proxy with credentials",
       "http://site.test/",
       {.proxy = T(proxy.site()), .proxyUserName = T("pu"), .proxyPassword = T("pp")}},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.name);
    const RawServer first(RawServer::Reply({kOk}));
    // The result is ignored; only the effect on the next exchange is checked.
    HttpRequest(T(c.url.empty() ? first.Url() : c.url), c.args);
    const RawServer next(RawServer::Reply({kOk}));
    EXPECT_EQ(HttpRequest(T(next.Url())), T("ok"));
    ASSERT_EQ(next.Requests().size(), 1u);
    // The next request must be the plain default GET.
    EXPECT_EQ(next.Requests()[0], Expected("GET / HTTP/1.1\r\nDEFAULTSCACHE\r\n", next));
  }
}

// Runs with an empty request body and with "xyz". The head announces five bytes that never come,
// so the exchange must end with the head, long before the time-out.
TEST(CurlTransportTest, HeadAnswerEndsWithItsHead) {
  // The server announces a length but, as a HEAD answer does, sends no body and keeps the connection.
  for (const std::string_view body : {"", "xyz"}) {
    SCOPED_TRACE(testing::Message() << "request body '" << body << "'");
    const RawServer server(RawServer::ReplyAndStall("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"));
    Outputs out;
    HttpRequestArgs args = out.Args();
    args.method = 2;
    args.postData = T(body);
    // Ten seconds, so only ending at the head passes the three-second check.
    args.timeoutSeconds = 10;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(HttpRequest(T(server.Url()), args).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(out.statusMessage, T("200 OK"));
    EXPECT_EQ(out.responseBytes.str(), "");
  }
}

// Returns what two outcomes of the same exchange must share: the alternative, then a failure's stage or a
// response's head and body.
std::string Shape(const HttpOutcome& outcome) {
  // A failure is reduced to its stage number; its detail stays out here, and Describe adds it for
  // messages.
  if (const HttpFailure* failure = outcome.ok() ? nullptr : &outcome.error()) {
    return "failure at stage " + std::to_string(static_cast<int>(failure->stage));
  }
  const HttpResponse& response = outcome.value();
  // PrintToString quotes and escapes the bytes, so CR, LF and control bytes show in a message.
  return "response " + testing::PrintToString(response.head.str() + response.body.str()) +
         (response.readBrokeOff ? ", broken off" : "");
}

// Returns the shape of `outcome` and a failure's detail, for a failure message.
std::string Describe(const HttpOutcome& outcome) {
  // Null for a response, which gets no detail.
  const HttpFailure* failure = outcome.ok() ? nullptr : &outcome.error();
  return Shape(outcome) + (failure ? " (" + failure->detail + ")" : "");
}

// The thread's kept handles serve its later exchanges, so a handle that an exchange left unfit must not be
// among them. Every way an exchange can end, between two good ones on this thread: the kept handles give
// what a new handle for each exchange gives, and the good exchange after it the response of the one before.
TEST(CurlTransportTest, KeptHandlesGiveWhatFreshHandlesGive) {
  const RawServer good(RawServer::Reply({kOk}));
  const RawServer stalls(RawServer::ReplyAndStall(""));
  const RawServer garbage(RawServer::Reply({"hello there\r\n\r\n"}));
  const RawServer plain(RawServer::Reply({kOk}));
  const RawServer closes(RawServer::Reply({""}));
  // One reply, a redirect to /again. The case expects more than ten redirects, so every request on
  // this server gets that answer.
  const RawServer loops(RawServer::Reply({RedirectTo("/again")}));
  // .invalid is a reserved top-level name, so this host never resolves.
  const RawServer lost(RawServer::Reply({RedirectTo("http://nosuchhost.invalid/")}));
  const RawServer headOnly(RawServer::ReplyAndStall("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"));
  // Builds an https URL to a plain raw server, for the TLS cases.
  const auto secure = [](const RawServer& server) { return T("https://" + server.site() + "/"); };
  struct Case {
    std::string name;
    HttpExchange exchange;
    std::string shape;
    std::string detail;  // a part of a failure's detail
  };
  // The stage labels in the same form Shape writes them.
  const std::string send = "failure at stage " + std::to_string(static_cast<int>(HttpStage::kSend));
  const std::string receive = "failure at stage " + std::to_string(static_cast<int>(HttpStage::kReceive));
  // An empty verb in these exchanges is set to GET in the loop. The HEAD case must end as a
  // response holding just the announced head.
  const std::vector<Case> cases = {
      {"unknown host", {.url = T("http://nosuchhost.invalid/")}, send, "resolve host"},
      {"connection refused",
       {.url = T("http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/")},
       send,
       "connect"},
      {"no answer within the time-out",
       {.url = T(stalls.Url()), .timeoutMilliseconds = 300},
       receive,
       "nothing came for 300 ms"},
      {"an answer that is not HTTP", {.url = T(garbage.Url())}, receive, "HTTP/0.9"},
      {"TLS to a plain HTTP server", {.url = secure(plain)}, send, "SSL"},
      {"TLS handshake cut off", {.url = secure(closes)}, send, "SSL"},
      {"eleven redirects", {.url = T(loops.Url())}, receive, "more than 10 redirects"},
      {"a redirect to an unknown host", {.url = T(lost.Url())}, receive, "resolve host"},
      {"a HEAD with a body, ended after its head",
       {.url = T(headOnly.Url()), .verb = "HEAD", .body = Bytes("x"s)},
       Shape(HttpResponse{.head = T("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n")}),
       ""},
  };
  const HttpExchange goodExchange{.url = T(good.Url()), .verb = "GET"};
  // kOk without its last two bytes is its head; those two bytes are the body "ok".
  const std::string goodShape =
      Shape(HttpResponse{.head = T(kOk.substr(0, kOk.size() - 2)), .body = Bytes("ok"s)});
  // kept reuses the thread's handles across exchanges; fresh gets a new handle for each exchange.
  const std::unique_ptr<Transport> kept = NewCurlTransport();
  const std::unique_ptr<Transport> fresh = NewCurlTransportWithFreshHandles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpExchange middle = c.exchange;
    if (middle.verb.empty()) middle.verb = "GET";
    const std::array<const HttpExchange*, 3> sequence = {&goodExchange, &middle, &goodExchange};
    std::vector<HttpOutcome> fromKept;
    std::vector<HttpOutcome> fromFresh;
    // Runs all three exchanges on kept before fresh, so each transport sees the sequence on its
    // own.
    for (const HttpExchange* exchange : sequence) fromKept.push_back(kept->Exchange(*exchange));
    for (const HttpExchange* exchange : sequence) fromFresh.push_back(fresh->Exchange(*exchange));
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "exchange " << i + 1);
      EXPECT_EQ(Shape(fromKept[i]), Shape(fromFresh[i]))
          << "kept: " << Describe(fromKept[i]) << "\nfresh: " << Describe(fromFresh[i]);
    }
    EXPECT_EQ(Shape(fromKept[0]), goodShape) << Describe(fromKept[0]);
    EXPECT_EQ(Shape(fromKept[1]), c.shape) << Describe(fromKept[1]);
    EXPECT_EQ(Shape(fromKept[2]), goodShape)
        << "after " << Describe(fromKept[1]) << ": " << Describe(fromKept[2]);
    // Checks the detail on both transports. An empty c.detail is found at position 0, so it places
    // no demand.
    for (const HttpOutcome& outcome : {fromKept[1], fromFresh[1]}) {
      if (const HttpFailure* failure = outcome.ok() ? nullptr : &outcome.error()) {
        EXPECT_NE(failure->detail.find(c.detail), std::string::npos) << failure->detail;
      }
    }
  }
}

}  // namespace
}  // namespace qh
