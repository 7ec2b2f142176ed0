#include "qinghua/http/exchange.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "qinghua/http/cookie_jar.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/text.h"

namespace qh {
namespace {

constexpr int kMostRedirects = 10;

HttpFailure Fail(HttpStage stage, std::string detail) {
  return {stage, std::move(detail)};
}

CookieTarget ForCookies(const UrlParts& url) {
  return {.host = url.host, .path = url.path, .secure = url.secure};
}

// Returns how a hop's failure shows for the exchange. The first hop's is as the hop says. After it, a
// failure to set the request up shows as the send that did not happen, and failing to send it (to reach the
// host a redirect points to) as the answer that never came.
HttpFailure AfterHop(int hop, HopFailure failure) {
  HttpStage stage = failure.stage;
  if (hop > 0 && failure.settingUp) {
    stage = HttpStage::kSend;
  } else if (hop > 0 && stage == HttpStage::kSend) {
    stage = HttpStage::kReceive;
  }
  return {stage, std::move(failure.detail)};
}

// One exchange: its header lines, the cookies its answers set, and the hops.
class ExchangeRun {
 public:
  explicit ExchangeRun(const HttpExchange& request) : request_(request) {}

  HttpOutcome Run(HopTransport& hops) {
    if (const Status available = hops.Available(); !available.ok()) {
      return Fail(HttpStage::kPlatformCheck, available.error().message());
    }
    // A plain URL is ASCII, which the conversion to UTF-8 would only copy.
    std::optional<UrlParts> url = SplitPlainUrl(request_.url.view());
    if (!url) url = SplitUrl(Utf8FromText(request_.url));
    if (!url) return Fail(HttpStage::kUrlSplit, "not an absolute http or https URL with a host");
    if (HasControlOrSpace(request_.proxy.view())) return Fail(HttpStage::kSession, "blank in the proxy");
    Result<std::unique_ptr<HopSession>, HttpFailure> opened = hops.Open(request_, *url);
    if (!opened.ok()) return opened.error();
    HopSession& session = **opened;
    std::optional<std::vector<HeaderLine>> lines = ParseHeaderBlock(request_.headerBlock.view());
    if (!lines) return Fail(HttpStage::kHeaders, "a header line that is not \"Name: value\"");
    lines_ = std::move(*lines);

    // The first hop's URL, kept once a redirect leaves it.
    std::optional<UrlParts> first;
    std::string_view verb = request_.verb;
    bool withBody = true;
    for (int hop = 0;; ++hop) {
      // Credentials stay with the scheme, host and port they were given for.
      const bool sameOrigin = !first || url->SameOrigin(*first);
      HopOutcome outcome =
          session.Send({.url = *url,
                        .verb = verb,
                        .lines = LinesFor(*url),
                        .body = withBody ? request_.body.view() : std::string_view(),
                        .server = request_.server && sameOrigin ? &*request_.server : nullptr});
      if (!outcome.ok()) return AfterHop(hop, outcome.error());
      HopAnswer& answer = outcome.value();
      const std::string_view head = answer.response.head.view();
      if (request_.keepCookies) cookies_.Take(head, ForCookies(*url));
      // The Location line is looked for only in an answer that can be followed.
      const bool followable = request_.followRedirects && !answer.response.readBrokeOff &&
                              answer.status >= 300 && answer.status <= 399;
      const std::optional<std::string> location = followable ? LocationOf(head) : std::nullopt;
      if (!location) return std::move(answer.response);
      if (hop == kMostRedirects) return Fail(HttpStage::kReceive, "more than 10 redirects");
      if (!first) first = *url;
      url = SplitUrl(*location, &*url);
      if (!url) return Fail(HttpStage::kReceive, "a redirect to " + *location);
      if (RedirectTurnsIntoGet(answer.status, verb)) {
        verb = "GET";
        withBody = false;
      }
    }
  }

 private:
  // Returns the header lines for a request to `url`: the caller's, the cookies kept for it joining the
  // Cookie line or making one at the end. An empty Cookie line, with nothing kept to put in, is no line.
  std::span<const HeaderLine> LinesFor(const UrlParts& url) {
    if (!request_.keepCookies) return lines_;
    const std::string kept = cookies_.For(ForCookies(url));
    const auto theirs = std::find_if(lines_.begin(), lines_.end(), [](const HeaderLine& line) {
      return EqualsIgnoringCase(line.name, "Cookie");
    });
    const std::string_view value = theirs == lines_.end() ? std::string_view() : theirs->value;
    withCookies_.assign(lines_.begin(), lines_.end());
    const auto place = withCookies_.begin() + (theirs - lines_.begin());
    if (kept.empty() && value.empty()) {
      if (place != withCookies_.end()) withCookies_.erase(place);
      return withCookies_;
    }
    cookieLine_.assign("Cookie: ")
        .append(kept)
        .append(kept.empty() || value.empty() ? "" : "; ")
        .append(value);
    const std::string_view line = cookieLine_;
    const HeaderLine cookie{.name = line.substr(0, 6), .value = line.substr(8), .line = line};
    if (place == withCookies_.end()) {
      withCookies_.push_back(cookie);
    } else {
      *place = cookie;
    }
    return withCookies_;
  }

  const HttpExchange& request_;
  std::vector<HeaderLine> lines_;
  CookieJar cookies_;
  std::vector<HeaderLine> withCookies_;
  std::string cookieLine_;
};

class ExchangeTransport final : public Transport {
 public:
  explicit ExchangeTransport(std::unique_ptr<HopTransport> hops) : hops_(std::move(hops)) {}
  HttpOutcome Exchange(const HttpExchange& request) override { return ExchangeRun(request).Run(*hops_); }

 private:
  std::unique_ptr<HopTransport> hops_;
};

}  // namespace

bool RedirectTurnsIntoGet(int status, std::string_view verb) {
  return (status == 303 && verb != "HEAD") || ((status == 301 || status == 302) && verb == "POST");
}

std::unique_ptr<Transport> NewExchangeTransport(std::unique_ptr<HopTransport> hops) {
  return std::make_unique<ExchangeTransport>(std::move(hops));
}

}  // namespace qh
