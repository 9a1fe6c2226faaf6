// Audio encoder and decoder channels, the bindings between the audio
// modules, and G.711 A-law expansion.
#include <stdio.h>

#include "media/audio.h"
#include "platform/mpp/mpp_sys.h"

namespace {
// Buffer depths passed as u32BufSize of the encoder and decoder channels respectively.
constexpr uint32_t kAencBufFrames = 30;
constexpr uint32_t kAdecBufFrames = 20;
constexpr int32_t kG726RateCode = 7;
constexpr int32_t kAdpcmType = 0;

// Kept at namespace scope so the pointer PayloadAttr hands out stays valid after it returns and
// while channels hold it.
const AUDIO_G726_ATTR_S kG726Attr = {kG726RateCode};
const AUDIO_ADPCM_ATTR_S kAdpcmAttr = {kAdpcmType};

// The payload's own attributes; false for a payload the layer does not know.
bool PayloadAttr(int32_t enType, const void** ppValue) {
  // G.711 and LPCM take no extra attributes and get a null pValue; an unknown type returns false
  // and leaves *ppValue untouched.
  switch (enType) {
    case AUDIO_PT_G711A:
    case AUDIO_PT_G711U:
    case AUDIO_PT_LPCM:
      *ppValue = nullptr;
      return true;
    case AUDIO_PT_G726:
      *ppValue = &kG726Attr;
      return true;
    case AUDIO_PT_ADPCMA:
      *ppValue = &kAdpcmAttr;
      return true;
    default:
      return false;
  }
}

int Bind(bool bBind, int32_t srcMod, int32_t srcDev, int32_t srcChn, int32_t dstMod, int32_t dstDev, int32_t dstChn) {
  MppChn stSrc = {srcMod, srcDev, srcChn};
  MppChn stDst = {dstMod, dstDev, dstChn};
  // One helper for both directions, so each bind and its matching unbind pass identical source and
  // destination triples.
  return bBind ? HI_MPI_SYS_Bind(&stSrc, &stDst) : HI_MPI_SYS_UnBind(&stSrc, &stDst);
}
}  // namespace

int SAMPLE_COMM_AUDIO_StartAenc(int32_t s32AencChnCnt, uint32_t u32AencPtNumPerFrm, int32_t enType) {
  AENC_CHN_ATTR_S stAttr = {};
  stAttr.s32Type = enType;
  stAttr.u32PtNumPerFrm = u32AencPtNumPerFrm;
  stAttr.u32BufSize = kAencBufFrames;
  // The payload type is checked before any channel exists, so an invalid type creates nothing.
  if (!PayloadAttr(enType, &stAttr.pValue)) {
    printf("%s: invalid aenc payload type:%d\n", __FUNCTION__, enType);
    return -1;
  }
  // Channels 0 to count-1 all get the same attributes; a count of 0 or less creates none and
  // returns 0, and the first failure returns that platform error at once.
  for (int32_t i = 0; i < s32AencChnCnt; i++) {
    int32_t ret = HI_MPI_AENC_CreateChn(i, &stAttr);
    if (ret != 0) {
      printf("%s: HI_MPI_AENC_CreateChn(%d) failed with %#x!\n", __FUNCTION__, i, ret);
      return ret;
    }
  }
  return 0;
}

int SAMPLE_COMM_AUDIO_StopAenc(int32_t s32AencChnCnt) {
  // Destroys channels 0 to count-1 in order and stops at the first failure, returning its error
  // code.
  for (int32_t i = 0; i < s32AencChnCnt; i++) {
    int32_t ret = HI_MPI_AENC_DestroyChn(i);
    if (ret != 0) {
      printf("%s: HI_MPI_AENC_DestroyChn(%d) failed with %#x!\n", __FUNCTION__, i, ret);
      return ret;
    }
  }
  return 0;
}

int SAMPLE_COMM_AUDIO_StartAdec(int32_t AdChn, int32_t enType) {
  ADEC_CHN_ATTR_S stAttr = {};
  stAttr.s32Type = enType;
  stAttr.u32BufSize = kAdecBufFrames;
  stAttr.s32Mode = enType == AUDIO_PT_LPCM ? 0 : 1;  // raw PCM goes in whole frames
  if (!PayloadAttr(enType, &stAttr.pValue)) {
    printf("%s: invalid adec payload type:%d\n", __FUNCTION__, enType);
    return -1;
  }
  int32_t ret = HI_MPI_ADEC_CreateChn(AdChn, &stAttr);
  if (ret != 0) {
    printf("%s: HI_MPI_ADEC_CreateChn(%d) failed with %#x!\n", __FUNCTION__, AdChn, ret);
    return ret;
  }
  return 0;
}

int SAMPLE_COMM_AUDIO_StopAdec(int32_t AdChn) {
  int32_t ret = HI_MPI_ADEC_DestroyChn(AdChn);
  if (ret != 0) {
    printf("%s: HI_MPI_ADEC_DestroyChn(%d) failed with %#x!\n", __FUNCTION__, AdChn, ret);
    return ret;
  }
  return 0;
}

int SAMPLE_COMM_AUDIO_AoBindAdec(int32_t AoDev, int32_t AoChn, int32_t AdChn) {
  // The decoder channel is the source and the output channel the sink; the decoder side always
  // uses device 0.
  return Bind(true, MPP_MOD_ADEC, 0, AdChn, MPP_MOD_AO, AoDev, AoChn);
}

int SAMPLE_COMM_AUDIO_AoUnbindAdec(int32_t AoDev, int32_t AoChn, int32_t AdChn) {
  return Bind(false, MPP_MOD_ADEC, 0, AdChn, MPP_MOD_AO, AoDev, AoChn);
}

int SAMPLE_COMM_AUDIO_AoBindAi(int32_t AiDev, int32_t AiChn, int32_t AoDev, int32_t AoChn) {
  return Bind(true, MPP_MOD_AI, AiDev, AiChn, MPP_MOD_AO, AoDev, AoChn);
}

int SAMPLE_COMM_AUDIO_AoUnbindAi(int32_t AiDev, int32_t AiChn, int32_t AoDev, int32_t AoChn) {
  return Bind(false, MPP_MOD_AI, AiDev, AiChn, MPP_MOD_AO, AoDev, AoChn);
}

int SAMPLE_COMM_AUDIO_AencBindAi(int32_t AiDev, int32_t AiChn, int32_t AeChn) {
  // The input channel feeds encoder channel AeChn, addressed on device 0.
  return Bind(true, MPP_MOD_AI, AiDev, AiChn, MPP_MOD_AENC, 0, AeChn);
}

int SAMPLE_COMM_AUDIO_AencUnbindAi(int32_t AiDev, int32_t AiChn, int32_t AeChn) {
  return Bind(false, MPP_MOD_AI, AiDev, AiChn, MPP_MOD_AENC, 0, AeChn);
}

// An A-law byte (even bits inverted) holds a sign bit, a 3-bit segment and a
// 4-bit step; segment s > 0 spans 2^(s+4) with steps of 2^(s+3), segment 0
// is linear like segment 1.  The result is the middle of the step, scaled to
// 16 bits.
int16_t G711ADecodeSample(uint8_t u8Alaw) {
  const uint8_t u8Code = u8Alaw ^ 0x55;
  const int s32Segment = (u8Code >> 4) & 0x7;
  const int s32Step = u8Code & 0xF;
  // Worked cases: byte 0xD5 gives code 0x80, segment 0, step 0, magnitude (1)<<3 = 8; byte 0x2A
  // gives code 0x7F, segment 7, step 15, magnitude (63<<3)<<6 = 32256, which still fits int16.
  int s32Magnitude = s32Segment == 0 ? (2 * s32Step + 1) << 3 : ((2 * s32Step + 33) << 3) << (s32Segment - 1);
  // A set top bit yields the positive value, so 0xD5 decodes to +8 and 0x2A to -32256.
  return static_cast<int16_t>((u8Code & 0x80) ? s32Magnitude : -s32Magnitude);
}

int G711ADecodeBuffer(int16_t* ps16Out, const uint8_t* pu8In, int count) {
  for (int i = 0; i < count; i++) ps16Out[i] = G711ADecodeSample(pu8In[i]);
  // Returns the bytes written, two per input byte: 160 A-law bytes give 320; a count of 0 writes
  // nothing and returns 0.
  return 2 * count;
}
