#include "qinghua/app/scrape_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qinghua/app/test_support.h"
#include "qinghua/system/messages.h"
#include "qinghua/text/codepage.h"
#ifndef _WIN32
#include "qinghua/testing/loopback_server.h"
#endif

namespace qh {
namespace {

using test::OpenOrFail;
using test::TempDir;

// Records what the label would show, and can ask the run to stop after a given page.
class RecordingProgress : public ScrapeProgress {
 public:
  // Keeps page numbers and labels in call order, and an error only for a failed append, so
  // errors.size() counts failed appends.
  void PageDone(const PageReport& report) override {
    pages.push_back(report.page);
    labels.push_back(report.progress);
    if (!report.append.ok()) errors.push_back(report.append.error().message);
  }
  // The run asks before requesting each page, so stopAfter = 17 lets page 17 finish and stops
  // before 18. A value of 0 never stops.
  bool StopRequested() override { return stopAfter != 0 && !pages.empty() && pages.back() >= stopAfter; }

  std::vector<int> pages;
  std::vector<Text> labels;
  std::vector<std::string> errors;
  int stopAfter = 0;
};

// A page's text that names the page, so that the file shows the order of the appends.
std::string PageText(int page, const std::string& tag = "") {
  // Frames the page between CRLFs, e.g. PageText(5, "outer ") gives "\r\nouter 5\r\n", the same
  // shape the loopback test expects for a saying.
  return "\r\n" + tag + std::to_string(page) + "\r\n";
}

// Inclusive of both ends; from > to gives "", which the failAt = 1 case relies on through
// PagesText(2, 1).
std::string PagesText(int from, int to, const std::string& tag = "") {
  std::string text;
  for (int page = from; page <= to; ++page) text += PageText(page, tag);
  return text;
}

// Inclusive of both ends; empty when from > to.
std::vector<int> Range(int from, int to) {
  std::vector<int> pages;
  for (int page = from; page <= to; ++page) pages.push_back(page);
  return pages;
}

// Answers every page with its own text; `during` runs while the request for a page is being finished.
PageSource FakePages(const std::string& tag = "", std::function<void(int)> during = {}) {
  // The page arrives as decimal Text, so stoi recovers its number. `during` runs before the answer
  // is built, so anything it appends lands ahead of this page's text. Every answer is 200 OK with
  // one saying, so the sayings total equals the pages appended.
  return [tag, during](const Text& page) {
    const int number = std::stoi(page.str());
    if (during) during(number);
    return ScrapedPage{.text = Text::FromCp936(PageText(number, tag)),
                       .sayings = 1,
                       .status = Text::FromCp936("200 OK"),
                       .statusCode = 200};
  };
}

#ifndef _WIN32
// Real requests to the HTTP loopback server, which is built on Linux only.
TEST(ScrapeRunTest, FetchesPagesTwoTo1981InOrderAndShowsEachInTheLabel) {
  // Guards paths, since the server's handler may run on a thread other than the run's.
  std::mutex mutex;
  std::vector<std::string> paths;
  test::LoopbackServer server([&](const test::ServedRequest& req, test::Reply& reply) {
    {
      const std::lock_guard lock(mutex);
      paths.push_back(req.path);
    }
    // A path that names no page still gets an answer, with page "0", instead of failing the
    // handler.
    const std::string page = std::to_string(test::PageOfPath(req.path).value_or(0));
    // Each reply has a chrome paragraph and a saying; the expected file holds only the saying, so
    // the cut must drop the chrome.
    reply.SetContent("<a href=\"/\"><p>chrome</p></a>\n<a><p>saying " + page + "</p></a>\n", "text/html");
  });
  TempDir dir;
  RecordingProgress progress;
  OutputFile file = OpenOrFail(dir / "out.txt");
  const RunSummary summary = ScrapeRun(SitePages(TextFromUtf8(server.site())), file, progress);

  std::vector<std::string> expectedPaths;
  std::string expectedFile;
  // One path "/qh/N.html" and one framed saying per page, 1980 in all.
  for (int page = kFirstPage; page <= kLastPage; ++page) {
    expectedPaths.push_back("/qh/" + std::to_string(page) + ".html");
    expectedFile += "\r\nsaying " + std::to_string(page) + "\r\n";
  }
  EXPECT_EQ(paths, expectedPaths);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), expectedFile);
  EXPECT_EQ(progress.pages, Range(2, 1981));
  ASSERT_EQ(progress.labels.size(), 1980u);
  EXPECT_EQ(progress.labels.front(), u8"正在进行第2次爬取"_text);
  EXPECT_EQ(progress.labels[1], u8"正在进行第3次爬取"_text);
  EXPECT_EQ(progress.labels.back(), u8"正在进行第1981次爬取"_text);
  EXPECT_TRUE(summary.ok());
  EXPECT_FALSE(summary.stopped);
  EXPECT_EQ(summary.pagesDone, 1980);
  EXPECT_EQ(summary.pagesFailed, 0);
  EXPECT_EQ(summary.sayings, 1980);
  // The file starts empty, so the bytes the run counts must equal the file's whole size.
  EXPECT_EQ(summary.bytesWritten, static_cast<std::int64_t>(expectedFile.size()));
}
#endif  // _WIN32

// Runs once with no file and once with earlier content, to show that failed requests neither
// create content nor disturb what was there.
TEST(ScrapeRunTest, EveryRequestFailingStillMakesAllPasses) {
  struct Case {
    std::string name;
    std::optional<std::string> before;
  };
  for (const Case& c :
       std::vector<Case>{{"no file yet", std::nullopt}, {"a file from before", "earlier\r\n"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.before) test::WriteFileBytes(dir / "out.txt", *c.before);
    RecordingProgress progress;
    OutputFile file = OpenOrFail(dir / "out.txt");
    // Nothing listens on port 1 of the loopback address.
    const RunSummary summary = ScrapeRun(SitePages(TextFromUtf8("127.0.0.1:1")), file, progress);
    EXPECT_EQ(progress.pages, Range(2, 1981));
    EXPECT_EQ(progress.labels.back(), u8"正在进行第1981次爬取"_text);
    // A refused connection yields empty text, which is appended as is, so the file ends exactly as
    // it began.
    EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), c.before.value_or(""));
    // Both counts are 1980: every request failed, yet no append did. ok() still holds, since it
    // looks only at appends and the flush.
    EXPECT_EQ(summary.requestsFailed, 1980);
    EXPECT_EQ(summary.firstFailedPage, 2);
    EXPECT_EQ(summary.pagesFailed, 1980);
    // Nothing was lost: every (empty) text reached the file.
    EXPECT_TRUE(summary.ok());
  }
}

// The first OutputFile lives in its own scope so it is closed before the second open; the second
// run must add after the first rather than replace it.
TEST(ScrapeRunTest, ASecondRunAppendsThePagesAgain) {
  TempDir dir;
  RecordingProgress first;
  RecordingProgress second;
  {
    OutputFile file = OpenOrFail(dir / "out.txt");
    ScrapeRun(FakePages(), file, first);
  }
  OutputFile file = OpenOrFail(dir / "out.txt");
  ScrapeRun(FakePages(), file, second);
  EXPECT_EQ(second.pages, Range(2, 1981));
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), PagesText(2, 1981) + PagesText(2, 1981));
}

TEST(ScrapeRunTest, ARunNestedDuringPageKGoesFirstThenTheOuterRunCarriesOn) {
  constexpr int kNestedAt = 100;
  TempDir dir;
  RecordingProgress progress;
  OutputFile file = OpenOrFail(dir / "out.txt");
  bool nested = false;
  // A click dispatched while the outer run's request for page K yields to the window.
  const PageSource inner = FakePages("inner ");
  const PageSource outer = FakePages("outer ", [&](int page) {
    // Fires once, while outer page kNestedAt is being requested and before its text exists.
    if (page != kNestedAt || nested) return;
    nested = true;
    ScrapeRun(inner, file, progress);
  });
  ScrapeRun(outer, file, progress);

  // Outer 2 to 99, then the whole inner run, then outer 100 onward: page kNestedAt's text is built
  // only after the nested run returns.
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), PagesText(2, kNestedAt - 1, "outer ") +
                                                      PagesText(2, 1981, "inner ") +
                                                      PagesText(kNestedAt, 1981, "outer "));
  std::vector<int> labels = Range(2, kNestedAt - 1);
  for (int page : Range(2, 1981)) labels.push_back(page);
  for (int page : Range(kNestedAt, 1981)) labels.push_back(page);
  // Both runs share one listener, so its page list interleaves in the same order as the file.
  EXPECT_EQ(progress.pages, labels);
}

TEST(ScrapeRunTest, AStopRequestEndsTheRunAfterThePageInProgress) {
  TempDir dir;
  RecordingProgress progress;
  progress.stopAfter = 17;
  OutputFile file = OpenOrFail(dir / "out.txt");
  // pagesDone 16 covers pages 2 to 17. The append succeeded, so nextPage is 2 + 16 = 18, and page
  // 18 is never requested.
  const RunSummary summary = ScrapeRun(FakePages(), file, progress);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(summary.pagesDone, 16);
  EXPECT_EQ(ResumeHint(summary), "go on with --pages 18-1981");
  EXPECT_EQ(progress.pages, Range(2, 17));
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), PagesText(2, 17));
}

TEST(ScrapeRunTest, StopsAtTheFirstFailedAppend) {
  struct Case {
    PageRange range;
    int failAt;  // the how-manieth append fails
    std::string line;
    std::string hint;
    bool cutBackFails = false;
  };
  const std::vector<Case> cases = {
      {{},
       1207,
       "stopped at page 1208: cannot write to out.txt: No space left on device; pages 2 to 1207 are in "
       "the file, and it may end inside page 1208, which could not be cut back off",
       "go on with --pages 1208-1981",
       true},
      {{},
       1207,
       "stopped at page 1208: cannot write to out.txt: No space left on device; pages 2 to 1207 are in "
       "the file",
       "go on with --pages 1208-1981"},
      {{},
       1,
       "stopped at page 2: cannot write to out.txt: No space left on device; no page of this run is in the "
       "file",
       "go on with --pages 2-1981"},
      {{100, 200},
       2,
       "stopped at page 101: cannot write to out.txt: No space left on device; page 100 is in the "
       "file",
       "go on with --pages 101-200"},
      {{},
       1980,
       "stopped at page 1981: cannot write to out.txt: No space left on device; pages 2 to 1980 are in "
       "the file",
       "go on with --pages 1981-1981"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::FailingSink sink;
    sink.failAt = c.failAt;
    sink.cutBackFails = c.cutBackFails;
    RecordingProgress progress;
    std::vector<int> requested;
    const RunSummary summary =
        ScrapeRun(FakePages("", [&](int page) { requested.push_back(page); }), sink, progress, c.range);
    // Counts appends from the range's start, e.g. default range with failAt 1207 gives page 1208,
    // and {100, 200} with failAt 2 gives 101.
    const int failedPage = c.range.first + c.failAt - 1;
    EXPECT_EQ(requested, Range(c.range.first, failedPage)) << "no request after the failed page";
    EXPECT_EQ(progress.pages, Range(c.range.first, failedPage));
    // With the cut-back working or not, the sink is expected to hold only the pages before the
    // failed one.
    EXPECT_EQ(sink.held, PagesText(c.range.first, failedPage - 1));
    EXPECT_EQ(progress.errors.size(), 1u);
    EXPECT_FALSE(summary.ok());
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(summary.appendFailedPage, failedPage);
    // Sayings count only appended pages; the failed page's saying is not added.
    EXPECT_EQ(summary.sayings, c.failAt - 1);
    // Every request succeeded, so the one failed append is the only failed page.
    EXPECT_EQ(summary.pagesFailed, 1);
    EXPECT_EQ(FailedAppendLine(summary), c.line);
    // pagesDone includes the failed page, so nextPage subtracts one: 2 + 1207 - 1 = 1208 in the
    // first case.
    EXPECT_EQ(ResumeHint(summary), c.hint);
    // The break leaves the loop, but Sync still runs once afterwards.
    EXPECT_EQ(sink.syncs, 1) << "what did go in is flushed";
  }
}

// Every page reaches the sink; only the closing flush fails, and ok() turns false through sync
// alone.
TEST(ScrapeRunTest, AFailedFlushAtTheEndFailsTheRun) {
  test::FailingSink sink;
  sink.failSync = true;
  RecordingProgress progress;
  const RunSummary summary = ScrapeRun(FakePages(), sink, progress);
  EXPECT_EQ(progress.pages, Range(2, 1981));
  EXPECT_EQ(sink.held, PagesText(2, 1981));
  ASSERT_FALSE(summary.sync.ok());
  EXPECT_EQ(summary.sync.error().message, "cannot flush out.txt: Input/output error");
  EXPECT_FALSE(summary.ok());
}

TEST(ScrapeRunTest, FourHundredAndAboveAreFailedRequests) {
  // Statuses as the request gives them: HTTP answers, and its own numbered errors from 700 on.
  struct Case {
    std::string status;
    std::int32_t code;  // the number the request gives beside the text, 0 when the text has none
    bool failed;
  };
  // The boundary sits between 399 and 400. The request's own 712 and an empty status with code 0
  // both count as failed.
  const std::vector<Case> cases = {
      {"200 OK", 200, false},
      {"204 No Content", 204, false},
      {"302 Found", 302, false},
      {"399 Odd", 399, false},
      {"400 Bad Request", 400, true},
      {"403 Forbidden", 403, true},
      {"404 Not Found", 404, true},
      {"499 Odd", 499, true},
      {"500 Internal Server Error", 500, true},
      {"712 服务器未响应!", 712, true},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    test::FailingSink sink;
    RecordingProgress progress;
    const PageSource pages = [&c](const Text&) {
      return ScrapedPage{.text = Text::FromCp936("\r\nkept\r\n"),
                         .sayings = 1,
                         .status = TextFromUtf8(c.status),
                         .statusCode = c.code};
    };
    // Two pages, so each failure count is either 2 or 0, and the first failed page is 2 or none.
    const RunSummary summary = ScrapeRun(pages, sink, progress, {.first = 2, .last = 3});
    EXPECT_EQ(summary.requestsFailed, c.failed ? 2 : 0);
    EXPECT_EQ(summary.pagesFailed, c.failed ? 2 : 0);
    EXPECT_EQ(summary.firstFailedPage, c.failed ? 2 : 0);
    EXPECT_EQ(sink.held, "\r\nkept\r\n\r\nkept\r\n") << "whatever came is appended";
  }
}

// Pages that fail in turn as `failures(page, attempt)` says (attempt 1 is the first request), each attempt's
// text naming the page and the attempt, with the run's waits on a fake clock.
class RetryTest : public ::testing::Test {
 protected:
  // Defaults to a clean answer: 200, a complete body and no Retry-After. Cases override single
  // fields.
  struct Failure {
    std::int32_t code = 200;
    bool bodyComplete = true;
    std::optional<std::int64_t> retryAfter{};
  };

  PageSource Pages(std::function<Failure(int page, int attempt)> failures) {
    // attempts_ counts every call per page, so attempt 1 is the first request. The case loop in
    // the Retry-After test clears it between cases.
    return [this, failures](const Text& page) {
      const int number = std::stoi(page.str());
      const int attempt = ++attempts_[number];
      const Failure f = failures(number, attempt);
      // "\r\nN/A\r\n" names page and attempt, so the sink shows which attempt's text was kept.
      return ScrapedPage{
          .text = Text::FromCp936("\r\n" + std::to_string(number) + "/" + std::to_string(attempt) + "\r\n"),
          .sayings = 1,
          .status = Text::FromCp936(std::to_string(f.code) + (f.code == 200 ? " OK" : " Busy")),
          .statusCode = f.code,
          .bodyComplete = f.bodyComplete,
          .retryAfterSeconds = f.retryAfter};
    };
  }

  // Waits no real time: records each delay, and ends the wait early as the run's listener says.
  RetryPolicy Policy(int retries) {
    // Records the delay without sleeping, then ends the wait early exactly when the listener asks
    // to stop.
    return {.retries = retries, .wait = [this](std::chrono::milliseconds delay, ScrapeProgress& progress) {
              waits_.push_back(delay);
              return !progress.StopRequested();
            }};
  }

  std::map<int, int> attempts_;
  std::vector<std::chrono::milliseconds> waits_;
};

// Overrides StopRequested, so stopAfter has no effect here. With stopDuringRetry, the first
// announced retry makes the next stop check true.
struct RetryRecord : RecordingProgress {
  void Retrying(const RetryReport& report) override { lines.push_back(RetryLine(report)); }
  bool StopRequested() override { return stopDuringRetry && !lines.empty(); }
  std::vector<std::string> lines;
  bool stopDuringRetry = false;
};

using std::chrono::seconds;

// With Policy(3), page 3 waits 1 s and 2 s and keeps 3/3; page 5 waits 1 s and keeps 5/2; page 6's
// 404 is not retried. Page 7 waits 1, 2 and 4 s, then keeps its fourth, still failed answer 7/4.
TEST_F(RetryTest, AFailedPageIsAskedForAgainAndOnlyItsLastAnswerIsAppended) {
  // Page 3 answers 503 twice, page 5 breaks off once, page 6 is a 404 for good, page 7 gets no answer ever.
  const PageSource pages = Pages([](int page, int attempt) -> Failure {
    if (page == 3 && attempt <= 2) return {503};
    if (page == 5 && attempt == 1) return {.code = 200, .bodyComplete = false};
    if (page == 6) return {404};
    if (page == 7) return {.code = 712, .bodyComplete = false};
    return {};
  });
  test::FailingSink sink;
  RetryRecord progress;
  const RunSummary summary = ScrapeRun(pages, sink, progress, {.first = 2, .last = 8}, Policy(3));
  EXPECT_EQ(sink.held, "\r\n2/1\r\n\r\n3/3\r\n\r\n4/1\r\n\r\n5/2\r\n\r\n6/1\r\n\r\n7/4\r\n\r\n8/1\r\n");
  EXPECT_EQ(progress.pages, Range(2, 8)) << "each page reported once";
  EXPECT_EQ(attempts_, (std::map<int, int>{{2, 1}, {3, 3}, {4, 1}, {5, 2}, {6, 1}, {7, 4}, {8, 1}}));
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(1), seconds(1),
                                                            seconds(2), seconds(4)}));
  // Pages 3, 5 and 7, each counted once, on its first retry.
  EXPECT_EQ(summary.pagesRetried, 3);
  EXPECT_EQ(summary.retriesAllowed, 3);
  // Counts final answers only: pages 3 and 5 ended well, so they do not count.
  EXPECT_EQ(summary.requestsFailed, 2) << "pages 6 and 7";
  EXPECT_EQ(summary.firstFailedPage, 6);
  ASSERT_EQ(progress.lines.size(), 6u);
  EXPECT_EQ(progress.lines[0], "page 3: 503 Busy; retry 1 of 3 in 1 s");
  EXPECT_EQ(progress.lines[1], "page 3: 503 Busy; retry 2 of 3 in 2 s");
  EXPECT_EQ(progress.lines[2], "page 5: 200 OK; retry 1 of 3 in 1 s");
  EXPECT_EQ(progress.lines[5], "page 7: 712 Busy; retry 3 of 3 in 4 s");
}

TEST_F(RetryTest, WithoutRetriesEveryPageIsAskedForOnce) {
  const PageSource pages = Pages([](int, int) -> Failure { return {503}; });
  test::FailingSink sink;
  RetryRecord progress;
  // With zero retries the inner loop never runs: no wait, no Retrying call, and all three 503s
  // count as failed.
  const RunSummary summary = ScrapeRun(pages, sink, progress, {.first = 2, .last = 4}, Policy(0));
  EXPECT_EQ(attempts_, (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}}));
  EXPECT_TRUE(waits_.empty());
  EXPECT_TRUE(progress.lines.empty());
  EXPECT_EQ(summary.pagesRetried, 0);
  EXPECT_EQ(summary.requestsFailed, 3);
}

TEST_F(RetryTest, ASitesRetryAfterOfAtMostAMinuteIsWaitedFor) {
  struct Case {
    std::optional<std::int64_t> retryAfter;
    std::vector<std::chrono::milliseconds> waits;
  };
  // Values from 0 to 60 are waited as given, and 0 means no wait. 61 exceeds kLongestRetryAfter,
  // so the 1 s, 2 s doubling applies, as with no header.
  const std::vector<Case> cases = {
      {0, {seconds(0), seconds(0)}},
      {5, {seconds(5), seconds(5)}},
      {60, {seconds(60), seconds(60)}},
      {61, {seconds(1), seconds(2)}},
      {std::nullopt, {seconds(1), seconds(2)}},
  };
  for (const Case& c : cases) {
    // The -1 only labels the case with no Retry-After.
    SCOPED_TRACE(c.retryAfter.value_or(-1));
    attempts_.clear();
    waits_.clear();
    const PageSource pages = Pages([&c](int, int attempt) -> Failure {
      return attempt <= 2 ? Failure{.code = 429, .retryAfter = c.retryAfter} : Failure{};
    });
    test::FailingSink sink;
    RetryRecord progress;
    ScrapeRun(pages, sink, progress, {.first = 2, .last = 2}, Policy(2));
    EXPECT_EQ(waits_, c.waits);
    // Two retries allow three requests; attempt 3 answers 200, so only 2/3 is kept.
    EXPECT_EQ(sink.held, "\r\n2/3\r\n");
  }
}

TEST_F(RetryTest, AStopDuringTheWaitKeepsTheLastAnswerAndEndsTheRun) {
  const PageSource pages =
      Pages([](int page, int) -> Failure { return page == 3 ? Failure{503} : Failure{}; });
  test::FailingSink sink;
  RetryRecord progress;
  progress.stopDuringRetry = true;
  // Page 3's first Retrying makes StopRequested true, so the fake wait returns false. 3/1 is
  // appended, and the stop check before page 4 ends the run, giving nextPage 2 + 2 = 4.
  const RunSummary summary = ScrapeRun(pages, sink, progress, {.first = 2, .last = 10}, Policy(5));
  EXPECT_EQ(sink.held, "\r\n2/1\r\n\r\n3/1\r\n");
  EXPECT_EQ(waits_.size(), 1u);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(ResumeHint(summary), "go on with --pages 4-10");
}

TEST(RetryDelayTest, DoublesFromOneSecond) {
  // An empty ScrapedPage carries no Retry-After, so the delay is 1 << (n - 1) seconds: retry 10
  // gives 2^9 = 512.
  EXPECT_EQ(RetryDelay(1, {}), seconds(1));
  EXPECT_EQ(RetryDelay(2, {}), seconds(2));
  EXPECT_EQ(RetryDelay(3, {}), seconds(4));
  EXPECT_EQ(RetryDelay(kMostRetries, {}), seconds(512));
}

// The real wait sleeps, yields to the window and ends early on a stop request; kept short here.
TEST(RetryDelayTest, TheRealTimeWaitYieldsAndEndsEarlyOnAStop) {
  int yields = 0;
  // Replaces the pump that ProcessPendingMessages calls, keeping the previous one to put back at
  // the end.
  const MessagePump before = InstallMessagePump([&yields] { ++yields; });
  RecordingProgress progress;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitInRealTime(std::chrono::milliseconds(120), progress));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
  // Each pass yields before checking the clock, so 120 ms slept in slices of at most 50 ms yields
  // at least twice.
  EXPECT_GE(yields, 2);
  progress.stopAfter = 2;
  // pages {2} with stopAfter 2 makes StopRequested true at once, so the hour-long wait returns
  // false on its first pass.
  progress.pages = {2};
  EXPECT_FALSE(WaitInRealTime(std::chrono::hours(1), progress));
  InstallMessagePump(before);
}

TEST(NoSayingTest, ARunToItsEndThatFetchedPagesWithoutASayingIsNamed) {
  struct Case {
    std::string name;
    int pagesDone;
    int requestsFailed;
    std::int64_t sayings;
    bool stopped;
    bool noSaying;
  };
  // A run counts as finding nothing only if some page came back: 4 failures of 5 still qualify, 5
  // of 5 do not, and neither does a stopped or empty run.
  const std::vector<Case> cases = {
      {"sayings found", 5, 0, 3, false, false},    {"none found", 5, 0, 0, false, true},
      {"some pages failed", 5, 4, 0, false, true}, {"every page failed", 5, 5, 0, false, false},
      {"stopped early", 5, 0, 0, true, false},     {"no page", 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSummary summary;
    summary.pagesDone = c.pagesDone;
    summary.requestsFailed = c.requestsFailed;
    summary.sayings = c.sayings;
    summary.stopped = c.stopped;
    EXPECT_EQ(FoundNoSaying(summary), c.noSaying);
  }
  // 1980 takes the plural form and is grouped as "1,980"; a count of 1 takes the singular.
  EXPECT_EQ(
      NoSayingLine(1980, "http://a.example/qh/"),
      "no saying was found on any of the 1,980 pages fetched from http://a.example/qh/: is it the content "
      "site?");
  EXPECT_EQ(NoSayingLine(1, "x"),
            "no saying was found on the 1 page fetched from x: is it the content site?");
}

}  // namespace
}  // namespace qh
