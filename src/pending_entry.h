// Entry points of the camera control service's own parts that are not in
// this build yet (item access, the command and inquiry handlers, presets,
// pan/tilt, the motion pre-handler, the transport, tour and countdown, the
// action system): each says so on standard output and returns.  The issues
// that build them replace these.
#pragma once
#include <stdint.h>

#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_msg.h"

// Applies the Video Format saved in the settings (cam_apply_video_format of
// the stored value).
int cam_apply_saved_video_format(cam_context* ctx);

// The twelve speed defaults (items 54 to 65) of a Camera Series profile:
// 0 and speeds filled, or -1.
int cam_series_speed_defaults(int series, int32_t speeds[12]);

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
// Serial firmware upgrade over YMODEM.
int cam_serial_upgrade_run(cam_context* ctx, const char* directory, int baud, int request, cam_interface_t* iface);

// Pan/tilt: motor pair, drives and moves, position inquiries.
int pt_motor_init(void);
int pt_motor_exit(void);
// The protocol speeds of 99, 100, 101 and 107 scaled in place to the drive
// settings, before their handlers run.
void cam_pt_protocol_speeds(cam_context* ctx, cam_msg* msg);
int cam_pan_drive(cam_context* ctx, const cam_drive_axis* drive);
int cam_tilt_drive(cam_context* ctx, const cam_drive_axis* drive);
int cam_pt_drive(cam_context* ctx, const cam_pt_drive_payload* pair);
int cam_pt_stop(cam_context* ctx);
int cam_pt_absolute_move(cam_context* ctx, const cam_pt_move_payload* move);
int cam_pt_relative_move(cam_context* ctx, const cam_pt_move_payload* move);
int cam_pt_zoom_drive(cam_context* ctx, const cam_ptz_drive_payload* request);
int cam_stop_all_motion(cam_context* ctx);
int cam_ptz_absolute_move(cam_context* ctx, const cam_ptz_move_payload* move);
int cam_pt_position_inquiry(cam_context* ctx, int32_t out[2]);
int cam_ptz_position_inquiry(cam_context* ctx, int32_t pan_tilt[2], uint16_t* zoom);

// The control-interface transport: open and close, and the setters of the
// serial interfaces' settings.
typedef int (*cam_interface_recv_fn)(cam_interface_t* iface, cam_msg* msg, const cam_frame* frame);
int cam_interface_open(cam_interface_t* iface, const char* name, void* user, int role, int rs485_mode,
                       const char* tty, const cam_interface_ops* ops, int address, int baud, int sockets,
                       cam_interface_recv_fn recv);
int cam_interface_close(cam_interface_t* iface);
int cam_interface_set_address(cam_interface_t* iface, int address);
int cam_interface_set_ops(cam_interface_t* iface, const cam_interface_ops* ops);
int cam_interface_set_baudrate(cam_interface_t* iface, int baud);
int cam_interface_set_socket_size(cam_interface_t* iface, int count);
int cam_interface_set_rs485(cam_interface_t* iface, int mode);
extern const cam_interface_ops _cam_interface_ops_pelco_d;
extern const cam_interface_ops _cam_interface_ops_pelco_p;

// The VISCA codec record (cam_module.h) is defined here until the codec
// is built.

// Preset tour, countdown and the action system.
int cam_preset_tour_init(cam_context* ctx);
int cam_preset_tour_exit(cam_context* ctx);
int cam_countdown_timer_init(cam_context* ctx);
int cam_countdown_timer_exit(cam_context* ctx);
int action_system_init(void);
int action_system_exit(void);
