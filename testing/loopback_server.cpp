/*
 * Adapts cpp-httplib to the test types: each route from LoopbackRoutes becomes a GET handler that
 * builds a ServedRequest, lets the route fill a Reply and copies that Reply into the response with
 * Answer. The constructor binds a loopback port and then listens on a thread of its own. The
 * destructor waits for the accept loop to start or end, stops it and joins the thread. Running is
 * defined only here, which keeps httplib out of the header.
 */
#include "qinghua/testing/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace qh::test {
namespace {

ServedRequest ServedFrom(const httplib::Request& req) {
  ServedRequest served;
  served.path = req.path;
  served.remotePort = req.remote_port;
  for (const auto& match : req.matches) served.matches.push_back(match.str());
  served.headers.assign(req.headers.begin(), req.headers.end());
  served.params.assign(req.params.begin(), req.params.end());
  return served;
}

// Hands `reply` to cpp-httplib through its own setters, so that the bytes sent are the ones it would send
// had the route called them itself.
void Answer(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  // set_redirect sets the status as well, after the line above, so a redirect's status wins.
  if (reply.redirectTo) res.set_redirect(*reply.redirectTo, reply.redirectStatus);
  if (reply.contentType) {
    res.set_content(reply.body, *reply.contentType);
  } else {
    // Assigned directly, so no Content-Type header is added.
    res.body = reply.body;
  }
}

}  // namespace

std::string ServedRequest::Header(std::string_view name) const {
  // Compares with case folded by tolower, so "content-type" finds "Content-Type".
  const auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
  for (const auto& [key, value] : headers) {
    if (std::ranges::equal(key, name, same)) return value;
  }
  return "";
}

std::string ServedRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return "";
}

void Reply::SetContent(std::string content, std::string type) {
  body = std::move(content);
  contentType = std::move(type);
}

void Reply::SetRedirect(std::string to, int code) {
  redirectTo = std::move(to);
  redirectStatus = code;
}

void Reply::SetHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
}

void LoopbackRoutes::Get(std::string pattern, Route route) {
  get_.emplace_back(std::move(pattern), std::move(route));
}

struct LoopbackServer::Running {
  httplib::Server server;
  int port = -1;
  std::atomic<bool> listeningEnded = false;
  std::thread thread;
};

LoopbackServer::LoopbackServer(const Routes& routes) : running_(std::make_unique<Running>()) {
  LoopbackRoutes added;
  routes(added);
  for (const auto& [pattern, route] : added.get_) {
    // The route is copied into the handler, which outlives `added`.
    running_->server.Get(pattern, [route](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      route(ServedFrom(req), reply);
      Answer(reply, res);
    });
  }
  // The socket listens from here on, so requests made before the thread runs simply queue.
  running_->port = running_->server.bind_to_any_port("127.0.0.1");
  if (running_->port < 0) throw std::runtime_error("cannot bind a loopback port");
  // Running outlives the thread, which the destructor joins before running_ goes.
  running_->thread = std::thread([running = running_.get()] {
    running->server.listen_after_bind();
    // Set also when listening fails, so the destructor's wait cannot spin forever when the loop
    // never starts.
    running->listeningEnded = true;
  });
}

LoopbackServer::LoopbackServer(Handler handler)
    : LoopbackServer([&handler](LoopbackRoutes& routes) { routes.Get(R"(/.*)", std::move(handler)); }) {}

LoopbackServer::~LoopbackServer() {
  // stop() does nothing until the accept loop runs, so wait for it to have started.
  while (!running_->server.is_running() && !running_->listeningEnded) std::this_thread::yield();
  running_->server.stop();
  running_->thread.join();
}

std::string LoopbackServer::site() const {
  return "127.0.0.1:" + std::to_string(running_->port);
}

std::string LoopbackServer::Url(std::string_view path) const {
  return "http://" + site() + std::string(path);
}

int LoopbackServer::port() const {
  return running_->port;
}

std::optional<int> PageOfPath(const std::string& path) {
  int page = 0;
  char rest[8] = {};
  // %d takes the number and %7s the rest, which must be exactly ".html": "/qh/2.html" gives 2,
  // while "/qh/2.htm", "/qh/x.html" and "/qh/2" give nothing.
  if (std::sscanf(path.c_str(), "/qh/%d%7s", &page, rest) != 2 || std::string(rest) != ".html") return {};
  return page;
}

}  // namespace qh::test
