// The URL readers that need no HTTP library: the plain form, and the general reader used on Windows.
#include "qinghua/http/url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "qinghua/http/header_lines.h"
#include "qinghua/text/text.h"

namespace qh {
namespace {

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

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// Returns the parts of the absolute http or https URL `url`, read without libcurl.
std::optional<UrlParts> SplitAbsolute(std::string_view url) {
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
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    parts.host = authority.substr(0, close + 1);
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
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit) ||
        std::from_chars(port.data(), port.data() + port.size(), parts.port).ec != std::errc() ||
        parts.port < 1 || parts.port > 65535) {
      return std::nullopt;
    }
  }
  url = url.substr(0, url.find('#'));
  const std::size_t question = url.find('?');
  parts.path = url.substr(0, question);
  if (parts.path.empty()) parts.path = "/";
  if (question != std::string_view::npos) parts.query = url.substr(question + 1);
  return WithTarget(std::move(parts));
}

}  // namespace

// Built once per URL: the request and the reading of a redirect against it both take it as it is.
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

bool UrlParts::SameOrigin(const UrlParts& other) const {
  return secure == other.secure && EqualsIgnoringCase(host, other.host) && port == other.port;
}

std::string_view UrlParts::PathAndQuery() const {
  return std::string_view(target).substr(std::min(target.find('/', secure ? 8 : 7), target.size()));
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

std::optional<UrlParts> SplitUrlPortably(std::string_view url, const UrlParts* base) {
  if (!base) return HasControlOrSpace(url) ? std::nullopt : SplitAbsolute(url);
  // A Location is ASCII on the wire; a blank in it is taken percent-encoded, as a browser does.
  std::string escaped;
  for (const char c : url) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped.push_back(c);
    }
  }
  const std::string_view l = escaped;
  const std::size_t colon = l.find(':');
  if (colon != std::string_view::npos && l.find_first_of("/?#") > colon) return SplitAbsolute(l);
  if (l.starts_with("//")) return SplitAbsolute((base->secure ? "https:" : "http:") + escaped);
  if (l.empty() || l.starts_with('#')) return SplitAbsolute(base->target);
  const std::string_view path = base->PathAndQuery();
  const std::string origin(std::string_view(base->target).substr(0, base->target.size() - path.size()));
  if (l.starts_with('/')) return SplitAbsolute(origin + escaped);
  if (l.starts_with('?')) return SplitAbsolute(origin + base->path + escaped);
  return SplitAbsolute(origin + base->path.substr(0, base->path.rfind('/') + 1) + escaped);
}

}  // namespace qh
