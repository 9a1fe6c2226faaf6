// /dev/pan and /dev/tlt: the stepper-motor driver of the pan/tilt head.
//
// Requests are the plain numbers 0 (set motion), 1 (get motion) and 3 (get
// configuration) with the driver's 20-byte motion record and 76-byte
// configuration buffer.  The model moves at constant speed from the time a
// motion is set: a run goes on until stopped or until it reaches an end of
// travel, a move-to arrives exactly at distance / speed.  Direction 1 counts
// steps up, 0 down.  Acceleration and deceleration are kept but not
// modelled, so arrival times are exact to the millisecond.
//
// Configuration: $PTZ_ROOT/sim/stepper.ini, read at each open, sections
// [pan] and [tlt] with "key = value" lines:
//   present (1; 0 makes the node absent: open fails with ENOENT),
//   step_div, ratio_div, ratio_mul, step_mul, travel_units, centre_offset,
//   max_speed, reversed (0/1), position (start position in steps; default the
//   centre), stop_hold_ms (0: a stop is immediate; N: the axis reports state 1
//   for N ms after a stop).
// Without the file both axes take the reference configuration:
//   pan: step_div 1, ratio_div 1, ratio_mul 1, step_mul 10, travel 340,
//        centre 170, max speed 160 -> steps 34000..68000, centre 51000;
//   tlt: the same with travel 120, centre 30, max speed 80 -> 12000..24000,
//        centre 15000.
// Journal: $PTZ_ROOT/sim/pan.log and tlt.log, one line per set-motion and
// configuration request ("set cmd=3 dir=1 target=0 acc=.. dec=.. speed=.. at=<ms>")
// and one per get-motion whose answer differs from the previous one.
// Failures: the device seam's injection ("ioctl:0x1", "ioctl:0x3", "open").
#pragma once
#include <cstdint>

struct StepperSimState {
  int state;         // 0 idle, 1 stopping, 3 running, 4 moving to
  int direction;
  int64_t position;  // steps, at the time of the call
  uint32_t speed;    // steps per second of the motion in progress
  int64_t target;
  int64_t centre = 0;  // the axis centre in steps (the picture source's reference)
};

// The model's clock in milliseconds.  Null restores CLOCK_MONOTONIC.
void StepperSimSetClock(int64_t (*nowMs)());
// The state of an axis ("pan" or "tlt") now; false when unknown.
bool StepperSimGet(const char* axis, StepperSimState* out);
// Forgets both axes' state: the next open starts from the configuration.
void StepperSimReset();
