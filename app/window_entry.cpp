// The window module's one exported function (window_module.h): RunWindow under a plain C name, which the
// executable looks up when it shows the window.
#include <type_traits>

#include "qinghua/app/window_main.h"
#include "qinghua/app/window_module.h"

extern "C" __attribute__((visibility("default"))) int qinghua_run_window(
    const qh::Settings& settings) noexcept {
  return qh::RunWindow(settings);
}
static_assert(std::is_same_v<decltype(qinghua_run_window), qh::WindowEntry>);
