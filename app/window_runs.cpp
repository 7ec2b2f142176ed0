#include "qinghua/app/window_runs.h"

#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {

void RunFailures::PageDone(const PageReport& report) {
  ++pages;
  if (report.scraped.failed() && fetchesFailed++ == 0) {
    firstFailedPage = report.page;
    firstFailedStatus = report.scraped.status.empty() ? "no answer" : Utf8FromText(report.scraped.status);
  }
}

std::string RunFailures::RunEnded(const RunSummary& summary) {
  if (!summary.sync.ok() && syncFailed.empty()) syncFailed = summary.sync.error;
  if (summary.append.ok() || !appendFailed.empty()) return {};
  appendFailed = FailedAppendLine(summary);
  return appendFailed;
}

std::string RunFailures::Text(const std::filesystem::path& output) const {
  std::string text;
  if (fetchesFailed > 0) {
    text += std::to_string(fetchesFailed) + " of " + std::to_string(pages) +
            " pages could not be fetched; the first was page " + std::to_string(firstFailedPage) + ": " +
            firstFailedStatus + "\n";
  }
  if (!appendFailed.empty()) {
    text += "The file stopped growing: " + appendFailed + ".\n";
  } else {
    text += "Every text that came was appended to " + Utf8FromPath(output) + ".\n";
  }
  if (!syncFailed.empty()) text += "It may not have reached the disk: " + syncFailed + ".\n";
  text.pop_back();
  return text;
}

}  // namespace qh
