// /dev/hi_rtc: the real-time clock.  It keeps its date as an offset from the
// host clock in $PTZ_ROOT/sim/rtc.offset (seconds), so a date set once stays
// set across restarts of the camera, as a battery-backed clock would.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/host/devices/hi_rtc.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

namespace {

class HiRtcDevice : public SimDevice {
 public:
  HiRtcDevice() : SimDevice("hi_rtc") {}
  int OnIoctl(SimHandle&, unsigned long request, void* arg) override {
    if (arg == nullptr) {
      errno = EFAULT;
      return -1;
    }
    std::lock_guard<std::mutex> lock(devLock_);
    // The offset file is read afresh on every request; when it is missing or unreadable the offset
    // stays 0 and the host clock is returned.
    std::string file = PtzSimDir() + "/rtc.offset";
    if (request == kRtcReadTime) {
      long long offset = 0;
      std::ifstream in(file);
      if (in) in >> offset;
      // With an offset of 3600 the clock reads one hour ahead of the host; gmtime_r gives the
      // fields in UTC, weekday included.
      time_t now = time(nullptr) + static_cast<time_t>(offset);
      struct tm tm;
      gmtime_r(&now, &tm);
      RtcTime t = RtcTimeFromTm(tm);
      std::memcpy(arg, &t, sizeof t);
      Journal("read %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
      return 0;
    }
    if (request == kRtcSetTime) {
      RtcTime t;
      std::memcpy(&t, arg, sizeof t);
      struct tm tm = RtcTimeToTm(t);
      // The record is taken as UTC, matching the gmtime_r used on read; only month and day are
      // range-checked, and timegm normalizes any other field out of range.
      time_t want = timegm(&tm);
      if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || want == static_cast<time_t>(-1)) {
        Journal("set invalid date -> EINVAL");
        errno = EINVAL;
        return -1;
      }
      // The stored value is the distance from the host clock now: setting a time 100 seconds ahead
      // of the host writes "100".
      long long offset = static_cast<long long>(want - time(nullptr));
      PtzDurableWrite(file, std::to_string(offset) + "\n");
      Journal("set %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
      return 0;
    }
    Journal("ioctl %#lx -> unknown request", request);
    errno = ENOTTY;
    return -1;
  }
};

PtzSimAutoRegister g_rtc("/dev/hi_rtc", [] { return std::make_shared<HiRtcDevice>(); });
}  // namespace
