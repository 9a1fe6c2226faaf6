// Motion targets: what an action of the action system (cam_action.h)
// actually moves, as a table of operations {startup, abort, complete, poll}
// per target type, with the target's data in the action's pool block after
// the head.  Eight types: single axis, pan/tilt, zoom, focus,
// pan/tilt/zoom, zoom-focus, preset and cruise scan.  Composite targets
// embed the records of simpler ones and call their operations directly;
// embedded records are initialised like actions but never started, listed
// or answered on their own.
//
// The start functions build a target and start its action: the motion
// pre-handler, preset calls and the preset tour call them.  All on
// "ui_menu".
#pragma once
#include <stdint.h>

#include "src/cam_action.h"
#include "src/cam_msg.h"
#include "src/step_axis.h"

// Action kinds.
enum cam_target_kind : uint8_t {
  CAM_KIND_PAN = 6,
  CAM_KIND_TILT = 7,
  CAM_KIND_PT = 8,  // also the pan/tilt/zoom target
  CAM_KIND_ZOOM = 9,
  CAM_KIND_FOCUS = 11,
  CAM_KIND_ZOOM_FOCUS = 12,
  CAM_KIND_PRESET = 13,
  CAM_KIND_CRUISE = 15,
};

// {acceleration, deceleration, speed in tenths of a unit per second}.
struct cam_speed_triple {
  int32_t acc;
  int32_t dec;
  int32_t speed;
};

// A zoom or focus move: speed 1..8 and position.
struct cam_lens_move {
  uint8_t speed;
  uint16_t position;
};

struct cam_target_axis {
  cam_action head;
  uint8_t autofocus;
  step_axis* axis;
  int64_t target;  // steps, clamped to the travel
  step_speed speed;
};

struct cam_target_pt {
  cam_action head;
  uint8_t autofocus;
  uint8_t match;
  cam_target_axis pan;
  cam_target_axis tilt;
};

struct cam_target_zoom {
  cam_action head;
  uint8_t autofocus;
  cam_lens_move zoom;
};

struct cam_target_focus {
  cam_action head;
  cam_lens_move focus;  // the speed is kept, the move does not use it
};

struct cam_target_ptz {
  cam_action head;
  uint8_t autofocus;
  cam_target_pt pt;
  cam_target_zoom zoom;
};

// Modes: 0 zoom and focus together, manual focus; 1 zoom first with
// autofocus, then manual focus to the position; 2 zoom only, autofocus.
struct cam_target_zoom_focus {
  cam_action head;
  uint8_t phase;  // 0 new, 1 zooming, 2 focusing
  uint8_t mode;
  uint8_t zoom_speed;
  uint16_t zoom_position;
  uint16_t focus_position;
};

struct cam_target_preset {
  cam_action head;
  cam_target_pt pt;
  cam_target_zoom_focus zoom_focus;
};

struct cam_target_cruise {
  cam_action head;
  cam_target_preset preset;
  uint8_t state;  // 1 select, 2 moving, 3 dwelling
  uint8_t first, last, current;
  uint32_t presets;  // bit i: preset first + i is set
  uint32_t dwell;    // seconds
  uint32_t deadline;  // ticks
  uint8_t zoom_speed;
  uint8_t zoom_focus_mode;
  uint8_t match;
  cam_speed_triple pan;
  cam_speed_triple tilt;
};

// A pool block holds the largest target.
#define CAM_ACTION_BLOCK_SIZE sizeof(cam_target_cruise)

// Setups.
void cam_target_axis_setup(cam_target_axis* t, step_axis* axis, const cam_speed_triple* speed, int64_t target,
                           int autofocus);
void cam_target_pt_setup(cam_target_pt* t, const cam_speed_triple* pan, const cam_speed_triple* tilt,
                         int64_t pan_target, int64_t tilt_target, int autofocus, int match);
int cam_target_preset_setup(cam_target_preset* t, int number, const cam_speed_triple* pan,
                            const cam_speed_triple* tilt, int zoom_speed, int mode, int match);
int cam_cruise_scan_setup(cam_target_cruise* t, int first, int last, int dwell, const cam_speed_triple* pan,
                          const cam_speed_triple* tilt, int zoom_speed, int match);

// Start functions: 0 when the action started; -1 when it could not be set
// up (no free block, no preset; nothing answered), CAM_START_REFUSED when
// the start refused it (answered there).  The block is freed on failure.
// Moves in steps with speeds in tenths/s.
#define CAM_START_REFUSED (-2)
int cam_target_pt_start(const cam_pt_move_payload* move, const cam_msg* origin);
int cam_target_zoom_start(const cam_lens_move* zoom, const cam_msg* origin);
int cam_target_focus_start(const cam_lens_move* focus, const cam_msg* origin);
int cam_target_zoom_focus_start(uint16_t zoom_position, int zoom_speed, uint16_t focus_position,
                                const cam_msg* origin);
int cam_target_ptz_start(const cam_ptz_move_payload* move, const cam_msg* origin);
int cam_target_preset_start(int number, const cam_msg* origin);
int cam_target_preset_speed_start(const cam_preset_speeds_payload* request, const cam_msg* origin);
// The cruise scan over the set presets of first..last (at most 32 numbers),
// dwell seconds at each; sets the touring flag when it starts.
int cam_cruise_scan_start(int first, int last, int dwell, int32_t pan_speed, int32_t tilt_speed, int zoom_speed,
                          int match, const cam_msg* origin);
// Clears the touring flag and aborts the cruise scan.  0.
int cam_cruise_scan_stop(void);

// Message 116: with the marker file and the custom cruise flag, selector 1
// command 5 starts the cruise scan over the tour's range and 6 stops it.
int cam_custom_cruise(cam_context* ctx, cam_msg* msg);
