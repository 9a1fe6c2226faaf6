// Video output of the media platform stand-in: devices, video layers and
// channels.  A channel bound to a source counts the frames it shows.
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Limits on devices, video layers and channels per layer; channel calls take a layer and a
// channel, so a channel is named by the pair.
#define VO_MAX_DEV 2
#define VO_MAX_LAYER 2
#define VO_MAX_CHN 16

typedef struct {
  uint32_t bgColor;
  int32_t intfType;  // 0x10 HDMI
  int32_t intfSync;  // timing code
} VoPubAttr;

typedef struct {
  MppRect dispRect;
  MppSize imageSize;
  uint32_t dispFrmRt;
  int32_t pixFormat;
  int32_t doubleFrame;
  int32_t clusterMode;
} VoVideoLayerAttr;

typedef struct {
  uint32_t priority;
  MppRect rect;
  int32_t deflicker;
} VoChnAttr;

int32_t HI_MPI_VO_SetPubAttr(int32_t dev, const VoPubAttr* attr);
int32_t HI_MPI_VO_GetPubAttr(int32_t dev, VoPubAttr* attr);
int32_t HI_MPI_VO_Enable(int32_t dev);
int32_t HI_MPI_VO_Disable(int32_t dev);
// The display buffer length is kept per video layer, not per device.
int32_t HI_MPI_VO_SetDispBufLen(int32_t layer, uint32_t len);
int32_t HI_MPI_VO_GetDispBufLen(int32_t layer, uint32_t* len);
int32_t HI_MPI_VO_SetVideoLayerAttr(int32_t layer, const VoVideoLayerAttr* attr);
int32_t HI_MPI_VO_GetVideoLayerAttr(int32_t layer, VoVideoLayerAttr* attr);
int32_t HI_MPI_VO_EnableVideoLayer(int32_t layer);
int32_t HI_MPI_VO_DisableVideoLayer(int32_t layer);
// Channel numbers repeat in each layer, so every channel call needs both layer and chn, as
// MppVoFrameCount(layer, chn) does when it reports the frames a channel has shown.
int32_t HI_MPI_VO_SetChnAttr(int32_t layer, int32_t chn, const VoChnAttr* attr);
int32_t HI_MPI_VO_GetChnAttr(int32_t layer, int32_t chn, VoChnAttr* attr);
int32_t HI_MPI_VO_EnableChn(int32_t layer, int32_t chn);
int32_t HI_MPI_VO_DisableChn(int32_t layer, int32_t chn);

#ifdef __cplusplus
}
#endif
