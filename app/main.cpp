// The qinghua executable: the command line picks a headless run or the window.
#include <iostream>

#include "qinghua/app/command_line.h"
#include "qinghua/app/window_module.h"
#include "qinghua/text/codepage.h"

int main(int argc, char* argv[]) {
  // Without the code page converter every character would silently turn into "?": stop before anything runs,
  // with the exit code of an unhandled error.
  if (const qh::Status available = qh::CodePageAvailable(); !available.ok()) {
    std::cerr << "qinghua: " << available.error().message() << '\n';
    return qh::kExitNoCodePage;
  }
  // The window comes from a module loaded only to show it, so that a headless run does not load and relocate
  // Qt Widgets and the 50 or so libraries behind it.
  return qh::RunCommandLine(argc, argv, qh::RunWindowModule);
}
