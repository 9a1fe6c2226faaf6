// Start and stop of audio input and output devices.
#include <stdio.h>

#include "media/audio.h"

namespace {
// Voice-quality types: 1 talk, 2 high fidelity, 3 record, 0 none.
constexpr int32_t kVqeNone = 0;
// The only voice-quality type StartAo applies to an output.
constexpr int32_t kVqeTalk = 1;
// The upper end of the types SetAiVqe accepts.
constexpr int32_t kVqeRecord = 3;

// Returns -1 for a type outside 0..3, and 0 for type none without calling the chip. Any other type
// sets the attributes and returns the MPI result.
int32_t SetAiVqe(int32_t aiDev, int32_t aiChn, int32_t type, const void* attr) {
  if (type < kVqeNone || type > kVqeRecord) return -1;
  if (type == kVqeNone) return 0;
  // Talk enhancement cancels the echo of output device 0, same channel.
  return HI_MPI_AI_SetVqeAttr(aiDev, aiChn, 0, aiChn, type, attr);
}
}  // namespace

// Order: public attributes, device enable, then for each channel the channel, resampling and voice
// quality. It returns the MPI code of the first failing step. Steps done before that failure stay
// done, so the caller sees a partly started device.
int SAMPLE_COMM_AUDIO_StartAi(int32_t AiDevId, int32_t s32AiChnCnt, AIO_ATTR_S* pstAioAttr,
                              uint32_t enOutSampleRate, int32_t bResampleEn, const void* pstAiVqeAttr,
                              int32_t u32AiVqeType) {
  int32_t ret = HI_MPI_AI_SetPubAttr(AiDevId, pstAioAttr);
  if (ret != 0) {
    printf("%s: HI_MPI_AI_SetPubAttr(%d) failed with %#x\n", __FUNCTION__, AiDevId, ret);
    return ret;
  }
  ret = HI_MPI_AI_Enable(AiDevId);
  if (ret != 0) {
    printf("%s: HI_MPI_AI_Enable(%d) failed with %#x\n", __FUNCTION__, AiDevId, ret);
    return ret;
  }
  for (int32_t i = 0; i < s32AiChnCnt; i++) {
    ret = HI_MPI_AI_EnableChn(AiDevId, i);
    if (ret != 0) {
      printf("%s: HI_MPI_AI_EnableChn(%d,%d) failed with %#x\n", __FUNCTION__, AiDevId, i, ret);
      return ret;
    }
    // Only the value 1 turns resampling on; it converts the channel's frames to enOutSampleRate.
    if (bResampleEn == 1) {
      ret = HI_MPI_AI_EnableReSmp(AiDevId, i, enOutSampleRate);
      if (ret != 0) {
        printf("%s: HI_MPI_AI_EnableReSmp(%d,%d) failed with %#x\n", __FUNCTION__, AiDevId, i, ret);
        return ret;
      }
    }
    // Without attributes no voice quality is set, whatever the type. Type none with attributes
    // passes SetAiVqe and skips the enable.
    if (pstAiVqeAttr != nullptr) {
      ret = SetAiVqe(AiDevId, i, u32AiVqeType, pstAiVqeAttr);
      if (ret != 0) {
        printf("%s: SetAiVqe%d(%d,%d) failed with %#x\n", __FUNCTION__, u32AiVqeType, AiDevId, i, ret);
        return ret;
      }
      if (u32AiVqeType != kVqeNone) {
        ret = HI_MPI_AI_EnableVqe(AiDevId, i);
        if (ret != 0) {
          printf("%s: HI_MPI_AI_EnableVqe(%d,%d) failed with %#x\n", __FUNCTION__, AiDevId, i, ret);
          return ret;
        }
      }
    }
  }
  return 0;
}

// Same order as StartAi. Device, channel and resampling failures return -1, while a voice-quality
// failure returns the MPI code.
int SAMPLE_COMM_AUDIO_StartAo(int32_t AoDevId, int32_t s32AoChnCnt, AIO_ATTR_S* pstAioAttr,
                              uint32_t enInSampleRate, int32_t bResampleEn, const void* pstAoVqeAttr,
                              int32_t u32AoVqeType) {
  int32_t ret = HI_MPI_AO_SetPubAttr(AoDevId, pstAioAttr);
  if (ret != 0) {
    printf("%s: HI_MPI_AO_SetPubAttr(%d) failed with %#x!\n", __FUNCTION__, AoDevId, ret);
    return -1;
  }
  ret = HI_MPI_AO_Enable(AoDevId);
  if (ret != 0) {
    printf("%s: HI_MPI_AO_Enable(%d) failed with %#x!\n", __FUNCTION__, AoDevId, ret);
    return -1;
  }
  for (int32_t i = 0; i < s32AoChnCnt; i++) {
    ret = HI_MPI_AO_EnableChn(AoDevId, i);
    if (ret != 0) {
      printf("%s: HI_MPI_AO_EnableChn(%d) failed with %#x!\n", __FUNCTION__, i, ret);
      return -1;
    }
    if (bResampleEn == 1) {
      // Disabling first replaces a resampler left from an earlier start; its result is ignored
      // because there may be none to disable.
      HI_MPI_AO_DisableReSmp(AoDevId, i);
      ret = HI_MPI_AO_EnableReSmp(AoDevId, i, enInSampleRate);
      if (ret != 0) {
        printf("%s: HI_MPI_AO_EnableReSmp(%d,%d) failed with %#x!\n", __FUNCTION__, AoDevId, i, ret);
        return -1;
      }
    }
    // Only the talk type is applied to outputs; other types with attributes are passed over
    // without a message.
    if (pstAoVqeAttr != nullptr && u32AoVqeType == kVqeTalk) {
      ret = HI_MPI_AO_SetVqeAttr(AoDevId, i, u32AoVqeType, pstAoVqeAttr);
      // The enable runs only after the attributes were accepted. Either failure is printed once
      // with the code of the step that failed.
      if (ret == 0) ret = HI_MPI_AO_EnableVqe(AoDevId, i);
      if (ret != 0) {
        printf("%s: SetAoVqe%d(%d,%d) failed with %#x\n", __FUNCTION__, u32AoVqeType, AoDevId, i, ret);
        return ret;
      }
    }
  }
  return 0;
}

// Undoes StartAi in reverse: per channel resampling, voice quality and the channel, then the
// device. The flags should say what was enabled, because each disable runs only for flag value 1.
// The first failure returns at once and leaves the rest enabled.
int SAMPLE_COMM_AUDIO_StopAi(int32_t AiDevId, int32_t s32AiChnCnt, int32_t bResampleEn, int32_t bVqeEn) {
  int32_t ret;
  for (int32_t i = 0; i < s32AiChnCnt; i++) {
    if (bResampleEn == 1) {
      ret = HI_MPI_AI_DisableReSmp(AiDevId, i);
      if (ret != 0) {
        printf("[Func]:%s [Line]:%d [Info]:%s\n", __FUNCTION__, __LINE__, "failed");
        return ret;
      }
    }
    if (bVqeEn == 1) {
      ret = HI_MPI_AI_DisableVqe(AiDevId, i);
      if (ret != 0) {
        printf("[Func]:%s [Line]:%d [Info]:%s\n", __FUNCTION__, __LINE__, "failed");
        return ret;
      }
    }
    ret = HI_MPI_AI_DisableChn(AiDevId, i);
    if (ret != 0) {
      printf("[Func]:%s [Line]:%d [Info]:%s\n", __FUNCTION__, __LINE__, "failed");
      return ret;
    }
  }
  // The device is disabled only after all of its channels.
  ret = HI_MPI_AI_Disable(AiDevId);
  if (ret != 0) {
    printf("[Func]:%s [Line]:%d [Info]:%s\n", __FUNCTION__, __LINE__, "failed");
    return ret;
  }
  return 0;
}

// Same order and failure handling as StopAi, for an output device.
int SAMPLE_COMM_AUDIO_StopAo(int32_t AoDevId, int32_t s32AoChnCnt, int32_t bResampleEn, int32_t bVqeEn) {
  int32_t ret;
  for (int32_t i = 0; i < s32AoChnCnt; i++) {
    if (bResampleEn == 1) {
      ret = HI_MPI_AO_DisableReSmp(AoDevId, i);
      if (ret != 0) {
        printf("%s: HI_MPI_AO_DisableReSmp failed with %#x!\n", __FUNCTION__, ret);
        return ret;
      }
    }
    if (bVqeEn == 1) {
      ret = HI_MPI_AO_DisableVqe(AoDevId, i);
      if (ret != 0) {
        printf("[Func]:%s [Line]:%d [Info]:%s\n", __FUNCTION__, __LINE__, "failed");
        return ret;
      }
    }
    ret = HI_MPI_AO_DisableChn(AoDevId, i);
    if (ret != 0) {
      printf("%s: HI_MPI_AO_DisableChn failed with %#x!\n", __FUNCTION__, ret);
      return ret;
    }
  }
  ret = HI_MPI_AO_Disable(AoDevId);
  if (ret != 0) {
    printf("%s: HI_MPI_AO_Disable failed with %#x!\n", __FUNCTION__, ret);
    return ret;
  }
  return 0;
}
