#include "qinghua/app/window_main.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qinghua/app/main_window.h"
#include "qinghua/app/stop_signals.h"
#include "qinghua/app/translation.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/result.h"

namespace qh {
namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Returns success when there is a display to show a window on, else why there is none. Checked before Qt
// starts, since Qt aborts the process when its platform has no display to connect to.
Status DisplayAvailable() {
  const std::string_view platform = Environment("QT_QPA_PLATFORM");
  const bool x11 = !Environment("DISPLAY").empty();
  const bool wayland = !Environment("WAYLAND_DISPLAY").empty();
  if (platform.empty()) {
    if (x11 || wayland) return {};
    return Error(Tr("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"));
  }
  if (platform.starts_with("xcb") && !x11) {
    return Error(Tr("no display (QT_QPA_PLATFORM is xcb but DISPLAY is not set)"));
  }
  if (platform.starts_with("wayland") && !wayland) {
    return Error(Tr("no display (QT_QPA_PLATFORM is wayland but WAYLAND_DISPLAY is not set)"));
  }
  // Any other platform (offscreen, vnc, linuxfb, ...) brings its own.
  return {};
}

QtMessageHandler previousHandler = nullptr;
// What Qt said while the application started, held back until it is known whether it started at all.
std::vector<std::tuple<QtMsgType, std::string, std::string>> startupMessages;

// Qt aborts the process when no platform plugin can start, for instance on a DISPLAY nobody answers, after
// warnings and advice that do not apply here. While the application starts, messages are held back, and a
// fatal one ends the process with the no-display exit code and one line of our own.
void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    startupMessages.emplace_back(type, context.category ? context.category : "", message.toStdString());
    return;
  }
  // The platform's own warning names the display and the reason; the fatal message only gives advice.
  std::string reason = Tr("no window system plugin could be started");
  for (const auto& [heldType, category, text] : startupMessages) {
    if (std::string_view(category).starts_with("qt.qpa.")) {
      reason = text.substr(0, text.find('\n'));
      break;
    }
  }
  std::cerr
      << "qinghua: "
      << Fill(Tr("the window system cannot be reached ({1}); use --headless to harvest without a window"),
              {reason})
      << '\n';
  std::_Exit(kExitNoDisplay);
}

// Hands the messages held back during start-up to Qt's own handler, now that the application runs.
void ReleaseStartupMessages() {
  for (const auto& [type, category, text] : startupMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, category.c_str());
    if (previousHandler) {
      previousHandler(type, context, QString::fromStdString(text));
    } else {
      qt_message_output(type, context, QString::fromStdString(text));
    }
  }
  startupMessages.clear();
}

}  // namespace

int RunWindow(const Settings& settings) {
  // The module has its own copy of the messages' state: it takes the executable's language.
  UseLanguage(settings.language, CatalogueDirectory());
  if (const Status display = DisplayAvailable(); !display.ok()) {
    std::cerr << "qinghua: "
              << Fill(Tr("{1}; use --headless to harvest without a window"), {display.error().message()})
              << '\n';
    return kExitNoDisplay;
  }
  // SIGINT and SIGTERM close the window like its close button: the page in progress is appended first.
  StopSignals stopSignals;
  // Qt sees no options of ours: they have been taken care of.
  int argc = 1;
  char name[] = "qinghua";
  char* argv[] = {name, nullptr};
  previousHandler = qInstallMessageHandler(StartupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previousHandler);
  ReleaseStartupMessages();
  QApplication::setQuitOnLastWindowClosed(false);
  // The desktop pairs the window with its launcher by this name (the Wayland app id) and shows its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(QINGHUA_APP_ID));
  QApplication::setWindowIcon(ProgramIcon());
  MainWindow window(SitePages(TextFromUtf8(settings.site)), settings.output,
                    {.encoding = settings.encoding,
                     .retry = {.retries = settings.retries},
                     .site = settings.site,
                     .siteSource = SiteSourceText(settings)});
  QObject::connect(&window, &MainWindow::finished, &app, &QCoreApplication::quit);
  window.CloseWhenSignalled([&stopSignals] { return stopSignals.Caught() != 0; });
  window.show();
  const int code = app.exec();
  if (stopSignals.Caught() != 0) return 128 + stopSignals.Caught();
  return code;
}

}  // namespace qh
