// The hops of an exchange over WinHTTP, synchronous: one session per exchange, and a connection and a request
// handle per hop. WinHTTP's own following of redirects and its cookie handling are switched off: the
// exchange above does both.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "qinghua/http/exchange.h"
#include "qinghua/http/header_lines.h"
#include "qinghua/http/transport.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
// A session, connection or request handle, closed with the value.
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

struct LocalFreer {
  void operator()(wchar_t* text) const { ::LocalFree(text); }
};

// Returns the system's words for the WinHTTP or system error `error`, with its number: "the server name or
// address could not be resolved (error 12007)"; the number alone where the system has no words for it.
std::string ErrorText(DWORD error) {
  const std::string number = "error " + std::to_string(error);
  wchar_t* raw = nullptr;
  const HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll");
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_IGNORE_INSERTS | (winhttp ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  const DWORD length =
      ::FormatMessageW(flags, winhttp, error, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> text(raw);
  if (length == 0 || !text) return number;
  std::wstring_view words(text.get(), length);
  while (!words.empty() &&
         (words.back() == L'\r' || words.back() == L'\n' || words.back() == L'.' || words.back() == L' ')) {
    words.remove_suffix(1);
  }
  std::string utf8(words.size() * 3, '\0');
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr);
  if (n <= 0) return number;
  utf8.resize(static_cast<std::size_t>(n));
  return InSentence(std::move(utf8)) + " (" + number + ")";
}

// Returns why the WinHTTP call `call` just failed, for a person.
std::string ErrorDetail(const char* call) {
  const DWORD error = ::GetLastError();
  return ErrorText(error) + ", in " + call;
}

// Bytes that WinHTTP takes as wide strings (ASCII targets, header lines) go one byte to one unit, so that
// code page bytes in a header value reach the wire unchanged.
std::wstring Widened(std::string_view bytes) {
  std::wstring wide(bytes.size(), L'\0');
  std::transform(bytes.begin(), bytes.end(), wide.begin(),
                 [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
  return wide;
}

// The inverse of Widened for a response head; a head that holds wider units is taken as text.
std::string Narrowed(std::wstring_view wide) {
  if (std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 0x100; })) {
    std::string bytes(wide.size(), '\0');
    std::transform(wide.begin(), wide.end(), bytes.begin(), [](wchar_t c) { return static_cast<char>(c); });
    return bytes;
  }
  return std::string(
      TextFromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size())).view());
}

// Returns the host as WinHTTP connects to it: an IPv6 literal without its brackets.
std::wstring HostName(const UrlParts& url) {
  std::string_view host = url.host;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return Widened(host);
}

HopFailure SetUpFailure(HttpStage stage, const char* call) {
  return {.stage = stage, .detail = ErrorDetail(call), .settingUp = true};
}

// The hops of one exchange over one WinHTTP session.
class WinHttpSession final : public HopSession {
 public:
  WinHttpSession(const HttpExchange& exchange, InternetHandle session, bool viaProxy)
      : exchange_(exchange), session_(std::move(session)), viaProxy_(viaProxy) {}

  HopOutcome Send(const HopRequest& hop) override {
    InternetHandle connection(::WinHttpConnect(session_.get(), HostName(hop.url).c_str(),
                                               static_cast<INTERNET_PORT>(hop.url.port), 0));
    if (!connection) return SetUpFailure(HttpStage::kConnect, "WinHttpConnect");
    const std::wstring verb = Widened(hop.verb);
    const std::wstring target = Widened(hop.url.PathAndQuery());
    // The target is sent as written: it is ASCII already, and WinHTTP is not to escape it again.
    InternetHandle request(::WinHttpOpenRequest(connection.get(), verb.c_str(), target.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                WINHTTP_FLAG_ESCAPE_DISABLE |
                                                    WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                                    (hop.url.secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!request) return SetUpFailure(HttpStage::kOpenRequest, "WinHttpOpenRequest");
    const int timeout = exchange_.timeoutMilliseconds;
    // The wait for the answer's head has a time-out of its own (90 s unless set), beside the one for each
    // wait for a byte.
    DWORD headTimeout = static_cast<DWORD>(timeout);
    if (timeout <= 0 || !::WinHttpSetTimeouts(request.get(), timeout, timeout, timeout, timeout) ||
        !::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headTimeout,
                            sizeof headTimeout)) {
      return SetUpFailure(HttpStage::kTimeouts, "WinHttpSetTimeouts");
    }
    if (hop.server && !SetCredentials(request.get(), WINHTTP_AUTH_TARGET_SERVER, *hop.server)) {
      return SetUpFailure(HttpStage::kServerCredentials, "WinHttpSetCredentials");
    }
    if (exchange_.proxyCredentials && viaProxy_ &&
        !SetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY, *exchange_.proxyCredentials)) {
      return SetUpFailure(HttpStage::kProxyCredentials, "WinHttpSetCredentials");
    }
    if (!DisableFeature(request.get(), WINHTTP_DISABLE_COOKIES)) {
      return SetUpFailure(HttpStage::kCookieOption, "WinHttpSetOption");
    }
    if (!DisableFeature(request.get(), WINHTTP_DISABLE_REDIRECTS)) {
      return SetUpFailure(HttpStage::kRedirectOption, "WinHttpSetOption");
    }
    if (!SetHeaders(request.get(), hop.lines))
      return SetUpFailure(HttpStage::kHeaders, "WinHttpAddRequestHeaders");

    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              hop.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(hop.body.data()),
                              static_cast<DWORD>(hop.body.size()), static_cast<DWORD>(hop.body.size()), 0)) {
      return HopFailure{HttpStage::kSend, ErrorDetail("WinHttpSendRequest")};
    }
    if (!::WinHttpReceiveResponse(request.get(), nullptr)) {
      return HopFailure{HttpStage::kReceive, ErrorDetail("WinHttpReceiveResponse")};
    }
    std::optional<std::string> head = RawHead(request.get());
    if (!head) return HopFailure{HttpStage::kQueryHeaders, ErrorDetail("WinHttpQueryHeaders")};
    const int status = StatusOf(request.get());
    std::string bytes;
    bool limitReached = false;
    // A HEAD answer, a 204 and a 304 have no body, whatever length their head names.
    const bool hasBody = hop.verb != "HEAD" && status != 204 && status != 304;
    std::string brokeOffBecause =
        hasBody ? ReadBody(request.get(), exchange_.bodyLimit, &bytes, &limitReached) : std::string();
    const bool brokeOff = !brokeOffBecause.empty();
    return HopAnswer{.response = {.head = Text::FromCp936(std::move(*head)),
                                  .body = Bytes(std::move(bytes)),
                                  .readBrokeOff = brokeOff,
                                  .bodyLimitReached = limitReached,
                                  .detail = std::move(brokeOffBecause)},
                     .status = status};
  }

 private:
  static bool SetCredentials(HINTERNET request, DWORD target, const Credentials& credentials) {
    const std::u16string user = Utf16FromText(credentials.userName);
    const std::u16string password = Utf16FromText(credentials.password);
    return ::WinHttpSetCredentials(request, target, WINHTTP_AUTH_SCHEME_BASIC,
                                   reinterpret_cast<const wchar_t*>(user.c_str()),
                                   reinterpret_cast<const wchar_t*>(password.c_str()), nullptr);
  }

  static bool DisableFeature(HINTERNET request, DWORD feature) {
    return ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
  }

  // Adds `lines` to the request, in their order.
  static bool SetHeaders(HINTERNET request, std::span<const HeaderLine> lines) {
    std::string block;
    for (const HeaderLine& line : lines) block.append(line.line).append("\r\n");
    if (block.empty()) return true;
    const std::wstring wide = Widened(block);
    return ::WinHttpAddRequestHeaders(request, wide.c_str(), static_cast<DWORD>(wide.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }

  // Returns the status line and header lines of the answer, each ended by CR LF, then an empty line.
  static std::optional<std::string> RawHead(HINTERNET request) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                          &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                               wide.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    wide.resize(size / sizeof(wchar_t));
    std::string head = Narrowed(wide);
    while (!head.ends_with("\r\n\r\n")) head += "\r\n";
    return head;
  }

  static int StatusOf(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return 0;
    }
    return static_cast<int>(status);
  }

  // Returns why a body of `received` bytes that ended without an error is not whole: some WinHTTP versions
  // end a body quietly when the connection closes before the length its head announced. Nothing when it is
  // whole.
  static std::string ShortOfItsLength(HINTERNET request, std::size_t received) {
    wchar_t value[32];
    DWORD size = sizeof value;
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value,
                               &size, WINHTTP_NO_HEADER_INDEX)) {
      return {};
    }
    wchar_t* end = nullptr;
    const unsigned long long announced = std::wcstoull(value, &end, 10);
    if (end == value || announced <= received) return {};
    return "the connection closed before the " + std::to_string(announced) + " bytes the head announced";
  }

  // Reads the body into `bytes`, at most `limit` bytes of it; returns why it broke off (`bytes` then holding
  // what came, `limitReached` telling whether the limit cut it), or nothing when it came whole.
  static std::string ReadBody(HINTERNET request, std::optional<std::size_t> limit, std::string* bytes,
                              bool* limitReached) {
    char buffer[1 << 16];
    for (;;) {
      DWORD n = 0;
      if (!::WinHttpReadData(request, buffer, sizeof buffer, &n)) return ErrorDetail("WinHttpReadData");
      if (n == 0) return ShortOfItsLength(request, bytes->size());
      if (limit && bytes->size() + n > *limit) {
        bytes->append(buffer, *limit - bytes->size());
        *limitReached = true;
        return "the body reached its limit";
      }
      bytes->append(buffer, n);
    }
  }

  const HttpExchange& exchange_;
  InternetHandle session_;
  bool viaProxy_;
};

class WinHttpHops final : public HopTransport {
 public:
  Status Available() override {
    if (!::WinHttpCheckPlatform()) return Error("WinHttpCheckPlatform");
    return {};
  }

  Result<std::unique_ptr<HopSession>, HttpFailure> Open(const HttpExchange& exchange,
                                                        const UrlParts&) override {
    const std::string proxy = Utf8FromText(exchange.proxy);
    const std::wstring proxyName = Widened(proxy);
    // An empty proxy is a direct connection whatever the system's settings say.
    InternetHandle session(
        ::WinHttpOpen(nullptr, proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                      proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxyName.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return HttpFailure{HttpStage::kSession, ErrorDetail("WinHttpOpen")};
    return std::make_unique<WinHttpSession>(exchange, std::move(session), !proxy.empty());
  }
};

}  // namespace

std::unique_ptr<Transport> NewWinHttpTransport() {
  return NewExchangeTransport(std::make_unique<WinHttpHops>());
}

std::unique_ptr<Transport> NewSystemTransport() {
  return NewWinHttpTransport();
}

}  // namespace qh
