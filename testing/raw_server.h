// A listener on 127.0.0.1 that hands each connection, its request already read and recorded, to a script
// that writes whatever bytes it likes (or none): for tests of broken, stalled and exact answers.
//   RawServer server(RawServer::Reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}));
//   HttpRequest(T(server.Url("/"))); EXPECT_EQ(server.Requests().size(), 1u);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qh::test {

#ifdef _WIN32
using Socket = std::uintptr_t;  // a Winsock SOCKET
#else
using Socket = int;  // a file descriptor
#endif

// Sends all of `bytes` on `fd`, stopping early when the peer has gone.
void SendAll(Socket fd, std::string_view bytes);
// Returns whether `fd` can be read or was hung up on within `limit`.
bool WaitReadable(Socket fd, std::chrono::milliseconds limit);
// Returns up to `size` bytes received on `fd` into `buffer`: their number, 0 at the end, less than 0 on an
// error.
int ReceiveSome(Socket fd, char* buffer, std::size_t size);

// Returns a port on 127.0.0.1 that was free a moment ago and has no listener now, for a connection that is
// refused. Throws, as RawServer does, when no socket can be had: the test cannot run.
int ClosedLoopbackPort();

// One connection as a script sees it.
struct RawConnection {
  Socket fd;  // closed when the script returns
  // The request's head and the body its Content-Length names; bytes that cannot start an HTTP request (a
  // TLS handshake) as they first came.
  const std::string& request;
  const std::atomic<bool>& stopping;  // set when the server is being destroyed
  // Returns the request target ("/qh/2.html"), empty when the request line has none.
  std::string Path() const;
};

// Every connection is served on a thread of its own, so one that stalls holds up no other; stopped and
// joined on scope exit.
class RawServer {
 public:
  using Script = std::function<void(const RawConnection&)>;

  explicit RawServer(Script script);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // Returns a script that answers the connections in turn with `replies`, any later one with the last again.
  static Script Reply(std::vector<std::string> replies);
  // Returns a script that answers with `reply` and then stalls.
  static Script ReplyAndStall(std::string reply);
  // Waits, sending nothing, until the peer closes the connection or the server stops.
  static void Stall(const RawConnection& connection);

  // Returns "127.0.0.1:" and the port.
  std::string site() const;
  // Returns "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(std::string_view path = "/") const;
  // Returns the port it listens on.
  int port() const { return port_; }
  // Returns the requests received so far, in the order they were read.
  std::vector<std::string> Requests() const;

 private:
  void AcceptLoop();
  void Serve(Socket fd);

  Script script_;
  Socket listener_{};
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor thread only, until it is joined
};

}  // namespace qh::test
