// The window's harvest runs, whatever toolkit draws the window (Qt on Linux, Win32 on Windows): a click opens
// the output file (or says why not), runs the harvest through it with the label showing each page, and nested
// clicks share the file and its lock; a closed window stops the runs after the page in progress; what went
// wrong is shown in one warning once the outermost run ends, with a hint when no page got an answer or no
// fetched page held a saying.
//   WindowRuns runs(SitePages(host), output, window);   // window: a RunsWindow
//   runs.Clicked();                                     // from the button's click handler
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "qinghua/app/output_file.h"
#include "qinghua/app/scrape_run.h"

namespace qh {

// How the window's runs harvest, and what their hints name.
struct WindowRunOptions {
  OutputEncoding encoding = OutputEncoding::kGbk;
  RetryPolicy retry{};
  std::string site{};        // HOST[:PORT]
  std::string siteSource{};  // where the site is set, in a sentence (SiteSourceText)
};

// What went wrong in the runs since the outermost one started.
struct RunFailures {
  int pages = 0;             // pages requested
  int fetchesFailed = 0;     // of them, those that could not be fetched
  int noAnswer = 0;          // of those, the ones that got no answer at all
  std::int64_t sayings = 0;  // found on the pages
  int firstFailedPage = 0;
  std::string firstFailedStatus;
  std::string appendFailed;  // why the file stopped growing, or empty
  std::string syncFailed;    // why the file may not have reached the disk, or empty
  std::string unlocked;      // why the file was not locked against a second run, or empty

  // Returns whether no page got an answer at all, which points at the wrong site rather than a flaky one.
  bool noPageAnswered() const { return pages > 0 && noAnswer == pages; }
  // Returns whether pages were fetched but none held a saying, which points at the wrong site.
  bool noSayingFound() const { return pages > fetchesFailed && sayings == 0 && appendFailed.empty(); }
  // Returns whether anything went wrong.
  bool any() const {
    return fetchesFailed > 0 || noSayingFound() || !appendFailed.empty() || !syncFailed.empty() ||
           !unlocked.empty();
  }
  // Counts a finished page.
  void PageDone(const PageReport& report);
  // Takes in how a run ended; returns the line to log when its append failed first, else "".
  std::string RunEnded(const RunSummary& summary);
  // Returns the warning text for the runs, whose pages went to `output`, with the hints that name the site.
  std::string Text(const std::filesystem::path& output, const WindowRunOptions& options = {}) const;
};

// What the runs need of the window.
class RunsWindow {
 public:
  virtual ~RunsWindow() = default;
  // Puts `progress` into the label; the repaint waits for the next time the run yields to the window.
  virtual void ShowProgress(const Text& progress) = 0;
  virtual void ShowWarning(const std::string& text) = 0;
  // The window was closed and the last run has now ended: the window may go.
  virtual void RunsEndedAfterClose() = 0;
};

class WindowRuns {
 public:
  WindowRuns(PageSource pages, std::filesystem::path output, RunsWindow& window,
             WindowRunOptions options = {})
      : pages_(std::move(pages)), output_(std::move(output)), window_(window), options_(std::move(options)) {}

  // The button's click: a run, nested in the runs in progress if there are any.
  void Clicked();
  // The window was closed: runs in progress stop after their page. Returns whether none is in progress, so
  // that the window may go at once.
  bool Close();

  // Returns the number of runs in progress, nested ones included.
  int inProgress() const { return runs_; }
  // Returns whether the window has been closed.
  bool closed() const { return closed_; }
  const std::filesystem::path& output() const { return output_; }

 private:
  class LabelProgress;

  PageSource pages_;
  std::filesystem::path output_;
  RunsWindow& window_;
  WindowRunOptions options_;
  std::optional<OutputFile> file_;  // open (and locked) while runs are in progress, shared by nested ones
  RunFailures failures_;
  int runs_ = 0;
  bool closed_ = false;
};

}  // namespace qh
