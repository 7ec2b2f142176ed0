// The exchange, written once above the platform's HTTP library: the URL read, then one hop after another
// as the redirects lead, up to 10, each with its method (RedirectTurnsIntoGet), the credentials of the URL
// first asked for only where scheme, host and port are the same, and the cookies kept so far joined to its
// Cookie line. Below it a platform gives a HopTransport, which opens a session for one exchange and sends
// one request at a time over it.
//   std::unique_ptr<Transport> exchange = NewExchangeTransport(std::move(hops));   // a platform's
//   HopTransport HttpOutcome outcome = exchange->Exchange({.url = url, .verb = "GET", .headerBlock = block});
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qinghua/http/header_lines.h"
#include "qinghua/http/transport.h"
#include "qinghua/http/url.h"

namespace qh {

// One request of an exchange.
struct HopRequest {
  const UrlParts& url;
  std::string_view verb;
  // The header lines in their order, the kept cookies already in the Cookie line; valid during Send.
  std::span<const HeaderLine> lines;
  std::string_view body;  // sent when not empty; a POST always announces its length
  // The exchange's own server credentials (&*HttpExchange::server), null where they are not to go.
  const Credentials* server;
};

// The answer to one request: the response (the head as the status line and header lines each ended by
// CR LF, then an empty line) and its status number.
struct HopAnswer {
  HttpResponse response;
  int status = 0;
};

// Where a hop stopped.
struct HopFailure {
  HttpStage stage;
  std::string detail{};  // in the HTTP library's words
  // Whether the request failed before it set out (a handle or an option); after the first hop such a
  // failure shows as the send that did not happen.
  bool settingUp = false;
};

using HopOutcome = Result<HopAnswer, HopFailure>;

// The hops of one exchange, over what they share (a connection, a handle); closed when it is destroyed.
class HopSession {
 public:
  virtual ~HopSession() = default;
  virtual HopOutcome Send(const HopRequest& request) = 0;
};

class HopTransport {
 public:
  virtual ~HopTransport() = default;
  // Returns whether this platform can carry HTTP at all, or why not in its library's words.
  virtual Status Available() = 0;
  // Returns the session for the hops of `exchange`, which outlives it, the first going to `first`; or the
  // stage where setting it up failed (the session, the request, the time-outs, the credentials).
  virtual Result<std::unique_ptr<HopSession>, HttpFailure> Open(const HttpExchange& exchange,
                                                                const UrlParts& first) = 0;
};

// Returns the transport that carries out each exchange over `hops`.
std::unique_ptr<Transport> NewExchangeTransport(std::unique_ptr<HopTransport> hops);

// Returns whether following a redirect answered with `status` sends the request on as a GET without its
// body: 303 does so for every verb but HEAD, 301 and 302 for POST; every other verb and status keeps the
// method and the body.
bool RedirectTurnsIntoGet(int status, std::string_view verb);

}  // namespace qh
