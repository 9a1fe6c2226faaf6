// Entry points of the camera control service's own parts that are not in
// this build yet (item access, the command and inquiry handlers, presets,
// the lens handlers, VISCA inquiries, the motion pre-handler, tour and
// countdown, the action system): each says so on standard output and
// returns.  The issues that build them replace these.
#pragma once
#include <stdint.h>

#include "src/cam_action.h"
#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_msg.h"
#include "src/cam_preset.h"
#include "src/motion_target.h"
#include "src/preset_tour.h"

// Applies the Video Format saved in the settings (cam_apply_video_format of
// the stored value).
int cam_apply_saved_video_format(cam_context* ctx);

// Item access and menu mode.
int cam_get_item_info(cam_item_info* info);
int cam_set_item_info(cam_item_info* info);
int cam_set_item_value(int32_t id, int32_t value);
int cam_get_item_value(int32_t id, int32_t* value);
int cam_set_menu_mode(cam_context* ctx, int on);

// The command handlers of the lens, picture, interface and system settings,
// presets, tour and menu (message codes 15..130 that the switch does not
// execute itself): the handler's result, 0 on success.
int cam_command_execute(cam_context* ctx, cam_msg* msg);
// The inquiry handlers: the answer written into the reply's payload; 0 or
// the handler's error.
int cam_inquiry_answer(cam_context* ctx, const cam_msg* msg, cam_msg* reply);
// The commands the switch calls by name.
int cam_set_focus_mode(cam_context* ctx, int mode);
int cam_focus_drive(cam_context* ctx, int direction);
int cam_zoom_direct(cam_context* ctx, uint16_t position);
int cam_set_exposure_comp_mode(cam_context* ctx, int on);
int cam_set_exposure_mode(cam_context* ctx, int mode);
int cam_set_wb_mode(cam_context* ctx, int mode);
int cam_exposure_comp_up(cam_context* ctx);
int cam_exposure_comp_down(cam_context* ctx);
// Presets: the special numbers answer on the prepared reply and return 1
// when the number was one of them.
int cam_preset_special_call(cam_context* ctx, cam_msg* reply, int preset);
// Messages 2, 3, 4 (OSD titles, date/time) and 285, 287, 289 (menu view).
void cam_osd_message(cam_context* ctx, cam_msg* msg);
void cam_view_message(cam_context* ctx, cam_msg* msg);
// Serial firmware upgrade over YMODEM.
int cam_serial_upgrade_run(cam_context* ctx, const char* directory, int baud, int request, cam_interface_t* iface);

// Lens handlers the pan/tilt drive calls: zoom drive (direction 1 tele,
// speed 1..8) and stop, focus stop, zoom to a position (speed 8 the
// fastest), and the zoom position read from the host (0 and the position, or
// the read's error).
int cam_zoom_drive_speed(cam_context* ctx, int direction, int speed);
int cam_zoom_stop(cam_context* ctx);
int cam_focus_stop(cam_context* ctx);
int cam_zoom_goto(cam_context* ctx, int position, int speed);
int cam_get_zoom_position(cam_context* ctx, uint16_t* position);
// Lens handlers presets and motion targets call: zoom and focus together to
// positions (manual focus), focus to a position (-1 unless focus is
// manual), the focus position and the moving flags read from the host (0
// and the value, or the read's error), and Freeze Mode.
int cam_zoom_focus_direct(cam_context* ctx, uint16_t zoom, uint16_t focus);
int cam_focus_set_position(cam_context* ctx, int position);
int cam_get_focus_position(cam_context* ctx, uint16_t* position);
int cam_get_zoom_moving(cam_context* ctx, int* moving);
int cam_get_focus_moving(cam_context* ctx, int* moving);
int cam_set_freeze_mode(cam_context* ctx, int on);

// VISCA inquiries and their answers (visca_codec.h): syntax error and no
// frame until the inquiry table is built.

