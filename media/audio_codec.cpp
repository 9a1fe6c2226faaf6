// The chip's built-in audio codec (/dev/acodec).
#include <fcntl.h>
#include <stdio.h>

#include "media/audio.h"
#include "platform/host/ptz_devio.h"

namespace {
const char kAcodecDev[] = "/dev/acodec";
// Request codes for PtzDevIoctl: the reset passes no argument, and each of the other three passes
// a pointer to one int32_t.
constexpr unsigned long kAcodecSoftReset = 0x4100;
constexpr unsigned long kAcodecSetSampleRate = 0xC0044105;
constexpr unsigned long kAcodecSelectInput = 0xC0044106;
constexpr unsigned long kAcodecSetMicinVolume = 0xC0044101;

// The codec's rate group of a sample rate, -1 for a rate it cannot run.
int32_t RateGroup(uint32_t sampleRate) {
  // For example, 48000 gives group 26 and 22050 gives 25. A rate not listed, such as 0 or 44000,
  // gives -1.
  switch (sampleRate) {
    case 8000: case 11025: case 12000: return 24;
    case 16000: case 22050: case 24000: return 25;
    case 32000: case 44100: case 48000: return 26;
    case 64000: case 96000: return 27;
    default: return -1;
  }
}
}  // namespace

// Read once per codec configuration, so a new value only reaches the hardware on the next
// SAMPLE_INNER_CODEC_CfgAudio call; the atomic lets another thread store it without a data race.
std::atomic<int32_t> g_s32MicinVolume{10};

int SAMPLE_INNER_CODEC_CfgAudio(uint32_t sampleRate) {
  int fd = PtzDevOpen(kAcodecDev, O_RDWR);
  if (fd < 0) {
    printf("%s: can't open Acodec,%s\n", __FUNCTION__, kAcodecDev);
    return -1;
  }
  int ret = 0;
  // A failed reset is only logged and does not change the returned status.
  if (PtzDevIoctl(fd, kAcodecSoftReset, nullptr) != 0) printf("Reset audio codec error\n");

  int32_t group = RateGroup(sampleRate);
  // An unsupported rate skips only the rate request; input selection and mic volume are still
  // applied, but the call returns -1.
  if (group < 0) {
    printf("%s: not support enSample:%d\n", __FUNCTION__, static_cast<int>(sampleRate));
    ret = -1;
  } else if (PtzDevIoctl(fd, kAcodecSetSampleRate, &group) != 0) {
    printf("%s: set acodec sample rate failed\n", __FUNCTION__);
    ret = -1;
  }
  int32_t inputMode = 0;
  if (PtzDevIoctl(fd, kAcodecSelectInput, &inputMode) != 0) {
    printf("%s: select acodec input_mode failed\n", __FUNCTION__);
    ret = -1;
  }
  int32_t volume = g_s32MicinVolume.load();
  if (PtzDevIoctl(fd, kAcodecSetMicinVolume, &volume) != 0) {
    printf("%s: set acodec micin volume failed\n", __FUNCTION__);
    ret = -1;
  }
  // Every path after a successful open closes the device; ret is -1 if any of the three setting
  // requests failed.
  PtzDevClose(fd);
  return ret;
}

int SAMPLE_COMM_AUDIO_CfgAcodec(const AIO_ATTR_S* pstAioAttr) {
  // A null attribute block returns -1 before the device is opened.
  if (pstAioAttr == nullptr) return -1;
  int ret = SAMPLE_INNER_CODEC_CfgAudio(pstAioAttr->u32SampleRate);
  if (ret != 0) printf("%s:SAMPLE_INNER_CODEC_CfgAudio failed\n", __FUNCTION__);
  return ret;
}
