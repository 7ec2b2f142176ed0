// The transport over the libcurl easy interface: one easy handle per exchange, kept by the thread for the
// next with nothing of the exchange left in it, or (the plain form the tests compare it with) made afresh
// for each. The exchange follows its redirects itself, so that the method rule, the credentials and the
// cookies of each hop are its own.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "qinghua/http/cookie_jar.h"
#include "qinghua/http/header_lines.h"
#include "qinghua/http/transport.h"
#include "qinghua/http/url.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// --- Typed options: each knows the argument type curl reads for it, so a wrong one does not compile.

template <typename T>
struct Option {
  CURLoption id;
};

using LongOption = Option<long>;
using StringOption = Option<const char*>;
using PointerOption = Option<void*>;

constexpr StringOption kUrl{CURLOPT_URL};
constexpr LongOption kPathAsIs{CURLOPT_PATH_AS_IS};
constexpr StringOption kProtocols{CURLOPT_PROTOCOLS_STR};
constexpr LongOption kHttpVersion{CURLOPT_HTTP_VERSION};
constexpr LongOption kNoSignal{CURLOPT_NOSIGNAL};
constexpr LongOption kBufferSize{CURLOPT_BUFFERSIZE};
constexpr StringOption kProxy{CURLOPT_PROXY};
constexpr StringOption kNoProxy{CURLOPT_NOPROXY};
constexpr LongOption kProxyType{CURLOPT_PROXYTYPE};
constexpr LongOption kProxyTunnel{CURLOPT_HTTPPROXYTUNNEL};
constexpr LongOption kSuppressConnectHeaders{CURLOPT_SUPPRESS_CONNECT_HEADERS};
constexpr LongOption kConnectTimeoutMs{CURLOPT_CONNECTTIMEOUT_MS};
constexpr LongOption kHttpAuth{CURLOPT_HTTPAUTH};
constexpr StringOption kUserName{CURLOPT_USERNAME};
constexpr StringOption kPassword{CURLOPT_PASSWORD};
constexpr LongOption kProxyAuth{CURLOPT_PROXYAUTH};
constexpr StringOption kProxyUserName{CURLOPT_PROXYUSERNAME};
constexpr StringOption kProxyPassword{CURLOPT_PROXYPASSWORD};
constexpr Option<curl_slist*> kHttpHeader{CURLOPT_HTTPHEADER};
constexpr LongOption kHttpGet{CURLOPT_HTTPGET};
constexpr LongOption kNoBody{CURLOPT_NOBODY};
constexpr StringOption kCustomRequest{CURLOPT_CUSTOMREQUEST};
constexpr PointerOption kPostFields{CURLOPT_POSTFIELDS};
constexpr Option<curl_off_t> kPostFieldSize{CURLOPT_POSTFIELDSIZE_LARGE};
constexpr Option<curl_write_callback> kHeaderFunction{CURLOPT_HEADERFUNCTION};
constexpr PointerOption kHeaderData{CURLOPT_HEADERDATA};
constexpr Option<curl_write_callback> kWriteFunction{CURLOPT_WRITEFUNCTION};
constexpr PointerOption kWriteData{CURLOPT_WRITEDATA};
constexpr Option<curl_xferinfo_callback> kProgressFunction{CURLOPT_XFERINFOFUNCTION};
constexpr PointerOption kProgressData{CURLOPT_XFERINFODATA};
constexpr LongOption kNoProgress{CURLOPT_NOPROGRESS};
constexpr Option<curl_prereq_callback> kPrereqFunction{CURLOPT_PREREQFUNCTION};
constexpr Option<char*> kErrorBuffer{CURLOPT_ERRORBUFFER};
constexpr PointerOption kPrereqData{CURLOPT_PREREQDATA};

// --- Owners of curl's handles.

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using OwnedEasy = std::unique_ptr<CURL, EasyCleanup>;

struct ShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using OwnedShare = std::unique_ptr<CURLSH, ShareCleanup>;

// Sets curl up once for the process. It comes before the first handle is made: curl_easy_init and
// curl_share_init would otherwise set curl up themselves, which is not safe while another thread does too.
bool GlobalInit() {
  static const bool ok = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    std::atexit(curl_global_cleanup);
    return true;
  }();
  return ok;
}

// The easy handles of this thread that no exchange is using. A new handle made curl build an event loop of
// its own for its first transfer: a socket pair and eight system calls a request, beside the seventeen of
// the request's own connection. A kept handle is reset to its defaults when it comes back; a nested
// exchange (one made while another yields to the window) takes a second one. Only a handle whose exchange
// went as curl expects comes back: the reset does not undo everything a failed transfer leaves (after a
// failed host name lookup the receive buffer stays, and curl then refuses the buffer size of the next
// exchange).
class IdleHandles {
 public:
  // Returns an idle handle, or a new one (null when curl cannot make one).
  OwnedEasy Take() {
    if (idle_.empty()) return OwnedEasy(curl_easy_init());
    OwnedEasy easy = std::move(idle_.back());
    idle_.pop_back();
    return easy;
  }

  // Keeps `easy`, which must hold no option pointing into its last exchange and have taken every option
  // and ended every transfer of it well, for the next exchange.
  void Give(OwnedEasy easy) {
    curl_easy_reset(easy.get());
    if (idle_.size() < kMostKept) idle_.push_back(std::move(easy));
  }

  static IdleHandles& OfThisThread() {
    thread_local IdleHandles handles;
    return handles;
  }

 private:
  static constexpr std::size_t kMostKept = 2;
  std::vector<OwnedEasy> idle_;
};

// Where an exchange's easy handle comes from and where it goes after: the thread's idle handles, or a new
// one that is cleaned up.
enum class HandleSource { kKept, kFresh };

// An easy handle lent for one exchange, whose setters remember the first option that could not be set, by
// name. It goes back to the thread's idle handles only while it is clean: every option taken and every
// transfer ended well. Whatever curl keeps from one transfer for the next (open connections, host names
// resolved, TLS sessions) goes into a share of the exchange's own, so the hops of one exchange share them as
// they did on a handle of their own and the next exchange starts from none: cleaning up the share closes its
// connections. The share costs about the instructions the kept handle saves, but no system call.
class EasyHandle {
 public:
  explicit EasyHandle(HandleSource source)
      : source_(source),
        curlReady_(GlobalInit()),
        handle_(!curlReady_                     ? nullptr
                : source == HandleSource::kKept ? IdleHandles::OfThisThread().Take()
                                                : OwnedEasy(curl_easy_init())),
        share_(curlReady_ ? curl_share_init() : nullptr) {
    if (!curlReady_) {
      error_ = "curl_global_init failed";
    } else if (!handle_) {
      error_ = "curl_easy_init failed";
    } else if (!share_ || !ShareAll() ||
               curl_easy_setopt(handle_.get(), CURLOPT_SHARE, share_.get()) != CURLE_OK) {
      error_ = "curl_share_init failed";
      clean_ = false;
      Release();
    }
  }
  ~EasyHandle() { Release(); }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;

  CURL* get() const { return handle_.get(); }
  // Returns why the first failed setter failed; empty while none has.
  const std::string& error() const { return error_; }
  // Marks the handle as left by a transfer that curl ended with an error: it is cleaned up, not kept.
  void Spoil() { clean_ = false; }

  // Returns whether `option` took `value`.
  template <typename T>
  bool Set(Option<T> option, std::type_identity_t<T> value) {
    if (!handle_) return false;
    const CURLcode code = curl_easy_setopt(handle_.get(), option.id, value);
    if (code != CURLE_OK) clean_ = false;
    if (code != CURLE_OK && error_.empty()) {
      const curl_easyoption* known = curl_easy_option_by_id(option.id);
      error_ = "CURLOPT_" + (known ? std::string(known->name) : std::to_string(option.id)) + ": " +
               curl_easy_strerror(code);
    }
    return code == CURLE_OK;
  }

 private:
  void Release() {
    if (!handle_) return;
    // The share is left first: curl closes the connections of a share it cleans up, and cleans up none
    // that a handle still uses.
    if (curl_easy_setopt(handle_.get(), CURLOPT_SHARE, nullptr) != CURLE_OK) clean_ = false;
    share_.reset();
    if (source_ == HandleSource::kKept && clean_) IdleHandles::OfThisThread().Give(std::move(handle_));
    handle_.reset();
  }

  bool ShareAll() {
    for (const curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      if (curl_share_setopt(share_.get(), CURLSHOPT_SHARE, data) != CURLSHE_OK) return false;
    }
    return true;
  }

  HandleSource source_;
  bool curlReady_;  // first, so that curl is set up before the handles are made
  OwnedEasy handle_;
  OwnedShare share_;
  std::string error_;
  bool clean_ = true;
};

// The library loaded cannot change during the process, so it is asked once: asking on every exchange built
// curl's version record and walked its protocol list for each page.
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

CookieTarget ForCookies(const UrlParts& url) {
  return {.host = url.host, .path = url.path, .secure = url.secure};
}

// One exchange over one easy handle: the set-up stages, then a transfer for each hop.
class CurlExchange {
 public:
  CurlExchange(const HttpExchange& request, HandleSource source)
      : request_(request), verb_(request.verb), easy_(source) {}
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  HttpOutcome Run() {
    if (!GlobalInit() || !SupportsHttp()) return Fail(HttpStage::kPlatformCheck, "no HTTP in libcurl");
    // curl's URL parser cost about 9 000 instructions and a dozen allocations a request (a handle, a copy of
    // each part, then copies of those); the plain form needs none of it. A plain URL is ASCII, which the
    // conversion to UTF-8 would only copy.
    std::optional<UrlParts> url = SplitPlainUrl(request_.url.view());
    if (!url) url = SplitUrl(Utf8FromText(request_.url));
    if (!url) return Fail(HttpStage::kUrlSplit, "not an absolute http or https URL with a host");
    if (HasControlOrSpace(request_.proxy.view())) return Fail(HttpStage::kSession, "blank in the proxy");
    if (!OpenRequest(*url)) return Fail(HttpStage::kOpenRequest, easy_.error());
    if (request_.timeoutMilliseconds <= 0 || !easy_.Set(kConnectTimeoutMs, request_.timeoutMilliseconds)) {
      return Fail(HttpStage::kTimeouts, easy_.error());
    }
    if (!SetServerCredentials(true)) return Fail(HttpStage::kServerCredentials, easy_.error());
    if (const std::optional<Credentials>& proxy = request_.proxyCredentials;
        proxy && !(easy_.Set(kProxyAuth, static_cast<long>(CURLAUTH_BASIC)) &&
                   easy_.Set(kProxyUserName, proxy->userName.data()) &&
                   easy_.Set(kProxyPassword, proxy->password.data()))) {
      return Fail(HttpStage::kProxyCredentials, easy_.error());
    }
    std::optional<std::vector<HeaderLine>> lines = ParseHeaderBlock(request_.headerBlock.view());
    if (!lines) return Fail(HttpStage::kHeaders, "a header line that is not \"Name: value\"");
    headerLines_ = std::move(*lines);
    if (!SetHeaders(*url)) return Fail(HttpStage::kHeaders, SetUpError());

    // The first hop's URL, kept once a redirect leaves it (a copy of every URL cost an allocation a request).
    std::optional<UrlParts> first;
    bool withBody = true;
    for (int hops = 0;; ++hops) {
      if (!SetVerb(withBody ? request_.body.view() : std::string_view())) {
        return Fail(HttpStage::kSend, SetUpError());
      }
      const Outcome outcome = Transfer();
      if (outcome == Outcome::kSendFailed) return Fail(HttpStage::kSend, transferError_);
      if (outcome == Outcome::kNoResponse) return Fail(HttpStage::kReceive, transferError_);
      if (request_.keepCookies) cookies_.Take(head_, ForCookies(*url));
      // The Location line is looked for only in an answer that can be followed.
      const bool followable =
          request_.followRedirects && outcome == Outcome::kComplete && status_ >= 300 && status_ <= 399;
      const std::optional<std::string> location = followable ? LocationOf(head_) : std::nullopt;
      if (!location) {
        const bool brokeOff = outcome == Outcome::kReadFailed;
        return HttpResponse{.head = Text::FromCp936(std::move(head_)),
                            .body = Bytes(std::move(body_)),
                            .readBrokeOff = brokeOff,
                            .bodyLimitReached = brokeOff && bodyLimitReached_,
                            .detail = brokeOff ? transferError_ : std::string()};
      }
      if (hops == kMostRedirects) return Fail(HttpStage::kReceive, "more than 10 redirects");
      if (!first) first = *url;
      const UrlParts base = std::move(*url);
      url = SplitUrl(*location, &base);
      if (!url) return Fail(HttpStage::kReceive, "a redirect to " + *location);
      if (RedirectTurnsIntoGet(status_, verb_)) {
        verb_ = "GET";
        withBody = false;
      }
      // Credentials stay with the scheme, host and port they were given for.
      if (!easy_.Set(kUrl, url->target.c_str()) || !SetServerCredentials(url->SameOrigin(*first)) ||
          !SetHeaders(*url)) {
        return Fail(HttpStage::kSend, SetUpError());
      }
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kComplete, kSendFailed, kNoResponse, kReadFailed };
  static constexpr int kMostRedirects = 10;
  static constexpr std::size_t kHeadRoom = 256;

  HttpFailure Fail(HttpStage stage, std::string detail) const { return {stage, std::move(detail)}; }
  std::string SetUpError() const { return easy_.error().empty() ? "out of memory" : easy_.error(); }

  bool OpenRequest(const UrlParts& url) {
    const std::string proxy = Utf8FromText(request_.proxy);
    const bool hasScheme =
        proxy.size() > 7 && EqualsIgnoringCase(std::string_view(proxy).substr(0, 7), "http://");
    const std::string proxyUrl = proxy.empty() || hasScheme ? proxy : "http://" + proxy;
    // The exchange follows its redirects itself, and no connection, cookie or DNS entry outlives its share.
    return easy_.Set(kUrl, url.target.c_str()) && easy_.Set(kPathAsIs, 1L) &&
           easy_.Set(kProtocols, "http,https") && easy_.Set(kHttpVersion, CURL_HTTP_VERSION_1_1) &&
           easy_.Set(kNoSignal, 1L) &&
           // curl reads at most its buffer per call: with the default 16 KB a 64 KB page took five reads and
           // as many waits. 64 KB stays below the size from which the C library maps memory for each block.
           easy_.Set(kBufferSize, 64L << 10) &&
           // An empty proxy and an empty no-proxy list keep the environment's proxy settings out.
           easy_.Set(kProxy, proxyUrl.c_str()) && easy_.Set(kNoProxy, "") &&
           (proxyUrl.empty() ||
            (easy_.Set(kProxyType, CURLPROXY_HTTP) && easy_.Set(kProxyTunnel, url.secure))) &&
           easy_.Set(kSuppressConnectHeaders, 1L) && easy_.Set(kHeaderFunction, &CurlExchange::OnHeader) &&
           easy_.Set(kHeaderData, this) && easy_.Set(kWriteFunction, &CurlExchange::OnBody) &&
           easy_.Set(kWriteData, this) && easy_.Set(kProgressFunction, &CurlExchange::OnProgress) &&
           easy_.Set(kProgressData, this) && easy_.Set(kNoProgress, 0L) &&
           easy_.Set(kPrereqFunction, &CurlExchange::OnPrereq) && easy_.Set(kPrereqData, this) &&
           easy_.Set(kErrorBuffer, errorBuffer_.data());
  }

  // Sets the server credentials, or clears them when `send` is false or there are none.
  bool SetServerCredentials(bool send) {
    const std::optional<Credentials>& server = request_.server;
    if (!server) return true;
    return easy_.Set(kHttpAuth, static_cast<long>(CURLAUTH_BASIC)) &&
           easy_.Set(kUserName, send ? server->userName.data() : nullptr) &&
           easy_.Set(kPassword, send ? server->password.data() : nullptr);
  }

  // Sets the header lines for a request to `url`, the kept cookies joining the Cookie line or making one.
  // The lines go to curl as one buffer of NUL-ended lines and one array of list nodes, both kept for the
  // next hop: a list built with curl_slist_append, on top of a string for each line, cost two allocations
  // a line, eight lines a request, and as many frees.
  bool SetHeaders(const UrlParts& url) {
    const std::string kept = request_.keepCookies ? cookies_.For(ForCookies(url)) : "";
    std::string_view toSend = kept;
    headerText_.clear();
    headerNodes_.clear();
    headerText_.reserve(request_.headerBlock.size() + kept.size() + 64);
    headerNodes_.reserve(headerLines_.size() + 5);
    const auto add = [&](std::initializer_list<std::string_view> pieces) {
      headerNodes_.push_back({.offset = headerText_.size(), .node = {}});
      for (const std::string_view piece : pieces) headerText_.append(piece);
      headerText_.push_back('\0');
    };
    // What curl would add on its own, kept out by a line "Name:" unless the caller's lines name it. curl
    // adds the last three only to a request with a body or through a proxy, and checks each of its own
    // header names against every line it is given, so they are given only where curl could add them:
    // three idle lines cost a fifth of the exchange's own work inside curl.
    constexpr std::array<std::string_view, 4> kAdded = {"Accept", "Content-Type", "Expect",
                                                        "Proxy-Connection"};
    const bool mayHaveBody = request_.verb == "POST" || !request_.body.empty();
    const bool viaProxy = !request_.proxy.empty();
    std::array<bool, kAdded.size()> leftOut{false, !mayHaveBody, !mayHaveBody, !viaProxy};
    for (const HeaderLine& line : headerLines_) {
      for (std::size_t k = 0; k < kAdded.size(); ++k) leftOut[k] |= EqualsIgnoringCase(line.name, kAdded[k]);
      if (request_.keepCookies && EqualsIgnoringCase(line.name, "Cookie")) {
        // An empty Cookie line, with nothing kept to put in, is no line.
        if (!toSend.empty() || !line.value.empty()) {
          add({"Cookie: ", toSend, toSend.empty() || line.value.empty() ? "" : "; ", line.value});
        }
        toSend = {};
        continue;
      }
      // curl reads "Name:" with nothing after it as "remove Name"; "Name;" is its way to send it empty.
      if (line.value.empty()) {
        add({line.name, ";"});
      } else {
        add({line.line});
      }
    }
    if (!toSend.empty()) add({"Cookie: ", toSend});
    for (std::size_t k = 0; k < kAdded.size(); ++k) {
      if (!leftOut[k]) add({kAdded[k], ":"});
    }
    // The buffer is complete, so the nodes can point into it.
    for (std::size_t i = 0; i < headerNodes_.size(); ++i) {
      headerNodes_[i].node = {headerText_.data() + headerNodes_[i].offset,
                              i + 1 < headerNodes_.size() ? &headerNodes_[i + 1].node : nullptr};
    }
    return easy_.Set(kHttpHeader, headerNodes_.empty() ? nullptr : &headerNodes_.front().node);
  }

  // Sets the verb of the next transfer with `body`; each starts from a plain GET, so nothing of the
  // previous hop's verb stays.
  bool SetVerb(std::string_view body) {
    endAfterHead_ = false;
    bodySize_ = static_cast<curl_off_t>(body.size());
    if (!easy_.Set(kCustomRequest, nullptr) || !easy_.Set(kHttpGet, 1L)) return false;
    // curl only reads the body, so handing it the caller's bytes without a copy is safe.
    const auto setBody = [&] {
      return easy_.Set(kPostFields, const_cast<char*>(body.data())) &&
             easy_.Set(kPostFieldSize, static_cast<curl_off_t>(body.size()));
    };
    if (verb_ == "HEAD") {
      if (body.empty()) return easy_.Set(kNoBody, 1L);
      // curl sends no body with its own HEAD, so this one is a custom verb, and since curl would then
      // wait for a response body, the transfer is ended once the head is in.
      endAfterHead_ = true;
      return setBody() && easy_.Set(kCustomRequest, "HEAD");
    }
    // A POST always carries a body, so that an empty one is announced with "Content-Length: 0".
    if (verb_ == "POST") return setBody();
    if (body.empty()) return verb_ == "GET" || easy_.Set(kCustomRequest, verb_.c_str());
    // Any other verb with a body, a GET included, which curl would otherwise send as a POST.
    return setBody() && easy_.Set(kCustomRequest, verb_.c_str());
  }

  // Runs one request and its answer.
  Outcome Transfer() {
    head_.clear();
    // Room for a usual head at once: growing line by line took three allocations a request.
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
        // Failing to reach the host a redirect points to shows as the answer that never came.
        return finalHeads_ == 0 ? Outcome::kSendFailed : Outcome::kNoResponse;
      case CURLE_UNSUPPORTED_PROTOCOL:  // a reply that is not HTTP
        return Outcome::kNoResponse;
      default:
        if (EndedOnPurpose(code)) return Outcome::kComplete;
        if (headDone_) return Outcome::kReadFailed;
        if (finalHeads_ == 0 && (!requestStarted_ || (timedOut_ && uploaded_ < bodySize_))) {
          return Outcome::kSendFailed;
        }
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
      return "nothing came for " + std::to_string(request_.timeoutMilliseconds) + " ms";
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

  // Returns `words` with a capital first letter lowered, unless the second is a capital too ("SSL").
  static std::string InSentence(std::string words) {
    if (words.size() >= 2 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z')) {
      words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return words;
  }

  // Makes room for the announced body at once rather than growing step by step; a length beyond reason is
  // not trusted, the buffer then grows as bytes come.
  void ReserveForBody() {
    constexpr curl_off_t kMostReserved = curl_off_t{64} << 20;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      std::size_t room = static_cast<std::size_t>(std::min(length, kMostReserved));
      if (request_.bodyLimit) room = std::min(room, *request_.bodyLimit);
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
        ++finalHeads_;
      }
    }
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* exchange = static_cast<CurlExchange*>(self);
    exchange->Touch();
    try {
      exchange->TakeHeaderLine(std::string_view(data, size * count));
    } catch (...) {
      return 0;  // out of memory: curl ends the transfer
    }
    return size * count;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* exchange = static_cast<CurlExchange*>(self);
    exchange->Touch();
    if (exchange->HeadIsAll()) return 0;
    std::size_t take = size * count;
    // At the limit the bytes that still fit are kept and the transfer ends: the body broke off there.
    if (const std::optional<std::size_t>& limit = exchange->request_.bodyLimit) {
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
    auto* exchange = static_cast<CurlExchange*>(self);
    if (exchange->HeadIsAll()) return 1;
    if (downloaded != exchange->downloaded_ || uploaded != exchange->uploaded_) {
      exchange->downloaded_ = downloaded;
      exchange->uploaded_ = uploaded;
      exchange->Touch();
      return 0;
    }
    if (Clock::now() - exchange->lastActivity_ >
        std::chrono::milliseconds(exchange->request_.timeoutMilliseconds)) {
      exchange->timedOut_ = true;
      return 1;
    }
    return 0;
  }

  static int OnPrereq(void* self, char*, char*, int, int) {
    auto* exchange = static_cast<CurlExchange*>(self);
    exchange->requestStarted_ = true;
    exchange->uploaded_ = 0;
    exchange->Touch();
    return CURL_PREREQFUNC_OK;
  }

  const HttpExchange& request_;
  std::string verb_;
  std::vector<HeaderLine> headerLines_;
  CookieJar cookies_;
  // A line of the header list: where its text starts in the buffer, and its node.
  struct HeaderNode {
    std::size_t offset;
    curl_slist node;
  };
  // The list and the error buffer must outlive the handle that points at them: the handle is declared later,
  // so it goes first.
  std::string headerText_;
  std::vector<HeaderNode> headerNodes_;
  std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
  EasyHandle easy_;

  // The transfer, as the callbacks saw it.
  std::string head_;
  std::string body_;
  bool endAfterHead_ = false;
  bool inHead_ = false;
  bool headDone_ = false;
  int status_ = 0;
  int finalHeads_ = 0;
  bool requestStarted_ = false;
  bool timedOut_ = false;
  bool bodyLimitReached_ = false;
  curl_off_t bodySize_ = 0;
  curl_off_t downloaded_ = 0;
  curl_off_t uploaded_ = 0;
  Clock::time_point lastActivity_;
  std::string transferError_;
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(HandleSource source) : source_(source) {}
  HttpOutcome Exchange(const HttpExchange& request) override { return CurlExchange(request, source_).Run(); }

 private:
  HandleSource source_;
};

}  // namespace

std::unique_ptr<Transport> NewCurlTransport() {
  return std::make_unique<CurlTransport>(HandleSource::kKept);
}

std::unique_ptr<Transport> NewCurlTransportWithFreshHandles() {
  return std::make_unique<CurlTransport>(HandleSource::kFresh);
}

std::unique_ptr<Transport> NewSystemTransport() {
  return NewCurlTransport();
}

}  // namespace qh
