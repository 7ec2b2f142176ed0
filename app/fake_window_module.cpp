// A stand-in for the window module in the loader's tests: its entry point answers with the first page of
// the settings it was given when the rest of them arrived intact, else with 1.
#include "qinghua/app/window_module.h"

extern "C" __attribute__((visibility("default"))) int qinghua_run_window(
    const qh::Settings& settings) noexcept {
  const bool intact = !settings.headless && settings.site == "fake.example:81" &&
                      settings.output == "out.txt" && settings.pages.last == 30;
  return intact ? settings.pages.first : 1;
}
