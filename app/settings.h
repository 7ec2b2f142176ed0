// The values a run uses where its options leave them out: the settings file qinghua/qinghua.conf under
// $XDG_CONFIG_HOME (else ~/.config), INI lines "site = HOST[:PORT]", "output = FILE", "encoding = gbk|utf-8"
// and "retries = N", over the built-in defaults. The default output file is "情话.txt" in the program's
// directory when the user may write there, else in the user's documents folder (else the home folder).
//   const UserSettings settings = LoadUserSettings(CurrentUserEnvironment(), DefaultSite());
//   if (!settings.error.empty()) std::cerr << settings.error;   // else settings.site.value, .output.value
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qinghua/text/result.h"

namespace qh {

// Where a value in force came from.
enum class SettingOrigin { kBuiltIn, kSettingsFile, kOption };

struct Setting {
  std::string value;  // UTF-8 as written; for the output file a path
  SettingOrigin origin = SettingOrigin::kBuiltIn;
  std::string note;  // where exactly: "file:line", or why this default was chosen
};

// What the defaults are chosen from, as a value so that tests can describe any user.
struct UserEnvironment {
  std::filesystem::path home;              // $HOME
  std::filesystem::path configHome;        // $XDG_CONFIG_HOME, empty when unset
  std::filesystem::path programDirectory;  // the executable's directory
  std::string programDirectoryError{};     // why the system cannot tell that directory; empty when it can
  bool mayWriteProgramDirectory = false;   // writable, and not the directory the tool is installed to
};

struct UserSettings {
  Setting site;
  Setting output;
  Setting encoding{.value = "gbk", .origin = SettingOrigin::kBuiltIn, .note = {}};
  Setting retries{.value = "0", .origin = SettingOrigin::kBuiltIn, .note = {}};
  std::filesystem::path file;  // the settings file looked at
  bool fileFound = false;
  std::string error;      // why the settings file cannot be used, naming it and the line; empty when it can
  std::string warning{};  // what a user should know of the defaults before a run; empty when nothing
};

// The values of one settings file, before they are checked against anything.
struct SettingsFileValues {
  std::optional<std::string> site;
  int siteLine = 0;
  std::optional<std::string> output;
  int outputLine = 0;
  std::optional<std::string> encoding;
  int encodingLine = 0;
  std::optional<std::string> retries;
  int retriesLine = 0;
};

// Returns the environment of the running process.
UserEnvironment CurrentUserEnvironment();

// Returns $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path ConfigDirectory(const UserEnvironment& env);

// Returns the settings file: qinghua/qinghua.conf in the config directory.
std::filesystem::path SettingsFilePath(const UserEnvironment& env);

// Returns the documents folder named by user-dirs.dirs in the config directory when it exists, else home.
std::filesystem::path DocumentsDirectory(const UserEnvironment& env);

// Returns the output file used when neither an option nor the settings file names one.
Setting DefaultOutputFile(const UserEnvironment& env);

// Returns the keys of the INI text `text`: "site", "output", "encoding" and "retries", comments (# ;) and
// [sections] ignored; or "line N: what is wrong" for the first line that is not understood. The values are
// checked where they are used.
Result<SettingsFileValues> ParseSettingsFile(std::string_view text);

// Returns the settings in force before the options: those of the settings file over `builtInSite` and
// DefaultOutputFile. An output path from the file starting with "~/" or relative is under home.
UserSettings LoadUserSettings(const UserEnvironment& env, std::string_view builtInSite);

// Returns where `setting` came from, in words for --help: "built-in default", "settings file F:3", ...
std::string DescribeOrigin(const Setting& setting);

}  // namespace qh
