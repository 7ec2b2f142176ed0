#include "qinghua/app/scrape_run.h"

#include <utility>

#include "qinghua/text/codepage.h"

namespace qh {

PageSource SitePages(Text host) {
  return [host = std::move(host)](const Text& page) { return ScrapePage(page, host); };
}

Text ProgressText(int page) {
  return ConcatTexts(u8"正在进行第"_text, IntToText(page), u8"次爬取"_text);
}

RunSummary ScrapeRun(const PageSource& pages, PageSink& output, ScrapeProgress& progress, PageRange range) {
  const auto start = std::chrono::steady_clock::now();
  RunSummary summary;
  summary.range = range;
  // Every value of a page is local to its pass, so a run nested inside this one (a click dispatched while
  // a request yields to the window) has its own page numbers and leaves ours alone.
  for (int page = range.first; page <= range.last; ++page) {
    if (progress.StopRequested()) {
      summary.stopped = true;
      break;
    }
    PageReport report{.page = page, .progress = {}, .scraped = pages(IntToText(page)), .append = {}};
    // A failed request's text is appended like any other: whatever came is kept.
    report.append = output.Append(report.scraped.text);
    report.progress = ProgressText(page);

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
      summary.bytesWritten += static_cast<std::int64_t>(report.scraped.text.size());
    } else {
      summary.appendFailedPage = page;
      summary.append = report.append;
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
  std::string held;
  if (last < first) {
    held = "no page of this run is in the file";
  } else if (last == first) {
    held = "page " + std::to_string(first) + " is in the file";
  } else {
    held = "pages " + std::to_string(first) + " to " + std::to_string(last) + " are in the file";
  }
  const std::string failed = std::to_string(summary.appendFailedPage);
  // The file ends on a whole page only when the failed text could be cut back off.
  if (summary.append.fileMayEndInsideText) {
    held += ", and it may end inside page " + failed + ", which could not be cut back off";
  }
  return "stopped at page " + failed + ": " + summary.append.error + "; " + held;
}

std::string ResumeHint(const RunSummary& summary) {
  return "go on with --pages " + std::to_string(summary.nextPage()) + "-" +
         std::to_string(summary.range.last);
}

}  // namespace qh
