// The camera message switch (see cam_switch.h).  Runs on "ui_menu" for every
// event 257, and on the sender's thread (under the service lock) while the
// application state is 0.
#include "src/cam_switch.h"

#include <string.h>

#include "menu/menu_app.h"
#include "menu/menu_keys.h"
#include "menu/menu_view.h"
#include "menu/osd_overlay.h"
#include "src/cam_api.h"
#include "src/cam_lens.h"
#include "src/cam_picture.h"
#include "src/cam_service.h"
#include "src/codec_bytes.h"

#include "src/cam_item_access.h"
#include "src/cam_service.h"
#include "src/reserved_presets.h"
#include "src/cam_system_settings.h"
#include "src/gpio_pin.h"
#include "src/kbd.h"
#include "src/cam_inquiry.h"
#include "src/pt_drive.h"
#include "src/cam_action.h"
#include "src/cam_preset.h"
#include "src/motion_target.h"
#include "src/preset_tour.h"

namespace {
// Sets the code and sends the reply. Because only the code is overwritten, one prepared reply can
// be sent several times in a row, e.g. acknowledge and then completion, with the same origin and
// socket. Gives -1 without sending when ctx or reply is NULL.
int Reply(cam_context* ctx, cam_msg* reply, int16_t code) {
  if (ctx == nullptr || reply == nullptr) return -1;
  reply->code = code;
  cam_msg_send(reply);
  return 0;
}

// Unlike Reply, this has no NULL check and always gives 0. It answers item set and get requests
// with the item record instead of acknowledge and completion.
int ReplyItem(cam_msg* reply, int16_t code, const cam_item_payload& item) {
  reply->code = code;
  *cam_msg_payload<cam_item_payload>(reply) = item;
  cam_msg_send(reply);
  return 0;
}

// The reply is zeroed first so that every payload byte an inquiry handler leaves alone reads as 0;
// the dzoom position and item 164 inquiries rely on this. The init must come after the memset, or
// it would be wiped; it addresses the reply to the interface the request came from.
void PrepareReply(cam_msg* reply, const cam_msg* request) {
  memset(reply, 0, sizeof(*reply));
  cam_interface_msg_init(request->origin, reply, request);
}

// Items 302, 303, 304: served in every state, before any filter, so that a
// thread waiting for the answer always gets it.
bool ServeSync(cam_msg* msg) {
  // A sync item message with no request attached is still consumed: true is returned and nothing
  // is called, so it never reaches the filters or Dispatch.
  cam_sync_request* req = cam_msg_get_sync_request(msg);
  switch (msg->code) {
    case CAM_MSG_SYNC_SET_VALUE:
      if (req != nullptr) menu_sync_item_set(req);
      return true;
    case CAM_MSG_SYNC_GET_INFO:
      if (req != nullptr) menu_sync_item_get_info(req);
      return true;
    case CAM_MSG_SYNC_SET_INFO:
      if (req != nullptr) menu_sync_item_set_info(req);
      return true;
    default:
      return false;
  }
}

// Nonzero means the state's filter consumed the message and the switch must do nothing more. In
// the normal state the motion executor gets the first chance at it. An unknown state filters
// nothing, so every message is dispatched.
int RunFilter(cam_context* ctx, cam_msg* msg) {
  switch (ctx->state.load()) {
    case CAM_STATE_NOT_RUNNING:
      return cam_filter_not_running(msg);
    case CAM_STATE_NORMAL:
      return cam_motion_execute(msg);
    case CAM_STATE_MENU:
      return cam_filter_menu_keys(msg);
    case CAM_STATE_STANDBY:
      return cam_filter_standby(msg);
    default:
      return 0;
  }
}

// Codes answered with acknowledge and completion without doing anything.
bool AcceptedAndIgnored(int code) {
  // Dispatch tests this before the inquiry range and before AnsweredCommand. Several of these
  // codes (47–49, 81, 85–88, 121–123) also pass AnsweredCommand, so this list keeps them from ever
  // reaching cam_command_execute.
  switch (code) {
    case 47: case 48: case 49: case 81: case 85: case 86: case 87: case 88:
    case 91: case 105: case 106: case 121: case 122: case 123:
      return true;
    default:
      return false;
  }
}

// Commands whose handler's success is answered with acknowledge and
// completion (the drives 99, 100, 101 and 107 included).
bool AnsweredCommand(int code) {
  // Ranges are inclusive. A code outside all of them, e.g. 89, 95 or 116, gives false, and
  // Dispatch answers it with error 14.
  if (code >= 15 && code <= 88) return true;
  if (code >= 90 && code <= 94) return true;
  if (code >= 97 && code <= 112) return true;
  switch (code) {
    case 114: case 115: case 117: case 124: case 125: case 126: case 127: case 129: case 130:
      return true;
    default:
      return code >= 121 && code <= 123;
  }
}

// The answer code of each inquiry; 0 for an inquiry code this camera does
// not answer (it fails with error 14 like any unknown code).
int16_t AnswerCode(int code) {
  // The table holds one answer per code from CAM_INQ_POWER through 165, indexed by the offset. For
  // example, code 150 has offset 18 and gives 242. Codes 135 and 136 give 227 and 226, and 163 and
  // 164 give 254 and 253, so the table is not a plain shift. 237 is not in it; code 166 gets 237
  // from the switch below.
  if (code >= CAM_INQ_POWER && code <= 165) {
    static const int16_t kAnswers[] = {
        223, 224, 225, 227, 226, 228, 229, 230, 231, 232, 233, 234, 235, 236, 238, 239, 240,  // 132..148
        241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 254, 253, 255, 256, 257,  // 149..165
    };
    return kAnswers[code - CAM_INQ_POWER];
  }
  // The no-data inquiries map one to one by offset: the third code of the range gets
  // CAM_ANS_NO_DATA_FIRST + 2.
  if (code >= CAM_INQ_NO_DATA_FIRST && code <= CAM_INQ_NO_DATA_LAST)
    return static_cast<int16_t>(CAM_ANS_NO_DATA_FIRST + code - CAM_INQ_NO_DATA_FIRST);
  // The firmware-id and version inquiries share the version answer code. Any code not listed gives
  // 0, which Dispatch turns into error 14.
  switch (code) {
    case 166: return 237;
    case CAM_INQ_VERSION: return CAM_ANS_VERSION;
    case CAM_INQ_MENU_MODE: return 276;
    case CAM_INQ_ZERO_169: return 263;
    case CAM_INQ_PTZ_POSITION: return CAM_ANS_PTZ_POSITION;
    case CAM_INQ_TEST_MODE: return 258;
    case CAM_INQ_FIRMWARE_ID: return CAM_ANS_VERSION;
    case CAM_INQ_SERIAL_NUMBER: return 260;
    case CAM_INQ_BAUDRATE: return 278;
    case CAM_INQ_ADDRESS: return 279;
    case CAM_INQ_PROTOCOL: return 280;
    case CAM_INQ_MOUNT_MODE: return 281;
    case CAM_INQ_SMART_MODE: return 283;
    case CAM_INQ_PRESET_RECORD: return CAM_ANS_PRESET_RECORD;
    case CAM_INQ_VIDEO_FORMAT: return CAM_ANS_VIDEO_FORMAT;
    case CAM_INQ_MAX_SPEED: return CAM_ANS_MAX_SPEED;
    case CAM_INQ_PT_POSITION: return CAM_ANS_PT_POSITION;
    case CAM_INQ_208: return CAM_ANS_208;
    case CAM_INQ_209: return 272;
    case CAM_INQ_210: return 273;
    default: return 0;
  }
}

}  // namespace

// Each case decodes the payload for its handler and returns the handler's result. From Dispatch it
// runs only for codes that pass AnsweredCommand, after the pan and tilt speeds have been rescaled.
// A nonzero result there becomes error 14 with no acknowledge sent.
int cam_command_execute(cam_context* ctx, cam_msg* msg) {
  switch (msg->code) {
    case CAM_MSG_PAN_DRIVE: return cam_pan_drive(ctx, cam_msg_payload<cam_drive_axis>(msg));
    case CAM_MSG_TILT_DRIVE: return cam_tilt_drive(ctx, cam_msg_payload<cam_drive_axis>(msg));
    case CAM_MSG_PT_DRIVE: return cam_pt_drive(ctx, cam_msg_payload<cam_pt_drive_payload>(msg));
    case CAM_MSG_PT_STOP: return cam_pt_stop(ctx);
    case CAM_MSG_PT_ABSOLUTE: return cam_pt_absolute_move(ctx, cam_msg_payload<cam_pt_move_payload>(msg));
    case CAM_MSG_PT_RELATIVE: return cam_pt_relative_move(ctx, cam_msg_payload<cam_pt_move_payload>(msg));
    case CAM_MSG_PTZ_DRIVE: return cam_pt_zoom_drive(ctx, cam_msg_payload<cam_ptz_drive_payload>(msg));
    case CAM_MSG_STOP_ALL: return cam_stop_all_motion(ctx);
    case CAM_MSG_PTZ_ABSOLUTE: return cam_ptz_absolute_move(ctx, cam_msg_payload<cam_ptz_move_payload>(msg));
    case CAM_MSG_HOME: return cam_pt_home(ctx);
    case CAM_MSG_PT_RESET: return cam_preset_tour_stop(ctx);
    case CAM_MSG_PRESET_CLEAR: return cam_preset_clear(ctx, msg->payload[0]);
    case CAM_MSG_PRESET_SET: return cam_preset_set(ctx, msg->payload[0]);
    case CAM_MSG_PRESET_SET_POSITIONS: return cam_preset_set_codes(ctx, cam_msg_payload<cam_preset_payload>(msg));
    case CAM_MSG_PRESET_CALL_SPEEDS:
      return cam_preset_call_speed(ctx, cam_msg_payload<cam_preset_speeds_payload>(msg));
    case CAM_MSG_PRESET_CALL_SPEED_BYTES: return cam_preset_run_speed(ctx, msg);
    case CAM_MSG_COUNTDOWN: {
      int32_t seconds;
      // A 32-bit value is read from the byte payload with memcpy, so no alignment is assumed. Its
      // byte order is the host's.
      memcpy(&seconds, msg->payload, sizeof(seconds));
      return cam_countdown_start(ctx, seconds);
    }

    // Lens: byte direction and speed; 16-bit positions.
    case CAM_MSG_ZOOM_STOP: return cam_zoom_stop(ctx);
    case CAM_MSG_ZOOM_DRIVE: return cam_zoom_drive(ctx, msg->payload[0]);
    case CAM_MSG_ZOOM_DRIVE_SPEED: return cam_zoom_drive_speed(ctx, msg->payload[0], msg->payload[1]);
    case CAM_MSG_ZOOM_DIRECT:
    // Both direct zoom codes carry the same 16-bit position at offset 0.
    case CAM_MSG_ZOOM_DIRECT_ALT: return cam_zoom_direct(ctx, codec_get16(msg, 0));
    // The speed is the first byte and the position starts at offset 2.
    case CAM_MSG_ZOOM_DIRECT_SPEED: return cam_zoom_direct_speed(ctx, msg->payload[0], codec_get16(msg, 2));
    case CAM_MSG_ZOOM_FOCUS_DIRECT: return cam_zoom_focus_direct(ctx, codec_get16(msg, 0), codec_get16(msg, 2));
    case CAM_MSG_DZOOM_MODE: return cam_set_dzoom_mode(ctx, msg->payload[0]);
    case CAM_MSG_DZOOM_LIMIT: return cam_set_dzoom_limit(ctx, msg->payload[0]);
    case CAM_MSG_FOCUS_STOP: return cam_focus_stop(ctx);
    case CAM_MSG_FOCUS_DRIVE: return cam_focus_drive(ctx, msg->payload[0]);
    case CAM_MSG_FOCUS_DRIVE_SPEED: return cam_focus_drive_speed(ctx, msg->payload[0], msg->payload[1]);
    case CAM_MSG_FOCUS_DIRECT: return cam_focus_set_position(ctx, codec_get16(msg, 0));
    case CAM_MSG_FOCUS_MODE: return cam_set_focus_mode(ctx, msg->payload[0]);
    case CAM_MSG_FOCUS_TOGGLE: return cam_toggle_focus_mode(ctx);
    case CAM_MSG_FOCUS_ONE_PUSH: return cam_focus_one_push(ctx);
    case CAM_MSG_FOCUS_NEAR_LIMIT: return cam_set_focus_near_limit(ctx, codec_get16(msg, 0));
    case CAM_MSG_AF_SENSITIVITY: return cam_set_af_sensitivity(ctx, msg->payload[0]);
    case CAM_MSG_AF_MODE: return cam_set_af_mode(ctx, msg->payload[0]);
    // Picture: byte values.
    case CAM_MSG_WB_MODE: return cam_set_wb_mode(ctx, msg->payload[0]);
    case CAM_MSG_WB_ONE_PUSH: return cam_wb_one_push_trigger(ctx);
    case CAM_MSG_RGAIN_RESET: return cam_red_gain_reset(ctx);
    case CAM_MSG_RGAIN_UP: return cam_red_gain_up(ctx);
    case CAM_MSG_RGAIN_DOWN: return cam_red_gain_down(ctx);
    case CAM_MSG_RGAIN_DIRECT: return cam_set_red_gain(ctx, msg->payload[0]);
    case CAM_MSG_BGAIN_RESET: return cam_blue_gain_reset(ctx);
    case CAM_MSG_BGAIN_UP: return cam_blue_gain_up(ctx);
    case CAM_MSG_BGAIN_DOWN: return cam_blue_gain_down(ctx);
    case CAM_MSG_BGAIN_DIRECT: return cam_set_blue_gain(ctx, msg->payload[0]);
    case CAM_MSG_AE_MODE: return cam_set_exposure_mode(ctx, msg->payload[0]);
    case CAM_MSG_SHUTTER_RESET: return cam_shutter_reset(ctx);
    case CAM_MSG_SHUTTER_UP: return cam_shutter_up(ctx);
    case CAM_MSG_SHUTTER_DOWN: return cam_shutter_down(ctx);
    case CAM_MSG_SHUTTER_DIRECT: return cam_set_shutter(ctx, msg->payload[0]);
    case CAM_MSG_IRIS_RESET: return cam_iris_reset(ctx);
    case CAM_MSG_IRIS_UP: return cam_iris_up(ctx);
    case CAM_MSG_IRIS_DOWN: return cam_iris_down(ctx);
    case CAM_MSG_IRIS_DIRECT: return cam_set_iris(ctx, msg->payload[0]);
    case CAM_MSG_GAIN_RESET: return cam_gain_reset(ctx);
    case CAM_MSG_GAIN_UP: return cam_gain_up(ctx);
    case CAM_MSG_GAIN_DOWN: return cam_gain_down(ctx);
    case CAM_MSG_GAIN_DIRECT: return cam_set_gain(ctx, msg->payload[0]);
    case CAM_MSG_BRIGHT_RESET: return cam_bright_reset(ctx);
    case CAM_MSG_BRIGHT_UP: return cam_bright_up(ctx);
    case CAM_MSG_BRIGHT_DOWN: return cam_bright_down(ctx);
    case CAM_MSG_BRIGHT_DIRECT: return cam_set_bright(ctx, msg->payload[0]);
    case CAM_MSG_EXPCOMP_MODE: return cam_set_exposure_comp_mode(ctx, msg->payload[0]);
    case CAM_MSG_EXPCOMP_RESET: return cam_exposure_comp_reset(ctx);
    case CAM_MSG_EXPCOMP_UP: return cam_exposure_comp_up(ctx);
    case CAM_MSG_EXPCOMP_DOWN: return cam_exposure_comp_down(ctx);
    case CAM_MSG_EXPCOMP_DIRECT: return cam_set_exposure_comp_level(ctx, msg->payload[0]);
    case CAM_MSG_BLC: return cam_set_blc_mode(ctx, msg->payload[0]);
    case CAM_MSG_SHARPNESS_RESET: return cam_sharpness_reset(ctx);
    case CAM_MSG_SHARPNESS_UP: return cam_sharpness_up(ctx);
    case CAM_MSG_SHARPNESS_DOWN: return cam_sharpness_down(ctx);
    case CAM_MSG_SHARPNESS_DIRECT: return cam_set_sharpness(ctx, msg->payload[0]);
    case CAM_MSG_SATURATION: return cam_set_saturation(ctx, msg->payload[0]);
    case CAM_MSG_HUE: return cam_set_hue(ctx, msg->payload[0]);
    case CAM_MSG_WIDE_DYNAMIC: return cam_set_wide_dynamic(ctx, msg->payload[0]);
    case CAM_MSG_MIRROR: return cam_set_mirror_mode(ctx, msg->payload[0]);
    case CAM_MSG_FREEZE: return cam_set_freeze_mode(ctx, msg->payload[0]);

    case CAM_MSG_POWER: return cam_set_power_mode(ctx, msg->payload[0]);
    case CAM_MSG_FLIP: return cam_set_flip_mode(ctx, msg->payload[0]);
    case CAM_MSG_DISPLAY_INFO: return cam_set_display_info(ctx, msg->payload[0]);
    case CAM_MSG_TEST_MODE: return cam_set_test_mode(ctx, msg->payload[0]);
    case CAM_MSG_SERIAL_NUMBER: {
      int32_t serial;
      // As with the countdown, the 32-bit serial number is read with memcpy in host byte order.
      memcpy(&serial, msg->payload, sizeof(serial));
      return cam_set_serial_number(ctx, serial);
    }
    case CAM_MSG_MENU_TOGGLE: return cam_toggle_menu_mode(ctx);
    case CAM_MSG_MENU: return cam_set_menu_mode(ctx, msg->payload[0]);
    case CAM_MSG_VIDEO_FORMAT: return cam_set_video_format(ctx, msg->payload[0]);
    case CAM_MSG_ADDRESS: return cam_set_address(ctx, msg->payload[0]);
    case CAM_MSG_PROTOCOL: return cam_set_protocol(ctx, msg->payload[0]);
    case CAM_MSG_BAUDRATE: return cam_set_baudrate(ctx, msg->payload[0]);
    case CAM_MSG_MOUNT_MODE: return cam_set_mount_mode(ctx, msg->payload[0]);
    case CAM_MSG_SMART_MODE: return cam_set_smart_mode(ctx, msg->payload[0]);
    // Codes that pass AnsweredCommand but have no case here end up here.
    default: return -1;  // no handler takes the code: error 14
  }
}

namespace {

// Writes the answer of an inquiry into the reply; 0 or the handler's error.
int RunInquiry(cam_context* ctx, cam_msg* msg, cam_msg* reply) {
  // Handlers write into the zeroed payload of the prepared reply. On a nonzero result Dispatch
  // sends nothing but error 14, so whatever was written is dropped.
  switch (msg->code) {
    case CAM_INQ_FIRMWARE_ID:
      // The whole firmware-id array of the context is copied, whatever its contents.
      memcpy(reply->payload, ctx->firmware_id, sizeof(ctx->firmware_id));
      return 0;
    case CAM_INQ_MAX_SPEED: {
      // A constant pair, not read from the settings.
      const int32_t speeds[2] = {24, 20};
      memcpy(reply->payload, speeds, sizeof(speeds));
      return 0;
    }
    case CAM_INQ_PT_POSITION: {
      int32_t pt[2] = {0, 0};
      // The position is copied even when the inquiry fails, but then the reply is never sent.
      int ret = cam_pt_position_inquiry(ctx, pt);
      memcpy(reply->payload, pt, sizeof(pt));
      return ret;
    }
    case CAM_INQ_PTZ_POSITION: {
      cam_ptz_position pos = {};
      int ret = cam_ptz_position_inquiry(ctx, &pos);
      // Layout: pan and tilt as two 32-bit values, then the zoom field right after them.
      const int32_t pt[2] = {pos.pan, pos.tilt};
      memcpy(reply->payload, pt, sizeof(pt));
      memcpy(reply->payload + sizeof(pt), &pos.zoom, sizeof(pos.zoom));
      return ret;
    }
    // Lens: 16-bit positions and near limit, bytes otherwise.
    case CAM_INQ_ZOOM_POSITION: return cam_get_zoom_position(ctx, cam_msg_payload<uint16_t>(reply));
    case CAM_INQ_DZOOM_MODE: return cam_get_dzoom_mode(ctx, reply->payload);
    case CAM_INQ_DZOOM_LIMIT: return cam_get_dzoom_limit(ctx, reply->payload);
    // Nothing is written: the zeroed payload is the answer.
    case CAM_INQ_DZOOM_POSITION: return 0;  // 16-bit 0
    case CAM_INQ_FOCUS_MODE: return cam_get_focus_mode(ctx, reply->payload);
    case CAM_INQ_FOCUS_POSITION: return cam_get_focus_position(ctx, cam_msg_payload<uint16_t>(reply));
    case CAM_INQ_FOCUS_NEAR_LIMIT: return cam_get_focus_near_limit(ctx, cam_msg_payload<uint16_t>(reply));
    case CAM_INQ_AF_SENSITIVITY: return cam_get_af_sensitivity(ctx, reply->payload);
    case CAM_INQ_AF_MODE: return cam_get_af_mode(ctx, reply->payload);
    // Picture: bytes.
    case CAM_INQ_WB_MODE: return cam_get_wb_mode(ctx, reply->payload);
    case CAM_INQ_RGAIN: return cam_get_red_gain(ctx, reply->payload);
    case CAM_INQ_BGAIN: return cam_get_blue_gain(ctx, reply->payload);
    case CAM_INQ_AE_MODE: return cam_get_exposure_mode(ctx, reply->payload);
    case CAM_INQ_ZERO_146:
    case CAM_INQ_ZERO_147:
    case CAM_INQ_166: return 0;  // zero bytes
    case CAM_INQ_SHUTTER: return cam_get_shutter(ctx, reply->payload);
    case CAM_INQ_IRIS: return cam_get_iris(ctx, reply->payload);
    case CAM_INQ_GAIN: return cam_get_gain(ctx, reply->payload);
    case CAM_INQ_BRIGHT: return cam_get_bright(ctx, reply->payload);
    case CAM_INQ_EXPCOMP_MODE: return cam_get_exposure_comp_mode(ctx, reply->payload);
    case CAM_INQ_EXPCOMP: return cam_get_exposure_comp_level(ctx, reply->payload);
    case CAM_INQ_BLC: return cam_get_blc_mode(ctx, reply->payload);
    case CAM_INQ_SHARPNESS: return cam_get_sharpness(ctx, reply->payload);
    case CAM_INQ_SATURATION: return cam_get_saturation(ctx, reply->payload);
    case CAM_INQ_HUE: return cam_get_hue(ctx, reply->payload);
    case CAM_INQ_WIDE_DYNAMIC: return cam_get_wide_dynamic(ctx, reply->payload);
    case CAM_INQ_MIRROR: return cam_get_mirror_mode(ctx, reply->payload);
    case CAM_INQ_FREEZE: return cam_get_freeze_mode(ctx, reply->payload);
    case CAM_INQ_EFFECT: return cam_get_effect_mode(ctx, reply->payload);

    case CAM_INQ_POWER: return cam_get_power_mode(ctx, reply->payload);
    case CAM_INQ_FLIP: return cam_get_flip_mode(ctx, reply->payload);
    case CAM_INQ_DISPLAY_INFO: return cam_get_display_info(ctx, reply->payload);
    case CAM_INQ_ZERO_164: return 0;  // a 16-bit 0: the prepared payload
    case CAM_INQ_LAST_PRESET: return cam_get_last_preset(ctx, reply->payload);
    case CAM_INQ_VERSION: return cam_get_version_info(ctx, reply->payload);
    case CAM_INQ_MENU_MODE: return cam_get_menu_mode(ctx, reply->payload);
    case CAM_INQ_TEST_MODE: return cam_get_test_mode(ctx, reply->payload);
    case CAM_INQ_SERIAL_NUMBER: return cam_get_serial_number(ctx, reply->payload);
    case CAM_INQ_BAUDRATE: return cam_get_baudrate(ctx, reply->payload);
    case CAM_INQ_ADDRESS: return cam_get_address(ctx, reply->payload);
    case CAM_INQ_PROTOCOL: return cam_get_protocol(ctx, reply->payload);
    case CAM_INQ_MOUNT_MODE: return cam_get_mount_mode(ctx, reply->payload);
    case CAM_INQ_SMART_MODE: return cam_get_smart_mode(ctx, reply->payload);
    case CAM_INQ_VIDEO_FORMAT: return cam_get_video_format(ctx, reply->payload);
    case CAM_INQ_209:
    case CAM_INQ_210: return 0;  // answered without data
    default:
      // The no-data range is answered with an empty (zeroed) payload; any other code goes to the
      // generic inquiry answer.
      if (msg->code >= CAM_INQ_NO_DATA_FIRST && msg->code <= CAM_INQ_NO_DATA_LAST) return 0;
      return cam_inquiry_answer(ctx, msg, reply);
  }
}

// Executes msg on the prepared reply; the result is nonzero when the
// request must be answered with error 14.
int Dispatch(cam_context* ctx, cam_msg* msg, cam_msg* reply) {
  // Order of checks: ignored codes, then inquiries, then the special cases of the switch, then the
  // commands answered with acknowledge and completion.
  int code = msg->code;
  if (AcceptedAndIgnored(code)) {
    cam_reply_ack(ctx, reply);
    cam_reply_completion(ctx, reply);
    return 0;
  }
  if (code >= CAM_INQ_FIRST && code <= CAM_INQ_LAST) {
    int16_t answer = AnswerCode(code);
    // An inquiry with no answer code, e.g. one AnswerCode does not list, fails here before any
    // handler runs.
    if (answer == 0) return -1;
    if (code == CAM_INQ_PRESET_RECORD) {
      // Always answered: a preset not set gives its number and zeros.
      cam_preset_payload record = {};
      // The result is not looked at, because the record is always answered; the preset number
      // comes from one payload byte.
      cam_preset_inquiry(ctx, msg->payload[0], &record);
      *cam_msg_payload<cam_preset_payload>(reply) = record;
      return Reply(ctx, reply, answer);
    }
    int ret = RunInquiry(ctx, msg, reply);
    if (ret != 0) return ret;
    return Reply(ctx, reply, answer);
  }
  switch (code) {
    case CAM_MSG_SET_ITEM: {
      cam_item_payload item = *cam_msg_payload<cam_item_payload>(msg);
      // The item's value is replaced by the setter's result, so this request is never answered
      // with error 14.
      item.value = cam_set_item_value(item.id, item.value);
      ReplyItem(reply, CAM_MSG_ITEM_RESULT, item);
      return 0;
    }
    case CAM_MSG_GET_ITEM: {
      cam_item_payload item = *cam_msg_payload<cam_item_payload>(msg);
      int32_t value = 0;
      int ret = cam_get_item_value(item.id, &value);
      // On success the value goes back under CAM_MSG_ITEM_VALUE. On failure the error code goes
      // back in the value field under CAM_MSG_ITEM_RESULT.
      item.value = ret == 0 ? value : ret;
      ReplyItem(reply, ret == 0 ? CAM_MSG_ITEM_VALUE : CAM_MSG_ITEM_RESULT, item);
      return 0;
    }
    case CAM_MSG_OSD_TITLE_SET:
    case CAM_MSG_OSD_TITLE_SHOW:
    case CAM_MSG_OSD_TIME:
      // The OSD messages get no reply from the switch.
      cam_osd_message(ctx, msg);
      return 0;
    case CAM_MSG_IF_CLEAR_BROADCAST:
      return Reply(ctx, reply, CAM_MSG_IF_CLEAR_BROADCAST_DONE);
    case CAM_MSG_ADDRESS_SET: {
      uint8_t address = msg->payload[0];
      // Only addresses 1..7 are answered, with the next one: a request for 3 gets 4. Other values
      // get neither a reply nor an error.
      if (address >= 1 && address <= 7) {
        reply->payload[0] = static_cast<uint8_t>(address + 1);
        Reply(ctx, reply, CAM_MSG_ADDRESS_NEXT);
      }
      return 0;
    }
    case CAM_MSG_IF_CLEAR:
      return Reply(ctx, reply, CAM_MSG_IF_CLEAR_DONE);
    case CAM_MSG_CANCEL:
      // The reply is aimed at the socket named in the request and answered with the no-socket
      // error. The return value is 0 once that error is sent, so no second error follows.
      reply->socket = msg->payload[0];
      return cam_reply_error(ctx, reply, CAM_ERR_NO_SOCKET);
    case CAM_MSG_DZOOM_DIRECT:
    case CAM_MSG_FOCUS_INFINITY:
      // Any nonzero result leads to error 14.
      return -6;
    case CAM_MSG_PRESET_CALL: {
      int preset = msg->payload[0];
      // The special numbers answer on the prepared reply themselves.
      if (cam_preset_special_call(ctx, reply, preset) == 0) return 0;
      int ret = cam_preset_call(ctx, preset);
      if (ret != 0) return ret;
      cam_reply_ack(ctx, reply);
      cam_reply_completion(ctx, reply);
      return 0;
    }
    case CAM_MSG_CUSTOM_CRUISE:
      // The cruise result is not checked: acknowledge and completion always follow.
      cam_custom_cruise(ctx, msg);
      cam_reply_ack(ctx, reply);
      cam_reply_completion(ctx, reply);
      return 0;
    case CAM_MSG_FOCUS_MANUAL_DRIVE: {
      // The focus mode is set to 0 before the drive. If either step fails, no acknowledge goes out
      // and error 14 answers the request.
      int ret = cam_set_focus_mode(ctx, 0);
      if (ret == 0) ret = cam_focus_drive(ctx, msg->payload[0]);
      if (ret != 0) return ret;
      cam_reply_ack(ctx, reply);
      cam_reply_completion(ctx, reply);
      return 0;
    }
    case CAM_MSG_EXPCOMP_STEP_UP:
    case CAM_MSG_EXPCOMP_STEP_DOWN:
      // The exposure compensation mode is set to 1 before the step. Neither result is checked.
      cam_set_exposure_comp_mode(ctx, 1);
      if (code == CAM_MSG_EXPCOMP_STEP_UP) {
        cam_exposure_comp_up(ctx);
      } else {
        cam_exposure_comp_down(ctx);
      }
      cam_reply_ack(ctx, reply);
      cam_reply_completion(ctx, reply);
      return 0;
    case CAM_MSG_POSITION_REPORT_REQUEST:
    case CAM_MSG_POWER_REPORT:
    case CAM_MSG_UPGRADE_EMPTY:
      // These are consumed silently: no acknowledge, completion or error.
      return 0;
    case CAM_MSG_PRESET_REPORT:
    case CAM_MSG_VIDEO_FORMAT_CHANGE:
    case CAM_MSG_SETTING_CHANGED:
      cam_view_message(ctx, msg);
      return 0;
    case CAM_MSG_SERIAL_UPGRADE:
      // The interface the request came from is handed over with the request byte; nothing is
      // replied from here.
      cam_serial_upgrade_run(ctx, "/var", 115200, msg->payload[0], msg->origin);
      return 0;
    case CAM_MSG_SYSTEM_COMMAND: {
      int32_t value;
      memcpy(&value, msg->payload, sizeof(value));
      // The acknowledge goes out before the command runs, so the requester learns it was accepted
      // even when the command takes long. Completion follows it.
      cam_reply_ack(ctx, reply);
      cam_system_command(ctx, value);
      cam_reply_completion(ctx, reply);
      return 0;
    }
    case CAM_MSG_PASS_THROUGH:
      // The host's frame holds only so many data bytes: a longer message
      // is refused rather than cut.
      if (cam_msg_payload<cam_pass_through_payload>(msg)->length > CAM_PASS_THROUGH_HOST_MAX) return -1;
      // The message itself goes to the host output.
      msg->origin = &ctx->dcd;
      cam_msg_send(msg);
      return 0;
    case CAM_MSG_FOREIGN_FRAME: {
      // With no host hook, the frame is dropped without a reply.
      if (ctx->host == nullptr) return 0;
      const cam_foreign_frame_payload* p = cam_msg_payload<cam_foreign_frame_payload>(msg);
      // The length byte comes from outside: never past the payload.
      int length = p->length <= CAM_FOREIGN_FRAME_MAX ? p->length : CAM_FOREIGN_FRAME_MAX;
      cam_host_request req = {};
      req.kind = CAM_HOST_OUTPUT;
      // The bytes point into the message's payload, so they are valid only during the hook call.
      req.output.bytes = p->data;
      req.output.length = length;
      ctx->host(&req);
      return 0;
    }
    default:
      break;
  }
  // Reaching here means no earlier branch took the code.
  if (!AnsweredCommand(code)) return -1;
  // Drive speeds from the protocol's range to the drive settings.
  cam_pt_protocol_speeds(ctx, msg);
  int ret = cam_command_execute(ctx, msg);
  if (ret != 0) return ret;
  cam_reply_ack(ctx, reply);
  cam_reply_completion(ctx, reply);
  return 0;
}

// The menu key a motion command stands for while the menu is shown.
struct MenuKey {
  // false: the message goes on to the normal switch.
  bool handled;  // false: the switch executes the message
  int key;       // KUNKNOW: no key
  bool reset;    // the next identical key is not a repeat
};

// A stopped axis (action 0) leaves the incoming key in place. Otherwise a nonzero direction picks
// key_set. Pan right with tilt stopped gives KBD_KEY_RIGHT; when both axes move, tilt's key
// replaces pan's.
int DriveKey(const cam_drive_axis& axis, int key_set, int key_clear, int key) {
  if (axis.action == 0) return key;
  return axis.direction != 0 ? key_set : key_clear;
}

// Direction 1 gives KBD_KEY_SPD; any other value gives KBD_KEY_BACK.
int ZoomKey(int direction) { return direction == 1 ? KBD_KEY_SPD : KBD_KEY_BACK; }

MenuKey MenuKeyOf(cam_msg* msg) {
  switch (msg->code) {
    case CAM_MSG_ZOOM_DRIVE:
    case CAM_MSG_ZOOM_DRIVE_SPEED:
      return {true, ZoomKey(msg->payload[0]), false};
    case CAM_MSG_FOCUS_DRIVE:
    case CAM_MSG_FOCUS_DRIVE_SPEED:
      // Focus direction 1 gives KBD_KEY_LEFT; anything else gives KBD_KEY_RIGHT.
      return {true, msg->payload[0] == 1 ? KBD_KEY_LEFT : KBD_KEY_RIGHT, false};
    case CAM_MSG_IRIS_UP:
    case CAM_MSG_EXPCOMP_UP:
    case CAM_MSG_EXPCOMP_STEP_UP:
      return {true, KBD_KEY_SPD, true};
    case CAM_MSG_IRIS_DOWN:
    case CAM_MSG_EXPCOMP_DOWN:
    case CAM_MSG_EXPCOMP_STEP_DOWN:
      return {true, KBD_KEY_BACK, true};
    case CAM_MSG_ZOOM_STOP:
    case CAM_MSG_FOCUS_STOP:
    case CAM_MSG_PT_STOP:
    case CAM_MSG_STOP_ALL:
    case CAM_MSG_PRESET_CLEAR:
    case CAM_MSG_PRESET_SET:
      // These press no key but are still acknowledged and completed, and they end any key repeat.
      return {true, KUNKNOW, true};
    case CAM_MSG_HOME:
      return {true, KBD_KEY_HOME, true};
    case CAM_MSG_PAN_DRIVE:
      return {true, DriveKey(*cam_msg_payload<cam_drive_axis>(msg), KBD_KEY_RIGHT, KBD_KEY_LEFT, KUNKNOW), false};
    case CAM_MSG_TILT_DRIVE:
      return {true, DriveKey(*cam_msg_payload<cam_drive_axis>(msg), KBD_KEY_DOWN, KBD_KEY_UP, KUNKNOW), false};
    case CAM_MSG_PT_DRIVE:
    case CAM_MSG_PTZ_DRIVE: {
      // Pan and tilt as their own drives; tilt wins, then zoom wins.
      const cam_pt_drive_payload* p = cam_msg_payload<cam_pt_drive_payload>(msg);
      int key = DriveKey(p->pan, KBD_KEY_RIGHT, KBD_KEY_LEFT, KUNKNOW);
      key = DriveKey(p->tilt, KBD_KEY_DOWN, KBD_KEY_UP, key);
      if (msg->code == CAM_MSG_PTZ_DRIVE) {
        const cam_ptz_drive_payload* z = cam_msg_payload<cam_ptz_drive_payload>(msg);
        // When zoom moves, its key replaces the pan and tilt key.
        if (z->zoom_action != 0) key = ZoomKey(z->zoom_direction);
      }
      return {true, key, false};
    }
    case CAM_MSG_PRESET_CALL: {
      // Preset numbers stand for the keys of a keypad.
      static const uint8_t kKeys[] = {KBD_KEY_UP,   KBD_KEY_DOWN, KBD_KEY_LEFT,  KBD_KEY_RIGHT, KBD_KEY_BACK,
                                      KBD_KEY_MENU, KBD_KEY_SPD,  KBD_KEY_HOME,  KBD_KEY_CLEAR, KBD_KEY_ENTER};
      // Numbers 0..9 press the key with that same code. 90..99 index the table: 93 gives
      // KBD_KEY_RIGHT. Any other number is acknowledged and completed without a key.
      int n = msg->payload[0];
      int key = KUNKNOW;
      if (n <= 9) key = n;
      if (n >= 90 && n <= 99) key = kKeys[n - 90];
      return {true, key, true};
    }
    default:
      // Unlisted codes are left to Dispatch even while the menu is shown.
      return {false, KUNKNOW, false};
  }
}
}  // namespace

// The menu dispatcher a fed key is passed to; replacing the pointer changes where filtered keys
// go.
int (*g_menu_key_dispatch)(kbd_event* key) = menu_page_key_dispatch;

void cam_switch_comm_blink(cam_context* ctx) {
  option_item* blink = cam_item(ctx, CAM_ITEM_LED_COMM_BLINK);
  // The LED blinks only when the comm blink setting holds 1. A missing setting means no blink.
  if (blink != nullptr && option_item_get_value(blink) == 1) led_blink(100, 1);
}

int cam_filter_menu_keys(cam_msg* msg) {
  MenuKey m = MenuKeyOf(msg);
  if (!m.handled) return 0;
  cam_context* ctx = cam_get_context();
  cam_msg reply;
  PrepareReply(&reply, msg);
  // Acknowledge goes out before the key is handled and completion after it, so the requester sees
  // completion only once the menu has acted.
  cam_reply_ack(ctx, &reply);
  kbd_state* keys = kbd_get_state();
  if (m.key != KUNKNOW) {
    // Press, destination 1, made by a control protocol.
    kbd_event key = {static_cast<uint8_t>(m.key), 0x32, {0, 0}};
    // The key reaches the menu only when the keyboard state accepts it (0 from kbd_feed_key).
    if (kbd_feed_key(keys, &key) == 0) g_menu_key_dispatch(&key);
  }
  cam_reply_completion(ctx, &reply);
  // Drive, zoom and focus keys keep reset false, so a stream of identical drive messages counts as
  // a held key. Single actions such as HOME clear the last key, so the next one counts as a new
  // press.
  if (m.reset) kbd_reset_last_key(keys);
  // Every handled code is consumed, whether or not a key was pressed.
  return 1;
}

int cam_reply_ack(cam_context* ctx, cam_msg* reply) { return Reply(ctx, reply, CAM_MSG_ACK); }
int cam_reply_completion(cam_context* ctx, cam_msg* reply) { return Reply(ctx, reply, CAM_MSG_COMPLETION); }
int cam_reply_aborted(cam_context* ctx, cam_msg* reply) { return Reply(ctx, reply, CAM_MSG_ABORTED); }
int cam_reply_error(cam_context* ctx, cam_msg* reply, uint8_t error) {
  if (ctx == nullptr || reply == nullptr) return -1;
  // The error byte overwrites the first payload byte of the reply.
  reply->payload[0] = error;
  return Reply(ctx, reply, CAM_MSG_ERROR);
}

int cam_filter_not_running(cam_msg* msg) {
  cam_context* ctx = cam_get_context();
  cam_msg reply;
  PrepareReply(&reply, msg);
  switch (msg->code) {
    case CAM_MSG_SET_ITEM: {
      cam_item_payload item = *cam_msg_payload<cam_item_payload>(msg);
      // Setting an item is refused with value -1 instead of an error.
      item.value = -1;
      ReplyItem(&reply, CAM_MSG_ITEM_RESULT, item);
      return 1;
    }
    case CAM_MSG_GET_ITEM:
    case CAM_INQ_POWER:
    case CAM_INQ_VERSION:
    case CAM_INQ_MENU_MODE:
    case CAM_INQ_175:
    case CAM_INQ_176:
    case CAM_INQ_FIRMWARE_ID:
    case CAM_INQ_SERIAL_NUMBER:
    case CAM_INQ_BAUDRATE:
    case CAM_INQ_ADDRESS:
    case CAM_INQ_PROTOCOL:
    case CAM_INQ_MOUNT_MODE:
    case CAM_INQ_VIDEO_FORMAT:
    case CAM_MSG_PASS_THROUGH:
      // These pass to Dispatch and are served as usual.
      return 0;
    case CAM_INQ_PTZ_POSITION:
      // The PTZ position inquiry gets an aborted answer; every other code gets error 14.
      cam_reply_aborted(ctx, &reply);
      return 1;
    default:
      cam_reply_error(ctx, &reply, CAM_ERR_NOT_EXECUTABLE);
      return 1;
  }
}

int cam_filter_standby(cam_msg* msg) {
  switch (msg->code) {
    case CAM_MSG_SET_ITEM:
      // Only Power Mode (id 0) may be set in standby.
      if (cam_msg_payload<cam_item_payload>(msg)->id == 0) return 0;
      break;
    case CAM_MSG_POWER:
    case CAM_INQ_POWER:
    case CAM_MSG_PASS_THROUGH:
      return 0;
    default:
      break;
  }
  // So in standby, item gets, the version inquiry and the others listed there still pass, and
  // everything else is refused as when not running.
  return cam_filter_not_running(msg);
}

int cam_handle_message(cam_msg* msg, cam_msg* reply_copy) {
  if (msg == nullptr) return -1;
  cam_context* ctx = cam_get_context();
  // Step 1: keys go to the menu's key handling, nothing else.
  if (msg->code == CAM_MSG_KEY) {
    kbd_event key;
    memcpy(&key, msg->payload, sizeof(key));
    menu_key_event_handler(&key);
    return 0;
  }
  if (ServeSync(msg)) return 0;
  // Step 2: the status LED blinks for every message.
  cam_switch_comm_blink(ctx);
  // Step 3: the filter of the application state may take the message.
  if (RunFilter(ctx, msg) != 0) return 0;
  // Steps 4 and 5: the reply is prepared from the request, then the code runs.
  cam_msg reply;
  PrepareReply(&reply, msg);
  int ret = Dispatch(ctx, msg, &reply);
  // Step 6: a failure is answered with error 14.
  if (ret != 0) cam_reply_error(ctx, &reply, CAM_ERR_NOT_EXECUTABLE);
  // The copy holds the reply as last sent, i.e. with the code of its final answer.
  if (reply_copy != nullptr) *reply_copy = reply;
  return ret;
}
