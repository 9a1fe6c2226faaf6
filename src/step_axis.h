// One stepper-motor axis of the pan/tilt head ("pan" or "tlt"), reached
// through the stepper driver's device /dev/<name>.  The driver runs the motor
// profile itself; this layer reads the axis configuration once, converts
// between axis units and steps, and sends one motion command at a time (run,
// move to a step position, stop).  A closed axis is a valid state: every
// operation then succeeds without effect and reports neutral values, so a
// camera without one of the devices keeps working with the other.
//
// Called only from the "ui_menu" thread; the driver holds the motion state.
#pragma once
#include <stdint.h>

// Driver requests (plain numbers).
#define STEP_SET_MOTION 0
#define STEP_GET_MOTION 1
#define STEP_GET_CONFIG 3

// Motion commands (byte 0 as sent) and states (as read back).
#define STEP_STATE_IDLE 0
#define STEP_STATE_STOPPING 1
#define STEP_CMD_STOP 2
#define STEP_CMD_RUN 3
#define STEP_CMD_MOVE_TO 4

// {acceleration, deceleration, steps per second}: bytes 12..19 of a motion.
struct step_speed {
  uint16_t acc;
  uint16_t dec;
  uint32_t speed;
};
static_assert(sizeof(step_speed) == 8);

// The driver's 20-byte motion record (little-endian, as the target).
struct step_motion {
  uint8_t cmd;  // as sent: command; as read: state
  uint8_t dir;
  uint8_t zero[6];
  uint32_t position;
  step_speed speed;
};
static_assert(sizeof(step_motion) == 20);

// The driver's configuration as the program reads it, in a 76-byte buffer;
// bytes the driver does not fill are zero.
struct step_config {
  uint8_t step_div;
  uint8_t ratio_div;
  uint8_t ratio_mul;
  uint8_t pad0;
  uint32_t step_mul;
  uint16_t travel_units;
  uint16_t pad1;
  uint16_t centre_offset;
  uint8_t pad2[12];
  uint16_t max_speed;
  uint8_t unused[44];
  uint8_t flags;  // bit 0: reversed
  uint8_t pad3[3];
};
static_assert(sizeof(step_config) == 76);
static_assert(__builtin_offsetof(step_config, travel_units) == 8);
static_assert(__builtin_offsetof(step_config, centre_offset) == 12);
static_assert(__builtin_offsetof(step_config, max_speed) == 26);
static_assert(__builtin_offsetof(step_config, flags) == 72);

#define STEP_CONFIG_REVERSED 0x01

struct step_axis {
  char name[16];
  step_config config;
  uint32_t steps_per_unit;
  int32_t max_speed_steps;
  uint32_t travel_lo;
  uint32_t travel_hi;
  uint32_t min_pos;
  uint32_t max_pos;
  uint32_t centre;
  int fd;  // -1 while closed
};

// Sets up a closed axis record (fd -1, derived values 0).
void step_axis_init(step_axis* axis);
int step_axis_open(step_axis* axis, const char* name);
int step_axis_close(step_axis* axis);
int step_axis_run(step_axis* axis, int direction, step_speed* speed);
int step_axis_move_to(step_axis* axis, int64_t target, step_speed* speed);
int step_axis_stop(step_axis* axis);
int step_axis_is_stopped(step_axis* axis);
int64_t step_axis_get_position(step_axis* axis);
int step_axis_check_position(step_axis* axis, int64_t steps);
int64_t step_axis_clamp_position(step_axis* axis, int64_t steps);
int32_t step_axis_speed_to_steps(step_axis* axis, int32_t v, int32_t k);
uint32_t step_axis_move_time(step_axis* axis, int64_t target, int32_t v, int32_t k);
int32_t step_axis_speed_for_time(step_axis* axis, int64_t target, uint32_t ms, int32_t k);
int32_t step_axis_steps_to_units(step_axis* axis, int64_t steps, int32_t unit, int flip);
int64_t step_axis_units_to_steps(step_axis* axis, int32_t value, int32_t unit, int flip);
uint32_t step_axis_get_spu(step_axis* axis);
uint32_t step_axis_get_centre(step_axis* axis);
