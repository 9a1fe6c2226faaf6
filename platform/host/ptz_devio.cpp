/*
 * Device-node calls are routed here through a registry of simulated devices keyed by path and of
 * their open descriptors keyed by fd. Each call first looks up the fd or path and hands anything
 * unregistered to libc. For a registered device it first asks TakeFailure for an injected errno,
 * then calls the device's virtual handler. Opening a registered device creates a socket pair whose
 * program end is the returned fd. That fd enters the registry only after OnOpen succeeds, and
 * close removes it before OnClose runs.
 */
#include "platform/host/ptz_devio.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/host/ptz_root.h"

namespace {
struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<SimDevice>> devices;      // by device path
  std::map<int, std::pair<std::shared_ptr<SimDevice>, SimHandle>> open;  // by fd
};
Registry& Reg() {
  static Registry* reg = new Registry;  // outlives every static destructor
  return *reg;
}

// The device pointer is copied, so the device stays alive even if it is unregistered mid-call. The
// handle pointer is the one stored in the map, so changes a handler makes to it (such as priv)
// persist.
bool Lookup(int fd, std::shared_ptr<SimDevice>* dev, SimHandle** handle) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.lock);
  auto it = r.open.find(fd);
  if (it == r.open.end()) return false;
  *dev = it->second.first;
  *handle = &it->second.second;  // stable: map nodes do not move
  return true;
}

}  // namespace

std::string PtzIoctlOpName(unsigned long request) {
  char buf[32];
  // "%#lx" gives "ioctl:0x3" for 3, but "ioctl:0" for 0, because '#' adds 0x only to nonzero
  // values.
  snprintf(buf, sizeof buf, "ioctl:%#lx", request);
  return buf;
}

// Defaults to the errno that a node without ioctls gives.
int SimDevice::OnIoctl(SimHandle&, unsigned long, void*) {
  errno = ENOTTY;
  return -1;
}

// Reads the program's end, which holds whatever the device wrote into the peer.
ssize_t SimDevice::OnRead(SimHandle& h, void* buf, size_t len) { return read(h.fd, buf, len); }

// The default write accepts every byte and discards it.
ssize_t SimDevice::OnWrite(SimHandle&, const void*, size_t len) { return static_cast<ssize_t>(len); }

bool SimDevice::Present(const std::string& devicePath) {
  struct stat st;
  return stat(PtzPath(devicePath).c_str(), &st) == 0;
}

void* SimDevice::OnMmap(SimHandle&, size_t, int, int, off_t) {
  errno = ENODEV;
  return MAP_FAILED;
}

namespace {
int SelectOne(int fd, bool wantEvent, bool wantWritable, int timeoutMs, bool* event, bool* writable) {
  fd_set ex, wr;
  FD_ZERO(&ex);
  FD_ZERO(&wr);
  if (wantEvent) FD_SET(fd, &ex);
  if (wantWritable) FD_SET(fd, &wr);
  // The timeout is split into seconds and microseconds; for example, 1500 ms becomes {1, 500000}.
  struct timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int rc = select(fd + 1, nullptr, wantWritable ? &wr : nullptr, wantEvent ? &ex : nullptr, &tv);
  // A time-out or error (rc <= 0) reports both flags false.
  if (event) *event = rc > 0 && wantEvent && FD_ISSET(fd, &ex);
  if (writable) *writable = rc > 0 && wantWritable && FD_ISSET(fd, &wr);
  return rc;
}
}  // namespace

int SimDevice::OnWait(SimHandle& h, bool wantEvent, bool wantWritable, int timeoutMs, bool* event,
                      bool* writable) {
  return SelectOne(h.fd, wantEvent, wantWritable, timeoutMs, event, writable);
}

void PtzJournalLine(const std::string& hostPath, const std::string& text) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char stamp[40];
  snprintf(stamp, sizeof stamp, "%ld.%03ld ", static_cast<long>(ts.tv_sec), ts.tv_nsec / 1000000);
  std::string line = stamp + text + "\n";
  // The file is opened per line with O_APPEND, so each line is a single write at the end. If the
  // open fails, the line is dropped silently.
  int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

void SimDevice::Journal(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer lines are cut to 1023 characters.
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  PtzJournalLine(PtzSimDir() + "/" + name_ + ".log", line);
}

void SimDevice::InjectFailure(const std::string& op, int err, int count) {
  std::lock_guard<std::mutex> lock(failLock_);
  failures_.push_back({op, err, count});
}

void SimDevice::ClearFailures() {
  std::lock_guard<std::mutex> lock(failLock_);
  failures_.clear();
}

// In-process entries are checked first, in the order they were injected, and the first match wins.
// A plain "ioctl" entry matches every ioctl operation.
int SimDevice::TakeFailure(const std::string& op) {
  auto matches = [&op](const std::string& want) {
    return want == op || (want == "ioctl" && op.rfind("ioctl:", 0) == 0);
  };
  {
    std::lock_guard<std::mutex> lock(failLock_);
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (!matches(it->op)) continue;
      int err = it->err;
      // A positive count is used up one call at a time and the entry is removed at zero; the
      // default -1 never expires. The function returns right after erase, so the invalidated
      // iterator is never used.
      if (it->count > 0 && --it->count == 0) failures_.erase(it);
      return err;
    }
  }
  // Failures injected from outside the process.
  std::ifstream in(PtzRootDir() + "/sim/inject/" + name_);
  std::string line;
  while (in && std::getline(in, line)) {
    std::istringstream words(line);
    std::string want;
    int err = 0;
    if (words >> want >> err && matches(want)) return err;
  }
  return 0;
}

void PtzSimRegister(const std::string& devicePath, std::shared_ptr<SimDevice> device) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.lock);
  // Registering a path again replaces the earlier device.
  r.devices[devicePath] = std::move(device);
}

void PtzSimUnregister(const std::string& devicePath) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.lock);
  r.devices.erase(devicePath);
}

std::shared_ptr<SimDevice> PtzSimFind(const std::string& devicePath) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.lock);
  auto it = r.devices.find(devicePath);
  return it == r.devices.end() ? nullptr : it->second;
}

int PtzDevOpen(const char* devicePath, int flags, mode_t mode) {
  if (devicePath == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::shared_ptr<SimDevice> dev = PtzSimFind(devicePath);
  // For an unregistered path the device-side path is rooted, O_CLOEXEC is added, and libc opens
  // it.
  if (!dev) return open(PtzPath(devicePath).c_str(), flags | O_CLOEXEC, mode);
  if (int err = dev->TakeFailure("open")) {
    dev->Journal("open %s flags=%#x -> failed errno=%d (injected)", devicePath, flags, err);
    errno = err;
    return -1;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  // O_NONBLOCK is applied only to the program's end; the device's peer end stays blocking.
  if (flags & O_NONBLOCK) fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  SimHandle h;
  h.fd = sv[0];
  h.peer = sv[1];
  h.flags = flags;
  int rc = dev->OnOpen(h);
  if (rc != 0) {
    // errno is saved because close and Journal may change it before it is returned.
    int err = errno;
    close(sv[0]);
    close(sv[1]);
    dev->Journal("open %s -> failed errno=%d", devicePath, err);
    errno = err;
    return -1;
  }
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.lock);
    r.open[h.fd] = {dev, h};
  }
  dev->Journal("open %s flags=%#x -> fd %d", devicePath, flags, h.fd);
  return h.fd;
}

int PtzDevClose(int fd) {
  std::shared_ptr<SimDevice> dev;
  SimHandle handle;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.open.find(fd);
    // A descriptor that is not a simulated device is closed by libc.
    if (it == r.open.end()) return close(fd);
    dev = it->second.first;
    handle = it->second.second;
    // The entry is removed under the lock, so later calls on this fd go to libc. OnClose then runs
    // without the registry lock.
    r.open.erase(it);
  }
  dev->OnClose(handle);
  dev->Journal("close fd %d", fd);
  close(handle.peer);
  return close(handle.fd);
}

int PtzDevIoctl(int fd, unsigned long request, void* arg) {
  std::shared_ptr<SimDevice> dev;
  SimHandle* h = nullptr;
  if (!Lookup(fd, &dev, &h)) return ioctl(fd, request, arg);
  std::string op = PtzIoctlOpName(request);
  if (int err = dev->TakeFailure(op)) {
    dev->Journal("%s -> failed errno=%d (injected)", op.c_str(), err);
    errno = err;
    return -1;
  }
  return dev->OnIoctl(*h, request, arg);
}

ssize_t PtzDevRead(int fd, void* buf, size_t len) {
  std::shared_ptr<SimDevice> dev;
  SimHandle* h = nullptr;
  if (!Lookup(fd, &dev, &h)) return read(fd, buf, len);
  if (int err = dev->TakeFailure("read")) {
    dev->Journal("read %zu -> failed errno=%d (injected)", len, err);
    errno = err;
    return -1;
  }
  return dev->OnRead(*h, buf, len);
}

ssize_t PtzDevWrite(int fd, const void* buf, size_t len) {
  std::shared_ptr<SimDevice> dev;
  SimHandle* h = nullptr;
  if (!Lookup(fd, &dev, &h)) return write(fd, buf, len);
  if (int err = dev->TakeFailure("write")) {
    dev->Journal("write %zu -> failed errno=%d (injected)", len, err);
    errno = err;
    return -1;
  }
  return dev->OnWrite(*h, buf, len);
}

int PtzDevStat(const char* devicePath, struct stat* st) {
  if (devicePath == nullptr || st == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::shared_ptr<SimDevice> dev = PtzSimFind(devicePath);
  if (!dev) return stat(PtzPath(devicePath).c_str(), st);
  if (!dev->Present(devicePath)) {
    errno = ENOENT;
    return -1;
  }
  *st = {};
  st->st_mode = S_IFCHR | 0660;
  return 0;
}

void* PtzDevMmap(int fd, size_t length, int prot, int flags, off_t offset) {
  std::shared_ptr<SimDevice> dev;
  SimHandle* h = nullptr;
  if (!Lookup(fd, &dev, &h)) return mmap(nullptr, length, prot, flags, fd, offset);
  if (int err = dev->TakeFailure("mmap")) {
    errno = err;
    return MAP_FAILED;
  }
  return dev->OnMmap(*h, length, prot, flags, offset);
}

int PtzDevWait(int fd, bool wantEvent, bool wantWritable, int timeoutMs, bool* event, bool* writable) {
  // Both flags are cleared first, so they read false on every failure path.
  if (event) *event = false;
  if (writable) *writable = false;
  std::shared_ptr<SimDevice> dev;
  SimHandle* h = nullptr;
  if (!Lookup(fd, &dev, &h)) return SelectOne(fd, wantEvent, wantWritable, timeoutMs, event, writable);
  if (int err = dev->TakeFailure("wait")) {
    errno = err;
    return -1;
  }
  return dev->OnWait(*h, wantEvent, wantWritable, timeoutMs, event, writable);
}
