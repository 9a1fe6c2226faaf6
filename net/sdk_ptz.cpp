// SDK handlers that move the camera (sdk_ptz.h).  A handler fills a
// ViscaCmdParam of its own (the link's record is not shared across threads)
// and names the numbered command; the VISCA link builds the frame.
#include "net/sdk_ptz.h"

#include <atomic>
#include <cstdio>

#include "app/app_context.h"
#include "app/isp_tune.h"
#include "app/pending_entry.h"
#include "app/module/pub/commonfunction/commonfunction.h"

namespace {
// Numbered commands of the VISCA link used here.
enum {
  CMD_PRESET_RECALL = 0,
  CMD_PRESET_STORE = 3,
  CMD_PAN_TILT_DRIVE = 9,
  CMD_ZOOM = 10,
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

std::atomic<int> g_s32LastKind{PTZ_KIND_PAN_TILT};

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
      Send(CMD_PAN_TILT_DRIVE, param);
      break;
    case PTZ_KIND_ZOOM:
      param->s16ZoomDir = ZOOM_STOP;
      Send(CMD_ZOOM, param);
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
    Send(CMD_PAN_TILT_DRIVE, &param);
  } else if (operation == PTZ_OPT_ZOOM_TELE || operation == PTZ_OPT_ZOOM_WIDE) {
    param.s16ZoomDir = operation == PTZ_OPT_ZOOM_TELE ? ZOOM_3P : ZOOM_2P;
    param.s16ZoomSpeed = static_cast<int16_t>(pan < kZoomSpeedMax ? pan : kZoomSpeedMax);
    ModeThenMove(PTZ_KIND_ZOOM, CMD_FOCUS_MANUAL_ZOOM, 10, CMD_ZOOM, &param);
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
  SendPreset(CMD_PRESET_STORE, preset);
  printf("SDKSetPreset %d %d\n", preset, 1);
  return 0;
}

int SDKClearPresetCB(int preset) {
  SendPreset(CMD_PRESET_RESET, preset);
  printf("SDKSetPreset %d %d\n", preset, 0);
  return 0;
}

int SDKClearPresetAllCB() {
  SendPreset(CMD_PRESET_RECALL, kClearAllPreset);
  printf("SDKClearPreset\n");
  return 0;
}

int SDKGotoPresetCB(int preset) {
  SendPreset(CMD_PRESET_RECALL, preset);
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

void SdkPtzReset() { g_s32LastKind.store(PTZ_KIND_PAN_TILT); }

int SdkPtzLastKind() { return g_s32LastKind.load(); }
