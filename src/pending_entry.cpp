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
const char kInquiry[] = "VISCA inquiries";
const char kLens[] = "lens handlers";
}  // namespace

int cam_apply_saved_video_format(cam_context*) { NotBuiltYet("cam_apply_saved_video_format", kItems); return 0; }


int cam_get_item_info(cam_item_info*) { NotBuiltYet("cam_get_item_info", kItems); return -1; }
int cam_set_item_info(cam_item_info*) { NotBuiltYet("cam_set_item_info", kItems); return -1; }
int cam_set_item_value(int32_t, int32_t) { NotBuiltYet("cam_set_item_value", kItems); return -1; }
int cam_get_item_value(int32_t, int32_t*) { NotBuiltYet("cam_get_item_value", kItems); return -1; }
int cam_set_menu_mode(cam_context*, int) { NotBuiltYet("cam_set_menu_mode", kItems); return 0; }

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
void cam_osd_message(cam_context*, cam_msg*) { NotBuiltYet("cam_osd_message", kSwitch); }
void cam_view_message(cam_context*, cam_msg*) { NotBuiltYet("cam_view_message", kSwitch); }
int cam_serial_upgrade_run(cam_context*, const char*, int, int, cam_interface_t*) {
  NotBuiltYet("cam_serial_upgrade_run", kUpgrade);
  return 0;
}

int visca_decode_inquiry(cam_msg*, const uint8_t*, int) { NotBuiltYet("visca_decode_inquiry", kInquiry); return CAM_ERR_SYNTAX; }
int visca_encode_answer(cam_interface_t*, cam_frame*, const cam_msg*, const uint8_t*, int) { NotBuiltYet("visca_encode_answer", kInquiry); return -1; }

int cam_zoom_drive_speed(cam_context*, int, int) { NotBuiltYet("cam_zoom_drive_speed", kLens); return 0; }
int cam_zoom_stop(cam_context*) { NotBuiltYet("cam_zoom_stop", kLens); return 0; }
int cam_focus_stop(cam_context*) { NotBuiltYet("cam_focus_stop", kLens); return 0; }
// Zoom to a position: the fastest speed through Zoom Position, the others
// through Zoom Position Var.
int cam_zoom_goto(cam_context* ctx, int position, int speed) {
  NotBuiltYet("cam_zoom_goto", kLens);
  int index = speed == 8 ? CAM_ITEM_ZOOM_POSITION : CAM_ITEM_ZOOM_POSITION_VAR;
  int32_t value = speed == 8 ? position : ((speed - 1) & 0xFF) << 16 | (position & 0xFFFF);
  option_item* item = cam_item(ctx, index);
  return item != nullptr ? option_item_set_and_apply(item, value) : -1;
}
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

// Zoom and focus moves and readings through their settings, until the lens
// handlers are built.
namespace {
int SetItem(cam_context* ctx, int index, int32_t value) {
  option_item* item = cam_item(ctx, index);
  return item != nullptr ? option_item_set_and_apply(item, value) : -1;
}
int ReadItem(cam_context* ctx, int index, int32_t* value) {
  option_item* item = cam_item(ctx, index);
  if (item == nullptr) return -1;
  int ret = option_item_refresh(item);
  if (ret == 0) *value = option_item_get_value(item);
  return ret;
}
}  // namespace
int cam_zoom_focus_direct(cam_context* ctx, uint16_t zoom, uint16_t focus) {
  NotBuiltYet("cam_zoom_focus_direct", kLens);
  SetItem(ctx, CAM_ITEM_FOCUS_MODE, 0);
  SetItem(ctx, CAM_ITEM_ZOOM_FOCUS_POSITION, static_cast<int32_t>(static_cast<uint32_t>(zoom) << 16 | focus));
  return 0;
}
int cam_focus_set_position(cam_context* ctx, int position) {
  NotBuiltYet("cam_focus_set_position", kLens);
  return SetItem(ctx, CAM_ITEM_FOCUS_POSITION, position);
}
int cam_get_focus_position(cam_context* ctx, uint16_t* position) {
  int32_t value = 0;
  int ret = ReadItem(ctx, CAM_ITEM_FOCUS_POSITION, &value);
  if (ret == 0) *position = static_cast<uint16_t>(value);
  return ret;
}
int cam_get_zoom_moving(cam_context* ctx, int* moving) {
  int32_t value = 0;
  int ret = ReadItem(ctx, CAM_ITEM_ZOOM_STOP, &value);
  if (ret == 0) *moving = value != 0;
  return ret;
}
int cam_get_focus_moving(cam_context* ctx, int* moving) {
  int32_t value = 0;
  int ret = ReadItem(ctx, CAM_ITEM_FOCUS_STOP, &value);
  if (ret == 0) *moving = value != 0;
  return ret;
}
int cam_set_freeze_mode(cam_context* ctx, int on) {
  NotBuiltYet("cam_set_freeze_mode", kSwitch);
  return SetItem(ctx, CAM_ITEM_FREEZE_MODE, on);
}
