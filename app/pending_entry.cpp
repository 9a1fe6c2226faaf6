#include "app/pending_entry.h"

#include <cstdio>

#include "app/not_built.h"
#include "media/audio.h"

namespace {
const char kVisca[] = "VISCA link to the camera service";
const char kIspUi[] = "image tuning and UI display";
const char kAlg[] = "tracking-algorithm link";
const char kTune[] = "image-tuning glue";
const char kTuneLib[] = "image-tuning library stand-in";
}  // namespace

std::atomic<uint8_t> ldc_level{0};

CMcuLink::CMcuLink() { NotBuiltYet("CMcuLink", kVisca); }
void InitMcu(CMcuLink*) { NotBuiltYet("InitMcu", kVisca); }
void SendViscaCmdToMcu(CMcuLink*, int, ViscaCmdParam*) { NotBuiltYet("SendViscaCmdToMcu", kVisca); }

int InitIspAndUi(CAppContext*, int) {
  NotBuiltYet("InitIspAndUi", kIspUi);
  isp_set_power_mode(kPowerModeDefault);
  return 0;
}

int isp_set_power_mode(int mode) {
  if (mode != 0 && mode != 1) return -1;
  g_s32IspPowerMode.store(mode);
  return 0;
}
int ExitUi(CAppContext*) { NotBuiltYet("ExitUi", kIspUi); return 0; }
int InitAlgorithm(CAppContext*) { NotBuiltYet("InitAlgorithm", kAlg); return 0; }
int AlgSetFrameInf(CAppContext*, _ALG_FRAME_RES_S_*) { NotBuiltYet("AlgSetFrameInf", kAlg); return 0; }

int DoPtzCtrolCmd(int kind, _EPTZ_CONTROL_SPARAM_S_* request, int32_t*) {
  NotBuiltYet("DoPtzCtrolCmd", kAlg);
  if (request == nullptr) return -1;
  printf("DoPtzCtrolCmd(%d, %d %d %d %d %d %d %d %d)\n", kind, request->s32PresetNum, request->s32PanPos,
         request->s32TiltPos, request->s32ZoomPos, request->s32PanSpeed, request->s32TiltSpeed,
         request->s32ZoomSpeed, request->s32Chn);
  return 0;
}

IspModuleAttr* IspModuleAttrOfPipe(int) { NotBuiltYet("IspModuleAttrOfPipe", kTune); return nullptr; }

int SetItemValue(int id, int value) {
  NotBuiltYet("SetItemValue", kTune);
  printf("SetItemValue(%d, %d)\n", id, value);
  return 0;
}

int PostItemValue(int id, int value) {
  NotBuiltYet("PostItemValue", kTune);
  printf("PostItemValue(%d, %d)\n", id, value);
  return 0;
}

int isp_set_mount_mirror_mode(int mode) {
  NotBuiltYet("isp_set_mount_mirror_mode", kTune);
  printf("isp_set_mount_mirror_mode(%d)\n", mode);
  return 0;
}

int isp_set_mount_file_mode(int mode) {
  NotBuiltYet("isp_set_mount_file_mode", kTune);
  printf("isp_set_mount_file_mode(%d)\n", mode);
  return 0;
}

namespace {
int TuneSetter(const char* name, int value) {
  NotBuiltYet(name, kTuneLib);
  printf("%s(%d)\n", name, value);
  return 0;
}
}  // namespace

int WVD_SetBrightness(IspModuleAttr*, int value) { return TuneSetter("WVD_SetBrightness", value); }
int WVD_SetSaturation(IspModuleAttr*, int value) { return TuneSetter("WVD_SetSaturation", value); }
int WVD_SetContrast(IspModuleAttr*, int value) { return TuneSetter("WVD_SetContrast", value); }
int WVD_SetSharpness(IspModuleAttr*, int value) { return TuneSetter("WVD_SetSharpness", value); }
int WVD_SetHue(IspModuleAttr*, int value) { return TuneSetter("WVD_SetHue", value); }
int WVD_UpdateParam(IspModuleAttr*) { NotBuiltYet("WVD_UpdateParam", kTuneLib); return 0; }

int AlgSendStream(void*, int, int) { NotBuiltYet("AlgSendStream", kAlg); return 0; }

int AlgSetEtcParam(void*, _ALG_FRAME_RES_S_*) { NotBuiltYet("AlgSetEtcParam", kAlg); return -1; }
int AlgSetEtcTmpParam(int, int) { NotBuiltYet("AlgSetEtcTmpParam", kAlg); return 0; }
