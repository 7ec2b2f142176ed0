// HttpRequest over the WinHTTP transport against a raw loopback listener (Winsock) that records the exact
// request bytes and answers with scripted bytes, an early close or a stall.
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock, which must come before windows.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qinghua/http/http_request.h"
#include "qinghua/http/transport.h"
#include "qinghua/testing/text_literal.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using test::T;

bool WaitReadable(SOCKET s, std::chrono::milliseconds limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval t{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
  return ::select(0, &set, nullptr, nullptr, &t) > 0;
}

void SendAll(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads one request: its head and as many body bytes as its Content-Length names.
std::string ReadRequest(SOCKET s) {
  std::string request;
  char buffer[4096];
  std::size_t wanted = std::string::npos;
  while (request.size() < wanted && WaitReadable(s, 3s)) {
    const int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (headEnd != std::string::npos && wanted == std::string::npos) {
      std::string head = request.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t length = head.find("\r\ncontent-length: ");
      wanted = headEnd + 4 + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 18)));
    }
  }
  return request;
}

struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { ::WSACleanup(); }
};

// A listener on 127.0.0.1 that takes one connection at a time, records the request and hands the connection
// to `script`; the connection is then closed.
class RawServer {
 public:
  using Script = std::function<void(SOCKET)>;

  explicit RawServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer() {
    stop_ = true;
    thread_.join();
    ::closesocket(listener_);
  }

  // A script that answers the connections in turn with `replies`, any later one with the last again.
  static Script Reply(std::vector<std::string> replies) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [replies = std::move(replies), next](SOCKET s) {
      SendAll(s, replies[std::min(next->fetch_add(1), replies.size() - 1)]);
    };
  }
  // A script that answers with `reply` and then stays silent until the client hangs up.
  static Script ReplyAndStall(std::string reply) {
    return [reply = std::move(reply)](SOCKET s) {
      SendAll(s, reply);
      char byte;
      while (WaitReadable(s, 10s) && ::recv(s, &byte, 1, 0) > 0) {
      }
    };
  }

  std::string Url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<std::string> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      if (!WaitReadable(listener_, 20ms)) continue;
      const SOCKET s = ::accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) continue;
      std::string request = ReadRequest(s);
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      script_(s);
      ::shutdown(s, SD_BOTH);
      ::closesocket(s);
    }
  }

  Winsock winsock_;
  Script script_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string RedirectTo(std::string_view location, int status, std::string_view extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) + "\r\n" +
         std::string(extra) + "Content-Length: 0\r\n\r\n";
}

// Returns the header lines of `request` (without the request line), in order.
std::vector<std::string> HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  std::size_t at = request.find("\r\n") + 2;
  for (std::size_t end; (end = request.find("\r\n", at)) != std::string::npos && end != at; at = end + 2) {
    lines.push_back(request.substr(at, end - at));
  }
  return lines;
}

// Returns the position of `line` among the lines of `lines`, or -1.
int IndexOf(const std::vector<std::string>& lines, std::string_view line) {
  const auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
}

TEST(WinHttpTransportTest, RequestLineAndHeaderLinesOnTheWire) {
  const RawServer server(RawServer::Reply({kOk}));
  Text status;
  Text cookies = T("a=1; b=2");
  EXPECT_EQ(HttpRequest(T(server.Url("/\xC7\xE9\xBB\xB0.html?x=1#part")),
                        {.sendCookies = &cookies,
                         .extraHeaders = T("X-A: 1\r\nX-Name: \xC7\xE9"),
                         .statusMessage = &status}),
            T("ok"));
  EXPECT_EQ(status, T("200 OK"));
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The path goes as percent-encoded UTF-8, the fragment stays home.
  EXPECT_TRUE(requests[0].starts_with("GET /%E6%83%85%E8%AF%9D.html?x=1 HTTP/1.1\r\n")) << requests[0];
  const std::vector<std::string> lines = HeaderLines(requests[0]);
  // The caller's lines, then the defaults, in the block's order; code page bytes pass unchanged.
  const std::vector<std::string> ordered = {
      "X-A: 1",
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
      "Accept: text/html, application/xhtml+xml, */*",
      "Accept-Encoding: gbk, GB2312",
      "Accept-Language: zh-cn",
      "Cache-Control: no-cache",
      "Cookie: a=1; b=2",
  };
  int previous = -1;
  for (const std::string& line : ordered) {
    SCOPED_TRACE(line);
    const int index = IndexOf(lines, line);
    EXPECT_GT(index, previous) << requests[0];
    previous = index;
  }
  if (IndexOf(lines, "X-Name: \xC3\x87\xC3\xA9") != -1) {
    GTEST_SKIP() << "this WinHTTP (Wine's) sends header values UTF-8 encoded, not byte for byte";
  }
  EXPECT_NE(IndexOf(lines, "X-Name: \xC7\xE9"), -1) << requests[0];
}

TEST(WinHttpTransportTest, BodiesAndCredentials) {
  struct Case {
    std::string name;
    HttpRequestArgs args;
    std::string requestLine;
    std::vector<std::string> lines;  // header lines the request must hold
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST with the form type",
       {.method = 1, .postData = T("a=1&b=2")},
       "POST / HTTP/1.1",
       {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 7"},
       "a=1&b=2"},
      {"PUT", {.method = 3, .postData = T("x")}, "PUT / HTTP/1.1", {"Content-Length: 1"}, "x"},
      {"DELETE", {.method = 5}, "DELETE / HTTP/1.1", {}, ""},
      {"server credentials",
       {.userName = T("u"), .password = T("p")},
       "GET / HTTP/1.1",
       {"Authorization: Basic dTpw"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawServer server(RawServer::Reply({kOk}));
    EXPECT_EQ(HttpRequest(T(server.Url()), c.args), T("ok"));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with(c.requestLine + "\r\n")) << requests[0];
    for (const std::string& line : c.lines) EXPECT_NE(IndexOf(HeaderLines(requests[0]), line), -1) << line;
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n" + c.body)) << requests[0];
  }
}

TEST(WinHttpTransportTest, FailuresReportTheirStage) {
  struct Case {
    std::string name;
    std::string url;  // "SERVER" stands for the server's URL
    RawServer::Script script;
    std::u8string_view status;
    Text extraHeaders{};
  };
  const std::vector<Case> cases = {
      {"no scheme", "127.0.0.1/", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"another scheme", "ftp://127.0.0.1/", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"no host", "http:///x", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"a blank", "http://127.0.0.1/a b", RawServer::Reply({kOk}), u8"701 解析URL地址失败!"},
      {"a bad header line", "SERVER", RawServer::Reply({kOk}), u8"710 设置协议头失败!", T("Bad Name: 1")},
      {"closed before the head", "SERVER", RawServer::Reply({""}), u8"712 服务器未响应!"},
      {"no head within the time-out", "SERVER", RawServer::ReplyAndStall(""), u8"712 服务器未响应!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawServer server(c.script);
    Text status = T("old status");
    const Text url = T(c.url == "SERVER" ? server.Url() : c.url);
    EXPECT_TRUE(
        HttpRequest(url, {.extraHeaders = c.extraHeaders, .timeoutSeconds = 1, .statusMessage = &status})
            .empty());
    EXPECT_EQ(status, TextFromUtf8(c.status));
  }

  // A port nobody listens on: the request cannot be sent.
  std::string closed;
  {
    const RawServer gone(RawServer::Reply({kOk}));
    closed = gone.Url();
  }
  Text status;
  EXPECT_TRUE(HttpRequest(T(closed), {.timeoutSeconds = 2, .statusMessage = &status}).empty());
  EXPECT_EQ(status, u8"711 发送请求失败!"_text);
}

TEST(WinHttpTransportTest, BrokenBodyDeliversTheBytesReadSoFar) {
  const RawServer server(RawServer::Reply({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}));
  Text status;
  Bytes bytes;
  EXPECT_EQ(
      HttpRequest(T(server.Url()), {.timeoutSeconds = 1, .statusMessage = &status, .responseBytes = &bytes}),
      T("abc"));
  EXPECT_EQ(bytes.str(), "abc");
  EXPECT_EQ(status, T("200 OK"));
}

TEST(WinHttpTransportTest, RedirectChangesTheMethodOnlyWhereItsStatusSaysSo) {
  // For GET, POST and PUT sent with the body "x", the request that follows 301, 302, 303 and 307: the verb,
  // and "+" when the body goes again.
  const std::array<int, 4> statuses = {301, 302, 303, 307};
  const std::vector<std::pair<HttpMethod, std::array<std::string, 4>>> cases = {
      {0, {"GET+", "GET+", "GET", "GET+"}},
      {1, {"GET", "GET", "GET", "POST+"}},
      {3, {"PUT+", "PUT+", "GET", "PUT+"}},
  };
  for (const auto& [method, next] : cases) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "method " << method << " answered " << statuses[i]);
      const RawServer server(RawServer::Reply({RedirectTo("/next", statuses[i]), kOk}));
      EXPECT_EQ(HttpRequest(T(server.Url("/first")), {.method = method, .postData = T("x")}), T("ok"));
      const std::vector<std::string> requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u);
      std::string verb = next[i];
      const bool withBody = verb.ends_with('+');
      if (withBody) verb.pop_back();
      EXPECT_TRUE(requests[1].starts_with(verb + " /next HTTP/1.1\r\n")) << requests[1];
      EXPECT_EQ(requests[1].ends_with("\r\n\r\nx"), withBody) << requests[1];
    }
  }
}

TEST(WinHttpTransportTest, RedirectsFollowedOrNotAndCookiesKeptOnTheWay) {
  const RawServer server(RawServer::Reply({RedirectTo("next", 302, "Set-Cookie: c=1; Path=/\r\n"), kOk}));
  Text cookies = T("a=1");
  Text location;
  EXPECT_EQ(
      HttpRequest(T(server.Url("/dir/first")), {.sendCookies = &cookies, .redirectLocation = &location}),
      T("ok"));
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].starts_with("GET /dir/next HTTP/1.1\r\n")) << requests[1];
  EXPECT_NE(IndexOf(HeaderLines(requests[1]), "Cookie: c=1; a=1"), -1) << requests[1];

  // Not followed: the redirect is the answer.
  const RawServer kept(RawServer::Reply({RedirectTo("/next", 302)}));
  Text status;
  EXPECT_TRUE(HttpRequest(T(kept.Url()),
                          {.noRedirect = true, .redirectLocation = &location, .statusMessage = &status})
                  .empty());
  EXPECT_EQ(status, T("302 Moved"));
  EXPECT_EQ(location, T("/next"));
  EXPECT_EQ(kept.Requests().size(), 1u);

  // An eleventh redirect is refused.
  const RawServer loop(RawServer::Reply({RedirectTo("/again", 302)}));
  EXPECT_TRUE(HttpRequest(T(loop.Url()), {.statusMessage = &status}).empty());
  EXPECT_EQ(status, u8"712 服务器未响应!"_text);
  EXPECT_EQ(loop.Requests().size(), 11u);
}

}  // namespace
}  // namespace qh
