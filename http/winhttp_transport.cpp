// The transport over WinHTTP, synchronous: one session per exchange, and a connection and a request handle
// per hop. The exchange follows its redirects itself (WinHTTP's own following and cookie handling are
// switched off), so that the method rule, the credentials and the cookies of each hop are its own, as on
// Linux.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qinghua/http/cookie_jar.h"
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
  // A sentence's capital goes, as the words follow a status text.
  if (utf8.size() >= 2 && utf8[0] >= 'A' && utf8[0] <= 'Z' && !(utf8[1] >= 'A' && utf8[1] <= 'Z')) {
    utf8[0] = static_cast<char>(utf8[0] - 'A' + 'a');
  }
  return utf8 + " (" + number + ")";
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

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// An absolute http or https URL cut into what a request is made of.
struct UrlParts {
  bool secure = false;
  std::string host;  // IPv6 literals without their brackets
  int port = 0;      // the URL's port, else the scheme's default
  std::string path;  // as written, "/" when empty
  std::string query;

  CookieTarget ForCookies() const { return {.host = host, .path = path, .secure = secure}; }
  bool SameOrigin(const UrlParts& other) const {
    return secure == other.secure && EqualsIgnoringCase(host, other.host) && port == other.port;
  }
  std::string Origin() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (secure ? "https://" : "http://") + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  }
  // Returns the request target: path and query, non-ASCII bytes percent-encoded.
  std::string Target() const { return PercentEncodeNonAscii(path + (query.empty() ? "" : "?" + query)); }
};

// Returns the parts of `url`, an absolute http or https URL with a host; nullopt for anything else.
std::optional<UrlParts> SplitUrl(std::string_view url) {
  UrlParts parts;
  if (StartsWithIgnoringCase(url, "http://")) {
    url.remove_prefix(7);
  } else if (StartsWithIgnoringCase(url, "https://")) {
    url.remove_prefix(8);
    parts.secure = true;
  } else {
    return std::nullopt;
  }
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#"), url.size());
  std::string_view authority = url.substr(0, authorityEnd);
  url.remove_prefix(authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (parts.host.empty()) return std::nullopt;
  parts.port = parts.secure ? 443 : 80;
  if (!port.empty()) {
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    parts.port = std::atoi(std::string(port).c_str());
    if (parts.port < 1 || parts.port > 65535) return std::nullopt;
  }
  url = url.substr(0, url.find('#'));
  const std::size_t question = url.find('?');
  parts.path = url.substr(0, question);
  if (parts.path.empty()) parts.path = "/";
  if (question != std::string_view::npos) parts.query = url.substr(question + 1);
  return parts;
}

// Returns the URL a redirect's `location` names, read against the URL `base` it came from.
std::optional<UrlParts> Resolve(std::string_view location, const UrlParts& base) {
  // A Location is ASCII on the wire; blanks and other bytes are taken percent-encoded as a browser does.
  std::string escaped;
  for (const char c : location) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped.push_back(c);
    }
  }
  const std::string_view l = escaped;
  const std::size_t colon = l.find(':');
  if (colon != std::string_view::npos && l.find_first_of("/?#") > colon) return SplitUrl(l);
  const std::string scheme = base.secure ? "https:" : "http:";
  if (l.starts_with("//")) return SplitUrl(scheme + escaped);
  if (l.starts_with('/')) return SplitUrl(base.Origin() + escaped);
  if (l.starts_with('?')) return SplitUrl(base.Origin() + base.path + escaped);
  if (l.empty() || l.starts_with('#')) return SplitUrl(base.Origin() + base.Target());
  return SplitUrl(base.Origin() + base.path.substr(0, base.path.rfind('/') + 1) + escaped);
}

class WinHttpExchange {
 public:
  explicit WinHttpExchange(const HttpExchange& request) : request_(request), verb_(request.verb) {}

  HttpOutcome Run() {
    if (!::WinHttpCheckPlatform()) return Fail(HttpStage::kPlatformCheck, "WinHttpCheckPlatform");
    const std::string written = Utf8FromText(request_.url);
    std::optional<UrlParts> url = HasControlOrSpace(written) ? std::nullopt : SplitUrl(written);
    if (!url) return Fail(HttpStage::kUrlSplit, "not an absolute http or https URL with a host");
    const std::string proxy = Utf8FromText(request_.proxy);
    if (HasControlOrSpace(proxy)) return Fail(HttpStage::kSession, "blank in the proxy");
    const std::wstring proxyName = Widened(proxy);
    // An empty proxy is a direct connection whatever the system's settings say.
    session_.reset(
        ::WinHttpOpen(nullptr, proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                      proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxyName.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) return Fail(HttpStage::kSession, ErrorDetail("WinHttpOpen"));
    const std::optional<std::vector<HeaderLine>> lines = ParseHeaderBlock(request_.headerBlock.view());

    const UrlParts first = *url;
    bool withBody = true;
    for (int hops = 0;; ++hops) {
      // Set-up failures after the first hop show as the send that did not happen.
      const bool firstHop = hops == 0;
      const auto stage = [&](HttpStage s) { return firstHop ? s : HttpStage::kSend; };
      InternetHandle connection(::WinHttpConnect(session_.get(), Widened(url->host).c_str(),
                                                 static_cast<INTERNET_PORT>(url->port), 0));
      if (!connection) return Fail(stage(HttpStage::kConnect), ErrorDetail("WinHttpConnect"));
      const std::wstring verb = Widened(verb_);
      const std::wstring target = Widened(url->Target());
      // The target is sent as written: it is ASCII already, and WinHTTP is not to escape it again.
      InternetHandle request(::WinHttpOpenRequest(connection.get(), verb.c_str(), target.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  WINHTTP_FLAG_ESCAPE_DISABLE |
                                                      WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                                      (url->secure ? WINHTTP_FLAG_SECURE : 0)));
      if (!request) return Fail(stage(HttpStage::kOpenRequest), ErrorDetail("WinHttpOpenRequest"));
      const int timeout = request_.timeoutMilliseconds;
      // The wait for the answer's head has a time-out of its own (90 s unless set), beside the one for each
      // wait for a byte.
      DWORD headTimeout = static_cast<DWORD>(timeout);
      if (timeout <= 0 || !::WinHttpSetTimeouts(request.get(), timeout, timeout, timeout, timeout) ||
          !::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headTimeout,
                              sizeof headTimeout)) {
        return Fail(stage(HttpStage::kTimeouts), ErrorDetail("WinHttpSetTimeouts"));
      }
      // Credentials stay with the scheme, host and port they were given for.
      if (request_.server && url->SameOrigin(first) &&
          !SetCredentials(request.get(), WINHTTP_AUTH_TARGET_SERVER, *request_.server)) {
        return Fail(stage(HttpStage::kServerCredentials), ErrorDetail("WinHttpSetCredentials"));
      }
      if (request_.proxyCredentials && !proxy.empty() &&
          !SetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY, *request_.proxyCredentials)) {
        return Fail(stage(HttpStage::kProxyCredentials), ErrorDetail("WinHttpSetCredentials"));
      }
      if (!DisableFeature(request.get(), WINHTTP_DISABLE_COOKIES)) {
        return Fail(stage(HttpStage::kCookieOption), ErrorDetail("WinHttpSetOption"));
      }
      if (!DisableFeature(request.get(), WINHTTP_DISABLE_REDIRECTS)) {
        return Fail(stage(HttpStage::kRedirectOption), ErrorDetail("WinHttpSetOption"));
      }
      if (!lines) return Fail(HttpStage::kHeaders, "a header line that is not \"Name: value\"");
      if (!SetHeaders(request.get(), *lines, *url)) {
        return Fail(stage(HttpStage::kHeaders), ErrorDetail("WinHttpAddRequestHeaders"));
      }

      const std::string_view body = withBody ? request_.body.view() : std::string_view();
      if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                                static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
        // Failing to reach the host a redirect points to shows as the answer that never came.
        return Fail(firstHop ? HttpStage::kSend : HttpStage::kReceive, ErrorDetail("WinHttpSendRequest"));
      }
      if (!::WinHttpReceiveResponse(request.get(), nullptr)) {
        return Fail(HttpStage::kReceive, ErrorDetail("WinHttpReceiveResponse"));
      }
      std::optional<std::string> head = RawHead(request.get());
      if (!head) return Fail(HttpStage::kQueryHeaders, ErrorDetail("WinHttpQueryHeaders"));
      const int status = StatusOf(request.get());
      std::string bytes;
      bool limitReached = false;
      // A HEAD answer, a 204 and a 304 have no body, whatever length their head names.
      const bool hasBody = verb_ != "HEAD" && status != 204 && status != 304;
      const std::string brokeOffBecause =
          hasBody ? ReadBody(request.get(), request_.bodyLimit, &bytes, &limitReached) : std::string();
      const bool brokeOff = !brokeOffBecause.empty();

      if (request_.keepCookies) cookies_.Take(*head, url->ForCookies());
      const std::optional<std::string> location = LocationOf(*head);
      if (!request_.followRedirects || brokeOff || status < 300 || status > 399 || !location) {
        return HttpResponse{.head = Text::FromCp936(std::move(*head)),
                            .body = Bytes(std::move(bytes)),
                            .readBrokeOff = brokeOff,
                            .bodyLimitReached = limitReached,
                            .detail = brokeOffBecause};
      }
      if (hops == kMostRedirects) return Fail(HttpStage::kReceive, "more than 10 redirects");
      url = Resolve(*location, *url);
      if (!url) return Fail(HttpStage::kReceive, "a redirect to " + *location);
      if (RedirectTurnsIntoGet(status, verb_)) {
        verb_ = "GET";
        withBody = false;
      }
    }
  }

 private:
  static constexpr int kMostRedirects = 10;

  static HttpFailure Fail(HttpStage stage, std::string detail) { return {stage, std::move(detail)}; }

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

  // Adds the header lines for a request to `url`, the kept cookies joining the Cookie line or making one.
  bool SetHeaders(HINTERNET request, const std::vector<HeaderLine>& lines, const UrlParts& url) {
    std::string kept = request_.keepCookies ? cookies_.For(url.ForCookies()) : "";
    std::string block;
    for (const HeaderLine& line : lines) {
      if (request_.keepCookies && EqualsIgnoringCase(line.name, "Cookie")) {
        // An empty Cookie line, with nothing kept to put in, is no line.
        if (!kept.empty() || !line.value.empty()) {
          block.append("Cookie: ").append(kept).append(kept.empty() || line.value.empty() ? "" : "; ");
          block.append(line.value).append("\r\n");
        }
        kept.clear();
        continue;
      }
      block.append(line.line).append("\r\n");
    }
    if (!kept.empty()) block += "Cookie: " + kept + "\r\n";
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

  const HttpExchange& request_;
  std::string verb_;
  CookieJar cookies_;
  InternetHandle session_;
};

class WinHttpTransport final : public Transport {
 public:
  HttpOutcome Exchange(const HttpExchange& request) override { return WinHttpExchange(request).Run(); }
};

}  // namespace

std::unique_ptr<Transport> NewWinHttpTransport() {
  return std::make_unique<WinHttpTransport>();
}

std::unique_ptr<Transport> NewSystemTransport() {
  return NewWinHttpTransport();
}

}  // namespace qh
