// Requests on port 86, as the HTTP server's thread reads them: the input is
// cut at each 0xFF byte into segments, each received on one of two
// connections (bit 0 of its first byte); the last segment is then sent as an
// H.264 frame of the main stream to whatever connection plays it.  The
// connections are socket pairs made afresh for every input (no network
// port is used); no server thread runs and no snapshot or start operation
// is set.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/http_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HttpServer server;
  int fds[2], peers[2];
  for (int i = 0; i < 2; ++i) {
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) pair[0] = pair[1] = -1;
    fds[i] = pair[0];
    peers[i] = pair[1];
    if (fds[i] < 0 || server.AddConnection(fds[i]) != 0) fds[i] = -1;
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
