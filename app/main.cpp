// The qinghua executable: the command line picks a headless run or the window.
#include <iostream>

#include "qinghua/app/command_line.h"
#include "qinghua/app/window_main.h"
#include "qinghua/text/codepage.h"

int main(int argc, char* argv[]) {
  // Without the code page converter every character would silently turn into "?": stop before anything runs,
  // with the exit code of an unhandled error.
  if (const auto unavailable = qh::CodePageUnavailable()) {
    std::cerr << "qinghua: " << *unavailable << '\n';
    return qh::kExitNoCodePage;
  }
  return qh::RunCommandLine(argc, argv, qh::RunWindow);
}
