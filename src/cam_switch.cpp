// The camera message switch (see cam_switch.h).  Runs on "ui_menu" for every
// event 257, and on the sender's thread (under the service lock) while the
// application state is 0.
#include "src/cam_switch.h"

#include <string.h>

#include "menu/menu_app.h"
#include "menu/pending_entry.h"
#include "src/cam_api.h"
#include "src/pending_entry.h"

namespace {
int Reply(cam_context* ctx, cam_msg* reply, int16_t code) {
  if (ctx == nullptr || reply == nullptr) return -1;
  reply->code = code;
  cam_msg_send(reply);
  return 0;
}

int ReplyItem(cam_msg* reply, int16_t code, const cam_item_payload& item) {
  reply->code = code;
  *cam_msg_payload<cam_item_payload>(reply) = item;
  cam_msg_send(reply);
  return 0;
}

void PrepareReply(cam_msg* reply, const cam_msg* request) {
  memset(reply, 0, sizeof(*reply));
  cam_interface_msg_init(request->origin, reply, request);
}

// Items 302, 303, 304: served in every state, before any filter, so that a
// thread waiting for the answer always gets it.
bool ServeSync(cam_msg* msg) {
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
  switch (code) {
    case 47: case 48: case 49: case 81: case 85: case 86: case 87: case 88:
    case 91: case 105: case 106: case 121: case 122: case 123:
      return true;
    default:
      return false;
  }
}

// Executes msg on the prepared reply; the result is nonzero when the
// request must be answered with error 14.
int Dispatch(cam_context* ctx, cam_msg* msg, cam_msg* reply) {
  int code = msg->code;
  if (AcceptedAndIgnored(code)) {
    cam_reply_ack(ctx, reply);
    cam_reply_completion(ctx, reply);
    return 0;
  }
  switch (code) {
    case CAM_MSG_SET_ITEM: {
      cam_item_payload item = *cam_msg_payload<cam_item_payload>(msg);
      item.value = cam_set_item_value(item.id, item.value);
      ReplyItem(reply, CAM_MSG_ITEM_RESULT, item);
      return 0;
    }
    case CAM_MSG_GET_ITEM: {
      cam_item_payload item = *cam_msg_payload<cam_item_payload>(msg);
      int32_t value = 0;
      int ret = cam_get_item_value(item.id, &value);
      item.value = ret == 0 ? value : ret;
      ReplyItem(reply, ret == 0 ? CAM_MSG_ITEM_VALUE : CAM_MSG_ITEM_RESULT, item);
      return 0;
    }
    case CAM_MSG_IF_CLEAR_BROADCAST:
      return Reply(ctx, reply, CAM_MSG_IF_CLEAR_BROADCAST_DONE);
    case CAM_MSG_ADDRESS_SET: {
      uint8_t address = msg->payload[0];
      if (address >= 1 && address <= 7) {
        reply->payload[0] = static_cast<uint8_t>(address + 1);
        Reply(ctx, reply, CAM_MSG_ADDRESS_NEXT);
      }
      return 0;
    }
    case CAM_MSG_IF_CLEAR:
      return Reply(ctx, reply, CAM_MSG_IF_CLEAR_DONE);
    case CAM_MSG_CANCEL:
      reply->socket = msg->payload[0];
      return cam_reply_error(ctx, reply, CAM_ERR_NO_SOCKET);
    case CAM_MSG_DZOOM_DIRECT:
    case CAM_MSG_FOCUS_INFINITY:
      return -6;
    case CAM_MSG_POSITION_REPORT_REQUEST:
    case CAM_MSG_POWER_REPORT:
    case CAM_MSG_UPGRADE_EMPTY:
      return 0;
    case CAM_MSG_PASS_THROUGH:
      // The message itself goes to the host output.
      msg->origin = &ctx->dcd;
      cam_msg_send(msg);
      return 0;
    case CAM_MSG_FOREIGN_FRAME: {
      if (ctx->host == nullptr) return 0;
      const cam_foreign_frame_payload* p = cam_msg_payload<cam_foreign_frame_payload>(msg);
      // The length byte comes from outside: never past the payload.
      int length = p->length <= CAM_FOREIGN_FRAME_MAX ? p->length : CAM_FOREIGN_FRAME_MAX;
      cam_host_request req = {};
      req.kind = CAM_HOST_OUTPUT;
      req.output.bytes = p->data;
      req.output.length = length;
      ctx->host(&req);
      return 0;
    }
    default:
      return cam_switch_execute(ctx, msg, reply);
  }
}
}  // namespace

int cam_reply_ack(cam_context* ctx, cam_msg* reply) { return Reply(ctx, reply, CAM_MSG_ACK); }
int cam_reply_completion(cam_context* ctx, cam_msg* reply) { return Reply(ctx, reply, CAM_MSG_COMPLETION); }
int cam_reply_aborted(cam_context* ctx, cam_msg* reply) { return Reply(ctx, reply, CAM_MSG_ABORTED); }
int cam_reply_error(cam_context* ctx, cam_msg* reply, uint8_t error) {
  if (ctx == nullptr || reply == nullptr) return -1;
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
      return 0;
    case CAM_INQ_PTZ_POSITION:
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
  if (reply_copy != nullptr) *reply_copy = reply;
  return ret;
}
