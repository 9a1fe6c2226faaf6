// SDK handlers that move the camera (sdk_ptz.h).  A handler fills a
// ViscaCmdParam of its own (the link's record is not shared across threads)
// and names the numbered command; the VISCA link builds the frame.
#include "net/sdk_ptz.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/isp_tune.h"
#include "app/mcu_link.h"
#include "app/module/pub/commonfunction/commonfunction.h"
#include "app/alg_link.h"
#include "net/sdk_link.h"

namespace {
// Numbered commands of the VISCA link used here (besides the link's own
// names for 0, 2, 3, 9 and 10).
enum {
  CMD_FOCUS_MANUAL_ZOOM = 25,  // 81 01 04 38 02 FF
  CMD_FOCUS_MANUAL = 26,       // 81 01 04 38 03 FF
  CMD_FOCUS_FAR = 31,
  CMD_FOCUS_NEAR = 32,
  CMD_IRIS_UP = 33,
  CMD_IRIS_DOWN = 34,
  CMD_EXPOSURE_MANUAL = 35,
  CMD_PRESET_RESET = 37,
  CMD_FOCUS_STOP = 38,
  CMD_EXPOSURE_AUTO = 39,
  CMD_IRIS_RESET = 42,
  CMD_HOME = 45,
};

enum { PAN_NONE = 0, PAN_1 = 1, PAN_2 = 2, TILT_NONE = 0, TILT_3 = 3, TILT_4 = 4 };
enum { ZOOM_STOP = 0, ZOOM_3P = 1, ZOOM_2P = 2 };
constexpr int kZoomSpeedMax = 7;
constexpr int kClearAllPreset = 96;

constexpr int kPassthroughMax = 128;
constexpr int kRelaySocketSdk = 1;      // the relay socket of VISCA over IP
constexpr int kRelayTimeoutMs = 1000;
constexpr int kPositionWaitMs = 60;     // three looks, 20 ms apart
constexpr int kCentreOffsets = 24;      // Etc bytes 24-25 and 26-27

std::atomic<int> g_s32LastKind{PTZ_KIND_PAN_TILT};

// Centring: the tracking state saved at the begin (-1 none), the flag set by
// the begin and cleared by the first jog, which takes the reference.
struct Centring {
  std::mutex lock;
  int savedTrack = -1;
  int flag = 0;
  bool haveReference = false;
  int32_t refPan = 0;
  int32_t refTilt = 0;
};
Centring g_centring;

CMcuLink* Link() { return g_pAppContext != nullptr ? g_pAppContext->pMcuLink : nullptr; }

void Send(int command, ViscaCmdParam* param) { SendViscaCmdToMcu(Link(), command, param); }

void SendPreset(int command, int preset) {
  ViscaCmdParam param = {};
  param.s16PresetNum = static_cast<int16_t>(preset & 0xFF);
  Send(command, &param);
}

// Operations 1..8: pan code and tilt code.
struct Direction {
  int16_t pan;
  int16_t tilt;
};
constexpr Direction kDirections[8] = {
    {PAN_1, TILT_3}, {PAN_NONE, TILT_3}, {PAN_2, TILT_3}, {PAN_1, TILT_NONE},
    {PAN_2, TILT_NONE}, {PAN_1, TILT_4}, {PAN_NONE, TILT_4}, {PAN_2, TILT_4},
};

void Stop(ViscaCmdParam* param) {
  switch (g_s32LastKind.load()) {
    case PTZ_KIND_PAN_TILT:
      param->s16PanDir = PAN_NONE;
      param->s16TiltDir = TILT_NONE;
      Send(MCU_CMD_PT_DRIVE, param);
      break;
    case PTZ_KIND_ZOOM:
      param->s16ZoomDir = ZOOM_STOP;
      Send(MCU_CMD_ZOOM_DRIVE, param);
      break;
    case PTZ_KIND_FOCUS:
      Send(CMD_FOCUS_STOP, param);
      break;
    case PTZ_KIND_EXPOSURE:
      Send(CMD_EXPOSURE_AUTO, param);
      break;
    default:
      break;
  }
}

// A mode command, its settling pause, then the move.
void ModeThenMove(int kind, int mode, int pauseMs, int move, ViscaCmdParam* param) {
  g_s32LastKind.store(kind);
  Send(mode, param);
  mSleep(static_cast<unsigned>(pauseMs));
  Send(move, param);
}
// The pan/tilt position from an inquiry through the link (the last known one
// when no answer comes within the wait).
void ReadPosition(int32_t* pan, int32_t* tilt) {
  CMcuLink* link = Link();
  if (link == nullptr) return;
  ViscaCmdParam param = {};
  McuInquire(link, MCU_CMD_PT_POS_INQ, &param, MCU_ANSWER_PANTILT, kPositionWaitMs);
  *pan = link->s32PanPos.load();
  *tilt = link->s32TiltPos.load();
}

// Adds the jog's travel to the two 16-bit centre offsets of the Etc block.
void MoveCentre(int32_t dPan, int32_t dTilt) {
  CAppContext* ctx = g_pAppContext;
  if (ctx == nullptr || ctx->pCaParam == nullptr) return;
  {
    CObjectLock lock(&g_stParamLock);
    uint8_t* at = ctx->pCaParam->u8EtcParam + kCentreOffsets;
    for (int32_t d : {dPan, dTilt}) {
      uint16_t v = static_cast<uint16_t>(at[0] | at[1] << 8);
      v = static_cast<uint16_t>(v + static_cast<uint16_t>(d));
      at[0] = static_cast<uint8_t>(v);
      at[1] = static_cast<uint8_t>(v >> 8);
      at += 2;
    }
  }
  int32_t clean = 0;
  ctx->s32ParamDirty.compare_exchange_strong(clean, 1);
}
}  // namespace

int SdkPtzSpeed(int value) { return 23 * value / 99 + 1; }

int SDKPtzCmdCB(int operation, int panSpeed, int tiltSpeed) {
  int pan = SdkPtzSpeed(panSpeed);
  int tilt = SdkPtzSpeed(tiltSpeed);
  ViscaCmdParam param = {};
  param.s16PanSpeed = static_cast<int16_t>(pan);
  param.s16TiltSpeed = static_cast<int16_t>(tilt);
  param.s16ZoomSpeed = static_cast<int16_t>(pan);
  if (operation == PTZ_OPT_STOP) {
    Stop(&param);
  } else if (operation >= PTZ_OPT_MOVE_FIRST && operation <= PTZ_OPT_MOVE_LAST) {
    g_s32LastKind.store(PTZ_KIND_PAN_TILT);
    param.s16PanDir = kDirections[operation - 1].pan;
    param.s16TiltDir = kDirections[operation - 1].tilt;
    Send(MCU_CMD_PT_DRIVE, &param);
  } else if (operation == PTZ_OPT_ZOOM_TELE || operation == PTZ_OPT_ZOOM_WIDE) {
    param.s16ZoomDir = operation == PTZ_OPT_ZOOM_TELE ? ZOOM_3P : ZOOM_2P;
    param.s16ZoomSpeed = static_cast<int16_t>(pan < kZoomSpeedMax ? pan : kZoomSpeedMax);
    ModeThenMove(PTZ_KIND_ZOOM, CMD_FOCUS_MANUAL_ZOOM, 10, MCU_CMD_ZOOM_DRIVE, &param);
  } else if (operation == PTZ_OPT_FOCUS_FAR || operation == PTZ_OPT_FOCUS_NEAR) {
    ModeThenMove(PTZ_KIND_FOCUS, CMD_FOCUS_MANUAL, 50,
                 operation == PTZ_OPT_FOCUS_FAR ? CMD_FOCUS_FAR : CMD_FOCUS_NEAR, &param);
  } else if (operation == PTZ_OPT_IRIS_UP || operation == PTZ_OPT_IRIS_DOWN) {
    ModeThenMove(PTZ_KIND_EXPOSURE, CMD_EXPOSURE_MANUAL, 50,
                 operation == PTZ_OPT_IRIS_UP ? CMD_IRIS_UP : CMD_IRIS_DOWN, &param);
  } else if (operation == PTZ_OPT_IRIS_RESET) {
    Send(CMD_IRIS_RESET, &param);
    printf("PTZ_OPT_IRIS_RESET\n");
  } else if (operation == PTZ_OPT_HOME) {
    printf("PTZ_OPT_HOME\n");
    Send(CMD_HOME, &param);
  }
  printf("SDKPtzCmd %d %d %d\n", operation, pan, tilt);
  return 0;
}

int SDKSetPresetCB(int preset) {
  SendPreset(MCU_CMD_PRESET_SET, preset);
  printf("SDKSetPreset %d %d\n", preset, 1);
  return 0;
}

int SDKClearPresetCB(int preset) {
  SendPreset(CMD_PRESET_RESET, preset);
  printf("SDKSetPreset %d %d\n", preset, 0);
  return 0;
}

int SDKClearPresetAllCB() {
  SendPreset(MCU_CMD_PRESET_CALL, kClearAllPreset);
  printf("SDKClearPreset\n");
  return 0;
}

int SDKGotoPresetCB(int preset) {
  SendPreset(MCU_CMD_PRESET_CALL, preset);
  printf("SDKGotoPreset %d \n", preset);
  switch (preset) {
    case 80:  // 'P': tracking on
      AlgSetEtcTmpParam(1, 1);
      break;
    case 81:  // 'Q': tracking off
      AlgSetEtcTmpParam(1, 0);
      break;
    case 125:
      WVD_SetCorrectionState(IspModuleAttrOfPipe(0), 2, 0);
      break;
    case 126:
      WVD_SetCorrectionState(IspModuleAttrOfPipe(0), 1, 0);
      break;
    case 127:
      WVD_SetCorrectionState(IspModuleAttrOfPipe(0), 3, 0);
      break;
    default:
      break;
  }
  return 0;
}

int SDKAlPtzCheckCenterCB(int type, int a, int b) {
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), %d %d %d\n", __FUNCTION__, __LINE__, type, a, b);
  Centring& c = g_centring;
  std::lock_guard<std::mutex> lock(c.lock);
  switch (type) {
    case 1:  // begin: tracking off while the operator centres
      if (c.savedTrack == -1) c.savedTrack = g_pAppContext != nullptr ? g_pAppContext->s32TrackState.load() : 0;
      if (c.savedTrack > 0) {
        AlgSetEtcTmpParam(1, 0);
        mSleep(1000);
      }
      AlgSetEtcTmpParam(14, 0);
      c.flag = 1;
      c.haveReference = false;
      break;
    case 4:  // jog; the first one takes the reference position
      if (c.flag != 0) {
        c.flag = 0;
        ReadPosition(&c.refPan, &c.refTilt);
        c.haveReference = true;
      }
      McuPanTiltDirMove(Link(), a, b);
      break;
    case 5:
      McuPanTiltDirMove(Link(), 0, 0);
      break;
    case 2:  // end: the travel since the reference moves the centre
      if (c.flag == 0 && c.haveReference) {
        int32_t pan = c.refPan, tilt = c.refTilt;
        ReadPosition(&pan, &tilt);
        MoveCentre(pan - c.refPan, tilt - c.refTilt);
      }
      if (c.savedTrack > 0) AlgSetEtcTmpParam(1, 1);
      c.savedTrack = -1;
      c.flag = 0;
      c.haveReference = false;
      break;
    default:
      break;
  }
  return 0;
}

int SDKViscaPassthroughCB(const uint8_t* frame, int length, uint8_t* reply, int* replyLength) {
  if (replyLength == nullptr) return 0;
  *replyLength = 0;
  if (frame == nullptr || reply == nullptr || length <= 0 || length > kPassthroughMax) return 0;
  const uint8_t* end = frame + length;
  const uint8_t* head = std::find_if(frame, end, [](uint8_t v) { return v >= 0x81 && v <= 0x87; });
  if (head == end) return 0;
  // The link serialises relayed requests (this one, the other VISCA-over-IP
  // road and the tracking link's): one waits for its answer at a time, and
  // an answer that comes after the wait is dropped.
  int n = McuRelayRequest(Link(), kRelaySocketSdk, head, static_cast<int>(end - head), reply, kMcuRelayMax,
                          kRelayTimeoutMs);
  if (n > 0) *replyLength = n;
  return n < 0 ? -1 : 0;
}

void SdkPtzReset() {
  g_s32LastKind.store(PTZ_KIND_PAN_TILT);
  std::lock_guard<std::mutex> lock(g_centring.lock);
  g_centring.savedTrack = -1;
  g_centring.flag = 0;
  g_centring.haveReference = false;
}

int SdkPtzLastKind() { return g_s32LastKind.load(); }
