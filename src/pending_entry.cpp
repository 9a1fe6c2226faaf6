#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/option.h"
#include "src/visca_codec.h"

namespace {
const char kItems[] = "camera item access";
const char kSwitch[] = "camera message handlers";
const char kPresets[] = "presets";
const char kUpgrade[] = "serial firmware upgrade";
const char kMotion[] = "motion pre-handler";
const char kInquiry[] = "VISCA inquiries";
const char kTour[] = "preset tour and countdown";
const char kAction[] = "action system";
}  // namespace

int cam_apply_saved_video_format(cam_context*) { NotBuiltYet("cam_apply_saved_video_format", kItems); return 0; }


int cam_get_item_info(cam_item_info*) { NotBuiltYet("cam_get_item_info", kItems); return -1; }
int cam_set_item_info(cam_item_info*) { NotBuiltYet("cam_set_item_info", kItems); return -1; }
int cam_set_item_value(int32_t, int32_t) { NotBuiltYet("cam_set_item_value", kItems); return -1; }
int cam_get_item_value(int32_t, int32_t*) { NotBuiltYet("cam_get_item_value", kItems); return -1; }
int cam_set_menu_mode(cam_context*, int) { NotBuiltYet("cam_set_menu_mode", kItems); return 0; }

int cam_motion_execute(cam_msg*) { NotBuiltYet("cam_motion_execute", kMotion); return 0; }


int cam_command_execute(cam_context*, cam_msg*) { NotBuiltYet("cam_command_execute", kSwitch); return -1; }
int cam_inquiry_answer(cam_context*, const cam_msg*, cam_msg*) { NotBuiltYet("cam_inquiry_answer", kSwitch); return -1; }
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
int action_abort_zoom(void) { NotBuiltYet("action_abort_zoom", kAction); return -1; }
int action_abort_focus(void) { NotBuiltYet("action_abort_focus", kAction); return -1; }
int action_system_init(void) { NotBuiltYet("action_system_init", kAction); return 0; }
int action_system_exit(void) { return 0; }
