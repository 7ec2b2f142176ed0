/*
 * Loads the window code from a shared module at run time and calls its entry point with the
 * settings. A module that cannot be opened, or that lacks the entry point, ends the window with
 * one line on `err` and kExitNoWindowModule. WindowModulePath looks beside the program first, then
 * in the installed folder.
 */
#include <iostream>
#include <string>
#include <string_view>

#include "qinghua/app/shared_module.h"
#include "qinghua/app/translation.h"
#include "qinghua/app/window_module.h"
#include "qinghua/system/file.h"

namespace qh {
namespace {

// Returns dlerror()'s `reason` without the file name it starts with, which the message names already.
std::string_view Reason(std::string_view reason, const std::filesystem::path& module) {
  const std::string prefix = module.string() + ": ";
  // For module /opt/w.so and reason "/opt/w.so: file too short", the prefix "/opt/w.so: " is cut,
  // leaving "file too short". A reason without that prefix comes back whole.
  if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
  return reason;
}

int CannotLoad(const std::filesystem::path& module, std::string_view reason, std::ostream& err) {
  err << "qinghua: "
      << Fill(Tr("cannot load the window from {1}: {2}; use --headless to harvest without a window"),
              {module.string(), Reason(reason, module)})
      << '\n';
  return kExitNoWindowModule;
}

}  // namespace

std::filesystem::path WindowModulePath() {
  const std::filesystem::path directory = ProgramDirectory();
  std::filesystem::path beside = directory / QINGHUA_WINDOW_MODULE_FILE;
  // Checked first, so a module beside the program is used before the installed one.
  if (FileExists(beside)) return beside;
  // The installed layout: from the programs' folder to the private one under the library folder.
  return (directory / QINGHUA_WINDOW_MODULE_DIR / QINGHUA_WINDOW_MODULE_FILE).lexically_normal();
}

int RunWindowFrom(const std::filesystem::path& module, const Settings& settings, std::ostream& err) {
  const Result<SharedModule> opened = SharedModule::Open(module);
  if (!opened.ok()) return CannotLoad(module, opened.error().message(), err);
  const Result<WindowEntry*> entry = opened->Function<WindowEntry>(kWindowEntryName);
  if (!entry.ok()) return CannotLoad(module, entry.error().message(), err);
  // The entry point's return value becomes the exit code. `opened` stays in scope, so the module
  // stays loaded while the entry point runs.
  return (*entry)(settings);
}

int RunWindowModule(const Settings& settings) {
  return RunWindowFrom(WindowModulePath(), settings, std::cerr);
}

}  // namespace qh
