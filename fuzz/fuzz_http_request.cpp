// Requests on port 86, as the HTTP server's thread reads them: the input is
// cut at each 0xFF byte into segments, each received on one of two
// connections (bit 0 of its first byte); the last segment is then sent as an
// H.264 frame of the main stream to whatever connection plays it.  The
// connections are loopback TCP pairs made afresh for every input; no server
// thread runs and no snapshot or start operation is set.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/http_server.h"

namespace {
// A connected loopback pair: {server side, peer side}, or -1s.
bool TcpPair(int* server, int* peer) {
  int lsn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  *server = *peer = -1;
  if (lsn < 0) return false;
  if (bind(lsn, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(lsn, 1) == 0 &&
      getsockname(lsn, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    *peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*peer >= 0 && connect(*peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      *server = accept4(lsn, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  close(lsn);
  return *server >= 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HttpServer server;
  int fds[2], peers[2];
  for (int i = 0; i < 2; ++i) {
    if (!TcpPair(&fds[i], &peers[i]) || server.AddConnection(fds[i]) != 0) fds[i] = -1;
  }
  const uint8_t* segment = data;
  const uint8_t* end = data + size;
  const uint8_t* last = data;
  size_t lastSize = 0;
  while (segment < end) {
    const uint8_t* cut = static_cast<const uint8_t*>(memchr(segment, 0xFF, static_cast<size_t>(end - segment)));
    if (cut == nullptr) cut = end;
    if (cut > segment) {
      int fd = fds[segment[0] & 1];
      if (fd >= 0) server.HandleData(fd, reinterpret_cast<const char*>(segment + 1), static_cast<int>(cut - segment - 1));
      last = segment + 1;
      lastSize = static_cast<size_t>(cut - segment - 1);
    }
    segment = cut + 1;
  }
  server.PushFrame(last, static_cast<int>(lastSize), 0, 1000000);
  server.Stop();
  for (int peer : peers) {
    if (peer >= 0) close(peer);
  }
  return 0;
}
