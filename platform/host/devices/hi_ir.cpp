// /dev/Hi_IR: the IR remote's key driver.  On the host, records are written
// into a FIFO under the root, $PTZ_ROOT/dev/Hi_IR (little-endian 12-byte
// records: channel word, key index, state word), e.g.
//   python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack("<III",1,5,0))' >"$PTZ_ROOT/dev/Hi_IR"
// The driver hands out whole records only, as the real one does: a pump
// thread per open descriptor reads what the writers wrote and passes on the
// whole records of each piece read; a short write, or the cut-off tail of a
// longer one, is dropped whole rather than shifting every later record.
// (Writes that come a moment apart are read apart; writes that arrive
// together are one piece.)  The FIFO is made when the device is opened and
// kept open for writing by the pump, so the reader never sees end-of-file
// when a writer closes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"

namespace {

constexpr const char* kPath = "/dev/Hi_IR";
constexpr ssize_t kRecord = 12;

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

  void Run(Pump* pump, int peer) {
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{pump->fifo, POLLIN, 0}, {pump->stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = read(pump->fifo, buf, sizeof buf);
      if (n <= 0) continue;
      const ssize_t whole = n - n % kRecord;
      if (whole != n) Journal("dropped %zd bytes: not a whole record", n - whole);
      if (whole == 0) continue;
      // A reader that stopped reading loses keys rather than stalling the pump.
      if (send(peer, buf, static_cast<size_t>(whole), MSG_DONTWAIT | MSG_NOSIGNAL) != whole) {
        Journal("dropped %zd records: reader not reading", whole / kRecord);
      } else {
        Journal("records %zd", whole / kRecord);
      }
    }
  }
};

PtzSimAutoRegister g_ir(kPath, [] { return std::make_shared<HiIrDevice>(); });

}  // namespace
