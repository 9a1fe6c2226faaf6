// Video processing (VPSS) of the media platform stand-in: groups take a
// frame (from their binding), crop it, and scale it for their channels.
// Channels 0..3 are physical, 4..11 extended (fed by a physical channel).
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VPSS_MAX_GRP 128  // groups 0..127
#define VPSS_MAX_CHN 12   // channels 0..11
#define VPSS_MAX_PHY_CHN 4

// Group attributes: 96 bytes.
typedef struct {
  uint32_t maxWidth;
  uint32_t maxHeight;
  int32_t pixFormat;
  int32_t options[21];  // words 3..23: the platform's processing switches
} VpssGrpAttr;

enum { VPSS_CROP_RATIO_COOR = 0, VPSS_CROP_ABS_COOR = 1 };
typedef struct {
  int32_t enable;
  int32_t coordinate;  // VPSS_CROP_*; ratio coordinates are in thousandths
  MppRect rect;
} VpssCropInfo;

// Physical channel attributes: 11 words.
typedef struct {
  int32_t spEnable;
  int32_t borderEnable;
  int32_t mirror;
  int32_t flip;
  int32_t srcFrameRate;  // -1: no frame-rate control
  int32_t dstFrameRate;
  uint32_t borderTop;
  uint32_t borderBottom;
  uint32_t borderLeft;
  uint32_t borderRight;
  uint32_t borderColor;
} VpssChnAttr;

enum { VPSS_CHN_MODE_AUTO = 0, VPSS_CHN_MODE_USER = 1 };
typedef struct {
  int32_t mode;  // VPSS_CHN_MODE_*
  uint32_t width;
  uint32_t height;
  int32_t doubleFrame;
  int32_t pixFormat;
  int32_t compressMode;
} VpssChnMode;

typedef struct {
  int32_t srcChn;
  uint32_t width;
  uint32_t height;
  int32_t srcFrameRate;
  int32_t dstFrameRate;
  int32_t pixFormat;
  int32_t compressMode;
} VpssExtChnAttr;

int32_t HI_MPI_VPSS_CreateGrp(int32_t grp, const VpssGrpAttr* attr);
int32_t HI_MPI_VPSS_DestroyGrp(int32_t grp);
int32_t HI_MPI_VPSS_StartGrp(int32_t grp);
int32_t HI_MPI_VPSS_StopGrp(int32_t grp);
int32_t HI_MPI_VPSS_SetGrpCrop(int32_t grp, const VpssCropInfo* crop);
int32_t HI_MPI_VPSS_GetGrpCrop(int32_t grp, VpssCropInfo* crop);
int32_t HI_MPI_VPSS_SetChnAttr(int32_t grp, int32_t chn, const VpssChnAttr* attr);
int32_t HI_MPI_VPSS_GetChnAttr(int32_t grp, int32_t chn, VpssChnAttr* attr);
int32_t HI_MPI_VPSS_SetChnMode(int32_t grp, int32_t chn, const VpssChnMode* mode);
int32_t HI_MPI_VPSS_GetChnMode(int32_t grp, int32_t chn, VpssChnMode* mode);
int32_t HI_MPI_VPSS_SetExtChnAttr(int32_t grp, int32_t chn, const VpssExtChnAttr* attr);
int32_t HI_MPI_VPSS_GetExtChnAttr(int32_t grp, int32_t chn, VpssExtChnAttr* attr);
int32_t HI_MPI_VPSS_SetChnCrop(int32_t grp, int32_t chn, const VpssCropInfo* crop);
int32_t HI_MPI_VPSS_GetChnCrop(int32_t grp, int32_t chn, VpssCropInfo* crop);
int32_t HI_MPI_VPSS_EnableChn(int32_t grp, int32_t chn);
int32_t HI_MPI_VPSS_DisableChn(int32_t grp, int32_t chn);
// Frames kept for HI_MPI_VPSS_GetChnFrame: 0 (the default) keeps none; with
// depth n the newest n frames wait, the oldest making room for a new one.
int32_t HI_MPI_VPSS_SetDepth(int32_t grp, int32_t chn, uint32_t depth);
int32_t HI_MPI_VPSS_GetDepth(int32_t grp, int32_t chn, uint32_t* depth);
// Takes the oldest waiting frame; waits up to timeoutMs (-1 without limit,
// 0 not at all).  The frame stays valid until HI_MPI_VPSS_ReleaseChnFrame.
int32_t HI_MPI_VPSS_GetChnFrame(int32_t grp, int32_t chn, MppVideoFrameInfo* frame, int32_t timeoutMs);
int32_t HI_MPI_VPSS_ReleaseChnFrame(int32_t grp, int32_t chn, const MppVideoFrameInfo* frame);

#ifdef __cplusplus
}
#endif
