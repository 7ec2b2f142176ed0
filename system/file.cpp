// What the file layer does alike on every platform, above the per-platform file_posix.cpp and file_win.cpp.
#include "qinghua/system/file.h"

#include <utility>

namespace qh {

std::filesystem::path ProgramDirectory() {
  Result<std::filesystem::path, std::error_code> found = FindProgramDirectory();
  if (found.ok()) return *std::move(found);
  // The system cannot tell: the current directory stands in. Callers that must know use FindProgramDirectory.
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

}  // namespace qh
