// A cpp-httplib server on 127.0.0.1 and a port of the system's choosing, for tests that need real HTTP
// answers; stopped and joined on scope exit.
//   LoopbackServer server([](const httplib::Request&, httplib::Response& res) { res.set_content("x",
//   "text/html"); }); HttpRequest(T(server.Url("/qh/2.html")));
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qh::test {

class LoopbackServer {
 public:
  using Routes = std::function<void(httplib::Server&)>;
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // A server whose routes `routes` sets before it starts.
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
  int port() const { return port_; }

 private:
  void Start();

  httplib::Server server_;
  int port_ = -1;
  std::atomic<bool> listeningEnded_ = false;
  std::thread thread_;
};

// Returns the page number of a path "/qh/N.html", or nothing.
std::optional<int> PageOfPath(const std::string& path);

}  // namespace qh::test
