// /dev/watchdog: the hardware watchdog's driver.  WDIOC_SETTIMEOUT and
// WDIOC_GETTIMEOUT keep a time-out, WDIOC_KEEPALIVE counts; each request is
// one line of $PTZ_ROOT/sim/watchdog.log.  Nothing ever fires: the host is
// not rebooted.  Failures: the seam's injection ("open",
// "ioctl:0x<request>").
#include <linux/watchdog.h>

#include <cerrno>
#include <memory>

#include "platform/host/ptz_devio.h"

namespace {

class WatchdogDevice : public SimDevice {
 public:
  WatchdogDevice() : SimDevice("watchdog") {}
  bool Present(const std::string&) override { return true; }
  int OnIoctl(SimHandle&, unsigned long request, void* arg) override {
    std::lock_guard<std::mutex> lock(devLock_);
    switch (request) {
      case WDIOC_SETTIMEOUT:
        if (arg == nullptr) break;
        timeout_ = *static_cast<int*>(arg);
        Journal("settimeout %d", timeout_);
        return 0;
      case WDIOC_GETTIMEOUT:
        if (arg == nullptr) break;
        *static_cast<int*>(arg) = timeout_;
        return 0;
      case WDIOC_KEEPALIVE:
        Journal("keepalive %d", ++keepalives_);
        return 0;
      default:
        errno = ENOTTY;
        return -1;
    }
    errno = EFAULT;
    return -1;
  }

 private:
  int timeout_ = 60;
  int keepalives_ = 0;
};

PtzSimAutoRegister g_reg("/dev/watchdog", [] { return std::make_shared<WatchdogDevice>(); });

}  // namespace
