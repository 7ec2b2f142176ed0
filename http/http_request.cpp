/*
 * Builds one HTTP exchange from the caller's arguments, hands it to a transport and turns the
 * outcome into the caller's outputs. The public overload makes a platform transport for each call;
 * the second overload takes any Transport, which lets a test pass a fake one. On a failure the
 * failed stage's report text and number go to the status outputs, bodyComplete becomes false, and
 * the message pump runs that stage's count of times before the empty text returns. On an answer,
 * ReadResponse fills the remaining outputs, and the pump then runs the count given for the
 * kQueryHeaders stage.
 */
#include "qinghua/http/http_request.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "qinghua/http/header_block.h"
#include "qinghua/http/response.h"
#include "qinghua/http/transport.h"
#include "qinghua/system/messages.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

std::string_view VerbOf(HttpMethod method) {
  static constexpr std::array<std::string_view, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                                             "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  // The method code indexes kVerbs directly; any code below 0 or from 8 up falls back to GET, so
  // both 8 and -1 give "GET".
  return method >= 0 && method < static_cast<HttpMethod>(kVerbs.size()) ? kVerbs[method] : "GET";
}

// Returns the time-out in milliseconds; a value too large for 32 bits saturates rather than wrapping round
// to a short one.
std::int32_t TimeoutMilliseconds(std::int32_t seconds) {
  // Zero or a negative count means the 30-second default, so -3 gives 30000.
  if (seconds <= 0) return 30000;
  // The product is formed in 64 bits, so it is exact before clamping: 2147483 s gives 2147483000
  // ms, while 2147484 s gives 2147484000, which is clamped to 2147483647.
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{seconds} * 1000, std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::size_t> BodyLimit(std::optional<std::int64_t> maxBodyBytes) {
  // No limit given stays no limit; a negative limit is raised to a limit of 0 bytes.
  if (!maxBodyBytes) return std::nullopt;
  return static_cast<std::size_t>(std::max<std::int64_t>(*maxBodyBytes, 0));
}

// Returns why the response's body is not whole, with the number of its bytes that came.
std::string BrokenBodyCause(const HttpResponse& response) {
  const std::string bytes = std::to_string(response.body.size());
  // A limit reached takes precedence over any detail, e.g. 40 bytes kept gives "cut off at 40
  // bytes, the most a body may have here"; otherwise the transport's detail follows a colon when
  // it has one.
  if (response.bodyLimitReached) return "cut off at " + bytes + " bytes, the most a body may have here";
  return "broke off after " + bytes + " bytes of the body" +
         (response.detail.empty() ? "" : ": " + response.detail);
}

std::optional<Credentials> CredentialsOf(const Text& userName, const Text& password) {
  // Credentials go only as a full pair: an empty user name or password gives none, even when the
  // other text is set.
  if (userName.empty() || password.empty()) return std::nullopt;
  return Credentials{userName, password};
}

}  // namespace

Text HttpRequest(const Text& url, const HttpRequestArgs& args) {
  // A transport of its own for every call: nothing is shared, and a call made while this one yields is
  // independent of it.
  const std::unique_ptr<Transport> transport = NewSystemTransport();
  // The transport lives only until this call returns, after the response text has been made.
  return HttpRequest(url, args, *transport);
}

Text HttpRequest(const Text& url, const HttpRequestArgs& args, Transport& transport) {
  // Writes the text and the number it begins with to whichever of the two outputs are supplied, so
  // statusCode is written even without statusMessage.
  const auto report = [&](const Text& message) {
    if (args.statusMessage) *args.statusMessage = message;
    if (args.statusCode) *args.statusCode = StatusNumber(message);
  };
  // Each turn lets the window handle its pending messages; the counts come from the stage reports.
  const auto yield = [](int times) {
    for (int i = 0; i < times; ++i) ProcessPendingMessages();
  };

  // keepCookies is on whenever sendCookies is supplied, even pointing at an empty text, and
  // followRedirects is the inverse of noRedirect.
  HttpOutcome outcome =
      transport.Exchange({.url = url,
                          .verb = VerbOf(args.method),
                          .proxy = args.proxy,
                          .server = CredentialsOf(args.userName, args.password),
                          .proxyCredentials = CredentialsOf(args.proxyUserName, args.proxyPassword),
                          .timeoutMilliseconds = TimeoutMilliseconds(args.timeoutSeconds),
                          .keepCookies = args.sendCookies != nullptr,
                          .followRedirects = !args.noRedirect,
                          .headerBlock = HeaderBlock(args),
                          .body = TextToBytes(args.postData),
                          .bodyLimit = BodyLimit(args.maxBodyBytes)});
  // A failure writes only the status pair, bodyComplete and failureCause; a stage whose report
  // text is empty leaves the status outputs as they were.
  if (!outcome.ok()) {
    const HttpFailure& failure = outcome.error();
    const StageReport& stage = ReportOf(failure.stage);
    if (!stage.text.empty()) report(TextFromUtf8(stage.text));
    if (args.bodyComplete) *args.bodyComplete = false;
    // The cause is written only when the failure carries a detail.
    if (args.failureCause && !failure.detail.empty()) *args.failureCause = TextFromUtf8(failure.detail);
    yield(stage.yields);
    return Text();
  }

  // Taken by reference so that the body can be moved into ReadResponse rather than copied.
  HttpResponse& response = outcome.value();
  // A body cut at its limit also arrives as readBrokeOff, so it too counts as not whole.
  if (args.bodyComplete) *args.bodyComplete = !response.readBrokeOff;
  if (args.failureCause && response.readBrokeOff)
    *args.failureCause = TextFromUtf8(BrokenBodyCause(response));
  // The bytes read before the body broke off still make the response, whose status text then replaces this.
  if (response.readBrokeOff) report(TextFromUtf8(ReportOf(HttpStage::kRead).text));
  // mergeCookies is true unless the caller supplied false.
  Text text = ReadResponse(response.head, std::move(response.body),
                           {.responseHeaders = args.responseHeaders,
                            .statusMessage = args.statusMessage,
                            .statusCode = args.statusCode,
                            .receivedCookies = args.receivedCookies,
                            .redirectLocation = args.redirectLocation,
                            .responseBytes = args.responseBytes,
                            .sendCookies = args.sendCookies,
                            .mergeCookies = args.mergeCookies.value_or(true)});
  // The answer's yields come after the response step, and that step yields too, so the total
  // depends on the head.
  yield(ReportOf(HttpStage::kQueryHeaders).yields);
  return text;
}

}  // namespace qh
