/*
 * A bare TCP listener for tests. An acceptor thread polls the listening socket every 20 ms and
 * starts a thread per connection, which reads one request, records it under the mutex, hands it to
 * the script and closes the socket. The destructor sets stopping_, which ends the accept loop and
 * reaches scripts through RawConnection. It then joins the acceptor before the connection threads,
 * as only the acceptor adds to connections_.
 */
#include "qinghua/testing/raw_server.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "qinghua/testing/socket.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

// Reads one request: its head and as many body bytes as its Content-Length names. Bytes that cannot start
// an HTTP request (a TLS handshake) are taken as they first come, since no head end will follow them.
std::string ReadRequest(Socket fd) {
  std::string request;
  char buffer[4096];
  std::size_t wanted = std::string::npos;
  // Ends after three quiet seconds, or once the head and the announced body are in; wanted stays
  // npos until the head end is seen.
  while (request.size() < wanted && WaitReadable(fd, 3s)) {
    const int n = ReceiveSome(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    if (!std::isupper(static_cast<unsigned char>(request[0]))) break;
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (headEnd != std::string::npos && wanted == std::string::npos) {
      std::string head = request.substr(0, headEnd);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t length = head.find("\r\ncontent-length: ");
      // With the head lowercased and 18 the length of "\r\ncontent-length: ", a head ending at 40
      // with Content-Length 5 gives 40 + 4 + 5 = 49 bytes.
      wanted = headEnd + 4 + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 18)));
    }
  }
  return request;
}

}  // namespace

std::string RawConnection::Path() const {
  const std::size_t start = request.find(' ');
  const std::size_t lineEnd = request.find("\r\n");
  if (start == std::string::npos || start > lineEnd) return {};
  const std::size_t end = request.find(' ', start + 1);
  // The target ends at the next space or at the line end, whichever comes first: "GET /qh/2.html
  // HTTP/1.1" gives "/qh/2.html".
  return request.substr(start + 1, std::min(end, lineEnd) - start - 1);
}

RawServer::RawServer(Script script) : script_(std::move(script)) {
  const std::optional<Socket> listener = ListenOnLoopback(port_);
  if (!listener) throw std::runtime_error("cannot listen on a loopback port");
  listener_ = *listener;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  CloseSocket(listener_);
}

RawServer::Script RawServer::Reply(std::vector<std::string> replies) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [replies = std::move(replies), next](const RawConnection& connection) {
    // The shared counter numbers connections across threads and across copies of the script; with
    // two replies, the third and later connections get replies[1].
    SendAll(connection.fd, replies[std::min(next->fetch_add(1), replies.size() - 1)]);
  };
}

RawServer::Script RawServer::ReplyAndStall(std::string reply) {
  return [reply = std::move(reply)](const RawConnection& connection) {
    SendAll(connection.fd, reply);
    Stall(connection);
  };
}

void RawServer::Stall(const RawConnection& connection) {
  char buffer[256];
  while (!connection.stopping) {
    // Waking every 50 ms lets the loop see `stopping`; a read of 0 or less means the peer has
    // gone, and any other bytes are dropped.
    if (WaitReadable(connection.fd, 50ms) && ReceiveSome(connection.fd, buffer, sizeof buffer) <= 0) return;
  }
}

std::string RawServer::site() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string RawServer::Url(std::string_view path) const {
  return "http://" + site() + std::string(path);
}

std::vector<std::string> RawServer::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::AcceptLoop() {
  while (!stopping_) {
    const std::optional<Socket> fd = AcceptWithin(listener_, 20ms);
    if (!fd) continue;
    connections_.emplace_back([this, fd = *fd] {
      Serve(fd);
      CloseSocket(fd);
    });
  }
}

void RawServer::Serve(Socket fd) {
  const std::string request = ReadRequest(fd);
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  script_(RawConnection{.fd = fd, .request = request, .stopping = stopping_});
}

int ClosedLoopbackPort() {
  int port = 0;
  const std::optional<Socket> listener = ListenOnLoopback(port);
  if (!listener) throw std::runtime_error("cannot listen on a loopback port");
  CloseSocket(*listener);
  return port;
}

}  // namespace qh::test
