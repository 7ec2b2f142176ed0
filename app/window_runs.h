// What the window's harvest runs went through, from the outermost run's start to its end (nested runs
// included), and the warning text shown afterwards. Shared by the Qt window and the Win32 window.
//   RunFailures failures;   failures.PageDone(report);  ...  failures.RunEnded(summary);
//   if (failures.any()) ShowWarning(failures.Text(output));
#pragma once

#include <filesystem>
#include <string>

#include "qinghua/app/scrape_run.h"

namespace qh {

// What went wrong in the runs since the outermost one started.
struct RunFailures {
  int pages = 0;          // pages requested
  int fetchesFailed = 0;  // of them, those that could not be fetched
  int firstFailedPage = 0;
  std::string firstFailedStatus;
  std::string appendFailed;  // why the file stopped growing, or empty
  std::string syncFailed;    // why the file may not have reached the disk, or empty

  // Returns whether anything went wrong.
  bool any() const { return fetchesFailed > 0 || !appendFailed.empty() || !syncFailed.empty(); }
  // Counts a finished page.
  void PageDone(const PageReport& report);
  // Takes in how a run ended; returns the line to log when its append failed first, else "".
  std::string RunEnded(const RunSummary& summary);
  // Returns the warning text for the runs, whose pages went to `output`.
  std::string Text(const std::filesystem::path& output) const;
};

}  // namespace qh
