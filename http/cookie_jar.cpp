/*
 * Keeps the cookies of Set-Cookie lines in a list, in the order they first came, and picks from it
 * the pairs for a later request. Take hands each Set-Cookie value to TakeOne, which starts from
 * the request's host and directory, applies the attributes, then replaces, deletes or appends by
 * name, domain and path. For filters the list by host, path and Secure and joins the pairs.
 */
#include "qinghua/http/cookie_jar.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <optional>

#include "qinghua/http/cookie_date.h"
#include "qinghua/http/header_lines.h"
#include "qinghua/text/text.h"

namespace qh {
namespace {

std::string Folded(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

bool DomainMatches(std::string_view host, const std::string& domain) {
  return host == domain || host.ends_with("." + domain);
}

}  // namespace

void CookieJar::Take(std::string_view head, const CookieTarget& request) {
  while (!head.empty()) {
    std::string_view value = NextPiece(head, "\r\n");
    // Only a header named Set-Cookie as a whole, in any letter case, counts, so "X-Set-Cookie"
    // does not, nor does the status line.
    if (EqualsIgnoringCase(NextPiece(value, ":"), "Set-Cookie")) TakeOne(value, request);
  }
}

std::string CookieJar::For(const CookieTarget& request) const {
  const std::string host = Folded(request.host);
  const std::string_view path = request.path;
  std::vector<const Cookie*> matching;
  for (const Cookie& c : cookies_) {
    const bool hostMatches = c.hostOnly ? host == c.domain : DomainMatches(host, c.domain);
    // Path=/a covers "/a" and "/a/b/c" but not "/ab": a longer path must go on with "/" unless the
    // cookie path already ends in one, and the prefix test keeps the index in range.
    const bool pathMatches =
        path == c.path || (path.starts_with(c.path) && (c.path.ends_with('/') || path[c.path.size()] == '/'));
    if (hostMatches && pathMatches && (request.secure || !c.secure)) matching.push_back(&c);
  }
  // Stable, so cookies whose paths have one length keep the list's order.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  std::string pairs;
  for (const Cookie* c : matching) pairs.append(pairs.empty() ? "" : "; ").append(c->pair);
  return pairs;
}

void CookieJar::TakeOne(std::string_view line, const CookieTarget& request) {
  const std::string_view pair = TrimBlanks(NextPiece(line, ";"));
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string host = Folded(request.host);
  // Without a Path the cookie goes with the directory of the request's path.
  const std::size_t lastSlash = request.path.rfind('/');
  // From "/a/b" the last slash gives "/a"; a slash only at the start, as in "/x", or no slash at
  // all gives "/".
  Cookie cookie{.pair = std::string(pair),
                .name = std::string(TrimBlanks(pair.substr(0, equals))),
                .domain = host,
                .path = std::string(lastSlash == 0 || lastSlash == std::string_view::npos
                                        ? "/"
                                        : request.path.substr(0, lastSlash))};
  std::optional<long> maxAge;
  bool pastExpiry = false;
  while (!line.empty()) {
    std::string_view value = TrimBlanks(NextPiece(line, ";"));
    const std::string_view attribute = TrimBlanks(NextPiece(value, "="));
    value = TrimBlanks(value);
    long seconds = 0;
    if (EqualsIgnoringCase(attribute, "Domain") && !value.empty()) {
      cookie.domain = Folded(value.starts_with('.') ? value.substr(1) : value);
      cookie.hostOnly = false;
      // Refused outright, so this cookie neither stores nor deletes anything.
      if (!DomainMatches(host, cookie.domain)) return;
    } else if (EqualsIgnoringCase(attribute, "Path") && value.starts_with('/')) {
      cookie.path = value;
    } else if (EqualsIgnoringCase(attribute, "Secure")) {
      cookie.secure = true;
    } else if (EqualsIgnoringCase(attribute, "Max-Age") &&
               std::from_chars(value.data(), value.data() + value.size(), seconds).ec == std::errc()) {
      maxAge = seconds;
    } else if (EqualsIgnoringCase(attribute, "Expires")) {
      const std::optional<std::time_t> when = ParseCookieDate(value);
      // An unreadable Expires counts as not past, and the last Expires read decides.
      pastExpiry = when && *when < std::time(nullptr);
    }
  }
  const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  // Max-Age wins over Expires; a cookie set anew keeps its namesake's place.
  if (maxAge ? *maxAge <= 0 : pastExpiry) {
    // A deleting cookie never enters the list, whether or not it had a namesake.
    if (same != cookies_.end()) cookies_.erase(same);
  } else if (same != cookies_.end()) {
    *same = std::move(cookie);
  } else {
    cookies_.push_back(std::move(cookie));
  }
}

}  // namespace qh
