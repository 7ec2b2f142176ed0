#include "qinghua/app/command_line.h"

#include <signal.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <charconv>
#include <iostream>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "qinghua/app/console_report.h"
#include "qinghua/app/output_file.h"
#include "qinghua/app/stop_signals.h"
#include "qinghua/http/url.h"
#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A host name as DNS allows it: dot-separated labels of letters, digits and inner hyphens.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsAsciiAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

// The inside of "[...]": hex digits and colons, with dots for an embedded IPv4 tail.
bool IsIpv6Literal(std::string_view address) {
  if (address.find(':') == std::string_view::npos || address.size() > 45) return false;
  for (char c : address) {
    if (!IsHexDigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

ParsedCommandLine UsageError(std::string error) {
  return {.command = Command::kUsageError, .settings = {}, .error = std::move(error)};
}

bool IsTerminal(int fd) {
#ifdef _WIN32
  return _isatty(fd) != 0;
#else
  return isatty(fd) == 1;
#endif
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace

std::string DefaultSite() {
  return QINGHUA_DEFAULT_SITE;
}

bool IsValidSite(std::string_view site) {
  // The site is read as the authority of its pages' URLs, the same way on every platform; all of it, so
  // without user information, and with a port wherever a colon announces one.
  if (site.find_first_of("@/?#") != std::string_view::npos || site.ends_with(':')) return false;
  const std::optional<UrlParts> url = SplitUrlPortably("http://" + std::string(site) + "/");
  if (!url) return false;
  const std::string_view host = url->host;
  return host.starts_with('[') ? IsIpv6Literal(host.substr(1, host.size() - 2)) : IsHostName(host);
}

std::string ParseSite(std::string_view value, std::string& site) {
  constexpr std::string_view kExpected = "expected HOST[:PORT] or http://HOST[:PORT]/";
  std::string_view host = value;
  if (const std::size_t scheme = host.find("://"); scheme != std::string_view::npos) {
    std::string name(host.substr(0, scheme));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name != "http") {
      return "'" + std::string(value) + "' is not an http:// address: the site is read over plain HTTP; " +
             std::string(kExpected);
    }
    host.remove_prefix(scheme + 3);
  }
  if (host.ends_with('/')) host.remove_suffix(1);
  if (host.find('/') != std::string_view::npos) {
    return "'" + std::string(value) + "' has a path: the pages are always /qh/N.html; " +
           std::string(kExpected);
  }
  if (!IsValidSite(host)) {
    return "'" + std::string(value) + "' is not a host with an optional port: " + std::string(kExpected);
  }
  site = host;
  return {};
}

std::string ParsePages(std::string_view value, PageRange& pages) {
  const std::string wrong = "'" + std::string(value) + "' is not a page range FROM-TO within " +
                            std::to_string(kFirstPage) + "-" + std::to_string(kLastPage);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return wrong;
  int first = 0;
  int last = 0;
  const auto number = [](std::string_view digits, int& out) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return !digits.empty() && digits.size() <= 4 && error == std::errc() &&
           end == digits.data() + digits.size();
  };
  if (!number(value.substr(0, dash), first) || !number(value.substr(dash + 1), last)) return wrong;
  if (first < kFirstPage || last > kLastPage || first > last) return wrong;
  pages = {.first = first, .last = last};
  return {};
}

UserSettings BuiltInSettings() {
  return {
      .site = {.value = DefaultSite(), .origin = SettingOrigin::kBuiltIn, .note = {}},
      .output = {.value = Utf8FromPath(DefaultOutputPath()), .origin = SettingOrigin::kBuiltIn, .note = {}},
      .file = {},
      .fileFound = false,
      .error = {}};
}

ParsedCommandLine ParseCommandLine(std::span<const std::string> args, const UserSettings& defaults) {
  ParsedCommandLine parsed;
  bool pagesGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return {.command = Command::kHelp, .settings = {}, .error = {}};
    if (arg == "--version") return {.command = Command::kVersion, .settings = {}, .error = {}};
    if (arg == "--headless") {
      parsed.settings.headless = true;
      continue;
    }

    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (name != "--site" && name != "--output" && name != "--pages") {
      if (arg.starts_with('-')) return UsageError("unknown option '" + std::string(arg) + "'");
      return UsageError("unexpected argument '" + std::string(arg) + "'");
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      value = args[++i];
    }
    if (name == "--site") {
      if (value.empty()) return UsageError("option '--site' needs a value: --site HOST[:PORT]");
      if (std::string error = ParseSite(value, parsed.settings.site); !error.empty()) {
        return UsageError(std::move(error));
      }
    } else if (name == "--pages") {
      if (value.empty()) return UsageError("option '--pages' needs a value: --pages FROM-TO");
      if (std::string error = ParsePages(value, parsed.settings.pages); !error.empty()) {
        return UsageError(std::move(error));
      }
      pagesGiven = true;
    } else {
      if (value.empty()) return UsageError("option '--output' needs a value: --output FILE");
      parsed.settings.output = PathFromUtf8(value);
    }
  }
  // The window's button always harvests the whole site.
  if (pagesGiven && !parsed.settings.headless) return UsageError("option '--pages' needs --headless");
  if (parsed.settings.site.empty()) {
    if (std::string error = ParseSite(defaults.site.value, parsed.settings.site); !error.empty()) {
      return UsageError(error + " (" + DescribeOrigin(defaults.site) + ")");
    }
  }
  if (parsed.settings.output.empty()) parsed.settings.output = PathFromUtf8(defaults.output.value);
  return parsed;
}

std::string UsageText(const UserSettings& defaults) {
  return "Usage: qinghua [--headless] [--site HOST[:PORT]] [--output FILE] [--pages FROM-TO] [--help] "
         "[--version]\n"
         "Harvests the sayings of pages 2 to 1981 of a content site and appends them to a file.\n"
         "\n"
         "  --headless          one run without a window, with progress on stderr\n"
         "  --site HOST[:PORT]  the site to harvest, also as http://HOST[:PORT]/\n"
         "  --output FILE       the file to append to, - for standard output\n"
         "  --pages FROM-TO     with --headless, only these pages, within 2-1981 (default: 2-1981)\n"
         "  --help              show this text and exit\n"
         "  --version           show the version and exit\n"
         "\n"
         "Exit codes: 0 every page fetched and its text appended; 1 some page's text could not be\n"
         "appended, or the file could not be opened or is in use by another run; 2 usage error;\n"
         "3 every text appended but some page failed (no answer, an error status, an answer that\n"
         "broke off or outgrew 64 MiB); 130 or 143 stopped by SIGINT or SIGTERM; 255 no display for\n"
         "the window, or no code page 936 converter at start.\n"
         "\n"
         "Settings in force where no option is given:\n"
         "  site    " +
         defaults.site.value + "\n          (" + DescribeOrigin(defaults.site) +
         ")\n"
         "  output  " +
         defaults.output.value + "\n          (" + DescribeOrigin(defaults.output) + ")\n" +
         (defaults.file.empty() ? std::string()
                                : "Settings file: " + Utf8FromPath(defaults.file) +
                                      (!defaults.fileFound      ? " (not present)\n"
                                       : defaults.error.empty() ? "\n"
                                                                : "\n  not used: " + defaults.error + "\n"));
}

int ExitCode(const RunSummary& summary, int signal) {
  if (!summary.ok()) return kExitAppendFailed;
  if (summary.stopped) return 128 + signal;
  return summary.requestsFailed > 0 ? kExitFetchFailed : kExitOk;
}

int RunHeadless(const Settings& settings, const PageSource& pages, const Console& console) {
  // Opened (and locked) before the first request: a file that cannot take the pages costs no request.
  std::variant<OutputFile, std::string> opened = OutputFile::Open(settings.output);
  if (const auto* error = std::get_if<std::string>(&opened)) {
    console.err << "qinghua: " << *error << '\n';
    return kExitAppendFailed;
  }
  const std::string into =
      IsStandardOutput(settings.output) ? "standard output" : Utf8FromPath(settings.output);
  StopSignals signals;
  ConsoleReport report(console.err, console.errIsTerminal, settings.pages.count(),
                       [&signals] { return signals.Caught() != 0; });
  report.PrintLine("harvesting pages " + std::to_string(settings.pages.first) + " to " +
                   std::to_string(settings.pages.last) + " of http://" + settings.site + "/qh/ into " + into);
  if (const std::string unlocked = std::get<OutputFile>(opened).LockWarning(); !unlocked.empty()) {
    report.PrintLine(unlocked);
  }
  const RunSummary summary = ScrapeRun(pages, std::get<OutputFile>(opened), report, settings.pages);
  if (!summary.append.ok()) {
    report.PrintLine(FailedAppendLine(summary) + "; " + ResumeHint(summary));
  } else if (summary.stopped) {
    const std::string when = summary.pagesDone > 0 ? "after page " + std::to_string(summary.nextPage() - 1)
                                                   : "before page " + std::to_string(summary.nextPage());
    report.PrintLine(std::string("stopped by ") + SignalName(signals.Caught()) + " " + when + "; " +
                     ResumeHint(summary));
  }
  report.Finish(summary, into);
  return ExitCode(summary, signals.Caught());
}

int RunCommandLine(std::span<const std::string> args, const Console& console, const WindowRunner& runWindow,
                   const UserSettings& defaults) {
  const ParsedCommandLine parsed = ParseCommandLine(args, defaults);
  switch (parsed.command) {
    case Command::kHelp:
      console.out << UsageText(defaults);
      return kExitOk;
    case Command::kVersion:
      console.out << "qinghua " << QINGHUA_VERSION << '\n';
      return kExitOk;
    case Command::kUsageError:
      console.err << "qinghua: " << parsed.error << "\nTry 'qinghua --help' for more information.\n";
      return kExitUsage;
    case Command::kRun:
      break;
  }
  if (!defaults.error.empty()) {
    console.err << "qinghua: " << defaults.error << '\n';
    return kExitUsage;
  }
  if (!defaults.warning.empty()) console.err << "qinghua: " << defaults.warning << '\n';
  if (!parsed.settings.headless) return runWindow(parsed.settings);
  return RunHeadless(parsed.settings, SitePages(TextFromUtf8(parsed.settings.site)), console);
}

int RunCommandLine(int argc, char* argv[], const WindowRunner& runWindow) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunCommandLine(args, Console{.out = std::cout, .err = std::cerr, .errIsTerminal = IsTerminal(2)},
                        runWindow, LoadUserSettings(CurrentUserEnvironment(), DefaultSite()));
}

}  // namespace qh
