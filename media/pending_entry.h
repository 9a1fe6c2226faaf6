// Entry points of the media pipeline that the application core calls and
// that are not in this build yet: each says so on standard output and
// returns success.  The issue that builds the media pipeline replaces them.
#pragma once
#include <cstdint>

#include "media/media_sys.h"
#include "media/media_vi.h"
#include "media/venc_config.h"

class CAppContext;

int InitMppSystem(CAppContext* ctx);
int InitVi(CAppContext* ctx);
int InitVpss(CAppContext* ctx);
int InitVo(CAppContext* ctx, int voChn);
int InitEncoder(CAppContext* ctx);
int InitAudio(CAppContext* ctx);

// Microphone-input volume of the audio codec (initial 10).
extern int32_t g_s32MicinVolume;

// The video input configuration record (seven int32).
struct SampleViConfig {
  int32_t mode;
  int32_t norm;
  int32_t rotate;
  int32_t chn_set;
  int32_t wdr_mode;
  int32_t frame_rate;
  int32_t dual_sensor;
};

int SAMPLE_COMM_VI_StopVi(SampleViConfig* config);
int SAMPLE_COMM_AUDIO_DestoryTrdAi(int aiDev, int aiChn);
int SAMPLE_COMM_AUDIO_StopAo(int aoDev, int chnCnt, int resample, int vqe);
int SAMPLE_COMM_AUDIO_StopAi(int aiDev, int chnCnt, int resample, int vqe);

// Lens-distortion correction attributes of a video input channel.
struct VI_LDC_ATTR_S {
  int32_t bEnable;
  int32_t enViewType;
  int32_t s32CenterXOffset;
  int32_t s32CenterYOffset;
  int32_t s32Ratio;
};
int32_t HI_MPI_VI_GetLDCAttr(int viChn, VI_LDC_ATTR_S* attr);
int32_t HI_MPI_VI_SetLDCAttr(int viChn, const VI_LDC_ATTR_S* attr);
