/*
 * The POSIX side of the test sockets: plain blocking calls, with poll supplying the time limits
 * for reading and accepting.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qinghua/testing/socket.h"

namespace qh::test {

void SendAll(Socket fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE, so
    // the loop just stops.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool WaitReadable(Socket fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

int ReceiveSome(Socket fd, char* buffer, std::size_t size) {
  return static_cast<int>(::recv(fd, buffer, size, 0));
}

std::optional<Socket> ListenOnLoopback(int& port) {
  // SOCK_CLOEXEC keeps the socket from being inherited by programs started through exec.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 in the zeroed address asks the system for a free port, which getsockname reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener >= 0) ::close(listener);
    return std::nullopt;
  }
  port = ntohs(address.sin_port);
  return listener;
}

std::optional<Socket> AcceptWithin(Socket listener, std::chrono::milliseconds limit) {
  if (!WaitReadable(listener, limit)) return std::nullopt;
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return fd;
}

void CloseSocket(Socket fd) {
  ::close(fd);
}

}  // namespace qh::test
