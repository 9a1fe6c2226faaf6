// Entry points of the application core's own parts that are not in this
// build yet (VISCA link, image-tuning and UI bring-up, tracking link, NDI
// link) and the tracking library's calls: each says so on standard output and
// returns.  The issues that build them replace these.
#pragma once
#include <cstdint>

#include "app/app_context.h"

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
};

void InitMcu(CMcuLink* link);
void SendViscaCmdToMcu(CMcuLink* link, int cmd, ViscaCmdParam* param);

int InitIspAndUi(CAppContext* ctx, int picSize);
int ExitUi(CAppContext* ctx);
int InitAlgorithm(CAppContext* ctx);
int AlgSetFrameInf(CAppContext* ctx, _ALG_FRAME_RES_S_* res);
int InitNdi(CAppContext* ctx);

// Tracking library: settings block and result; 0 when accepted.
int AlgSetEtcParam(void* etcParam, _ALG_FRAME_RES_S_* res);
int AlgSetEtcTmpParam(int key, int value);

// LDC level set by the control dispatcher, applied by the supervision loop.
extern std::atomic<uint8_t> ldc_level;
