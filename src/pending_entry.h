// Entry points of the camera control service's own parts that are not in
// this build yet (service start-up and its settings, item access, the rest
// of the message switch, the motion pre-handler, VISCA inquiries, tour and
// countdown, the action system, the lens handlers): each says so on standard
// output and returns.  The issues that build them replace these.
#pragma once
#include <stdint.h>

#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_msg.h"

// Service start-up and shut-down, settings re-applied, power-up action.
int cam_service_init(cam_context* ctx, void* unused, cam_host_hook hook);
int cam_service_exit(cam_context* ctx);
int cam_apply_all_settings(cam_context* ctx);
int cam_powerup_action(cam_context* ctx);
// Applies the Video Format saved in the settings (cam_apply_video_format of
// the stored value).
int cam_apply_saved_video_format(cam_context* ctx);

// The serial interfaces' settings (Address, Protocol, Baudrate, Socket
// Size, RS422 Port), applied to one interface.
int cam_apply_address(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_protocol(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_baudrate(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_socket_size(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_rs422_port(cam_context* ctx, cam_interface_t* iface, int32_t value);

// Item access and menu mode.
int cam_get_item_info(cam_item_info* info);
int cam_set_item_info(cam_item_info* info);
int cam_set_item_value(int32_t id, int32_t value);
int cam_get_item_value(int32_t id, int32_t* value);
int cam_set_menu_mode(cam_context* ctx, int on);

// The message switch's LED blink (Led Comm Blink), the menu-key filter of
// state 2, the motion pre-handler of state 1 and the handlers of the codes
// the switch's frame does not execute itself (they send their own replies;
// a nonzero result is answered with error 14).
void cam_switch_comm_blink(cam_context* ctx);
int cam_filter_menu_keys(cam_msg* msg);
int cam_motion_execute(cam_msg* msg);
int cam_switch_execute(cam_context* ctx, cam_msg* msg, cam_msg* reply);

// Lens handlers the pan/tilt drive calls: focus mode (1 auto), zoom drive
// (direction 1 tele, speed 1..8) and stop, focus stop, zoom to a position
// (speed 8 the fastest), and the zoom position read from the host (0 and
// the position, or the read's error).
int cam_set_focus_mode(cam_context* ctx, int mode);
int cam_zoom_drive_speed(cam_context* ctx, int direction, int speed);
int cam_zoom_stop(cam_context* ctx);
int cam_focus_stop(cam_context* ctx);
int cam_zoom_goto(cam_context* ctx, int position, int speed);
int cam_get_zoom_position(cam_context* ctx, uint16_t* position);

// VISCA inquiries and their answers (visca_codec.h): syntax error and no
// frame until the inquiry table is built.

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
