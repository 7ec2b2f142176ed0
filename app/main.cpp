// The qinghua executable: the command line picks a headless run or the window.
#include <iostream>

#include "qinghua/app/command_line.h"
#include "qinghua/app/window_module.h"
#include "qinghua/text/codepage.h"

int main(int argc, char* argv[]) {
  // Without the code page converter every character would silently turn into "?": stop before anything runs,
  // with the exit code of an unhandled error.
  if (const auto unavailable = qh::CodePageUnavailable()) {
    std::cerr << "qinghua: " << *unavailable << '\n';
    return qh::kExitNoCodePage;
  }
  // The window comes from a module loaded only to show it. Linked in, Qt Widgets and the 50 or so libraries
  // behind it cost every headless run ~7 ms of loading and relocation (19 M of a one-page run's 53 M
  // instructions) and ~580 page faults.
  return qh::RunCommandLine(argc, argv, qh::RunWindowModule);
}
