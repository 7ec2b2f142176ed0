// The window on Windows: not built yet, so a run without --headless says so and ends as without a display.
#include <iostream>

#include "qinghua/app/window_main.h"

namespace qh {

int RunWindow(const Settings&) {
  std::cerr << "qinghua: this Windows build has no window yet; use --headless\n";
  return 255;
}

}  // namespace qh
