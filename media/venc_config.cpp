// Encoder configuration on the supervision loop.
#include "media/venc_config.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/ca_param.h"
#include "app/ndi_link.h"
#include "app/snapshot.h"
#include "media/media_comm.h"
#include "media/media_sys.h"
#include "media/media_venc.h"

namespace {

constexpr int32_t kStreamProfileBase = 0x55AA00;
constexpr int kMaxNetChannels = 4;

// Failed starts of the current change of each channel.
int g_s32StartFailures[kMaxNetChannels] = {};

int32_t NormOf(int32_t frameRate) { return frameRate % 25 == 0 ? 0 : 1; }

// What one start of a channel is made of.
struct ChannelPlan {
  int32_t payload;
  int32_t picSize;
  int32_t rcMode;
  int32_t profile;
  int32_t frameRate;
  int32_t srcFrameRate;
  int32_t bitRate;
  int32_t gop;
};

// Steps 1 and 6-10 of a channel: local corrections, clamps written back into
// the block, the source rate, and the fixed profiles of the stream profile
// code.  Under the parameter lock.
ChannelPlan PlanChannel(CAppContext* ctx, int i, bool fromGroup1) {
  CaParam* p = ctx->pCaParam;
  VencParam& v = p->stVenc[i];
  const bool variant53 = ctx->s32CustomerVariant == 53;
  ChannelPlan plan = {};
  plan.payload = v.s32Payload;
  if (plan.payload != 96 && plan.payload != 265 && !variant53) plan.payload = 96;
  plan.rcMode = (v.s32RcMode < 0 || v.s32RcMode > 1) ? 0 : v.s32RcMode;
  plan.profile = (v.s32Profile < 0 || v.s32Profile > 2) ? 0 : v.s32Profile;

  if (v.s32FrameRate > p->s32FrameRate || v.s32FrameRate <= 0) v.s32FrameRate = p->s32FrameRate;
  if (v.s32PicSize > p->s32PicSize) v.s32PicSize = p->s32PicSize;
  if (variant53) {
    if (v.s32BitRate <= 99) v.s32BitRate = 100;
  } else if (v.s32BitRate > kVencMaxBitRate) {
    v.s32BitRate = kVencMaxBitRate;
  }
  int32_t s = p->s32FrameRate;
  if (fromGroup1 && s > 30) s /= 2;
  if (v.s32FrameRate > s) v.s32FrameRate = s;
  plan.srcFrameRate = s;
  // The GOP of a stored value outside 5..500 is the channel's frame rate as
  // clamped above (a stored rate of 0 would give GOP 0).
  plan.gop = (v.s32Gop < 5 || v.s32Gop > 500) ? v.s32FrameRate : v.s32Gop;

  const int32_t n = p->s32StreamProfile - kStreamProfileBase;
  if (ctx->s32CustomerVariant == 33 && n >= 1 && n <= 3 && (i == 0 || i == 2)) {
    GetVencProfileByResCode(ctx, n, i == 2 ? 1 : 0, &plan.picSize, &plan.bitRate, &plan.frameRate, &plan.gop,
                            &plan.rcMode);
    if (plan.frameRate > s) plan.frameRate = s;
    if (ctx->s32NdiEnabled && i == 2) plan.picSize = PIC_CODE_640x360;
    return plan;
  }
  // hxlink's sub stream is always 640x360; the block keeps it so.
  if (ctx->s32NdiEnabled && i == 2) v.s32PicSize = PIC_CODE_640x360;
  plan.picSize = v.s32PicSize;
  plan.frameRate = v.s32FrameRate;
  plan.bitRate = v.s32BitRate;
  return plan;
}

EncStreamParam StreamParamOf(const ChannelPlan& plan) {
  EncStreamParam sp = {};
  MppSize size = {0, 0};
  SAMPLE_COMM_SYS_GetPicSize(1, plan.picSize, &size);
  sp.s32Width = static_cast<int32_t>(size.width);
  sp.s32Height = static_cast<int32_t>(size.height);
  sp.s32FrameRate = plan.frameRate;
  sp.s32Gop = plan.gop;
  sp.s32Codec = plan.payload == 265 ? 265 : 264;
  return sp;
}

// A failed start: the change is kept for another attempt on the next call,
// up to the limit.
void StartFailed(CaParam* p, int i) {
  if (++g_s32StartFailures[i] < kVencStartAttempts) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), venc chn %d start failed, retry\n", __FUNCTION__, __LINE__, i);
    std::atomic_ref<int32_t>(p->s32ChnChanged[i]).store(1);
  } else {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), venc chn %d start failed %d times, left stopped\n", __FUNCTION__,
           __LINE__, i, g_s32StartFailures[i]);
    g_s32StartFailures[i] = 0;
  }
}

bool ChannelExists(int chn) {
  MppVencChnStat stat;
  return HI_MPI_VENC_Query(chn, &stat) == 0;
}

}  // namespace

void VencSourceOf(const CAppContext* ctx, int chn, int32_t* vpssGrp, int32_t* vpssChn) {
  if (chn == 1 && ctx->s32ViCount == 2) {
    *vpssGrp = 1;
    *vpssChn = 1;
  } else {
    *vpssGrp = 0;
    *vpssChn = 4;
  }
}

int VencSetConfig(CAppContext* ctx) {
  if (ctx == nullptr || ctx->pCaParam == nullptr) return 0;
  CaParam* p = ctx->pCaParam;
  int count = 2 * ctx->s32ViCount;
  if (count > kMaxNetChannels) count = kMaxNetChannels;
  for (int i = 0; i < count; ++i) {
    if (std::atomic_ref<int32_t>(p->s32ChnChanged[i]).exchange(0) == 0) continue;
    int32_t grp, chn;
    VencSourceOf(ctx, i, &grp, &chn);
    if (std::atomic_ref<int32_t>(p->s32ChnRunning[i]).exchange(0) != 0) {
      SAMPLE_COMM_VENC_UnBindVpss(i, grp, chn);
      SAMPLE_COMM_VENC_Stop(i);
    }
    if (std::atomic_ref<int32_t>(p->s32ChnEnabled[i]).load() == 0) {
      g_s32StartFailures[i] = 0;
      continue;
    }
    ChannelPlan plan;
    {
      CObjectLock lock(&g_stParamLock);
      plan = PlanChannel(ctx, i, grp == 1);
    }
    MppVencGopAttr gopAttr;
    memset(&gopAttr, 0, sizeof gopAttr);
    SAMPLE_COMM_VENC_GetGopAttr(0, &gopAttr, NormOf(plan.srcFrameRate));
    int32_t ret = SAMPLE_COMM_VENC_Start2(i, plan.payload, 1, plan.picSize, plan.rcMode, plan.profile,
                                          plan.frameRate, plan.srcFrameRate, plan.bitRate, plan.gop, &gopAttr);
    // hxlink learns the new parameters of its streams by restarting.  The
    // request goes into the ring before the channel is bound, ahead of its
    // first frame, so that no frame is sent described with the old ones.
    if (ret == 0) {
      const EncStreamParam sp = StreamParamOf(plan);
      if (NdiSetEncStreamParam(ctx, i, &sp) == 1 && ctx->pNdiRing != nullptr && (i == 0 || i == 2)) {
        NdiPutRestartRequest(ctx);
      }
    }
    if (ret == 0 && SAMPLE_COMM_VENC_BindVpss(i, grp, chn) != 0) {
      SAMPLE_COMM_VENC_Stop(i);
      ret = -1;
    } else if (ret != 0 && ChannelExists(i)) {
      // Created but not receiving: taken down, so the next attempt can create it.
      SAMPLE_COMM_VENC_Stop(i);
    }
    if (ret != 0) {
      StartFailed(p, i);
      continue;
    }
    g_s32StartFailures[i] = 0;
    std::atomic_ref<int32_t>(p->s32ChnRunning[i]).store(1);
  }
  return 0;
}
