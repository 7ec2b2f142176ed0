// The program's one window: the button "爬取情话" starts a harvest run, the label below it shows the page
// just finished. Clicks are taken also while a run yields to the window, and then start a nested run. A run
// that cannot open its file, or that ends with failed pages, says so in a message box.
//   MainWindow window(SitePages(host), DefaultOutputPath());
//   QObject::connect(&window, &MainWindow::finished, &app, &QCoreApplication::quit);  window.show();
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "qinghua/app/scrape_run.h"
#include "qinghua/system/messages.h"

class QLabel;
class QPushButton;

namespace qh {

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(PageSource pages, std::filesystem::path output, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Returns the number of runs in progress, nested ones included.
  int runsInProgress() const { return runs_; }

  // Closes the window, as its close button does, once `signalled` says so; asked a few times a second,
  // also while a run yields to the window.
  void CloseWhenSignalled(std::function<bool()> signalled);

 signals:
  // Emitted once the window has been closed and no run is left in progress: the program may end.
  void finished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class LabelProgress;

  // What went wrong in the runs since the outermost one started.
  struct Failures {
    int pages = 0;          // pages requested
    int fetchesFailed = 0;  // of them, those that could not be fetched
    int firstFailedPage = 0;
    std::string firstFailedStatus;
    std::string appendFailed;  // why the file stopped growing, or empty
    std::string syncFailed;    // why the file may not have reached the disk, or empty
    bool any() const { return fetchesFailed > 0 || !appendFailed.empty() || !syncFailed.empty(); }
  };

  void ScrapeRunClicked();
  // Shows `text` in a warning box over the window, without waiting for it to be closed.
  void ShowWarning(const std::string& text);
  // Returns the warning text after runs that ended with `failures`.
  std::string FailureText() const;

  QPushButton* button_;
  QLabel* label_;
  PageSource pages_;
  std::filesystem::path output_;
  std::optional<OutputFile> file_;  // open (and locked) while runs are in progress, shared by nested ones
  Failures failures_;
  int runs_ = 0;
  bool closed_ = false;
  MessagePump previousPump_;
};

}  // namespace qh
