// The SDK handlers that move the camera: PTZ operations, presets, the
// centring of the tracking picture and VISCA over IP.  Each goes into the
// camera service as VISCA through the core's VISCA link (SendViscaCmdToMcu,
// cam_visca_input); the link's answer fields bring positions and relayed
// replies back.
#pragma once
#include <cstdint>

// PTZ operations of command 49 (byte 1).
enum {
  PTZ_OPT_STOP = 0,
  PTZ_OPT_MOVE_FIRST = 1,  // 1..8: pan/tilt directions
  PTZ_OPT_MOVE_LAST = 8,
  PTZ_OPT_ZOOM_TELE = 9,
  PTZ_OPT_ZOOM_WIDE = 10,
  PTZ_OPT_FOCUS_FAR = 11,
  PTZ_OPT_FOCUS_NEAR = 12,
  PTZ_OPT_IRIS_UP = 13,
  PTZ_OPT_IRIS_DOWN = 14,
  PTZ_OPT_IRIS_RESET = 15,
  PTZ_OPT_HOME = 16,
};

// What PTZ operation 0 stops: the kind of the last operation.
enum {
  PTZ_KIND_PAN_TILT = 1,
  PTZ_KIND_ZOOM = 2,
  PTZ_KIND_FOCUS = 3,
  PTZ_KIND_EXPOSURE = 4,
};

// Speed byte (0..255) to the VISCA speed: 23 * v / 99 + 1.
int SdkPtzSpeed(int value);

// Slot 6: one PTZ operation with the pan and tilt speed bytes.
int SDKPtzCmdCB(int operation, int panSpeed, int tiltSpeed);
// Slots 7-10: store, reset, recall a preset; clear them all (preset 96).
int SDKSetPresetCB(int preset);
int SDKClearPresetCB(int preset);
int SDKGotoPresetCB(int preset);
int SDKClearPresetAllCB();

// Slot 35: centring of the tracking picture: type 1 begin, 4 jog (direction
// a, speed b), 5 stop the jog, 2 end (the jog's travel moves the centre
// offsets of the Etc block).
int SDKAlPtzCheckCenterCB(int type, int a, int b);

// Slot 31, VISCA over IP (the SDK tunnel and the network control port): the
// request from its first byte 0x81..0x87 runs in the camera service as a
// relayed frame; its replies, rewritten with the camera's reply header,
// come back in reply within 1 s (*replyLength 0: no answer).  Requests of
// more than 128 bytes or without a header byte get no answer.  0, or -1
// when the camera did not answer within the wait (callers with more
// requests of the same client drop them rather than wait again).
int SDKViscaPassthroughCB(const uint8_t* frame, int length, uint8_t* reply, int* replyLength);

// The last kind and the centring state back to their start values (tests).
void SdkPtzReset();
// The last kind (tests).
int SdkPtzLastKind();
