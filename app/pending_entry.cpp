/*
 * Each tracking-algorithm entry point calls NotBuiltYet, which prints a line only on the first
 * call under each name, and then returns a fixed result. AlgSetEtcParam gives -1, so a settings
 * block is never accepted, and the rest give 0. DoPtzCtrolCmd also prints each request it gets and
 * never writes answer.
 */
#include "app/pending_entry.h"

#include <cstdio>

#include "app/not_built.h"

namespace {
const char kAlg[] = "tracking-algorithm link";
}  // namespace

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
int AlgSendRspFromSer(int, const void*, int) { NotBuiltYet("AlgSendRspFromSer", kAlg); return 0; }
