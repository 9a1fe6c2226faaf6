#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/visca_codec.h"

namespace {
const char kStartup[] = "camera service start-up";
const char kItems[] = "camera item access";
const char kSwitch[] = "camera message handlers";
const char kMotion[] = "motion pre-handler";
const char kInquiry[] = "VISCA inquiries";
const char kTour[] = "preset tour and countdown";
const char kAction[] = "action system";
const char kLens[] = "lens handlers";
}  // namespace

int cam_service_init(cam_context*, void*, cam_host_hook) { NotBuiltYet("cam_service_init", kStartup); return 0; }
int cam_service_exit(cam_context*) { NotBuiltYet("cam_service_exit", kStartup); return 0; }
int cam_apply_all_settings(cam_context*) { NotBuiltYet("cam_apply_all_settings", kStartup); return 0; }
int cam_powerup_action(cam_context*) { NotBuiltYet("cam_powerup_action", kStartup); return 0; }
int cam_apply_saved_video_format(cam_context*) { NotBuiltYet("cam_apply_saved_video_format", kItems); return 0; }

int cam_apply_address(cam_context*, cam_interface_t*, int32_t) { NotBuiltYet("cam_apply_address", kStartup); return 0; }
int cam_apply_protocol(cam_context*, cam_interface_t*, int32_t) { NotBuiltYet("cam_apply_protocol", kStartup); return 0; }
int cam_apply_baudrate(cam_context*, cam_interface_t*, int32_t) { NotBuiltYet("cam_apply_baudrate", kStartup); return 0; }
int cam_apply_socket_size(cam_context*, cam_interface_t*, int32_t) { NotBuiltYet("cam_apply_socket_size", kStartup); return 0; }
int cam_apply_rs422_port(cam_context*, cam_interface_t*, int32_t) { NotBuiltYet("cam_apply_rs422_port", kStartup); return 0; }

int cam_get_item_info(cam_item_info*) { NotBuiltYet("cam_get_item_info", kItems); return -1; }
int cam_set_item_info(cam_item_info*) { NotBuiltYet("cam_set_item_info", kItems); return -1; }
int cam_set_item_value(int32_t, int32_t) { NotBuiltYet("cam_set_item_value", kItems); return -1; }
int cam_get_item_value(int32_t, int32_t*) { NotBuiltYet("cam_get_item_value", kItems); return -1; }
int cam_set_menu_mode(cam_context*, int) { NotBuiltYet("cam_set_menu_mode", kItems); return 0; }

void cam_switch_comm_blink(cam_context*) { NotBuiltYet("cam_switch_comm_blink", kSwitch); }
int cam_filter_menu_keys(cam_msg*) { NotBuiltYet("cam_filter_menu_keys", kSwitch); return 0; }
int cam_motion_execute(cam_msg*) { NotBuiltYet("cam_motion_execute", kMotion); return 0; }
int cam_switch_execute(cam_context*, cam_msg*, cam_msg*) { NotBuiltYet("cam_switch_execute", kSwitch); return -1; }



int visca_decode_inquiry(cam_msg*, const uint8_t*, int) { NotBuiltYet("visca_decode_inquiry", kInquiry); return CAM_ERR_SYNTAX; }
int visca_encode_answer(cam_interface_t*, cam_frame*, const cam_msg*, const uint8_t*, int) { NotBuiltYet("visca_encode_answer", kInquiry); return -1; }

int cam_preset_tour_init(cam_context*) { NotBuiltYet("cam_preset_tour_init", kTour); return 0; }
int cam_preset_tour_exit(cam_context*) { return 0; }
int cam_countdown_timer_init(cam_context*) { NotBuiltYet("cam_countdown_timer_init", kTour); return 0; }
int cam_countdown_timer_exit(cam_context*) { return 0; }
int cam_preset_tour_stop(cam_context*) { NotBuiltYet("cam_preset_tour_stop", kTour); return 0; }
int action_abort_pan(void) { NotBuiltYet("action_abort_pan", kAction); return -1; }
int action_abort_tilt(void) { NotBuiltYet("action_abort_tilt", kAction); return -1; }
int action_abort_pt(void) { NotBuiltYet("action_abort_pt", kAction); return -1; }
int action_system_init(void) { NotBuiltYet("action_system_init", kAction); return 0; }
int action_system_exit(void) { return 0; }

int cam_set_focus_mode(cam_context*, int) { NotBuiltYet("cam_set_focus_mode", kLens); return 0; }
int cam_zoom_drive_speed(cam_context*, int, int) { NotBuiltYet("cam_zoom_drive_speed", kLens); return 0; }
int cam_zoom_stop(cam_context*) { NotBuiltYet("cam_zoom_stop", kLens); return 0; }
int cam_focus_stop(cam_context*) { NotBuiltYet("cam_focus_stop", kLens); return 0; }
int cam_zoom_goto(cam_context*, int, int) { NotBuiltYet("cam_zoom_goto", kLens); return 0; }
// The zoom position as the lens handlers read it: Zoom Position refreshed
// from the host.  The pan/tilt speed scaling needs it before the lens
// handlers are built.
int cam_get_zoom_position(cam_context* ctx, uint16_t* position) {
  option_item* item = cam_item(ctx, CAM_ITEM_ZOOM_POSITION);
  if (item == nullptr) return -1;
  int ret = option_item_refresh(item);
  if (ret == 0) *position = static_cast<uint16_t>(option_item_get_value(item));
  return ret;
}
