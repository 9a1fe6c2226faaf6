// Media platform bring-up.
#include "media/media_bringup.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/ca_param.h"
#include "app/startup.h"
#include "app/sysreg/hi_reg_access.h"
#include "media/media_comm.h"
#include "media/media_sys.h"
#include "media/media_vi.h"
#include "media/media_vpss_vo.h"
#include "media/audio.h"
#include "net/stream_sink.h"
#include "media/sample_comm_venc_stream.h"
#include "platform/host/ptz_runner.h"

const char kHdmiModuleLoad[] = "insmod /mnt/app/ko/extdrv/sil9024.ko";
// Set only after a full audio start; InitAudio reads it to tear down the previous audio before it
// starts again.
int g_bAudioStarted = 0;

namespace {

// The same mode goes into the VI start config and the VI-to-VPSS bind.
constexpr int32_t kViMode = 45;
// Picture size code per VPSS group, indexed by group number.
constexpr int32_t kGroupPicSize[3] = {17, 17, 4};
// Pool blocks are sized for 4:2:2 while the pipeline runs 4:2:0, so each block can also hold the
// smaller 4:2:0 frame.
constexpr int32_t kPixelFormatPools = MPP_PIXEL_YUV_SP422;
constexpr int32_t kPixelFormat = MPP_PIXEL_YUV_SP420;
constexpr int kHdmiSettleMs = 200;

// A bring-up step that leaves the camera without video ends the process.
// The status says so to the start script.
[[noreturn]] void Fatal() {
  // _exit skips stdio cleanup, so all streams are flushed first, or buffered log lines would be
  // lost.
  fflush(nullptr);
  _exit(kMediaFatalExitStatus);
}

// Any count other than 1, including 0, is treated as two sensors.
int32_t ViCount(const CAppContext* ctx) { return ctx->s32ViCount == 1 ? 1 : 2; }

int32_t VideoFrameRate(const CAppContext* ctx) {
  // Without a parameter block the video rate is taken as 30.
  return ctx->pCaParam != nullptr ? ctx->pCaParam->s32FrameRate : 30;
}

VpssGrpAttr GroupAttr(const MppSize& size) {
  VpssGrpAttr a;
  memset(&a, 0, sizeof a);
  a.maxWidth = size.width;
  a.maxHeight = size.height;
  a.pixFormat = kPixelFormat;
  a.options[5 - 3] = 1;
  a.options[7 - 3] = 2;
  a.options[11 - 3] = 1;
  return a;
}

bool HdmiTiming1080P50or60() { return g_enIntfSync == 9 || g_enIntfSync == 10; }

}  // namespace

// 25 and 50 fps give norm 0; 30 and 60 fps give 1; a rate of 0 also gives 0.
int32_t MediaNormOf(int32_t frameRate) { return frameRate % 25 == 0 ? 0 : 1; }

void MediaPoolConf(int32_t norm, MppVbConf* conf) {
  memset(conf, 0, sizeof *conf);
  conf->maxPoolCnt = 128;
  // Both common pools get the same block size, computed for a 1080p picture in the pool format,
  // and kMediaPoolBlocks blocks each.
  const uint32_t blk = SAMPLE_COMM_SYS_CalcPicVbBlkSize(norm, PIC_CODE_1080P, kPixelFormatPools, 64);
  for (int i = 0; i < 2; ++i) {
    conf->commPool[i].blkSize = blk;
    conf->commPool[i].blkCnt = kMediaPoolBlocks;
  }
}

MppRect MediaGroup1Crop(int32_t customerVariant, int32_t deviceType, int deviceType4Flag) {
  // Variant 34 with the flag set is checked first and gets a 1600x900 window at (160,170); every
  // other case gets a 1280x720 window.
  if (customerVariant == 34 && deviceType4Flag) return MppRect{160, 170, 1600, 900};
  if (customerVariant == 33 && deviceType == DEVICE_TYPE_JOV) return MppRect{320, 210, 1280, 720};
  return MppRect{320, 310, 1280, 720};
}

void MediaAioAttr(int32_t sampleRateCode, int32_t videoFrameRate, AIO_ATTR_S* attr) {
  memset(attr, 0, sizeof *attr);
  attr->u32SampleRate = AudioSampleRateOfCode(sampleRateCode);
  attr->u32BitWidth = AUDIO_BIT_WIDTH_16;
  attr->u32WorkMode = 0;
  attr->u32SoundMode = AUDIO_SOUND_MODE_STEREO;
  attr->u32ExtFlag = 0;
  // Audio frame count follows the video norm: 25 for 25 or 50 fps, 30 otherwise.
  attr->u32FrmNum = videoFrameRate % 25 == 0 ? 25 : 30;
  attr->u32PtNumPerFrm = 1024;
  // Two channels in stereo mode; InitAudio derives the per-device channel count by shifting this
  // value by the sound mode.
  attr->u32ChnCnt = 2;
  attr->u32ClkSel = 0;
}

uint64_t MediaPtsBase(CAppContext* ctx) {
  const int64_t ms = GetSysMsClock(ctx);
  // The millisecond clock is converted to microseconds and added to the base.
  return static_cast<uint64_t>(GetSysClockBaseUs() + ms * 1000);
}

void InitMppSystem(CAppContext* ctx) {
  MppVbConf conf;
  MediaPoolConf(MediaNormOf(VideoFrameRate(ctx)), &conf);
  int32_t ret = SAMPLE_COMM_SYS_Init(&conf);
  if (ret != 0) {
    MEDIA_PRT("system init failed with %d!\n", ret);
    // Without the system and its pools no video can run, so the process exits; the PTS base and
    // callbacks are set only after this succeeds.
    Fatal();
  }
  const uint64_t base = MediaPtsBase(ctx);
  // The PTS base result is only printed, never checked.
  ret = HI_MPI_SYS_InitPtsBase(base);
  // Registers the stream sink, PCM fetch and PTZ request handlers; the weak registry shown ignores
  // the third.
  SAMPLE_COMM_SetMediaCallback(StreamSinkCB, PcmFetchCB, PtzRequestCB);
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), pts base %llu ret %#x\n", __FUNCTION__, __LINE__,
         static_cast<unsigned long long>(base), static_cast<unsigned>(ret));
}

SampleViConfig MediaViConfig(const CAppContext* ctx) {
  // A null context reads a default-constructed one, so the frame rate falls back to 30.
  static const CAppContext kNone;
  if (ctx == nullptr) ctx = &kNone;
  SampleViConfig config = {};
  config.mode = kViMode;
  config.norm = MediaNormOf(VideoFrameRate(ctx));
  config.dual_sensor = ViCount(ctx) != 1 ? 1 : 0;
  return config;
}

void InitVi(CAppContext* ctx) {
  SampleViConfig config = MediaViConfig(ctx);
  if (SAMPLE_COMM_VI_StartVi(&config) != 0) {
    MEDIA_PRT("start vi failed!\n");
    Fatal();
  }
}

void InitVpss(CAppContext* ctx) {
  const int32_t norm = MediaNormOf(VideoFrameRate(ctx));
  const int32_t groups = ViCount(ctx);
  for (int32_t g = 0; g < groups; ++g) {
    MppSize size;
    if (SAMPLE_COMM_SYS_GetPicSize(norm, kGroupPicSize[g], &size) != 0) {
      MEDIA_PRT("SAMPLE_COMM_SYS_GetPicSize failed!\n");
      Fatal();
    }
    VpssGrpAttr attr = GroupAttr(size);
    int32_t ret;
    // Only group 1 starts with an absolute-coordinate crop window from MediaGroup1Crop; the other
    // groups see the full picture.
    if (g == 1) {
      VpssCropInfo crop = {1, VPSS_CROP_ABS_COOR,
                           MediaGroup1Crop(ctx->s32CustomerVariant, ctx->s32DeviceType, g_bDeviceType4)};
      ret = SAMPLE_COMM_VPSS_StartGroupEx(g, &attr, &crop);
    } else {
      ret = SAMPLE_COMM_VPSS_StartGroup(g, &attr);
    }
    if (ret != 0) {
      MEDIA_PRT("Start Vpss failed!\n");
      Fatal();
    }
  }
  // The bind needs the groups started above.
  if (SAMPLE_COMM_VI_BindVpss(kViMode) != 0) {
    MEDIA_PRT("Vi bind Vpss failed!\n");
    Fatal();
  }
  for (int32_t g = 0; g < groups; ++g) {
    MppSize size = {0, 0};
    if (g == 1) {
      // Group 1's channel is sized to 720p; group 0's channel follows the output timing.
      SAMPLE_COMM_SYS_GetPicSize(norm, PIC_CODE_720P, &size);
    } else {
      SAMPLE_COMM_VO_GetWH(g_enIntfSync, &size.width, &size.height, nullptr);
    }
    VpssChnAttr chnAttr;
    memset(&chnAttr, 0, sizeof chnAttr);
    chnAttr.srcFrameRate = -1;
    chnAttr.dstFrameRate = -1;
    VpssChnMode mode = {VPSS_CHN_MODE_USER, size.width, size.height, 0, kPixelFormat, 1};
    if (SAMPLE_COMM_VPSS_EnableChn(g, 1, &chnAttr, &mode, nullptr) != 0) {
      MEDIA_PRT("Enable vpss chn failed!\n");
      Fatal();
    }
    if (g == 0) {
      // Group 0 also enables channel 4 at the same size; InitVo binds output channel 0 to group 0,
      // channel 4.
      VpssExtChnAttr ext = {1, size.width, size.height, -1, -1, kPixelFormat, 1};
      if (SAMPLE_COMM_VPSS_EnableChn(g, 4, nullptr, nullptr, &ext) != 0) {
        MEDIA_PRT("Enable vpss chn failed!\n");
        Fatal();
      }
    }
  }
}

void InitVo(CAppContext*, int voChn) {
  const int32_t dev = 0, layer = 0;
  // The pixel clock register is written before the output device starts, and only for those two
  // timings.
  if (HdmiTiming1080P50or60()) HI_MPI_SYS_SetReg(kHdmiRegPixelClock, 2);
  VoPubAttr pub = {0xFF, 0x10, g_enIntfSync};
  if (SAMPLE_COMM_VO_StartDev(dev, &pub) != 0) {
    MEDIA_PRT("SAMPLE_COMM_VO_StartDev failed!\n");
    // Failures before the bind undo what was started and return without exiting; only a failed
    // bind ends the process.
    return;
  }
  uint32_t w = 0, h = 0, fps = 0;
  if (SAMPLE_COMM_VO_GetWH(g_enIntfSync, &w, &h, &fps) != 0) {
    MEDIA_PRT("SAMPLE_COMM_VO_GetWH failed!\n");
    SAMPLE_COMM_VO_StopDev(dev);
    return;
  }
  VoVideoLayerAttr layerAttr;
  memset(&layerAttr, 0, sizeof layerAttr);
  layerAttr.dispRect = MppRect{0, 0, w, h};
  layerAttr.imageSize = MppSize{w, h};
  layerAttr.dispFrmRt = fps;
  layerAttr.pixFormat = kPixelFormat;
  if (SAMPLE_COMM_VO_StartLayer(layer, &layerAttr, 1) != 0) {
    SAMPLE_COMM_VO_StopDev(dev);
    return;
  }
  if (SAMPLE_COMM_VO_StartChn(layer, 0) != 0) {
    MEDIA_PRT("SAMPLE_COMM_VO_StartChn failed!\n");
    SAMPLE_COMM_VO_StopLayer(layer);
    SAMPLE_COMM_VO_StopDev(dev);
    return;
  }
  int32_t ret = SAMPLE_COMM_VO_BindVpss(layer, voChn, 0, 4);
  if (ret != 0) {
    MEDIA_PRT("SAMPLE_COMM_VO_BindVpss(vo:%d)-(VpssChn:%d) failed with %#x!\n", 0, voChn,
              static_cast<unsigned>(ret));
    Fatal();
  }
  // Waits 200 ms after the bind before the HDMI register writes and the module load.
  usleep(kHdmiSettleMs * 1000);
  HI_MPI_SYS_SetReg(kHdmiRegOutput, 3);
  HI_MPI_SYS_SetReg(kHdmiRegPins, HdmiTiming1080P50or60() ? 0x7F4 : 0x47F4);
  PtzSystem(kHdmiModuleLoad);
}

void InitEncoder(CAppContext*) {
  // A failed stream thread launch is only logged; bring-up continues without it.
  if (SAMPLE_COMM_VENC_LaunchStreamTrd(4) != 0) MEDIA_PRT("InitEncoder failed!\n");
}

void InitAudio(CAppContext* ctx) {
  // The dereference requires a non-null pCaParam, unlike VideoFrameRate.
  const AudioParam& a = ctx->pCaParam->stAudio;
  AIO_ATTR_S attr;
  MediaAioAttr(a.s32SampleRate, VideoFrameRate(ctx), &attr);
  // A previous audio start is torn down before the codec and devices are configured again.
  if (g_bAudioStarted) ExitMppSystem(ctx, 1);
  g_bAudioStarted = 0;
  // Audio is not worth the camera: a failed step leaves it without audio
  // (what was started is stopped again) until the next audio change.
  const char* failed = nullptr;
  // Input and output both get this per-device channel count.
  const int32_t chnCnt = static_cast<int32_t>(attr.u32ChnCnt >> attr.u32SoundMode);
  if (SAMPLE_COMM_AUDIO_CfgAcodec(&attr) != 0) {
    failed = "SAMPLE_COMM_AUDIO_CfgAcodec";
  } else if (SAMPLE_COMM_AUDIO_StartAi(0, chnCnt, &attr, attr.u32SampleRate, 0, nullptr, 0) != 0) {
    failed = "SAMPLE_COMM_AUDIO_StartAi";
  } else if (SAMPLE_COMM_AUDIO_StartAo(0, chnCnt, &attr, attr.u32SampleRate, 0, nullptr, 0) != 0) {
    failed = "SAMPLE_COMM_AUDIO_StartAo";
  } else if (SAMPLE_COMM_AUDIO_SpawnAiTrd(0, 0, 0, 0, AudioCfgMake(a.s32SoundType, a.s32BitRate, a.s32SampleRate)) !=
             0) {
    failed = "SAMPLE_COMM_AUDIO_SpawnAiTrd";
  }
  if (failed != nullptr) {
    MEDIA_PRT("%s failed, no audio until its parameters change!\n", failed);
    ExitMppSystem(ctx, 1);
    return;
  }
  printf("ai(%d,%d) bind to ao(%d,%d) ok\n", 0, 0, 0, 0);
  // Set only when all four steps succeeded, so the next call knows to tear this start down.
  g_bAudioStarted = 1;
}
