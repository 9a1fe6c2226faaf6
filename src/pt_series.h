// Pan/tilt position codes and the camera series' profiles.  The control
// protocols give positions as 16-bit two's-complement codes relative to the
// axis centre and speeds as protocol speed indices; the motors work in steps
// and tenths of an axis unit per second.  Each value of "Camera Series" has a
// constant profile: the defaults of the twelve pan/tilt speed settings, a
// speed-index table per axis and the position scale (axis units per code).
// Changing the series reloads the twelve speed defaults.
//
// Called only from "ui_menu" (and from the catalogue's set-up before it runs).
#pragma once
#include <stdint.h>

#include "src/cam_context.h"

#define CAM_SERIES_SPEEDS 12

// count speed indices; with a table, index i gives table[i - 1] tenths/s,
// without one the maximum scaled by index / count.
struct cam_speed_index_table {
  uint16_t count;
  const uint16_t* table;
};

// One protocol code step is numerator / denominator axis units.
struct cam_position_scale {
  uint16_t denominator;
  uint16_t numerator;
};

struct cam_series_profile {
  // "Acc Speed Drive" .. "Max Speed Remote Tilt", in catalogue order.
  int32_t speeds[CAM_SERIES_SPEEDS];
  cam_speed_index_table pan;
  cam_speed_index_table tilt;
  cam_position_scale scale;
};

// The profile of a series value (values without a profile of their own take
// that of series 0).
const struct cam_series_profile* cam_series_profile_of(int32_t series);
// The profile of the current "Camera Series".
const struct cam_series_profile* cam_series_profile(void);
// The twelve speed defaults of a series: 0 with speeds filled.
int cam_series_speed_defaults(int series, int32_t speeds[CAM_SERIES_SPEEDS]);

// Sets and applies "Camera Series" and resets the twelve speed settings to
// the new series' defaults, writing conf.ini once.  The current value changes
// nothing; the set's error is returned and nothing else changed then.
int cam_set_camera_series(cam_context* ctx, int32_t value);

// Protocol code -> steps, from the centre (absolute) or from the axis'
// current position (relative), with the mount and mirror flips.  0 for an
// axis without a device.
int64_t cam_axis_code_to_steps(cam_context* ctx, int axis, int32_t code, const cam_position_scale* scale,
                               int absolute);
int64_t cam_pan_code_to_steps(cam_context* ctx, int32_t code, const cam_position_scale* scale, int absolute);
int64_t cam_tilt_code_to_steps(cam_context* ctx, int32_t code, const cam_position_scale* scale, int absolute);
// Steps -> protocol code (0..0x10000; the centre with the flip set gives
// 0x10000, which is 0 in 16 bits).  0 for an axis without a device.
int32_t cam_pan_steps_to_code(cam_context* ctx, int64_t steps, const cam_position_scale* scale);
int32_t cam_tilt_steps_to_code(cam_context* ctx, int64_t steps, const cam_position_scale* scale);
// Protocol speed index -> tenths/s: the index is held to 1..count; a table
// gives its entry whatever max, otherwise max * index / count.
int32_t cam_pt_index_speed(cam_context* ctx, int axis, int32_t index, const cam_speed_index_table* table,
                           int32_t max);
