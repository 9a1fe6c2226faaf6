// Entry points of the camera control service's own parts that are not in
// this build yet (service start-up and its settings, item access, the rest
// of the message switch, the motion pre-handler, keys, GPIO, VISCA inquiries,
// tour and countdown, the action system): each says so on standard output
// and returns.  The issues that build them replace these.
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

// The twelve speed defaults (items 54 to 65) of a Camera Series profile:
// 0 and speeds filled, or -1.
int cam_series_speed_defaults(int series, int32_t speeds[12]);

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

// VISCA inquiries and their answers (visca_codec.h): syntax error and no
// frame until the inquiry table is built.

// Preset tour, countdown and the action system.
int cam_preset_tour_init(cam_context* ctx);
int cam_preset_tour_exit(cam_context* ctx);
int cam_countdown_timer_init(cam_context* ctx);
int cam_countdown_timer_exit(cam_context* ctx);
int action_system_init(void);
int action_system_exit(void);
