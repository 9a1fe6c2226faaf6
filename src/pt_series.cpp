// Pan/tilt position codes and series profiles (pt_series.h).
#include "src/pt_series.h"

#include <stdlib.h>

#include "src/cam_api.h"
#include "src/option.h"
#include "src/pt_motor.h"

namespace {

// kT1 and kT2 have 24 entries and kT3 has 100; cam_pt_index_speed returns entry index - 1 for a
// speed index clamped to the table's count.
const uint16_t kT1[24] = {17, 43, 74, 98, 132, 180, 218, 250, 288, 315, 345, 393,
                          470, 490, 541, 566, 618, 647, 693, 722, 795, 840, 909, 1000};
const uint16_t kT2[24] = {20, 24, 30, 37, 47, 61, 74, 91, 114, 138, 174, 187,
                          235, 299, 377, 465, 606, 714, 909, 1111, 1225, 1350, 1475, 1600};
// Neighbouring entries repeat near the top, so adjacent indexes there yield the same speed.
const uint16_t kT3[100] = {
    5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  17,  19,  21,  23,  25,  27,  29,  31,   33,
    35,  38,  41,  44,  47,  50,  53,  56,  59,  62,  65,  69,  73,  77,  81,  85,  89,  93,  97,   101,
    105, 112, 117, 123, 129, 134, 142, 147, 154, 158, 165, 176, 185, 195, 205, 213, 226, 235, 246,  257,
    263, 282, 297, 313, 322, 341, 351, 374, 386, 399, 413, 428, 462, 481, 501, 524, 524, 548, 574,  604,
    604, 636, 672, 672, 712, 757, 757, 808, 808, 867, 867, 867, 934, 934, 1013, 1013, 1013, 1106, 1217, 1354};

// cam_set_camera_series writes these values in order as defaults of the consecutive speed settings
// that start at CAM_ITEM_ACC_SPEED_DRIVE.
#define SPEEDS_A {300, 1600, 800, 300, 1600, 800, 200, 1600, 1600, 300, 600, 300}
#define SPEEDS_B {300, 900, 530, 300, 156, 156, 200, 1600, 1600, 300, 600, 300}

// Profiles with nullptr tables get linear index speeds; series 0, 1, 6 and any unlisted value fall
// to kLinear24 through the default branch.
const struct cam_series_profile kLinear24 = {SPEEDS_A, {24, nullptr}, {20, nullptr}, {144, 10}};      // 0, 1, 6
const struct cam_series_profile kTlw = {SPEEDS_B, {100, nullptr}, {100, nullptr}, {1333, 100}};       // 2
const struct cam_series_profile kQ45 = {SPEEDS_A, {24, kT1}, {20, kT1}, {1333, 100}};                 // 3
const struct cam_series_profile kWz3 = {SPEEDS_A, {24, kT2}, {20, kT2}, {144, 10}};                   // 4
const struct cam_series_profile kWz850 = {SPEEDS_A, {100, kT3}, {100, kT3}, {144, 10}};               // 5

int32_t Setting(cam_context* ctx, int index) { return pt_setting(ctx, index); }

// Mount flip, the axis' own direction, and for pan the mirror flip.
bool Flip(cam_context* ctx, int axis, const step_axis* a) {
  // Ceiling mount and a reversed axis config cancel out: both set means no flip.
  bool f = (Setting(ctx, CAM_ITEM_MOUNT_MODE) != 0) != ((a->config.flags & STEP_CONFIG_REVERSED) != 0);
  // The pan mirror flip needs both config flags set and a mirror mode of exactly 1.
  if (axis == PT_AXIS_PAN && ctx->cfg_mirror && ctx->cfg_mirror_pan_reverse &&
      Setting(ctx, CAM_ITEM_MIRROR_MODE) == 1) {
    f = !f;
  }
  return f;
}

// Steps per protocol code, in single precision as the profiles were tuned.
float StepsPerCode(const step_axis* a, const cam_position_scale* scale) {
  // The product is formed in unsigned integers before the float division; for example, with
  // steps_per_unit 100 and scale {144, 10}, 14400 / 10 gives 1440 steps per code.
  float num = static_cast<float>(a->steps_per_unit * static_cast<uint32_t>(scale->numerator));
  return num / static_cast<float>(scale->denominator);
}

bool Open(const step_axis* a) { return a != nullptr && a->fd >= 0; }

int32_t StepsToCode(cam_context* ctx, int axis, int64_t steps, const cam_position_scale* scale) {
  step_axis* a = pt_motor_axis(axis);
  // An unopened axis, null scale or zero denominator gives 0, which cannot be told apart from the
  // centre.
  if (!Open(a) || scale == nullptr || scale->denominator == 0) return 0;
  float k = StepsPerCode(a, scale);
  if (k == 0.0f) return 0;
  // The distance from the centre in codes, rounded half up.
  float q = static_cast<float>(llabs(steps - static_cast<int64_t>(a->centre))) / k;
  int32_t x = static_cast<int32_t>(static_cast<double>(q) + 0.5);
  bool negative = steps < static_cast<int64_t>(a->centre);
  if (Flip(ctx, axis, a)) negative = !negative;
  // Below-centre positions wrap into 16-bit form, so 10 codes below the centre answers 0x10000 -
  // 10; a distance of 0 stays 0 even when negative.
  return negative ? 0x10000 - x : x;
}

}  // namespace

const struct cam_series_profile* cam_series_profile_of(int32_t series) {
  switch (series) {
    case 2:
      return &kTlw;
    case 3:
      return &kQ45;
    case 4:
      return &kWz3;
    case 5:
      return &kWz850;
    default:
      return &kLinear24;
  }
}

const struct cam_series_profile* cam_series_profile(void) {
  // Follows the live series setting; before the settings exist this reads 0 and so gets kLinear24.
  return cam_series_profile_of(Setting(cam_get_context(), CAM_ITEM_CAMERA_SERIES));
}

int cam_series_speed_defaults(int series, int32_t speeds[CAM_SERIES_SPEEDS]) {
  const struct cam_series_profile* p = cam_series_profile_of(series);
  for (int i = 0; i < CAM_SERIES_SPEEDS; i++) speeds[i] = p->speeds[i];
  return 0;
}

int cam_set_camera_series(cam_context* ctx, int32_t value) {
  option_item* series = cam_item(ctx, CAM_ITEM_CAMERA_SERIES);
  if (series == nullptr) return -1;
  // Re-selecting the applied series rewrites nothing, so user speeds survive.
  if (option_item_get_applied(series) == value) return 0;
  // On failure, the speed settings are not touched.
  int ret = option_item_set_and_apply(series, value);
  if (ret != 0) return ret;
  const struct cam_series_profile* p = cam_series_profile_of(value);
  // Thirteen saves, one write of conf.ini.
  OptionBatch batch(&ctx->options);
  // Each speed item gets the profile value as its default and is then reset to it, replacing the
  // user's speeds.
  for (int i = 0; i < CAM_SERIES_SPEEDS; i++) {
    option_item* item = cam_item(ctx, CAM_ITEM_ACC_SPEED_DRIVE + i);
    option_item_set_default(item, p->speeds[i]);
    option_item_reset(item);
  }
  option_item_save(series);
  return batch.End();
}

int64_t cam_axis_code_to_steps(cam_context* ctx, int axis, int32_t code, const cam_position_scale* scale,
                               int absolute) {
  step_axis* a = pt_motor_axis(axis);
  if (!Open(a) || scale == nullptr || scale->denominator == 0) return 0;
  // Only the low 16 bits count, and bit 15 marks a negative code: 0xFFF6 gives a magnitude of 10.
  uint32_t c = static_cast<uint32_t>(code) & 0xFFFF;
  bool negative = (c & 0x8000) != 0;
  uint32_t magnitude = negative ? 0x10000 - c : c;
  float k = StepsPerCode(a, scale);
  float product = static_cast<float>(magnitude) * k;
  int64_t x = static_cast<int64_t>(static_cast<double>(product) + 0.5);
  // The flip is applied after the magnitude, so it only chooses the side of the base.
  if (Flip(ctx, axis, a)) negative = !negative;
  // Absolute codes count from the centre; relative codes count from the axis' current position.
  int64_t base = absolute ? static_cast<int64_t>(a->centre) : step_axis_get_position(a);
  return negative ? base - x : base + x;
}

int64_t cam_pan_code_to_steps(cam_context* ctx, int32_t code, const cam_position_scale* scale, int absolute) {
  return cam_axis_code_to_steps(ctx, PT_AXIS_PAN, code, scale, absolute);
}

int64_t cam_tilt_code_to_steps(cam_context* ctx, int32_t code, const cam_position_scale* scale, int absolute) {
  return cam_axis_code_to_steps(ctx, PT_AXIS_TILT, code, scale, absolute);
}

int32_t cam_pan_steps_to_code(cam_context* ctx, int64_t steps, const cam_position_scale* scale) {
  return StepsToCode(ctx, PT_AXIS_PAN, steps, scale);
}

int32_t cam_tilt_steps_to_code(cam_context* ctx, int64_t steps, const cam_position_scale* scale) {
  return StepsToCode(ctx, PT_AXIS_TILT, steps, scale);
}

// The context and axis are unused; an empty or null table gives 0, and the index is clamped to
// 1..count.
int32_t cam_pt_index_speed(cam_context*, int, int32_t index, const cam_speed_index_table* table, int32_t max) {
  if (table == nullptr || table->count == 0) return 0;
  if (index < 1) index = 1;
  if (index > table->count) index = table->count;
  if (table->table != nullptr) return table->table[index - 1];
  // With no table the speed is linear, so max 1600, count 24 and index 12 give 800.
  return static_cast<int32_t>(static_cast<int64_t>(max) * index / table->count);
}
