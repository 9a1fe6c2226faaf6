// The answers of the inquiries that the message switch does not answer
// itself: the current value of the setting each inquiry names, read through
// the option layer, or the constant the camera always answers.  Runs on
// "ui_menu" (or the sender's thread while the application is not running);
// the switch sends the answer code it pairs with the inquiry.
#include <string.h>

#include "src/cam_api.h"
#include "src/codec_bytes.h"
#include "src/option.h"
#include "src/pending_entry.h"

namespace {
enum Width : uint8_t { BYTE, HALF, WORD };

// An inquiry answered with one setting's value.
struct SettingAnswer {
  int16_t code;
  int16_t item;
  Width width;
  bool refresh;  // read from the camera first (positions move by themselves)
};

const SettingAnswer kSettings[] = {
    {CAM_INQ_POWER, CAM_ITEM_POWER_MODE, BYTE, false},
    {CAM_INQ_ZOOM_POSITION, CAM_ITEM_ZOOM_POSITION, HALF, true},
    {CAM_INQ_DZOOM_MODE, CAM_ITEM_DZOOM_MODE, BYTE, false},
    {CAM_INQ_DZOOM_LIMIT, CAM_ITEM_DZOOM_LIMIT, BYTE, false},
    {CAM_INQ_FOCUS_MODE, CAM_ITEM_FOCUS_MODE, BYTE, false},
    {CAM_INQ_FOCUS_POSITION, CAM_ITEM_FOCUS_POSITION, HALF, true},
    {CAM_INQ_FOCUS_NEAR_LIMIT, CAM_ITEM_FOCUS_NEAR_LIMIT, HALF, false},
    {CAM_INQ_AF_SENSITIVITY, CAM_ITEM_AF_SENSITIVITY, BYTE, false},
    {CAM_INQ_AF_MODE, CAM_ITEM_AF_MODE, BYTE, false},
    {CAM_INQ_WB_MODE, CAM_ITEM_WHITE_BALANCE_MODE, BYTE, false},
    {CAM_INQ_RGAIN, CAM_ITEM_RED_GAIN, BYTE, false},
    {CAM_INQ_BGAIN, CAM_ITEM_BLUE_GAIN, BYTE, false},
    {CAM_INQ_AE_MODE, CAM_ITEM_EXPSOSURE_MODE, BYTE, false},
    {CAM_INQ_SHUTTER, CAM_ITEM_SHUTTER, BYTE, false},
    {CAM_INQ_IRIS, CAM_ITEM_IRIS, BYTE, false},
    {CAM_INQ_GAIN, CAM_ITEM_GAIN, BYTE, false},
    {CAM_INQ_BRIGHT, CAM_ITEM_BRIGHT, BYTE, false},
    {CAM_INQ_EXPCOMP_MODE, CAM_ITEM_EXPSOSURE_COMP_MODE, BYTE, false},
    {CAM_INQ_EXPCOMP, CAM_ITEM_EXPSOSURE_COMP_LEVEL, BYTE, false},
    {CAM_INQ_BLC, CAM_ITEM_BLC_MODE, BYTE, false},
    {CAM_INQ_SHARPNESS, CAM_ITEM_SHARPNESS, BYTE, false},
    {CAM_INQ_SATURATION, CAM_ITEM_SATURATION, BYTE, false},
    {CAM_INQ_HUE, CAM_ITEM_HUE, BYTE, false},
    {CAM_INQ_WIDE_DYNAMIC, CAM_ITEM_WIDE_DYNAMIC, BYTE, false},
    {CAM_INQ_MIRROR, CAM_ITEM_MIRROR_MODE, BYTE, false},
    {CAM_INQ_FREEZE, CAM_ITEM_FREEZE_MODE, BYTE, false},
    {CAM_INQ_EFFECT, CAM_ITEM_EFFECT_MODE, BYTE, false},
    {CAM_INQ_DISPLAY_INFO, CAM_ITEM_DISPLAY_INFO, BYTE, false},
    {CAM_INQ_MENU_MODE, CAM_ITEM_MENU_MODE, BYTE, false},
    {CAM_INQ_TEST_MODE, CAM_ITEM_TEST_MODE, BYTE, false},
    {CAM_INQ_SERIAL_NUMBER, CAM_ITEM_PTZ_SERIAL_NO, WORD, false},
    {CAM_INQ_BAUDRATE, CAM_ITEM_BAUDRATE, BYTE, false},
    {CAM_INQ_ADDRESS, CAM_ITEM_ADDRESS, BYTE, false},
    {CAM_INQ_PROTOCOL, CAM_ITEM_PROTOCOL, BYTE, false},
    {CAM_INQ_MOUNT_MODE, CAM_ITEM_MOUNT_MODE, BYTE, false},
    {CAM_INQ_SMART_MODE, CAM_ITEM_SMART_MODE, BYTE, false},
    {CAM_INQ_VIDEO_FORMAT, CAM_ITEM_VIDEO_FORMAT, BYTE, false},
};

void Put(cam_msg* reply, Width width, int32_t value) {
  switch (width) {
    case BYTE: codec_put8(reply, 0, value); break;
    case HALF: codec_put16(reply, 0, value); break;
    case WORD: codec_put32(reply, 0, value); break;
  }
}

// The value of a setting; a disabled or absent setting fails the inquiry.
int Read(cam_context* ctx, int index, bool refresh, int32_t* value) {
  option_item* item = cam_item(ctx, index);
  if (item == nullptr || option_item_is_disabled(item)) return -1;
  if (refresh) {
    int ret = option_item_refresh(item);
    if (ret != 0) return ret;
  }
  *value = option_item_get_value(item);
  return 0;
}
}  // namespace

int cam_inquiry_answer(cam_context* ctx, const cam_msg* msg, cam_msg* reply) {
  if (ctx == nullptr || msg == nullptr || reply == nullptr) return -1;
  memset(reply->payload, 0, sizeof(reply->payload));
  switch (msg->code) {
    // Always zero: digital zoom position, slow shutter, 147, 164, the
    // exposure sub-settings (two zero bytes) and 169.
    case CAM_INQ_DZOOM_POSITION:
    case CAM_INQ_ZERO_146:
    case CAM_INQ_ZERO_147:
    case CAM_INQ_ZERO_164:
    case CAM_INQ_166:
    case CAM_INQ_ZERO_169:
      return 0;
    case CAM_INQ_FLIP: {
      // Flip answers the mounting: ceiling (any non-zero value) is flipped.
      int32_t mount = 0;
      int ret = Read(ctx, CAM_ITEM_MOUNT_MODE, false, &mount);
      if (ret == 0) Put(reply, BYTE, mount != 0 ? 1 : 0);
      return ret;
    }
    case CAM_INQ_LAST_PRESET:
      Put(reply, BYTE, ctx->last_preset);
      return 0;
    case CAM_INQ_208:
      Put(reply, HALF, 10240);
      return 0;
    default:
      break;
  }
  for (const SettingAnswer& s : kSettings) {
    if (s.code != msg->code) continue;
    int32_t value = 0;
    int ret = Read(ctx, s.item, s.refresh, &value);
    if (ret == 0) Put(reply, s.width, value);
    return ret;
  }
  return -1;
}
