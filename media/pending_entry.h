// Entry points that the media pipeline calls or provides and that are not in
// this build yet: each says so on standard output and returns.  The issues
// that build them replace these.
//  - audio capture and AAC encoding (InitAudio and the audio layer's stops);
//  - the network side's media callbacks, which the bring-up registers.
#pragma once
#include <cstdint>

#include "media/media_bringup.h"
#include "media/media_sys.h"
#include "media/media_vi.h"
#include "media/sample_comm_venc_stream.h"
#include "media/venc_config.h"

class CAppContext;

int InitAudio(CAppContext* ctx);

// Microphone-input volume of the audio codec (initial 10).
extern int32_t g_s32MicinVolume;

int SAMPLE_COMM_AUDIO_DestoryTrdAi(int aiDev, int aiChn);
int SAMPLE_COMM_AUDIO_StopAo(int aoDev, int chnCnt, int resample, int vqe);
int SAMPLE_COMM_AUDIO_StopAi(int aiDev, int chnCnt, int resample, int vqe);

// Stream sink, PCM fetch and PTZ request of the network side.
int StreamSinkCB(int s32Chn, ENC_H26x_FRAME_INFO* pstFrame, int s32Len);
int PcmFetchCB(unsigned char** ppData);
void PtzRequestCB(int s32Cmd, void* pCmd, void* pReply);

// Lens-distortion correction attributes of a video input channel, as the
// application core fills them; carried to the platform's record.
struct VI_LDC_ATTR_S {
  int32_t bEnable;
  int32_t enViewType;
  int32_t s32CenterXOffset;
  int32_t s32CenterYOffset;
  int32_t s32Ratio;
};
int32_t HI_MPI_VI_GetLDCAttr(int viChn, VI_LDC_ATTR_S* attr);
int32_t HI_MPI_VI_SetLDCAttr(int viChn, const VI_LDC_ATTR_S* attr);
