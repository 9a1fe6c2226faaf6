// /dev/Hi_IR: the IR remote's key driver.  On the host, records are written
// into a FIFO under the root, $PTZ_ROOT/dev/Hi_IR (little-endian 12-byte
// records: channel word, key index, state word), e.g.
//   python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack("<III",1,5,0))' >"$PTZ_ROOT/dev/Hi_IR"
// The driver hands out whole records only, as the real one does: a pump
// thread per open descriptor reads what the writers wrote and passes on the
// whole records.  However the reads cut the stream, a record's first bytes
// wait for the rest of it; bytes that stay short of a whole record for a
// moment (kStrayMs) with nothing more written are stray and dropped
// (journalled), so later records stay in step.  The FIFO is made when the
// device is opened and kept open for writing by the pump, so the reader
// never sees end-of-file when a writer closes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"

namespace {

constexpr const char* kPath = "/dev/Hi_IR";
constexpr ssize_t kRecord = 12;
// How long the first bytes of a record wait for the rest before they count
// as stray.
constexpr int kStrayMs = 200;
constexpr ssize_t kPiece = 100 * kRecord;

struct Pump {
  int fifo = -1;
  int stop[2] = {-1, -1};
  std::thread thread;
};

class HiIrDevice : public SimDevice {
 public:
  HiIrDevice() : SimDevice("hi_ir") {}

  int OnOpen(SimHandle& h) override {
    const std::string rooted = PtzPath(kPath);
    if (mkfifo(rooted.c_str(), 0660) != 0 && errno != EEXIST) return -1;
    auto* pump = new Pump;
    pump->fifo = open(rooted.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pump->fifo < 0 || pipe2(pump->stop, O_CLOEXEC) != 0) {
      int err = errno;
      Close(pump);
      errno = err;
      return -1;
    }
    pump->thread = std::thread(&HiIrDevice::Run, this, pump, h.peer);
    h.priv = pump;
    return 0;
  }

  void OnClose(SimHandle& h) override {
    auto* pump = static_cast<Pump*>(h.priv);
    if (pump == nullptr) return;
    char c = 0;
    (void)!write(pump->stop[1], &c, 1);
    pump->thread.join();
    Close(pump);
    h.priv = nullptr;
  }

  bool Present(const std::string&) override {
    struct stat st;
    return stat(PtzPath("/dev").c_str(), &st) == 0;
  }

 private:
  static void Close(Pump* pump) {
    for (int fd : {pump->fifo, pump->stop[0], pump->stop[1]}) {
      if (fd >= 0) close(fd);
    }
    delete pump;
  }

  // Sends n bytes of whole records to the reader without waiting, a piece
  // of at most kPiece bytes at a time: a stream socket cuts a send only
  // between the buffers it takes, and a piece that small takes one, so it
  // goes whole or not at all.  What the reader's end has no room for is
  // dropped, and the journal counts what went and what did not.  Should a
  // piece be cut inside a record all the same, the record is completed,
  // waiting for room, so the reader stays in step.  false when the device
  // closes meanwhile.
  bool Pass(Pump* pump, int peer, const char* data, ssize_t n) {
    ssize_t sent = 0;
    while (sent < n) {
      const ssize_t piece = std::min(n - sent, kPiece);
      const ssize_t got = send(peer, data + sent, static_cast<size_t>(piece), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (got <= 0) break;
      sent += got;
      if (got < piece) break;
    }
    while (sent % kRecord != 0) {
      pollfd fds[2] = {{peer, POLLOUT, 0}, {pump->stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents != 0) return false;
      const ssize_t more =
          send(peer, data + sent, static_cast<size_t>(kRecord - sent % kRecord), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (more < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (more > 0) sent += more;
    }
    if (sent > 0) Journal("records %zd", sent / kRecord);
    // A reader that stopped reading loses keys rather than stalling the pump.
    if (sent < n) Journal("dropped %zd records: reader not reading", (n - sent) / kRecord);
    return true;
  }

  void Run(Pump* pump, int peer) {
    char buf[4096];
    ssize_t have = 0;  // bytes in buf: less than a record between reads
    for (;;) {
      pollfd fds[2] = {{pump->fifo, POLLIN, 0}, {pump->stop[0], POLLIN, 0}};
      const int ready = poll(fds, 2, have != 0 ? kStrayMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready == 0) {
        // The rest of the record never came.
        Journal("dropped %zd bytes: not a whole record", have);
        have = 0;
        continue;
      }
      if (fds[1].revents != 0) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = read(pump->fifo, buf + have, sizeof buf - static_cast<size_t>(have));
      if (n <= 0) continue;
      have += n;
      const ssize_t whole = have - have % kRecord;
      if (whole == 0) continue;
      if (!Pass(pump, peer, buf, whole)) return;
      memmove(buf, buf + whole, static_cast<size_t>(have - whole));
      have -= whole;
    }
  }
};

PtzSimAutoRegister g_ir(kPath, [] { return std::make_shared<HiIrDevice>(); });

}  // namespace
