/*
 * RunFailures gathers what went wrong across nested runs and turns it into one warning text.
 * WindowRuns::Clicked opens the shared output file for the outermost run and drives ScrapeRun
 * through LabelProgress. LabelProgress passes each page both to the window's label and to
 * RunFailures. When the outermost run ends, the file is closed. The window is then either let go,
 * if it was closed, or shown the warning. Close only sets a flag, which StopRequested reports to
 * the runs between pages.
 */
#include "qinghua/app/window_runs.h"

#include <iostream>

#include "qinghua/app/translation.h"
#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {

void RunFailures::PageDone(const PageReport& report) {
  ++pages;
  // Sayings from a page whose append failed are not counted, since they never reached the file.
  if (report.append.ok()) sayings += report.scraped.sayings;
  if (!report.scraped.answered()) ++noAnswer;
  // The post-increment sees 0 only for the first failed page, so page and status record that one
  // alone; later failures only raise the count.
  if (report.scraped.failed() && fetchesFailed++ == 0) {
    firstFailedPage = report.page;
    firstFailedStatus = report.scraped.Describe();
  }
}

std::string RunFailures::RunEnded(const RunSummary& summary) {
  // Only the first sync failure is kept.
  if (!summary.sync.ok() && syncFailed.empty()) syncFailed = summary.sync.error().message;
  // Returns "" once an earlier run has recorded its failed append, so the line is logged once even
  // across nested runs.
  if (summary.append.ok() || !appendFailed.empty()) return {};
  appendFailed = FailedAppendLine(summary);
  return appendFailed;
}

std::string RunFailures::Text(const std::filesystem::path& output, const WindowRunOptions& options) const {
  std::string text;
  if (fetchesFailed > 0) {
    text += Fill(TrN("{1} of {2} page could not be fetched; the first was page {3}: {4}",
                     "{1} of {2} pages could not be fetched; the first was page {3}: {4}", pages),
                 {std::to_string(fetchesFailed), std::to_string(pages), std::to_string(firstFailedPage),
                  firstFailedStatus}) +
            "\n";
  }
  if (noPageAnswered() && !options.site.empty()) {
    text +=
        Fill(Tr("No page got an answer from the site {1}. {2}"), {options.site, options.siteSource}) + "\n";
  }
  // The count is of pages fetched: 3 pages with 1 failed gives "any of the 2 pages".
  if (noSayingFound()) {
    text += Fill(TrN("No saying was found on the {1} page fetched from {2}: it is probably not the content "
                     "site.",
                     "No saying was found on any of the {1} pages fetched from {2}: it is probably not the "
                     "content site.",
                     pages - fetchesFailed),
                 {GroupThousands(pages - fetchesFailed), options.site});
    text += options.siteSource.empty() ? "\n" : " " + options.siteSource + "\n";
  }
  if (!appendFailed.empty()) {
    text += Fill(Tr("The file stopped growing: {1}."), {appendFailed}) + "\n";
  } else {
    text += Fill(Tr("Every text that came was appended to {1}."), {Utf8FromPath(output)}) + "\n";
  }
  if (!syncFailed.empty()) text += Fill(Tr("It may not have reached the disk: {1}."), {syncFailed}) + "\n";
  if (!unlocked.empty()) text += Fill(Tr("The file was not locked: {1}."), {unlocked}) + "\n";
  // Either append line above always ends in '\n', so the text is never empty here; this drops that
  // last newline.
  text.pop_back();
  return text;
}

// Shows each finished page in the label, keeps count of failed requests, and stops every run once the
// window is closed or a text could not be appended.
class WindowRuns::LabelProgress : public ScrapeProgress {
 public:
  explicit LabelProgress(WindowRuns& runs) : runs_(runs) {}

  void PageDone(const PageReport& report) override {
    runs_.window_.ShowProgress(report.progress);
    runs_.failures_.PageDone(report);
  }
  // A nested run's failed append stops the outer runs as well: their later pages would leave a hole.
  bool StopRequested() override { return runs_.closed_ || !runs_.failures_.appendFailed.empty(); }
  void Retrying(const RetryReport& report) override {
    std::cerr << "qinghua: " << RetryLine(report) << std::endl;
  }

 private:
  WindowRuns& runs_;
};

void WindowRuns::Clicked() {
  // A click that was queued behind the close request is not acted on.
  if (closed_) return;
  // Only the outermost run opens the file and resets the failures, so nested runs add to the same
  // report.
  if (runs_ == 0) {
    // Opened before the first request; nested runs append through the same file and share its lock.
    Result<OutputFile> opened = OutputFile::Open(output_, options_.encoding);
    if (!opened.ok()) {
      std::cerr << "qinghua: " << opened.error().message() << std::endl;
      window_.ShowWarning(opened.error().message());
      return;
    }
    file_.emplace(*std::move(opened));
    failures_ = {};
    failures_.unlocked = file_->LockWarning();
    if (!failures_.unlocked.empty()) std::cerr << "qinghua: " << failures_.unlocked << std::endl;
  }
  ++runs_;
  LabelProgress progress(*this);
  // A click dispatched while this run yields to the window re-enters Clicked and nests here,
  // bumping runs_ again.
  const RunSummary summary = ScrapeRun(pages_, *file_, progress, {}, options_.retry);
  --runs_;
  if (const std::string failed = failures_.RunEnded(summary); !failed.empty()) {
    std::cerr << "qinghua: " << failed << std::endl;
  }
  // Only the outermost run, back at zero, closes the file and reports.
  if (runs_ > 0) return;
  // Closing the file releases its lock before a warning or the window's end.
  file_.reset();
  if (closed_) {
    window_.RunsEndedAfterClose();
  } else if (failures_.any()) {
    window_.ShowWarning(failures_.Text(output_, options_));
  }
}

bool WindowRuns::Close() {
  closed_ = true;
  // True when no run is in progress, so the window may go at once.
  return runs_ == 0;
}

}  // namespace qh
