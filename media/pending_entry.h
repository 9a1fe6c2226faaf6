// Entry points of the media pipeline that the application core calls and
// that are not in this build yet: each says so on standard output and
// returns success.  The issue that builds the media pipeline replaces them.
#pragma once
#include <cstdint>

#include "media/media_sys.h"
#include "media/media_vi.h"

class CAppContext;

int InitMppSystem(CAppContext* ctx);
int InitVi(CAppContext* ctx);
int InitVpss(CAppContext* ctx);
int InitVo(CAppContext* ctx, int voChn);
int InitEncoder(CAppContext* ctx);
int VencSetConfig(CAppContext* ctx);
int InitAudio(CAppContext* ctx);

// Microphone-input volume of the audio codec (initial 10).
extern int32_t g_s32MicinVolume;

int SAMPLE_COMM_AUDIO_DestoryTrdAi(int aiDev, int aiChn);
int SAMPLE_COMM_AUDIO_StopAo(int aoDev, int chnCnt, int resample, int vqe);
int SAMPLE_COMM_AUDIO_StopAi(int aiDev, int chnCnt, int resample, int vqe);

