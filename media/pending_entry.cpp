/*
 * Gives each media entry point the application core calls, from InitMppSystem to the audio stop
 * functions, a body that passes its own name and the kMedia label to NotBuiltYet and returns 0
 * whatever its arguments; g_s32MicinVolume starts at 10.
 */
#include "media/pending_entry.h"

#include <cstring>

#include "app/not_built.h"

namespace {
// Shared label passed with every name below.
const char kMedia[] = "media pipeline";
}  // namespace

int32_t g_s32MicinVolume = 10;

int InitMppSystem(CAppContext*) { NotBuiltYet("InitMppSystem", kMedia); return 0; }
int InitVi(CAppContext*) { NotBuiltYet("InitVi", kMedia); return 0; }
int InitVpss(CAppContext*) { NotBuiltYet("InitVpss", kMedia); return 0; }
int InitVo(CAppContext*, int) { NotBuiltYet("InitVo", kMedia); return 0; }
int InitEncoder(CAppContext*) { NotBuiltYet("InitEncoder", kMedia); return 0; }
int VencSetConfig(CAppContext*) { NotBuiltYet("VencSetConfig", kMedia); return 0; }
int InitAudio(CAppContext*) { NotBuiltYet("InitAudio", kMedia); return 0; }

int SAMPLE_COMM_AUDIO_DestoryTrdAi(int, int) { NotBuiltYet("SAMPLE_COMM_AUDIO_DestoryTrdAi", kMedia); return 0; }
int SAMPLE_COMM_AUDIO_StopAo(int, int, int, int) { NotBuiltYet("SAMPLE_COMM_AUDIO_StopAo", kMedia); return 0; }
int SAMPLE_COMM_AUDIO_StopAi(int, int, int, int) { NotBuiltYet("SAMPLE_COMM_AUDIO_StopAi", kMedia); return 0; }

