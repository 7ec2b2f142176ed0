// libcurl's easy handle as the curl transport uses it: options typed by the argument curl reads for them,
// the handle of one exchange (kept by the thread for its next exchange, or made afresh) with a share of its
// own, and the header list handed to it.
//   EasyHandle easy(HandleSource::kKept);
//   if (!easy.Set(kUrl, url.target.c_str())) return easy.error();
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "qinghua/http/header_lines.h"

namespace qh {

// An option of the argument type T, so that a wrong argument does not compile.
template <typename T>
struct Option {
  CURLoption id;
};

using LongOption = Option<long>;
using StringOption = Option<const char*>;
using PointerOption = Option<void*>;

inline constexpr StringOption kUrl{CURLOPT_URL};
inline constexpr LongOption kPathAsIs{CURLOPT_PATH_AS_IS};
inline constexpr StringOption kProtocols{CURLOPT_PROTOCOLS_STR};
inline constexpr LongOption kHttpVersion{CURLOPT_HTTP_VERSION};
inline constexpr LongOption kNoSignal{CURLOPT_NOSIGNAL};
inline constexpr LongOption kBufferSize{CURLOPT_BUFFERSIZE};
inline constexpr StringOption kProxy{CURLOPT_PROXY};
inline constexpr StringOption kNoProxy{CURLOPT_NOPROXY};
inline constexpr LongOption kProxyType{CURLOPT_PROXYTYPE};
inline constexpr LongOption kProxyTunnel{CURLOPT_HTTPPROXYTUNNEL};
inline constexpr LongOption kSuppressConnectHeaders{CURLOPT_SUPPRESS_CONNECT_HEADERS};
inline constexpr LongOption kConnectTimeoutMs{CURLOPT_CONNECTTIMEOUT_MS};
inline constexpr LongOption kHttpAuth{CURLOPT_HTTPAUTH};
inline constexpr StringOption kUserName{CURLOPT_USERNAME};
inline constexpr StringOption kPassword{CURLOPT_PASSWORD};
inline constexpr LongOption kProxyAuth{CURLOPT_PROXYAUTH};
inline constexpr StringOption kProxyUserName{CURLOPT_PROXYUSERNAME};
inline constexpr StringOption kProxyPassword{CURLOPT_PROXYPASSWORD};
inline constexpr Option<curl_slist*> kHttpHeader{CURLOPT_HTTPHEADER};
inline constexpr LongOption kHttpGet{CURLOPT_HTTPGET};
inline constexpr LongOption kNoBody{CURLOPT_NOBODY};
inline constexpr StringOption kCustomRequest{CURLOPT_CUSTOMREQUEST};
inline constexpr PointerOption kPostFields{CURLOPT_POSTFIELDS};
inline constexpr Option<curl_off_t> kPostFieldSize{CURLOPT_POSTFIELDSIZE_LARGE};
inline constexpr Option<curl_write_callback> kHeaderFunction{CURLOPT_HEADERFUNCTION};
inline constexpr PointerOption kHeaderData{CURLOPT_HEADERDATA};
inline constexpr Option<curl_write_callback> kWriteFunction{CURLOPT_WRITEFUNCTION};
inline constexpr PointerOption kWriteData{CURLOPT_WRITEDATA};
inline constexpr Option<curl_xferinfo_callback> kProgressFunction{CURLOPT_XFERINFOFUNCTION};
inline constexpr PointerOption kProgressData{CURLOPT_XFERINFODATA};
inline constexpr LongOption kNoProgress{CURLOPT_NOPROGRESS};
inline constexpr Option<curl_prereq_callback> kPrereqFunction{CURLOPT_PREREQFUNCTION};
inline constexpr PointerOption kPrereqData{CURLOPT_PREREQDATA};
inline constexpr Option<char*> kErrorBuffer{CURLOPT_ERRORBUFFER};

// Sets curl up once for the process, before its first handle is made (curl_easy_init and curl_share_init
// would otherwise set it up themselves, which is not safe while another thread does too). Returns whether
// that worked.
bool SetUpCurl();

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using OwnedEasy = std::unique_ptr<CURL, EasyCleanup>;

struct ShareCleanup {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using OwnedShare = std::unique_ptr<CURLSH, ShareCleanup>;

// Where an exchange's easy handle comes from and where it goes after: the thread's idle handles, or a new
// one that is cleaned up.
enum class HandleSource { kKept, kFresh };

// An easy handle lent for one exchange, whose setters remember the first option that could not be set, by
// name. It goes back to the thread's idle handles only while it is clean: every option taken and every
// transfer ended well. Whatever curl keeps from one transfer for the next (open connections, host names
// resolved, TLS sessions) goes into a share of the exchange's own, so the hops of one exchange share them as
// they would on a handle of their own and the next exchange starts from none: cleaning up the share closes
// its connections. The share costs about the instructions the kept handle saves, but no system call.
class EasyHandle {
 public:
  explicit EasyHandle(HandleSource source);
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
    if (code != CURLE_OK) Failed(option.id, code);
    return code == CURLE_OK;
  }

 private:
  void Failed(CURLoption option, CURLcode code);
  void Release();
  bool ShareAll();

  HandleSource source_;
  bool curlReady_;  // first, so that curl is set up before the handles are made
  OwnedEasy handle_;
  OwnedShare share_;
  std::string error_;
  bool clean_ = true;
};

// The header lines of a request as curl takes them: one buffer of NUL-ended lines and one array of list
// nodes pointing into it, both kept from hop to hop (a list built with curl_slist_append, on top of a string
// for each line, costs two allocations a line and as many frees).
class HeaderList {
 public:
  // Returns the list for `lines`, valid until the next call. Each line goes as written, or as "Name;" when
  // its value is empty (curl reads "Name:" as "leave Name out"), and the lines curl would add on its own
  // follow as "Name:" unless `lines` name them; those curl adds only to a request with a body or through a
  // proxy come only where `mayHaveBody` or `viaProxy` say so.
  curl_slist* Build(std::span<const HeaderLine> lines, bool mayHaveBody, bool viaProxy);

 private:
  // A line of the list: where its text starts in the buffer, and its node.
  struct Node {
    std::size_t offset;
    curl_slist node;
  };
  std::string text_;
  std::vector<Node> nodes_;
};

}  // namespace qh
