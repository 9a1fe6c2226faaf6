// Lens handlers: zoom, focus and digital zoom of the camera service.  The
// service does not run the lens itself: a drive is a 16-bit drive word
// written to Zoom Dir Var or Focus Dir Var, a move a position written to
// Zoom Position, Zoom Position Var, Zoom Focus Position or Focus Position;
// the items' register operations hand them to the host's control callback,
// which passes them on to the lens.  Positions are read back through the same
// items.  Everything runs on "ui_menu" (or under the service lock before it
// runs): the message switch calls the handlers for messages 16..35, 117 and
// inquiries 133..141; the pan/tilt drive, presets, motion targets and item
// access call the write primitives and readings directly.
//
// Results: 0 on success; -1 for a focus command while focus is automatic or a
// value the setting refuses; -6 for what the camera does not support; or the
// host's error of the apply.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"

// Drive word: 0 stops; a move is direction << 8 | CAM_LENS_MOVE | (speed - 1)
// with the direction byte as the protocol decoder delivers it (1 tele or
// far, 0 wide or near) and the speed 1..8.
#define CAM_LENS_MOVE 0x200
#define CAM_LENS_SPEED_MIN 1
#define CAM_LENS_SPEED_MAX 8
int32_t cam_lens_drive_word(int direction, int speed);

// Write primitives.
// Zoom Dir Var := word and applied; a move first aborts zoom actions and,
// with PTZ Trig AF on, switches focus to auto.
int cam_zoom_write_drive(cam_context* ctx, int32_t word);
// Focus Dir Var := word and applied; -1 unless focus is manual.
int cam_focus_write_drive(cam_context* ctx, int32_t word);
// Zoom Position at the fastest speed.
int cam_zoom_set_position(cam_context* ctx, int position);
// Zoom Position Var: (speed - 1) << 16 (24 bits) with the 16-bit position;
// a position outside Zoom Position's range is refused (-1).
int cam_zoom_set_position_speed(cam_context* ctx, int position, int speed);
// Speed 8: cam_zoom_set_position; otherwise cam_zoom_set_position_speed.
int cam_zoom_goto(cam_context* ctx, int position, int speed);
// The zoom move of presets and motion targets.
struct cam_zoom_goto_rec {
  uint8_t speed;
  uint8_t spare;
  uint16_t position;
};
static_assert(sizeof(cam_zoom_goto_rec) == 4, "speed, spare byte, position");
int cam_zoom_goto_record(cam_context* ctx, const cam_zoom_goto_rec* record);
// Focus to manual, then Zoom Focus Position := word (zoom << 16 | focus) and
// applied; a zoom half outside Zoom Position's range is refused (-1).
int cam_zoom_focus_set_position(cam_context* ctx, int32_t word);
// Focus Position := the 16-bit position and applied; -1 unless manual.
int cam_focus_set_position(cam_context* ctx, int position);

// Message handlers (the switch's codes in brackets).
int cam_zoom_stop(cam_context* ctx);                                          // 16
int cam_zoom_drive(cam_context* ctx, int direction);                          // 17
int cam_zoom_drive_speed(cam_context* ctx, int direction, int speed);         // 18
int cam_zoom_direct(cam_context* ctx, uint16_t position);                     // 20, 117
int cam_zoom_direct_speed(cam_context* ctx, int speed, uint16_t position);    // 21
int cam_zoom_focus_direct(cam_context* ctx, uint16_t zoom, uint16_t focus);   // 22
int cam_set_dzoom_mode(cam_context* ctx, int value);                          // 23
int cam_set_dzoom_limit(cam_context* ctx, int value);                         // 24
int cam_focus_stop(cam_context* ctx);                                         // 25
int cam_focus_drive(cam_context* ctx, int direction);                         // 26
int cam_focus_drive_speed(cam_context* ctx, int direction, int speed);        // 27
int cam_set_focus_mode(cam_context* ctx, int mode);                           // 29, not saved
int cam_toggle_focus_mode(cam_context* ctx);                                  // 30
int cam_focus_one_push(cam_context* ctx);                                     // 31
int cam_set_focus_near_limit(cam_context* ctx, int value);                    // 33
int cam_set_af_sensitivity(cam_context* ctx, int value);                      // 34
int cam_set_af_mode(cam_context* ctx, int value);                             // 35

// Inquiries: the answer through the pointer, 0 or the error.
int cam_get_zoom_position(cam_context* ctx, uint16_t* position);  // 133, read from the host
int cam_get_dzoom_mode(cam_context* ctx, uint8_t* value);         // 134
int cam_get_dzoom_limit(cam_context* ctx, uint8_t* value);        // 135
int cam_get_focus_mode(cam_context* ctx, uint8_t* value);         // 137
int cam_get_focus_position(cam_context* ctx, uint16_t* position); // 138, read from the host
int cam_get_focus_near_limit(cam_context* ctx, uint16_t* value);  // 139
int cam_get_af_sensitivity(cam_context* ctx, uint8_t* value);     // 140
int cam_get_af_mode(cam_context* ctx, uint8_t* value);            // 141

// Readings for tours and motion targets, from the host: the read's result;
// the output is written only on success.
int cam_get_zoom_moving(cam_context* ctx, int* moving);
int cam_get_focus_moving(cam_context* ctx, int* moving);
int cam_get_zoom_focus_position(cam_context* ctx, uint16_t* zoom, uint16_t* focus);
