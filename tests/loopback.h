// Loopback TCP helpers shared by the port-86 tests, fuzz target and
// benchmark: an address on 127.0.0.1, a connected pair of sockets.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A socket connected to 127.0.0.1:port, or -1.
inline int LoopbackConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = LoopbackAddress(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// A connected loopback pair {accepted side, connecting side}; -1s on failure.
inline std::pair<int, int> LoopbackTcpPair() {
  std::pair<int, int> pair{-1, -1};
  int lsn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = LoopbackAddress(0);
  socklen_t len = sizeof addr;
  if (lsn >= 0 && bind(lsn, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(lsn, 1) == 0 &&
      getsockname(lsn, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    pair.second = LoopbackConnect(ntohs(addr.sin_port));
    if (pair.second >= 0) pair.first = accept4(lsn, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (lsn >= 0) close(lsn);
  return pair;
}

// A loopback port nobody uses: bound once by the kernel's choice for a
// socket of the type (SOCK_STREAM, SOCK_DGRAM), then released.
inline uint16_t LoopbackFreePort(int type) {
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(0);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}
