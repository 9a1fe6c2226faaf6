// YMODEM bytes as a sender puts them on the serial line during an upgrade:
// the whole input is waiting on the line, and the receiver takes the start
// block, the data blocks, EOT and the closing block from it (1 ms waits, so
// a short input ends in a time-out rather than a hang).  The file goes
// under the run's root.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/host/ptz_root.h"
#include "src/filetrans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The line holds at most what a socket pair buffers without a reader.
  if (size > 60000) return 0;
  static bool ready = [] {
    mkdir(PtzPath("/var").c_str(), 0755);
    g_filetrans_timeout_ms = 1;
    return true;
  }();
  (void)ready;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 0;
  int one = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &one, sizeof(one));
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &one, sizeof(one));
  size_t done = 0;
  while (done < size) {
    ssize_t w = write(sv[0], data + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  filetrans_receive(sv[1], "/var/update.tar.gz", 2);
  close(sv[0]);
  close(sv[1]);
  unlink(PtzPath("/var/update.tar.gz").c_str());
  return 0;
}
