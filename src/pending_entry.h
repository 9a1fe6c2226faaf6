// Entry points of the camera control service's own parts that are not in
// this build yet (item access, the command and inquiry handlers, presets,
// the lens handlers, the motion pre-handler, tour and
// countdown, the action system): each says so on standard output and
// returns.  The issues that build them replace these.
#pragma once
#include <stdint.h>

#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_msg.h"

// Applies the Video Format saved in the settings (cam_apply_video_format of
// the stored value).
int cam_apply_saved_video_format(cam_context* ctx);

// Item access and menu mode.
int cam_get_item_info(cam_item_info* info);
int cam_set_item_info(cam_item_info* info);
int cam_set_item_value(int32_t id, int32_t value);
int cam_get_item_value(int32_t id, int32_t* value);
int cam_set_menu_mode(cam_context* ctx, int on);

// The motion pre-handler of state 1.
int cam_motion_execute(cam_msg* msg);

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
// when the number was one of them; goto returns -1 for a preset not set.
int cam_preset_special_call(cam_context* ctx, cam_msg* reply, int preset);
int cam_preset_call(cam_context* ctx, int preset);
int cam_preset_goto(cam_context* ctx, int preset);
int cam_custom_cruise(cam_context* ctx, cam_msg* msg);
// The preset record of inquiry 198 (all 0 but the number when not set).
void cam_preset_record(cam_context* ctx, int preset, cam_preset_payload* out);
// Messages 2, 3, 4 (OSD titles, date/time) and 285, 287, 289 (menu view).
void cam_osd_message(cam_context* ctx, cam_msg* msg);
void cam_view_message(cam_context* ctx, cam_msg* msg);

// Lens handlers the pan/tilt drive calls: zoom drive (direction 1 tele,
// speed 1..8) and stop, focus stop, zoom to a position (speed 8 the
// fastest), and the zoom position read from the host (0 and the position, or
// the read's error).
int cam_zoom_drive_speed(cam_context* ctx, int direction, int speed);
int cam_zoom_stop(cam_context* ctx);
int cam_focus_stop(cam_context* ctx);
int cam_zoom_goto(cam_context* ctx, int position, int speed);
int cam_get_zoom_position(cam_context* ctx, uint16_t* position);

// Preset tour, countdown and the action system.
int cam_preset_tour_init(cam_context* ctx);
// Stops a running preset tour; 0.
int cam_preset_tour_stop(cam_context* ctx);
// Aborts the running actions of the pan, tilt or pan/tilt group; 0, or -1
// when there was none.
int action_abort_pan(void);
int action_abort_tilt(void);
int action_abort_pt(void);
int cam_preset_tour_exit(cam_context* ctx);
int cam_countdown_timer_init(cam_context* ctx);
int cam_countdown_timer_exit(cam_context* ctx);
int action_system_init(void);
int action_system_exit(void);
