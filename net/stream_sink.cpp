#include "net/stream_sink.h"

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/alg_link.h"
#include "hxlink/share_memory.h"
#include "media/audio.h"
#include "net/sdk_push_stream.h"

CMutLock g_StreamLock;

namespace {
StreamSinkState g_stSink = {0, 0, 0};

constexpr int kVariantSwapped = 53;  // with device type 2: alternatives swapped
constexpr int kPayloadH264 = 96;
constexpr int kPayloadMjpeg = 1002;
constexpr int kPtzPollMs = 100;
constexpr int kPtzPolls = 10;

int ChannelPayload(const CAppContext* ctx, int stream) {
  if (ctx->pCaParam == nullptr || stream < 0 || stream > 3) return 0;
  return ctx->pCaParam->stVenc[stream].s32Payload;
}

// The channel whose key frame (or continued use) is a clean point for a
// requested source, and whether the value is one the sink switches to.
bool SourceChannel(int source, int alt1, int alt2, int* chn) {
  switch (source) {
    case OUTPUT_SOURCE_MAIN: *chn = 0; return true;
    case 1:
    case 2: *chn = alt1; return true;
    case 3:
    case 4: *chn = alt2; return true;
    case OUTPUT_SOURCE_COMPOSED: *chn = SINK_CHN_ALG_COMPOSED; return true;
    default: return false;
  }
}
}  // namespace

StreamSinkState StreamSinkGetState() {
  CObjectLock lock(&g_StreamLock);
  return g_stSink;
}

void StreamSinkReset() {
  CObjectLock lock(&g_StreamLock);
  g_stSink = {0, 0, 0};
}

int StreamSinkCB(int s32Chn, ENC_H26x_FRAME_INFO* pstFrame, int s32Len) {
  CAppContext* ctx = g_pAppContext;
  if (ctx == nullptr || pstFrame == nullptr || s32Len < ENC_FRAME_HEADER_LEN) return 0;
  if (s32Chn == SINK_CHN_AUDIO) {
    SDKPushStream(pstFrame, s32Len, SDK_MEDIA_AUDIO);
    return 0;
  }
  // Every main-stream frame is the encoder heartbeat, also one dropped below.
  if (s32Chn == 0) ctx->s32MainFrameCount.fetch_add(1);
  const bool fromComposed = s32Chn == SINK_CHN_ALG_COMPOSED;

  CObjectLock lock(&g_StreamLock);
  if (s32Chn == 0) g_stSink.u64LastInPts = EncFrameGetPts(pstFrame);

  int alt1 = 0, alt2 = SINK_CHN_ALG_STREAM;
  if (ctx->s32CustomerVariant == kVariantSwapped && ctx->s32DeviceType == DEVICE_TYPE_PWO) {
    alt1 = SINK_CHN_ALG_STREAM;
    alt2 = 0;
  }
  const bool key = pstFrame->u8KeyFrame != 0;

  // The applied source follows the requested one only at a clean point: the
  // new source is already what stream 0 carries, or this is its key frame.
  int requested = ctx->s32ReqOutputSource.load();
  int applied = ctx->s32CurOutputSource.load();
  int target = 0;
  if (requested != applied && SourceChannel(requested, alt1, alt2, &target)) {
    if (g_stSink.s32LastSrcChn == target || (s32Chn == target && key)) {
      applied = requested;
      ctx->s32CurOutputSource.store(applied);
    }
  }

  int stream = s32Chn;
  bool replaces = false;
  int source = 0;
  if (applied == OUTPUT_SOURCE_MAIN) {
    g_stSink.s32LastSrcChn = 0;
  } else if (SourceChannel(applied, alt1, alt2, &source)) {
    if (s32Chn == source) {
      g_stSink.s32LastSrcChn = source;
      if (source != 0) {
        stream = 0;
        replaces = true;
      }
    } else if (s32Chn == 0 && source != 0) {
      return 0;  // channel 0 is replaced by the selected source
    }
  }
  if (replaces) {
    uint64_t pts = g_stSink.u64LastInPts > g_stSink.u64LastOutPts ? g_stSink.u64LastInPts
                                                                   : g_stSink.u64LastOutPts + kSinkPtsStepUs;
    EncFrameSetPts(pstFrame, pts);
  }
  // Tracking streams that were not switched in go nowhere.
  if (stream >= 4 || stream < 0) return 0;

  pstFrame->u8Kind = ChannelPayload(ctx, stream) == kPayloadH264 ? ENC_FRAME_KIND_H264 : ENC_FRAME_KIND_H265;
  pstFrame->u8Stream = static_cast<uint8_t>(stream);
  pstFrame->u8KeyFrame = key ? 1 : 0;

  if (ctx->s32CustomerVariant == kVariantSwapped) {
    if (stream == 3) {
      if (ChannelPayload(ctx, 3) == kPayloadMjpeg) pstFrame->u8KeyFrame = 1;
      StreamFanout().algSendStream(pstFrame, s32Len, 1);
      return 0;  // stream 3 belongs to the tracking library in this variant
    }
    if (stream == 0 && ctx->s32DeviceType == DEVICE_TYPE_QNE) {
      pstFrame->u8Stream = fromComposed ? SINK_CHN_ALG_COMPOSED : 4;
      StreamFanout().algSendStream(pstFrame, s32Len, key ? 1 : 0);
      pstFrame->u8Stream = 0;
    }
  } else if (stream == 0 && ctx->s32DeviceType == DEVICE_TYPE_PWO) {
    StreamFanout().algSendStream(pstFrame, s32Len, key ? 1 : 0);
  }

  if (ctx->pNdiRing != nullptr && ctx->s32NdiSendFlag[stream].load() != 0) {
    ctx->pNdiRing->PutH26xBuffer(pstFrame, static_cast<unsigned>(s32Len));
  }
  SDKPushStream(pstFrame, s32Len, SDK_MEDIA_VIDEO);
  if (stream == 0) g_stSink.u64LastOutPts = EncFrameGetPts(pstFrame);
  return 0;
}

int PcmFetchCB(unsigned char** ppData) {
  if (ppData == nullptr) return 0;
  return AudioPcmSlotFetch(ppData);
}

void PtzRequestCB(int s32Cmd, void* pCmd, void* pReply) {
  CAppContext* ctx = g_pAppContext;
  if (ctx == nullptr || ctx->pMcuLink == nullptr) return;
  CMcuLink* link = ctx->pMcuLink;
  link->s32ReplyFlag.store(0);
  SendViscaCmdToMcu(link, s32Cmd, static_cast<ViscaCmdParam*>(pCmd));
  bool answered = false;
  for (int i = 0; i < kPtzPolls && !answered; ++i) {
    mSleep(kPtzPollMs);
    answered = link->s32ReplyFlag.load() != 0;
  }
  // Without an answer the reply keeps what it held: old positions would
  // look like an answer.
  if (!answered || pReply == nullptr) return;
  int32_t* reply = static_cast<int32_t*>(pReply);
  if (s32Cmd == 1) {
    reply[5] = link->s32ZoomPos.load();
  } else if (s32Cmd == 2) {
    reply[3] = link->s32PanPos.load();
    reply[4] = link->s32TiltPos.load();
    reply[5] = link->s32ZoomPos.load();
  }
}
