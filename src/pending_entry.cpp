#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/option.h"
#include "src/visca_codec.h"

namespace {
const char kItems[] = "camera item access";
const char kSwitch[] = "camera message handlers";
const char kPresets[] = "presets";
const char kMotion[] = "motion pre-handler";
const char kLens[] = "lens handlers";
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
