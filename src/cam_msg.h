// The camera message: every command that reaches the camera, from any
// source, and every reply and notice it sends back travels as one cam_msg.
// This header is the one catalogue of message codes and the payload layouts
// of the messages the service itself builds and reads.
//
// Messages stay inside the process (posted to "ui_menu" as event 257, or
// handed to a codec), so the record is sizeof-sized and carries the origin
// as a native pointer.  Inside the payload every field starts at the next
// offset aligned to its own width.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "src/kbd_event.h"

struct cam_interface_t;
struct cam_sync_request;

#define CAM_MSG_PAYLOAD_SIZE 76

struct cam_msg {
  cam_interface_t* origin;  // where replies go; NULL for messages with no sender
  uint8_t socket;           // VISCA command socket 1..5, 0 when none
  uint8_t relay;            // bit 0: came in a relay frame; bits 1..7: relay tag to echo
  int16_t code;             // cam_msg_code
  alignas(4) uint8_t payload[CAM_MSG_PAYLOAD_SIZE];
};
static_assert(offsetof(cam_msg, socket) == sizeof(void*) && offsetof(cam_msg, code) == sizeof(void*) + 2 &&
                  offsetof(cam_msg, payload) == sizeof(void*) + 4,
              "cam_msg header: origin, socket, relay, code, then the payload");

enum cam_msg_code : int16_t {
  // Requests executed by the switch.
  CAM_MSG_SET_ITEM = 1,
  CAM_MSG_OSD_TITLE_SET = 2,
  CAM_MSG_OSD_TITLE_SHOW = 3,
  CAM_MSG_OSD_TIME = 4,
  CAM_MSG_GET_ITEM = 6,
  CAM_MSG_POSITION_INQUIRY = 8,  // host role: sent to a camera
  CAM_MSG_IF_CLEAR_BROADCAST = 10,
  CAM_MSG_ADDRESS_SET = 11,
  CAM_MSG_IF_CLEAR = 12,
  CAM_MSG_CANCEL = 13,
  CAM_MSG_POWER = 15,
  CAM_MSG_ZOOM_STOP = 16,
  CAM_MSG_ZOOM_DRIVE = 17,
  CAM_MSG_ZOOM_DRIVE_SPEED = 18,
  CAM_MSG_DZOOM_DIRECT = 19,
  CAM_MSG_ZOOM_DIRECT = 20,
  CAM_MSG_ZOOM_DIRECT_SPEED = 21,
  CAM_MSG_ZOOM_FOCUS_DIRECT = 22,
  CAM_MSG_DZOOM_MODE = 23,
  CAM_MSG_DZOOM_LIMIT = 24,
  CAM_MSG_FOCUS_STOP = 25,
  CAM_MSG_FOCUS_DRIVE = 26,
  CAM_MSG_FOCUS_DRIVE_SPEED = 27,
  CAM_MSG_FOCUS_DIRECT = 28,
  CAM_MSG_FOCUS_MODE = 29,
  CAM_MSG_FOCUS_TOGGLE = 30,
  CAM_MSG_FOCUS_ONE_PUSH = 31,
  CAM_MSG_FOCUS_INFINITY = 32,
  CAM_MSG_FOCUS_NEAR_LIMIT = 33,
  CAM_MSG_AF_SENSITIVITY = 34,
  CAM_MSG_AF_MODE = 35,
  CAM_MSG_WB_MODE = 36,
  CAM_MSG_WB_ONE_PUSH = 37,
  CAM_MSG_RGAIN_RESET = 38,
  CAM_MSG_RGAIN_UP = 39,
  CAM_MSG_RGAIN_DOWN = 40,
  CAM_MSG_RGAIN_DIRECT = 41,
  CAM_MSG_BGAIN_RESET = 42,
  CAM_MSG_BGAIN_UP = 43,
  CAM_MSG_BGAIN_DOWN = 44,
  CAM_MSG_BGAIN_DIRECT = 45,
  CAM_MSG_AE_MODE = 46,
  CAM_MSG_IGNORED_47 = 47,
  CAM_MSG_IGNORED_48 = 48,
  CAM_MSG_IGNORED_49 = 49,
  CAM_MSG_SHUTTER_RESET = 50,
  CAM_MSG_SHUTTER_UP = 51,
  CAM_MSG_SHUTTER_DOWN = 52,
  CAM_MSG_SHUTTER_DIRECT = 53,
  CAM_MSG_IRIS_RESET = 54,
  CAM_MSG_IRIS_UP = 55,
  CAM_MSG_IRIS_DOWN = 56,
  CAM_MSG_IRIS_DIRECT = 57,
  CAM_MSG_GAIN_RESET = 58,
  CAM_MSG_GAIN_UP = 59,
  CAM_MSG_GAIN_DOWN = 60,
  CAM_MSG_GAIN_DIRECT = 61,
  CAM_MSG_BRIGHT_RESET = 62,
  CAM_MSG_BRIGHT_UP = 63,
  CAM_MSG_BRIGHT_DOWN = 64,
  CAM_MSG_BRIGHT_DIRECT = 65,
  CAM_MSG_EXPCOMP_MODE = 66,
  CAM_MSG_EXPCOMP_RESET = 67,
  CAM_MSG_EXPCOMP_UP = 68,
  CAM_MSG_EXPCOMP_DOWN = 69,
  CAM_MSG_EXPCOMP_DIRECT = 70,
  CAM_MSG_BLC = 71,
  CAM_MSG_SHARPNESS_RESET = 72,
  CAM_MSG_SHARPNESS_UP = 73,
  CAM_MSG_SHARPNESS_DOWN = 74,
  CAM_MSG_SHARPNESS_DIRECT = 75,
  CAM_MSG_SATURATION = 76,
  CAM_MSG_HUE = 77,
  CAM_MSG_WIDE_DYNAMIC = 78,
  CAM_MSG_MIRROR = 79,
  CAM_MSG_FREEZE = 80,
  CAM_MSG_PICTURE_EFFECT = 81,
  CAM_MSG_FLIP = 82,
  CAM_MSG_DISPLAY_INFO = 83,
  CAM_MSG_TEST_MODE = 84,
  CAM_MSG_IGNORED_85 = 85,
  CAM_MSG_IGNORED_86 = 86,
  CAM_MSG_IGNORED_87 = 87,
  CAM_MSG_IGNORED_88 = 88,
  CAM_MSG_SERIAL_NUMBER = 90,
  CAM_MSG_IGNORED_91 = 91,
  CAM_MSG_MENU_TOGGLE = 92,
  CAM_MSG_MENU = 93,
  CAM_MSG_VIDEO_FORMAT = 94,
  CAM_MSG_HOME = 97,
  CAM_MSG_PT_RESET = 98,
  CAM_MSG_PAN_DRIVE = 99,
  CAM_MSG_TILT_DRIVE = 100,
  CAM_MSG_PT_DRIVE = 101,
  CAM_MSG_PT_STOP = 102,
  CAM_MSG_PT_ABSOLUTE = 103,
  CAM_MSG_PT_RELATIVE = 104,
  CAM_MSG_PT_LIMIT_SET = 105,
  CAM_MSG_PT_LIMIT_CLEAR = 106,
  CAM_MSG_PTZ_DRIVE = 107,
  CAM_MSG_STOP_ALL = 108,
  CAM_MSG_PTZ_ABSOLUTE = 109,
  CAM_MSG_PRESET_CLEAR = 110,
  CAM_MSG_PRESET_SET = 111,
  CAM_MSG_PRESET_SET_POSITIONS = 112,
  CAM_MSG_PRESET_CALL = 113,
  CAM_MSG_PRESET_CALL_SPEEDS = 114,
  CAM_MSG_PRESET_CALL_SPEED_BYTES = 115,
  CAM_MSG_CUSTOM_CRUISE = 116,
  CAM_MSG_ZOOM_DIRECT_ALT = 117,
  CAM_MSG_FOCUS_MANUAL_DRIVE = 118,
  CAM_MSG_EXPCOMP_STEP_UP = 119,
  CAM_MSG_EXPCOMP_STEP_DOWN = 120,
  CAM_MSG_IGNORED_121 = 121,
  CAM_MSG_IGNORED_122 = 122,
  CAM_MSG_IGNORED_123 = 123,
  CAM_MSG_ADDRESS = 124,
  CAM_MSG_PROTOCOL = 125,
  CAM_MSG_BAUDRATE = 126,
  CAM_MSG_MOUNT_MODE = 127,
  CAM_MSG_SMART_MODE = 129,
  CAM_MSG_COUNTDOWN = 130,

  // Inquiries: each answered by one reply (CAM_ANS_*).
  CAM_INQ_FIRST = 132,
  CAM_INQ_POWER = 132,
  CAM_INQ_ZOOM_POSITION = 133,
  CAM_INQ_DZOOM_MODE = 134,
  CAM_INQ_DZOOM_LIMIT = 135,
  CAM_INQ_DZOOM_POSITION = 136,
  CAM_INQ_FOCUS_MODE = 137,
  CAM_INQ_FOCUS_POSITION = 138,
  CAM_INQ_FOCUS_NEAR_LIMIT = 139,
  CAM_INQ_AF_SENSITIVITY = 140,
  CAM_INQ_AF_MODE = 141,
  CAM_INQ_WB_MODE = 142,
  CAM_INQ_RGAIN = 143,
  CAM_INQ_BGAIN = 144,
  CAM_INQ_AE_MODE = 145,
  CAM_INQ_ZERO_146 = 146,
  CAM_INQ_ZERO_147 = 147,
  CAM_INQ_SHUTTER = 148,
  CAM_INQ_IRIS = 149,
  CAM_INQ_GAIN = 150,
  CAM_INQ_BRIGHT = 151,
  CAM_INQ_EXPCOMP_MODE = 152,
  CAM_INQ_EXPCOMP = 153,
  CAM_INQ_BLC = 154,
  CAM_INQ_SHARPNESS = 155,
  CAM_INQ_SATURATION = 156,
  CAM_INQ_HUE = 157,
  CAM_INQ_WIDE_DYNAMIC = 158,
  CAM_INQ_MIRROR = 159,
  CAM_INQ_FREEZE = 160,
  CAM_INQ_FLIP = 161,
  CAM_INQ_EFFECT = 162,
  CAM_INQ_DISPLAY_INFO = 163,
  CAM_INQ_ZERO_164 = 164,
  CAM_INQ_LAST_PRESET = 165,
  CAM_INQ_166 = 166,
  CAM_INQ_VERSION = 167,
  CAM_INQ_MENU_MODE = 168,
  CAM_INQ_ZERO_169 = 169,
  CAM_INQ_175 = 175,
  CAM_INQ_176 = 176,
  CAM_INQ_PTZ_POSITION = 177,
  CAM_INQ_TEST_MODE = 179,
  CAM_INQ_FIRMWARE_ID = 180,
  CAM_INQ_SERIAL_NUMBER = 182,
  CAM_INQ_BAUDRATE = 187,
  CAM_INQ_ADDRESS = 188,
  CAM_INQ_PROTOCOL = 189,
  CAM_INQ_MOUNT_MODE = 190,
  CAM_INQ_SMART_MODE = 192,
  CAM_INQ_PRESET_RECORD = 198,
  CAM_INQ_NO_DATA_FIRST = 199,  // 199..204: answered without data
  CAM_INQ_NO_DATA_LAST = 204,
  CAM_INQ_VIDEO_FORMAT = 205,
  CAM_INQ_MAX_SPEED = 206,
  CAM_INQ_PT_POSITION = 207,
  CAM_INQ_208 = 208,
  CAM_INQ_209 = 209,
  CAM_INQ_210 = 210,
  CAM_INQ_LAST = 210,

  // Replies and notices sent by the camera.
  CAM_MSG_ACK = 213,
  CAM_MSG_COMPLETION = 214,
  CAM_MSG_KEY = 216,
  CAM_MSG_ITEM_VALUE = 217,
  CAM_MSG_ERROR = 218,
  CAM_MSG_ABORTED = 219,
  CAM_MSG_IF_CLEAR_BROADCAST_DONE = 220,
  CAM_MSG_ADDRESS_NEXT = 221,
  CAM_MSG_IF_CLEAR_DONE = 222,
  CAM_ANS_FIRST = 223,  // 223..283: inquiry answers
  CAM_ANS_VERSION = 261,
  CAM_ANS_VIDEO_FORMAT = 262,
  CAM_ANS_NO_DATA_FIRST = 264,  // 264..269, 272, 273: no frame in VISCA
  CAM_ANS_NO_DATA_LAST = 269,
  CAM_ANS_PT_POSITION = 270,
  CAM_ANS_PTZ_POSITION = 271,
  CAM_ANS_MAX_SPEED = 274,
  CAM_ANS_208 = 275,
  CAM_ANS_PRESET_RECORD = 277,
  CAM_ANS_LAST = 283,

  // Keys, notices, host requests and pass-through data.
  CAM_MSG_POSITION_REPORT_REQUEST = 284,
  CAM_MSG_PRESET_REPORT = 285,
  CAM_MSG_POWER_REPORT = 286,
  CAM_MSG_VIDEO_FORMAT_CHANGE = 287,  // as a request: mirror refresh
  CAM_MSG_SETTING_NOTICE = 288,
  CAM_MSG_SETTING_CHANGED = 289,
  CAM_MSG_ITEM_RESULT = 290,
  CAM_MSG_UPGRADE_EMPTY = 292,
  CAM_MSG_SERIAL_UPGRADE = 293,
  CAM_MSG_UPGRADE_SWITCH = 294,
  CAM_MSG_SYSTEM_COMMAND = 295,
  CAM_MSG_PASS_THROUGH_ANSWER = 296,
  CAM_MSG_PASS_THROUGH = 297,
  CAM_MSG_RAW_OUTPUT = 298,
  CAM_MSG_PASS_THROUGH_COMMAND = 299,
  CAM_MSG_FOREIGN_FRAME = 300,
  CAM_MSG_SYNC_SET_VALUE = 302,
  CAM_MSG_SYNC_GET_INFO = 303,
  CAM_MSG_SYNC_SET_INFO = 304,
  CAM_MSG_NONE = 306,  // header only, code not set yet
};

// Error byte of reply 218 (the transport's numbers; the VISCA encoder maps
// them to its error classes).
enum cam_msg_error : uint8_t {
  CAM_ERR_MESSAGE_LENGTH = 9,
  CAM_ERR_SYNTAX = 10,
  CAM_ERR_BUFFER_FULL = 11,
  CAM_ERR_CANCELLED = 12,
  CAM_ERR_NO_SOCKET = 13,
  CAM_ERR_NOT_EXECUTABLE = 14,
};

// Payloads.  Each is read in place from cam_msg::payload.

// 1 set setting, 6 get setting, 217 setting value, 289 setting changed,
// 290 setting operation result (value = the result).
struct cam_item_payload {
  int32_t tag;  // echoed
  int32_t id;
  int32_t value;
};
// 2 set OSD title.
struct cam_osd_title_payload {
  uint8_t title;  // 0..15
  uint8_t enable;
  uint8_t x;
  uint8_t y;
  uint8_t size;
  int32_t color;  // 0xAARRGGBB
  char text[64];
};
// 3 show or hide an OSD title.
struct cam_osd_show_payload {
  uint8_t title;
  uint8_t enable;
};
// 4 date/time OSD.
struct cam_osd_time_payload {
  uint8_t enable;
  uint8_t x;
  uint8_t y;
  uint8_t size;
  int32_t color;
  uint8_t format;
};
// 99 pan drive, 100 tilt drive; one axis of 101 and 107.
struct cam_drive_axis {
  uint8_t action;     // 1 run, 0 stop
  uint8_t direction;
  int32_t speed;
};
struct cam_pt_drive_payload {  // 101
  cam_drive_axis pan;
  cam_drive_axis tilt;
};
struct cam_ptz_drive_payload {  // 107
  cam_drive_axis pan;
  cam_drive_axis tilt;
  uint8_t zoom_action;
  uint8_t zoom_direction;  // 1 tele
};
// One axis of 103, 104 and 109.
struct cam_move_axis {
  uint8_t enable;
  int32_t speed;
  int32_t position;
};
struct cam_pt_move_payload {  // 103, 104
  cam_move_axis pan;
  cam_move_axis tilt;
};
struct cam_ptz_move_payload {  // 109
  cam_move_axis pan;
  cam_move_axis tilt;
  cam_move_axis zoom;
};
// 112 preset set with positions; 277 preset record.
struct cam_preset_payload {
  uint8_t preset;
  uint8_t mode;
  int32_t pan;
  int32_t tilt;
  int16_t zoom;
  int16_t focus;
};
// 114 preset call with speeds.
struct cam_preset_speeds_payload {
  uint8_t preset;
  int32_t pan_speed;
  int32_t tilt_speed;
  int32_t zoom_speed;
};
// 167 answered by 261.
struct cam_version_payload {
  int32_t vendor_id;
  int32_t model_id;
  int32_t rom_version;
  int32_t sockets;
};
// 297 pass-through to the host.
struct cam_pass_through_payload {
  uint8_t byte0;
  uint8_t byte1;
  uint8_t length;
  uint8_t data[64];
};
// The data bytes of a 297 that the host's frame holds: each byte travels as
// two nibbles after a 4-byte head and before the end byte, in a 64-byte frame.
#define CAM_PASS_THROUGH_HOST_MAX 29
// 300 frame for another device: a length byte and the frame's bytes.
#define CAM_FOREIGN_FRAME_MAX (CAM_MSG_PAYLOAD_SIZE - 1)
struct cam_foreign_frame_payload {
  uint8_t length;
  uint8_t data[CAM_FOREIGN_FRAME_MAX];
};
// 302, 303, 304: the address of the blocking item request of another
// thread in payload word 0 (copied, as the payload is only 4-byte aligned).
inline void cam_msg_set_sync_request(cam_msg* msg, cam_sync_request* request) {
  memcpy(msg->payload, &request, sizeof(request));
}
inline cam_sync_request* cam_msg_get_sync_request(const cam_msg* msg) {
  cam_sync_request* request;
  memcpy(&request, msg->payload, sizeof(request));
  return request;
}

static_assert(offsetof(cam_osd_title_payload, color) == 8 && offsetof(cam_osd_title_payload, text) == 12 &&
                  sizeof(cam_osd_title_payload) <= CAM_MSG_PAYLOAD_SIZE,
              "OSD title payload");
static_assert(offsetof(cam_osd_time_payload, color) == 4 && offsetof(cam_osd_time_payload, format) == 8,
              "date/time payload");
static_assert(offsetof(cam_drive_axis, speed) == 4 && sizeof(cam_drive_axis) == 8, "drive axis");
static_assert(offsetof(cam_ptz_drive_payload, zoom_action) == 16, "pan, tilt and zoom drive");
static_assert(offsetof(cam_move_axis, speed) == 4 && sizeof(cam_move_axis) == 12, "move axis");
static_assert(sizeof(cam_ptz_move_payload) == 36, "absolute pan, tilt and zoom move");
static_assert(offsetof(cam_preset_payload, pan) == 4 && offsetof(cam_preset_payload, zoom) == 12 &&
                  offsetof(cam_preset_payload, focus) == 14,
              "preset record");
static_assert(offsetof(cam_preset_speeds_payload, pan_speed) == 4, "preset call with speeds");
static_assert(offsetof(cam_pass_through_payload, data) == 3 &&
                  sizeof(cam_pass_through_payload) <= CAM_MSG_PAYLOAD_SIZE,
              "pass-through payload");
static_assert(sizeof(cam_foreign_frame_payload) == CAM_MSG_PAYLOAD_SIZE, "foreign frame payload");
static_assert(sizeof(cam_item_payload) == 12 && sizeof(cam_version_payload) == 16, "word payloads");

// The payload of msg viewed as T.
template <typename T>
inline T* cam_msg_payload(cam_msg* msg) {
  static_assert(sizeof(T) <= CAM_MSG_PAYLOAD_SIZE && alignof(T) <= 4, "payload fits");
  return reinterpret_cast<T*>(msg->payload);
}
template <typename T>
inline const T* cam_msg_payload(const cam_msg* msg) {
  static_assert(sizeof(T) <= CAM_MSG_PAYLOAD_SIZE && alignof(T) <= 4, "payload fits");
  return reinterpret_cast<const T*>(msg->payload);
}
