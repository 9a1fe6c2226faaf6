// Records exchanged between ptzd and hxlink: the queue record MasterMsg, the
// PTZ command records carried in it, and the kinds of the ring packets.
// Everything here crosses a process boundary and is laid out byte for byte.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// System V objects shared by the two programs.
constexpr key_t kNdiShmKey = 279639;          // 0x44457
constexpr uint32_t kNdiShmSize = 0x200000;    // 2 MiB
constexpr const char* kMasterMsgPath = "/mnt/app";
constexpr int kMasterMsgProj = 'a';
constexpr int kShmPermissions = 0660;

// Queue message types sent by hxlink.
enum {
  MSG_HXLINK_HEART = 0x5A00,      // SendHeart, word 0 = 255
  MSG_HXLINK_REQUEST_IDR = 0x5A01,  // RequestIDR, word 0 = stream
  MSG_HXLINK_START_VIDEO = 0x5A02,  // StartSndVideo, word 0 = stream
  MSG_HXLINK_STOP_VIDEO = 0x5A03,   // StopSndVideo, word 0 = stream
  MSG_HXLINK_GET_NAME = 0x5A04,     // GetDevName, word 0 = 255
  MSG_HXLINK_PTZ_CMD = 0x5A05,      // SendPtzCtrolCmd, word 0 = type, bytes 4..35 = record
  MSG_HXLINK_GET_ENC = 0x5A06,      // GetEncParam, word 0 = stream
};

// Kinds of the ring packets (byte 0 of every payload).
enum {
  RING_KIND_H264 = 0x51,       // 'Q' frame packet
  RING_KIND_H265 = 0x55,       // 'U' frame packet
  RING_KIND_AAC = 0x53,        // 'S'
  RING_KIND_NAMES = 0xA1,      // names answer, 216 bytes
  RING_KIND_ENC_PARAM = 0xA2,  // encoder parameters answer, 32 bytes
  RING_KIND_RESTART = 0xA3,    // restart request, 12 bytes
};

constexpr int kMasterMsgTextSize = 40;

// One queue record: the message type, then 40 bytes of text.  The text is
// read and written as little-endian 32-bit words.
struct MasterMsg {
  long type;
  char text[kMasterMsgTextSize];
};
static_assert(offsetof(MasterMsg, text) == sizeof(long), "text follows the type word");
static_assert(sizeof(MasterMsg::text) == 40, "40-byte text");

// PTZ command types hxlink sends (ptzd knows further ones).
enum _EPTZ_CONTROL_TYPE_E_ {
  EPTZ_CONTROL_PRESET_RECALL = 0,
  EPTZ_CONTROL_PRESET_SET = 1,
  EPTZ_CONTROL_PT_SPEED = 3,
  EPTZ_CONTROL_ZOOM_SPEED = 4,
  EPTZ_CONTROL_PT_POSITION = 5,
  EPTZ_CONTROL_ZOOM_POSITION = 6,
  EPTZ_CONTROL_FOCUS_SPEED = 11,
};

// The parameters of a PTZ command: preset numbers from 1, pan and tilt
// positions in thousandths (-1000..1000), zoom position 0..16384, speeds in
// hundredths (-100..100), and the NDI channel (0 or 1).
struct _EPTZ_CONTROL_SPARAM_S_ {
  int32_t s32PresetNum;
  int32_t s32PanPos;
  int32_t s32TiltPos;
  int32_t s32ZoomPos;
  int32_t s32PanSpeed;
  int32_t s32TiltSpeed;
  int32_t s32ZoomSpeed;  // zoom or focus speed
  int32_t s32Chn;
};
static_assert(sizeof(_EPTZ_CONTROL_SPARAM_S_) == 32, "eight words");
static_assert(offsetof(_EPTZ_CONTROL_SPARAM_S_, s32ZoomSpeed) == 24, "zoom/focus speed is word 6");
static_assert(offsetof(_EPTZ_CONTROL_SPARAM_S_, s32Chn) == 28, "channel is word 7");

// Opens (creating it 0660 when missing) the queue that hxlink sends to and
// ptzd reads; -1 when it cannot be had.
int OpenMasterMsgQueue();
// Removes the queue with whatever it holds; a sender still sending to it
// finds it gone.
void RemoveMasterMsgQueue();
