#include "qinghua/app/scrape_run.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "qinghua/app/translation.h"
#include "qinghua/system/messages.h"
#include "qinghua/text/codepage.h"

namespace qh {

PageSource SitePages(Text host) {
  return [host = std::move(host)](const Text& page) { return ScrapePage(page, host); };
}

Text ProgressText(int page) {
  return ConcatTexts(u8"正在进行第"_text, IntToText(page), u8"次爬取"_text);
}

std::string RetryLine(const RetryReport& report) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(report.delay).count();
  return Fill(Tr("page {1}: {2}; retry {3} of {4} in {5} s"),
              {std::to_string(report.page), report.failed.Describe(), std::to_string(report.retry),
               std::to_string(report.retries), std::to_string(seconds)});
}

std::chrono::milliseconds RetryDelay(int retry, const ScrapedPage& failed) {
  if (failed.retryAfterSeconds && *failed.retryAfterSeconds <= kLongestRetryAfter.count()) {
    return std::chrono::seconds(*failed.retryAfterSeconds);
  }
  return std::chrono::seconds(std::int64_t{1} << std::clamp(retry - 1, 0, 30));
}

bool WaitInRealTime(std::chrono::milliseconds delay, ScrapeProgress& progress) {
  constexpr std::chrono::milliseconds kSlice{50};
  const auto end = std::chrono::steady_clock::now() + delay;
  while (true) {
    if (progress.StopRequested()) return false;
    // The window stays responsive through a wait as through a request.
    ProcessPendingMessages();
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
  }
}

RunSummary ScrapeRun(const PageSource& pages, PageSink& output, ScrapeProgress& progress, PageRange range,
                     const RetryPolicy& retry) {
  const auto start = std::chrono::steady_clock::now();
  RunSummary summary;
  summary.range = range;
  summary.retriesAllowed = retry.retries;
  // Every value of a page is local to its pass, so a run nested inside this one (a click dispatched while
  // a request yields to the window) has its own page numbers and leaves ours alone.
  for (int page = range.first; page <= range.last; ++page) {
    if (progress.StopRequested()) {
      summary.stopped = true;
      break;
    }
    ScrapedPage scraped = pages(IntToText(page));
    for (int retried = 1; retried <= retry.retries && scraped.worthRetrying(); ++retried) {
      const RetryReport again{.page = page,
                              .retry = retried,
                              .retries = retry.retries,
                              .failed = scraped,
                              .delay = RetryDelay(retried, scraped)};
      if (retried == 1) ++summary.pagesRetried;
      progress.Retrying(again);
      // A stop during the wait keeps the last answer's text, like a stop during a request.
      if (!retry.wait(again.delay, progress)) break;
      scraped = pages(IntToText(page));
    }
    // A failed request's text is appended like any other: whatever came is kept.
    Result<std::int64_t, AppendError> appended = output.Append(scraped.text);
    const PageReport report{.page = page,
                            .progress = ProgressText(page),
                            .scraped = std::move(scraped),
                            .append = std::move(appended)};

    ++summary.pagesDone;
    if (report.scraped.failed()) {
      if (summary.requestsFailed++ == 0) {
        summary.firstFailedPage = page;
        summary.firstFailedStatus = report.scraped.status;
      }
    }
    if (report.scraped.failed() || !report.append.ok()) ++summary.pagesFailed;
    if (report.append.ok()) {
      summary.sayings += report.scraped.sayings;
      summary.bytesWritten += *report.append;
    } else {
      summary.appendFailedPage = page;
      summary.append = report.append.error();
    }
    progress.PageDone(report);
    // Later pages behind a dropped one would leave a hole in the file that nobody could find again.
    if (!report.append.ok()) break;
  }
  // One flush per run: syncing every page would cost more than the page's request.
  summary.sync = output.Sync();
  summary.elapsed = std::chrono::steady_clock::now() - start;
  return summary;
}

std::string FailedAppendLine(const RunSummary& summary) {
  const int first = summary.range.first;
  const int last = summary.appendFailedPage - 1;
  const std::string failed = std::to_string(summary.appendFailedPage);
  std::string held;
  if (last < first) {
    held = Tr("no page of this run is in the file");
  } else if (last == first) {
    held = Fill(Tr("page {1} is in the file"), {std::to_string(first)});
  } else {
    held = Fill(Tr("pages {1} to {2} are in the file"), {std::to_string(first), std::to_string(last)});
  }
  // The file ends on a whole page only when the failed text could be cut back off.
  if (summary.append.error().fileMayEndInsideText) {
    held = Fill(Tr("{1}, and it may end inside page {2}, which could not be cut back off"), {held, failed});
  }
  return Fill(Tr("stopped at page {1}: {2}; {3}"), {failed, summary.append.error().message, held});
}

bool FoundNoSaying(const RunSummary& summary) {
  return !summary.stopped && summary.ok() && summary.pagesDone > summary.requestsFailed &&
         summary.sayings == 0;
}

std::string NoSayingLine(int fetched, const std::string& site) {
  return Fill(
      TrN("no saying was found on the {1} page fetched from {2}: is it the content site?",
          "no saying was found on any of the {1} pages fetched from {2}: is it the content site?", fetched),
      {GroupThousands(fetched), site});
}

std::string ResumeHint(const RunSummary& summary) {
  return Fill(Tr("go on with --pages {1}-{2}"),
              {std::to_string(summary.nextPage()), std::to_string(summary.range.last)});
}

}  // namespace qh
