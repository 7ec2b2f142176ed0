// A real HTTP server on 127.0.0.1 and a port of the system's choosing, for tests that need real HTTP
// answers; stopped and joined on scope exit. Routes see a ServedRequest and fill in a Reply; the server
// library behind them stays inside loopback_server.cpp.
//   LoopbackServer server([](const ServedRequest&, Reply& reply) { reply.SetContent("x", "text/html"); });
//   HttpRequest(T(server.Url("/qh/2.html")));
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qh::test {

// The request a route answers.
struct ServedRequest {
  std::string path;  // without the query
  // What the route's pattern matched: [0] the whole path, then its groups.
  std::vector<std::string> matches;
  int remotePort = -1;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> params;  // the query's, decoded

  // Returns the first value of header `name` (any case), or "" when there is none.
  std::string Header(std::string_view name) const;
  // Returns the first value of query parameter `name`, or "" when there is none.
  std::string Param(std::string_view name) const;
};

// A route's answer: 200, no body and no Content-Type unless the route says otherwise. The server sends
// what the fields hold when the route returns.
struct Reply {
  int status = 200;
  std::string body;
  std::optional<std::string> contentType;                    // set by SetContent
  std::vector<std::pair<std::string, std::string>> headers;  // a name may repeat (Set-Cookie)
  std::optional<std::string> redirectTo;                     // set by SetRedirect
  int redirectStatus = 302;

  // Answers `body` with the Content-Type `contentType`.
  void SetContent(std::string body, std::string contentType);
  // Sends a Location header for `to` with `status`, which wins over `this->status`; a status outside
  // 300-399 sends 302.
  void SetRedirect(std::string to, int status = 302);
  // Adds the header line `name: value`.
  void SetHeader(std::string name, std::string value);
};

using Route = std::function<void(const ServedRequest&, Reply&)>;

// The routes of a server, tried in the order added; a pattern is a regular expression matched against the
// whole path. GET routes also answer HEAD.
class LoopbackRoutes {
 public:
  void Get(std::string pattern, Route route);

 private:
  friend class LoopbackServer;
  std::vector<std::pair<std::string, Route>> get_;
};

class LoopbackServer {
 public:
  using Routes = std::function<void(LoopbackRoutes&)>;
  using Handler = Route;

  // A server whose routes `routes` adds before it starts.
  explicit LoopbackServer(const Routes& routes);
  // A server that answers every GET with `handler`.
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Returns "127.0.0.1:" and the port.
  std::string site() const;
  // Returns "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(std::string_view path) const;
  // Returns the port it listens on.
  int port() const;

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

// Returns the page number of a path "/qh/N.html", or nothing.
std::optional<int> PageOfPath(const std::string& path);

}  // namespace qh::test
