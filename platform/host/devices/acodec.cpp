// /dev/acodec: the chip's built-in audio codec.  It keeps the settings the
// camera gives it (sample-rate group, input mode, microphone-input volume)
// and journals every request.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/ptz_devio.h"

namespace {
// Reset takes no argument, so OnIoctl handles it before the null-argument check; it puts all three
// settings back to their starting values.
constexpr unsigned long kSoftReset = 0x4100;
constexpr unsigned long kSetSampleRate = 0xC0044105;  // int32 rate group
constexpr unsigned long kSelectInput = 0xC0044106;    // int32 input mode
constexpr unsigned long kSetMicinVolume = 0xC0044101; // int32

// Rate groups: 24 for 8000/11025/12000 Hz, 25 for 16000/22050/24000,
// 26 for 32000/44100/48000, 27 for 64000/96000.
constexpr int32_t kFirstRateGroup = 24;
// Both ends are allowed: 24 and 27 pass, while 23 or 28 fail with EINVAL and leave the previous
// group in place.
constexpr int32_t kLastRateGroup = 27;

class AcodecDevice : public SimDevice {
 public:
  AcodecDevice() : SimDevice("acodec") {}

  int OnIoctl(SimHandle&, unsigned long request, void* arg) override {
    std::lock_guard<std::mutex> lock(devLock_);
    if (request == kSoftReset) {
      rateGroup_ = -1;
      inputMode_ = 0;
      micinVolume_ = 0;
      Journal("reset");
      return 0;
    }
    // Unknown requests are turned away before the argument is looked at, so an unknown request
    // with a null argument gets ENOTTY, not EFAULT.
    if (request != kSetSampleRate && request != kSelectInput && request != kSetMicinVolume) {
      Journal("ioctl %#lx -> unknown request", request);
      errno = ENOTTY;
      return -1;
    }
    if (arg == nullptr) {
      Journal("ioctl %#lx -> no argument", request);
      errno = EFAULT;
      return -1;
    }
    int32_t value;
    // Four bytes are copied out rather than read through a cast, so the caller's buffer needs no
    // particular alignment.
    std::memcpy(&value, arg, sizeof value);
    if (request == kSetSampleRate) {
      if (value < kFirstRateGroup || value > kLastRateGroup) {
        Journal("sample rate group %d -> EINVAL", value);
        errno = EINVAL;
        return -1;
      }
      rateGroup_ = value;
      Journal("sample rate group %d", value);
      return 0;
    }
    if (request == kSelectInput) {
      // Only negative modes are refused; there is no upper bound.
      if (value < 0) {
        Journal("input mode %d -> EINVAL", value);
        errno = EINVAL;
        return -1;
      }
      inputMode_ = value;
      Journal("input mode %d", value);
      return 0;
    }
    // Only the volume request reaches here, and any int32 is stored, negatives included.
    micinVolume_ = value;
    Journal("micin volume %d", value);
    return 0;
  }

 private:
  // -1 stands for no rate group set yet, and reset restores it.
  int32_t rateGroup_ = -1;
  int32_t inputMode_ = 0;
  int32_t micinVolume_ = 0;
};

PtzSimAutoRegister g_acodec("/dev/acodec", [] { return std::make_shared<AcodecDevice>(); });
}  // namespace
