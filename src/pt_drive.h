// Pan/tilt drive and speed scaling: the handlers of the pan/tilt camera
// messages.  Continuous drives run here with their speed chain (protocol
// speed -> speed settings -> "PT Speed Level" -> zoom ratio -> driver steps)
// and direction flips for ceiling mount and mirror; absolute, relative and
// pan/tilt/zoom moves convert protocol codes and speed indices through the
// series profile; inquiries answer protocol codes.  Every handler runs on
// "ui_menu" inside one camera message and returns 0 after issuing the driver
// commands (driver errors are logged by the axes, not propagated).
//
// The message switch calls, after its own reply preparation:
//   99 cam_pan_drive, 100 cam_tilt_drive, 101 cam_pt_drive, 107
//   cam_pt_zoom_drive (each after cam_pt_protocol_speeds on the message),
//   102 cam_pt_stop, 103 cam_pt_absolute_move, 104 cam_pt_relative_move,
//   108 cam_stop_all_motion, 109 cam_ptz_absolute_move; inquiries
//   207 cam_pt_position_inquiry (answer 270) and 177
//   cam_ptz_position_inquiry (answer 271).
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/cam_msg.h"

// A move already in steps and tenths/s: what cam_pt_move hands the motors.
struct cam_pt_target {
  int64_t pan;  // steps
  int64_t tilt;
  int32_t pan_speed;  // tenths of an axis unit per second
  int32_t tilt_speed;
};
struct cam_ptz_target {
  cam_pt_target pt;
  int32_t zoom_position;
  int32_t zoom_speed;  // 1..8
};

// Answer of 177 (271); 207 (270) answers the first two fields.
struct cam_ptz_position {
  int32_t pan;  // protocol codes
  int32_t tilt;
  uint16_t zoom;
};

// The switch's protocol speeds of messages 99, 100, 101 and 107 (VISCA speed
// ranges scaled to "Max Speed Drive Pan/Tilt" and the target speed level),
// in place in the payload.  Other codes are left alone.
void cam_pt_protocol_speeds(cam_context* ctx, cam_msg* msg);

// Continuous drives: run (action 1) or stop (action 0).
int cam_pan_drive(cam_context* ctx, const cam_drive_axis* drive);
int cam_tilt_drive(cam_context* ctx, const cam_drive_axis* drive);
int cam_pt_drive(cam_context* ctx, const cam_pt_drive_payload* pair);
int cam_pt_zoom_drive(cam_context* ctx, const cam_ptz_drive_payload* request);
// Drive at the remote speeds (arrow keys with the menu closed).
int cam_remote_pt_drive(cam_context* ctx, int pan_act, int pan_dir, int tilt_act, int tilt_dir);
int cam_toggle_remote_slow_speed(cam_context* ctx);

// Stops: the tour, pan/tilt actions and both axes; everything that moves.
int cam_pt_stop(cam_context* ctx);
int cam_stop_all_motion(cam_context* ctx);

// Moves in protocol codes and speed indices (103, 104), and with raw speeds
// and zoom (109).
int cam_pt_absolute_move(cam_context* ctx, const cam_pt_move_payload* move);
int cam_pt_relative_move(cam_context* ctx, const cam_pt_move_payload* move);
int cam_ptz_absolute_move(cam_context* ctx, const cam_ptz_move_payload* move);
// Moves already in steps; cam_ptz_move then drives the zoom to its position
// and returns the zoom's result.
int cam_pt_move(cam_context* ctx, const cam_pt_target* move, int32_t acc, int32_t dec, int matched);
int cam_ptz_move(cam_context* ctx, const cam_ptz_target* move, int32_t acc, int32_t dec, int matched);

// Inquiries: -1 when an axis position cannot be read (177: or the zoom's
// read error).
int cam_pt_position_inquiry(cam_context* ctx, int32_t out[2]);
int cam_ptz_position_inquiry(cam_context* ctx, cam_ptz_position* out);
// Positions from the centre in 1/unit axis units, ceiling mount applied.
int cam_get_pt_position(cam_context* ctx, int32_t* pan, int32_t* tilt, int32_t unit);

// Writes of items 198 "Pan TilT Dir Var" (packed level drive) and 197 "Pan
// TilT Pos" (pan and tilt in hundredths of a unit from the centre).
int pt_drive_value(cam_context* ctx, int32_t value);
int cam_set_pt_position(cam_context* ctx, int32_t value);

// Speed scaling of drives: speed * multiplier * "PT Speed Level" / divisor
// / the level's maximum, at least 1 (0 stays 0); the ratio form then divides
// by the zoom ratio when "Ratio Speed" is on, at least 1.
int32_t cam_pt_level_speed(cam_context* ctx, int32_t speed, int32_t divisor, int32_t multiplier);
int32_t cam_pt_ratio_speed(cam_context* ctx, int32_t speed, int32_t divisor, int32_t multiplier);
