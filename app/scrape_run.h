// One harvest of the content site: pages 2 to 1981 (or a part of them) in order, each page's text appended
// to the output before the next page is requested, progress reported after every page. A page that failed
// in a way a later request may not is asked for again when the run allows retries, and only its last
// answer's text is appended. The run stops at the first text that cannot be appended, since every later page
// would leave a hole in the file. Free of any window toolkit.
//   struct Quiet : ScrapeProgress { void PageDone(const PageReport&) override {} } quiet;
//   RunSummary summary = ScrapeRun(SitePages(TextFromUtf8("127.0.0.1:8080")), file, quiet);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "qinghua/app/output_file.h"
#include "qinghua/app/scrape_page.h"
#include "qinghua/text/text.h"

namespace qh {

inline constexpr int kFirstPage = 2;
inline constexpr int kLastPage = 1981;
inline constexpr int kPageCount = kLastPage - kFirstPage + 1;

// The pages a run walks, both ends included: any part of 2 to 1981.
struct PageRange {
  int first = kFirstPage;
  int last = kLastPage;
  int count() const { return last - first + 1; }
};

// Fetches and cuts one page, given its number as decimal digits. Tests substitute their own.
using PageSource = std::function<ScrapedPage(const Text& page)>;

// Returns the page source that scrapes the site at `host` ("name" or "name:port").
PageSource SitePages(Text host);

// Returns the progress text shown after page `page`: "正在进行第" page "次爬取".
Text ProgressText(int page);

// What became of one page.
struct PageReport {
  int page = 0;
  Text progress;                             // ProgressText(page)
  ScrapedPage scraped;                       // what the page yielded
  Result<std::int64_t, AppendError> append;  // the bytes of its text appended, or why they are not there
};

// A page about to be requested again.
struct RetryReport {
  int page = 0;
  int retry = 0;    // 1 for the first retry
  int retries = 0;  // the most the run makes for a page
  ScrapedPage failed;
  std::chrono::milliseconds delay{};  // the wait before the request
};

// Returns the line that announces a retry: "page 5: 503 Service Unavailable; retry 1 of 2 in 1 s".
std::string RetryLine(const RetryReport& report);

// The run's listener: the window's label, the command line's progress bar, a test's record.
class ScrapeProgress {
 public:
  virtual ~ScrapeProgress() = default;
  // Called after each page, once its text has been appended or dropped.
  virtual void PageDone(const PageReport& report) = 0;
  // Returns whether the run should end instead of requesting its next page.
  virtual bool StopRequested() { return false; }
  // Called before a page is requested again, ahead of the wait.
  virtual void Retrying(const RetryReport&) {}
};

inline constexpr int kMostRetries = 10;
// A site's own Retry-After is waited for up to this long; a longer one is not, and the usual delay applies.
inline constexpr std::chrono::seconds kLongestRetryAfter{60};

// Returns the wait before retry `retry` (1 for the first) of a page whose last answer was `failed`: its
// Retry-After when that is at most kLongestRetryAfter, else 1 s doubled for each retry before.
std::chrono::milliseconds RetryDelay(int retry, const ScrapedPage& failed);

// Waits `delay`, yielding to the window every 50 ms; returns false, early, once `progress` asks the run to
// stop.
bool WaitInRealTime(std::chrono::milliseconds delay, ScrapeProgress& progress);

// How a run asks again for a page that failed in a way a later request may not (ScrapedPage::worthRetrying).
struct RetryPolicy {
  int retries = 0;  // further requests for such a page, 0 to kMostRetries; 0: one request per page
  // Waits before a retry; returns false when the run is to stop instead. Tests pass a fake clock.
  std::function<bool(std::chrono::milliseconds delay, ScrapeProgress& progress)> wait = WaitInRealTime;
};

// The totals of one run.
struct RunSummary {
  PageRange range;
  int pagesDone = 0;         // pages requested and handed to the file
  int requestsFailed = 0;    // pages whose request got no answer, an HTTP error status or a broken body
  int firstFailedPage = 0;   // the first of them, or 0
  Text firstFailedStatus;    // its status text
  int pagesFailed = 0;       // pages whose request or append failed
  std::int64_t sayings = 0;  // sayings appended
  std::int64_t bytesWritten = 0;
  int appendFailedPage = 0;  // the page whose text could not be appended, where the run stopped; or 0
  AppendStatus append;       // why that page's text could not be appended; success when every text was
  bool stopped = false;      // ended early because StopRequested said so
  int retriesAllowed = 0;    // RetryPolicy::retries of the run
  int pagesRetried = 0;      // pages requested more than once
  AppendStatus sync;         // the flush of the file once the run ended
  std::chrono::steady_clock::duration elapsed{};

  // Returns whether every text that came reached the file and the disk.
  bool ok() const { return append.ok() && sync.ok(); }
  // Returns the page after the last one whose text is in the file: where a later run goes on.
  int nextPage() const { return range.first + pagesDone - (append.ok() ? 0 : 1); }
};

// Returns the totals of a run over `range` of `pages`, appending to `output` and flushing it at the end.
RunSummary ScrapeRun(const PageSource& pages, PageSink& output, ScrapeProgress& progress,
                     PageRange range = {}, const RetryPolicy& retry = {});

// Returns what a run that stopped at a failed append says: "stopped at page 1208: cannot write to PATH:
// reason; pages 2 to 1207 are in the file".
std::string FailedAppendLine(const RunSummary& summary);

// Returns whether the run went to its end, fetched some page and found no saying on any of them: the site is
// probably not the content site.
bool FoundNoSaying(const RunSummary& summary);
// Returns the line that says no saying was found on any of the `fetched` pages fetched from `site`.
std::string NoSayingLine(int fetched, const std::string& site);

// Returns how to go on after a run that ended before its last page: "go on with --pages 1208-1981".
std::string ResumeHint(const RunSummary& summary);

}  // namespace qh
