// The pan/tilt motor pair: the one object that holds the two stepper axes
// of the head (0 pan, 1 tilt) and drives them in the camera service's
// terms: speeds in tenths of an axis unit per second, positions in driver
// steps.  It runs one axis continuously or stops it, moves both axes to step
// targets (optionally so that they arrive together), reads positions and the
// busy mask, and moves and reads in fractions of an axis unit.
//
// Opened at camera-service start-up, closed at exit; called only from
// "ui_menu".  Driver errors are logged by the axes and not propagated.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/step_axis.h"

#define PT_AXIS_PAN 0
#define PT_AXIS_TILT 1

struct pt_motor_pair {
  step_axis* pan;
  step_axis* tilt;
};

// The value of a camera setting the pan/tilt code reads; 0 before the
// settings are built.
int32_t pt_setting(cam_context* ctx, int index);

// The pair (its pointers are NULL before pt_motor_init).
pt_motor_pair* pt_motor_get(void);
// The axis of an index (0 pan, 1 tilt); NULL for other indexes or before
// pt_motor_init.
step_axis* pt_motor_axis(int axis);

// Opens pan, then tilt; the result of opening tilt.
int pt_motor_init(void);
int pt_motor_exit(void);
// Continuous run at speed tenths/s; tilt's direction is inverted at the driver.
int pt_motor_run_axis(int axis, int direction, int32_t speed);
int pt_motor_stop_axis(int axis);
// Moves both axes to step targets; with matched, the faster axis is slowed to
// arrive with the other and very short moves are softened.
int pt_motor_move_to(int64_t pan_target, int32_t pan_speed, int64_t tilt_target, int32_t tilt_speed, int32_t acc,
                     int32_t dec, int matched);
// The arrival matching of a matched move, on the two speeds (tenths/s).
void pt_motor_match_speeds(int64_t pan_target, int32_t* pan_speed, int64_t tilt_target, int32_t* tilt_speed);
// Pan then tilt step positions; -1 (outputs untouched) when a read fails.
int pt_motor_get_positions(int64_t out[2]);
// Bit 0 pan moving, bit 1 tilt moving.
int pt_motor_get_busy(void);
// Positions from the centre in 1/unit axis units, ceiling mount applied.
int pt_motor_get_position_units(int32_t* pan, int32_t* tilt, int32_t unit);
// Matched move to positions from the centre in 1/unit axis units, at the
// preset speeds.
int pt_motor_move_to_units(int32_t pan, int32_t tilt, int32_t unit);
