// Start-up of the tracking library, its crop windows, and the callbacks that
// are not camera moves or boxes: raw bytes for the control port,
// information messages, the library's own streams, relayed requests and the
// state reports.  The callbacks run on the library's threads; whatever the
// library hands in (counts, lengths, bytes) is bounded before it is used.
#include "app/alg_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "app/ca_param.h"
#include "app/isp_tune.h"
#include "app/snapshot.h"
#include "media/media_vpss_vo.h"
#include "net/sdk_etc.h"
#include "net/sdk_link.h"
#include "net/stream_sink.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"
#include "platform/mpp/mpp_vpss.h"
#include "platform/mpp/venc.h"
#include "platform/tune/tune_api.h"
#include "uvc/usb_gadget.h"

const char kAlgRelinkCountFile[] = "/mnt/app/alg_relink_tries";

namespace {

// Both crop windows feed this one channel number, one in each video processing group, so the group
// alone tells window A from window B.
constexpr int kAlgChn = 3;           // video processing channel of both windows
constexpr int kWinAGroup = 1;
constexpr int kWinBGroup = 0;
constexpr int kChnDepth = 2;
constexpr int kInfoMax = 256;        // bytes of an information message kept
constexpr int kRelaySocketAlg = 2;   // the relay socket of the library's requests
constexpr int kRelayReplyMax = 64;   // bytes copied into the library's reply buffer
constexpr int kRelayRequestMax = 127;
constexpr int kRelayTimeoutMs = 1000;
constexpr int kSourceWaits = 10;
constexpr int kSourceWaitMs = 100;
constexpr int kStreamProfileBase = 0x55AA00;
constexpr int kZoneFlagIndex = 304;  // 16-bit index of the blocking-zone flags (6 words a zone)

// Indexed by device type, which InitAlgorithm limits to 1..4 before RelinkOnMismatch indexes it.
const char* const kLineWords[5] = {"", "qne", "pwo", "jov", "pim"};

// Applied crop windows (the copy in the context) and which channels are on.
std::mutex g_winLock;
// These flags say whether SAMPLE_COMM_VPSS_EnableChn succeeded for a window, so ApplyWindow knows
// whether to enable the channel or only change its mode. They are read and written only under
// g_winLock.
bool g_chnOn[2] = {false, false};  // window A, window B

// Rounds down to a multiple of 4 and turns zero or negative values into 0. For example, 1921 gives
// 1920, 6 gives 4, and -5 gives 0.
int Round4(int v) { return v > 0 ? v & ~3 : 0; }

CaParam* Param() { return g_pAppContext != nullptr ? g_pAppContext->pCaParam : nullptr; }
int Variant() { return g_pAppContext != nullptr ? g_pAppContext->s32CustomerVariant : 0; }
int Type() { return g_pAppContext != nullptr ? g_pAppContext->s32DeviceType : 0; }

void MarkDirty() {
  if (g_pAppContext != nullptr) g_pAppContext->s32ParamDirty.store(1);
}

// The flag words are plain int32_t fields in the parameter block, so stores go through atomic_ref.
// That lets other threads read them without taking g_stParamLock.
void StoreFlag(int32_t& word, int32_t v) { std::atomic_ref<int32_t>(word).store(v); }

// ---- start-up ----

int ReadRelinkTries() {
  // A counter file that is missing or unreadable, or that holds a negative number, counts as zero
  // tries.
  std::ifstream in(PtzPath(kAlgRelinkCountFile));
  int n = 0;
  if (!(in >> n) || n < 0) n = 0;
  return n;
}

// The installed variant serves another product line: relink the variant of
// this one and reboot, a bounded number of times.
void RelinkOnMismatch(int type, int variant) {
  // The count is written before the command runs, so the reboot cannot lose it. After
  // kAlgRelinkAttempts tries the mismatch is only logged.
  int tries = ReadRelinkTries();
  if (tries >= kAlgRelinkAttempts) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), library serves %d, not %d; relink given up after %d tries\n",
           __FUNCTION__, __LINE__, variant, type, tries);
    return;
  }
  std::string count = std::to_string(tries + 1) + "\n";
  // If the count cannot be stored, the device does not relink. Without a stored count, each boot
  // could relink and reboot again without limit.
  if (PtzDurableWrite(PtzPath(kAlgRelinkCountFile), count) != 0) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), cannot count the relink; not relinking\n", __FUNCTION__, __LINE__);
    return;
  }
  char command[200];
  AlgRelinkCommand(kLineWords[type], command, sizeof command);
  PtzSystem(command);
}

void StartThread(ThreadRoutine entry, CAppContext* ctx) {
  if (CreateNormalThread(entry, ctx) != 0) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), thread start failed\n", __FUNCTION__, __LINE__);
  }
}

// ---- crop windows ----

bool WindowChanged(const AlgFrameWindow& n, const AlgFrameWindow& o) {
  // Disabling a window counts as a change only if the applied copy was enabled. An enabled window
  // counts as changed if the applied one was disabled or any of its six geometry fields differ.
  if (!n.s32Enable) return o.s32Enable != 0;
  return !o.s32Enable || n.s32X != o.s32X || n.s32Y != o.s32Y || n.s32Width != o.s32Width ||
         n.s32Height != o.s32Height || n.s32OutWidth != o.s32OutWidth || n.s32OutHeight != o.s32OutHeight;
}

// Called with g_winLock held.
void ApplyWindow(int index, int group, const AlgFrameWindow& w) {
  bool& on = g_chnOn[index];
  // The channel is disabled only if it was actually enabled. Either way it is marked off, so a
  // later enable starts from scratch.
  if (!w.s32Enable) {
    if (on) SAMPLE_COMM_VPSS_DisableChn(group, kAlgChn);
    on = false;
    return;
  }
  VpssChnMode mode = {VPSS_CHN_MODE_USER, static_cast<uint32_t>(Round4(w.s32OutWidth)),
                      static_cast<uint32_t>(Round4(w.s32OutHeight)), 0, MPP_PIXEL_YUV_SP420, 0};
  // Frame rates of -1 go into the channel attributes, and the queue depth is set only after a
  // successful enable. If the enable fails, the flag stays off and the next change tries to enable
  // again.
  if (!on) {
    VpssChnAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.srcFrameRate = -1;
    attr.dstFrameRate = -1;
    if (SAMPLE_COMM_VPSS_EnableChn(group, kAlgChn, &attr, &mode, nullptr) == 0) {
      HI_MPI_VPSS_SetDepth(group, kAlgChn, kChnDepth);
      on = true;
    }
  } else {
    int32_t ret = HI_MPI_VPSS_SetChnMode(group, kAlgChn, &mode);
    if (ret != 0) printf("HI_MPI_VPSS_SetChnMode failed with %#x\n", static_cast<unsigned>(ret));
  }
  // The crop is set on both paths, with its origin and size rounded down to multiples of 4 like
  // the output size.
  VpssCropInfo crop = {1, VPSS_CROP_ABS_COOR,
                       MppRect{Round4(w.s32X), Round4(w.s32Y), static_cast<uint32_t>(Round4(w.s32Width)),
                               static_cast<uint32_t>(Round4(w.s32Height))}};
  int32_t ret = HI_MPI_VPSS_SetChnCrop(group, kAlgChn, &crop);
  if (ret != 0) printf("HI_MPI_VPSS_SetChnCrop failed with %#x\n", static_cast<unsigned>(ret));
  if (index == 0) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), %d %d ; %d %d ;\n", "AlgSetFrameInf", __LINE__, w.s32OutWidth,
           w.s32OutHeight, w.s32Width, w.s32Height);
  }
}

// ---- information messages ----

int Le32(const uint8_t* p) {
  // Reads a little-endian 32-bit value. For bytes 00 05 00 00 it gives 1280.
  return static_cast<int>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Bytes a kind needs before it is acted on.
int MinimumLength(int kind) {
  // InfoTranChnCB acts on a message only if its copied length reaches this minimum. Block zone and
  // exposure compensation read two bytes, the stream table reads three 32-bit words (12 bytes),
  // and correction is then checked for exactly 6 bytes.
  switch (kind) {
    case TRANCHN_BLOCK_ZONE:
    case TRANCHN_EXP_COMP:
      return 2;
    case TRANCHN_CORRECTION:
      return 6;
    case TRANCHN_STREAM_TABLE:
      return 12;
    default:
      return 1;
  }
}

// Kinds 1 and 11: the output source, and in variant 53 first the USB
// stream's source.
void SelectOutput(CAppContext* ctx, int kind, int v) {
  // In variant 53 the USB source is chosen first. For the output-device kind, it applies only when
  // the context's output device is 2 on a QNE device. For the output-source kind, it applies only
  // on a PWO device.
  if (Variant() == 53) {
    bool usb = kind == TRANCHN_OUTPUT_DEV ? (ctx->s32OutputDevice == 2 && Type() == DEVICE_TYPE_QNE)
                                          : Type() == DEVICE_TYPE_PWO;
    if (usb) {
      int source = 0;
      // Mapping of the value to a USB source: 4 gives 3 for the output-device kind and 0 for the
      // output-source kind, composed gives 240, 1 or 2 gives 3, and anything else gives 0.
      if (v == 4) source = kind == TRANCHN_OUTPUT_DEV ? 3 : 0;
      else if (v == OUTPUT_SOURCE_COMPOSED) source = 240;
      else if (v == 1 || v == 2) source = 3;
      uvc_select_ext_source(source);
    }
    // Outside variant 53, the output-source kind is ignored.
    if (kind == TRANCHN_OUTPUT_DEV && v != OUTPUT_SOURCE_COMPOSED && v != 1 && v != 2) v = 2;
  } else if (kind == TRANCHN_OUTPUT_SOURCE) {
    return;
  }
  // The request is stored, then polled up to 10 times at 100 ms, about one second, until the
  // current source matches. A value of 0 returns at once.
  ctx->s32ReqOutputSource.store(v);
  for (int i = 0; i < kSourceWaits && v != 0 && ctx->s32CurOutputSource.load() != v; ++i) mSleep(kSourceWaitMs);
}

void Resolution(int v) {
  CaParam* p = Param();
  if (p == nullptr || v < 1 || v > 4) return;
  {
    CObjectLock lock(&g_stParamLock);
    // Resolution v of 1..4 is stored as the base plus v. Setting the value already stored returns
    // before flagging channels 0 and 2 or marking the parameters dirty.
    if (p->s32StreamProfile == kStreamProfileBase + v) return;
    p->s32StreamProfile = kStreamProfileBase + v;
  }
  StoreFlag(p->s32ChnChanged[0], 1);
  StoreFlag(p->s32ChnChanged[2], 1);
  MarkDirty();
}

void BlockZone(int v, int w) {
  CaParam* p = Param();
  // v is the zone number 1..8. w comes from one byte, so only flag values 0 and 1 pass.
  if (p == nullptr || v < 1 || v > 8 || w >= 2) return;
  {
    CObjectLock lock(&g_stParamLock);
    // Each zone takes 6 16-bit words after index 304, and the flag is at word v*6+304. For zone
    // v=1, that is byte offset 2*310 = 620 of the parameter block.
    uint8_t* flag = CaParamByte(p, 2 * static_cast<size_t>(v * 6 + kZoneFlagIndex));
    flag[0] = static_cast<uint8_t>(w);
    flag[1] = 0;
  }
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), blk zone[%d] = %d\n", "InfoTranChnCB", __LINE__, v - 1, w);
  MarkDirty();
}

// Picture size and bit rate of encoder channel 3 for a stream-table width.
struct StreamRow {
  int width, picSize, bitRate;
};
constexpr StreamRow kStreamTable[] = {
    {320, 6, 3072}, {640, 7, 10240}, {720, 4, 10240}, {1280, 16, 16384}, {1920, 17, 50000},
};

void StreamTable(const uint8_t* b) {
  // The three little-endian words are format, width and a third value that is only logged.
  const int format = Le32(b), width = Le32(b + 4), third = Le32(b + 8);
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), format :%d ; %d ;%d\n", "InfoTranChnCB", __LINE__, format, width, third);
  CaParam* p = Param();
  if (p == nullptr) return;
  // Format 0 turns encoder channel 3 off. Formats 1 and 2 configure it from the width's row.
  if (format == 0) {
    StoreFlag(p->s32ChnEnabled[3], 0);
    StoreFlag(p->s32ChnChanged[3], 1);
    return;
  }
  if (format != 1 && format != 2) return;
  const StreamRow* row = nullptr;
  for (const StreamRow& r : kStreamTable) {
    if (r.width == width) row = &r;
  }
  if (row == nullptr) return;  // widths without a row change nothing
  {
    CObjectLock lock(&g_stParamLock);
    VencParam& v = p->stVenc[3];
    v.s32PicSize = row->picSize;
    // Format 2 uses a tenth of the row's bit rate, with integer division, and payload 96. For
    // width 1280 that gives picture size 16 and bit rate 1638. Format 1 keeps 16384 with payload
    // 1002.
    v.s32BitRate = format == 2 ? row->bitRate / 10 : row->bitRate;
    v.s32Payload = format == 2 ? 96 : 1002;
    v.s32FrameRate = 30;
    v.s32RcMode = 0;
  }
  StoreFlag(p->s32ChnEnabled[3], 1);
  StoreFlag(p->s32ChnChanged[3], 1);
}

}  // namespace

// snprintf cuts the command to size bytes, so the buffer must hold the whole command for the word.
void AlgRelinkCommand(const char* word, char* out, int size) {
  // The link is made under a new name and renamed over the old one, so a
  // power loss never leaves the device without it.
  snprintf(out, static_cast<size_t>(size),
           "ln -sf /mnt/app/libzembrabig_%s.so /usr/lib/libzembrabig.so.new ; "
           "mv -T /usr/lib/libzembrabig.so.new /usr/lib/libzembrabig.so ; sync ; reboot",
           word);
}

int InitAlgorithm(CAppContext* ctx) {
  if (ctx == nullptr) return 0;
  const int type = ctx->s32DeviceType;
  // Only device types 1..4 are started; any other type returns 0 with nothing registered.
  if (type < DEVICE_TYPE_QNE || type > DEVICE_TYPE_PIM) return 0;
  // JOV registers the meeting form with the Ex callbacks. The other types register the PTZ form,
  // and only QNE also starts the classification thread.
  if (type == DEVICE_TYPE_JOV) {
    AlgorithmInitMeeting(type, 1, AlgPtzControlExCB, AlgOsdRectExCB, AlgSendToMcuCB, AlgSetEtcParamFromA7,
                         InfoTranChnCB, AlgStreamOutCB, AlgMcuRequestCB);
  } else {
    AlgorithmInitWithPtz(type, AlgPtzControlCB, AlgOsdRectCB, AlgSendToMcuCB, AlgSetEtcParamFromA7, InfoTranChnCB,
                         AlgStreamOutCB, AlgMcuRequestCB);
    if (type == DEVICE_TYPE_QNE) StartThread(AlgClsWorkThreadEntry, ctx);
  }
  StartThread(AlgPanWorkThreadEntry, ctx);

  // AlgorithmInit answers the device type that the installed library variant serves. A mismatch
  // starts a bounded relink. A match clears the counter, so a later mismatch gets all its tries
  // again.
  const int variant = AlgorithmInit(AlgSetEtcParamFromA17);
  if (variant != type) {
    RelinkOnMismatch(type, variant);
  } else if (ReadRelinkTries() != 0) {
    unlink(PtzPath(kAlgRelinkCountFile).c_str());
  }

  CaParam* block = ctx->pCaParam;
  // Temporary parameter 3 is 1 only when the stored picture size is 17.
  AlgSetEtcTmpParam(3, block != nullptr && block->s32PicSize == 17 ? 1 : 0);
  AlgSetEtcTmpParam(5, 3);
  const uint8_t customer = static_cast<uint8_t>(ctx->s32CustomerVariant);
  // The customer variant goes to the library as a single byte, so only its low 8 bits are sent.
  AlgSendRspFromSer(0, &customer, 1);

  _ALG_FRAME_RES_S_ res = {};
  _EtcParamFromNetWork_S_ etc = {};
  if (block != nullptr) {
    // The network tracking settings are copied under the parameter lock. The library's crop
    // windows are applied only when AlgSetEtcParam returns 0.
    CObjectLock lock(&g_stParamLock);
    memcpy(etc.u8Bytes, block->u8EtcParam, sizeof etc.u8Bytes);
  }
  if (AlgSetEtcParam(&etc, &res) == 0) AlgSetFrameInf(ctx, &res);

  struct stat st;
  // For customer variant 35, temporary parameter 27 is set only when the file exists.
  if (ctx->s32CustomerVariant == 35 && stat(PtzPath("/mnt/app/QZF_NoFaceFile").c_str(), &st) == 0) {
    AlgSetEtcTmpParam(27, 1);
  }
  printf("\n\n\nkvell_now >>>>>>>>>>>>> <%s>:(%d), %d %d ; res:%d %d ; %d %d %d %d\n", __FUNCTION__, __LINE__,
         type, variant, res.stWinA.s32Enable, res.stWinB.s32Enable, res.stWinA.s32Width, res.stWinA.s32Height,
         res.stWinB.s32Width, res.stWinB.s32Height);
  return 0;
}

int AlgSetFrameInf(CAppContext* ctx, _ALG_FRAME_RES_S_* res) {
  if (ctx == nullptr || res == nullptr) return 0;
  // g_winLock protects the channel flags and the context's applied windows, which the work threads
  // read through AlgAppliedWindow.
  std::lock_guard<std::mutex> lock(g_winLock);
  const bool changedA = WindowChanged(res->stWinA, ctx->stFrameRes.stWinA);
  const bool changedB = WindowChanged(res->stWinB, ctx->stFrameRes.stWinB);
  if (changedA) ApplyWindow(0, kWinAGroup, res->stWinA);
  if (changedB) ApplyWindow(1, kWinBGroup, res->stWinB);
  // The context copy is replaced only after a change, and the whole result is copied, including a
  // window that was not changed.
  if (changedA || changedB) ctx->stFrameRes = *res;
  return 0;
}

AlgFrameWindow AlgAppliedWindow(CAppContext* ctx, int index) {
  std::lock_guard<std::mutex> lock(g_winLock);
  return index == 0 ? ctx->stFrameRes.stWinA : ctx->stFrameRes.stWinB;
}

int AlgSendToMcuCB(const uint8_t* bytes, int length) {
  // The bytes go to the control port unchanged. An empty or null buffer, or a missing context, is
  // dropped.
  if (bytes == nullptr || length <= 0 || g_pAppContext == nullptr) return 0;
  McuWriteRaw(g_pAppContext->pMcuLink, bytes, length);
  return 0;
}

int InfoTranChnCB(int kind, const uint8_t* bytes, int length) {
  // The message is copied into a zeroed 256-byte buffer, and anything longer is cut. A short or
  // null message therefore reads v and w as 0 rather than beyond its end.
  uint8_t buf[kInfoMax] = {};
  const int n = bytes == nullptr || length <= 0 ? 0 : (length < kInfoMax ? length : kInfoMax);
  if (n > 0) memcpy(buf, bytes, static_cast<size_t>(n));
  const int v = buf[0], w = buf[1];
  CAppContext* ctx = g_pAppContext;
  // The log line below is printed for every message, including ones skipped for a missing context
  // or short length.
  if (ctx != nullptr && n >= MinimumLength(kind)) {
    switch (kind) {
      case TRANCHN_NETWORK_STATE: SetNetWorkStateExt(v); break;
      case TRANCHN_TRACK_STATE: SetTrackStateExt(v); break;
      case TRANCHN_DEBUG_STATE: SetDebugStateExt(v); break;
      case TRANCHN_OUTPUT_DEV:
      case TRANCHN_OUTPUT_SOURCE: SelectOutput(ctx, kind, v); break;
      case TRANCHN_REQUEST_IDR:
        // v is one byte, so only encoder channels 0..3 get the key-frame request.
        if (v <= 3) HI_MPI_VENC_RequestIDR(v, 0);
        break;
      case TRANCHN_RESOLUTION: Resolution(v); break;
      case TRANCHN_BLOCK_ZONE: BlockZone(v, w); break;
      case TRANCHN_STREAM_TABLE: StreamTable(buf); break;
      case TRANCHN_OUTPUTDEV:
        // Only a message of exactly one byte with value 2 changes the output device.
        if (n == 1) {
          printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), TRANCHN_OUTPUTDEV : %d \n", __FUNCTION__, __LINE__, v);
          if (v == 2) ctx->s32OutputDevice = 2;
        }
        break;
      case TRANCHN_EXP_COMP:
        WVD_SetExpCompSwi(IspModuleAttrOfPipe(0), 1);
        WVD_SetExpComp(IspModuleAttrOfPipe(0), w);
        WVD_UpdateParam(IspModuleAttrOfPipe(0));
        break;
      case TRANCHN_CORRECTION:
        if (n == 6 && w == 10) {
          WVD_SetCorrectionState(IspModuleAttrOfPipe(0), 2, 1);
          WVD_UpdateParam(IspModuleAttrOfPipe(0));
        }
        break;
      case TRANCHN_DEV_NAME:
        if (v != 0) {
          // One byte larger than the copy, so the name is always NUL-terminated, even at 256
          // bytes.
          char name[kInfoMax + 1] = {};
          memcpy(name, buf, static_cast<size_t>(n));
          SDKNotifyDevName(name, n);
          UpdateNdiParam(ctx, name);
        }
        break;
      default:
        break;
    }
  }
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), eTranType :%d value:%d \n", __FUNCTION__, __LINE__, kind, v);
  return 0;
}

int AlgStreamOutCB(uint8_t* packet, int length, int keyFrame) {
  if (packet == nullptr || length < ENC_FRAME_HEADER_LEN) return 0;
  // Byte 1 of the packet header names the stream.
  const int stream = packet[1];
  const bool v53 = Variant() == 53;
  // In variant 53, streams 3 and 240 go to the USB stream with the header stripped. The other
  // streams reach the sink with the header kept.
  if (v53 && (stream == 3 || stream == 240)) {
    uvc_put_ext_frame(stream, packet + ENC_FRAME_HEADER_LEN, length - ENC_FRAME_HEADER_LEN, keyFrame);
    return 0;
  }
  const int chn = stream == 240 || (v53 && stream == SINK_CHN_ALG_COMPOSED) ? SINK_CHN_ALG_COMPOSED
                                                                            : SINK_CHN_ALG_STREAM;
  StreamSinkCB(chn, reinterpret_cast<ENC_H26x_FRAME_INFO*>(packet), length);
  return 0;
}

int AlgMcuRequestCB(const uint8_t* request, int length, uint8_t* reply, int* replyLength) {
  // The reply length is cleared first, so every early return reports no reply.
  if (replyLength != nullptr) *replyLength = 0;
  if (request == nullptr || length < 1 || length > kRelayRequestMax || g_pAppContext == nullptr) return 0;
  // The link serialises relayed requests (this one and VISCA over IP), and
  // drops a reply that comes after the wait.
  uint8_t got[kMcuRelayMax];
  int n = McuRelayRequest(g_pAppContext->pMcuLink, kRelaySocketAlg, request, length, got, sizeof got,
                          kRelayTimeoutMs);
  if (n < 0) n = 0;  // no answer within the limit
  // Longer answers are cut to the 64 bytes the library's reply buffer takes. The length is
  // reported only when there is a buffer to copy into.
  if (n > kRelayReplyMax) n = kRelayReplyMax;
  if (n > 0 && reply != nullptr) memcpy(reply, got, static_cast<size_t>(n));
  if (replyLength != nullptr && reply != nullptr) *replyLength = n;
  return 0;
}

void SetNetWorkStateExt(int value) {
  CAppContext* ctx = g_pAppContext;
  if (ctx == nullptr) return;
  // The value is stored even before the SDK link is ready; it is only reported after it is ready.
  if (ctx->s32SdkLinkReady.load() != 0) SDKReportState(SDK_REPORT_LINK, value);
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d),  %d\n", __FUNCTION__, __LINE__, value);
  ctx->s32LinkState.store(value);
}

void SetTrackStateExt(int value) {
  CAppContext* ctx = g_pAppContext;
  if (ctx == nullptr) return;
  if (ctx->s32SdkLinkReady.load() != 0) SDKReportState(SDK_REPORT_TRACK, value);
  ctx->s32TrackState.store(value);
}

void SetDebugStateExt(int value) {
  CAppContext* ctx = g_pAppContext;
  // Unlike the other two reports, the debug state is not stored in the context.
  if (ctx != nullptr && ctx->s32SdkLinkReady.load() != 0) SDKReportState(SDK_REPORT_DEBUG, value);
}

void AlgLinkResetState() {
  {
    std::lock_guard<std::mutex> lock(g_winLock);
    // This only forgets the flags; it does not disable any channel, so the next window change
    // enables the channel again.
    g_chnOn[0] = g_chnOn[1] = false;
  }
  AlgOsdResetState();
}
