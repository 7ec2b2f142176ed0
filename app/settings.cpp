/*
 * Builds the UserSettings a run starts from: built-in values first, then the keys of the settings
 * file laid over them. LoadUserSettings first fills the defaults: the site passed in,
 * DefaultOutputFile, and the encoding and retries the struct starts with. It then reads the whole
 * file named by SettingsFilePath and hands its text to ParseSettingsFile, copying each key found
 * into its Setting with a "file:line" note. DocumentsDirectory reads user-dirs.dirs from the same
 * config directory ConfigDirectory gives the settings file, so both move together. Failures come
 * back as text in UserSettings::error or warning, with the defaults left in place.
 */
#include "qinghua/app/settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "qinghua/app/translation.h"
#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// Whitespace that Trimmed strips from both ends; '\r' is in the set, so CRLF lines read like LF
// ones.
constexpr std::string_view kSpaces = " \t\r";

// Returns `s` without its leading and trailing kSpaces; e.g. "  ab \r" has first 2 and last 3,
// giving substr(2, 2) == "ab".
std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kSpaces);
  // All blanks: the last position would be npos too and the length below meaningless, so empty is
  // returned first.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpaces) - first + 1);
}

// Drops one pair of enclosing double quotes only when both ends have one; a lone '"' (size 1)
// comes back unchanged, and inner quotes and escapes are kept.
std::string_view Unquoted(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

std::filesystem::path OutputFileName() {
  return PathFromText(u8"情话.txt"_text);
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool IsDirectory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: "$HOME/..." or an absolute path, in shell
// double quotes. Empty when the line is missing or names neither.
std::filesystem::path DocumentsFromUserDirs(std::istream& in, const std::filesystem::path& home) {
  std::string line;
  std::filesystem::path found;
  // Every line is read, so when XDG_DOCUMENTS_DIR appears more than once, the last line with a
  // usable value wins.
  while (std::getline(in, line)) {
    std::string_view rest = Trimmed(line);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (!rest.starts_with(kKey)) continue;
    rest = Unquoted(Trimmed(rest.substr(kKey.size())));
    std::string value;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value += rest[i];
    }
    if (value == "$HOME") {
      found = home;
    } else if (value.starts_with("$HOME/")) {
      // substr(6) skips the six characters of "$HOME/", so "$HOME/Dokumente" gives home /
      // "Dokumente".
      found = home / std::string_view(value).substr(6);
    } else if (value.starts_with('/')) {
      found = value;
    }
  }
  return found;
}

}  // namespace

std::filesystem::path ConfigDirectory(const UserEnvironment& env) {
  // An empty or relative configHome is ignored, for the settings file and user-dirs.dirs alike,
  // since both are built from this directory.
  if (env.configHome.is_absolute()) return env.configHome;
  return env.home / ".config";
}

std::filesystem::path SettingsFilePath(const UserEnvironment& env) {
  return ConfigDirectory(env) / "qinghua" / "qinghua.conf";
}

std::filesystem::path DocumentsDirectory(const UserEnvironment& env) {
  std::ifstream in(ConfigDirectory(env) / "user-dirs.dirs");
  // A missing or unreadable file leaves `in` false and falls back to home; so does a named folder
  // that is not an existing directory.
  if (in) {
    const std::filesystem::path documents = DocumentsFromUserDirs(in, env.home);
    if (!documents.empty() && IsDirectory(documents)) return documents;
  }
  return env.home;
}

Setting DefaultOutputFile(const UserEnvironment& env) {
  // The program's directory is used only when the environment says it may be written; then the
  // note gives no reason.
  if (env.mayWriteProgramDirectory) {
    return {.value = Utf8FromPath(env.programDirectory / OutputFileName()),
            .origin = SettingOrigin::kBuiltIn,
            .note = Tr("in the program's folder")};
  }
  const std::filesystem::path documents = DocumentsDirectory(env);
  // An empty programDirectoryError means the directory was found but may not be written; otherwise
  // the system's reason is quoted.
  const std::string why =
      env.programDirectoryError.empty()
          ? Fill(Tr("the program's folder {1} is not the user's to write"),
                 {Utf8FromPath(env.programDirectory)})
          : Fill(Tr("the program's folder cannot be found ({1})"), {env.programDirectoryError});
  return {.value = Utf8FromPath(documents / OutputFileName()),
          .origin = SettingOrigin::kBuiltIn,
          .note = Fill(documents == env.home ? Tr("in the home folder, since {1}")
                                             : Tr("in the documents folder, since {1}"),
                       {why})};
}

Result<SettingsFileValues> ParseSettingsFile(std::string_view text) {
  SettingsFileValues values;
  // A 1-based count of every line, blank and comment lines included, so messages and the *Line
  // fields match what an editor shows.
  int number = 0;
  while (!text.empty()) {
    // Without a newline, find gives npos, so substr takes the rest and remove_prefix empties text,
    // ending the loop; a trailing newline adds no extra line.
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Any [section] header is skipped, and keys under every section go to the same values.
    if (line.front() == '[' && line.back() == ']') continue;
    const std::string where = Fill(Tr("line {1}: "), {std::to_string(number)});
    // Only the first '=' splits, so a value may itself contain '='.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      // The first bad line returns at once; values taken from earlier lines are dropped with it.
      return Error(where + Fill(Tr("expected 'key = value', found '{1}'"), {line}));
    }
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string value(Unquoted(Trimmed(line.substr(equals + 1))));
    // slots and kKeys must list the keys in the same order, since the index of the key found in
    // kKeys picks its slot.
    const std::pair<std::optional<std::string>*, int*> slots[] = {{&values.site, &values.siteLine},
                                                                  {&values.output, &values.outputLine},
                                                                  {&values.encoding, &values.encodingLine},
                                                                  {&values.retries, &values.retriesLine}};
    constexpr std::string_view kKeys[] = {"site", "output", "encoding", "retries"};
    // Keys match exactly, case included.
    const auto known = std::find(std::begin(kKeys), std::end(kKeys), key);
    // An unknown key is reported before an empty value, so "sitee =" names the key.
    if (known == std::end(kKeys)) {
      return Error(where + Fill(Tr("unknown key '{1}' (known: site, output, encoding, retries)"), {key}));
    }
    // A quoted "" also lands here, since Unquoted leaves it empty.
    if (value.empty()) return Error(where + Fill(Tr("'{1}' needs a value"), {key}));
    // A repeated key overwrites the earlier value and line, so the last one counts.
    const auto& [slot, slotLine] = slots[known - std::begin(kKeys)];
    *slot = value;
    *slotLine = number;
  }
  return values;
}

UserSettings LoadUserSettings(const UserEnvironment& env, std::string_view builtInSite) {
  UserSettings settings;
  // Defaults are set before the file is looked at, so every early return below leaves the built-in
  // values in force.
  settings.site = {.value = std::string(builtInSite), .origin = SettingOrigin::kBuiltIn, .note = {}};
  settings.output = DefaultOutputFile(env);
  settings.file = SettingsFilePath(env);
  if (!env.programDirectoryError.empty()) {
    settings.warning = Fill(Tr("cannot find the program's folder: {1}"), {env.programDirectoryError});
  }

  std::error_code error;
  // A missing file is not an error; an exists() that fails also lands here and counts as missing.
  if (!std::filesystem::exists(settings.file, error)) return settings;
  // From here on, fileFound stays true even if the file then cannot be read.
  settings.fileFound = true;
  std::ifstream in(settings.file, std::ios::binary);
  // A directory at the settings path is refused outright rather than left to the stream.
  if (IsDirectory(settings.file) || !in) {
    settings.error = Fill(Tr("cannot read the settings file {1}"), {Utf8FromPath(settings.file)});
    return settings;
  }
  std::ostringstream content;
  content << in.rdbuf();
  const Result<SettingsFileValues> parsed = ParseSettingsFile(content.str());
  if (!parsed.ok()) {
    // Parse messages start with "line N: "; the file's path goes in front.
    settings.error = Utf8FromPath(settings.file) + ": " + parsed.error().message();
    return settings;
  }
  const SettingsFileValues& values = *parsed;
  const auto fromFile = [&](int line) { return Utf8FromPath(settings.file) + ":" + std::to_string(line); };
  if (values.site) {
    settings.site = {
        .value = *values.site, .origin = SettingOrigin::kSettingsFile, .note = fromFile(values.siteLine)};
  }
  if (values.output) {
    std::string_view path = *values.output;
    // Only "~" and "~/..." are home-relative: min(size, 2) removes one character from "~" and two
    // from "~/notes/out.txt", leaving "notes/out.txt".
    if (path == "~" || path.starts_with("~/")) path.remove_prefix(std::min<std::size_t>(path.size(), 2));
    // operator/ keeps an absolute right-hand side as it is.
    settings.output = {.value = Utf8FromPath(env.home / PathFromUtf8(path)),
                       .origin = SettingOrigin::kSettingsFile,
                       .note = fromFile(values.outputLine)};
  }
  // Encoding and retries are kept as text; whether "big5" or "many" is acceptable is decided where
  // they are used.
  if (values.encoding) {
    settings.encoding = {.value = *values.encoding,
                         .origin = SettingOrigin::kSettingsFile,
                         .note = fromFile(values.encodingLine)};
  }
  if (values.retries) {
    settings.retries = {.value = *values.retries,
                        .origin = SettingOrigin::kSettingsFile,
                        .note = fromFile(values.retriesLine)};
  }
  return settings;
}

// An empty built-in note gives just "built-in default", as the encoding and retries defaults have.
std::string DescribeOrigin(const Setting& setting) {
  switch (setting.origin) {
    case SettingOrigin::kBuiltIn:
      return setting.note.empty() ? Tr("built-in default")
                                  : Fill(Tr("built-in default, {1}"), {setting.note});
    case SettingOrigin::kSettingsFile:
      return Fill(Tr("settings file {1}"), {setting.note});
    case SettingOrigin::kOption:
      return Fill(Tr("option {1}"), {setting.note});
  }
  // Reached only for a value outside the enum's three cases.
  return {};
}

}  // namespace qh
