// Pan/tilt motor pair (pt_motor.h).
#include "src/pt_motor.h"

#include "src/cam_context.h"
#include "src/option.h"

namespace {

// The axis objects live for the whole process, but g_pair points at them only after pt_motor_init;
// every function here that checks g_pair for null treats the pair as unopened until then.
step_axis g_pan_axis = {{}, {}, 0, 0, 0, 0, 0, 0, 0, -1};
step_axis g_tilt_axis = {{}, {}, 0, 0, 0, 0, 0, 0, 0, -1};
pt_motor_pair g_pair = {nullptr, nullptr};

// Reads through the current context, so a setting read before the settings exist gives 0.
int32_t Setting(int index) { return pt_setting(cam_get_context(), index); }

// Any nonzero mount mode counts as flipped; the axis conversions receive it as 1 or 0.
int MountFlip() { return Setting(CAM_ITEM_MOUNT_MODE) != 0 ? 1 : 0; }

// Packs the ramp values narrowed to 16 bits with the speed converted from tenths/s to driver steps
// (divisor 10); every run and move below goes through it.
step_speed Triple(step_axis* axis, int32_t acc, int32_t dec, int32_t tenths) {
  step_speed s;
  s.acc = static_cast<uint16_t>(acc);
  s.dec = static_cast<uint16_t>(dec);
  s.speed = static_cast<uint32_t>(step_axis_speed_to_steps(axis, tenths, 10));
  return s;
}

// A move of only a few milliseconds starts and ends in the driver's ramps:
// it runs at half the speed plus a tenth of the rest per millisecond above 1.
void Soften(step_axis* axis, int64_t target, int32_t* speed, uint32_t* ms) {
  // Only times of 1 to 9 ms are softened; 0 and anything from 10 ms up pass unchanged.
  if (*ms == 0 || *ms > 9) return;
  int32_t v = *speed;
  int32_t s = v / 2;
  // For example, v = 100 gives s = 50 plus 50 * (ms - 1) / 10: 50 at 1 ms, 70 at 5 ms, 90 at 9 ms.
  s = s + static_cast<int32_t>(static_cast<int64_t>(v - s) * (static_cast<int64_t>(*ms) - 1) / 10);
  // Keeps the softened speed at or below the original and at least 1, so v = 1, which halves to 0,
  // is restored to 1; the time is then recomputed at that speed so the matching compares the
  // speeds actually used.
  if (s > v) s = v;
  if (s < 1) s = 1;
  *speed = s;
  *ms = step_axis_move_time(axis, target, s, 10);
}

}  // namespace

// A missing item reads as 0 rather than failing.
int32_t pt_setting(cam_context* ctx, int index) {
  option_item* item = cam_item(ctx, index);
  return item != nullptr ? option_item_get_value(item) : 0;
}

pt_motor_pair* pt_motor_get(void) { return &g_pair; }

step_axis* pt_motor_axis(int axis) {
  if (axis == PT_AXIS_PAN) return g_pair.pan;
  if (axis == PT_AXIS_TILT) return g_pair.tilt;
  return nullptr;
}

// The result of opening pan is dropped; only tilt's open decides the return.
int pt_motor_init(void) {
  g_pair.pan = &g_pan_axis;
  g_pair.tilt = &g_tilt_axis;
  step_axis_open(g_pair.pan, "pan");
  return step_axis_open(g_pair.tilt, "tlt");
}

// Closes only axes that were attached and always returns 0.
int pt_motor_exit(void) {
  if (g_pair.pan != nullptr) step_axis_close(g_pair.pan);
  if (g_pair.tilt != nullptr) step_axis_close(g_pair.tilt);
  return 0;
}

int pt_motor_run_axis(int axis, int direction, int32_t speed) {
  step_axis* a = pt_motor_axis(axis);
  // An unknown axis index is ignored and still reports 0.
  if (a == nullptr) return 0;
  // Tilt counts the other way at the driver.
  int driverDir = axis == PT_AXIS_PAN ? (direction == 1) : (direction == 0);
  // The drive acceleration setting serves as both ramps of a continuous run.
  int32_t acc = Setting(CAM_ITEM_ACC_SPEED_DRIVE);
  step_speed s = Triple(a, acc, acc, speed);
  step_axis_run(a, driverDir, &s);
  return 0;
}

int pt_motor_stop_axis(int axis) {
  step_axis* a = pt_motor_axis(axis);
  if (a != nullptr) step_axis_stop(a);
  return 0;
}

void pt_motor_match_speeds(int64_t pan_target, int32_t* pan_speed, int64_t tilt_target, int32_t* tilt_speed) {
  // Before init, the speeds are left as given.
  if (g_pair.pan == nullptr || g_pair.tilt == nullptr) return;
  // Step 1: each axis' time at its own speed from where it is now.
  uint32_t tp = step_axis_move_time(g_pair.pan, pan_target, *pan_speed, 10);
  uint32_t tt = step_axis_move_time(g_pair.tilt, tilt_target, *tilt_speed, 10);
  // Step 2: very short moves are softened.
  Soften(g_pair.pan, pan_target, pan_speed, &tp);
  Soften(g_pair.tilt, tilt_target, tilt_speed, &tt);
  // Step 3: the axis that would arrive first is slowed to arrive with the other.
  if (tp != tt && tp != 0 && tt != 0) {
    if (tp < tt) {
      *pan_speed = step_axis_speed_for_time(g_pair.pan, pan_target, tt, 10);
    } else {
      *tilt_speed = step_axis_speed_for_time(g_pair.tilt, tilt_target, tp, 10);
    }
  }
}

int pt_motor_move_to(int64_t pan_target, int32_t pan_speed, int64_t tilt_target, int32_t tilt_speed, int32_t acc,
                     int32_t dec, int matched) {
  if (g_pair.pan == nullptr || g_pair.tilt == nullptr) return 0;
  // Matching runs before Triple so that the adjusted tenths/s are what get converted to steps.
  if (matched) pt_motor_match_speeds(pan_target, &pan_speed, tilt_target, &tilt_speed);
  step_speed ps = Triple(g_pair.pan, acc, dec, pan_speed);
  step_speed ts = Triple(g_pair.tilt, acc, dec, tilt_speed);
  step_axis_move_to(g_pair.pan, pan_target, &ps);
  step_axis_move_to(g_pair.tilt, tilt_target, &ts);
  return 0;
}

int pt_motor_get_positions(int64_t out[2]) {
  // Returns -1 with out untouched when unopened or when either read is negative, so a negative
  // step position is never reported.
  if (g_pair.pan == nullptr || g_pair.tilt == nullptr) return -1;
  int64_t pan = step_axis_get_position(g_pair.pan);
  if (pan < 0) return -1;
  int64_t tilt = step_axis_get_position(g_pair.tilt);
  if (tilt < 0) return -1;
  out[0] = pan;
  out[1] = tilt;
  return 0;
}

int pt_motor_get_busy(void) {
  int mask = 0;
  // Both axes moving gives mask 3.
  if (g_pair.pan != nullptr && !step_axis_is_stopped(g_pair.pan)) mask |= 1;
  if (g_pair.tilt != nullptr && !step_axis_is_stopped(g_pair.tilt)) mask |= 2;
  return mask;
}

int pt_motor_get_position_units(int32_t* pan, int32_t* tilt, int32_t unit) {
  int64_t pos[2];
  if (pt_motor_get_positions(pos) != 0) return -1;
  int flip = MountFlip();
  *pan = step_axis_steps_to_units(g_pair.pan, pos[0], unit, flip);
  *tilt = step_axis_steps_to_units(g_pair.tilt, pos[1], unit, flip);
  return 0;
}

int pt_motor_move_to_units(int32_t pan, int32_t tilt, int32_t unit) {
  if (g_pair.pan == nullptr || g_pair.tilt == nullptr) return 0;
  int flip = MountFlip();
  // For example, unit 100 means the inputs are hundredths of an axis unit from the centre.
  int64_t panTarget = step_axis_units_to_steps(g_pair.pan, pan, unit, flip);
  int64_t tiltTarget = step_axis_units_to_steps(g_pair.tilt, tilt, unit, flip);
  // The preset acceleration sets both ramps, and the preset maximum speeds are matched so that
  // both axes arrive together.
  int32_t acc = Setting(CAM_ITEM_ACC_SPEED_PRESET);
  return pt_motor_move_to(panTarget, Setting(CAM_ITEM_MAX_SPEED_PRESET_PAN), tiltTarget,
                          Setting(CAM_ITEM_MAX_SPEED_PRESET_TILT), acc, acc, 1);
}
