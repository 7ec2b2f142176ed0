// HttpRequest over a fake transport: which failed stage gives which text and how many yields, what the window
// sees, and the exchange the arguments describe. Then over the platform's transport against a raw loopback
// server: a failed request spoils none after it.
#include "qinghua/http/http_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qinghua/http/transport.h"
#include "qinghua/system/messages.h"
#include "qinghua/testing/raw_server.h"
#include "qinghua/testing/text_literal.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using namespace std::string_literals;

using test::RawServer;
using test::T;

// What the exchange brings: the stage that fails, or the answer's head and body. It logs each exchange,
// in the log that also records the yields, and keeps what it was asked for.
struct FakeTransport : Transport {
  // The log is the fixture's own, so exchanges and yields interleave in one record.
  explicit FakeTransport(std::vector<std::string>& log) : log(log) {}

  // Keeps a copy of the request for the test to inspect, then fails at failAt or answers with the
  // configured head, body and broken-off flag.
  HttpOutcome Exchange(const HttpExchange& request) override {
    log.push_back("Exchange");
    asked = request;
    // The detail is non-empty, so a supplied failureCause would be written.
    if (failAt) return HttpFailure{*failAt, "failed on purpose"};
    return HttpResponse{head, Bytes(body), readBrokeOff};
  }

  std::vector<std::string>& log;
  std::optional<HttpStage> failAt;
  // By default, a status line with no header lines.
  Text head = T("HTTP/1.1 200 OK\r\n\r\n");
  std::string body = "body";
  bool readBrokeOff = false;
  // Overwritten by each call, so a test reads it right after the call it checks.
  HttpExchange asked;
};

// Every output starts with a value of its own, so that a test sees which ones were written.
struct Outputs {
  // Starts non-empty, so a test can see that a failure leaves it alone.
  Text sendCookies = T("s=1");
  // Starts empty; a failure must leave it so.
  Text receivedCookies;
  Text responseHeaders = T("old headers");
  Text redirectLocation = T("old location");
  Text statusMessage = T("old status");
  std::int32_t statusCode = -1;
  Bytes responseBytes{std::string("old bytes")};

  // Points every output except bodyComplete and failureCause at this object's fields, so those two
  // stay unwritten.
  void Supply(HttpRequestArgs& args) {
    args.sendCookies = &sendCookies;
    args.receivedCookies = &receivedCookies;
    args.responseHeaders = &responseHeaders;
    args.redirectLocation = &redirectLocation;
    args.statusMessage = &statusMessage;
    args.responseBytes = &responseBytes;
    args.statusCode = &statusCode;
  }
};

class HttpRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each ProcessPendingMessages call appends "yield" to the same log the transport writes, so
    // the order of exchange and yields can be checked; the earlier pump is kept for restoring.
    previousPump_ = InstallMessagePump([this] { log_.push_back("yield"); });
  }
  // Puts the earlier pump back, so tests outside this fixture are not logged here.
  void TearDown() override { InstallMessagePump(std::move(previousPump_)); }

  // Counts only the yields, leaving out the "Exchange" entries.
  int Yields() const { return static_cast<int>(std::count(log_.begin(), log_.end(), "yield")); }

  std::vector<std::string> log_;
  // Declared after log_, the vector it refers to.
  FakeTransport transport_{log_};

 private:
  MessagePump previousPump_;
};

TEST_F(HttpRequestTest, EachFailingStageReportsItsTextAndYieldsAndWritesNothingElse) {
  for (std::size_t i = 0; i < kStageReports.size(); ++i) {
    const StageReport& report = kStageReports[i];
    SCOPED_TRACE(testing::Message() << "stage " << i);
    // Each report's stage must equal its index, which the status-code check below depends on.
    ASSERT_EQ(static_cast<std::size_t>(report.stage), i);
    // Cleared each round, so the expected log holds only this call.
    log_.clear();
    transport_.failAt = report.stage;
    Outputs out;
    HttpRequestArgs args;
    out.Supply(args);

    EXPECT_TRUE(HttpRequest(T("http://example.test/p"), args, transport_).empty());

    // A stage with no report text writes neither status output.
    if (report.text.empty()) {
      EXPECT_EQ(out.statusMessage, T("old status"));
      EXPECT_EQ(out.statusCode, -1);
    } else {
      EXPECT_EQ(out.statusMessage, TextFromUtf8(report.text));
      // The texts are numbered in the stages' order.
      EXPECT_EQ(out.statusCode, 700 + static_cast<int>(i));
    }
    // None of the other outputs is touched by a failure.
    EXPECT_EQ(out.sendCookies, T("s=1"));
    EXPECT_TRUE(out.receivedCookies.empty());
    EXPECT_EQ(out.responseHeaders, T("old headers"));
    EXPECT_EQ(out.redirectLocation, T("old location"));
    EXPECT_EQ(out.responseBytes.str(), "old bytes");
    // Exactly one exchange, then the stage's yields and no others.
    std::vector<std::string> expected = {"Exchange"};
    expected.insert(expected.end(), report.yields, "yield");
    EXPECT_EQ(log_, expected);
  }
}

TEST_F(HttpRequestTest, CompleteExchangeYieldsPerHeaderLineAfterCharsetAndNineTimes) {
  // A head with two header lines, which sets the count of per-line yields.
  transport_.head = T("HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n");
  Outputs out;
  HttpRequestArgs args;
  out.Supply(args);

  const Text result = HttpRequest(T("http://example.test/p"), args, transport_);

  EXPECT_EQ(result, T("body"));
  EXPECT_EQ(out.statusMessage, T("200 OK"));
  EXPECT_EQ(out.statusCode, 200);
  EXPECT_EQ(out.responseBytes.str(), "body");
  // The headers output is the raw head unchanged.
  EXPECT_EQ(out.responseHeaders, transport_.head);
  // Four lines (the empty one before the final CR LF included), one after the charset step, nine on the way
  // out.
  std::vector<std::string> expected(15, "yield");
  // One exchange followed by fourteen yields.
  expected.front() = "Exchange";
  EXPECT_EQ(log_, expected);
}

TEST_F(HttpRequestTest, BrokenReadKeepsBytesSoFarAndIsReplacedByTheStatusText) {
  // A NUL at index 3 of a five-byte body.
  transport_.body = "abc\0d"s;
  transport_.readBrokeOff = true;
  Outputs out;
  HttpRequestArgs args;
  out.Supply(args);

  const Text result = HttpRequest(T("http://example.test/p"), args, transport_);

  // The text stops at the NUL, while the raw bytes keep all five bytes, the NUL included.
  EXPECT_EQ(result, T("abc"));
  EXPECT_EQ(out.responseBytes.str(), "abc\0d"s);
  // The broken-off report written first is replaced by the answer's status text.
  EXPECT_EQ(out.statusMessage, T("200 OK"));
  EXPECT_EQ(out.statusCode, 200);
}

// The status text runs from after "HTTP/1.x " to the CR LF, and the code is the number it begins
// with: "OK" and an empty text give 0, and 99999999999 does not fit in 32 bits, so it gives 0 as
// well.
TEST_F(HttpRequestTest, StatusCodeIsTheNumberTheStatusTextBeginsWith) {
  struct Case {
    std::string head;
    std::string status;
    std::int32_t code;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 404 Not Found\r\n\r\n", "404 Not Found", 404},
      {"HTTP/1.0 201 Created\r\n\r\n", "201 Created", 201},
      {"HTTP/1.1 599\r\n\r\n", "599", 599},
      {"HTTP/1.1 OK\r\n\r\n", "OK", 0},
      {"HTTP/1.1 \r\n\r\n", "", 0},
      {"HTTP/1.1 99999999999 Huge\r\n\r\n", "99999999999 Huge", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    transport_.head = T(c.head);
    Outputs out;
    HttpRequestArgs args;
    out.Supply(args);
    HttpRequest(T("http://example.test/p"), args, transport_);
    EXPECT_EQ(out.statusMessage.str(), c.status);
    EXPECT_EQ(out.statusCode, c.code);

    // Written also when the status text is not asked for.
    std::int32_t alone = -1;
    // A second call supplying only the code.
    HttpRequest(T("http://example.test/p"), {.statusCode = &alone}, transport_);
    EXPECT_EQ(alone, c.code);
  }

  // A receive failure's report text begins with 712.
  transport_.failAt = HttpStage::kReceive;
  std::int32_t failed = -1;
  HttpRequest(T("http://example.test/p"), {.statusCode = &failed}, transport_);
  EXPECT_EQ(failed, 712);
}

TEST_F(HttpRequestTest, OutputsNotSuppliedChangeNeitherTheTextNorTheYields) {
  // A head with a cookie and a Location line, so the cookie and redirect outputs have work to do.
  transport_.head = T("HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nLocation: /x\r\n\r\n");
  struct Case {
    std::string name;
    std::string body;
    std::string text;
  };
  // A plain body, one cut at a zero byte, and one whose utf-8 declaration makes it come back
  // re-decoded into the code page.
  const std::vector<Case> cases = {
      {"plain", "body", "body"},
      {"cut at a zero byte", "ab\0cd"s, "ab"},
      {"re-decoded", "<meta charset=utf-8>\xE6\x83\x85", "<meta charset=utf-8>\xC7\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_.body = c.body;
    log_.clear();
    Outputs out;
    HttpRequestArgs args;
    out.Supply(args);
    EXPECT_EQ(HttpRequest(T("http://example.test/p"), args, transport_).str(), c.text);
    // The yield count must not depend on which outputs are supplied.
    const int yieldsWithOutputs = Yields();

    log_.clear();
    // The same exchange with no outputs at all.
    EXPECT_EQ(HttpRequest(T("http://example.test/p"), {}, transport_).str(), c.text);
    EXPECT_EQ(Yields(), yieldsWithOutputs);
  }
}

TEST_F(HttpRequestTest, HeaderBlockHoldsTheCallersLinesThenTheMissingDefaults) {
  const std::string ua =
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
  const std::string accept = "Accept: text/html, application/xhtml+xml, */*\r\n";
  const std::string encoding = "Accept-Encoding: gbk, GB2312\r\n";
  const std::string language = "Accept-Language: zh-cn\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string cache = "Cache-Control: no-cache\r\n";
  // The block when nothing overrides a default; a POST with no type of its own adds the form type
  // before the cache line.
  const std::string defaults = ua + accept + encoding + language + cache;
  struct Case {
    std::string name;
    HttpMethod method;
    std::string extraHeaders;
    std::optional<std::string> sendCookies;
    std::string block;
  };
  // The expectations: caller lines come first and end in CR LF, then each default not already
  // present. The Content-Type test is case-sensitive while the User-Agent test is not, "X-Cookie"
  // and "X-Accept" suppress the Cookie and Accept lines, only POST gets the form type, an empty
  // cookie text adds no line, and caller lines that already end in CR LF leave an empty line.
  const std::vector<Case> cases = {
      {"defaults only", 0, "", std::nullopt, defaults},
      {"POST adds the form type", 1, "", std::nullopt, ua + accept + encoding + language + form + cache},
      {"POST with its own type", 1, "Content-Type: text/plain", std::nullopt,
       "Content-Type: text/plain\r\n" + defaults},
      {"the type test regards case", 1, "content-type: text/plain", std::nullopt,
       "content-type: text/plain\r\n" + ua + accept + encoding + language + form + cache},
      {"only POST gets the type", 3, "", std::nullopt, defaults},
      {"a user agent in any case", 0, "user-agent: me", std::nullopt,
       "user-agent: me\r\n" + accept + encoding + language + cache},
      {"lines already ended keep an empty line", 0, "X: 1\r\n", std::nullopt, "X: 1\r\n\r\n" + defaults},
      {"cookies go last", 0, "X: 1", "a=1; b=2", "X: 1\r\n" + defaults + "Cookie: a=1; b=2\r\n"},
      {"empty cookies add no line", 0, "", "", defaults},
      {"the cookie test is a substring test", 0, "X-Cookie: 1", "a=1", "X-Cookie: 1\r\n" + defaults},
      {"so is the accept test", 0, "X-Accept: 1", std::nullopt,
       "X-Accept: 1\r\n" + ua + encoding + language + cache},
      {"code-page bytes pass unchanged", 0, "X-Name: \xC7\xE9\xBB\xB0", std::nullopt,
       "X-Name: \xC7\xE9\xBB\xB0\r\n" + defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cookie text exists only for cases that supply one, and only then is the pointer set, which
    // turns keepCookies on.
    Text cookies = c.sendCookies ? T(*c.sendCookies) : Text();
    HttpRequestArgs args;
    args.method = c.method;
    args.extraHeaders = T(c.extraHeaders);
    if (c.sendCookies) args.sendCookies = &cookies;
    HttpRequest(T("http://example.test/p"), args, transport_);
    // The block must match byte for byte, code-page bytes included.
    EXPECT_EQ(transport_.asked.headerBlock.str(), c.block);
    EXPECT_EQ(transport_.asked.keepCookies, c.sendCookies.has_value());
  }
}

TEST_F(HttpRequestTest, ExchangeDescribedFromTheArguments) {
  struct Case {
    std::string name;
    // A plain function pointer; the captureless lambdas below convert to it.
    void (*setUp)(HttpRequestArgs&);
    std::string verb;
    std::int32_t timeout;
    std::optional<std::string> server;  // user:password
    std::optional<std::string> proxy;
  };
  // The bound that a too-large time-out saturates to.
  const std::int32_t maxMs = std::numeric_limits<std::int32_t>::max();
  const auto none = [](HttpRequestArgs&) {};
  const std::vector<Case> cases = {
      {"only the URL", none, "GET", 30000, {}, {}},
      {"POST", [](HttpRequestArgs& a) { a.method = 1; }, "POST", 30000, {}, {}},
      {"HEAD", [](HttpRequestArgs& a) { a.method = 2; }, "HEAD", 30000, {}, {}},
      {"CONNECT", [](HttpRequestArgs& a) { a.method = 7; }, "CONNECT", 30000, {}, {}},
      {"code 8 is GET", [](HttpRequestArgs& a) { a.method = 8; }, "GET", 30000, {}, {}},
      {"code -1 is GET", [](HttpRequestArgs& a) { a.method = -1; }, "GET", 30000, {}, {}},
      {"5 s", [](HttpRequestArgs& a) { a.timeoutSeconds = 5; }, "GET", 5000, {}, {}},
      {"negative means 30 s", [](HttpRequestArgs& a) { a.timeoutSeconds = -3; }, "GET", 30000, {}, {}},
      {"the largest exact value",
       [](HttpRequestArgs& a) { a.timeoutSeconds = 2147483; },
       "GET",
       2147483000,
       {},
       {}},
      {"too large saturates", [](HttpRequestArgs& a) { a.timeoutSeconds = 2147484; }, "GET", maxMs, {}, {}},
      {"largest seconds saturate",
       [](HttpRequestArgs& a) { a.timeoutSeconds = std::numeric_limits<std::int32_t>::max(); },
       "GET",
       maxMs,
       {},
       {}},
      {"one text of each pair sets nothing",
       [](HttpRequestArgs& a) {
         // A user name without a password, and a proxy password without a name: neither pair is
         // complete.
         a.userName = T("u");
         a.proxyPassword = T("pp");
       },
       "GET",
       30000,
       {},
       {}},
      {"both credentials",
       [](HttpRequestArgs& a) {
         a.userName = T("u");
         a.password = T("p");
         a.proxyUserName = T("pu");
         a.proxyPassword = T("pp");
       },
       "GET", 30000, "u:p", "pu:pp"},
  };
  // Renders credentials as "user:password", or nullopt when there are none, to compare with the
  // case.
  const auto joined = [](const std::optional<Credentials>& c) -> std::optional<std::string> {
    if (!c) return std::nullopt;
    return c->userName.str() + ":" + c->password.str();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequestArgs args;
    c.setUp(args);
    // A URL with a query must reach the exchange unchanged.
    HttpRequest(T("http://h/a?x=1"), args, transport_);
    const HttpExchange& asked = transport_.asked;
    EXPECT_EQ(asked.url, T("http://h/a?x=1"));
    EXPECT_EQ(asked.verb, c.verb);
    EXPECT_EQ(asked.timeoutMilliseconds, c.timeout);
    EXPECT_EQ(joined(asked.server), c.server);
    EXPECT_EQ(joined(asked.proxyCredentials), c.proxy);
  }
}

TEST_F(HttpRequestTest, ProxyRedirectSwitchAndBodyGoIntoTheExchange) {
  HttpRequestArgs args;
  // Code-page bytes in the body pass to the exchange unchanged.
  args.postData = T("q=\xC7\xE9");
  args.noRedirect = true;
  args.proxy = T("127.0.0.1:3128");
  HttpRequest(T("http://h/"), args, transport_);
  EXPECT_EQ(transport_.asked.proxy, T("127.0.0.1:3128"));
  EXPECT_EQ(transport_.asked.body.str(), "q=\xC7\xE9");
  EXPECT_FALSE(transport_.asked.followRedirects);

  // A call with defaults carries nothing over from the one before, since each call builds a new
  // exchange.
  HttpRequest(T("http://h/"), {}, transport_);
  EXPECT_TRUE(transport_.asked.proxy.empty());
  EXPECT_TRUE(transport_.asked.body.empty());
  EXPECT_TRUE(transport_.asked.followRedirects);
}

// Each way a request can fail, between two good ones on one thread: the good one after the failure is
// answered as the one before, whatever the platform's transport keeps from one request for the next.
TEST(HttpRequestOverThePlatformTest, RequestAfterAFailureIsAnsweredAsBefore) {
  // A good answer with a two-byte body.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // A 302 answer with an empty body that closes its connection.
  const auto redirectTo = [](std::string_view location) {
    return "HTTP/1.1 302 Moved\r\nLocation: " + std::string(location) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  };
  const RawServer good(RawServer::Reply({ok}));
  // Each server gives one way to fail: an empty reply followed by a stall, an answer that is not
  // HTTP, a plain server for a TLS request, a redirect to itself, and a redirect to an unknown
  // host.
  const RawServer stalls(RawServer::ReplyAndStall(""));
  const RawServer garbage(RawServer::Reply({"hello there\r\n\r\n"}));
  const RawServer plain(RawServer::Reply({ok}));
  const RawServer loops(RawServer::Reply({redirectTo("/again")}));
  const RawServer lost(RawServer::Reply({redirectTo("http://nosuchhost.invalid/")}));
  // A loopback port with nothing listening, for a refused connection.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/";
  // The numbered texts expected for a request that was not sent and for one that got no answer.
  const std::u8string_view notSent = u8"711 发送请求失败!";
  const std::u8string_view noAnswer = u8"712 服务器未响应!";
  struct Case {
    std::string name;
    std::string url;
    std::u8string_view status;
  };
  const std::vector<Case> cases = {
      {"unknown host", "http://nosuchhost.invalid/", notSent},
      {"connection refused", refused, notSent},
      {"no answer within the time-out", stalls.Url(), noAnswer},
      {"an answer that is not HTTP", garbage.Url(), noAnswer},
      {"TLS to a plain HTTP server", "https://" + plain.site() + "/", notSent},
      {"eleven redirects", loops.Url(), noAnswer},
      {"a redirect to an unknown host", lost.Url(), noAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good request, then the failing one, then a good one again, all on this thread.
    for (const std::string& url : {good.Url(), c.url, good.Url()}) {
      SCOPED_TRACE(url);
      Text status;
      Text headers;
      // Starts opposite to the expected value, so the check sees that it was written.
      bool whole = url != c.url;
      Text cause;
      // A one-second time-out keeps the stall case short.
      const Text text = HttpRequest(T(url), {.responseHeaders = &headers,
                                             .timeoutSeconds = 1,
                                             .statusMessage = &status,
                                             .bodyComplete = &whole,
                                             .failureCause = &cause});
      if (url == c.url) {
        EXPECT_TRUE(text.empty()) << text.str();
        EXPECT_EQ(status, TextFromUtf8(c.status)) << status.str();
        EXPECT_FALSE(whole);
        // A failure always gives some cause.
        EXPECT_FALSE(cause.empty()) << "a failure says why";
      } else {
        EXPECT_EQ(text, T("ok")) << status.str();
        EXPECT_EQ(status, T("200 OK")) << status.str();
        // The headers output excludes the body.
        EXPECT_EQ(headers, T("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"));
        EXPECT_TRUE(whole);
        EXPECT_TRUE(cause.empty()) << cause.str();
      }
    }
  }
}

TEST(HttpRequestOverThePlatformTest, ABodyThatBreaksOffOrOutgrowsItsLimitIsNotWhole) {
  const std::string hundred(100, 'x');
  // Announces 100 bytes but sends only 10.
  const RawServer lies(RawServer::Reply({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"}));
  const RawServer whole(RawServer::Reply({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + hundred}));
  struct Case {
    std::string name;
    std::string url;
    std::optional<std::int64_t> limit;
    std::string text;
    bool complete;
    std::string cause;  // how the cause begins
  };
  const std::vector<Case> cases = {
      {"the connection closes before the length it announced",
       lies.Url(),
       {},
       "0123456789",
       false,
       "broke off after 10 bytes of the body: "},
      {"no limit", whole.Url(), {}, hundred, true, ""},
      {"a body as large as the limit", whole.Url(), 100, hundred, true, ""},
      {"a body beyond the limit", whole.Url(), 40, hundred.substr(0, 40), false,
       "cut off at 40 bytes, the most a body may have here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text status;
    // Starts opposite to the expected value, so the check sees that it was written.
    bool complete = !c.complete;
    Text cause;
    const Text text = HttpRequest(T(c.url), {.statusMessage = &status,
                                             .bodyComplete = &complete,
                                             .failureCause = &cause,
                                             .maxBodyBytes = c.limit});
    EXPECT_EQ(text.str(), c.text);
    // Even when the body is not whole, the status output holds the answer's status text.
    EXPECT_EQ(status, T("200 OK")) << "the status text stays that of the answer; cause: " << cause.str();
    EXPECT_EQ(complete, c.complete);
    // The cause must begin with the expected words, and it must be empty exactly when no cause is
    // expected.
    EXPECT_TRUE(cause.str().starts_with(c.cause) && (c.cause.empty() == cause.empty())) << cause.str();
  }
}

}  // namespace
}  // namespace qh
