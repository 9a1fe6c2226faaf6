// Presets: stored camera positions (pan and tilt steps, zoom and focus
// positions), one ini file per number 0..255 at "<root>/preset/NNN.ini".
// Saves, clears and calls from the control protocols are offered to the host
// first (notice 285 on "dcd"); the camera acts when the host does not take
// them over.  With action-driven motion a call runs as a preset motion
// target (motion_target.h); otherwise the head is moved here directly.
//
// Called on "ui_menu" only (camera messages, tour steps, menu keys); nothing
// is cached, every read goes to the file.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/cam_msg.h"

#define CAM_PRESET_COUNT 256

// Operations of the host offer.
enum cam_preset_op : uint8_t {
  CAM_PRESET_OP_CLEAR = 0,
  CAM_PRESET_OP_SET = 1,
  CAM_PRESET_OP_CALL = 2,
};

// One stored position.  mode bit 0: the call runs with autofocus.
struct cam_preset {
  uint8_t number;
  int8_t mode;
  int32_t xpos;  // pan, absolute steps
  int32_t ypos;  // tilt, absolute steps
  uint16_t zpos;  // as "Zoom Position" holds it
  uint16_t fpos;  // as "Focus Position" holds it
};

// Offers a preset operation to the host: 1 when the host carried it out.
int cam_preset_offer_host(cam_context* ctx, int number, int op);

// Message 110: deletes the file (a preset not set is no error); -1 for a
// number outside 0..255 or while Preset Limit Mode forbids it.
int cam_preset_clear(cam_context* ctx, int number);
// Deletes every preset file; 0.
int cam_preset_clear_all(cam_context* ctx);
// Message 111: saves where the head, zoom and focus are now; read errors are
// returned.
int cam_preset_set(cam_context* ctx, int number);
// Message 112: saves the positions of the request (protocol codes); -1 for a
// position outside the axis' travel or a negative mode.
int cam_preset_set_codes(cam_context* ctx, const cam_preset_payload* request);
// Writes the record unless the file holds the same values already (then 0
// without a write).  -1 when the file cannot be written; the old file is
// then left whole.
int cam_preset_write(cam_context* ctx, int number, const cam_preset* preset);
// 0 and the record, or -1 when the preset is not set.
int cam_preset_read(cam_context* ctx, int number, cam_preset* out);
// 0 set, -1 not set.
int cam_preset_is_set(cam_context* ctx, int number);
// Inquiry 198: the record with protocol codes, zeros but the number when the
// preset is not set; always 0.
int cam_preset_inquiry(cam_context* ctx, int number, cam_preset_payload* out);

// Moves the head, zoom and focus to the preset at the given speeds (tenths
// per second, zoom speed 1..8); -1 when not set, or the error of a move.
int cam_preset_run(cam_context* ctx, int number, int autofocus, int32_t pan_speed, int32_t tilt_speed,
                   int zoom_speed, int32_t acc, int32_t dec);
// A call at the preset settings' speeds (as a preset target with
// action-driven motion in the normal state).
int cam_preset_goto(cam_context* ctx, int number);
// Message 113 after the special numbers: goto, then the tour stops.
int cam_preset_call(cam_context* ctx, int number);
// "Max Speed Preset Pan/Tilt", scaled by "PT Preset Speed Level" when the
// camera offers it (with configured_only: and the preset speed levels are
// configured).
void cam_preset_speeds(cam_context* ctx, int configured_only, int32_t* pan, int32_t* tilt);
// A speed of message 114 in tenths/s: ten times the protocol's, at least 1
// and at most max.
int32_t cam_preset_speed(int32_t speed, int32_t max);
// Message 114 (speeds as the protocol gives them) and 115 (speed bytes).
int cam_preset_call_speed(cam_context* ctx, const cam_preset_speeds_payload* request);
int cam_preset_run_speed(cam_context* ctx, const cam_msg* msg);
// Message 97: preset 0, or both axes to their centres and zoom to 0; 0.
int cam_pt_home(cam_context* ctx);
