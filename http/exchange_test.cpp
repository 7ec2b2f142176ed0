// The exchange over fake hops: what each hop is asked for (URL, verb, body, header lines, credentials) as
// the redirects lead, and what the exchange makes of the hops' answers and failures.
#include "qinghua/http/exchange.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qinghua/testing/text_literal.h"

namespace qh {
namespace {

using test::T;

// What a hop was asked for.
struct Sent {
  // The hop's target as the exchange wrote it, port included, so a URL given without a port shows
  // here with :80 or :443.
  std::string url;
  std::string verb;
  std::string body;
  std::string lines;  // each line as written, ended by "|"
  // Only whether `server` was non-null; the credentials themselves are not compared.
  bool credentials;
};

// What the fake hops answer, and what they saw.
struct Script {
  // When set, Available fails with this text, before any URL is read or session opened.
  std::optional<std::string> unavailable;
  // When set, Open returns this failure instead of a session, after noting firstUrl.
  std::optional<HttpFailure> openFails;
  std::vector<HopOutcome> outcomes;  // one for each hop, the last one again once they run out
  // Cleared by each Run, so it holds the hops of the last exchange only.
  std::vector<Sent> sent;
  std::string firstUrl;
  // Sessions opened so far; Run does not reset it, so a test that runs more than once resets it
  // itself.
  int opened = 0;
  // Sessions alive now, counted up and down by FakeSession's constructor and destructor; zero
  // after an exchange means its session was destroyed with it.
  int open = 0;
};

class FakeSession : public HopSession {
 public:
  explicit FakeSession(Script& script) : script_(script) { ++script_.open; }
  ~FakeSession() override { --script_.open; }

  // Records what the hop was asked for, then answers from the script in order.
  HopOutcome Send(const HopRequest& request) override {
    std::string lines;
    // Each line's `line` text, the line as the exchange passes it, is joined with "|" after it, so
    // "A: 1" and "B: 2" become "A: 1|B: 2|".
    for (const HeaderLine& line : request.lines) lines.append(line.line).append("|");
    script_.sent.push_back({.url = request.url.target,
                            .verb = std::string(request.verb),
                            .body = std::string(request.body),
                            .lines = lines,
                            .credentials = request.server != nullptr});
    // The Nth send answers outcomes[N-1], and past the end the last one: with two outcomes the
    // third send gets outcomes[min(3, 2) - 1] = outcomes[1]. The script must not be empty once a
    // hop is sent.
    return script_.outcomes[std::min(script_.sent.size(), script_.outcomes.size()) - 1];
  }

 private:
  Script& script_;
};

class FakeHops : public HopTransport {
 public:
  explicit FakeHops(Script& script) : script_(script) {}

  Status Available() override {
    if (script_.unavailable) return Error(*script_.unavailable);
    return {};
  }

  // firstUrl is noted before openFails is checked, so a failing open still shows the URL it was
  // asked for.
  Result<std::unique_ptr<HopSession>, HttpFailure> Open(const HttpExchange&, const UrlParts& first) override {
    script_.firstUrl = first.target;
    if (script_.openFails) return *script_.openFails;
    ++script_.opened;
    return std::make_unique<FakeSession>(script_);
  }

 private:
  Script& script_;
};

// Returns an answer with `status`, the header lines `lines` (each ended by CR LF) and `body`.
HopAnswer Answer(int status, const std::string& lines = "", const std::string& body = "") {
  // The head is the status line, the given lines and the empty line: Answer(302, "Location:
  // /b\r\n") gives "HTTP/1.1 302 Status\r\nLocation: /b\r\n\r\n".
  return {.response = {.head = T("HTTP/1.1 " + std::to_string(status) + " Status\r\n" + lines + "\r\n"),
                       .body = Bytes(body)},
          .status = status};
}

// `lines` follow the Location line, as the cookie test's Set-Cookie does.
HopAnswer Redirect(const std::string& location, int status = 302, const std::string& lines = "") {
  return Answer(status, "Location: " + location + "\r\n" + lines);
}

// Written with its port, because the hop targets the exchange sends carry the port, and the tests
// compare them with kSite + path.
const std::string kSite = "http://site.test:80";

class ExchangeTest : public testing::Test {
 protected:
  // Returns the outcome of `request` (by default a GET of kSite/a) over the fake hops.
  HttpOutcome Run(HttpExchange request) {
    // An empty url or verb stands for the default, so a test names only what it varies.
    if (request.url.empty()) request.url = T(kSite + "/a");
    if (request.verb.empty()) request.verb = "GET";
    script_.sent.clear();
    // A new transport over the same script each time: the script's answers and counts carry over
    // between runs, the exchange itself does not.
    return NewExchangeTransport(std::make_unique<FakeHops>(script_))->Exchange(request);
  }

  // Returns what the hops of the last exchange were asked for.
  const std::vector<Sent>& Hops() const { return script_.sent; }

  Script script_;
};

TEST_F(ExchangeTest, RedirectChangesTheMethodOnlyWhereItsStatusSaysSo) {
  // For each verb, sent with the body "x", the request that follows 301, 302, 303, 307 and 308: the verb,
  // and "+" when the body goes again.
  struct Case {
    std::string_view verb;
    std::array<std::string, 5> next;
  };
  // Each row is one verb; its five entries follow the order of `statuses`, so PUT's third entry
  // "GET" is what a 303 makes of it.
  const std::vector<Case> cases = {
      {"GET", {"GET+", "GET+", "GET", "GET+", "GET+"}},
      {"POST", {"GET", "GET", "GET", "POST+", "POST+"}},
      {"HEAD", {"HEAD+", "HEAD+", "HEAD+", "HEAD+", "HEAD+"}},
      {"PUT", {"PUT+", "PUT+", "GET", "PUT+", "PUT+"}},
      {"OPTIONS", {"OPTIONS+", "OPTIONS+", "GET", "OPTIONS+", "OPTIONS+"}},
      {"DELETE", {"DELETE+", "DELETE+", "GET", "DELETE+", "DELETE+"}},
      {"TRACE", {"TRACE+", "TRACE+", "GET", "TRACE+", "TRACE+"}},
      {"CONNECT", {"CONNECT+", "CONNECT+", "GET", "CONNECT+", "CONNECT+"}},
  };
  const std::array<int, 5> statuses = {301, 302, 303, 307, 308};
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.verb << " answered " << statuses[i]);
      script_.outcomes = {Redirect("/next", statuses[i]), Answer(200, "", "ok")};
      // Every verb sends the body "x" on the first hop, HEAD and GET too, so whether the second
      // hop repeats it shows the rule alone.
      const HttpOutcome outcome = Run({.verb = c.verb, .body = Bytes(std::string("x"))});
      ASSERT_TRUE(outcome.ok());
      EXPECT_EQ(outcome.value().body.str(), "ok");
      ASSERT_EQ(Hops().size(), 2u);
      EXPECT_EQ(Hops()[0].verb, c.verb);
      EXPECT_EQ(Hops()[0].body, "x");
      std::string verb = c.next[i];
      // A trailing "+" means the body goes again; it is stripped before the verb is compared.
      const bool withBody = verb.ends_with('+');
      if (withBody) verb.pop_back();
      EXPECT_EQ(Hops()[1].url, kSite + "/next");
      EXPECT_EQ(Hops()[1].verb, verb);
      EXPECT_EQ(Hops()[1].body, withBody ? "x" : "");
    }
  }

  // A body left behind stays behind, whatever the next redirect says.
  script_.outcomes = {Redirect("/b", 302), Redirect("/c", 307), Answer(200)};
  ASSERT_TRUE(Run({.verb = "POST", .body = Bytes(std::string("x"))}).ok());
  ASSERT_EQ(Hops().size(), 3u);
  EXPECT_EQ(Hops()[2].verb, "GET");
  EXPECT_EQ(Hops()[2].body, "");
}

TEST_F(ExchangeTest, CredentialsGoOnlyWhereSchemeHostAndPortAreTheFirstUrls) {
  struct Case {
    std::string name;
    std::vector<std::string> locations;
    std::vector<bool> sent;  // for each hop
  };
  // Origins are compared with the first URL, not the previous hop: in "away and back" the third
  // hop, back on site.test, gets the credentials again.
  const std::vector<Case> cases = {
      {"same origin", {"/b"}, {true, true}},
      {"host in other letter case, port written", {"http://SITE.test:80/b"}, {true, true}},
      {"other host", {"http://other.test/b"}, {true, false}},
      {"other port", {"http://site.test:81/b"}, {true, false}},
      {"other scheme", {"https://site.test/b"}, {true, false}},
      {"away and back", {"http://other.test/b", "http://site.test/c"}, {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_.outcomes.assign(c.locations.size() + 1, Answer(200));
    // The answer after the last redirect stays the Answer(200) that `assign` filled in.
    for (std::size_t i = 0; i < c.locations.size(); ++i) script_.outcomes[i] = Redirect(c.locations[i]);
    ASSERT_TRUE(Run({.server = Credentials{T("u"), T("p")}}).ok());
    ASSERT_EQ(Hops().size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i)
      EXPECT_EQ(Hops()[i].credentials, c.sent[i]) << "hop " << i;
  }

  // None given, none sent.
  script_.outcomes = {Redirect("/b"), Answer(200)};
  ASSERT_TRUE((Run({})).ok());
  EXPECT_FALSE(Hops()[0].credentials);
  EXPECT_FALSE(Hops()[1].credentials);
}

TEST_F(ExchangeTest, CookiesSetOnTheWayJoinTheCookieLineInItsPlace) {
  struct Case {
    std::string name;
    bool keepCookies;
    std::string block;  // the caller's header block
    std::string first;  // the lines of each hop
    std::string second;
  };
  // Hop lines are written without CR LF and each ended by "|"; an empty caller Cookie line is
  // dropped from the first hop and replaced by the kept cookies on the second, and kept cookies
  // come before the caller's own.
  const std::vector<Case> cases = {
      {"not kept: the lines go as they are", false, "A: 1\r\nCookie: a=1\r\nB: 2\r\n",
       "A: 1|Cookie: a=1|B: 2|", "A: 1|Cookie: a=1|B: 2|"},
      {"kept, with a Cookie line: joined in its place", true, "A: 1\r\nCookie: a=1\r\nB: 2\r\n",
       "A: 1|Cookie: a=1|B: 2|", "A: 1|Cookie: c=1; a=1|B: 2|"},
      {"kept, with an empty Cookie line: the kept ones alone in its place", true,
       "A: 1\r\nCookie:\r\nB: 2\r\n", "A: 1|B: 2|", "A: 1|Cookie: c=1|B: 2|"},
      {"kept, without a Cookie line: one at the end", true, "A: 1\r\n", "A: 1|", "A: 1|Cookie: c=1|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cookie is set by the first answer, so only the second hop can carry it.
    script_.outcomes = {Redirect("/next", 302, "Set-Cookie: c=1; Path=/\r\n"), Answer(200)};
    ASSERT_TRUE(Run({.keepCookies = c.keepCookies, .headerBlock = T(c.block)}).ok());
    ASSERT_EQ(Hops().size(), 2u);
    EXPECT_EQ(Hops()[0].lines, c.first);
    EXPECT_EQ(Hops()[1].lines, c.second);
  }

  // Each hop gets the cookies that fit its host and path, those of every hop before it among them.
  script_.outcomes = {Redirect("/x/b", 302, "Set-Cookie: c=1; Path=/x\r\n"),
                      Redirect("http://other.test/x/c", 302, "Set-Cookie: d=2; Path=/\r\n"),
                      Redirect("http://site.test/y", 302, "Set-Cookie: e=3\r\n"), Redirect("/x/d"),
                      Answer(200)};
  ASSERT_TRUE((Run({.keepCookies = true})).ok());
  ASSERT_EQ(Hops().size(), 5u);
  const std::array<std::string, 5> lines = {"", "Cookie: c=1|", "", "Cookie: d=2|", "Cookie: c=1; d=2|"};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Hops()[i].lines, lines[i]) << Hops()[i].url;
}

TEST_F(ExchangeTest, RedirectsAreFollowedUpToTen) {
  for (int redirects : {10, 11}) {
    SCOPED_TRACE(redirects);
    // 11 or 12 answers, the last one the only one not a redirect: with 10 redirects the 11th hop
    // is answered 200, with 11 it is answered by a redirect and the exchange stops there.
    script_.outcomes.assign(redirects + 1, Redirect("/again"));
    script_.outcomes.back() = Answer(200, "", "arrived");
    const HttpOutcome outcome = Run({});
    if (redirects == 10) {
      ASSERT_TRUE(outcome.ok());
      EXPECT_EQ(outcome.value().body.str(), "arrived");
    } else {
      ASSERT_TRUE(!outcome.ok());
      EXPECT_EQ(outcome.error().stage, HttpStage::kReceive);
      EXPECT_EQ(outcome.error().detail, "more than 10 redirects");
    }
    // In both cases 11 hops go out; the 12th answer is never asked for.
    EXPECT_EQ(Hops().size(), 11u);
    EXPECT_EQ(script_.opened, 1) << "one session carries every hop";
    EXPECT_EQ(script_.open, 0) << "and closes with the exchange";
    // Run does not reset the count, so the next round starts again from zero here.
    script_.opened = 0;
  }
}

TEST_F(ExchangeTest, AnswersThatEndTheExchange) {
  HopAnswer brokenOff = Redirect("/next");
  brokenOff.response.readBrokeOff = true;
  brokenOff.response.detail = "connection reset";
  struct Case {
    std::string name;
    HopAnswer first;
    bool followRedirects = true;
  };
  const std::vector<Case> cases = {
      {"a redirect not to be followed", Redirect("/next"), false},
      {"a redirect without a Location", Answer(302)},
      {"a redirect whose body broke off", brokenOff},
      {"an answer that is no redirect", Answer(200, "Location: /next\r\n", "body")},
      {"an answer whose body was cut at the limit",
       {.response = {.head = T("HTTP/1.1 200 OK\r\n\r\n"),
                     .body = Bytes(std::string("abc")),
                     .readBrokeOff = true,
                     .bodyLimitReached = true,
                     .detail = "the body reached its limit"},
        .status = 200}},
  };
  // Each first answer ends the exchange as it stands: the response comes back field for field as
  // the hop gave it, and the Answer(200) behind it is never sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_.outcomes = {c.first, Answer(200)};
    const HttpOutcome outcome = Run({.followRedirects = c.followRedirects});
    ASSERT_TRUE(outcome.ok());
    const HttpResponse& response = outcome.value();
    EXPECT_EQ(response.head, c.first.response.head);
    EXPECT_EQ(response.body.str(), c.first.response.body.str());
    EXPECT_EQ(response.readBrokeOff, c.first.response.readBrokeOff);
    EXPECT_EQ(response.bodyLimitReached, c.first.response.bodyLimitReached);
    EXPECT_EQ(response.detail, c.first.response.detail);
    EXPECT_EQ(Hops().size(), 1u);
  }
}

TEST_F(ExchangeTest, RedirectsAreReadAgainstTheUrlTheyCameFrom) {
  struct Case {
    std::string location;
    std::string next;  // the next hop's URL; empty: the exchange fails
  };
  // Locations are read against /dir/first: a bare name replaces the last segment, the fragment is
  // dropped, a scheme-relative one takes http, and a written scheme brings its default port; a
  // scheme other than http or https, an empty host or a non-hierarchical URL fail.
  const std::vector<Case> cases = {
      {"next", kSite + "/dir/next"},
      {"/next?q=1#part", kSite + "/next?q=1"},
      {"//other.test/p", "http://other.test:80/p"},
      {"https://other.test/p", "https://other.test:443/p"},
      {"ftp://site.test/p", ""},
      {"http:///p", ""},
      {"mailto:someone", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    script_.outcomes = {Redirect(c.location), Answer(200)};
    const HttpOutcome outcome = Run({.url = T(kSite + "/dir/first")});
    if (c.next.empty()) {
      ASSERT_TRUE(!outcome.ok());
      EXPECT_EQ(outcome.error().stage, HttpStage::kReceive);
      // The failure names the Location as the answer gave it and counts as a receive failure,
      // after the one hop that brought it.
      EXPECT_EQ(outcome.error().detail, "a redirect to " + c.location);
      EXPECT_EQ(Hops().size(), 1u);
    } else {
      ASSERT_EQ(Hops().size(), 2u);
      EXPECT_EQ(Hops()[1].url, c.next);
    }
  }
}

TEST_F(ExchangeTest, FailuresReportTheirStage) {
  struct Case {
    std::string name;
    HttpExchange request;
    std::vector<HopOutcome> script;  // empty: the first hop is not reached
    HttpStage stage;
    std::string detail;
    std::size_t hops;
  };
  const HopAnswer redirect = Redirect("http://other.test/");
  // `settingUp` marks a failure that came before the request set out, which after the first hop
  // counts as the send that did not happen.
  const auto hop = [](HttpStage stage, bool settingUp = false) {
    return HopFailure{.stage = stage, .detail = "why", .settingUp = settingUp};
  };
  // The first three cases fail before any hop, so their empty scripts are never read by Send.
  const std::vector<Case> cases = {
      {"a relative URL",
       {.url = T("/a")},
       {},
       HttpStage::kUrlSplit,
       "not an absolute http or https URL with a host",
       0},
      {"a blank in the proxy", {.proxy = T("a b:8080")}, {}, HttpStage::kSession, "blank in the proxy", 0},
      {"a bad header line",
       {.headerBlock = T("Bad Name: 1\r\n")},
       {},
       HttpStage::kHeaders,
       "a header line that is not \"Name: value\"",
       0},
      // The first hop's failures are as the hop says.
      {"set-up of the first hop", {}, {hop(HttpStage::kConnect, true)}, HttpStage::kConnect, "why", 1},
      {"the first hop's verb", {}, {hop(HttpStage::kSend, true)}, HttpStage::kSend, "why", 1},
      {"the first hop not sent", {}, {hop(HttpStage::kSend)}, HttpStage::kSend, "why", 1},
      {"the first hop unanswered", {}, {hop(HttpStage::kReceive)}, HttpStage::kReceive, "why", 1},
      {"the first hop's head unread",
       {},
       {hop(HttpStage::kQueryHeaders)},
       HttpStage::kQueryHeaders,
       "why",
       1},
      // After it, a request not set up was not sent, and one not sent was not answered.
      {"set-up after a redirect", {}, {redirect, hop(HttpStage::kConnect, true)}, HttpStage::kSend, "why", 2},
      {"headers after a redirect",
       {},
       {redirect, hop(HttpStage::kHeaders, true)},
       HttpStage::kSend,
       "why",
       2},
      {"the verb after a redirect", {}, {redirect, hop(HttpStage::kSend, true)}, HttpStage::kSend, "why", 2},
      {"not sent after a redirect", {}, {redirect, hop(HttpStage::kSend)}, HttpStage::kReceive, "why", 2},
      {"unanswered after a redirect",
       {},
       {redirect, hop(HttpStage::kReceive)},
       HttpStage::kReceive,
       "why",
       2},
      {"head unread after a redirect",
       {},
       {redirect, hop(HttpStage::kQueryHeaders)},
       HttpStage::kQueryHeaders,
       "why",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_.outcomes = c.script;
    const HttpOutcome outcome = Run(c.request);
    ASSERT_TRUE(!outcome.ok());
    EXPECT_EQ(outcome.error().stage, c.stage);
    EXPECT_EQ(outcome.error().detail, c.detail);
    EXPECT_EQ(Hops().size(), c.hops);
    EXPECT_EQ(script_.open, 0) << "the session closes with the exchange";
  }
}

TEST_F(ExchangeTest, PlatformAndSessionFailuresComeFirst) {
  script_.outcomes = {Answer(200)};
  script_.unavailable = "no HTTP here";
  // The URL could not be split, yet the platform check comes first, so its failure is the one
  // reported and no session opens.
  HttpOutcome outcome = Run({.url = T("not a URL")});
  ASSERT_TRUE(!outcome.ok());
  EXPECT_EQ(outcome.error().stage, HttpStage::kPlatformCheck);
  EXPECT_EQ(outcome.error().detail, "no HTTP here");
  EXPECT_EQ(script_.opened, 0);

  // The session is opened for the URL first asked for, as read, before the header lines are.
  script_.unavailable.reset();
  script_.openFails = HttpFailure{HttpStage::kTimeouts, "no time"};
  // The header block is bad too, but the failing Open comes before the lines are read, so
  // kTimeouts is what comes back.
  outcome = Run({.url = T("HTTP://site.test/a#b"), .headerBlock = T("Bad Name: 1\r\n")});
  ASSERT_TRUE(!outcome.ok());
  EXPECT_EQ(outcome.error().stage, HttpStage::kTimeouts);
  EXPECT_EQ(outcome.error().detail, "no time");
  // The URL as read: the scheme lower-cased, the default port written out and the fragment
  // dropped.
  EXPECT_EQ(script_.firstUrl, "http://site.test:80/a");
  EXPECT_TRUE(Hops().empty());
}

}  // namespace
}  // namespace qh
