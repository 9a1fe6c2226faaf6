// /dev/pan and /dev/tlt: stand-in of the stepper-motor driver (stepper_sim.h).
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/host/devices/stepper_sim.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"

namespace {

// Request numbers are compared with the ioctl request as it arrives; any other number, 2 included,
// ends in EINVAL in OnIoctl.
constexpr unsigned long kSetMotion = 0;
constexpr unsigned long kGetMotion = 1;
constexpr unsigned long kGetConfig = 3;
// GetMotion and GetConfig zero this many bytes of the caller's buffer before filling it, so the
// buffer must be at least this long.
constexpr size_t kMotionSize = 20;
constexpr size_t kConfigSize = 76;

// These codes are byte 0 of the motion record. kStop is only ever a command: a stop leaves the
// axis in kStopping or kIdle.
enum { kIdle = 0, kStopping = 1, kStop = 2, kRun = 3, kMoveTo = 4 };

// StepperSimSetClock sets this override. It is atomic so a test can swap it while the devices are
// in use.
std::atomic<int64_t (*)()> g_clock{nullptr};

// Positions come only from differences between these readings, so the origin of the clock does not
// matter.
int64_t NowMs() {
  if (auto f = g_clock.load()) return f();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct AxisConfig {
  bool present = true;
  uint32_t stepDiv = 1, ratioDiv = 1, ratioMul = 1, stepMul = 10;
  uint32_t travelUnits = 0, centreOffset = 0, maxSpeed = 0;
  bool reversed = false;
  bool hasPosition = false;
  int64_t position = 0;
  int64_t stopHoldMs = 0;
};

// Pan and tilt differ only in travel, centre and maximum speed. Any axis name other than "pan"
// gets the tilt values.
AxisConfig ReferenceConfig(const std::string& axis) {
  AxisConfig c;
  if (axis == "pan") {
    c.travelUnits = 340;
    c.centreOffset = 170;
    c.maxSpeed = 160;
  } else {
    c.travelUnits = 120;
    c.centreOffset = 30;
    c.maxSpeed = 80;
  }
  return c;
}

// Reads the axis' section of sim/stepper.ini over the reference values.
AxisConfig LoadConfig(const std::string& axis) {
  // A missing file leaves the reference values in place. Text after '#' or ';' is dropped, and
  // keys that are not recognised are ignored.
  AxisConfig c = ReferenceConfig(axis);
  std::ifstream in(PtzSimDir() + "/stepper.ini");
  std::string line, section;
  while (std::getline(in, line)) {
    size_t hash = line.find_first_of("#;");
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    // A first word such as "[pan]" switches the section to "pan". Lines before any section never
    // match an axis.
    if (first.front() == '[') {
      section = first.substr(1, first.find(']') - 1);
      continue;
    }
    if (section != axis) continue;
    std::string key = first, eq, value;
    size_t at = key.find('=');
    if (at != std::string::npos) {
      value = key.substr(at + 1);
      key.resize(at);
      // This is the "key= value" form. The branch below handles "key = value" and "key =value".
      if (value.empty()) words >> value;
    } else {
      words >> eq;
      if (eq == "=") {
        words >> value;
      } else if (!eq.empty() && eq.front() == '=') {
        value = eq.substr(1);
      }
    }
    // Base 0 accepts a 0x prefix for hexadecimal and a leading 0 for octal. A missing value reads
    // as 0.
    long long v = strtoll(value.c_str(), nullptr, 0);
    if (key == "present") c.present = v != 0;
    else if (key == "step_div") c.stepDiv = static_cast<uint32_t>(v);
    else if (key == "ratio_div") c.ratioDiv = static_cast<uint32_t>(v);
    else if (key == "ratio_mul") c.ratioMul = static_cast<uint32_t>(v);
    else if (key == "step_mul") c.stepMul = static_cast<uint32_t>(v);
    else if (key == "travel_units") c.travelUnits = static_cast<uint32_t>(v);
    else if (key == "centre_offset") c.centreOffset = static_cast<uint32_t>(v);
    else if (key == "max_speed") c.maxSpeed = static_cast<uint32_t>(v);
    else if (key == "reversed") c.reversed = v != 0;
    else if (key == "position") { c.hasPosition = true; c.position = v; }
    else if (key == "stop_hold_ms") c.stopHoldMs = v;
  }
  return c;
}

class StepperDevice : public SimDevice {
 public:
  explicit StepperDevice(std::string axis) : SimDevice(axis), axis_(std::move(axis)) {}

  // The configuration is read again at every open, so an edit to stepper.ini takes effect on the
  // next open.
  int OnOpen(SimHandle&) override {
    std::lock_guard<std::mutex> lock(devLock_);
    cfg_ = LoadConfig(axis_);
    if (!cfg_.present) {
      errno = ENOENT;
      return -1;
    }
    // Steps per unit is stepMul*ratioMul*10/(stepDiv*ratioDiv), using integer division; a zero
    // divisor gives 0. For the reference pan axis this is 10*1*10/1 = 100, so lo_ = 100*340 =
    // 34000, hi_ = 68000, and centre = 34000 + 100*170 = 51000.
    uint64_t div = static_cast<uint64_t>(cfg_.stepDiv) * cfg_.ratioDiv;
    uint64_t spu = div ? static_cast<uint64_t>(cfg_.stepMul) * cfg_.ratioMul * 10 / div : 0;
    lo_ = static_cast<int64_t>(spu * cfg_.travelUnits);
    hi_ = 2 * lo_;
    // A reversed axis measures the centre from the other end. For the reference tilt axis the
    // offset becomes 120-30 = 90, so the centre moves from 15000 to 21000.
    uint32_t fromStart = cfg_.reversed ? cfg_.travelUnits - cfg_.centreOffset : cfg_.centreOffset;
    int64_t centre = lo_ + static_cast<int64_t>(spu) * fromStart;
    centre_ = centre;
    // The motion is reset only on the first open, after Reset, or when the file gives a position.
    // Otherwise a motion survives a close and reopen, while the limits and centre are still
    // recomputed.
    if (!started_ || cfg_.hasPosition) {
      started_ = true;
      state_ = kIdle;
      pos0_ = cfg_.hasPosition ? cfg_.position : centre;
      t0_ = NowMs();
    }
    return 0;
  }

  // Advance runs before every request, so each one sees arrivals and expired stop holds that
  // happened since the last call. SetMotion receives the same `now`, so the new motion starts
  // exactly where Advance settled the axis.
  int OnIoctl(SimHandle&, unsigned long request, void* arg) override {
    std::lock_guard<std::mutex> lock(devLock_);
    if (arg == nullptr) {
      errno = EFAULT;
      return -1;
    }
    int64_t now = NowMs();
    Advance(now);
    if (request == kGetConfig) return GetConfig(static_cast<uint8_t*>(arg));
    if (request == kGetMotion) return GetMotion(static_cast<uint8_t*>(arg));
    if (request == kSetMotion) return SetMotion(static_cast<const uint8_t*>(arg), now);
    Journal("ioctl %lu -> EINVAL", request);
    errno = EINVAL;
    return -1;
  }

  // Returns false before the first open and after Reset.
  bool Snapshot(StepperSimState* out) {
    std::lock_guard<std::mutex> lock(devLock_);
    if (!started_) return false;
    int64_t now = NowMs();
    Advance(now);
    *out = {state_, dir_, Position(now), speed_, target_, centre_};
    return true;
  }

  // The configuration and the position fields are kept. Clearing started_ makes the next OnOpen
  // restart from the configuration, and clearing lastGet_ makes the next get-motion answer be
  // journalled.
  void Reset() {
    std::lock_guard<std::mutex> lock(devLock_);
    started_ = false;
    state_ = kIdle;
    lastGet_.clear();
  }

 private:
  // Position is linear in time, pos0_ ± speed_*elapsed_ms/1000, truncated toward zero. For
  // example, 1000 steps/s for 250 ms gives 250 steps. Nothing here clamps the result; only Advance
  // pins a position to its end.
  int64_t Position(int64_t now) const {
    if (state_ != kRun && state_ != kMoveTo) return pos0_;
    int64_t moved = static_cast<int64_t>(speed_) * (now - t0_) / 1000;
    return dir_ ? pos0_ + moved : pos0_ - moved;
  }

  // Ends a motion that has arrived (move-to) or reached an end of travel (run),
  // and a stop's hold time.
  void Advance(int64_t now) {
    if (state_ == kStopping) {
      if (now >= holdUntil_) state_ = kIdle;
      return;
    }
    if (state_ != kRun && state_ != kMoveTo) return;
    // The end is the target for a move-to. For a run it is hi_ when counting up and lo_ when
    // counting down.
    int64_t end = state_ == kMoveTo ? target_ : (dir_ ? hi_ : lo_);
    int64_t p = Position(now);
    bool arrived = dir_ ? p >= end : p <= end;
    // Arrival pins the origin to the end, so any overshoot from late polling is discarded. For
    // example, moving up at 100 steps/s from 51000 toward 51050, a call at 800 ms computes 51080,
    // stores 51050 and goes idle.
    if (arrived) {
      pos0_ = end;
      t0_ = now;
      state_ = kIdle;
    }
  }

  // Layout: bytes 0..2 are single bytes truncated to 8 bits; 4..7 hold step_mul; 8..9 travel;
  // 12..13 centre; 26..27 max speed; byte 72 the reversed flag. All other bytes are zero.
  int GetConfig(uint8_t* buf) {
    if (int err = TakeFailure("ioctl:0x3")) {
      Journal("config -> failed errno=%d (injected)", err);
      errno = err;
      return -1;
    }
    std::memset(buf, 0, kConfigSize);
    buf[0] = static_cast<uint8_t>(cfg_.stepDiv);
    buf[1] = static_cast<uint8_t>(cfg_.ratioDiv);
    buf[2] = static_cast<uint8_t>(cfg_.ratioMul);
    PutLe(buf + 4, cfg_.stepMul, 4);
    PutLe(buf + 8, cfg_.travelUnits, 2);
    PutLe(buf + 12, cfg_.centreOffset, 2);
    PutLe(buf + 26, cfg_.maxSpeed, 2);
    buf[72] = cfg_.reversed ? 1 : 0;
    Journal("config step_div=%u ratio_div=%u ratio_mul=%u step_mul=%u travel=%u centre=%u max_speed=%u reversed=%d",
            cfg_.stepDiv, cfg_.ratioDiv, cfg_.ratioMul, cfg_.stepMul, cfg_.travelUnits, cfg_.centreOffset,
            cfg_.maxSpeed, cfg_.reversed ? 1 : 0);
    return 0;
  }

  // Layout: byte 0 is the state and byte 1 the direction; 8..11 hold the low 32 bits of the
  // position; 12..13 acc; 14..15 dec; 16..19 speed.
  int GetMotion(uint8_t* rec) {
    if (int err = TakeFailure("ioctl:0x1")) {
      Journal("get -> failed errno=%d (injected)", err);
      errno = err;
      return -1;
    }
    int64_t now = NowMs();
    int64_t p = Position(now);
    std::memset(rec, 0, kMotionSize);
    rec[0] = static_cast<uint8_t>(state_);
    rec[1] = static_cast<uint8_t>(dir_);
    PutLe(rec + 8, static_cast<uint32_t>(p), 4);
    PutLe(rec + 12, acc_, 2);
    PutLe(rec + 14, dec_, 2);
    PutLe(rec + 16, speed_, 4);
    char answer[96];
    snprintf(answer, sizeof answer, "get state=%d dir=%d pos=%lld", state_, dir_, static_cast<long long>(p));
    // The text compared leaves out the time, so polling an idle axis writes one journal line
    // rather than one per call.
    if (lastGet_ != answer) Journal("%s at=%lld", answer, static_cast<long long>(now));
    lastGet_ = answer;
    return 0;
  }

  int SetMotion(const uint8_t* rec, int64_t now) {
    // The seam's own check for request 0 names it through PtzIoctlOpName, which prints 0 without
    // the 0x prefix ("ioctl:0"). An injection named "ioctl:0x0" is therefore seen only here.
    if (int err = TakeFailure("ioctl:0x0")) {
      Journal("set -> failed errno=%d (injected)", err);
      errno = err;
      return -1;
    }
    int cmd = rec[0];
    int dir = rec[1] ? 1 : 0;
    uint32_t target = GetLe(rec + 8, 4);
    uint32_t acc = GetLe(rec + 12, 2), dec = GetLe(rec + 14, 2), speed = GetLe(rec + 16, 4);
    Journal("set cmd=%d dir=%d target=%u acc=%u dec=%u speed=%u at=%lld", cmd, rec[1], target, acc, dec, speed,
            static_cast<long long>(now));
    // The record is journalled first, then an unknown command is rejected before any state
    // changes.
    if (cmd != kStop && cmd != kRun && cmd != kMoveTo) {
      errno = EINVAL;
      return -1;
    }
    // The current position becomes the new origin before any field changes, so every command
    // continues from where the axis actually is.
    int64_t p = Position(now);
    pos0_ = p;
    t0_ = now;
    acc_ = acc;
    dec_ = dec;
    if (cmd == kStop) {
      speed_ = 0;
      state_ = cfg_.stopHoldMs > 0 ? kStopping : kIdle;
      holdUntil_ = now + cfg_.stopHoldMs;
      return 0;
    }
    speed_ = speed;
    // The existing comment already explains the speed 0 case; the speed stored here is 0.
    if (speed == 0) {  // no motion: nothing would ever arrive
      state_ = kIdle;
      return 0;
    }
    // A run takes its direction from the record and ignores the target.
    if (cmd == kRun) {
      dir_ = dir;
      state_ = kRun;
      return 0;
    }
    target_ = target;
    if (target_ == p) {
      state_ = kIdle;
      return 0;
    }
    // A move-to derives its direction from the target and ignores the record's direction byte.
    dir_ = target_ > p ? 1 : 0;
    state_ = kMoveTo;
    return 0;
  }

  // Little-endian in n bytes, truncating higher bits. For example, 70000 (0x11170) with n = 2
  // stores 0x70 and 0x11, which reads back as 4464.
  static void PutLe(uint8_t* p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static uint32_t GetLe(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
  }

  std::string axis_;
  AxisConfig cfg_;
  bool started_ = false;
  int state_ = kIdle;
  int dir_ = 0;
  // pos0_ and t0_ are the origin of the current motion. The position itself is never stored while
  // the axis moves; Position derives it from these.
  int64_t pos0_ = 0, t0_ = 0, target_ = 0, lo_ = 0, hi_ = 0, holdUntil_ = 0, centre_ = 0;
  uint32_t speed_ = 0, acc_ = 0, dec_ = 0;
  std::string lastGet_;
};

// The test hooks below use these same objects that the seam serves. They are defined before their
// registrations in this file, so they are built first.
std::shared_ptr<StepperDevice> g_pan = std::make_shared<StepperDevice>("pan");
std::shared_ptr<StepperDevice> g_tlt = std::make_shared<StepperDevice>("tlt");
PtzSimAutoRegister g_panReg("/dev/pan", [] { return g_pan; });
PtzSimAutoRegister g_tltReg("/dev/tlt", [] { return g_tlt; });

}  // namespace

// A null pointer makes NowMs fall back to CLOCK_MONOTONIC.
void StepperSimSetClock(int64_t (*nowMs)()) { g_clock.store(nowMs); }

bool StepperSimGet(const char* axis, StepperSimState* out) {
  if (axis == nullptr || out == nullptr) return false;
  // Any other name, including "tilt", returns false.
  if (strcmp(axis, "pan") == 0) return g_pan->Snapshot(out);
  if (strcmp(axis, "tlt") == 0) return g_tlt->Snapshot(out);
  return false;
}

void StepperSimReset() {
  g_pan->Reset();
  g_tlt->Reset();
}
