// The hops of an exchange over the libcurl easy interface: one easy handle carries every hop of an exchange,
// taken from the thread's kept handles or (the plain form the tests compare it with) made afresh for it.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "qinghua/http/curl_handle.h"
#include "qinghua/http/exchange.h"
#include "qinghua/http/transport.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/text.h"

namespace qh {
namespace {

// The library loaded cannot change during the process, so it is asked once rather than building curl's
// version record and walking its protocol list for each page.
bool SupportsHttp() {
  static const bool supported = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->protocols) return false;
    for (const char* const* p = info->protocols; *p; ++p) {
      if (std::strcmp(*p, "http") == 0) return true;
    }
    return false;
  }();
  return supported;
}

// The hops of one exchange over one easy handle: the options that hold for all of them, then a transfer
// for each.
class CurlSession final : public HopSession {
 public:
  CurlSession(const HttpExchange& exchange, HandleSource source) : exchange_(exchange), easy_(source) {}
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // Sets what holds for every hop, the first going to `first`; returns the stage that failed.
  std::optional<HttpFailure> Open(const UrlParts& first) {
    if (!SetOptions(first)) return HttpFailure{HttpStage::kOpenRequest, easy_.error()};
    if (exchange_.timeoutMilliseconds <= 0 || !easy_.Set(kConnectTimeoutMs, exchange_.timeoutMilliseconds)) {
      return HttpFailure{HttpStage::kTimeouts, easy_.error()};
    }
    if (!SetServerCredentials(exchange_.server ? &*exchange_.server : nullptr)) {
      return HttpFailure{HttpStage::kServerCredentials, easy_.error()};
    }
    if (const std::optional<Credentials>& proxy = exchange_.proxyCredentials;
        proxy && !(easy_.Set(kProxyAuth, static_cast<long>(CURLAUTH_BASIC)) &&
                   easy_.Set(kProxyUserName, proxy->userName.data()) &&
                   easy_.Set(kProxyPassword, proxy->password.data()))) {
      return HttpFailure{HttpStage::kProxyCredentials, easy_.error()};
    }
    return std::nullopt;
  }

  HopOutcome Send(const HopRequest& hop) override {
    if (!easy_.Set(kUrl, hop.url.target.c_str())) return SetUpFailure(HttpStage::kOpenRequest);
    if (!SetServerCredentials(hop.server)) return SetUpFailure(HttpStage::kServerCredentials);
    // Lines that keep out what curl adds to a body are given by what the exchange asked for, on every hop.
    const bool mayHaveBody = exchange_.verb == "POST" || !exchange_.body.empty();
    if (!easy_.Set(kHttpHeader, headers_.Build(hop.lines, mayHaveBody, !exchange_.proxy.empty()))) {
      return SetUpFailure(HttpStage::kHeaders);
    }
    if (!SetVerb(hop.verb, hop.body)) return SetUpFailure(HttpStage::kSend);
    const Outcome outcome = Transfer();
    if (outcome == Outcome::kSendFailed) return HopFailure{HttpStage::kSend, transferError_};
    if (outcome == Outcome::kNoResponse) return HopFailure{HttpStage::kReceive, transferError_};
    const bool brokeOff = outcome == Outcome::kReadFailed;
    return HopAnswer{.response = {.head = Text::FromCp936(std::move(head_)),
                                  .body = Bytes(std::move(body_)),
                                  .readBrokeOff = brokeOff,
                                  .bodyLimitReached = brokeOff && bodyLimitReached_,
                                  .detail = brokeOff ? transferError_ : std::string()},
                     .status = status_};
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kComplete, kSendFailed, kNoResponse, kReadFailed };
  static constexpr std::size_t kHeadRoom = 256;

  HopFailure SetUpFailure(HttpStage stage) const {
    return {
        .stage = stage, .detail = easy_.error().empty() ? "out of memory" : easy_.error(), .settingUp = true};
  }

  bool SetOptions(const UrlParts& first) {
    const std::string proxy = Utf8FromText(exchange_.proxy);
    const bool hasScheme =
        proxy.size() > 7 && EqualsIgnoringCase(std::string_view(proxy).substr(0, 7), "http://");
    const std::string proxyUrl = proxy.empty() || hasScheme ? proxy : "http://" + proxy;
    // The exchange follows its redirects itself, and no connection, cookie or DNS entry outlives its share.
    return easy_.Set(kPathAsIs, 1L) && easy_.Set(kProtocols, "http,https") &&
           easy_.Set(kHttpVersion, CURL_HTTP_VERSION_1_1) && easy_.Set(kNoSignal, 1L) &&
           // curl reads at most its buffer per call: with the default 16 KB a 64 KB page takes five reads and
           // as many waits. 64 KB stays below the size from which the C library maps memory for each block.
           easy_.Set(kBufferSize, 64L << 10) &&
           // An empty proxy and an empty no-proxy list keep the environment's proxy settings out.
           easy_.Set(kProxy, proxyUrl.c_str()) && easy_.Set(kNoProxy, "") &&
           (proxyUrl.empty() ||
            (easy_.Set(kProxyType, CURLPROXY_HTTP) && easy_.Set(kProxyTunnel, first.secure))) &&
           easy_.Set(kSuppressConnectHeaders, 1L) && easy_.Set(kHeaderFunction, &CurlSession::OnHeader) &&
           easy_.Set(kHeaderData, this) && easy_.Set(kWriteFunction, &CurlSession::OnBody) &&
           easy_.Set(kWriteData, this) && easy_.Set(kProgressFunction, &CurlSession::OnProgress) &&
           easy_.Set(kProgressData, this) && easy_.Set(kNoProgress, 0L) &&
           easy_.Set(kPrereqFunction, &CurlSession::OnPrereq) && easy_.Set(kPrereqData, this) &&
           easy_.Set(kErrorBuffer, errorBuffer_.data());
  }

  // Sets the server credentials to `credentials`, or clears them (null), unless the handle holds them
  // already: every hop is given the exchange's own, or none.
  bool SetServerCredentials(const Credentials* credentials) {
    if (credentials == credentials_) return true;
    credentials_ = credentials;
    return easy_.Set(kHttpAuth, static_cast<long>(CURLAUTH_BASIC)) &&
           easy_.Set(kUserName, credentials ? credentials->userName.data() : nullptr) &&
           easy_.Set(kPassword, credentials ? credentials->password.data() : nullptr);
  }

  // Sets the verb of the next transfer with `body`; each starts from a plain GET, so nothing of the
  // previous hop's verb stays.
  bool SetVerb(std::string_view verb, std::string_view body) {
    endAfterHead_ = false;
    bodySize_ = static_cast<curl_off_t>(body.size());
    if (!easy_.Set(kCustomRequest, nullptr) || !easy_.Set(kHttpGet, 1L)) return false;
    // curl only reads the body, so handing it the caller's bytes without a copy is safe.
    const auto setBody = [&] {
      return easy_.Set(kPostFields, const_cast<char*>(body.data())) &&
             easy_.Set(kPostFieldSize, static_cast<curl_off_t>(body.size()));
    };
    verb_ = verb;
    if (verb == "HEAD") {
      if (body.empty()) return easy_.Set(kNoBody, 1L);
      // curl sends no body with its own HEAD, so this one is a custom verb, and since curl would then
      // wait for a response body, the transfer is ended once the head is in.
      endAfterHead_ = true;
      return setBody() && easy_.Set(kCustomRequest, "HEAD");
    }
    // A POST always carries a body, so that an empty one is announced with "Content-Length: 0".
    if (verb == "POST") return setBody();
    if (body.empty()) return verb == "GET" || easy_.Set(kCustomRequest, verb_.c_str());
    // Any other verb with a body, a GET included, which curl would otherwise send as a POST.
    return setBody() && easy_.Set(kCustomRequest, verb_.c_str());
  }

  // Runs one request and its answer.
  Outcome Transfer() {
    head_.clear();
    // Room for a usual head at once, rather than three allocations as it grows line by line.
    head_.reserve(kHeadRoom);
    body_.clear();
    inHead_ = headDone_ = requestStarted_ = timedOut_ = false;
    downloaded_ = uploaded_ = 0;
    lastActivity_ = Clock::now();
    bodyLimitReached_ = false;
    errorBuffer_[0] = '\0';
    const CURLcode code = curl_easy_perform(easy_.get());
    transferError_ = Cause(code);
    // What curl leaves in a handle after a failed transfer is not all undone by a reset.
    if (code != CURLE_OK && !EndedOnPurpose(code)) easy_.Spoil();
    return Classify(code);
  }

  Outcome Classify(CURLcode code) const {
    switch (code) {
      case CURLE_OK:
        return headDone_ ? Outcome::kComplete : Outcome::kNoResponse;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SEND_ERROR:
        return headDone_ ? Outcome::kNoResponse : Outcome::kSendFailed;
      case CURLE_UNSUPPORTED_PROTOCOL:  // a reply that is not HTTP
        return Outcome::kNoResponse;
      default:
        if (EndedOnPurpose(code)) return Outcome::kComplete;
        if (headDone_) return Outcome::kReadFailed;
        if (!requestStarted_ || (timedOut_ && uploaded_ < bodySize_)) return Outcome::kSendFailed;
        return Outcome::kNoResponse;
    }
  }

  void Touch() { lastActivity_ = Clock::now(); }

  // Returns why a transfer ended with `code`, in a few words for a person: what the system said where curl
  // only knows that it could not connect, else curl's own account of the failure.
  std::string Cause(CURLcode code) const {
    if (code == CURLE_OK) return {};
    // Words that stay the same from page to page where the failure does, so that a run can tell a dead site
    // in one line: curl's own account of a time-out or a failed connection names the milliseconds it took.
    if (timedOut_ || code == CURLE_OPERATION_TIMEDOUT) {
      return "nothing came for " + std::to_string(exchange_.timeoutMilliseconds) + " ms";
    }
    if (bodyLimitReached_) return "the body reached its limit";
    long systemError = 0;
    if (code == CURLE_COULDNT_CONNECT &&
        curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &systemError) == CURLE_OK && systemError != 0) {
      return InSentence(std::generic_category().message(static_cast<int>(systemError)));
    }
    std::string cause = errorBuffer_[0] != '\0' ? std::string(errorBuffer_.data()) : curl_easy_strerror(code);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '.')) cause.pop_back();
    return InSentence(std::move(cause));
  }

  // Makes room for the announced body at once rather than growing step by step; a length beyond reason is
  // not trusted, the buffer then grows as bytes come.
  void ReserveForBody() {
    constexpr curl_off_t kMostReserved = curl_off_t{64} << 20;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      std::size_t room = static_cast<std::size_t>(std::min(length, kMostReserved));
      if (exchange_.bodyLimit) room = std::min(room, *exchange_.bodyLimit);
      body_.reserve(room);
    }
  }

  // Whether the transfer is over although curl would read on: a HEAD answer has no body.
  bool HeadIsAll() const { return endAfterHead_ && headDone_; }

  // Whether curl ended the transfer with `code` because the callbacks ended it once a HEAD answer's head
  // was in.
  bool EndedOnPurpose(CURLcode code) const {
    return HeadIsAll() && (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR);
  }

  // Collects the head of the final response: a status line starts afresh (after a 1xx answer), and after
  // the blank line that ends a final head nothing more is taken, so trailers stay out.
  void TakeHeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!inHead_) {
      if (!line.starts_with("HTTP/")) return;
      head_.clear();
      body_.clear();
      headDone_ = false;
      inHead_ = true;
      const std::size_t blank = line.find(' ');
      status_ =
          blank == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
    }
    head_.append(line).append("\r\n");
    if (line.empty()) {
      inHead_ = false;
      if (status_ < 100 || status_ >= 200) {
        headDone_ = true;
      }
    }
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* exchange = static_cast<CurlSession*>(self);
    exchange->Touch();
    try {
      exchange->TakeHeaderLine(std::string_view(data, size * count));
    } catch (...) {
      return 0;  // out of memory: curl ends the transfer
    }
    return size * count;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* exchange = static_cast<CurlSession*>(self);
    exchange->Touch();
    if (exchange->HeadIsAll()) return 0;
    std::size_t take = size * count;
    // At the limit the bytes that still fit are kept and the transfer ends: the body broke off there.
    if (const std::optional<std::size_t>& limit = exchange->exchange_.bodyLimit) {
      const std::size_t room = *limit - std::min(*limit, exchange->body_.size());
      if (take > room) {
        take = room;
        exchange->bodyLimitReached_ = true;
      }
    }
    try {
      if (exchange->body_.empty()) exchange->ReserveForBody();
      exchange->body_.append(data, take);
    } catch (...) {
      return 0;
    }
    return exchange->bodyLimitReached_ ? 0 : take;
  }

  // The receive time-out is an idle time-out: the transfer ends once no byte has moved for that long.
  static int OnProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* exchange = static_cast<CurlSession*>(self);
    if (exchange->HeadIsAll()) return 1;
    if (downloaded != exchange->downloaded_ || uploaded != exchange->uploaded_) {
      exchange->downloaded_ = downloaded;
      exchange->uploaded_ = uploaded;
      exchange->Touch();
      return 0;
    }
    if (Clock::now() - exchange->lastActivity_ >
        std::chrono::milliseconds(exchange->exchange_.timeoutMilliseconds)) {
      exchange->timedOut_ = true;
      return 1;
    }
    return 0;
  }

  static int OnPrereq(void* self, char*, char*, int, int) {
    auto* exchange = static_cast<CurlSession*>(self);
    exchange->requestStarted_ = true;
    exchange->uploaded_ = 0;
    exchange->Touch();
    return CURL_PREREQFUNC_OK;
  }

  const HttpExchange& exchange_;
  // The error buffer and the header list must outlive the handle that points at them: the handle is
  // declared later, so it goes first.
  std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
  HeaderList headers_;
  EasyHandle easy_;
  const Credentials* credentials_ = nullptr;  // the server credentials the handle holds
  std::string verb_;

  // The transfer, as the callbacks saw it.
  std::string head_;
  std::string body_;
  bool endAfterHead_ = false;
  bool inHead_ = false;
  bool headDone_ = false;
  int status_ = 0;
  bool requestStarted_ = false;
  bool timedOut_ = false;
  bool bodyLimitReached_ = false;
  curl_off_t bodySize_ = 0;
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  Clock::time_point lastActivity_;
  std::string transferError_;
};

class CurlHops final : public HopTransport {
 public:
  explicit CurlHops(HandleSource source) : source_(source) {}

  Status Available() override {
    if (!SetUpCurl() || !SupportsHttp()) return Error("no HTTP in libcurl");
    return {};
  }

  Result<std::unique_ptr<HopSession>, HttpFailure> Open(const HttpExchange& exchange,
                                                        const UrlParts& first) override {
    auto session = std::make_unique<CurlSession>(exchange, source_);
    if (std::optional<HttpFailure> failure = session->Open(first)) return std::move(*failure);
    return std::unique_ptr<HopSession>(std::move(session));
  }

 private:
  HandleSource source_;
};

}  // namespace

std::unique_ptr<Transport> NewCurlTransport() {
  return NewExchangeTransport(std::make_unique<CurlHops>(HandleSource::kKept));
}

std::unique_ptr<Transport> NewCurlTransportWithFreshHandles() {
  return NewExchangeTransport(std::make_unique<CurlHops>(HandleSource::kFresh));
}

std::unique_ptr<Transport> NewSystemTransport() {
  return NewCurlTransport();
}

}  // namespace qh
