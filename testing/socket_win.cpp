/*
 * The Winsock side of the test sockets declared in socket.h. WSAPoll supplies the time limits for
 * reading and accepting, and Winsock is started by the first ListenOnLoopback call.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "qinghua/testing/socket.h"

namespace qh::test {

void SendAll(Socket fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Sends at most 1 MiB per call, since send takes an int length; a longer view goes out over
    // several calls.
    const int n = ::send(fd, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool WaitReadable(Socket fd, std::chrono::milliseconds limit) {
  // POLLRDNORM is WSAPoll's read flag; a hangup also makes the poll return above 0.
  WSAPOLLFD p{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, static_cast<int>(limit.count())) > 0;
}

int ReceiveSome(Socket fd, char* buffer, std::size_t size) {
  return ::recv(fd, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
}

std::optional<Socket> ListenOnLoopback(int& port) {
  // Winsock starts once for the process and stays up until it ends.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  // A failed start stays failed for the whole process, so every later listener is refused.
  if (!started) return std::nullopt;
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 from the zeroed address lets the system pick a port, which getsockname then reports.
  int size = sizeof address;
  if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener != INVALID_SOCKET) ::closesocket(listener);
    return std::nullopt;
  }
  port = ntohs(address.sin_port);
  return listener;
}

std::optional<Socket> AcceptWithin(Socket listener, std::chrono::milliseconds limit) {
  if (!WaitReadable(listener, limit)) return std::nullopt;
  const SOCKET fd = ::accept(listener, nullptr, nullptr);
  if (fd == INVALID_SOCKET) return std::nullopt;
  return fd;
}

void CloseSocket(Socket fd) {
  // The peer sees the end of the answer before the socket goes.
  ::shutdown(fd, SD_SEND);
  ::closesocket(fd);
}

}  // namespace qh::test
