// Ctrl-C and Ctrl-Break on the Windows console, reported as SIGINT: the run stops after the page in progress.
// A second press is left to the default handler, which ends the process at once.
#include <windows.h>

#include <atomic>
#include <cassert>
#include <csignal>

#include "qinghua/app/stop_signals.h"

namespace qh {
namespace {

std::atomic<int> caughtSignal = 0;
bool installed = false;

// Runs on a thread of its own that the console starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int expected = 0;
  return caughtSignal.compare_exchange_strong(expected, SIGINT) ? TRUE : FALSE;
}

}  // namespace

StopSignals::StopSignals() {
  assert(!installed);
  installed = true;
  caughtSignal = 0;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  installed = false;
}

int StopSignals::Caught() const {
  return caughtSignal;
}

}  // namespace qh
