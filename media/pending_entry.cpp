#include "media/pending_entry.h"

#include "app/not_built.h"
#include "platform/mpp/mpp_vi.h"

namespace {
const char kAudio[] = "audio capture";
const char kNet[] = "network side";
}  // namespace

int32_t g_s32MicinVolume = 10;

int InitAudio(CAppContext*) { NotBuiltYet("InitAudio", kAudio); return 0; }

int SAMPLE_COMM_AUDIO_DestoryTrdAi(int, int) { NotBuiltYet("SAMPLE_COMM_AUDIO_DestoryTrdAi", kAudio); return 0; }
int SAMPLE_COMM_AUDIO_StopAo(int, int, int, int) { NotBuiltYet("SAMPLE_COMM_AUDIO_StopAo", kAudio); return 0; }
int SAMPLE_COMM_AUDIO_StopAi(int, int, int, int) { NotBuiltYet("SAMPLE_COMM_AUDIO_StopAi", kAudio); return 0; }

int StreamSinkCB(int, ENC_H26x_FRAME_INFO*, int) { NotBuiltYet("StreamSinkCB", kNet); return 0; }
int PcmFetchCB(unsigned char**) { NotBuiltYet("PcmFetchCB", kNet); return 0; }
void PtzRequestCB(int, void*, void*) { NotBuiltYet("PtzRequestCB", kNet); }

int32_t HI_MPI_VI_GetLDCAttr(int viChn, VI_LDC_ATTR_S* attr) {
  if (attr == nullptr) return HI_MPI_VI_GetLDCAttr(viChn, static_cast<ViLdcAttr*>(nullptr));
  ViLdcAttr a = {};
  int32_t ret = HI_MPI_VI_GetLDCAttr(viChn, &a);
  if (ret == 0) *attr = {a.enable, a.viewType, a.centerXOffset, a.centerYOffset, a.ratio};
  return ret;
}

int32_t HI_MPI_VI_SetLDCAttr(int viChn, const VI_LDC_ATTR_S* attr) {
  if (attr == nullptr) return HI_MPI_VI_SetLDCAttr(viChn, static_cast<const ViLdcAttr*>(nullptr));
  ViLdcAttr a = {attr->bEnable, attr->enViewType, attr->s32CenterXOffset, attr->s32CenterYOffset, attr->s32Ratio};
  return HI_MPI_VI_SetLDCAttr(viChn, &a);
}
