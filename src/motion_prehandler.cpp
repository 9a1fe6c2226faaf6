// The motion pre-handler (cam_action.h): with action-driven motion, in the
// normal state, position commands become actions with motion targets,
// direct commands abort the actions they conflict with, a cancel aborts
// the action of its socket, and a protocol command runs only when a command
// socket is free.
#include <string.h>

#include "src/cam_action.h"
#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_preset.h"
#include "src/cam_switch.h"
#include "src/motion_target.h"
#include "src/option.h"
#include "src/cam_inquiry.h"
#include "src/preset_tour.h"
#include "src/pt_motor.h"
#include "src/pt_series.h"
#include "src/reserved_presets.h"

namespace {

int32_t Setting(cam_context* ctx, int index) { return pt_setting(ctx, index); }

uint16_t Word(const cam_msg* msg, int offset) {
  uint16_t v;
  memcpy(&v, msg->payload + offset, sizeof(v));
  return v;
}

void PrepareAnswer(cam_msg* answer, const cam_msg* msg) {
  memset(answer, 0, sizeof(*answer));
  cam_interface_msg_init(msg->origin, answer, msg);
}

void AnswerError(cam_context* ctx, const cam_msg* msg, uint8_t error) {
  cam_msg answer;
  PrepareAnswer(&answer, msg);
  cam_reply_error(ctx, &answer, error);
}

// A start that failed before the action system answered it gets "not
// executable", so that no command is left without an answer.
void AnswerFailedStart(cam_context* ctx, const cam_msg* msg, int ret) {
  if (ret == -1) AnswerError(ctx, msg, CAM_ERR_NOT_EXECUTABLE);
}

// Messages 103 and 104: speed indices to tenths/s and codes to steps, in
// place, then the pan/tilt target.
int PtMove(cam_context* ctx, cam_msg* msg) {
  cam_pt_move_payload* move = cam_msg_payload<cam_pt_move_payload>(msg);
  int64_t panMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_PAN);
  int64_t tiltMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_TILT);
  option_item* level = cam_item(ctx, CAM_ITEM_PT_MAX_SPEED_LEVEL);
  if (level != nullptr && !option_item_is_disabled(level) && ctx->cfg_target_speed_levels) {
    int32_t max = option_item_get_max(level);
    int32_t value = option_item_get_value(level);
    panMax = max > 0 ? panMax * value / max : 0;
    tiltMax = max > 0 ? tiltMax * value / max : 0;
  }
  const struct cam_series_profile* p = cam_series_profile();
  int absolute = msg->code == CAM_MSG_PT_ABSOLUTE;
  // A relative move counts from where both axes stand: when either cannot
  // be read it would start from nowhere, so it is refused.
  int64_t where[2];
  if (!absolute && pt_motor_get_positions(where) != 0) return -1;
  move->pan.speed = cam_pt_index_speed(ctx, PT_AXIS_PAN, move->pan.speed, &p->pan, static_cast<int32_t>(panMax));
  move->tilt.speed =
      cam_pt_index_speed(ctx, PT_AXIS_TILT, move->tilt.speed, &p->tilt, static_cast<int32_t>(tiltMax));
  move->pan.position =
      static_cast<int32_t>(cam_axis_code_to_steps(ctx, PT_AXIS_PAN, move->pan.position, &p->scale, absolute));
  move->tilt.position =
      static_cast<int32_t>(cam_axis_code_to_steps(ctx, PT_AXIS_TILT, move->tilt.position, &p->scale, absolute));
  return cam_target_pt_start(move, msg);
}

int32_t Clamp(int32_t v, int32_t hi) {
  uint32_t u = static_cast<uint32_t>(v);
  return static_cast<int32_t>(u == 0 ? 1 : (u > static_cast<uint32_t>(hi) ? static_cast<uint32_t>(hi) : u));
}

// Message 109: speeds and codes of the request, in place.
int PtzMove(cam_context* ctx, cam_msg* msg) {
  cam_ptz_move_payload* move = cam_msg_payload<cam_ptz_move_payload>(msg);
  const struct cam_series_profile* p = cam_series_profile();
  move->pan.speed = Clamp(move->pan.speed, 255) * 10;
  move->tilt.speed = Clamp(move->tilt.speed, 255) * 10;
  move->zoom.speed = Clamp(move->zoom.speed, 8);
  move->pan.position = static_cast<int32_t>(cam_axis_code_to_steps(ctx, PT_AXIS_PAN, move->pan.position, &p->scale, 1));
  move->tilt.position =
      static_cast<int32_t>(cam_axis_code_to_steps(ctx, PT_AXIS_TILT, move->tilt.position, &p->scale, 1));
  int32_t panMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_PAN);
  int32_t tiltMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_TILT);
  if (move->pan.speed > panMax) move->pan.speed = panMax;
  if (move->tilt.speed > tiltMax) move->tilt.speed = tiltMax;
  return cam_target_ptz_start(move, msg);
}

// Message 123: pan, tilt and zoom at the target maxima.  The positions
// stand where the Pelco codec writes them, in the position fields of a
// pan/tilt/zoom move.
int PtzAtMaxima(cam_context* ctx, cam_msg* msg) {
  const cam_ptz_move_payload* request = cam_msg_payload<cam_ptz_move_payload>(msg);
  const struct cam_series_profile* p = cam_series_profile();
  cam_ptz_move_payload move = {};
  move.pan.speed = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_PAN);
  move.tilt.speed = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_TILT);
  move.pan.position =
      static_cast<int32_t>(cam_axis_code_to_steps(ctx, PT_AXIS_PAN, request->pan.position, &p->scale, 1));
  move.tilt.position =
      static_cast<int32_t>(cam_axis_code_to_steps(ctx, PT_AXIS_TILT, request->tilt.position, &p->scale, 1));
  move.zoom.speed = 8;
  move.zoom.position = request->zoom.position;
  return cam_target_ptz_start(&move, msg);
}

// Message 113: the special numbers first (they offer the call to the
// host); 1 when the tour is left alone.
bool PresetCall(cam_context* ctx, cam_msg* msg) {
  if (cam_socket_check(ctx, msg) != 0) return true;
  cam_msg answer;
  PrepareAnswer(&answer, msg);
  if (cam_preset_special_call(ctx, &answer, msg->payload[0]) == 0) return true;
  AnswerFailedStart(ctx, msg, cam_target_preset_start(msg->payload[0], msg));
  return false;
}

}  // namespace

int cam_socket_check(cam_context* ctx, cam_msg* msg) {
  int socket = cam_interface_socket_alloc(msg->origin);
  if (socket == 0) {
    cam_msg answer;
    PrepareAnswer(&answer, msg);
    answer.socket = 0;
    cam_reply_error(ctx, &answer, CAM_ERR_BUFFER_FULL);
    return -1;
  }
  msg->socket = static_cast<uint8_t>(socket);
  cam_interface_socket_free(msg->origin, socket);
  return 0;
}

int cam_motion_execute(cam_msg* msg) {
  cam_context* ctx = cam_get_context();
  if (!ctx->cfg_action_motion) return 0;
  bool handled = true;
  int ret = 0;
  switch (msg->code) {
    case CAM_MSG_CANCEL: {
      int socket = msg->payload[0];
      int found = action_abort_socket(msg->origin, socket);
      cam_msg answer;
      PrepareAnswer(&answer, msg);
      answer.socket = static_cast<uint8_t>(socket);
      cam_reply_error(ctx, &answer, found == 0 ? CAM_ERR_CANCELLED : CAM_ERR_NO_SOCKET);
      return 1;
    }
    case CAM_MSG_ZOOM_STOP:
    case CAM_MSG_ZOOM_DRIVE:
    case CAM_MSG_ZOOM_DRIVE_SPEED:
      action_abort_zoom();
      handled = false;
      break;
    case CAM_MSG_ZOOM_DIRECT:
    case CAM_MSG_ZOOM_DIRECT_ALT: {
      cam_lens_move zoom = {8, Word(msg, 0)};
      ret = cam_target_zoom_start(&zoom, msg);
      break;
    }
    case CAM_MSG_ZOOM_DIRECT_SPEED: {
      cam_lens_move zoom = {msg->payload[0], Word(msg, 2)};
      ret = cam_target_zoom_start(&zoom, msg);
      break;
    }
    case CAM_MSG_ZOOM_FOCUS_DIRECT:
      ret = cam_target_zoom_focus_start(Word(msg, 0), 8, Word(msg, 2), msg);
      break;
    case CAM_MSG_FOCUS_STOP:
    case CAM_MSG_FOCUS_DRIVE:
    case CAM_MSG_FOCUS_DRIVE_SPEED:
      if (Setting(ctx, CAM_ITEM_FOCUS_MODE) == 0) action_abort_focus();
      handled = false;
      break;
    case CAM_MSG_FOCUS_DIRECT: {
      cam_lens_move focus = {8, Word(msg, 0)};
      ret = cam_target_focus_start(&focus, msg);
      break;
    }
    case CAM_MSG_FOCUS_MODE:
      if (msg->payload[0] == 1) action_abort_focus();
      handled = false;
      break;
    case CAM_MSG_HOME:
    case CAM_MSG_PRESET_CALL_SPEED_BYTES:
      action_abort_ptz();
      handled = false;
      break;
    case CAM_MSG_PAN_DRIVE:
    case CAM_MSG_TILT_DRIVE:
    case CAM_MSG_PT_DRIVE:
    case CAM_MSG_PT_STOP:
      action_abort_pt();
      handled = false;
      break;
    case CAM_MSG_PT_ABSOLUTE:
    case CAM_MSG_PT_RELATIVE:
      ret = PtMove(ctx, msg);
      break;
    case CAM_MSG_PTZ_ABSOLUTE:
      ret = PtzMove(ctx, msg);
      break;
    case CAM_MSG_IGNORED_123:
      ret = PtzAtMaxima(ctx, msg);
      break;
    case CAM_MSG_PRESET_CALL:
      if (PresetCall(ctx, msg)) return 1;
      break;
    case CAM_MSG_PRESET_CALL_SPEEDS:
      ret = cam_target_preset_speed_start(cam_msg_payload<cam_preset_speeds_payload>(msg), msg);
      break;
    default:
      handled = false;
      break;
  }
  if (handled) {
    AnswerFailedStart(ctx, msg, ret);
    cam_preset_tour_stop(ctx);
    return 1;
  }
  if (msg->code >= CAM_MSG_POWER && msg->code <= CAM_MSG_COUNTDOWN && cam_socket_check(ctx, msg) != 0) return 1;
  return 0;
}
