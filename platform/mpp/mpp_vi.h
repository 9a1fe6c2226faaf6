// Video input of the media platform stand-in.  A channel's frames come from
// the picture source of its pipe (VI device n = ISP pipe n = receiver n).
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VI_MAX_DEV 4
#define VI_MAX_CHN 4

// Input interfaces of a VI device.
enum { VI_INTF_BT656 = 0, VI_INTF_BT601 = 1, VI_INTF_DIGITAL_CAMERA = 2, VI_INTF_BT1120 = 4, VI_INTF_MIPI = 5,
       VI_INTF_LVDS = 6 };

// Device attributes: 37 words.
typedef struct {
  int32_t intfMode;        // 0: VI_INTF_*
  int32_t workMode;        // 1
  uint32_t compMask[2];    // 2, 3
  int32_t scanMode;        // 4: 1 progressive
  int32_t adChnId[4];      // 5-8: analogue-decoder channels, -1 none
  int32_t dataSeq;         // 9
  int32_t syncTiming[15];  // 10-24: sync timing block (parallel inputs only)
  int32_t dataPath;        // 25: 1 through the ISP
  int32_t inputDataType;   // 26: 1 raw/RGB
  int32_t dataRev;         // 27
  MppRect devRect;         // 28-31: capture rectangle
  MppSize basSize;         // 32, 33: scaled size
  int32_t basRephase;      // 34
  int32_t reserved[2];     // 35, 36
} ViDevAttr;

typedef struct {
  int32_t wdrMode;
  int32_t compress;
} ViWdrAttr;

// Channel attributes: 13 words.
typedef struct {
  MppRect capRect;
  MppSize destSize;
  int32_t capSel;        // 2 both fields
  int32_t pixFormat;     // 23
  int32_t compressMode;  // 0 none
  int32_t mirror;
  int32_t flip;
  int32_t srcFrameRate;  // -1: no frame-rate control
  int32_t dstFrameRate;
} ViChnAttr;

// User picture: shown instead of the sensor's picture while enabled.
enum { VI_USERPIC_MODE_PIC = 0, VI_USERPIC_MODE_BGC = 1 };
typedef struct {
  int32_t pub;      // one picture for every channel
  int32_t mode;     // VI_USERPIC_MODE_*
  uint32_t bgColor; // 0xRRGGBB for VI_USERPIC_MODE_BGC
  MppVideoFrameInfo frame;  // for VI_USERPIC_MODE_PIC
} ViUserPic;

// Lens distortion correction.
typedef struct {
  int32_t enable;
  int32_t viewType;
  int32_t centerXOffset;
  int32_t centerYOffset;
  int32_t ratio;  // 0..511
} ViLdcAttr;

// Colour adjustment of a VI device's output (colour-space conversion):
// each value 0..100, 50 neutral.
typedef struct {
  int32_t matrix;     // conversion matrix: 0 BT.601, 1 BT.709
  uint32_t luma;
  uint32_t contrast;
  uint32_t hue;
  uint32_t satu;
} ViCscAttr;

int32_t HI_MPI_VI_SetDevAttr(int32_t dev, const ViDevAttr* attr);
int32_t HI_MPI_VI_GetDevAttr(int32_t dev, ViDevAttr* attr);
int32_t HI_MPI_VI_SetWDRAttr(int32_t dev, const ViWdrAttr* attr);
int32_t HI_MPI_VI_EnableDev(int32_t dev);
int32_t HI_MPI_VI_DisableDev(int32_t dev);
int32_t HI_MPI_VI_SetChnAttr(int32_t chn, const ViChnAttr* attr);
int32_t HI_MPI_VI_GetChnAttr(int32_t chn, ViChnAttr* attr);
int32_t HI_MPI_VI_EnableChn(int32_t chn);
int32_t HI_MPI_VI_DisableChn(int32_t chn);
int32_t HI_MPI_VI_SetRotate(int32_t chn, int32_t rotate);
int32_t HI_MPI_VI_SetUserPic(int32_t chn, const ViUserPic* pic);
int32_t HI_MPI_VI_EnableUserPic(int32_t chn);
int32_t HI_MPI_VI_DisableUserPic(int32_t chn);
int32_t HI_MPI_VI_SetLDCAttr(int32_t chn, const ViLdcAttr* attr);
int32_t HI_MPI_VI_GetLDCAttr(int32_t chn, ViLdcAttr* attr);
// Colour adjustment of a device: all 50 until set; values above 100 are refused.
int32_t HI_MPI_VI_SetCSCAttr(int32_t dev, const ViCscAttr* attr);
int32_t HI_MPI_VI_GetCSCAttr(int32_t dev, ViCscAttr* attr);

#ifdef __cplusplus
}
#endif
