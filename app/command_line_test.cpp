/*
 * Checks the command line and headless runs from the outside. Tables of argument lists go through
 * ParseCommandLine and IsValidSite, and RunCommandLine is driven with string streams and a window
 * runner that records the Settings it receives. RunHeadless is run over fake page sources writing
 * into temporary folders. The tests then compare the file's bytes, the lines on stderr, the number
 * of requests made and the exit code. Every fixture loads its defaults from a folder with no
 * settings file, so the built-in defaults are in force.
 */
#include "qinghua/app/command_line.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "qinghua/app/output_file.h"
#include "qinghua/app/test_support.h"

namespace qh {
namespace {

using test::TempDir;

// The settings in force for a user without a settings file whose program folder takes the output file.
UserSettings WithoutSettingsFile(const TempDir& dir) {
  // Home and program folder are the same temporary folder, which holds no settings file. The
  // built-in defaults therefore apply, and the default output file lands in that folder.
  return LoadUserSettings({.home = dir.path(),
                           .configHome = {},
                           .programDirectory = dir.path(),
                           .mayWriteProgramDirectory = true},
                          DefaultSite());
}

// The command line over the defaults of a user without a settings file.
class CommandLineTest : public ::testing::Test {
 protected:
  ParsedCommandLine Parse(const std::vector<std::string>& args) const {
    // Parses against the same defaults for every row of a table.
    return ParseCommandLine(args, defaults_);
  }

  TempDir dir_;
  // Declared after dir_, so the folder exists before the defaults are loaded from it; members are
  // initialised in declaration order.
  const UserSettings defaults_ = WithoutSettingsFile(dir_);
};

TEST_F(CommandLineTest, ParsesOptions) {
  const std::filesystem::path defaultOutput = PathFromUtf8(defaults_.output.value);
  // Ties the empty-output rows below to this exact default path.
  ASSERT_EQ(defaultOutput, dir_.path() / u8"情话.txt");
  struct Case {
    std::vector<std::string> args;
    Command command;
    bool headless = false;
    // Unset fields keep defaults, so a short row such as {{}, Command::kRun} expects a window run
    // with the default site and output.
    std::string site = DefaultSite();
    std::filesystem::path output = {};  // empty: the default output file
    // A default PageRange, compared field by field with what the parser leaves when no --pages is
    // given.
    PageRange pages = {};
  };
  const std::vector<Case> cases = {
      {{}, Command::kRun},
      {{"--headless"}, Command::kRun, true},
      {{"--site", "example.org"}, Command::kRun, false, "example.org"},
      {{"--site=example.org:81", "--headless"}, Command::kRun, true, "example.org:81"},
      {{"--output", "out.txt"}, Command::kRun, false, DefaultSite(), "out.txt"},
      {{"--output=/tmp/a b.txt"}, Command::kRun, false, DefaultSite(), "/tmp/a b.txt"},
      {{"--site", "a.example", "--site", "b.example"}, Command::kRun, false, "b.example"},
      {{"--site", "http://example.org:81/"}, Command::kRun, false, "example.org:81"},
      {{"--site", "HTTP://example.org"}, Command::kRun, false, "example.org"},
      {{"--site", "example.org/"}, Command::kRun, false, "example.org"},
      {{"--site", "http://[::1]:8080/"}, Command::kRun, false, "[::1]:8080"},
      {{"--output", "-"}, Command::kRun, false, DefaultSite(), "-"},
      {{"--headless", "--pages", "2-1981"}, Command::kRun, true, DefaultSite(), {}, {2, 1981}},
      {{"--headless", "--pages=1208-1981"}, Command::kRun, true, DefaultSite(), {}, {1208, 1981}},
      {{"--headless", "--pages", "7-7"}, Command::kRun, true, DefaultSite(), {}, {7, 7}},
      {{"--help"}, Command::kHelp},
      {{"--headless", "--version"}, Command::kVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.error, "");
    // Help and version return empty settings, so only the command and the absence of an error are
    // checked for them.
    if (c.command != Command::kRun) continue;
    EXPECT_EQ(parsed.settings.headless, c.headless);
    EXPECT_EQ(parsed.settings.site, c.site);
    EXPECT_EQ(parsed.settings.output, c.output.empty() ? defaultOutput : c.output);
    EXPECT_EQ(parsed.settings.pages.first, c.pages.first);
    EXPECT_EQ(parsed.settings.pages.last, c.pages.last);
  }
}

// Each row names only a distinctive part of the message, matched as a substring.
TEST_F(CommandLineTest, RejectsWhatItDoesNotUnderstand) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--headless=yes"}, "unknown option '--headless=yes'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--site"}, "'--site' needs a value"},
      {{"--site="}, "'--site' needs a value"},
      {{"--site", "--headless"}, "'--site' needs a value"},
      {{"--output"}, "'--output' needs a value"},
      {{"--output="}, "'--output' needs a value"},
      {{"--site", "https://example.org"}, "'https://example.org' is not an http:// address"},
      {{"--site", "ftp://example.org/"}, "expected HOST[:PORT] or http://HOST[:PORT]/"},
      {{"--site", "example.org:0"}, "'example.org:0' is not a host"},
      {{"--site", "http://"}, "is not a host with an optional port"},
      {{"--site", "example.org/qh"}, "'example.org/qh' has a path"},
      {{"--site", "http://example.org/qh/"}, "has a path"},
      {{"--site", "example.org//"}, "has a path"},
      {{"--headless", "--pages"}, "'--pages' needs a value"},
      {{"--headless", "--pages", "1-10"}, "'1-10' is not a page range FROM-TO within 2-1981"},
      {{"--headless", "--pages", "2-1982"}, "is not a page range"},
      {{"--headless", "--pages", "10-9"}, "is not a page range"},
      {{"--headless", "--pages", "5"}, "is not a page range"},
      {{"--headless", "--pages", "5-"}, "is not a page range"},
      {{"--headless", "--pages", "+5-9"}, "is not a page range"},
      {{"--headless", "--pages", "5-9x"}, "is not a page range"},
      {{"--headless", "--pages", "00002-9"}, "is not a page range"},
      {{"--pages", "5-9"}, "'--pages' needs --headless"},
      {{"--encoding"}, "option '--encoding' needs a value: --encoding gbk|utf-8"},
      {{"--encoding", "latin1"}, "'latin1' is not an encoding: expected gbk or utf-8"},
      {{"--retries"}, "option '--retries' needs a value: --retries N"},
      {{"--retries", "11"}, "'11' is not a number of retries from 0 to 10"},
      {{"--retries", "-1"}, "'-1' is not a number of retries"},
      {{"--retries=1x"}, "'1x' is not a number of retries"},
      {{"--retries", "007"}, "'007' is not a number of retries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.command, Command::kUsageError);
    // Streams the full message on failure, so a mismatch shows the wording actually produced.
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
}

TEST_F(CommandLineTest, ParsesEncodingAndRetries) {
  struct Case {
    std::vector<std::string> args;
    OutputEncoding encoding;
    int retries;
  };
  // The rows show that ParseEncoding takes "UTF8" as well as "utf-8", and that a repeated
  // --encoding keeps its last value.
  const std::vector<Case> cases = {
      {{}, OutputEncoding::kGbk, 0},
      {{"--encoding", "utf-8"}, OutputEncoding::kUtf8, 0},
      {{"--encoding=UTF8", "--headless"}, OutputEncoding::kUtf8, 0},
      {{"--encoding", "utf-8", "--encoding", "gbk"}, OutputEncoding::kGbk, 0},
      {{"--retries", "2"}, OutputEncoding::kGbk, 2},
      {{"--retries=10", "--encoding=gbk"}, OutputEncoding::kGbk, 10},
      {{"--retries", "0"}, OutputEncoding::kGbk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParsedCommandLine parsed = Parse(c.args);
    ASSERT_EQ(parsed.command, Command::kRun) << parsed.error;
    EXPECT_EQ(parsed.settings.encoding, c.encoding);
    EXPECT_EQ(parsed.settings.retries, c.retries);
  }
}

TEST_F(CommandLineTest, SaysWhereTheSiteIsSet) {
  // siteOrigin is left at its default, kBuiltIn, for the first sentence.
  Settings settings{.site = "a.example", .settingsFile = "/home/u/.config/qinghua/qinghua.conf"};
  EXPECT_EQ(
      SiteSourceText(settings),
      "The site is the built-in default; set yours with a line 'site = HOST[:PORT]' in the settings file "
      "/home/u/.config/qinghua/qinghua.conf.");
  settings.siteOrigin = SettingOrigin::kSettingsFile;
  settings.siteNote = "/home/u/.config/qinghua/qinghua.conf:3";
  EXPECT_EQ(SiteSourceText(settings),
            "The site is set by the key 'site' in the settings file /home/u/.config/qinghua/qinghua.conf:3.");
  settings.siteOrigin = SettingOrigin::kOption;
  EXPECT_EQ(SiteSourceText(settings),
            "The site was given with --site; without it, the key 'site' in the settings file "
            "/home/u/.config/qinghua/qinghua.conf sets it.");
  // The parser records where the site came from.
  EXPECT_EQ(Parse({"--site", "b.example"}).settings.siteOrigin, SettingOrigin::kOption);
  // With no --site and no settings file, the origin comes from the defaults and is the built-in
  // one.
  EXPECT_EQ(Parse({}).settings.siteOrigin, SettingOrigin::kBuiltIn);
}

TEST_F(CommandLineTest, ChecksHostsAndPorts) {
  struct Case {
    std::string site;
    bool valid;
  };
  // The valid rows include a leading-zero port, "080", and mixed-case names. The last row is a
  // 64-character label, one over the limit.
  const std::vector<Case> cases = {
      {"127.0.0.1:8080", true},
      {"localhost", true},
      {"www.example-site.cn", true},
      {"a:65535", true},
      {"a:1", true},
      {"[::1]:8080", true},
      {"[2001:db8::1]", true},
      {"Upper.Example.COM:080", true},
      {"", false},
      {":8080", false},
      {"a:", false},
      {"a:65536", false},
      {"a:-1", false},
      {"a:8080x", false},
      {"a b", false},
      {"a..b", false},
      {"-a.b", false},
      {"a-.b", false},
      {"user@host", false},
      {"host:1@host", false},
      {"host#x", false},
      {"host?x", false},
      {"[::1]:", false},
      {"[::1]:0", false},
      {"host:80:81", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[]", false},
      {"[g::1]", false},
      {std::string(64, 'a') + ".b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    EXPECT_EQ(IsValidSite(c.site), c.valid);
  }
}

// The recording window runner returns 0, so a test can tell from windowSettings_ whether the
// window was reached.
class RunCommandLineTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    return RunCommandLine(
        args, Console{.out = out_, .err = err_, .errIsTerminal = false},
        [this](const Settings& settings) {
          windowSettings_.push_back(settings);
          return 0;
        },
        WithoutSettingsFile(home_));
  }

  TempDir home_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::vector<Settings> windowSettings_;
};

TEST_F(RunCommandLineTest, UsageErrorsExitWithTwoAndDoNothing) {
  TempDir dir;
  // The three rows are an unknown option, a site with a space, and --output with no value. Each
  // would otherwise be a headless run writing into dir.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--headless", "--bogus", "--output", (dir / "out.txt").string()},
           {"--headless", "--site", "bad host", "--output", (dir / "out.txt").string()},
           {"--headless", "--output"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Clears stderr per row, so each row's message is checked on its own.
    err_.str("");
    EXPECT_EQ(Run(args), kExitUsage);
    EXPECT_NE(err_.str().find("qinghua: "), std::string::npos);
    EXPECT_NE(err_.str().find("--help"), std::string::npos) << "points to the help";
  }
  EXPECT_TRUE(out_.str().empty());
  EXPECT_TRUE(windowSettings_.empty());
  // An empty folder shows that no output file was created before the usage error.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(RunCommandLineTest, HelpAndVersionPrintAndExitWithZero) {
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_NE(
      out_.str().find("Usage: qinghua [--headless] [--site HOST[:PORT]] [--output FILE] [--pages FROM-TO]"),
      std::string::npos);
  out_.str("");
  EXPECT_EQ(Run({"--version"}), kExitOk);
  // The version must be three dot-separated numbers and a newline, with nothing else on standard
  // output.
  EXPECT_TRUE(std::regex_match(out_.str(), std::regex("qinghua [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out_.str();
  EXPECT_TRUE(err_.str().empty());
  EXPECT_TRUE(windowSettings_.empty());
}

TEST_F(RunCommandLineTest, WithoutHeadlessTheWindowGetsTheSettings) {
  // The scheme and slash are stripped before the window sees the site, and the output path is
  // passed on unchanged.
  EXPECT_EQ(Run({"--site", "http://example.org:81/", "--output", "x.txt"}), 0);
  ASSERT_EQ(windowSettings_.size(), 1u);
  EXPECT_EQ(windowSettings_[0].site, "example.org:81");
  EXPECT_EQ(windowSettings_[0].output, "x.txt");
}

// Answers every page with one saying; `during` runs while a page's request is in progress.
PageSource FakePages(std::function<void(int)> during = {}) {
  // Each page's text is CRLF, the page number, CRLF, so Pages can predict the whole file.
  return [during](const Text& page) {
    // The page handed to the source holds its number as text.
    const int number = std::stoi(page.str());
    if (during) during(number);
    return ScrapedPage{.text = Text::FromCp936("\r\n" + page.str() + "\r\n"),
                       .sayings = 1,
                       .status = Text::FromCp936("200 OK"),
                       .statusCode = 200};
  };
}

std::string Pages(int from, int to) {
  std::string text;
  // Builds the bytes FakePages appends for an inclusive range. For example, Pages(2, 3) is
  // "\r\n2\r\n\r\n3\r\n".
  for (int page = from; page <= to; ++page) text += "\r\n" + std::to_string(page) + "\r\n";
  return text;
}

int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  // Advances one character past each hit, so overlapping matches are counted too.
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++count;
  return count;
}

TEST(RunHeadlessTest, ReportsALinePerHundredPagesAndASummary) {
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  // The default range covers pages 2 to 1981, which is 1980 pages.
  const Settings settings{.headless = true, .site = "127.0.0.1:8080", .output = dir / "out.txt", .pages = {}};
  EXPECT_EQ(RunHeadless(settings, FakePages(), Console{.out = out, .err = err, .errIsTerminal = false}),
            kExitOk);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), Pages(2, 1981));
  const std::string log = err.str();
  // One progress line for each full hundred: 100, 200, up to 1900, which makes 19. The summary
  // line does not contain "/1980 pages, ".
  EXPECT_EQ(CountOf(log, "/1980 pages, "), 19) << log;
  EXPECT_NE(log.find("qinghua: 100/1980 pages, "), std::string::npos) << log;
  EXPECT_EQ(log.find('\r'), std::string::npos) << "no bar when not on a terminal";
  // The path is matched as it is, not as a pattern: a Windows path's backslashes are no escapes.
  const std::string summary =
      "qinghua: 1980 pages requested: 1980 fetched, 0 failed, 1980 sayings appended, " +
      std::to_string(Pages(2, 1981).size()) + " bytes written to " + (dir / "out.txt").string() + " in ";
  // rfind takes the last occurrence, the summary printed at the end.
  const std::size_t at = log.rfind(summary);
  ASSERT_NE(at, std::string::npos) << log;
  // After the path, only the elapsed time with one decimal and " s" may follow.
  EXPECT_TRUE(std::regex_match(log.substr(at + summary.size()), std::regex("[0-9]+\\.[0-9] s\n"))) << log;
  EXPECT_TRUE(out.str().empty());
}

TEST(RunHeadlessTest, DrawsALiveBarOnATerminal) {
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  const Settings settings{.headless = true, .site = "127.0.0.1:8080", .output = dir / "out.txt", .pages = {}};
  EXPECT_EQ(RunHeadless(settings, FakePages(), Console{.out = out, .err = err, .errIsTerminal = true}),
            kExitOk);
  const std::string log = err.str();
  // A full bar is thirty '#' characters, redrawn in place after a carriage return.
  EXPECT_NE(log.find("\r[##############################] 1980/1980 pages, "), std::string::npos) << log;
  // The bar's line is ended with the ANSI erase-to-end-of-line sequence and a newline before the
  // summary follows.
  EXPECT_NE(log.find(" left\033[K\nqinghua: 1980 pages requested"), std::string::npos) << log;
}

TEST(RunHeadlessTest, APageRangeIsAllThatIsFetchedAndCounted) {
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  std::vector<int> requested;
  const Settings settings{
      .headless = true, .site = "127.0.0.1:8080", .output = dir / "out.txt", .pages = {1781, 1981}};
  EXPECT_EQ(RunHeadless(settings, FakePages([&](int page) { requested.push_back(page); }),
                        Console{.out = out, .err = err, .errIsTerminal = false}),
            kExitOk);
  ASSERT_EQ(requested.size(), 201u);
  EXPECT_EQ(requested.front(), 1781);
  EXPECT_EQ(requested.back(), 1981);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), Pages(1781, 1981));
  const std::string log = err.str();
  EXPECT_NE(log.find("qinghua: harvesting pages 1781 to 1981 of "), std::string::npos) << log;
  EXPECT_NE(log.find("qinghua: 200/201 pages, "), std::string::npos) << log;
  EXPECT_NE(log.find("qinghua: 201 pages requested: 201 fetched, 0 failed, 201 sayings appended"),
            std::string::npos)
      << log;
}

// Why a directory, or a file in a missing folder, cannot be opened for appending, in the platform's words.
#ifdef _WIN32
const std::string kIsADirectory = std::system_category().message(ERROR_ACCESS_DENIED);
const std::string kNoSuchFolder = std::system_category().message(ERROR_PATH_NOT_FOUND);
#else
const std::string kIsADirectory = "Is a directory";
const std::string kNoSuchFolder = "No such file or directory";
#endif

TEST(RunHeadlessTest, AnOutputThatCannotBeOpenedCostsNoRequest) {
  TempDir dir;
  // Held open for the whole test, so the third row finds the file in use by another run.
  const Result<OutputFile> held = OutputFile::Open(dir / "held.txt");
  ASSERT_TRUE(held.ok()) << held.error().message();
  struct Case {
    std::string name;
    std::filesystem::path output;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a directory", dir.path(),
       "qinghua: cannot open " + dir.path().string() + ": " + kIsADirectory + "\n"},
      {"a missing folder", dir / "missing" / "out.txt",
       "qinghua: cannot open " + (dir / "missing" / "out.txt").string() + ": " + kNoSuchFolder + "\n"},
      {"a file another run appends to", dir / "held.txt",
       "qinghua: another qinghua run is appending to " + (dir / "held.txt").string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream err;
    int requests = 0;
    const Settings settings{.headless = true, .site = "127.0.0.1:8080", .output = c.output, .pages = {}};
    EXPECT_EQ(RunHeadless(settings, FakePages([&](int) { ++requests; }),
                          Console{.out = out, .err = err, .errIsTerminal = false}),
              kExitAppendFailed);
    // The output is checked before the first request, so the fake source is never called.
    EXPECT_EQ(requests, 0);
    // The whole of stderr must be that one line; no start line is printed.
    EXPECT_EQ(err.str(), c.line);
  }
}

TEST(RunHeadlessTest, FailedRequestsAreGroupedByStatus) {
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  const Settings settings{.headless = true, .site = "127.0.0.1:1", .output = dir / "out.txt", .pages = {}};
  // Pages 2 to 800 get no answer, 801 and 802 a 404, 803 is fine, 804 a 404 again, the rest no answer.
  const PageSource pages = [](const Text& page) {
    const int number = std::stoi(page.str());
    // Every page gets this made-up status by default; only its text is compared in the log.
    std::pair<std::string, int> status = {"712 no answer!", 712};
    // Page 803 splits the 404 pages into the group 801 to 802 and the single page 804.
    if (number == 801 || number == 802 || number == 804) status = {"404 Not Found", 404};
    if (number == 803) status = {"200 OK", 200};
    return ScrapedPage{
        .text = {}, .sayings = 0, .status = Text::FromCp936(status.first), .statusCode = status.second};
  };
  EXPECT_EQ(RunHeadless(settings, pages, Console{.out = out, .err = err, .errIsTerminal = false}),
            kExitFetchFailed);
  const std::string log = err.str();
  EXPECT_NE(log.find("qinghua: pages 2 to 800: 712 no answer!\n"), std::string::npos) << log;
  EXPECT_NE(log.find("qinghua: pages 801 to 802: 404 Not Found\nqinghua: page 804: 404 Not Found\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("qinghua: pages 805 to 1981: 712 no answer!\nqinghua: 1980 pages requested: 1 fetched, "
                     "1979 failed"),
            std::string::npos)
      << log;
  // Consecutive pages with the same status share one line, so the status appears only for its two
  // groups.
  EXPECT_EQ(CountOf(log, "no answer!"), 2) << log;
  // No page carried text, so the file exists but stays empty.
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), "");
}

TEST(RunHeadlessTest, APageWhoseSearchWasCutShortIsNamedAndItsSayingsKept) {
  // The fixed pattern is linear on every page tried, up to lines of 2 MB, so the cut is made by hand here.
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  const Settings settings{
      .headless = true, .site = "127.0.0.1:8080", .output = dir / "out.txt", .pages = {25, 30}};
  const PageSource pages = [](const Text& page) {
    const int number = std::stoi(page.str());
    // Only page 27 reports a cut search, yet its three sayings are still appended.
    const bool cut = number == 27;
    const bool notFound = number == 26 || number == 28;
    return ScrapedPage{.text = Text::FromCp936(cut ? "\r\na\r\nb\r\nc\r\n" : ""),
                       .sayings = cut ? 3 : 0,
                       .status = Text::FromCp936(notFound ? "404 Not Found" : "200 OK"),
                       .statusCode = notFound ? 404 : 200,
                       .searchLimitReached = cut};
  };
  EXPECT_EQ(RunHeadless(settings, pages, Console{.out = out, .err = err, .errIsTerminal = false}),
            kExitFetchFailed)
      << "a page cut short is no failed page; pages 26 and 28 are";
  const std::string log = err.str();
  EXPECT_NE(log.find("qinghua: page 26: 404 Not Found\n"
                     "qinghua: page 27: search limit reached, 3 sayings kept\n"
                     "qinghua: page 28: 404 Not Found\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(CountOf(log, "search limit"), 1) << log;
  // Six pages in 25 to 30: the two 404 pages fail, and the other four, page 27 among them, count
  // as fetched.
  EXPECT_NE(log.find("qinghua: 6 pages requested: 4 fetched, 2 failed, 3 sayings appended"),
            std::string::npos)
      << log;
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), "\r\na\r\nb\r\nc\r\n");
}

TEST(RunHeadlessTest, ExitCodes) {
  const auto fetched = [](int) { return true; };
  struct Case {
    std::string name;
    // Counts appends from 1; 0 leaves every append working.
    int failAppendAt = 0;  // the how-manieth append fails
    bool failSync = false;
    std::function<bool(int page)> fetched;
    int signal = 0;  // caught during the run
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"every page fetched and appended", 0, false, fetched, 0, kExitOk},
      {"a page not fetched", 0, false, [](int page) { return page != 1500; }, 0, kExitFetchFailed},
      {"no page fetched", 0, false, [](int) { return false; }, 0, kExitFetchFailed},
      {"an append fails", 10, false, fetched, 0, kExitAppendFailed},
      {"an append fails and a page was not fetched", 10, false, [](int page) { return page != 3; }, 0,
       kExitAppendFailed},
      {"the end-of-run flush fails", 0, true, fetched, 0, kExitAppendFailed},
      {"SIGINT", 0, false, fetched, SIGINT, 130},
      {"SIGTERM after a failed request", 0, false, [](int page) { return page != 3; }, SIGTERM, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FailingSink sink;
    sink.failAt = c.failAppendAt;
    sink.failSync = c.failSync;
    // Stands in for the console report: the run asks it whether to stop, and it says yes once page
    // 20 sets the flag.
    struct : ScrapeProgress {
      void PageDone(const PageReport&) override {}
      bool StopRequested() override { return stop; }
      bool stop = false;
    } progress;
    const PageSource pages = [&](const Text& page) {
      const int number = std::stoi(page.str());
      // Sets the stop flag only in rows with a signal. The signal number itself reaches only
      // ExitCode.
      if (number == 20 && c.signal != 0) progress.stop = true;
      const bool fetched = c.fetched(number);
      return ScrapedPage{.text = Text::FromCp936("x"),
                         .sayings = 1,
                         .status = Text::FromCp936(fetched ? "200 OK" : "404 Not Found"),
                         .statusCode = fetched ? 200 : 404};
    };
    // Calls ScrapeRun directly with its default range, so FailingSink can fail the appends and the
    // end-of-run sync.
    const RunSummary summary = ScrapeRun(pages, sink, progress);
    EXPECT_EQ(ExitCode(summary, c.signal), c.exitCode);
  }
}

TEST(RunHeadlessTest, TheStartLineSaysWhatTheFileHoldsAlready) {
  TempDir dir;
  struct Case {
    std::optional<std::string> before;
    std::string line;
  };
  const std::string file = (dir / "out.txt").string();
  // A missing file and an empty file both get "into"; only a file with bytes already in it gets
  // "appending to".
  const std::vector<Case> cases = {
      {std::nullopt, "qinghua: harvesting pages 2 to 3 of http://127.0.0.1:8080/qh/ into " + file + "\n"},
      {"", "qinghua: harvesting pages 2 to 3 of http://127.0.0.1:8080/qh/ into " + file + "\n"},
      {std::string(417064, 'x'),
       "qinghua: harvesting pages 2 to 3 of http://127.0.0.1:8080/qh/, appending to " + file +
           ", which holds 417,064 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each row starts from no file, so an earlier row's output does not count as bytes already
    // held.
    std::filesystem::remove(dir / "out.txt");
    if (c.before) test::WriteFileBytes(dir / "out.txt", *c.before);
    std::ostringstream out;
    std::ostringstream err;
    const Settings settings{
        .headless = true, .site = "127.0.0.1:8080", .output = dir / "out.txt", .pages = {2, 3}};
    EXPECT_EQ(RunHeadless(settings, FakePages(), Console{.out = out, .err = err, .errIsTerminal = false}),
              kExitOk);
    EXPECT_TRUE(err.str().starts_with(c.line)) << err.str();
  }
}

TEST(RunHeadlessTest, ARunWithoutASayingSaysSoAndNamesTheSite) {
  TempDir dir;
  struct Case {
    std::string name;
    int status;   // of every page
    int sayings;  // on every page
    bool line;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"pages without a saying", 200, 0, true, kExitOk},
      {"pages with sayings", 200, 1, false, kExitOk},
      {"no page fetched", 404, 0, false, kExitFetchFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::ostringstream err;
    const Settings settings{
        .headless = true, .site = "wrong.example", .output = dir / "out.txt", .pages = {2, 1001}};
    const PageSource pages = [&c](const Text&) {
      return ScrapedPage{
          .text = {}, .sayings = c.sayings, .status = Text::FromCp936("x"), .statusCode = c.status};
    };
    EXPECT_EQ(RunHeadless(settings, pages, Console{.out = out, .err = err, .errIsTerminal = false}),
              c.exitCode);
    const std::string line =
        "qinghua: no saying was found on any of the 1,000 pages fetched from http://wrong.example/qh/: is it "
        "the "
        "content site?\n";
    // The line must be the very last thing printed, and only when pages were fetched without a
    // single saying.
    EXPECT_EQ(err.str().ends_with(line), c.line) << err.str();
  }
}

TEST(RunHeadlessTest, RetriesAreLinesOfTheirOwnAndCountedInTheSummary) {
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  // Page 3 fails at first with a Retry-After of 0, so that the real wait takes no time.
  std::map<int, int> attempts;
  const PageSource pages = [&attempts](const Text& page) {
    const int number = std::stoi(page.str());
    // Only the first request for page 3 gets a 503, and the retry gets 200 OK.
    const bool busy = number == 3 && ++attempts[number] == 1;
    return ScrapedPage{.text = Text::FromCp936("\r\n" + page.str() + "\r\n"),
                       .sayings = 1,
                       .status = Text::FromCp936(busy ? "503 Service Unavailable" : "200 OK"),
                       .statusCode = busy ? 503 : 200,
                       .retryAfterSeconds = 0};
  };
  const Settings settings{
      .headless = true, .site = "127.0.0.1:8080", .output = dir / "out.txt", .pages = {2, 4}, .retries = 2};
  EXPECT_EQ(RunHeadless(settings, pages, Console{.out = out, .err = err, .errIsTerminal = false}), kExitOk);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), Pages(2, 4));
  const std::string log = err.str();
  EXPECT_NE(log.find("\nqinghua: page 3: 503 Service Unavailable; retry 1 of 2 in 0 s\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("qinghua: 3 pages requested: 3 fetched, 0 failed, 1 needed retries, 3 sayings appended"),
            std::string::npos)
      << log;
}

TEST(RunHeadlessTest, AUtf8RunOnAFileInAnotherEncodingMakesNoRequest) {
  TempDir dir;
  // The file is seeded with bytes the UTF-8 check rejects at byte 0, as the expected message
  // shows.
  test::WriteFileBytes(dir / "out.txt", "\xC7\xE9\xBB\xB0");
  std::ostringstream out;
  std::ostringstream err;
  int requests = 0;
  const Settings settings{.headless = true,
                          .site = "127.0.0.1:8080",
                          .output = dir / "out.txt",
                          .pages = {},
                          .encoding = OutputEncoding::kUtf8};
  EXPECT_EQ(RunHeadless(settings, FakePages([&](int) { ++requests; }),
                        Console{.out = out, .err = err, .errIsTerminal = false}),
            kExitAppendFailed);
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(err.str().starts_with("qinghua: " + (dir / "out.txt").string() + " is not UTF-8 text (byte 0 "))
      << err.str();
  // The file is left exactly as it was; the run neither truncates nor appends.
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), "\xC7\xE9\xBB\xB0");
}

#ifndef _WIN32
// POSIX signals raised in the process; on Windows Ctrl-C comes through the console (see the end-to-end
// checks).
TEST(RunHeadlessTest, SignalsStopAfterThePageInProgress) {
  struct sigaction before {};
  // Saves the SIGINT disposition before any run, so it can be compared afterwards.
  sigaction(SIGINT, nullptr, &before);
  struct Case {
    int signal;
    int exitCode;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    const Settings settings{
        .headless = true, .site = "127.0.0.1:8080", .output = dir / "out.txt", .pages = {}};
    const PageSource pages = FakePages([&c](int page) {
      // Raised while page 5 is being requested, so page 5 is still appended and the run stops
      // before page 6.
      if (page == 5) ::raise(c.signal);
    });
    EXPECT_EQ(RunHeadless(settings, pages, Console{.out = out, .err = err, .errIsTerminal = false}),
              c.exitCode);
    EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), Pages(2, 5));
    // The resume hint starts at the page after the last one done.
    EXPECT_NE(err.str().find("qinghua: stopped by " + c.name + " after page 5; go on with --pages 6-1981\n"),
              std::string::npos)
        << err.str();
    // Pages 2 to 5 are four pages, all fetched and appended before the stop.
    EXPECT_NE(err.str().find("4 pages requested: 4 fetched, 0 failed, 4 sayings appended"), std::string::npos)
        << err.str();
  }
  // The handlers are gone again once the run is over.
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  // The disposition after the runs must equal the one saved before them.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}
#endif  // _WIN32

}  // namespace
}  // namespace qh
