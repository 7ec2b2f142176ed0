// Start-up of the window: checks that a display is there, then shows MainWindow and runs the event loop
// until the window has been closed and the runs in progress have stopped.
//   return RunWindow(settings);  // 0 once closed, 130 or 143 after SIGINT or SIGTERM, 255 without a display
#pragma once

#include "qinghua/app/command_line.h"

namespace qh {

// Returns the process exit code after showing the window for `settings`; SIGINT and SIGTERM close it.
int RunWindow(const Settings& settings);

}  // namespace qh
