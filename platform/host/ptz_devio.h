// The I/O seam for device nodes.  Every open/ioctl/read/write/close of a
// device node (and the poll/select on it) goes through these calls.  Paths
// are device-side ("/dev/hi_reg").  A node that a simulated device has
// registered is served in-process; every other path is rooted and handed to
// libc, so an absent device fails like a missing node.
//
// A simulated device's descriptor is a real descriptor (one end of a socket
// pair), so poll() and select() work on it unchanged: the device makes it
// readable by pushing bytes into the other end.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Appends one line to a stand-in's journal (a host path, e.g.
// $PTZ_ROOT/sim/<device>.log) with the monotonic time in front:
// "<seconds>.<milliseconds> <text>".
void PtzJournalLine(const std::string& hostPath, const std::string& text);

int PtzDevOpen(const char* devicePath, int flags, mode_t mode = 0);
int PtzDevClose(int fd);
int PtzDevIoctl(int fd, unsigned long request, void* arg);
ssize_t PtzDevRead(int fd, void* buf, size_t len);
ssize_t PtzDevWrite(int fd, const void* buf, size_t len);
// stat() of a device node: a simulated device that is present reports a
// character device; an absent one ENOENT.  Other paths are rooted.
int PtzDevStat(const char* devicePath, struct stat* st);
// mmap() of a device's memory (V4L2 memory-mapped buffers).  The mapping is
// released with plain munmap().
void* PtzDevMmap(int fd, size_t length, int prot, int flags, off_t offset);
// select() on one descriptor for an exceptional condition (V4L2's pending
// event, POLLPRI) and/or writability, up to timeoutMs.  Returns >0 with
// *event / *writable telling which, 0 on time-out, -1 with errno on error.
// Simulated devices answer from their own state (a socket cannot raise an
// exceptional condition); the seam's injection fails it as operation "wait".
int PtzDevWait(int fd, bool wantEvent, bool wantWritable, int timeoutMs, bool* event, bool* writable);

// One open descriptor of a simulated device.
struct SimHandle {
  int fd = -1;      // what the program holds
  int peer = -1;    // the device's end: bytes written here become readable on fd
  int flags = 0;    // open flags
  void* priv = nullptr;
};

// The operation name of an ioctl request ("ioctl:0x<request>"), as failures
// are injected by.
std::string PtzIoctlOpName(unsigned long request);

// Base of every simulated device.  Requests are journalled one line each to
// $PTZ_ROOT/sim/<name>.log.  Failures are injected per operation ("open",
// "read", "write", "ioctl" or "ioctl:0x<request>") either in-process with
// InjectFailure() or from outside by a file $PTZ_ROOT/sim/inject/<name> whose
// lines read "<operation> <errno>" (every call fails while the line stands).
class SimDevice {
 public:
  explicit SimDevice(std::string name) : name_(std::move(name)) {}
  virtual ~SimDevice() = default;
  const std::string& Name() const { return name_; }

  virtual int OnOpen(SimHandle&) { return 0; }
  virtual void OnClose(SimHandle&) {}
  virtual int OnIoctl(SimHandle&, unsigned long request, void* arg);
  // Default read: what the device pushed into the handle's peer end.
  virtual ssize_t OnRead(SimHandle& h, void* buf, size_t len);
  virtual ssize_t OnWrite(SimHandle&, const void* buf, size_t len);
  // Default: absent when the rooted path does not exist, else present.
  virtual bool Present(const std::string& devicePath);
  virtual void* OnMmap(SimHandle&, size_t length, int prot, int flags, off_t offset);
  // Default: select() on the handle's descriptor.
  virtual int OnWait(SimHandle& h, bool wantEvent, bool wantWritable, int timeoutMs, bool* event,
                     bool* writable);

  void Journal(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void InjectFailure(const std::string& op, int err, int count = -1);
  void ClearFailures();
  // Returns the errno to fail with for this operation, 0 for none.
  int TakeFailure(const std::string& op);

 protected:
  std::mutex devLock_;

 private:
  struct Failure { std::string op; int err; int count; };
  std::string name_;
  std::mutex failLock_;
  std::vector<Failure> failures_;
};

// Registers a simulated device at a device-side path ("/dev/hi_reg").
void PtzSimRegister(const std::string& devicePath, std::shared_ptr<SimDevice> device);
void PtzSimUnregister(const std::string& devicePath);
std::shared_ptr<SimDevice> PtzSimFind(const std::string& devicePath);

// Registers a device when the program loads:
//   static PtzSimAutoRegister reg("/dev/hi_reg", [] { return std::make_shared<HiRegDevice>(); });
struct PtzSimAutoRegister {
  template <typename F>
  PtzSimAutoRegister(const char* devicePath, F make) { PtzSimRegister(devicePath, make()); }
};
