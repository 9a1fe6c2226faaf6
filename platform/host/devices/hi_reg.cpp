// /dev/hi_reg: the SoC register device.  A register model (address -> value,
// unset registers read 0) served over the driver's two requests.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "platform/host/ptz_devio.h"

namespace {
constexpr unsigned long kRegRead = 0x40105201;
constexpr unsigned long kRegWrite = 0x40105202;

// OnIoctl copies this record in whole before it looks at the request, so both requests need 16
// readable bytes at arg; width and reserved are carried along but never used.
struct RegRequest {  // the driver's 16-byte record
  uint32_t address;
  uint32_t width;
  uint32_t value;
  uint32_t reserved;
};
static_assert(sizeof(RegRequest) == 16);

class HiRegDevice : public SimDevice {
 public:
  HiRegDevice() : SimDevice("hi_reg") {}
  int OnIoctl(SimHandle&, unsigned long request, void* arg) override {
    if (arg == nullptr) {
      errno = EFAULT;
      return -1;
    }
    RegRequest req;
    std::memcpy(&req, arg, sizeof req);
    std::lock_guard<std::mutex> lock(devLock_);
    if (request == kRegRead) {
      // The count check keeps a read of an unset address at 0 without adding that address to the
      // map.
      req.value = regs_.count(req.address) ? regs_[req.address] : 0;
      // The whole record goes back, so address, width and reserved come back as the caller sent
      // them.
      std::memcpy(arg, &req, sizeof req);
      Journal("read %#010x -> %#010x", req.address, req.value);
      return 0;
    }
    if (request == kRegWrite) {
      // The full 32-bit value is kept whatever width says, and a later read returns it.
      regs_[req.address] = req.value;
      Journal("write %#010x = %#010x", req.address, req.value);
      return 0;
    }
    Journal("ioctl %#lx -> unknown request", request);
    errno = ENOTTY;
    return -1;
  }

 private:
  std::map<uint32_t, uint32_t> regs_;
};

PtzSimAutoRegister g_reg("/dev/hi_reg", [] { return std::make_shared<HiRegDevice>(); });
}  // namespace
