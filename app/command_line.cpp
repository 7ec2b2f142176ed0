/*
 * Turns the program's arguments into Settings and then does one of four things: prints help,
 * prints the version, reports a usage error, or runs. A run either hands the settings to a window
 * runner or does one headless harvest. The argc/argv entry point sets the message language, drops
 * the program name and loads the user's settings file. It then calls the span overload, which
 * calls ParseCommandLine and dispatches on the returned Command. Each option value goes through
 * its own Parse function, which returns a Result whose error text becomes the usage message.
 * Anything left out on the command line is filled from the settings-file defaults. RunHeadless
 * opens the output, reports through a ConsoleReport and maps the RunSummary and any caught signal
 * to an exit code through ExitCode.
 */
#include "qinghua/app/command_line.h"

#include <signal.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "qinghua/app/console_report.h"
#include "qinghua/app/output_file.h"
#include "qinghua/app/stop_signals.h"
#include "qinghua/app/translation.h"
#include "qinghua/http/url.h"
#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// Compares character ranges directly, so the answer does not depend on the C locale the way
// std::isalnum can.
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Accepts both cases of a to f, so "[2001:DB8::1]" passes as well as the lower-case form.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A host name as DNS allows it: dot-separated labels of letters, digits and inner hyphens.
bool IsHostName(std::string_view host) {
  // An empty host, or one over 253 characters, fails before any label is looked at.
  if (host.empty() || host.size() > 253) return false;
  while (true) {
    // For the last label find returns npos, and substr(0, npos) then takes all that is left; the
    // npos check below ends the loop after that label passes.
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsAsciiAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    // Drops the label and its dot, and the loop goes on with the next label.
    host.remove_prefix(dot + 1);
  }
}

// The inside of "[...]": hex digits and colons, with dots for an embedded IPv4 tail.
bool IsIpv6Literal(std::string_view address) {
  // Requires at least one colon, so a bare hex word without brackets' colons is not taken, and
  // "[]" fails because its inside is empty. It checks only the character set and the length cap,
  // not how the groups are arranged.
  if (address.find(':') == std::string_view::npos || address.size() > 45) return false;
  for (char c : address) {
    if (!IsHexDigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

// The settings of a usage error are left empty; RunCommandLine reads only the error text.
ParsedCommandLine UsageError(std::string error) {
  return {.command = Command::kUsageError, .settings = {}, .error = std::move(error)};
}

// Puts the value of `parsed` into `slot`, or returns why there is none.
template <typename T>
Status Take(Result<T> parsed, T& slot) {
  // On failure the slot keeps whatever it held, and the error goes back to the caller, which stops
  // parsing.
  if (!parsed.ok()) return parsed.error();
  slot = *std::move(parsed);
  return {};
}

bool IsTerminal(int fd) {
#ifdef _WIN32
  // _isatty reports a terminal with any nonzero value.
  return _isatty(fd) != 0;
#else
  // POSIX isatty returns 1 for a terminal and 0 otherwise.
  return isatty(fd) == 1;
#endif
}

// Names the signal in the stop message. Any other value, including 0, gets a translated generic
// phrase.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return Tr("a signal");
  }
}

// Returns the value of the option args[i]: after the "=" at `equals` in it, else the next argument (taken, so
// `i` moves on) unless that is an option itself; empty when there is none.
std::string_view OptionValue(std::span<const std::string> args, std::size_t& i, std::size_t equals) {
  const std::string_view arg = args[i];
  // "--site=" yields an empty view here, which the caller reports as a missing value.
  if (equals != std::string_view::npos) return arg.substr(equals + 1);
  // The next argument is taken only if it does not start with "--". So "--site --headless" leaves
  // --headless to be read as an option and reports --site as missing. A single dash, as in
  // "--output -", is still taken as the value.
  if (i + 1 < args.size() && !args[i + 1].starts_with("--")) return args[++i];
  return {};
}

}  // namespace

// The default host comes from the QINGHUA_DEFAULT_SITE macro, copied into a string.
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
  // A bracketed host such as "[::1]" from "[::1]:8080" loses its first and last character, and
  // "::1" is checked as IPv6. Every other host goes through the DNS-style check.
  return host.starts_with('[') ? IsIpv6Literal(host.substr(1, host.size() - 2)) : IsHostName(host);
}

Result<std::string> ParseSite(std::string_view value) {
  std::string_view host = value;
  if (const std::size_t scheme = host.find("://"); scheme != std::string_view::npos) {
    std::string name(host.substr(0, scheme));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name != "http") {
      return Error(
          Fill(Tr("'{1}' is not an http:// address: the site is read over plain HTTP; expected HOST[:PORT] "
                  "or http://HOST[:PORT]/"),
               {value}));
    }
    // Skips the three characters of "://" so that only the authority and any path remain.
    host.remove_prefix(scheme + 3);
  }
  // Only one slash is dropped, so "example.org//" still holds a slash and is reported as having a
  // path.
  if (host.ends_with('/')) host.remove_suffix(1);
  if (host.find('/') != std::string_view::npos) {
    return Error(Fill(Tr("'{1}' has a path: the pages are always /qh/N.html; expected HOST[:PORT] or "
                         "http://HOST[:PORT]/"),
                      {value}));
  }
  // Runs last, so a path or a wrong scheme gets its own, more specific message first.
  if (!IsValidSite(host)) {
    return Error(
        Fill(Tr("'{1}' is not a host with an optional port: expected HOST[:PORT] or http://HOST[:PORT]/"),
             {value}));
  }
  return std::string(host);
}

Result<PageRange> ParsePages(std::string_view value) {
  // One error value, built up front, serves every way the range can be wrong.
  const Error wrong(Fill(Tr("'{1}' is not a page range FROM-TO within {2}-{3}"),
                         {value, std::to_string(kFirstPage), std::to_string(kLastPage)}));
  // Splits at the first dash. "-5-9" therefore has an empty FROM and fails, and "5" with no dash
  // fails at once.
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return wrong;
  int first = 0;
  int last = 0;
  // Each half must be 1 to 4 digits that from_chars consumes entirely. "5-" fails on the empty TO,
  // "5-9x" on the leftover 'x', and "+5-9" because from_chars takes no plus sign. "00002-9" fails
  // on length, even though its value is 2.
  const auto number = [](std::string_view digits, int& out) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return !digits.empty() && digits.size() <= 4 && error == std::errc() &&
           end == digits.data() + digits.size();
  };
  if (!number(value.substr(0, dash), first) || !number(value.substr(dash + 1), last)) return wrong;
  // Both ends are inclusive and may be equal: "7-7" is one page, while "1-10" and "10-9" fail.
  if (first < kFirstPage || last > kLastPage || first > last) return wrong;
  return PageRange{.first = first, .last = last};
}

Result<int> ParseRetries(std::string_view value) {
  int number = 0;
  // from_chars accepts a leading minus, so "-1" parses to -1 and is turned away by the number < 0
  // test below.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The two-character limit rejects "007" even though its value is 7. The kMostRetries bound
  // rejects "11".
  if (value.empty() || value.size() > 2 || error != std::errc() || end != value.data() + value.size() ||
      number < 0 || number > kMostRetries) {
    return Error(
        Fill(Tr("'{1}' is not a number of retries from 0 to {2}"), {value, std::to_string(kMostRetries)}));
  }
  return number;
}

ParsedCommandLine ParseCommandLine(std::span<const std::string> args, const UserSettings& defaults) {
  ParsedCommandLine parsed;
  Settings& settings = parsed.settings;
  // These flags record which values came from the command line, so the defaults fill only the
  // rest. The site needs no flag: ParseSite never returns an empty host, so an empty site means no
  // --site was given.
  bool pagesGiven = false;
  bool encodingGiven = false;
  bool retriesGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Help and version end parsing at once, whatever follows, so "--headless --version" prints the
    // version. An earlier bad argument has already returned a usage error by then.
    if (arg == "--help" || arg == "-h") return {.command = Command::kHelp, .settings = {}, .error = {}};
    if (arg == "--version") return {.command = Command::kVersion, .settings = {}, .error = {}};
    // Only the exact word counts; "--headless=yes" falls through to the table lookup and is
    // reported as an unknown option.
    if (arg == "--headless") {
      settings.headless = true;
      continue;
    }

    // For "--site=example.org" the name is "--site". Without "=", equals is npos and the name is
    // the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    // Each option with a value, and the form of that value for the message when it is missing.
    constexpr std::pair<std::string_view, std::string_view> kOptions[] = {{"--site", "HOST[:PORT]"},
                                                                          {"--output", "FILE"},
                                                                          {"--pages", "FROM-TO"},
                                                                          {"--encoding", "gbk|utf-8"},
                                                                          {"--retries", "N"}};
    const auto* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [name](const auto& known) { return known.first == name; });
    if (option == std::end(kOptions)) {
      // A leading dash marks a mistyped option, and anything else is a stray word. For example,
      // "-x" is an unknown option and "stray" is an unexpected argument.
      if (arg.starts_with('-')) return UsageError(Fill(Tr("unknown option '{1}'"), {arg}));
      return UsageError(Fill(Tr("unexpected argument '{1}'"), {arg}));
    }
    // May advance i past the value it consumed, so the loop's ++i then lands on the argument after
    // it.
    const std::string_view value = OptionValue(args, i, equals);
    if (value.empty()) {
      return UsageError(Fill(Tr("option '{1}' needs a value: {1} {2}"), {option->first, option->second}));
    }
    // Stays ok for --output, whose value is kept without a check here.
    Status taken;
    if (name == "--site") {
      // A repeated option overwrites the earlier value, so "--site a.example --site b.example"
      // ends with b.example.
      taken = Take(ParseSite(value), settings.site);
      settings.siteOrigin = SettingOrigin::kOption;
    } else if (name == "--pages") {
      taken = Take(ParsePages(value), settings.pages);
      pagesGiven = true;
    } else if (name == "--encoding") {
      taken = Take(ParseEncoding(value), settings.encoding);
      encodingGiven = true;
    } else if (name == "--retries") {
      taken = Take(ParseRetries(value), settings.retries);
      retriesGiven = true;
    } else {
      // The path is not checked here; OutputFile::Open judges it when a headless run starts.
      settings.output = PathFromUtf8(value);
    }
    // The first bad value ends parsing, with its parser's message as the usage error.
    if (!taken.ok()) return UsageError(taken.error().message());
  }
  // The window's button always harvests the whole site.
  if (pagesGiven && !settings.headless) return UsageError(Tr("option '--pages' needs --headless"));
  // A value from the settings file that is wrong names where it came from.
  const auto fromDefaults = [](const Setting& setting, const Status& taken) -> Status {
    if (taken.ok()) return taken;
    // For example, a bad retries value in the settings file gets the description of that setting's
    // origin appended in parentheses.
    return Error(taken.error().message() + " (" + DescribeOrigin(setting) + ")");
  };
  Status taken;
  if (settings.site.empty()) {
    taken = fromDefaults(defaults.site, Take(ParseSite(defaults.site.value), settings.site));
    // The origin and the FILE:LINE note travel with the value, so SiteSourceText can later say
    // where the site was set.
    settings.siteOrigin = defaults.site.origin;
    settings.siteNote = defaults.site.note;
  }
  // The taken.ok() guard stops at the first bad default, so the message names exactly one setting.
  if (taken.ok() && !encodingGiven) {
    taken = fromDefaults(defaults.encoding, Take(ParseEncoding(defaults.encoding.value), settings.encoding));
  }
  if (taken.ok() && !retriesGiven) {
    taken = fromDefaults(defaults.retries, Take(ParseRetries(defaults.retries.value), settings.retries));
  }
  if (!taken.ok()) return UsageError(taken.error().message());
  // The default output is copied unchecked, like an --output value.
  if (settings.output.empty()) settings.output = PathFromUtf8(defaults.output.value);
  settings.settingsFile = defaults.file;
  settings.language = CurrentLanguage();
  return parsed;
}

std::string UsageText(const UserSettings& defaults) {
  const auto setting = [](std::string_view name, const Setting& value) {
    // Pads the name to ten columns: "site" gets six spaces before its value.
    return Fill("  {1}{2}\n            ({3})\n",
                {name, std::string(10 - name.size(), ' ') + value.value, DescribeOrigin(value)});
  };
  std::string text =
      Fill(Tr("Usage: {1}\n"), {"qinghua [--headless] [--site HOST[:PORT]] [--output FILE] [--pages FROM-TO] "
                                "[--encoding gbk|utf-8] [--retries N] [--help] [--version]"}) +
      Tr("Harvests the sayings of pages 2 to 1981 of a content site and appends them to a file.\n"
         "\n"
         "  --headless            one run without a window, with progress on stderr\n"
         "  --site HOST[:PORT]    the site to harvest, also as http://HOST[:PORT]/\n"
         "  --output FILE         the file to append to, - for standard output\n"
         "  --pages FROM-TO       with --headless, only these pages, within 2-1981 (default: 2-1981)\n"
         "  --encoding gbk|utf-8  the file's encoding: gbk, the code page 936 bytes as extracted (default),\n"
         "                        or utf-8; a UTF-8 run refuses a file that holds anything but UTF-8\n"
         "  --retries N           ask up to N times more (0-10, default 0) for a page that got no answer,\n"
         "                        a status of 500 or above or 429, or broke off; after 1 s, 2 s, 4 s ...\n"
         "                        or the site's Retry-After of up to 60 s\n"
         "  --help                show this text and exit\n"
         "  --version             show the version and exit\n"
         "\n"
         "Exit codes: 0 every page fetched and its text appended; 1 some page's text could not be\n"
         "appended, or the file could not be opened, is in use by another run or is not UTF-8 for a\n"
         "UTF-8 run; 2 usage error; 3 every text appended but some page failed (no answer, an error\n"
         "status, an answer that broke off or outgrew 64 MiB); 130 or 143 stopped by SIGINT or SIGTERM;\n"
         "255 no display for the window, or no code page 936 converter at start.\n"
         "\n"
         "A gbk file reads in a UTF-8 terminal as: iconv -f gbk -t utf-8 FILE\n"
         "\n"
         "Settings in force where no option is given:\n") +
      setting("site", defaults.site) + setting("output", defaults.output) +
      setting("encoding", defaults.encoding) + setting("retries", defaults.retries);
  // With no settings file path, no line is printed. Otherwise it says the file is absent, is in
  // use, or was read but not used, with the reason.
  if (!defaults.file.empty()) {
    const std::string file = Utf8FromPath(defaults.file);
    text += !defaults.fileFound ? Fill(Tr("Settings file: {1} (not present)\n"), {file})
            : defaults.error.empty()
                ? Fill(Tr("Settings file: {1}\n"), {file})
                : Fill(Tr("Settings file: {1}\n  not used: {2}\n"), {file, defaults.error});
  }
  return text;
}

std::string StartLine(const Settings& settings, const std::string& into, std::int64_t sizeAtOpen) {
  const std::string first = std::to_string(settings.pages.first);
  const std::string last = std::to_string(settings.pages.last);
  // Only a file that already holds bytes gets the "appending to" wording. A new or empty file, or
  // a size of 0, gets "into".
  if (sizeAtOpen > 0) {
    return Fill(Tr("harvesting pages {1} to {2} of http://{3}/qh/, appending to {4}, which holds {5} bytes"),
                {first, last, settings.site, into, GroupThousands(sizeAtOpen)});
  }
  return Fill(Tr("harvesting pages {1} to {2} of http://{3}/qh/ into {4}"),
              {first, last, settings.site, into});
}

std::string SiteSourceText(const Settings& settings) {
  const std::string file = Utf8FromPath(settings.settingsFile);
  switch (settings.siteOrigin) {
    case SettingOrigin::kSettingsFile:
      // Names the FILE:LINE note rather than the bare path, so the user is pointed to the line
      // that set the site.
      return Fill(Tr("The site is set by the key 'site' in the settings file {1}."), {settings.siteNote});
    case SettingOrigin::kOption:
      return Fill(Tr("The site was given with --site; without it, the key 'site' in the settings file {1} "
                     "sets it."),
                  {file});
    // The built-in case falls out of the switch to the sentence that tells the user how to set a
    // site.
    case SettingOrigin::kBuiltIn:
      break;
  }
  return Fill(Tr("The site is the built-in default; set yours with a line 'site = HOST[:PORT]' in the "
                 "settings file {1}."),
              {file});
}

int ExitCode(const RunSummary& summary, int signal) {
  // The checks run in order of rank: an append failure wins over a stop, and a stop wins over
  // failed requests. For example, SIGTERM after a failed request gives 128 + 15 = 143, not 3.
  if (!summary.ok()) return kExitAppendFailed;
  if (summary.stopped) return 128 + signal;
  return summary.requestsFailed > 0 ? kExitFetchFailed : kExitOk;
}

int RunHeadless(const Settings& settings, const PageSource& pages, const Console& console) {
  // Opened (and locked) before the first request: a file that cannot take the pages costs no request.
  Result<OutputFile> opened = OutputFile::Open(settings.output, settings.encoding);
  // Returns before any signal handler is installed or any line of the report is printed.
  if (!opened.ok()) {
    console.err << "qinghua: " << opened.error().message() << '\n';
    return kExitAppendFailed;
  }
  OutputFile& file = *opened;
  const std::string into =
      IsStandardOutput(settings.output) ? Tr("standard output") : Utf8FromPath(settings.output);
  // Lives only as long as this call, so signals stop this run and nothing after it.
  StopSignals signals;
  // The report is also what the run asks whether to stop; it answers true once a signal has been
  // caught.
  ConsoleReport report(console.err, console.errIsTerminal, settings.pages.count(),
                       [&signals] { return signals.Caught() != 0; });
  report.PrintLine(StartLine(settings, into, file.sizeAtOpen()));
  // A non-empty LockWarning is printed right after the start line, before any page is requested.
  if (const std::string unlocked = file.LockWarning(); !unlocked.empty()) report.PrintLine(unlocked);
  const RunSummary summary = ScrapeRun(pages, file, report, settings.pages, {.retries = settings.retries});
  // An append failure reports that failure and how to resume, and it takes the place of any stop
  // message.
  if (!summary.append.ok()) {
    report.PrintLine(FailedAppendLine(summary) + "; " + ResumeHint(summary));
  } else if (summary.stopped) {
    const std::string signal = SignalName(signals.Caught());
    // With pages done, the last page is nextPage() - 1. For example, a stop after page 5 reads
    // "after page 5", with a hint to go on from page 6. With none done, the page not yet reached
    // is named.
    report.PrintLine(summary.pagesDone > 0
                         ? Fill(Tr("stopped by {1} after page {2}; {3}"),
                                {signal, std::to_string(summary.nextPage() - 1), ResumeHint(summary)})
                         : Fill(Tr("stopped by {1} before page {2}; {3}"),
                                {signal, std::to_string(summary.nextPage()), ResumeHint(summary)}));
  }
  report.Finish(summary, into);
  // The pages fetched are those done minus those that failed. For example, 1000 pages done with
  // none failed read as "1,000 pages".
  if (FoundNoSaying(summary)) {
    report.PrintLine(
        NoSayingLine(summary.pagesDone - summary.requestsFailed, "http://" + settings.site + "/qh/"));
  }
  return ExitCode(summary, signals.Caught());
}

int RunCommandLine(std::span<const std::string> args, const Console& console, const WindowRunner& runWindow,
                   const UserSettings& defaults) {
  const ParsedCommandLine parsed = ParseCommandLine(args, defaults);
  // Only kRun falls through; the other three commands print and return here.
  switch (parsed.command) {
    case Command::kHelp:
      console.out << UsageText(defaults);
      return kExitOk;
    case Command::kVersion:
      console.out << "qinghua " << QINGHUA_VERSION << '\n';
      return kExitOk;
    case Command::kUsageError:
      console.err << "qinghua: " << parsed.error << '\n'
                  << Tr("Try 'qinghua --help' for more information.") << '\n';
      return kExitUsage;
    case Command::kRun:
      break;
  }
  // A broken settings file blocks a run but not --help or --version. The help text shows the same
  // error as "not used".
  if (!defaults.error.empty()) {
    console.err << "qinghua: " << defaults.error << '\n';
    return kExitUsage;
  }
  if (!defaults.warning.empty()) console.err << "qinghua: " << defaults.warning << '\n';
  // The window runner's return value becomes the process exit code as it is.
  if (!parsed.settings.headless) return runWindow(parsed.settings);
  return RunHeadless(parsed.settings, SitePages(TextFromUtf8(parsed.settings.site)), console);
}

int RunCommandLine(int argc, char* argv[], const WindowRunner& runWindow) {
  // Before anything is said, in the language the locale asks for; a missing catalogue leaves it English.
  UseLanguage(EnvironmentLanguage(), CatalogueDirectory());
  // Skips argv[0] only when argc is positive; with argc 0 the argument list is empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // File descriptor 2 is standard error, where the headless report goes, so a live bar is drawn
  // only when stderr is a terminal.
  return RunCommandLine(args, Console{.out = std::cout, .err = std::cerr, .errIsTerminal = IsTerminal(2)},
                        runWindow, LoadUserSettings(CurrentUserEnvironment(), DefaultSite()));
}

}  // namespace qh
