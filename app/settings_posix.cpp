// The user's environment on Linux: $HOME (else the password database), $XDG_CONFIG_HOME, and whether the
// program's directory may take the output file.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "qinghua/app/settings.h"
#include "qinghua/system/file.h"

namespace qh {
namespace {

std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

UserEnvironment CurrentUserEnvironment() {
  UserEnvironment env;
  env.home = EnvironmentPath("HOME");
  if (env.home.empty()) {
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) env.home = user->pw_dir;
  }
  env.configHome = EnvironmentPath("XDG_CONFIG_HOME");
  Result<std::filesystem::path, std::error_code> found = FindProgramDirectory();
  if (!found.ok()) {
    env.programDirectoryError = found.error().message();
    return env;
  }
  env.programDirectory = *std::move(found);
  // An installed tool never writes beside itself, not even for a user (root) who could.
  std::error_code error;
  const bool installed =
      std::filesystem::equivalent(env.programDirectory, std::filesystem::path(QINGHUA_INSTALL_BINDIR), error);
  env.mayWriteProgramDirectory = !installed && access(env.programDirectory.c_str(), W_OK) == 0;
  return env;
}

}  // namespace qh
