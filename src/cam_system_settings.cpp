// Interface and system setting handlers (see cam_system_settings.h).  All
// run on "ui_menu" and take no lock.
#include "src/cam_system_settings.h"

#include <string.h>

#include "src/cam_inquiry.h"
#include "src/pt_drive.h"
#include "src/cam_action.h"
#include "src/cam_lens.h"

namespace {
// Every handler below fetches its setting through this and answers -1 before touching anything
// when the item is null.
option_item* Item(cam_context* ctx, int index) { return cam_item(ctx, index); }

// Set and save on change: the value is set and applied (its result is not
// looked at), and saved when its low byte differs from the value applied
// before.  *changed tells whether it did; the result is the save's (-1 when
// conf.ini could not be written: the change took effect all the same).
int SetAndSaveOnChange(option_item* item, int32_t value, bool* changed) {
  // Read before the apply so the comparison is against the old value: with 2 applied, a request of
  // 2 leaves *changed false and saves nothing, while a request of 3 saves.
  int32_t before = option_item_get_applied(item);
  option_item_set_and_apply(item, value);
  *changed = (value & 0xFF) != before;
  return *changed ? option_item_save(item) : 0;
}

// The same for a setting with a range or a table: a value the setting
// refuses answers its error, saves nothing and announces nothing.  A change
// is announced with the given code (negative: none).
int CheckSetAndSave(cam_context* ctx, int index, int value, int change) {
  option_item* item = Item(ctx, index);
  if (item == nullptr) return -1;
  int ret = option_item_check_value(item, value);
  if (ret != 0) return ret;
  bool changed = false;
  ret = SetAndSaveOnChange(item, value, &changed);
  // The notice carries only the low byte of value and goes out even when the save returned -1,
  // because the change has already taken effect.
  if (changed && change >= 0) {
    cam_notify_setting_change(ctx, static_cast<uint8_t>(change), static_cast<uint8_t>(value));
  }
  return ret;
}

// memcpy writes the four bytes in the machine's own byte order and makes no alignment demand on
// out.
void Put32(uint8_t* out, int32_t value) { memcpy(out, &value, sizeof(value)); }
}  // namespace

int cam_notify_host(cam_context* ctx, int16_t code, uint8_t byte0, uint8_t byte1) {
  // The notice is built on the "dcd" interface in ctx, then its code and first two payload bytes
  // are overwritten; the result is cam_msg_send's.
  cam_msg notice = {};
  cam_interface_msg_init(&ctx->dcd, &notice, nullptr);
  notice.code = code;
  notice.payload[0] = byte0;
  notice.payload[1] = byte1;
  return cam_msg_send(&notice);
}

void cam_notify_setting_change(cam_context* ctx, uint8_t code, uint8_t value) {
  cam_notify_host(ctx, CAM_MSG_SETTING_NOTICE, code, value);
}

int cam_set_address(cam_context* ctx, int value) {
  option_item* item = Item(ctx, CAM_ITEM_ADDRESS);
  option_item* protocol = Item(ctx, CAM_ITEM_PROTOCOL);
  // Only Address must exist; with Protocol missing, the VISCA range check is skipped and any value
  // the Address setting accepts goes through.
  if (item == nullptr) return -1;
  // VISCA addresses a chain of at most seven cameras.
  if (protocol != nullptr && option_item_get_value(protocol) == 0 && (value < 1 || value > 7)) return -1;
  // Applied first: the interfaces answer from the new address from now on.
  return CheckSetAndSave(ctx, CAM_ITEM_ADDRESS, value, CAM_CHANGE_ADDRESS);
}

int cam_set_protocol(cam_context* ctx, int value) {
  return CheckSetAndSave(ctx, CAM_ITEM_PROTOCOL, value, CAM_CHANGE_PROTOCOL);
}

int cam_set_baudrate(cam_context* ctx, int value) {
  return CheckSetAndSave(ctx, CAM_ITEM_BAUDRATE, value, CAM_CHANGE_BAUDRATE);
}

// The change code is -1, so a socket-size change is saved but never announced.
int cam_set_socket_size(cam_context* ctx, int value) { return CheckSetAndSave(ctx, CAM_ITEM_SOCKET_SIZE, value, -1); }

int cam_set_ir_address(cam_context* ctx, int value) {
  option_item* item = Item(ctx, CAM_ITEM_IR_ADDRESS);
  if (item == nullptr) return -1;
  int32_t before = option_item_get_applied(item);
  // There is no check_value step here: set_and_apply's own result decides, and a failure returns
  // before any save.
  int ret = option_item_set_and_apply(item, value);
  if (ret != 0) return ret;
  // The whole value is compared, not just its low byte, and nothing is announced.
  return option_item_get_value(item) != before ? option_item_save(item) : 0;
}

int cam_set_ir_and_cam_address(cam_context* ctx, int value) {
  // The range 1..4 is checked before either setting. A failure of the IR address returns before
  // the camera address is touched, while a failure of cam_set_address leaves the new IR address in
  // place.
  if (value < 1 || value > 4) return -1;
  int ret = cam_set_ir_address(ctx, value);
  if (ret != 0) return ret;
  return cam_set_address(ctx, value);
}

int cam_set_mount_mode(cam_context* ctx, int value) {
  option_item* item = Item(ctx, CAM_ITEM_MOUNT_MODE);
  if (item == nullptr) return -1;
  // A mounting the setting refuses changes nothing and tells nobody.
  int ret = option_item_check_value(item, value);
  if (ret != 0) return ret;
  // Any nonzero mounting counts as ceiling: a value of 2 becomes 1, both in the notice and in Flip
  // Mode.
  uint8_t ceiling = value != 0 ? 1 : 0;
  bool changed = false;
  ret = SetAndSaveOnChange(item, value, &changed);
  if (changed) cam_notify_setting_change(ctx, CAM_CHANGE_MOUNT_MODE, ceiling);
  // The picture flips with the mounting; Flip Mode only follows it.
  option_item* flip = Item(ctx, CAM_ITEM_FLIP_MODE);
  // Flip Mode is written even when the mounting did not change or its save failed, and only
  // set_value is called on it.
  if (flip != nullptr) option_item_set_value(flip, ceiling);
  return ret;
}

int cam_set_flip_mode(cam_context* ctx, int value) {
  // Mount Mode gets only 0 or 1, then Flip Mode is overwritten with value itself, so 2 gives
  // mounting 1 and Flip Mode 2; when the mounting fails, value is not written.
  int ret = cam_set_mount_mode(ctx, value != 0 ? 1 : 0);
  option_item* flip = Item(ctx, CAM_ITEM_FLIP_MODE);
  if (ret == 0 && flip != nullptr) option_item_set_value(flip, value);
  return ret;
}

int cam_set_smart_mode(cam_context* ctx, int value) {
  option_item* item = Item(ctx, CAM_ITEM_SMART_MODE);
  if (item == nullptr) return -1;
  int32_t before = option_item_get_applied(item);
  int ret = option_item_set_and_apply(item, value);
  if (ret != 0) return ret;
  // The full value after apply is compared; on a change the notice follows the save whatever the
  // save returned.
  if (option_item_get_value(item) == before) return 0;
  ret = option_item_save(item);
  cam_notify_setting_change(ctx, CAM_CHANGE_SMART_MODE, static_cast<uint8_t>(value));
  return ret;
}

int cam_set_power_mode(cam_context* ctx, int value) {
  int state = ctx->state.load();
  // Only normal and standby accept a power change; any other state answers -1 and leaves the item
  // untouched.
  if (state != CAM_STATE_NORMAL && state != CAM_STATE_STANDBY) return -1;
  option_item* item = Item(ctx, CAM_ITEM_POWER_MODE);
  if (item == nullptr) return -1;
  // An unchanged value returns 0 here, so repeating power on does not re-run focus mode, and
  // repeating standby does not re-run the motion stop.
  if (value == option_item_get_value(item)) return 0;
  // Only on (1) and standby (0): any other value changes nothing.
  if (option_item_check_value(item, value) != 0) return -1;
  // The apply result is not looked at and the value is not saved, so the state switch below
  // happens whatever the apply did.
  option_item_set_and_apply(item, value);
  if (value == 1) {
    ctx->state = CAM_STATE_NORMAL;
    cam_set_focus_mode(ctx, 1);
  } else {
    ctx->state = CAM_STATE_STANDBY;
    // Standby stops camera motion first, then aborts every running action.
    cam_stop_all_motion(ctx);
    action_abort_all();
  }
  return 0;
}

int cam_toggle_power_mode(cam_context* ctx) {
  option_item* item = Item(ctx, CAM_ITEM_POWER_MODE);
  if (item == nullptr) return -1;
  // Any value other than 1 counts as standby, so toggling from it asks for 1.
  return cam_set_power_mode(ctx, option_item_get_value(item) == 1 ? 0 : 1);
}

int cam_set_display_info(cam_context* ctx, int value) {
  option_item* item = Item(ctx, CAM_ITEM_DISPLAY_INFO);
  if (item == nullptr) return -1;
  int ret = option_item_set_value(item, value);
  if (ret != 0) return ret;
  // Not applied: the on-screen display reads the setting itself.
  int saved = option_item_is_changed(item) ? option_item_save(item) : 0;
  // The sync runs even after a failed save; its error wins over the save's, so a save of -1 with a
  // sync of 0 still gives -1.
  ret = option_item_sync_value(item, value);
  return ret != 0 ? ret : saved;
}

int cam_toggle_display_info(cam_context* ctx) {
  option_item* item = Item(ctx, CAM_ITEM_DISPLAY_INFO);
  if (item == nullptr) return -1;
  return cam_set_display_info(ctx, option_item_get_value(item) == 1 ? 0 : 1);
}

int cam_set_test_mode(cam_context* ctx, int value) {
  option_item* item = Item(ctx, CAM_ITEM_TEST_MODE);
  if (item == nullptr) return -1;
  int ret = option_item_set_value(item, value);
  if (ret != 0) return ret;
  // Set and applied, but not saved to conf.ini here.
  return option_item_apply(item);
}

int cam_set_serial_number(cam_context* ctx, int32_t value) {
  option_item* item = Item(ctx, CAM_ITEM_PTZ_SERIAL_NO);
  if (item == nullptr) return -1;
  int ret = option_item_set_value(item, value);
  if (ret != 0) return ret;
  // Saved without an apply and without looking at whether it changed.
  return option_item_save(item);
}

int cam_get_setting_byte(cam_context* ctx, int index, uint8_t* out) {
  option_item* item = Item(ctx, index);
  // A disabled setting answers -1 just like a missing one. The value is cut to its low byte, so
  // 0x1F4 answers 0xF4.
  if (item == nullptr || option_item_is_disabled(item) != 0) return -1;
  *out = static_cast<uint8_t>(option_item_get_value(item));
  return 0;
}

int cam_get_address(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_ADDRESS, out); }
int cam_get_protocol(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_PROTOCOL, out); }
int cam_get_baudrate(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_BAUDRATE, out); }
int cam_get_ir_address(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_IR_ADDRESS, out); }
int cam_get_mount_mode(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_MOUNT_MODE, out); }
int cam_get_smart_mode(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_SMART_MODE, out); }
int cam_get_power_mode(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_POWER_MODE, out); }
int cam_get_display_info(cam_context* ctx, uint8_t* out) {
  return cam_get_setting_byte(ctx, CAM_ITEM_DISPLAY_INFO, out);
}
int cam_get_test_mode(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_TEST_MODE, out); }

int cam_get_flip_mode(cam_context* ctx, uint8_t* out) {
  int ret = cam_get_setting_byte(ctx, CAM_ITEM_MOUNT_MODE, out);
  // Flip is derived from Mount Mode, not from the Flip Mode item, so any nonzero mounting answers
  // 1.
  if (ret == 0) *out = *out != 0 ? 1 : 0;
  return ret;
}

int cam_get_last_preset(cam_context* ctx, uint8_t* out) {
  *out = ctx->last_preset;
  return 0;
}

int cam_get_serial_number(cam_context* ctx, uint8_t* out) {
  option_item* item = Item(ctx, CAM_ITEM_PTZ_SERIAL_NO);
  if (item == nullptr || option_item_is_disabled(item) != 0) return -1;
  Put32(out, option_item_get_value(item));
  return 0;
}

int cam_get_version_info(cam_context* ctx, uint8_t* out) {
  cam_version_payload v = {};
  // With version_enable set, the four fields configured in ctx answer as they are. Otherwise the
  // model id comes from Camera Model through cam_model_visca_id, and sockets are 1 when Socket
  // Size is missing.
  if (ctx->version_enable) {
    v = {ctx->vendor_id, ctx->model_id, ctx->rom_version, ctx->sockets};
  } else {
    option_item* model = Item(ctx, CAM_ITEM_CAMERA_MODEL);
    option_item* sockets = Item(ctx, CAM_ITEM_SOCKET_SIZE);
    if (model == nullptr || option_item_is_disabled(model) != 0) return -1;
    v = {13, cam_model_visca_id(option_item_get_value(model)), 256,
         sockets != nullptr ? option_item_get_value(sockets) : 1};
  }
  // v is copied whole, so out needs room for sizeof(cam_version_payload) bytes.
  memcpy(out, &v, sizeof(v));
  return 0;
}

int32_t cam_model_visca_id(int module_id) {
  static const int32_t kIds[] = {0x0101, 0x0103, 0x0104, 0x0102, 0x0100, 0,      0x0201, 0x0501, 0x0502,
                                 0x0504, 0x0503, 0,      0,      0,      0,      0x0401, 0x0301, 0x0105};
  // Ids outside the table, negative ones included, give 0, as do the zero entries inside it.
  if (module_id < 0 || module_id >= static_cast<int>(sizeof(kIds) / sizeof(kIds[0]))) return 0;
  return kIds[module_id];
}
