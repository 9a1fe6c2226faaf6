#include "app/pending_entry.h"

#include "app/not_built.h"

namespace {
const char kVisca[] = "VISCA link to the camera service";
const char kIspUi[] = "image tuning and UI display";
const char kAlg[] = "tracking-algorithm link";
const char kNdi[] = "NDI link";
}  // namespace

std::atomic<uint8_t> ldc_level{0};

CMcuLink::CMcuLink() { NotBuiltYet("CMcuLink", kVisca); }
void InitMcu(CMcuLink*) { NotBuiltYet("InitMcu", kVisca); }
void SendViscaCmdToMcu(CMcuLink*, int, ViscaCmdParam*) { NotBuiltYet("SendViscaCmdToMcu", kVisca); }

int InitIspAndUi(CAppContext*, int) { NotBuiltYet("InitIspAndUi", kIspUi); return 0; }
int ExitUi(CAppContext*) { NotBuiltYet("ExitUi", kIspUi); return 0; }
int InitAlgorithm(CAppContext*) { NotBuiltYet("InitAlgorithm", kAlg); return 0; }
int AlgSetFrameInf(CAppContext*, _ALG_FRAME_RES_S_*) { NotBuiltYet("AlgSetFrameInf", kAlg); return 0; }
int InitNdi(CAppContext*) { NotBuiltYet("InitNdi", kNdi); return 0; }

int AlgSetEtcParam(void*, _ALG_FRAME_RES_S_*) { NotBuiltYet("AlgSetEtcParam", kAlg); return -1; }
int AlgSetEtcTmpParam(int, int) { NotBuiltYet("AlgSetEtcTmpParam", kAlg); return 0; }
