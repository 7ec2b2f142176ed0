#include "qinghua/testing/loopback_server.h"

#include <cstdio>
#include <stdexcept>

namespace qh::test {

LoopbackServer::LoopbackServer(const Routes& routes) {
  routes(server_);
  Start();
}

LoopbackServer::LoopbackServer(Handler handler) {
  server_.Get(R"(/.*)", [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    handler(req, res);
  });
  Start();
}

void LoopbackServer::Start() {
  // The socket listens from here on, so requests made before the thread runs simply queue.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] {
    server_.listen_after_bind();
    listeningEnded_ = true;
  });
}

LoopbackServer::~LoopbackServer() {
  // stop() does nothing until the accept loop runs, so wait for it to have started.
  while (!server_.is_running() && !listeningEnded_) std::this_thread::yield();
  server_.stop();
  thread_.join();
}

std::string LoopbackServer::site() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::Url(std::string_view path) const {
  return "http://" + site() + std::string(path);
}

std::optional<int> PageOfPath(const std::string& path) {
  int page = 0;
  char rest[8] = {};
  if (std::sscanf(path.c_str(), "/qh/%d%7s", &page, rest) != 2 || std::string(rest) != ".html") return {};
  return page;
}

}  // namespace qh::test
