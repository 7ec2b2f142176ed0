#include "qinghua/app/console_report.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <utility>

#include "qinghua/app/translation.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr int kBarWidth = 30;
constexpr int kPagesPerLine = 100;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string FormatDuration(double seconds) {
  const long total = std::lround(seconds);
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
  }
  return buffer;
}

std::string FormatFixed(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Returns the progress of `done` of `total` pages after `elapsed`: count, rate and time left, with a bar
// of `barWidth` cells in front when barWidth > 0.
std::string FormatProgress(int done, int total, std::chrono::duration<double> elapsed, int barWidth) {
  std::string line;
  if (barWidth > 0) {
    const int filled = total > 0 ? static_cast<int>(static_cast<long long>(done) * barWidth / total) : 0;
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(barWidth - filled), '.');
    line += "] ";
  }
  line += Fill(Tr("{1}/{2} pages"), {std::to_string(done), std::to_string(total)});
  const double seconds = elapsed.count();
  if (done > 0 && seconds > 0) {
    const double rate = done / seconds;
    line += Fill(Tr(", {1} pages/s, {2} left"), {FormatFixed(rate), FormatDuration((total - done) / rate)});
  }
  return line;
}

// Returns the summary line of a finished run.
std::string FormatSummary(const RunSummary& summary, const std::string& output) {
  const std::string requested = std::to_string(summary.pagesDone);
  const std::string retried =
      summary.retriesAllowed > 0
          ? Fill(TrN(", {1} needed retries", ", {1} needed retries", summary.pagesRetried),
                 {std::to_string(summary.pagesRetried)})
          : "";
  return Fill(Tr("{1}: {2} fetched, {3} failed{4}, {5} sayings appended, {6} bytes written to {7} in {8} s"),
              {Fill(TrN("{1} page requested", "{1} pages requested", summary.pagesDone), {requested}),
               std::to_string(summary.pagesDone - summary.requestsFailed),
               std::to_string(summary.requestsFailed), retried, std::to_string(summary.sayings),
               std::to_string(summary.bytesWritten), output, FormatFixed(Seconds(summary.elapsed).count())});
}

}  // namespace

ConsoleReport::ConsoleReport(std::ostream& err, bool terminal, int pages, std::function<bool()> stopRequested)
    : err_(err), terminal_(terminal), stopRequested_(std::move(stopRequested)), pages_(pages) {}

bool ConsoleReport::StopRequested() {
  return stopRequested_ && stopRequested_();
}

void ConsoleReport::PrintLine(const std::string& line) {
  // Failed requests came before whatever is said now.
  PrintFailedStretch();
  WriteLine(line);
}

void ConsoleReport::WriteLine(const std::string& line) {
  // Clear the bar first so that the message does not run into it; the next page draws it again.
  if (barShown_) err_ << "\r\033[K";
  barShown_ = false;
  err_ << "qinghua: " << line << '\n' << std::flush;
}

void ConsoleReport::PrintFailedStretch() {
  if (!failed_) return;
  const FailedStretch stretch = *std::exchange(failed_, std::nullopt);
  WriteLine(stretch.first == stretch.last
                ? Fill(Tr("page {1}: {2}"), {std::to_string(stretch.first), stretch.status})
                : Fill(Tr("pages {1} to {2}: {3}"),
                       {std::to_string(stretch.first), std::to_string(stretch.last), stretch.status}));
}

void ConsoleReport::PageDone(const PageReport& report) {
  ++pagesDone_;
  if (report.scraped.failed()) {
    std::string status = report.scraped.Describe();
    if (failed_ && failed_->status == status && failed_->last + 1 == report.page) {
      failed_->last = report.page;
    } else {
      PrintFailedStretch();
      failed_ = FailedStretch{.first = report.page, .last = report.page, .status = std::move(status)};
    }
  } else {
    PrintFailedStretch();
  }
  // A page cut short still has its sayings appended, but the file may lack some of them: say so.
  if (report.scraped.searchLimitReached) {
    PrintLine(Fill(Tr("page {1}: search limit reached, {2} sayings kept"),
                   {std::to_string(report.page), std::to_string(report.scraped.sayings)}));
  }

  const auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    if (now - lastDrawn_ < kRedrawInterval && pagesDone_ != pages_) return;
    lastDrawn_ = now;
    err_ << '\r' << FormatProgress(pagesDone_, pages_, now - start_, kBarWidth) << "\033[K" << std::flush;
    barShown_ = true;
  } else if (pagesDone_ % kPagesPerLine == 0) {
    // A stretch of failed requests goes on across progress lines, so that a dead site costs one line.
    WriteLine(FormatProgress(pagesDone_, pages_, now - start_, 0));
  }
}

void ConsoleReport::Retrying(const RetryReport& report) {
  PrintLine(RetryLine(report));
}

void ConsoleReport::Finish(const RunSummary& summary, const std::string& output) {
  if (barShown_) err_ << '\n';
  barShown_ = false;
  PrintFailedStretch();
  if (!summary.sync.ok()) PrintLine(summary.sync.error().message);
  PrintLine(FormatSummary(summary, output));
}

}  // namespace qh
