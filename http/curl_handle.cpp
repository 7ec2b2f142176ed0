#include "qinghua/http/curl_handle.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "qinghua/text/text.h"

namespace qh {
namespace {

// The easy handles of this thread that no exchange is using. A new handle makes curl build an event loop of
// its own for its first transfer, with a socket pair and the system calls that go with it, on top of those of
// the request's own connection; a kept handle has its loop already. A kept handle is reset to its defaults
// when it comes back; a nested exchange (one made while another yields to the window) takes a second one.
// Only a handle whose exchange went as curl expects comes back: the reset does not undo everything a failed
// transfer leaves (after a failed host name lookup the receive buffer stays, and curl then refuses the buffer
// size of the next exchange).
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

}  // namespace

bool SetUpCurl() {
  static const bool ok = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    std::atexit(curl_global_cleanup);
    return true;
  }();
  return ok;
}

EasyHandle::EasyHandle(HandleSource source)
    : source_(source),
      curlReady_(SetUpCurl()),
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

void EasyHandle::Failed(CURLoption option, CURLcode code) {
  clean_ = false;
  if (!error_.empty()) return;
  const curl_easyoption* known = curl_easy_option_by_id(option);
  error_ = "CURLOPT_" + (known ? std::string(known->name) : std::to_string(option)) + ": " +
           curl_easy_strerror(code);
}

void EasyHandle::Release() {
  if (!handle_) return;
  // The share is left first: curl closes the connections of a share it cleans up, and cleans up none that a
  // handle still uses.
  if (curl_easy_setopt(handle_.get(), CURLOPT_SHARE, nullptr) != CURLE_OK) clean_ = false;
  share_.reset();
  if (source_ == HandleSource::kKept && clean_) IdleHandles::OfThisThread().Give(std::move(handle_));
  handle_.reset();
}

bool EasyHandle::ShareAll() {
  for (const curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (curl_share_setopt(share_.get(), CURLSHOPT_SHARE, data) != CURLSHE_OK) return false;
  }
  return true;
}

curl_slist* HeaderList::Build(std::span<const HeaderLine> lines, bool mayHaveBody, bool viaProxy) {
  text_.clear();
  nodes_.clear();
  // Room for every line at once, and for the four curl would add.
  std::size_t size = 64;
  for (const HeaderLine& line : lines) size += line.line.size() + 2;
  text_.reserve(size);
  nodes_.reserve(lines.size() + 4);
  const auto add = [&](std::initializer_list<std::string_view> pieces) {
    nodes_.push_back({.offset = text_.size(), .node = {}});
    for (const std::string_view piece : pieces) text_.append(piece);
    text_.push_back('\0');
  };
  // curl checks each of its own header names against every line it is given, so the lines that keep them
  // out are given only where curl could add them: a line that keeps nothing out only adds to curl's work.
  constexpr std::array<std::string_view, 4> kAdded = {"Accept", "Content-Type", "Expect", "Proxy-Connection"};
  std::array<bool, kAdded.size()> leftOut{false, !mayHaveBody, !mayHaveBody, !viaProxy};
  for (const HeaderLine& line : lines) {
    for (std::size_t k = 0; k < kAdded.size(); ++k) leftOut[k] |= EqualsIgnoringCase(line.name, kAdded[k]);
    if (line.value.empty()) {
      add({line.name, ";"});
    } else {
      add({line.line});
    }
  }
  for (std::size_t k = 0; k < kAdded.size(); ++k) {
    if (!leftOut[k]) add({kAdded[k], ":"});
  }
  // The buffer is complete, so the nodes can point into it.
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    nodes_[i].node = {text_.data() + nodes_[i].offset, i + 1 < nodes_.size() ? &nodes_[i + 1].node : nullptr};
  }
  return nodes_.empty() ? nullptr : &nodes_.front().node;
}

}  // namespace qh
