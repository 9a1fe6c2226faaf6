// Video encoder of the media platform stand-in: encoder channels bound
// behind video processing channels, each encoding the pictures it receives
// with a real codec (H.264, H.265, JPEG, MJPEG) into a bounded queue of
// encoded frames that the application reads pack by pack.
//
// Every channel number has one pollable descriptor for the life of the
// process (valid before the channel exists and across destroy/create): it is
// readable while encoded frames are waiting.  All calls are safe from any
// thread; a call on a channel that does not exist returns an error code.
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MPP_VENC_MAX_CHN 16

// Payload codes.
enum {
  MPP_PT_JPEG = 26,
  MPP_PT_H264 = 96,
  MPP_PT_H265 = 265,
  MPP_PT_MJPEG = 1002,
};

// Rate-control mode codes.
enum {
  MPP_VENC_RC_H264CBR = 1,
  MPP_VENC_RC_H264VBR = 2,
  MPP_VENC_RC_H264AVBR = 3,
  MPP_VENC_RC_H264FIXQP = 5,
  MPP_VENC_RC_MJPEGCBR = 7,
  MPP_VENC_RC_MJPEGVBR = 8,
  MPP_VENC_RC_MJPEGFIXQP = 9,
  MPP_VENC_RC_H265CBR = 10,
  MPP_VENC_RC_H265VBR = 11,
  MPP_VENC_RC_H265AVBR = 12,
  MPP_VENC_RC_H265FIXQP = 14,
};

// Encoder attributes per payload (H.264 and H.265 share one layout).
typedef struct {
  uint32_t maxPicWidth;
  uint32_t maxPicHeight;
  uint32_t bufSize;  // stream buffer bytes
  uint32_t profile;  // H.264: 0 baseline, 1 main, 2 high; H.265: 0 main
  uint32_t byFrame;  // 1: frames are got whole
  uint32_t picWidth;
  uint32_t picHeight;
} MppVencAttrH26x;

typedef struct {
  uint32_t maxPicWidth;
  uint32_t maxPicHeight;
  uint32_t bufSize;
  uint32_t byFrame;
  uint32_t picWidth;
  uint32_t picHeight;
} MppVencAttrMjpeg;

typedef struct {
  uint32_t maxPicWidth;
  uint32_t maxPicHeight;
  uint32_t bufSize;
  uint32_t byFrame;
  uint32_t picWidth;
  uint32_t picHeight;
  uint32_t supportDcf;  // 1: embed an EXIF thumbnail
} MppVencAttrJpeg;

typedef struct {
  int32_t payload;  // MPP_PT_*
  union {
    MppVencAttrH26x h264;
    MppVencAttrH26x h265;
    MppVencAttrMjpeg mjpeg;
    MppVencAttrJpeg jpeg;
  };
} MppVencAttr;

// Rate-control records (frame rates in pictures per second, bit rates in
// kbit/s).  H.265 uses the H.264 layouts.
typedef struct {
  uint32_t gop;
  uint32_t statTime;
  uint32_t srcFrameRate;
  uint32_t dstFrameRate;
  uint32_t bitRate;
  uint32_t fluctuateLevel;
} MppVencH26xCbr;

typedef struct {
  uint32_t gop;
  uint32_t statTime;
  uint32_t srcFrameRate;
  uint32_t dstFrameRate;
  uint32_t maxBitRate;
  uint32_t maxQp;
  uint32_t minQp;
  uint32_t minIQp;
} MppVencH26xVbr;

typedef struct {
  uint32_t gop;
  uint32_t statTime;
  uint32_t srcFrameRate;
  uint32_t dstFrameRate;
  uint32_t maxBitRate;
} MppVencH26xAvbr;

typedef struct {
  uint32_t gop;
  uint32_t srcFrameRate;
  uint32_t dstFrameRate;
  uint32_t iQp;
  uint32_t pQp;
  uint32_t bQp;
} MppVencH26xFixQp;

typedef struct {
  uint32_t statTime;
  uint32_t srcFrameRate;
  uint32_t dstFrameRate;
  uint32_t bitRate;
  uint32_t fluctuateLevel;
} MppVencMjpegCbr;

typedef struct {
  uint32_t statTime;
  uint32_t srcFrameRate;
  uint32_t dstFrameRate;
  uint32_t maxBitRate;
  uint32_t maxQfactor;
  uint32_t minQfactor;
} MppVencMjpegVbr;

typedef struct {
  uint32_t srcFrameRate;
  uint32_t dstFrameRate;
  uint32_t qfactor;
} MppVencMjpegFixQp;

typedef struct {
  int32_t rcMode;  // MPP_VENC_RC_*; unused for JPEG
  union {
    MppVencH26xCbr h264Cbr;
    MppVencH26xVbr h264Vbr;
    MppVencH26xAvbr h264Avbr;
    MppVencH26xFixQp h264FixQp;
    MppVencH26xCbr h265Cbr;
    MppVencH26xVbr h265Vbr;
    MppVencH26xAvbr h265Avbr;
    MppVencH26xFixQp h265FixQp;
    MppVencMjpegCbr mjpegCbr;
    MppVencMjpegVbr mjpegVbr;
    MppVencMjpegFixQp mjpegFixQp;
  };
} MppVencRcAttr;

// GOP structure: a mode and three mode-specific values.  The stand-in codes
// every mode as I and P frames (no B-frames); key frames come every `gop` of
// the rate-control record.
typedef struct {
  int32_t gopMode;  // 0 normal P, 1 dual P, 2 smart P, 3 bi-predictive B
  union {
    struct {
      int32_t ipQpDelta;
    } normalP;
    struct {
      uint32_t spInterval;
      int32_t spQpDelta;
      int32_t ipQpDelta;
    } dualP;
    struct {
      uint32_t bgInterval;
      int32_t bgQpDelta;
      int32_t viQpDelta;
    } smartP;
    struct {
      uint32_t bFrameNum;
      int32_t bQpDelta;
      int32_t ipQpDelta;
    } bipredB;
    int32_t value[3];
  };
} MppVencGopAttr;

typedef struct {
  MppVencAttr venc;
  MppVencRcAttr rc;
  MppVencGopAttr gop;
} MppVencChnAttr;

// One pack of an encoded frame: for H.264/H.265 one NAL unit with its 4-byte
// start code; the data begins `offset` bytes into the pack.
typedef struct {
  uint32_t phyAddr;
  uint8_t* addr;  // first byte of the pack
  uint32_t len;   // bytes of the pack, offset included
  uint64_t pts;   // microseconds on the platform's time-stamp base
  int32_t frameEnd;
  int32_t dataType;  // NAL unit type (H.264: 7 SPS, 8 PPS, 6 SEI, 5 IDR, 1 P;
                     // H.265: 32 VPS, 33 SPS, 34 PPS, 39 SEI, 19/20 IDR, 1 P);
                     // JPEG: 1 headers, 2 scan, 3 filler
  uint32_t offset;
} MppVencPack;

// One encoded frame as got: the caller supplies `packs` with room for
// `packCount` packs (the current pack count of HI_MPI_VENC_Query).
typedef struct {
  MppVencPack* packs;
  uint32_t packCount;
  uint32_t seq;       // frame number of the channel
  uint32_t picBytes;  // payload bytes of the frame
  int32_t refType;    // temporal layer of the frame (0: base layer)
  int32_t keyFrame;   // 1 for IDR frames and JPEG pictures
} MppVencStream;

typedef struct {
  uint32_t leftPics;          // pictures received and not yet encoded
  uint32_t leftStreamBytes;   // bytes of the frames waiting
  uint32_t leftStreamFrames;  // frames waiting
  uint32_t curPacks;          // packs of the next frame to get (0: none)
  int32_t leftRecvPics;       // pictures still to receive (-1: no limit)
  uint32_t leftEncPics;
} MppVencChnStat;

typedef struct {
  int32_t recvPicNum;  // pictures to receive, then stop (-1: no limit)
} MppVencRecvPicParam;

typedef struct {
  uint32_t phyAddr;
  void* userAddr;
  uint32_t bufSize;
} MppVencStreamBufInfo;

int32_t HI_MPI_VENC_CreateChn(int32_t chn, const MppVencChnAttr* attr);
int32_t HI_MPI_VENC_DestroyChn(int32_t chn);
int32_t HI_MPI_VENC_GetChnAttr(int32_t chn, MppVencChnAttr* attr);
int32_t HI_MPI_VENC_StartRecvPic(int32_t chn);
// Receives recvPicNum pictures, then stops receiving by itself.
int32_t HI_MPI_VENC_StartRecvPicEx(int32_t chn, const MppVencRecvPicParam* param);
int32_t HI_MPI_VENC_StopRecvPic(int32_t chn);
// The channel's descriptor (>= 0), or an error code for a bad channel number.
int32_t HI_MPI_VENC_GetFd(int32_t chn);
int32_t HI_MPI_VENC_Query(int32_t chn, MppVencChnStat* stat);
// Takes the oldest waiting frame.  milliSec: -1 waits until a frame comes,
// 0 returns at once, > 0 waits at most that many milliseconds.  Returns the
// empty-buffer error when nothing came, the unexist error when the channel
// is (or becomes) destroyed.
int32_t HI_MPI_VENC_GetStream(int32_t chn, MppVencStream* stream, int32_t milliSec);
int32_t HI_MPI_VENC_ReleaseStream(int32_t chn, MppVencStream* stream);
// The next encoded picture becomes an IDR frame with its parameter sets.
int32_t HI_MPI_VENC_RequestIDR(int32_t chn, int32_t instant);
int32_t HI_MPI_VENC_GetStreamBufInfo(int32_t chn, MppVencStreamBufInfo* info);

#ifdef __cplusplus
}
#endif
