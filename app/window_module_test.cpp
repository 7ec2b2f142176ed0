#include "qinghua/app/window_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "qinghua/app/test_support.h"

namespace qh {
namespace {

using test::TempDir;

// Returns the file of the loaded C library: a real shared object without the window's entry point.
std::filesystem::path CLibrary() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&::getpid), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

TEST(WindowModuleTest, AModuleThatCannotBeUsedEndsTheWindowWithOneLine) {
  TempDir dir;
  test::WriteFileBytes(dir / "text.so", std::string(200, 'x'));
  test::WriteFileBytes(dir / "empty.so", "");
  struct Case {
    std::string name;
    std::filesystem::path module;
    std::string reason;  // what dlerror() says, the file name it starts with left out
  };
  const std::vector<Case> cases = {
      {"missing", dir / "libqinghua-window.so", "cannot open shared object file: No such file or directory"},
      {"not a shared object", dir / "text.so", "invalid ELF header"},
      {"empty", dir / "empty.so", "file too short"},
      {"no entry point", CLibrary(), "undefined symbol: qinghua_run_window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.module.empty());
    std::ostringstream err;
    EXPECT_EQ(RunWindowFrom(c.module, Settings{}, err), 255);
    EXPECT_EQ(err.str(), "qinghua: cannot load the window from " + c.module.string() + ": " + c.reason +
                             "; use --headless to harvest without a window\n");
  }
}

TEST(WindowModuleTest, TheEntryPointGetsTheSettingsAndGivesTheExitCode) {
  const Settings settings = {
      .site = "fake.example:81", .output = "out.txt", .pages = {.first = 12, .last = 30}};
  std::ostringstream err;
  EXPECT_EQ(RunWindowFrom(QINGHUA_FAKE_WINDOW_MODULE, settings, err), 12);
  EXPECT_EQ(err.str(), "");
}

TEST(WindowModuleTest, TheBuiltModuleExportsItsEntryPointAlone) {
  // Anything else it exported (its copies of the libraries, template instances) could be bound in place of
  // another module's own.
  const test::ProcessResult symbols =
      test::RunProcess({QINGHUA_NM, "-D", "--defined-only", QINGHUA_WINDOW_MODULE});
  ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
  EXPECT_EQ(std::count(symbols.out.begin(), symbols.out.end(), '\n'), 1) << symbols.out;
  EXPECT_TRUE(symbols.out.ends_with(" T qinghua_run_window\n")) << symbols.out;
}

}  // namespace
}  // namespace qh
