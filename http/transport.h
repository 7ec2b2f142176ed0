// The HTTP layer under HttpRequest: one call carries out a whole exchange, its redirects included, and
// gives back either the final response or the stage at which it failed. The exchange itself is written once
// (exchange.h) over a platform's hops; tests put a fake under HttpRequest or under the exchange.
//   std::unique_ptr<Transport> transport = NewCurlTransport();
//   HttpOutcome outcome = transport->Exchange({.url = url, .verb = "GET", .headerBlock = block});
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qinghua/http/http_request.h"
#include "qinghua/text/result.h"
#include "qinghua/text/text.h"

namespace qh {

// The stages of an exchange, in the order it passes them.
enum class HttpStage {
  kPlatformCheck,
  kUrlSplit,
  kSession,
  kConnect,
  kOpenRequest,
  kTimeouts,
  kServerCredentials,
  kProxyCredentials,
  kCookieOption,
  kRedirectOption,
  kHeaders,
  kSend,
  kReceive,
  kRead,  // the body broke off and the head cannot be had either
  kQueryHeaders,
};

// How HttpRequest reports a failed stage: the error text it writes to its status output (empty: the output
// keeps what it held) and how many times it lets the window handle its queued messages first, one for each
// nested stage that the failure leaves.
struct StageReport {
  HttpStage stage;
  std::u8string_view text;
  int yields;
};
inline constexpr std::array<StageReport, 15> kStageReports = {{
    {HttpStage::kPlatformCheck, u8"700 当前系统不支持WinHttp服务!", 0},
    {HttpStage::kUrlSplit, u8"701 解析URL地址失败!", 1},
    {HttpStage::kSession, u8"702 创建WinHttp会话失败!", 2},
    {HttpStage::kConnect, u8"703 创建WinHttp连接失败!", 3},
    {HttpStage::kOpenRequest, u8"704 创建WinHttp请求失败!", 4},
    {HttpStage::kTimeouts, u8"705 设置超时时间失败!", 5},
    {HttpStage::kServerCredentials, u8"706 设置服务器凭证失败!", 0},
    {HttpStage::kProxyCredentials, u8"707 设置代理凭证失败!", 0},
    {HttpStage::kCookieOption, u8"708 禁止自动设置Cookies失败!", 0},
    {HttpStage::kRedirectOption, u8"709 重定向设置失败!", 0},
    {HttpStage::kHeaders, u8"710 设置协议头失败!", 6},
    {HttpStage::kSend, u8"711 发送请求失败!", 7},
    {HttpStage::kReceive, u8"712 服务器未响应!", 8},
    {HttpStage::kRead, u8"713 读取数据失败!", 9},
    {HttpStage::kQueryHeaders, u8"", 9},
}};

// Returns the report of `stage`.
constexpr const StageReport& ReportOf(HttpStage stage) {
  return kStageReports[static_cast<std::size_t>(stage)];
}

// Basic credentials.
struct Credentials {
  Text userName{};
  Text password{};
};

// One exchange as HttpRequest asks for it.
struct HttpExchange {
  Text url{};               // an absolute http or https URL as the caller wrote it; the path goes unchanged
  std::string_view verb{};  // "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE" or "CONNECT"
  Text proxy{};             // "host:port"; empty for a direct connection
  std::optional<Credentials> server{};  // sent only to the URL's own scheme, host and port
  std::optional<Credentials> proxyCredentials{};
  std::int32_t timeoutMilliseconds = 30000;  // resolving, connecting, sending, and each wait for a byte
  bool keepCookies = false;                  // cookies set by an answer go with the exchange's later requests
  // Redirects are followed up to 10 hops, the method changing as RedirectTurnsIntoGet (exchange.h) says.
  bool followRedirects = true;
  // Header lines each ended by CR LF, sent in this order; the cookies kept join its Cookie line.
  Text headerBlock{};
  Bytes body{};  // sent when not empty; a POST always announces its length
  // The most body bytes taken; the transfer ends there and the response counts as broken off.
  std::optional<std::size_t> bodyLimit{};
};

// The final answer of an exchange.
struct HttpResponse {
  Text head{};  // the status line and header lines, each ended by CR LF, then an empty line
  Bytes body{};
  bool readBrokeOff = false;      // the body ended early: `body` holds the bytes that came
  bool bodyLimitReached = false;  // the body was cut at the exchange's bodyLimit (readBrokeOff is set too)
  std::string detail{};           // why the body broke off, in the HTTP library's words
};

// Where and why an exchange stopped.
struct HttpFailure {
  HttpStage stage;
  std::string detail{};  // what went wrong, in the HTTP library's words (HttpRequest's failureCause)
};

using HttpOutcome = Result<HttpResponse, HttpFailure>;

class Transport {
 public:
  virtual ~Transport() = default;
  // Returns the final response of the exchange `request` describes, or the stage where it failed. Nothing
  // of the exchange (connection, cookie, credential) outlives the call.
  virtual HttpOutcome Exchange(const HttpExchange& request) = 0;
};

// Returns the exchange over libcurl (Linux). Each thread keeps the libcurl handles of its finished
// exchanges, at most two, for its next ones: only those that every option took and whose transfers ended
// well, and with nothing of the exchange (connection, cookie, host name) in them.
std::unique_ptr<Transport> NewCurlTransport();
// Returns the exchange over libcurl that makes a new handle for every exchange and cleans it up after:
// what NewCurlTransport must give, exchange for exchange, for the tests to compare.
std::unique_ptr<Transport> NewCurlTransportWithFreshHandles();
// Returns the exchange over WinHTTP (Windows).
std::unique_ptr<Transport> NewWinHttpTransport();
// Returns the exchange over the platform's HTTP library: libcurl on Linux, WinHTTP on Windows.
std::unique_ptr<Transport> NewSystemTransport();

// HttpRequest over the given transport (tests pass a fake one). It lives here rather than beside the public
// HttpRequest because Transport is not installed.
Text HttpRequest(const Text& url, const HttpRequestArgs& args, Transport& transport);

}  // namespace qh
