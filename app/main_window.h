// The program's one window: the button "爬取情话" starts a harvest run, the label below it shows the page
// just finished. Clicks are taken also while a run yields to the window, and then start a nested run. A run
// that cannot open its file, or that ends with failed pages or without a saying, says so in a message box.
// The window's icon is the program's own.
//   MainWindow window(SitePages(host), settings.output);
//   QObject::connect(&window, &MainWindow::finished, &app, &QCoreApplication::quit);  window.show();
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "qinghua/app/scrape_run.h"
#include "qinghua/app/window_runs.h"
#include "qinghua/system/messages.h"

class QIcon;
class QLabel;
class QPushButton;

namespace qh {

// Returns the program's icon, from the window's resources.
QIcon ProgramIcon();

class MainWindow : public QWidget, private RunsWindow {
  Q_OBJECT

 public:
  MainWindow(PageSource pages, std::filesystem::path output, WindowRunOptions options = {},
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // Returns the number of runs in progress, nested ones included.
  int runsInProgress() const { return runs_.inProgress(); }

  // Closes the window, as its close button does, once `signalled` says so; asked a few times a second,
  // also while a run yields to the window.
  void CloseWhenSignalled(std::function<bool()> signalled);

 signals:
  // Emitted once the window has been closed and no run is left in progress: the program may end.
  void finished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowProgress(const Text& progress) override;
  // Shows `text` in a warning box over the window, without waiting for it to be closed.
  void ShowWarning(const std::string& text) override;
  void RunsEndedAfterClose() override;

  QPushButton* button_;
  QLabel* label_;
  WindowRuns runs_;
  MessagePump previousPump_;
};

}  // namespace qh
