// Entry points of the application core's own parts that are not in this
// build yet (VISCA link, tracking link) and the tracking library's calls: each says so on standard output and
// returns.  The issues that build them replace these.
#pragma once
#include <atomic>
#include <cstdint>

#include "app/app_context.h"
#include "app/isp_tune.h"     // image-tuning glue, built
#include "app/osd_region.h"   // InitIspAndUi, ExitUi, built
#include "app/snapshot.h"  // CaptureSnapJpeg, built
#include "hxlink/master_msg.h"

// Parameters of the numbered VISCA commands (32 bytes).
struct ViscaCmdParam {
  int16_t s16PanPos;
  int16_t s16TiltPos;
  int16_t s16ZoomPos;
  int16_t s16PanSpeed;
  int16_t s16TiltSpeed;
  int16_t s16ZoomSpeed;
  int16_t s16PanDir;
  int16_t s16TiltDir;
  int16_t s16ZoomDir;
  int16_t s16PresetNum;
  int16_t s16RegNum;
  int16_t s16RegValue;
  int16_t s16SettingValue;
  int16_t s16FocusPos;
  uint32_t u32Value;
};
static_assert(sizeof(ViscaCmdParam) == 32);

// VISCA command numbers used by the core.
enum {
  MCU_CMD_PRESET_CALL = 0,
  MCU_CMD_PRESET_SET = 3,
  MCU_CMD_REG_WRITE = 13,
  MCU_CMD_PTZ_ABS = 28,
};

// The core's link to the camera control service.
class CMcuLink {
 public:
  CMcuLink();
  CMcuLink(const CMcuLink&) = delete;
  CMcuLink& operator=(const CMcuLink&) = delete;
  ViscaCmdParam stCmdParam = {};
  // Answers of the camera service: set when an inquiry answer has arrived,
  // and the last pan, tilt and zoom positions.
  std::atomic<int32_t> s32ReplyFlag{0};
  std::atomic<int32_t> s32PanPos{0};
  std::atomic<int32_t> s32TiltPos{0};
  std::atomic<int32_t> s32ZoomPos{0};
};

void InitMcu(CMcuLink* link);
void SendViscaCmdToMcu(CMcuLink* link, int cmd, ViscaCmdParam* param);

int InitAlgorithm(CAppContext* ctx);
int AlgSetFrameInf(CAppContext* ctx, _ALG_FRAME_RES_S_* res);

// Tracking link: carries out a PTZ command of hxlink or the queue (kinds of
// _EPTZ_CONTROL_TYPE_E_ and further ones).  answer receives {pan, tilt,
// zoom, focus} for the position queries; it must always be given.  0, or -1.
int DoPtzCtrolCmd(int kind, _EPTZ_CONTROL_SPARAM_S_* request, int32_t* answer);

// Tracking library: an encoded frame of the stream that the algorithm
// analyses (12-byte frame header, then the data).
int AlgSendStream(void* packet, int length, int flag);

// Tracking library: settings block and result; 0 when accepted.
int AlgSetEtcParam(void* etcParam, _ALG_FRAME_RES_S_* res);
int AlgSetEtcTmpParam(int key, int value);

// Until the VISCA link registers the control dispatcher with the camera
// service, InitIspAndUi applies the Power Mode setting's default (1, picture
// on) itself, as the service's start-up settings would; 0 or the error.
constexpr int kPowerModeDefault = 1;
int ApplyPendingStartupSettings(void);
