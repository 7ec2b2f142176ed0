// The user's environment on Windows: the profile folder for home, the roaming application data folder for
// the settings, and whether the program's folder may take the output file (as it may not under Program Files
// for a user without administrator rights).
#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "qinghua/app/settings.h"
#include "qinghua/system/file.h"

namespace qh {
namespace {

std::filesystem::path EnvironmentPath(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

// Returns whether a new file can be made in `directory`: the access rules decide, not the read-only
// attribute, so a file is made there and goes again on closing.
bool MayCreateFilesIn(const std::filesystem::path& directory) {
  const std::filesystem::path probe = directory / L".qinghua-write-probe";
  const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

}  // namespace

UserEnvironment CurrentUserEnvironment() {
  UserEnvironment env;
  env.home = EnvironmentPath(L"USERPROFILE");
  env.configHome = EnvironmentPath(L"APPDATA");
  Result<std::filesystem::path, std::error_code> found = FindProgramDirectory();
  if (!found.ok()) {
    env.programDirectoryError = found.error().message();
    return env;
  }
  env.programDirectory = *std::move(found);
  env.mayWriteProgramDirectory = MayCreateFilesIn(env.programDirectory);
  return env;
}

}  // namespace qh
