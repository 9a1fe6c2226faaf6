// Regions of the media platform stand-in: overlays (bitmaps blended into a
// channel's frames) and covers (boxes drawn on them).
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RGN_MAX_HANDLE 1024

enum { RGN_OVERLAY = 0, RGN_COVER = 1, RGN_COVEREX = 2, RGN_OVERLAYEX = 3 };
enum { RGN_COVER_RECT = 0, RGN_COVER_QUAD = 1 };

typedef struct {
  int32_t type;  // RGN_*
  struct {
    int32_t pixelFormat;  // MPP_PIXEL_ARGB1555
    uint32_t bgColor;
    MppSize size;
    uint32_t canvasNum;
  } overlay;  // overlay types only
} RgnAttr;

typedef struct {
  int32_t solid;
  uint32_t thick;
  MppPoint point[4];
} RgnQuad;

typedef struct {
  int32_t show;
  int32_t type;  // RGN_*
  struct {
    MppPoint point;
    uint32_t fgAlpha;  // alpha of pixels whose alpha bit is 1 (0..255)
    uint32_t bgAlpha;  // alpha of pixels whose alpha bit is 0
    uint32_t layer;
  } overlay;
  struct {
    int32_t coverType;  // RGN_COVER_*
    MppRect rect;
    RgnQuad quad;
    uint32_t color;  // 0xRRGGBB
    uint32_t layer;
  } cover;
} RgnChnAttr;

typedef struct {
  int32_t pixelFormat;
  uint32_t width;
  uint32_t height;
  void* data;
} RgnBitmap;

int32_t HI_MPI_RGN_Create(uint32_t handle, const RgnAttr* attr);
int32_t HI_MPI_RGN_Destroy(uint32_t handle);
int32_t HI_MPI_RGN_GetAttr(uint32_t handle, RgnAttr* attr);
int32_t HI_MPI_RGN_AttachToChn(uint32_t handle, const MppChn* chn, const RgnChnAttr* attr);
int32_t HI_MPI_RGN_DetachFromChn(uint32_t handle, const MppChn* chn);
int32_t HI_MPI_RGN_SetDisplayAttr(uint32_t handle, const MppChn* chn, const RgnChnAttr* attr);
int32_t HI_MPI_RGN_GetDisplayAttr(uint32_t handle, const MppChn* chn, RgnChnAttr* attr);
int32_t HI_MPI_RGN_SetBitMap(uint32_t handle, const RgnBitmap* bitmap);

#ifdef __cplusplus
}
#endif
