// The built qinghua executable, run as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qinghua/app/test_support.h"
#include "qinghua/testing/loopback_server.h"
#include "qinghua/tools/sample-site/sample_site.h"

namespace qh {
namespace {

using test::LoopbackServer;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

// QINGHUA_BINARY is a macro the build defines; every test here runs that file.
const std::string kBinary = QINGHUA_BINARY;

// Copies a u8 string's bytes into a std::string, so UTF-8 literals can be compared with the raw
// bytes a process writes.
std::string U8(std::u8string_view utf8) {
  return std::string(utf8.begin(), utf8.end());
}

// The sample site, served from this process.
LoopbackServer::Handler SampleSite(std::function<void(int page)> before = {}) {
  // The before hook runs only for paths that PageOfPath maps to a page number, and before the
  // reply is made, so a test can count, hold or signal at a given page while that request waits.
  // Paths the sample site does not serve get 404.
  return [before](const test::ServedRequest& req, test::Reply& reply) {
    if (before) {
      if (const std::optional<int> page = test::PageOfPath(req.path)) before(*page);
    }
    if (const std::optional<Text> body = sample::Serve(req.path)) {
      reply.SetContent(body->str(), "text/html");
    } else {
      reply.status = 404;
    }
  };
}

// What the file holds after pages `from` to `to` of the sample site.
std::string SampleHarvest(int from, int to) {
  // Each page's block starts with \r\n and then has each saying followed by \r\n; the range is
  // inclusive, so 2 to 2 is one page.
  std::string text;
  for (int page = from; page <= to; ++page) {
    text += "\r\n";
    for (const Text& saying : sample::Sayings(page)) text += saying.str() + "\r\n";
  }
  return text;
}

// A default run covers pages 2 to 1981, 1980 pages, and must write exactly SampleHarvest over that
// range, with nothing on stdout.
TEST(QinghuaTest, HarvestsTheSampleSiteByteForByte) {
  LoopbackServer site(SampleSite());
  TempDir dir;
  const auto output = dir / "情话.txt";
  const ProcessResult result =
      RunProcess({kBinary, "--headless", "--site", site.site(), "--output", output.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::optional<std::string> file = test::ReadFileBytes(output);
  ASSERT_TRUE(file.has_value());
  // Compared as a whole, but a mismatch is easier to read as a size first.
  EXPECT_EQ(file->size(), SampleHarvest(2, 1981).size());
  // EXPECT_TRUE on == keeps gtest from printing both whole strings on a mismatch.
  EXPECT_TRUE(*file == SampleHarvest(2, 1981));
  EXPECT_NE(result.err.find("1980 pages requested: 1980 fetched, 0 failed, "), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
}

// The sample site that counts the page requests it gets.
class CountingSite {
 public:
  // The hook only counts; requests_ is atomic because the server calls it while the test thread
  // reads the count.
  CountingSite() : server_(SampleSite([this](int) { ++requests_; })) {}
  std::string site() const { return server_.site(); }
  int requests() const { return requests_; }
  void Reset() { requests_ = 0; }

 private:
  // Declared before server_, so it is initialized before the server can call the hook and is
  // destroyed after it.
  std::atomic<int> requests_ = 0;
  LoopbackServer server_;
};

// Across the cases the exit codes are 0 for a finished run or help, 2 for bad arguments, 1 when
// the output cannot be opened or written, 3 when pages fail, and 255 when no window can be shown.
TEST(QinghuaTest, ExitCodesMessagesAndRequests) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a directory");
  test::WriteFileBytes(dir / "read-only.txt", "kept");
  std::filesystem::permissions(dir / "read-only.txt", std::filesystem::perms::owner_read);
  CountingSite site;
  LoopbackServer notFound([](const test::ServedRequest&, test::Reply& reply) { reply.status = 404; });
  const std::string output = (dir / "out.txt").string();
  // Emptying these three variables leaves the program no display to open a window on.
  const std::map<std::string, std::string> noDisplay = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  const std::string all = "--pages=2-1981";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exitCode;
    std::string err;                  // a piece of what stderr says
    int requests = 0;                 // page requests the sample site got
    std::optional<std::string> file;  // what out.txt holds afterwards; nothing: no file
    std::string out;                  // what stdout gets
    std::map<std::string, std::string> environment;
  };
  // "a dead site" and "every page 404" expect an empty out.txt, so the file is made even when no
  // page arrives; "a full device" expects one request, since the first page was fetched before its
  // write failed; "standard output" expects 29 requests for pages 2 to 30.
  const std::vector<Case> cases = {
      {"help", {"--help"}, 0, "", 0, {}, "", {}},
      {"unknown option",
       {"--headless", "--fast", "--output", output},
       2,
       "unknown option '--fast'",
       0,
       {},
       "",
       {}},
      {"missing value",
       {"--headless", "--output", output, "--site"},
       2,
       "'--site' needs a value",
       0,
       {},
       "",
       {}},
      {"a path on the site",
       {"--headless", "--site", "a/b", "--output", output},
       2,
       "'a/b' has a path",
       0,
       {},
       "",
       {}},
      {"another scheme",
       {"--headless", "--site", "https://" + site.site(), "--output", output},
       2,
       "is not an http:// address",
       0,
       {},
       "",
       {}},
      {"a bad range",
       {"--headless", "--site", site.site(), "--pages", "0-5", "--output", output},
       2,
       "'0-5' is not a page range FROM-TO within 2-1981",
       0,
       {},
       "",
       {}},
      {"every page fetched",
       {"--headless", "--site", "http://" + site.site() + "/", "--output", output, all},
       0,
       "1980 pages requested: 1980 fetched, 0 failed, ",
       1980,
       SampleHarvest(2, 1981),
       "",
       {}},
      {"the last pages",
       {"--headless", "--site", site.site(), "--pages", "1975-1981", "--output", output},
       0,
       "qinghua: 7 pages requested: 7 fetched, 0 failed, ",
       7,
       SampleHarvest(1975, 1981),
       "",
       {}},
      {"one page",
       {"--headless", "--site", site.site(), "--pages", "2-2", "--output", output},
       0,
       "qinghua: 1 page requested: 1 fetched, 0 failed, ",
       1,
       SampleHarvest(2, 2),
       "",
       {}},
      {"standard output",
       {"--headless", "--site", site.site(), "--pages", "2-30", "--output", "-"},
       0,
       "bytes written to standard output",
       29,
       {},
       SampleHarvest(2, 30),
       {}},
      {"a dead site",
       {"--headless", "--site", "127.0.0.1:1", "--output", output},
       3,
       "\nqinghua: pages 2 to 1981: 71",
       0,
       "",
       "",
       {}},
      {"every page 404",
       {"--headless", "--site", notFound.site(), "--output", output},
       3,
       "\nqinghua: pages 2 to 1981: 404 Not Found\nqinghua: 1980 pages requested: 0 fetched, 1980 failed",
       0,
       "",
       "",
       {}},
      {"a missing folder",
       {"--headless", "--site", site.site(), "--output", (dir / "no" / "out.txt").string()},
       1,
       "qinghua: cannot open " + (dir / "no" / "out.txt").string() + ": No such file or directory\n",
       0,
       {},
       "",
       {}},
      {"a directory",
       {"--headless", "--site", site.site(), "--output", (dir / "a directory").string()},
       1,
       "Is a directory",
       0,
       {},
       "",
       {}},
      {"a read-only file",
       {"--headless", "--site", site.site(), "--output", (dir / "read-only.txt").string()},
       1,
       "Permission denied",
       0,
       {},
       "",
       {}},
      {"a full device",
       {"--headless", "--site", site.site(), "--output", "/dev/full"},
       1,
       "qinghua: stopped at page 2: cannot write to /dev/full: No space left on device; no page of this run "
       "is "
       "in the file; go on with --pages 2-1981\n",
       1,
       {},
       "",
       {}},
      {"no display", {"--output", output}, 255, "use --headless", 0, {}, "", noDisplay},
      {"a display nobody answers on",
       {"--output", output},
       255,
       "use --headless",
       0,
       {},
       "",
       {{"DISPLAY", "127.0.0.1:77"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "a read-only file" && geteuid() == 0) continue;  // permissions do not bind root
    // Removing out.txt first means each case's file check sees only what that case made, and a
    // missing file matches the empty optional most cases expect.
    std::filesystem::remove(output);
    site.Reset();
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult result = RunProcess(argv, c.environment);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(site.requests(), c.requests);
    EXPECT_EQ(test::ReadFileBytes(output), c.file);
    // help is left out of the stdout check because its usage text goes to stdout.
    if (c.name != "help") {
      EXPECT_TRUE(result.out == c.out) << result.out.size() << " bytes on stdout";
    }
    // When a page was requested, as on the full device, three lines are expected in all; otherwise
    // only the one line.
    if (c.exitCode == 1 || c.exitCode == 255) {
      // What went wrong, in one line.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.requests > 0 ? 3 : 1) << result.err;
    }
  }
  // After all cases the read-only file and the directory are unchanged, so no failing case wrote
  // into them.
  EXPECT_EQ(test::ReadFileBytes(dir / "read-only.txt"), "kept");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "a directory"));
}

// A UTF-8 run writes what iconv makes of the default run's code page 936 file.
TEST(QinghuaTest, AUtf8HarvestIsTheDefaultOneThroughIconv) {
  LoopbackServer site(SampleSite());
  TempDir dir;
  const auto gbk = dir / "gbk.txt";
  const auto utf8 = dir / "utf8.txt";
  ASSERT_EQ(RunProcess({kBinary, "--headless", "--site", site.site(), "--output", gbk}).exitCode, 0);
  const ProcessResult run =
      RunProcess({kBinary, "--headless", "--site", site.site(), "--output", utf8, "--encoding", "utf-8"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // iconv's conversion of the default run's file is the reference the UTF-8 file must equal byte
  // for byte.
  const ProcessResult iconv = RunProcess({"/usr/bin/iconv", "-f", "gbk", "-t", "utf-8", gbk});
  ASSERT_EQ(iconv.exitCode, 0) << iconv.err;
  const std::optional<std::string> file = test::ReadFileBytes(utf8);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), iconv.out.size());
  EXPECT_TRUE(*file == iconv.out);
  EXPECT_NE(file->find(U8(u8"，我很想你。\r\n")), std::string::npos) << "a saying a UTF-8 grep finds";

  // A second UTF-8 run appends; a UTF-8 run on the code page 936 file asks for nothing and says why.
  CountingSite counting;
  // Appending pages 2 to 3 to a UTF-8 file passes the scan and makes exactly 2 requests.
  const ProcessResult again = RunProcess({kBinary, "--headless", "--site", counting.site(), "--output", utf8,
                                          "--encoding=utf-8", "--pages", "2-3"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(counting.requests(), 2);
  counting.Reset();
  // The code page 936 file is refused at open, before any request, and the message gives offset 2,
  // the first byte after the leading \r\n.
  const ProcessResult refused =
      RunProcess({kBinary, "--headless", "--site", counting.site(), "--output", gbk, "--encoding", "utf-8"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(counting.requests(), 0);
  EXPECT_TRUE(
      refused.err.starts_with("qinghua: " + gbk.string() + " is not UTF-8 text (byte 2 is not UTF-8)"))
      << refused.err;
  EXPECT_NE(refused.err.find("iconv -f gbk -t utf-8"), std::string::npos) << refused.err;
}

// The program's own messages follow the locale; the window's texts and the file do not.
TEST(QinghuaTest, MessagesAreChineseUnderZhCnUtf8AndEnglishOtherwise) {
  LoopbackServer site(SampleSite());
  TempDir dir;
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    bool chinese;
  };
  // Chinese only for a zh_CN locale with a UTF-8 codeset; LC_ALL overrides LANG, LC_MESSAGES alone
  // is enough, and GB18030 or LANGUAGE alone gives English.
  const std::vector<Case> cases = {
      {"zh_CN.UTF-8", {{"LANG", "zh_CN.UTF-8"}}, true},
      {"LC_MESSAGES=zh_CN.utf8", {{"LC_MESSAGES", "zh_CN.utf8"}}, true},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}, false},
      {"LC_ALL=C.UTF-8 over LANG=zh_CN.UTF-8", {{"LC_ALL", "C.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, false},
      {"zh_CN.GB18030", {{"LANG", "zh_CN.GB18030"}}, false},
      {"en_US.UTF-8 with LANGUAGE=zh_CN", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult usage = RunProcess({kBinary, "--headless", "--fast"}, c.environment);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err,
              c.chinese ? U8(u8"qinghua: 未知选项“--fast”\n请运行“qinghua --help”了解更多信息。\n")
                        : "qinghua: unknown option '--fast'\nTry 'qinghua --help' for more information.\n");
    const ProcessResult help = RunProcess({kBinary, "--help"}, c.environment);
    EXPECT_TRUE(
        help.out.starts_with(c.chinese ? U8(u8"用法：qinghua [--headless]") : "Usage: qinghua [--headless]"))
        << help.out;
    const auto output = dir / (c.name + ".txt");
    const ProcessResult run = RunProcess(
        {kBinary, "--headless", "--site", site.site(), "--pages", "2-3", "--output", output}, c.environment);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Pages 2 and 3 of the sample site hold 13 sayings together.
    EXPECT_NE(
        run.err.find(c.chinese ? U8(u8"qinghua: 请求了 2 页：2 页成功，0 页失败，追加 13 条情话")
                               : "qinghua: 2 pages requested: 2 fetched, 0 failed, 13 sayings appended"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(test::ReadFileBytes(output), SampleHarvest(2, 3));
    // The system's reasons come in the same language, and whole: a message never turns into "?".
    const ProcessResult dead =
        RunProcess({kBinary, "--headless", "--site", "127.0.0.1:1", "--pages", "2-2", "--output", output},
                   c.environment);
    EXPECT_EQ(dead.exitCode, 3);
    EXPECT_EQ(dead.err.find('?'), std::string::npos) << dead.err;
  }
}

// The first run is held inside its request for page 5 while it holds the lock; the second run,
// with the same arguments, must fail at open and send no request.
TEST(QinghuaTest, ASecondRunOnTheSameFileMakesNoRequest) {
  constexpr int kHeldAt = 5;
  std::atomic<int> requests = 0;
  std::atomic<bool> held = false;
  std::atomic<bool> release = false;
  // The first run waits at page 5 until the second one has ended.
  LoopbackServer site(SampleSite([&](int page) {
    ++requests;
    // exchange(true) lets only the first request for page 5 wait, and it also sets held, which the
    // test thread waits on.
    if (page != kHeldAt || held.exchange(true)) return;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  TempDir dir;
  const auto output = dir / "out.txt";
  const std::vector<std::string> args = {kBinary,   "--headless", "--site",   site.site(),
                                         "--pages", "2-20",       "--output", output.string()};
  test::ChildProcess first(args, {});
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const ProcessResult second = RunProcess(args);
  // Pages 2 to 5 make 4 requests by the time the first run is held, and requests - 5 + 1 takes
  // them off, so any request by the second run shows as more than 0.
  const int requestsDuringSecond = requests - kHeldAt + 1;
  // Released only after the second run has ended and the count is taken, so the first run's later
  // pages cannot count against the second.
  release = true;
  const ProcessResult firstResult = first.Wait();

  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_EQ(second.err, "qinghua: another qinghua run is appending to " + output.string() + "\n");
  EXPECT_EQ(requestsDuringSecond, 0);
  EXPECT_EQ(firstResult.exitCode, 0) << firstResult.err;
  // The held run still appends all 19 pages, 2 to 20, so the refused run left the file alone.
  EXPECT_EQ(test::ReadFileBytes(output), SampleHarvest(2, 20));
}

TEST(QinghuaTest, WithoutItsWindowModuleOnlyTheWindowFails) {
  // A copy of the executable with no window module beside it or in the library folder next to its own.
  TempDir dir;
  std::filesystem::create_directory(dir / "bin");
  const std::filesystem::path binary = dir / "bin" / "qinghua";
  std::filesystem::copy_file(kBinary, binary);
  const auto output = dir / "out.txt";
  LoopbackServer site(SampleSite());

  const ProcessResult headless =
      RunProcess({binary, "--headless", "--site", site.site(), "--pages", "2-3", "--output", output});
  EXPECT_EQ(headless.exitCode, 0) << headless.err;
  EXPECT_EQ(test::ReadFileBytes(output), SampleHarvest(2, 3));

  // Without --headless the window module must be loaded; offscreen is set so that the missing
  // module, not a missing display, is what fails.
  const ProcessResult window = RunProcess({binary, "--output", output}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(window.exitCode, 255);
  EXPECT_TRUE(window.err.starts_with("qinghua: cannot load the window from " + dir.path().string() + "/"))
      << window.err;
  EXPECT_TRUE(window.err.ends_with(
      "/libqinghua-window.so: cannot open shared object file: No such file or directory; use --headless to "
      "harvest without a window\n"))
      << window.err;
  // The whole failure is one line.
  EXPECT_EQ(std::count(window.err.begin(), window.err.end(), '\n'), 1) << window.err;
}

// Returns whether process `pid` catches `signal` (its handler is in place), from /proc.
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

TEST(QinghuaTest, SignalsCloseTheWindow) {
  struct Case {
    int signal;
    int exitCode;
  };
  // Waiting until the handler is installed keeps the default action from killing the process
  // first; after 20 s the signal is sent anyway. The exit codes are 128 plus the signal number: 2
  // gives 130, 15 gives 143.
  for (const Case& c : std::vector<Case>{{SIGINT, 130}, {SIGTERM, 143}}) {
    SCOPED_TRACE(c.exitCode);
    TempDir dir;
    test::ChildProcess process({kBinary, "--output", (dir / "out.txt").string()},
                               {{"QT_QPA_PLATFORM", "offscreen"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Catches(process.pid(), c.signal) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(process.pid(), c.signal);
    const ProcessResult result = process.Wait();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt")) << "no run, no file";
  }
}

// The hook signals the child while its request for page 10 waits; the run must still append page
// 10, then stop and name 11 as the page to go on from.
TEST(QinghuaTest, SignalsStopTheRunAfterThePageInProgress) {
  constexpr int kSignalledAt = 10;
  struct Case {
    int signal;
    int exitCode;
  };
  for (const Case& c : std::vector<Case>{{SIGINT, 130}, {SIGTERM, 143}}) {
    SCOPED_TRACE(c.exitCode);
    // Starts at -1 and the hook spins until the pid is set, since the request for page 10 could
    // come before the assignment after ChildProcess is built.
    std::atomic<pid_t> child = -1;
    // The signal arrives while the request for the page waits for its answer.
    LoopbackServer site(SampleSite([&](int page) {
      if (page != kSignalledAt) return;
      while (child.load() <= 0) std::this_thread::yield();
      ::kill(child.load(), c.signal);
    }));
    TempDir dir;
    const auto output = dir / "out.txt";
    test::ChildProcess process({kBinary, "--headless", "--site", site.site(), "--output", output.string()},
                               {});
    child = process.pid();
    const ProcessResult result = process.Wait();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(test::ReadFileBytes(output), SampleHarvest(2, kSignalledAt));
    EXPECT_NE(result.err.find("after page 10; go on with --pages 11-1981\n"), std::string::npos)
        << result.err;
  }
}

// Two SIGINTs 100 ms apart during page 10: the first asks for a stop after that page, the second
// ends the process by the signal itself, so result.signal is SIGINT and page 10 never reaches the
// file.
TEST(QinghuaTest, ASecondSignalEndsTheProcessAtOnce) {
  constexpr int kSignalledAt = 10;
  std::atomic<pid_t> child = -1;
  LoopbackServer site(SampleSite([&](int page) {
    if (page != kSignalledAt) return;
    while (child.load() <= 0) std::this_thread::yield();
    ::kill(child.load(), SIGINT);
    // The first signal must be caught before the second one comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child.load(), SIGINT);
  }));
  TempDir dir;
  const auto output = dir / "out.txt";
  test::ChildProcess process({kBinary, "--headless", "--site", site.site(), "--output", output.string()}, {});
  child = process.pid();
  const ProcessResult result = process.Wait();
  EXPECT_EQ(result.signal, SIGINT) << result.err;
  // The page in progress never reached the file; the pages before it are whole.
  EXPECT_EQ(test::ReadFileBytes(output), SampleHarvest(2, kSignalledAt - 1));
}

}  // namespace
}  // namespace qh
