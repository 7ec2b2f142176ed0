// The built qinghua executable against a loopback server that misbehaves on purpose: refused connections,
// a page that never answers, a connection closed half-way, garbage instead of HTTP, a redirect to a local
// file, answers that never end, lie about their length or are malformed, redirects that lead nowhere, the
// process killed mid-run, an output file that stops growing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qinghua/app/test_support.h"
#include "qinghua/testing/loopback_server.h"
#include "qinghua/testing/raw_server.h"
#include "qinghua/tools/sample-site/sample_site.h"

namespace qh {
namespace {

using test::ProcessResult;
using test::RawConnection;
using test::RawServer;
using test::RunProcess;
using test::SendAll;
using test::TempDir;

const std::string kBinary = QINGHUA_BINARY;

std::string Reply(std::string_view status, std::string_view extraHeaders, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html\r\nConnection: close\r\n" +
         std::string(extraHeaders) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// Returns the page number of the connection's request ("/qh/N.html"), else 0.
int PageOf(const RawConnection& connection) {
  return test::PageOfPath(connection.Path()).value_or(0);
}

void ServeSamplePage(int page, int fd) {
  if (const std::optional<Text> body = sample::Serve("/qh/" + std::to_string(page) + ".html")) {
    SendAll(fd, Reply("200 OK", "", body->str()));
  } else {
    SendAll(fd, Reply("404 Not Found", "", ""));
  }
}

// What the file holds after the given pages' sayings were appended.
std::string PageText(const std::vector<Text>& sayings) {
  std::string text = "\r\n";
  for (const Text& saying : sayings) text += saying.str() + "\r\n";
  return text;
}

std::string SampleHarvest(int from, int to) {
  std::string text;
  for (int page = from; page <= to; ++page) text += PageText(sample::Sayings(page));
  return text;
}

TEST(FaultsTest, EveryConnectionRefused) {
  TempDir dir;
  const auto output = dir / "out.txt";
  const ProcessResult result =
      RunProcess({kBinary, "--headless", "--site", "127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()),
                  "--output", output.string()});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_EQ(test::ReadFileBytes(output), std::string()) << "created, and empty";
  // One line for the whole dead site, with the cause the system gave.
  EXPECT_NE(result.err.find("qinghua: pages 2 to 1981: 711 发送请求失败! (connection refused)\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("1980 pages requested: 0 fetched, 1980 failed"), std::string::npos) << result.err;
}

// Sends `chunk` over and over until `limit` bytes went or the peer is gone.
void SendRepeatedly(int fd, const std::string& chunk, std::size_t limit) {
  for (std::size_t sent = 0; sent < limit; sent += chunk.size()) {
    if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) return;
  }
}

TEST(FaultsTest, HostileAnswersFailTheirPageWithTheirCauseAndKeepWhatCame) {
  constexpr int kEndless = 3, kLyingLength = 4, kBadChunk = 5, kUnknownHost = 6, kTlsRefused = 7,
                kRedirectLoop = 8;
  const std::string chrome = "<a href=\"/\"><p>chrome</p></a>\n";
  RawServer* self = nullptr;
  RawServer server([&](const RawConnection& connection) {
    const int fd = connection.fd;
    switch (const int page = PageOf(connection)) {
      case kEndless:
        // No length and no end: up to 1 GiB of filler behind one saying, far beyond the tool's limit.
        SendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + chrome + "<a><p>endless</p></a>\n");
        return SendRepeatedly(fd, std::string(1 << 16, '-') + "\n", std::size_t{1} << 30);
      case kLyingLength: {
        // 64 KiB of a body that claims 10^15 bytes, then the connection closes.
        std::string body = chrome + "<a><p>lying</p></a>\n";
        body.resize(64 << 10, '-');
        return SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n" + body);
      }
      case kBadChunk:
        return SendAll(
            fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n<p>x</p></a>\r\n0\r\n\r\n");
      case kUnknownHost:
        return SendAll(fd, Reply("302 Found", "Location: http://nosuchhost.invalid/\r\n", ""));
      case kTlsRefused:
        return SendAll(fd, Reply("302 Found", "Location: https://" + self->site() + "/tls\r\n", ""));
      case kRedirectLoop:
        return SendAll(fd, Reply("302 Found", "Location: /qh/8.html\r\n", ""));
      case 0:  // the TLS handshake of the redirect to https, which gets garbage back
        return SendAll(fd, "not TLS\r\n\r\n");
      default:
        return ServeSamplePage(page, fd);
    }
  });
  self = &server;
  TempDir dir;
  const auto output = dir / "out.txt";
  const ProcessResult result = RunProcess(
      {kBinary, "--headless", "--site", server.site(), "--pages", "2-9", "--output", output.string()});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  const std::vector<std::string> lines = {
      "qinghua: page 3: 200 OK (cut off at 67108864 bytes, the most a body may have here)\n",
      "qinghua: page 4: 200 OK (broke off after 65536 bytes of the body: transfer closed with ",
      "qinghua: page 5: 200 OK (broke off after 0 bytes of the body: ",
      "qinghua: page 6: 712 服务器未响应! (could not resolve host: nosuchhost.invalid)\n",
      "qinghua: page 7: 712 服务器未响应! (",
      "qinghua: page 8: 712 服务器未响应! (more than 10 redirects)\n",
      "qinghua: 8 pages requested: 2 fetched, 6 failed, ",
  };
  for (const std::string& line : lines)
    EXPECT_NE(result.err.find(line), std::string::npos) << line << result.err;
  EXPECT_NE(result.err.find("hexadecimal"), std::string::npos) << "the bad chunk is named\n" << result.err;
  // The sayings that came are kept, in order, between the whole pages around them.
  EXPECT_EQ(test::ReadFileBytes(output),
            SampleHarvest(2, 2) + "\r\nendless\r\n" + "\r\nlying\r\n" + SampleHarvest(9, 9));
  // The endless answer was cut, not held whole: the tool stayed far below the gigabyte it was sent.
  rusage children{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 512 * 1024) << "peak KiB";
}

TEST(FaultsTest, BrokenPagesEndAloneAndTheRunGoesOn) {
  constexpr int kStalls = 5, kClosesHalfWay = 6, kGarbage = 7, kRedirectsToFile = 8;
  // Page 6 is cut after the line of its second saying, the head having promised the whole page.
  const std::string page6 = sample::PageHtml(kClosesHalfWay).str();
  const std::vector<Text> sayings6 = sample::Sayings(kClosesHalfWay);
  ASSERT_GE(sayings6.size(), 3u);
  const std::size_t cut = page6.find('\n', page6.find(sayings6[1].str())) + 1;

  RawServer server([&](const RawConnection& connection) {
    const int fd = connection.fd;
    switch (const int page = PageOf(connection)) {
      case kStalls:
        return RawServer::Stall(connection);
      case kClosesHalfWay: {
        const std::string whole = Reply("200 OK", "", page6);
        return SendAll(fd, whole.substr(0, whole.size() - (page6.size() - cut)));
      }
      case kGarbage:
        return SendAll(fd, "\x16\x03\x01 this is no HTTP\r\n\r\n<p>x</p></a>\n<p>y</p></a>\n");
      case kRedirectsToFile:
        return SendAll(fd, Reply("302 Found", "Location: file:///etc/passwd\r\n", "<p>moved</p></a>\n"));
      default:
        return ServeSamplePage(page, fd);
    }
  });
  TempDir dir;
  const auto output = dir / "out.txt";
  const ProcessResult result =
      RunProcess({kBinary, "--headless", "--site", server.site(), "--output", output.string()});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  const std::string expected = SampleHarvest(2, kStalls - 1) + PageText({sayings6[0], sayings6[1]}) +
                               SampleHarvest(kRedirectsToFile + 1, 1981);
  const std::optional<std::string> file = test::ReadFileBytes(output);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), expected.size());
  EXPECT_TRUE(*file == expected);
  EXPECT_EQ(file->find("root:"), std::string::npos) << "the local file was read";
}

TEST(FaultsTest, KilledMidRunLeavesWholePages) {
  constexpr int kKilledAt = 40;
  std::atomic<pid_t> child = -1;
  RawServer server([&](const RawConnection& connection) {
    if (PageOf(connection) != kKilledAt) return ServeSamplePage(PageOf(connection), connection.fd);
    while (child.load() <= 0) std::this_thread::yield();
    ::kill(child.load(), SIGKILL);
    RawServer::Stall(connection);
  });
  TempDir dir;
  const auto output = dir / "out.txt";
  test::ChildProcess process({kBinary, "--headless", "--site", server.site(), "--output", output.string()},
                             {});
  child = process.pid();
  const ProcessResult result = process.Wait();
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(test::ReadFileBytes(output), SampleHarvest(2, kKilledAt - 1));
}

TEST(FaultsTest, OutputThatStopsGrowingKeepsWhatItHeld) {
  // A file size limit (8 blocks, 8 KB at most) makes appends fail once the file would outgrow it, as a full
  // disk does, for root as well; the shell ignores the limit's signal, so the tool sees the write fail.
  RawServer server(
      [](const RawConnection& connection) { ServeSamplePage(PageOf(connection), connection.fd); });
  TempDir dir;
  const auto output = dir / "out.txt";
  const std::string before = "what an earlier run left\r\n";
  test::WriteFileBytes(output, before);
  const ProcessResult result = RunProcess(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" --headless --site \"$1\" --output \"$2\"",
       kBinary, server.site(), output.string()});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const std::optional<std::string> file = test::ReadFileBytes(output);
  ASSERT_TRUE(file.has_value());
  EXPECT_LE(file->size(), 8192u);
  EXPECT_EQ(file->substr(0, before.size()), before);
  // The run stops at the first page that does not fit: the file holds pages 2 to that one's predecessor.
  int next = 2;
  std::size_t at = before.size();
  for (; next <= 1981; ++next) {
    const std::string text = PageText(sample::Sayings(next));
    if (file->compare(at, text.size(), text) != 0) break;
    at += text.size();
  }
  EXPECT_EQ(at, file->size()) << "the file is a whole-page prefix of the harvest";
  EXPECT_NE(result.err.find("qinghua: stopped at page " + std::to_string(next) + ": cannot write to " +
                            output.string() + ": File too large; pages 2 to " + std::to_string(next - 1) +
                            " are in the file; go on with --pages " + std::to_string(next) + "-1981\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("qinghua: " + std::to_string(next - 1) +
                            " pages requested: " + std::to_string(next - 1) + " fetched, 0 failed"),
            std::string::npos)
      << result.err;
}

// A flaky site: each page's first request is refused for a while (503 or 429, Retry-After: 0, so no test time
// is spent waiting). With retries the file is what a run without failures writes.
TEST(FaultsTest, RetriesFillTheHolesOfAFlakySite) {
  std::mutex mutex;
  std::map<int, int> requests;
  RawServer server([&](const RawConnection& connection) {
    const int page = PageOf(connection);
    int count = 0;
    {
      const std::lock_guard lock(mutex);
      count = ++requests[page];
    }
    if (count == 1) {
      return SendAll(connection.fd, Reply(page % 2 == 0 ? "503 Service Unavailable" : "429 Too Many Requests",
                                          "Retry-After: 0\r\n", "<p>busy</p></a>"));
    }
    ServeSamplePage(page, connection.fd);
  });
  TempDir dir;
  const auto output = dir / "out.txt";
  const ProcessResult result = RunProcess({kBinary, "--headless", "--site", server.site(), "--output",
                                           output.string(), "--pages", "2-201", "--retries", "2"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(test::ReadFileBytes(output), SampleHarvest(2, 201));
  EXPECT_NE(result.err.find("qinghua: page 2: 503 Service Unavailable; retry 1 of 2 in 0 s\n"
                            "qinghua: page 3: 429 Too Many Requests; retry 1 of 2 in 0 s\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("200 pages requested: 200 fetched, 0 failed, 200 needed retries, "),
            std::string::npos)
      << result.err;
  for (int page = 2; page <= 201; ++page) EXPECT_EQ(requests[page], 2) << page;

  // Without retries the same site leaves every page empty and the run fails.
  requests.clear();
  const auto once = dir / "once.txt";
  const ProcessResult without = RunProcess(
      {kBinary, "--headless", "--site", server.site(), "--output", once.string(), "--pages", "2-11"});
  EXPECT_EQ(without.exitCode, 3) << without.err;
  EXPECT_EQ(without.err.find("retry"), std::string::npos) << without.err;
}

}  // namespace
}  // namespace qh
