#include "app/pending_entry.h"

#include <cstdio>

#include "app/not_built.h"

namespace {
const char kVisca[] = "VISCA link to the camera service";
const char kAlg[] = "tracking-algorithm link";
}  // namespace

CMcuLink::CMcuLink() { NotBuiltYet("CMcuLink", kVisca); }
void InitMcu(CMcuLink*) { NotBuiltYet("InitMcu", kVisca); }
void SendViscaCmdToMcu(CMcuLink*, int, ViscaCmdParam*) { NotBuiltYet("SendViscaCmdToMcu", kVisca); }

// The camera service's start-up settings reach the control dispatcher only
// once the VISCA link registers it as the service's control host: until
// then the Power Mode setting's default is applied here, so the picture is
// on and the audio capture thread encodes.
int ApplyPendingStartupSettings(void) { return isp_set_power_mode(kPowerModeDefault); }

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

int AlgSendStream(void*, int, int) { NotBuiltYet("AlgSendStream", kAlg); return 0; }

int AlgSetEtcParam(void*, _ALG_FRAME_RES_S_*) { NotBuiltYet("AlgSetEtcParam", kAlg); return -1; }
int AlgSetEtcTmpParam(int, int) { NotBuiltYet("AlgSetEtcTmpParam", kAlg); return 0; }
