// Reports a headless run on stderr: a live progress bar on a terminal or a plain line per 100 pages
// otherwise, failed requests grouped into one line for each stretch of pages with the same status text
// ("pages 2 to 1981: 712 服务器未响应!"), a line for each page whose match search gave up part-way
// ("page 27: search limit reached, 3 sayings kept"), a line for each retry, and a summary at the end.
//   ConsoleReport report(std::cerr, isatty(2), range.count(), [&] { return signals.Caught() != 0; });
//   RunSummary summary = ScrapeRun(pages, file, report, range);  report.Finish(summary, path);
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "qinghua/app/scrape_run.h"

namespace qh {

class ConsoleReport : public ScrapeProgress {
 public:
  // `pages` is the number of pages the run walks.
  ConsoleReport(std::ostream& err, bool terminal, int pages, std::function<bool()> stopRequested);

  void PageDone(const PageReport& report) override;
  bool StopRequested() override;
  // Prints the retry's line.
  void Retrying(const RetryReport& report) override;
  // Prints `line` on a line of its own behind the program's name, clear of the progress bar.
  void PrintLine(const std::string& line);
  // Ends the progress display and prints the summary line, naming `output`.
  void Finish(const RunSummary& summary, const std::string& output);

 private:
  // Pages in a row that failed with the same status and cause.
  struct FailedStretch {
    int first = 0;
    int last = 0;
    std::string status;  // ScrapedPage::Describe()
  };
  // Prints the stretch of failed requests gathered so far, if any.
  void PrintFailedStretch();
  // Prints `line` behind the program's name, clear of the progress bar.
  void WriteLine(const std::string& line);

  std::ostream& err_;
  bool terminal_;
  std::function<bool()> stopRequested_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool barShown_ = false;
  int pages_;
  int pagesDone_ = 0;
  std::optional<FailedStretch> failed_;
};

}  // namespace qh
