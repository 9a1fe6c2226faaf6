// Common types of the media platform stand-in: module numbers, 32-bit error
// codes, geometry and the video frame record that travels the bind graph.
// Every record here is an in-process record: sizes follow sizeof and
// addresses are carried as pointers.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Module numbers, as used in bindings, memory-zone calls and error codes.
enum {
  MPP_MOD_VB = 1,
  MPP_MOD_SYS = 2,
  MPP_MOD_RGN = 3,
  MPP_MOD_VDEC = 5,
  MPP_MOD_GROUP = 6,
  MPP_MOD_VPSS = 7,
  MPP_MOD_VENC = 8,
  MPP_MOD_VO = 15,
  MPP_MOD_VI = 16,
  MPP_MOD_ISP = 17,
  MPP_MOD_VGS = 18,
  MPP_MOD_IVE = 19,
  MPP_MOD_AI = 21,
  MPP_MOD_AO = 22,
  MPP_MOD_AENC = 23,
  MPP_MOD_ADEC = 24,
};

// Error codes are 0xA0MM8EEE: module MM, level 4 (error), code EEE.
#define MPP_ERR(mod, code) ((int32_t)(0xA0008000u | ((uint32_t)(mod) << 16) | (uint32_t)(code)))
enum {
  MPP_EC_INVALID_DEVID = 1,
  MPP_EC_INVALID_CHNID = 2,
  MPP_EC_ILLEGAL_PARAM = 3,
  MPP_EC_EXIST = 4,
  MPP_EC_UNEXIST = 5,
  MPP_EC_NULL_PTR = 6,
  MPP_EC_NOT_CONFIG = 7,
  MPP_EC_NOT_SUPPORT = 8,
  MPP_EC_NOT_PERM = 9,
  MPP_EC_NOMEM = 12,
  MPP_EC_NOBUF = 13,
  MPP_EC_BUF_EMPTY = 14,
  MPP_EC_BUF_FULL = 15,
  MPP_EC_SYS_NOTREADY = 16,
  MPP_EC_BUSY = 18,
};

// Pixel formats of frames and bitmaps.
enum {
  MPP_PIXEL_ARGB1555 = 8,
  MPP_PIXEL_YUV_SP422 = 22,  // semi-planar 4:2:2, two bytes per pixel
  MPP_PIXEL_YUV_SP420 = 23,  // semi-planar 4:2:0, V first (NV21)
  MPP_PIXEL_YUV_400 = 24,    // luma only
  MPP_PIXEL_RAW16 = 32,      // sensor raw, one 16-bit sample per pixel
};

typedef struct {
  int32_t modId;
  int32_t devId;
  int32_t chnId;
} MppChn;

typedef struct {
  uint32_t width;
  uint32_t height;
} MppSize;

typedef struct {
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
} MppRect;

typedef struct {
  int32_t x;
  int32_t y;
} MppPoint;

// One video frame.  Planes: [0] luma, [1] interleaved chroma (V, U pairs for
// format 23); [2] unused.  Physical addresses are the simulated ones that
// HI_MPI_SYS_Mmap resolves; virtual addresses are usable directly.
typedef struct {
  uint32_t width;
  uint32_t height;
  int32_t field;          // 0 frame
  int32_t pixelFormat;    // MPP_PIXEL_*
  int32_t videoFormat;    // 0 linear, 1 tiled
  int32_t compressMode;   // 0 none; the stand-in's pixels are always plain,
                          // a test can have frames marked compressed
                          // (MppVpssSimMarkCompressed)
  uint32_t phyAddr[3];
  void* virAddr[3];
  uint32_t stride[3];     // bytes per line of each plane
  uint64_t pts;           // microseconds, on the base of HI_MPI_SYS_InitPtsBase
  uint32_t timeRef;       // frame number x 2, per source
  uint32_t privateData;   // the producing pipe
} MppVideoFrame;

typedef struct {
  MppVideoFrame frame;
  uint32_t poolId;
  int32_t modId;  // module that produced the frame
} MppVideoFrameInfo;

#ifdef __cplusplus
}
#endif
