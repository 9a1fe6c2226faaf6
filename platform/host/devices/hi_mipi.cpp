// /dev/hi_mipi: the sensor receivers (MIPI / sub-LVDS).  Keeps the attribute
// block last set on each receiver device, so the video input knows which
// interface feeds which device, and journals every request.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/host/ptz_devio.h"

namespace {
constexpr unsigned long kSetDevAttr = 0x41D86D01;  // 472-byte attribute block
constexpr unsigned long kSetPhyCmvMode = 0x40086D04;
constexpr size_t kBlockWords = 118;
constexpr int kMaxDevices = 4;

class HiMipiDevice : public SimDevice {
 public:
  HiMipiDevice() : SimDevice("hi_mipi") {}

  int OnIoctl(SimHandle&, unsigned long request, void* arg) override {
    if (arg == nullptr) {
      errno = EFAULT;
      return -1;
    }
    std::lock_guard<std::mutex> lock(devLock_);
    if (request == kSetDevAttr) {
      uint32_t w[kBlockWords];
      std::memcpy(w, arg, sizeof w);
      int dev = static_cast<int>(w[0]);
      if (dev < 0 || dev >= kMaxDevices) {
        Journal("set attr dev=%d -> invalid device", dev);
        errno = EINVAL;
        return -1;
      }
      blocks_[dev].assign(w, w + kBlockWords);
      int16_t mipiLanes[8], lvdsLanes[12];
      std::memcpy(mipiLanes, &w[9], sizeof mipiLanes);
      std::memcpy(lvdsLanes, &w[16], sizeof lvdsLanes);
      Journal("set attr dev=%d intf=%u crop=(%u,%u,%u,%u) raw=%u wdr=%u mipi_lanes=%s lvds_lanes=%s", dev, w[1], w[3],
              w[4], w[5], w[6], w[7], w[8], Lanes(mipiLanes, 8).c_str(), Lanes(lvdsLanes, 12).c_str());
      if (w[1] == 1) {
        // Sub-LVDS sync codes: 12 lanes x 4 groups x 4 codes from word 22.
        const auto* codes = reinterpret_cast<const uint16_t*>(&w[22]);
        for (int lane = 0; lane < 12; ++lane) {
          if (lane >= 4 && codes[lane * 16] == 0) continue;
          std::string text;
          for (int i = 0; i < 16; ++i) {
            char buf[8];
            snprintf(buf, sizeof buf, "%s%#05x", i ? (i % 4 ? "," : " ") : "", codes[lane * 16 + i]);
            text += buf;
          }
          Journal("sync codes dev=%d lane=%d %s", dev, lane, text.c_str());
        }
      }
      return 0;
    }
    if (request == kSetPhyCmvMode) {
      int32_t rec[2];
      std::memcpy(rec, arg, sizeof rec);
      Journal("phy common voltage dev=%d mode=%d", rec[0], rec[1]);
      return 0;
    }
    if ((request & 0xffff0000ul) == 0x40040000ul && ((request >> 8) & 0xff) == 0x6d) {
      // One-word requests on a receiver (resets and clock switches).
      int32_t dev;
      std::memcpy(&dev, arg, sizeof dev);
      Journal("ioctl %#lx dev=%d", request, dev);
      return 0;
    }
    Journal("ioctl %#lx -> unknown request", request);
    errno = ENOTTY;
    return -1;
  }

  int Interface(int dev) {
    std::lock_guard<std::mutex> lock(devLock_);
    auto it = blocks_.find(dev);
    return it == blocks_.end() ? -1 : static_cast<int>(it->second[1]);
  }
  bool Block(int dev, uint32_t* out) {
    std::lock_guard<std::mutex> lock(devLock_);
    auto it = blocks_.find(dev);
    if (it == blocks_.end()) return false;
    std::memcpy(out, it->second.data(), kBlockWords * sizeof(uint32_t));
    return true;
  }

 private:
  static std::string Lanes(const int16_t* lanes, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (lanes[i] < 0) break;
      s += (s.empty() ? "" : ",") + std::to_string(lanes[i]);
    }
    return s.empty() ? "none" : s;
  }
  std::map<int, std::vector<uint32_t>> blocks_;
};

std::shared_ptr<HiMipiDevice> g_device = std::make_shared<HiMipiDevice>();
PtzSimAutoRegister g_reg("/dev/hi_mipi", [] { return g_device; });
}  // namespace

// The input interface word of the block last set on a receiver device, -1
// when none was set (read by the video input stand-in).
extern "C" int PtzMipiReceiverInterface(int device) { return g_device->Interface(device); }
// The whole 118-word block last set on a receiver device; 0, or -1 when none.
extern "C" int PtzMipiReceiverBlock(int device, uint32_t* words) {
  return words != nullptr && g_device->Block(device, words) ? 0 : -1;
}
