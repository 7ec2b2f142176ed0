// The program's command line: `qinghua [--headless] [--site HOST[:PORT]] [--output FILE] [--pages FROM-TO]
// [--encoding gbk|utf-8] [--retries N] [--help] [--version]`. Without --headless it hands over to the window;
// with it, one run reports on stderr.
//   int main(int argc, char* argv[]) { return qh::RunCommandLine(argc, argv, qh::RunWindowModule); }
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "qinghua/app/output_file.h"
#include "qinghua/app/scrape_run.h"
#include "qinghua/app/settings.h"
#include "qinghua/app/translation.h"
#include "qinghua/text/result.h"

namespace qh {

inline constexpr int kExitOk = 0;
inline constexpr int kExitAppendFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFetchFailed = 3;
inline constexpr int kExitNoDisplay = 255;
inline constexpr int kExitNoWindowModule = 255;  // the window's shared module cannot be loaded
inline constexpr int kExitNoCodePage = 255;      // checked at start, before anything runs

// What a run is told by its command line.
struct Settings {
  bool headless = false;
  std::string site;                // HOST[:PORT], checked
  std::filesystem::path output{};  // the file to append to; "-" for standard output
  PageRange pages{};               // the pages a headless run walks
  OutputEncoding encoding = OutputEncoding::kGbk;
  int retries = 0;  // further requests for a page that failed in a way a later one may not
  SettingOrigin siteOrigin = SettingOrigin::kBuiltIn;  // where `site` came from
  std::string siteNote{};                              // for the settings file: "FILE:LINE"
  std::filesystem::path settingsFile{};                // where the user sets the defaults
  Language language = Language::kEnglish;              // of the messages, for the window's module
};

// Returns `value` of --retries (0 to kMostRetries), or what is wrong with it.
Result<int> ParseRetries(std::string_view value);

// Returns the start line of a headless run: "harvesting pages 2 to 1981 of http://SITE/qh/ into FILE", or
// when the file already holds bytes "..., appending to FILE, which holds 417,064 bytes".
std::string StartLine(const Settings& settings, const std::string& into, std::int64_t sizeAtOpen);

// Returns where the site in force is set, in a sentence for the user who wants another one: the settings
// file's path and key, or the option.
std::string SiteSourceText(const Settings& settings);

enum class Command { kRun, kHelp, kVersion, kUsageError };

struct ParsedCommandLine {
  Command command = Command::kRun;
  Settings settings;
  std::string error;  // for kUsageError: what is wrong, in one line
};

// Returns the host the tool harvests when no --site is given.
std::string DefaultSite();

// Returns whether `site` is a host name, an IPv4 address or a bracketed IPv6 address, optionally followed
// by ":" and a port from 1 to 65535.
bool IsValidSite(std::string_view site);

// Returns `value` of --site as HOST[:PORT], or what is wrong with it. "http://" in front and one "/" behind
// are dropped.
Result<std::string> ParseSite(std::string_view value);

// Returns `value` of --pages ("FROM-TO" within 2-1981), or what is wrong with it.
Result<PageRange> ParsePages(std::string_view value);

// Returns the command and settings that `args` (the program name left out) ask for, taking what they
// leave out from `defaults` (LoadUserSettings).
ParsedCommandLine ParseCommandLine(std::span<const std::string> args, const UserSettings& defaults);

// Returns the usage text printed for --help, with the settings in force and where they came from.
std::string UsageText(const UserSettings& defaults);

// Where the program talks to its user.
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // draw a live progress bar rather than a line per 100 pages
};

// Runs the window with the given settings and returns the process exit code.
using WindowRunner = std::function<int(const Settings&)>;

// Returns the exit code of a run that ended with `summary`, `signal` being the stop signal caught or 0:
// 1 when some text could not be appended or flushed, 130 or 143 when stopped by SIGINT or SIGTERM, 3 when
// some page could not be fetched, else 0.
int ExitCode(const RunSummary& summary, int signal);

// Returns the exit code of one headless run over `pages` into settings.output: that of ExitCode, or 1 when
// the output cannot be opened, in which case nothing is requested.
int RunHeadless(const Settings& settings, const PageSource& pages, const Console& console);

// Returns the exit code of the program run with `args` (the program name left out) over `defaults`.
int RunCommandLine(std::span<const std::string> args, const Console& console, const WindowRunner& runWindow,
                   const UserSettings& defaults);
// Returns the exit code of the program run with the process's own arguments, standard streams and the
// user's settings file.
int RunCommandLine(int argc, char* argv[], const WindowRunner& runWindow);

}  // namespace qh
