// The few socket calls the raw server makes, over POSIX sockets or Winsock (socket_posix.cpp,
// socket_win.cpp).
#pragma once

#include <chrono>
#include <optional>

#include "qinghua/testing/raw_server.h"

namespace qh::test {

// Returns a socket listening on 127.0.0.1 on a free port, which goes to `port`; nullopt when none can be
// made.
std::optional<Socket> ListenOnLoopback(int& port);
// Returns the next connection on `listener`, or nullopt when none came within `limit`.
std::optional<Socket> AcceptWithin(Socket listener, std::chrono::milliseconds limit);
void CloseSocket(Socket fd);

}  // namespace qh::test
