// Encoder layer of the sample-style media code: channel attributes per
// payload and rate-control mode, GOP attributes, start and stop of encoder
// channels, and their bindings to video processing channels.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/mpp/venc.h"

// Source frame rate of the last start of encoder channel 0 (initially 25);
// the USB video source's starts, on their own thread, use it as theirs.
extern std::atomic<int32_t> g_s32VencSrcFrmRate;

// Error code of an unsupported payload.
constexpr int32_t kVencErrPayload = static_cast<int32_t>(0xA0088008);

// Everything a channel's attribute record is built from.
struct VencAttrRequest {
  int32_t payload;    // 26, 96, 265, 1002
  int32_t rcMode;     // 0 constant, 1 variable, 2 adaptive, 3 fixed quantiser
  int32_t profile;
  uint32_t width;
  uint32_t height;
  uint32_t srcFrmRate;  // S
  uint32_t dstFrmRate;  // T
  uint32_t bitRate;     // B, kbit/s
  uint32_t gop;         // G
  // Target frame rate of the MJPEG variable-bit-rate record (the USB starts
  // use 5); 0 means T.
  uint32_t mjpegVbrDstFrmRate;
};

// Builds the channel attributes; 0, kVencErrPayload for an unknown payload,
// or -1 (after a message for MJPEG) for a mode the payload does not have.
int32_t SAMPLE_COMM_VENC_BuildChnAttr(const VencAttrRequest* req, const MppVencGopAttr* gopAttr,
                                      MppVencChnAttr* attr);
// Built-in bit rate (kbit/s) of the USB starts by payload, rate-control mode
// and picture-size code; 0 when the mode has none (fixed quantiser, JPEG).
uint32_t SAMPLE_COMM_VENC_UvcBitRate(int32_t payload, int32_t rcMode, int32_t picSize);

// GOP attributes of a GOP mode (0..3); 0, or -1 after a message.
int32_t SAMPLE_COMM_VENC_GetGopAttr(int32_t gopMode, MppVencGopAttr* gopAttr, int32_t norm);

// Creates channel chn and starts its picture reception; sets its started flag.
// 0; -1; kVencErrPayload; or the platform's error of the channel creation.
int32_t SAMPLE_COMM_VENC_Start2(int32_t chn, int32_t payload, int32_t norm, int32_t picSize, int32_t rcMode,
                                int32_t profile, int32_t dstFrmRate, int32_t srcFrmRate, int32_t bitRate,
                                int32_t gop, const MppVencGopAttr* gopAttr);
// As Start2 with the source rate of g_s32VencSrcFrmRate, the built-in bit
// rates and the frame rate limited to frmRateLimit.
int32_t SAMPLE_COMM_VENC_StartUVC(int32_t chn, int32_t payload, int32_t norm, int32_t picSize, int32_t rcMode,
                                  int32_t profile, const MppVencGopAttr* gopAttr, int32_t frmRateLimit);
// StartUVC at a given picture size (the USB host's, which may have no
// picture-size code); picSize still picks the built-in bit rate.
int32_t SAMPLE_COMM_VENC_StartUVCSize(int32_t chn, int32_t payload, int32_t norm, int32_t picSize,
                                      const MppSize* size, int32_t rcMode, int32_t profile,
                                      const MppVencGopAttr* gopAttr, int32_t frmRateLimit);
// StartUVC without the limit.
int32_t SAMPLE_COMM_VENC_Start(int32_t chn, int32_t payload, int32_t norm, int32_t picSize, int32_t rcMode,
                               int32_t profile, const MppVencGopAttr* gopAttr);
// Stops reception, destroys the channel and clears its started flag; 0 / -1.
int32_t SAMPLE_COMM_VENC_Stop(int32_t chn);

// Binding video processing (group, channel) -> encoder channel; 0 / -1.
int32_t SAMPLE_COMM_VENC_BindVpss(int32_t vencChn, int32_t vpssGrp, int32_t vpssChn);
int32_t SAMPLE_COMM_VENC_UnBindVpss(int32_t vencChn, int32_t vpssGrp, int32_t vpssChn);
// Offered and not used by the system.
int32_t SAMPLE_COMM_VENC_BindVo(int32_t voDev, int32_t voChn, int32_t vencChn);
int32_t SAMPLE_COMM_VENC_UnBindVo(int32_t vencChn, int32_t voDev, int32_t voChn);
int32_t SAMPLE_COMM_VENC_BindVdec(int32_t vdecChn, int32_t vencChn);
int32_t SAMPLE_COMM_VENC_UnBindVdec(int32_t vdecChn, int32_t vencChn);
int32_t SAMPLE_COMM_VENC_MemConfig(void);
// Reads one planar YUV 4:2:0 frame: height lines of width bytes into the
// luma plane at its stride, then height/2 lines of width/2 bytes into each
// chroma plane at the chroma stride.  0, or -1 on a short read.
int32_t SAMPLE_COMM_VENC_ReadOneFrame(FILE* fp, uint8_t* y, uint8_t* u, uint8_t* v, uint32_t width,
                                      uint32_t height, uint32_t stride, uint32_t strideC);
// Rewrites two planar chroma planes (stride/2 x height/2 bytes each) as
// byte pairs, the second plane's byte first, filling the first plane's area
// and then the second's.  0 / -1.
int32_t SAMPLE_COMM_VENC_PlanToSemi(uint8_t* u, uint8_t* v, uint32_t stride, uint32_t height);
