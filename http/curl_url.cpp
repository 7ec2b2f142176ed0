#include "qinghua/http/curl_url.h"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <utility>

#include "qinghua/http/header_lines.h"

namespace qh {
namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlString = std::unique_ptr<char, CurlFree>;

// curl refuses URLs of 8 000 000 bytes and more; long ones are left to it.
constexpr std::size_t kLongestPlainUrl = 65536;

// The bytes a plain URL is made of: printable ASCII but for '%' (curl may decode or re-encode what follows),
// '@' (user information), '\' (which some parsers read as '/') and brackets (IPv6 literals).
constexpr std::array<bool, 256> kPlainUrlChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0x21; c < 0x7F; ++c) table[c] = true;
  for (const char c : std::string_view("%@\\[]")) table[static_cast<unsigned char>(c)] = false;
  return table;
}();

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Returns the number `digits` spells in decimal without a leading zero, when it is 1 to `most`; 0 else.
long PositiveUpTo(std::string_view digits, long most) {
  if (digits.empty() || digits[0] == '0') return 0;
  long value = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) return 0;
    value = value * 10 + (c - '0');
    if (value > most) return 0;
  }
  return value;
}

// Returns whether `host` is a name curl keeps as it is: dot-separated labels of lower-case letters, digits
// and hyphens, not starting with a digit (curl rewrites every form of IPv4 address it recognises), or an
// IPv4 address already written the one way curl writes it.
bool IsPlainHost(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  if (!IsDigit(host.front())) {
    char previous = 0;
    for (const char c : host) {
      if (!((c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || (c == '.' && previous != '.'))) return false;
      previous = c;
    }
    return true;
  }
  int parts = 1;
  int value = 0;
  int digits = 0;
  for (const char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      value = digits = 0;
    } else {
      if (!IsDigit(c) || (digits == 1 && value == 0)) return false;  // a digit after a leading zero is none
      value = value * 10 + (c - '0');
      if (value > 255) return false;
      ++digits;
    }
  }
  return parts == 4;
}

// Appends `s` to `out` with the bytes of non-ASCII characters percent-encoded.
void AppendTargetPart(std::string& out, std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out.append(PercentEncodeNonAscii(s));
      return;
    }
  }
  out.append(s);
}

// Fills in the target from the other parts. Built once here: each exchange used to build it from five
// temporary strings, once for the request and twice for every redirect.
UrlParts WithTarget(UrlParts url) {
  std::array<char, 24> digits{};
  const std::string_view port(digits.data(),
                              std::to_chars(digits.data(), digits.data() + digits.size(), url.port).ptr);
  std::string& target = url.target;
  target.reserve(8 + url.host.size() + 1 + port.size() + url.path.size() + 1 + url.query.size());
  target.append(url.secure ? "https://" : "http://").append(url.host).append(":").append(port);
  AppendTargetPart(target, url.path);
  if (!url.query.empty()) {
    target.append("?");
    AppendTargetPart(target, url.query);
  }
  return url;
}

// Returns the URL part, or nullopt when the URL has none.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  const CurlString owned(raw);
  return std::string(owned.get());
}

// Returns whether `url` begins with a scheme whose "://" and host do not follow, as in "http:/x" and
// "http:///x", which curl would read as having the host x.
bool LacksAuthority(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.find_first_of("/?#") < colon) return false;  // relative
  return url.compare(colon, 3, "://") != 0 || colon + 3 == url.size() ||
         std::string_view("/?#").find(url[colon + 3]) != std::string_view::npos;
}

}  // namespace

bool UrlParts::SameOrigin(const UrlParts& other) const {
  return secure == other.secure && EqualsIgnoringCase(host, other.host) && port == other.port;
}

std::optional<UrlParts> SplitPlainUrl(std::string_view url) {
  UrlParts parts;
  std::size_t at = 0;
  if (url.starts_with("http://")) {
    at = 7;
  } else if (url.starts_with("https://")) {
    parts.secure = true;
    at = 8;
  } else {
    return std::nullopt;
  }
  if (url.size() > kLongestPlainUrl) return std::nullopt;
  for (const char c : url) {
    if (!kPlainUrlChars[static_cast<unsigned char>(c)]) return std::nullopt;
  }
  // The fragment goes, then the host ends at the port's colon or at the path or query.
  const std::string_view rest = url.substr(at, url.find('#', at) - at);
  std::size_t hostEnd = 0;
  while (hostEnd < rest.size() && rest[hostEnd] != ':' && rest[hostEnd] != '/' && rest[hostEnd] != '?') {
    ++hostEnd;
  }
  std::size_t portEnd = hostEnd;
  parts.port = parts.secure ? 443 : 80;
  if (hostEnd < rest.size() && rest[hostEnd] == ':') {
    do {
      ++portEnd;
    } while (portEnd < rest.size() && rest[portEnd] != '/' && rest[portEnd] != '?');
    parts.port = PositiveUpTo(rest.substr(hostEnd + 1, portEnd - hostEnd - 1), 65535);
    if (parts.port == 0) return std::nullopt;
  }
  const std::string_view host = rest.substr(0, hostEnd);
  if (!IsPlainHost(host)) return std::nullopt;
  parts.host = host;
  const std::string_view pathAndQuery = rest.substr(portEnd);
  const std::size_t question = pathAndQuery.find('?');
  const std::string_view path = pathAndQuery.substr(0, question);
  parts.path = path.empty() ? "/" : path;
  if (question != std::string_view::npos) parts.query = pathAndQuery.substr(question + 1);
  return WithTarget(std::move(parts));
}

std::optional<UrlParts> SplitUrl(const std::string& url, const std::string* base) {
  if (url.empty() || (!base && HasControlOrSpace(url)) || LacksAuthority(url)) return std::nullopt;
  const UrlHandle handle(curl_url());
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
  if (!handle || (base && curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), flags) != CURLUE_OK) ||
      curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                   base ? flags | CURLU_URLENCODE | CURLU_ALLOW_SPACE : flags) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> scheme = UrlPart(handle.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = UrlPart(handle.get(), CURLUPART_HOST);
  const std::optional<std::string> port = UrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty() || !port) {
    return std::nullopt;
  }
  const std::string path = UrlPart(handle.get(), CURLUPART_PATH).value_or("");
  return WithTarget({.secure = *scheme == "https",
                     .host = *host,
                     .port = std::atol(port->c_str()),
                     .path = path.empty() ? "/" : path,
                     .query = UrlPart(handle.get(), CURLUPART_QUERY).value_or(""),
                     .target = {}});
}

}  // namespace qh
