// The Qt window as a shared module (libqinghua-window.so) that the executable loads only to show it, so that
// a headless run loads no Qt library. The module exports one function, qinghua_run_window, which is
// RunWindow.
//   return RunCommandLine(argc, argv, RunWindowModule);  // the window's exit code, 255 without the module
#pragma once

#include <filesystem>
#include <iosfwd>

#include "qinghua/app/command_line.h"

namespace qh {

// The type of the module's entry point: RunWindow, which lets no exception out of the module.
using WindowEntry = int(const Settings& settings) noexcept;
inline constexpr char kWindowEntryName[] = "qinghua_run_window";

// Returns where the window module is: beside the executable in a build tree, else in the private library
// folder of the tree the executable is installed in, wherever that tree has been moved.
std::filesystem::path WindowModulePath();

// Returns the exit code of the window run by the module at `module` for `settings`; or, when the module or
// its entry point cannot be loaded, kExitNoWindowModule after one line on `err` naming the file and why.
int RunWindowFrom(const std::filesystem::path& module, const Settings& settings, std::ostream& err);
// Returns the exit code of the window of the module at WindowModulePath(), complaining on stderr.
int RunWindowModule(const Settings& settings);

}  // namespace qh
