#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/option.h"
#include "src/visca_codec.h"

namespace {
const char kSwitch[] = "camera message handlers";
const char kPresets[] = "presets";
const char kUpgrade[] = "serial firmware upgrade";
const char kMotion[] = "motion pre-handler";
const char kInquiry[] = "VISCA inquiries";
const char kLens[] = "lens handlers";
const char kTour[] = "preset tour and countdown";
const char kAction[] = "action system";
}  // namespace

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

namespace {
const char kPicture[] = "picture handlers";
// A handler's setting written and applied, until the handler is built.
int SetItem(cam_context* ctx, int index, int32_t value) {
  option_item* item = cam_item(ctx, index);
  return item != nullptr ? option_item_set_and_apply(item, value) : -1;
}
}  // namespace

int cam_set_freeze_mode(cam_context* ctx, int on) {
  NotBuiltYet("cam_set_freeze_mode", kPicture);
  return SetItem(ctx, CAM_ITEM_FREEZE_MODE, on);
}
int cam_set_mirror_mode(cam_context* ctx, int on) {
  NotBuiltYet("cam_set_mirror_mode", kPicture);
  return SetItem(ctx, CAM_ITEM_MIRROR_MODE, on);
}
int cam_set_red_gain(cam_context* ctx, int32_t value) {
  NotBuiltYet("cam_set_red_gain", kPicture);
  return SetItem(ctx, CAM_ITEM_RED_GAIN, value);
}
int cam_set_blue_gain(cam_context* ctx, int32_t value) {
  NotBuiltYet("cam_set_blue_gain", kPicture);
  return SetItem(ctx, CAM_ITEM_BLUE_GAIN, value);
}
int cam_wb_one_push_trigger(cam_context* ctx) {
  NotBuiltYet("cam_wb_one_push_trigger", kPicture);
  return SetItem(ctx, CAM_ITEM_ONE_PUSH_TRIGGER, 1);
}
int cam_zoom_write_drive(cam_context* ctx, int32_t word) {
  NotBuiltYet("cam_zoom_write_drive", kLens);
  return SetItem(ctx, CAM_ITEM_ZOOM_DIR_VAR, word);
}
int cam_focus_write_drive(cam_context* ctx, int32_t word) {
  NotBuiltYet("cam_focus_write_drive", kLens);
  return SetItem(ctx, CAM_ITEM_FOCUS_DIR_VAR, word);
}
int cam_focus_set_position(cam_context* ctx, int position) {
  NotBuiltYet("cam_focus_set_position", kLens);
  return SetItem(ctx, CAM_ITEM_FOCUS_POSITION, position);
}
int cam_focus_one_push(cam_context* ctx) {
  NotBuiltYet("cam_focus_one_push", kLens);
  return SetItem(ctx, CAM_ITEM_FOCUS_ONE_PUSH_TRIGGER, 1);
}
int cam_zoom_focus_set_position(cam_context* ctx, int32_t word) {
  NotBuiltYet("cam_zoom_focus_set_position", kLens);
  return SetItem(ctx, CAM_ITEM_ZOOM_FOCUS_POSITION, word);
}
int cam_preset_offer_host(cam_context* ctx, int preset, int op) {
  NotBuiltYet("cam_preset_offer_host", kPresets);
  cam_msg notice = {};
  cam_interface_msg_init(&ctx->dcd, &notice, nullptr);
  notice.code = CAM_MSG_PRESET_REPORT;
  notice.payload[0] = static_cast<uint8_t>(preset);
  notice.payload[1] = static_cast<uint8_t>(op);
  return cam_msg_send(&notice);
}
int cam_preset_clear_all(cam_context*) { NotBuiltYet("cam_preset_clear_all", kPresets); return 0; }
int cam_preset_tour_start(cam_context*) { NotBuiltYet("cam_preset_tour_start", kTour); return 0; }
int action_abort_all(void) { NotBuiltYet("action_abort_all", kAction); return 0; }
