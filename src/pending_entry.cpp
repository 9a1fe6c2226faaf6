#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/option.h"

namespace {
const char kItems[] = "camera item access";
const char kSwitch[] = "camera message handlers";
const char kPresets[] = "presets";
const char kPanTilt[] = "pan/tilt";
const char kUpgrade[] = "serial firmware upgrade";
const char kMotion[] = "motion pre-handler";
const char kTransport[] = "control-interface transport";
const char kTour[] = "preset tour and countdown";
const char kAction[] = "action system";
}  // namespace

int cam_apply_saved_video_format(cam_context*) { NotBuiltYet("cam_apply_saved_video_format", kItems); return 0; }

int cam_series_speed_defaults(int, int32_t*) { NotBuiltYet("cam_series_speed_defaults", "pan/tilt series profiles"); return -1; }

int cam_get_item_info(cam_item_info*) { NotBuiltYet("cam_get_item_info", kItems); return -1; }
int cam_set_item_info(cam_item_info*) { NotBuiltYet("cam_set_item_info", kItems); return -1; }
int cam_set_item_value(int32_t, int32_t) { NotBuiltYet("cam_set_item_value", kItems); return -1; }
int cam_get_item_value(int32_t, int32_t*) { NotBuiltYet("cam_get_item_value", kItems); return -1; }
int cam_set_menu_mode(cam_context*, int) { NotBuiltYet("cam_set_menu_mode", kItems); return 0; }

int cam_motion_execute(cam_msg*) { NotBuiltYet("cam_motion_execute", kMotion); return 0; }


int cam_command_execute(cam_context*, cam_msg*) { NotBuiltYet("cam_command_execute", kSwitch); return -1; }
int cam_inquiry_answer(cam_context*, const cam_msg*, cam_msg*) { NotBuiltYet("cam_inquiry_answer", kSwitch); return -1; }
// Focus mode and zoom position go to the camera as their settings.
int cam_set_focus_mode(cam_context* ctx, int mode) {
  NotBuiltYet("cam_set_focus_mode", kSwitch);
  option_item* item = cam_item(ctx, CAM_ITEM_FOCUS_MODE);
  return item != nullptr ? option_item_set_and_apply(item, mode) : -1;
}
int cam_focus_drive(cam_context*, int) { NotBuiltYet("cam_focus_drive", kSwitch); return -1; }
int cam_zoom_direct(cam_context* ctx, uint16_t position) {
  NotBuiltYet("cam_zoom_direct", kSwitch);
  option_item* item = cam_item(ctx, CAM_ITEM_ZOOM_POSITION);
  return item != nullptr ? option_item_set_and_apply(item, position) : -1;
}
int cam_set_exposure_comp_mode(cam_context*, int) { NotBuiltYet("cam_set_exposure_comp_mode", kSwitch); return -1; }
int cam_set_exposure_mode(cam_context*, int) { NotBuiltYet("cam_set_exposure_mode", kSwitch); return -1; }
int cam_set_wb_mode(cam_context*, int) { NotBuiltYet("cam_set_wb_mode", kSwitch); return -1; }
int cam_exposure_comp_up(cam_context*) { NotBuiltYet("cam_exposure_comp_up", kSwitch); return -1; }
int cam_exposure_comp_down(cam_context*) { NotBuiltYet("cam_exposure_comp_down", kSwitch); return -1; }
int cam_preset_special_call(cam_context*, cam_msg*, int) { NotBuiltYet("cam_preset_special_call", kPresets); return 0; }
int cam_preset_call(cam_context*, int) { NotBuiltYet("cam_preset_call", kPresets); return -1; }
int cam_preset_goto(cam_context*, int) { NotBuiltYet("cam_preset_goto", kPresets); return -1; }
int cam_custom_cruise(cam_context*, cam_msg*) { NotBuiltYet("cam_custom_cruise", kPresets); return -1; }
void cam_preset_record(cam_context*, int preset, cam_preset_payload* out) {
  NotBuiltYet("cam_preset_record", kPresets);
  out->preset = static_cast<uint8_t>(preset);
}
void cam_osd_message(cam_context*, cam_msg*) { NotBuiltYet("cam_osd_message", kSwitch); }
void cam_view_message(cam_context*, cam_msg*) { NotBuiltYet("cam_view_message", kSwitch); }
int cam_serial_upgrade_run(cam_context*, const char*, int, int, cam_interface_t*) {
  NotBuiltYet("cam_serial_upgrade_run", kUpgrade);
  return 0;
}

int pt_motor_init(void) { NotBuiltYet("pt_motor_init", kPanTilt); return 0; }
int pt_motor_exit(void) { return 0; }
void cam_pt_protocol_speeds(cam_context*, cam_msg*) { NotBuiltYet("cam_pt_protocol_speeds", kPanTilt); }
int cam_pan_drive(cam_context*, const cam_drive_axis*) { NotBuiltYet("cam_pan_drive", kPanTilt); return 0; }
int cam_tilt_drive(cam_context*, const cam_drive_axis*) { NotBuiltYet("cam_tilt_drive", kPanTilt); return 0; }
int cam_pt_drive(cam_context*, const cam_pt_drive_payload*) { NotBuiltYet("cam_pt_drive", kPanTilt); return 0; }
int cam_pt_stop(cam_context*) { NotBuiltYet("cam_pt_stop", kPanTilt); return 0; }
int cam_pt_absolute_move(cam_context*, const cam_pt_move_payload*) { NotBuiltYet("cam_pt_absolute_move", kPanTilt); return 0; }
int cam_pt_relative_move(cam_context*, const cam_pt_move_payload*) { NotBuiltYet("cam_pt_relative_move", kPanTilt); return 0; }
int cam_pt_zoom_drive(cam_context*, const cam_ptz_drive_payload*) { NotBuiltYet("cam_pt_zoom_drive", kPanTilt); return 0; }
int cam_stop_all_motion(cam_context*) { NotBuiltYet("cam_stop_all_motion", kPanTilt); return 0; }
int cam_ptz_absolute_move(cam_context*, const cam_ptz_move_payload*) { NotBuiltYet("cam_ptz_absolute_move", kPanTilt); return 0; }
int cam_pt_position_inquiry(cam_context*, int32_t*) { NotBuiltYet("cam_pt_position_inquiry", kPanTilt); return -1; }
int cam_ptz_position_inquiry(cam_context*, int32_t*, uint16_t*) {
  NotBuiltYet("cam_ptz_position_inquiry", kPanTilt);
  return -1;
}

// The transport's record keeping: what the interface speaks and where.
int cam_interface_open(cam_interface_t* iface, const char* name, void*, int role, int rs485_mode, const char*,
                       const cam_interface_ops* ops, int address, int, int, cam_interface_recv_fn) {
  NotBuiltYet("cam_interface_open", kTransport);
  if (iface == nullptr) return -1;
  iface->role = static_cast<uint8_t>(role);
  iface->rs485_mode = static_cast<uint8_t>(rs485_mode);
  iface->address = static_cast<uint8_t>(address);
  iface->name = name;
  iface->ops = ops;
  return 0;
}
int cam_interface_close(cam_interface_t* iface) { return iface != nullptr ? 0 : -1; }
int cam_interface_set_address(cam_interface_t* iface, int address) {
  if (iface == nullptr) return -1;
  iface->address = static_cast<uint8_t>(address);
  return 0;
}
int cam_interface_set_ops(cam_interface_t* iface, const cam_interface_ops* ops) {
  if (iface == nullptr) return -1;
  iface->ops = ops;
  return 0;
}
int cam_interface_set_baudrate(cam_interface_t* iface, int) {
  NotBuiltYet("cam_interface_set_baudrate", kTransport);
  return iface != nullptr ? 0 : -1;
}
int cam_interface_set_socket_size(cam_interface_t* iface, int) { return iface != nullptr ? 0 : -1; }
int cam_interface_set_rs485(cam_interface_t* iface, int mode) {
  if (iface == nullptr) return -1;
  iface->rs485_mode = static_cast<uint8_t>(mode);
  return 0;
}

int cam_interface_send_msg(cam_interface_t*, const cam_msg*) { NotBuiltYet("cam_interface_send_msg", kTransport); return -1; }
int cam_interface_write(cam_interface_t*, const uint8_t*, int) { NotBuiltYet("cam_interface_write", kTransport); return -1; }

int cam_preset_tour_init(cam_context*) { NotBuiltYet("cam_preset_tour_init", kTour); return 0; }
int cam_preset_tour_exit(cam_context*) { return 0; }
int cam_countdown_timer_init(cam_context*) { NotBuiltYet("cam_countdown_timer_init", kTour); return 0; }
int cam_countdown_timer_exit(cam_context*) { return 0; }
int action_system_init(void) { NotBuiltYet("action_system_init", kAction); return 0; }
int action_system_exit(void) { return 0; }

// The VISCA codec record: its slots come with the codec.
const cam_interface_ops _visca_std_ops = {"VISCA", 0x10100, nullptr, nullptr, nullptr, nullptr, nullptr};
const cam_interface_ops _cam_interface_ops_pelco_d = {"PELCO-D", 0x101, nullptr, nullptr, nullptr, nullptr, nullptr};
const cam_interface_ops _cam_interface_ops_pelco_p = {"PELCO-P", 0x102, nullptr, nullptr, nullptr, nullptr, nullptr};
