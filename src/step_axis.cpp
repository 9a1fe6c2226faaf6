// Stepper axis (step_axis.h).  Positions and targets are computed in signed
// 64-bit and clamped, so a target beyond an end of travel stops at that end
// and never wraps to the opposite one.  Divisions by a zero configuration
// value count as 0 (a driver with a broken configuration must not stop the
// camera service).
#include "src/step_axis.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/ptz_devio.h"
#include "ui/ui_log.h"

namespace {

// Division that yields 0 for a zero divisor, so a driver configuration with a zero factor gives
// derived values of 0 instead of a fault.
uint64_t Div(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }

// The product of the two configuration divisors, widened to 64 bits before multiplying; it is 0
// when either one is 0.
uint64_t Divisor(const step_config& c) { return static_cast<uint64_t>(c.step_div) * c.ratio_div; }

// Every public call checks this first, and a null record counts as closed.
bool IsOpen(const step_axis* axis) { return axis != nullptr && axis->fd >= 0; }

int SetMotion(step_axis* axis, step_motion* motion) {
  if (PtzDevIoctl(axis->fd, STEP_SET_MOTION, motion) != 0) {
    UI_LOG_INFO("%s ioctl STEP_SET_MOTION error\n", axis->name);
    return -1;
  }
  return 0;
}

int GetMotion(step_axis* axis, step_motion* motion) {
  // The record is zeroed first, so fields the driver leaves unwritten read as 0.
  std::memset(motion, 0, sizeof *motion);
  if (PtzDevIoctl(axis->fd, STEP_GET_MOTION, motion) != 0) {
    UI_LOG_INFO("%s ioctl STEP_GET_MOTION error\n", axis->name);
    return -1;
  }
  return 0;
}

void ClampSpeed(step_axis* axis, step_speed* speed) {
  // A negative limit leaves the speed unclamped.
  if (axis->max_speed_steps >= 0 && speed->speed > static_cast<uint32_t>(axis->max_speed_steps)) {
    speed->speed = static_cast<uint32_t>(axis->max_speed_steps);
  }
}

// Sends a run or move-to command from a zeroed record, the speed clamped to
// the axis (and written back into the caller's triple).
int SendMotion(step_axis* axis, int cmd, int direction, int64_t position, step_speed* speed) {
  ClampSpeed(axis, speed);
  step_motion m;
  std::memset(&m, 0, sizeof m);
  m.cmd = static_cast<uint8_t>(cmd);
  m.dir = static_cast<uint8_t>(direction);
  // For move-to the position has already been clamped to min_pos..max_pos, so it fits the 32-bit
  // field; run always sends 0.
  m.position = static_cast<uint32_t>(position);
  m.speed = *speed;
  return SetMotion(axis, &m);
}

// Distance in steps from the current position to target; -1 on a read error.
int64_t Distance(step_axis* axis, int64_t target) {
  step_motion m;
  if (GetMotion(axis, &m) != 0) return -1;
  // A read error returns -1, and callers treat a distance of 0 or less as nothing to travel.
  return std::llabs(target - static_cast<int64_t>(m.position));
}

}  // namespace

void step_axis_init(step_axis* axis) {
  // All derived values become 0 and fd becomes -1, so every call made before a successful open
  // takes the closed path.
  std::memset(axis, 0, sizeof *axis);
  axis->fd = -1;
}

int step_axis_open(step_axis* axis, const char* name) {
  // Names longer than 15 characters are cut; the path buffer holds "/dev/" plus up to 26
  // characters.
  snprintf(axis->name, sizeof axis->name, "%s", name);
  char path[32];
  snprintf(path, sizeof path, "/dev/%s", name);
  axis->fd = PtzDevOpen(path, O_RDONLY);
  if (axis->fd < 0) {
    UI_LOG_INFO("%s open error\n", path);
    axis->fd = -1;
    return -1;
  }
  UI_LOG_INFO("%s open\n", path);
  // Zeroed so that configuration bytes the driver does not fill read as 0; through Div they then
  // give derived values of 0.
  std::memset(&axis->config, 0, sizeof axis->config);
  if (PtzDevIoctl(axis->fd, STEP_GET_CONFIG, &axis->config) != 0) {
    UI_LOG_INFO("%s ioctl STEP_GET_CONFIG error\n", path);
    PtzDevClose(axis->fd);
    axis->fd = -1;
    return -1;
  }
  const step_config& c = axis->config;
  uint64_t mul = static_cast<uint64_t>(c.step_mul) * c.ratio_mul;
  uint64_t div = Divisor(c);
  // Example: step_mul 36 with ratio_mul, step_div and ratio_div all 1 gives steps_per_unit 36*10/1
  // = 360, and max_speed 60 gives max_speed_steps 36*60*10 = 21600.
  axis->steps_per_unit = static_cast<uint32_t>(Div(mul * 10, div));
  axis->max_speed_steps = static_cast<int32_t>(Div(mul * c.max_speed * 10, div));
  // Positions lie in travel_lo..2*travel_lo; travel_units 360 with steps_per_unit 360 gives
  // 129600..259200.
  axis->travel_lo = axis->steps_per_unit * c.travel_units;
  axis->travel_hi = 2 * axis->travel_lo;
  axis->min_pos = axis->travel_lo;
  axis->max_pos = axis->travel_hi;
  // On a reversed axis the centre offset is counted from the far end. travel_units 360 and
  // centre_offset 100 give a centre of 129600+100*360 = 165600, or 129600+260*360 = 223200 when
  // reversed.
  uint32_t fromStart = (c.flags & STEP_CONFIG_REVERSED) ? static_cast<uint32_t>(c.travel_units - c.centre_offset)
                                                         : c.centre_offset;
  axis->centre = axis->travel_lo + axis->steps_per_unit * fromStart;
  return 0;
}

int step_axis_close(step_axis* axis) {
  if (!IsOpen(axis)) return 0;
  UI_LOG_INFO("%s close\n", axis->name);
  PtzDevClose(axis->fd);
  axis->fd = -1;
  return 0;
}

int step_axis_run(step_axis* axis, int direction, step_speed* speed) {
  if (!IsOpen(axis) || speed == nullptr) return 0;
  return SendMotion(axis, STEP_CMD_RUN, direction, 0, speed);
}

int step_axis_move_to(step_axis* axis, int64_t target, step_speed* speed) {
  if (!IsOpen(axis) || speed == nullptr) return 0;
  return SendMotion(axis, STEP_CMD_MOVE_TO, 0, step_axis_clamp_position(axis, target), speed);
}

int step_axis_stop(step_axis* axis) {
  if (!IsOpen(axis)) return 0;
  step_motion m;
  if (GetMotion(axis, &m) != 0) return -1;
  if (m.cmd == STEP_STATE_STOPPING) return 0;
  // The stop goes out in the record just read back, so position, direction and speed return to the
  // driver unchanged; an axis that is already stopping gets no second command.
  m.cmd = STEP_CMD_STOP;
  return SetMotion(axis, &m);
}

int step_axis_is_stopped(step_axis* axis) {
  // A closed axis or a read error reports stopped, so a caller waiting for a stop does not wait on
  // it. Only the idle state counts as stopped; stopping does not.
  if (!IsOpen(axis)) return 1;
  step_motion m;
  if (GetMotion(axis, &m) != 0) return 1;
  return m.cmd == STEP_STATE_IDLE ? 1 : 0;
}

int64_t step_axis_get_position(step_axis* axis) {
  // A closed axis gives 0, but a read error gives -1.
  if (!IsOpen(axis)) return 0;
  step_motion m;
  if (GetMotion(axis, &m) != 0) return -1;
  return m.position;
}

int step_axis_check_position(step_axis* axis, int64_t steps) {
  if (!IsOpen(axis)) return -1;
  // Checks the full travel range, not min_pos..max_pos.
  return steps < axis->travel_lo || steps > axis->travel_hi ? -1 : 0;
}

int64_t step_axis_clamp_position(step_axis* axis, int64_t steps) {
  if (!IsOpen(axis)) return 0;
  // The upper bound is never below min_pos, which std::clamp requires.
  return std::clamp<int64_t>(steps, axis->min_pos, std::max<int64_t>(axis->min_pos, axis->max_pos));
}

int32_t step_axis_speed_to_steps(step_axis* axis, int32_t v, int32_t k) {
  if (!IsOpen(axis)) return 0;
  const step_config& c = axis->config;
  // Example: step_mul 36 with all ratios and divisors 1, v 100 and k 10 give 36*100*10/10 = 3600.
  // A zero divisor or a k of 0 gives 0.
  int64_t den = static_cast<int64_t>(Divisor(c)) * k;
  if (den == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(c.step_mul) * c.ratio_mul * v * 10 / den);
}

uint32_t step_axis_move_time(step_axis* axis, int64_t target, int32_t v, int32_t k) {
  if (!IsOpen(axis)) return 0;
  // The speed is held to 1..k*max_speed; when that top is below 1, v takes the top's value and the
  // result is 0.
  int64_t top = static_cast<int64_t>(k) * axis->config.max_speed;
  if (v < 1) v = 1;
  if (v > top) v = static_cast<int32_t>(top);
  // A read error (-1) or a zero distance gives 0.
  int64_t d = Distance(axis, target);
  if (d <= 0 || v < 1) return 0;
  // Example: d 3600, steps_per_unit 360, k 10 and v 100 give 10*3600/360 = 100, then 100*1000/100
  // = 1000 ms; any result below 1 is raised to 1.
  uint64_t t = Div(static_cast<uint64_t>(k) * static_cast<uint64_t>(d), axis->steps_per_unit) * 1000 /
               static_cast<uint64_t>(v);
  return static_cast<uint32_t>(std::max<uint64_t>(t, 1));
}

int32_t step_axis_speed_for_time(step_axis* axis, int64_t target, uint32_t ms, int32_t k) {
  if (!IsOpen(axis)) return 0;
  int64_t top = static_cast<int64_t>(k) * axis->config.max_speed;
  // No time limit means the top speed.
  if (ms == 0) return static_cast<int32_t>(top);
  int64_t d = Distance(axis, target);
  int64_t v = 0;
  // Inverse of step_axis_move_time: d 3600, steps_per_unit 360, k 10 and ms 500 give 100*1000/500
  // = 200. A read error or a zero distance leaves 0, which the clamp raises to 1.
  if (d > 0) v = static_cast<int64_t>(Div(static_cast<uint64_t>(k) * static_cast<uint64_t>(d), axis->steps_per_unit) * 1000 / ms);
  return static_cast<int32_t>(std::clamp<int64_t>(v, 1, std::max<int64_t>(top, 1)));
}

int32_t step_axis_steps_to_units(step_axis* axis, int64_t steps, int32_t unit, int flip) {
  if (!IsOpen(axis)) return 0;
  bool negative = steps < axis->centre;
  // The sign flips when exactly one of flip and the reversed flag is set, so a reversed axis with
  // flip set reads like a plain axis.
  bool f = (flip != 0) != ((axis->config.flags & STEP_CONFIG_REVERSED) != 0);
  if (f) negative = !negative;
  // Example: centre 194400, steps 198000, unit 10 and steps_per_unit 360 give 3600*10/360 = 100,
  // returned as -100 when flipped; the division truncates.
  uint64_t r = Div(static_cast<uint64_t>(std::llabs(steps - axis->centre)) * static_cast<uint64_t>(unit),
                   axis->steps_per_unit);
  return negative ? -static_cast<int32_t>(r) : static_cast<int32_t>(r);
}

int64_t step_axis_units_to_steps(step_axis* axis, int32_t value, int32_t unit, int flip) {
  if (!IsOpen(axis)) return 0;
  bool negative = value < 0;
  // Example: value -100, unit 10 and steps_per_unit 360 give 100*360/10 = 3600, so the result is
  // centre-3600 unless flipped. A round trip through step_axis_steps_to_units can lose the
  // truncated remainder, and a unit of 0 gives the centre.
  uint64_t d = Div(static_cast<uint64_t>(std::llabs(static_cast<int64_t>(value))) * axis->steps_per_unit,
                   static_cast<uint64_t>(unit));
  bool f = (flip != 0) != ((axis->config.flags & STEP_CONFIG_REVERSED) != 0);
  if (f) negative = !negative;
  return negative ? static_cast<int64_t>(axis->centre) - static_cast<int64_t>(d)
                  : static_cast<int64_t>(axis->centre) + static_cast<int64_t>(d);
}

// 0 while closed, like step_axis_get_centre below.
uint32_t step_axis_get_spu(step_axis* axis) { return IsOpen(axis) ? axis->steps_per_unit : 0; }

uint32_t step_axis_get_centre(step_axis* axis) { return IsOpen(axis) ? axis->centre : 0; }
