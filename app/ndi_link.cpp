#include "app/ndi_link.h"

#include <errno.h>
#include <sys/msg.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/ca_param.h"
#include "app/alg_link.h"
#include "app/isp_tune.h"
#include "app/snapshot.h"
#include "hxlink/share_memory.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"
#include "platform/mpp/venc.h"

const char kNdiSettingFile[] = "/mnt/app/ndi_settingparam_file";
const char kNdiStartCommand[] = "/mnt/app/ndi.sh &";

const NdiLinkOps g_stNdiLinkOps = {
    GetSysMsClock,     HI_MPI_VENC_RequestIDR, DoPtzCtrolCmd,     CaptureSnapJpeg,
    IspModuleAttrOfPipe, WVD_SetBrightness,    WVD_SetSaturation, WVD_SetContrast,
    WVD_SetSharpness,  WVD_SetHue,             WVD_UpdateParam,   isp_set_mount_file_mode,
    isp_set_mount_mirror_mode, PostItemValue,
};

namespace {
constexpr size_t kNameField = 40;
// Text room of a queue receive: more than any record of the queue.
constexpr size_t kQueueRecvRoom = 1024;

// The names (written by the network side's handler) and the encoder
// parameters (written by the encoder configuration) are read by the queue
// thread: one lock keeps each answer whole.
std::mutex g_ndiSettingLock;

int32_t TextWord(const MasterMsg* msg, int word) {
  int32_t v;
  memcpy(&v, msg->text + 4 * word, sizeof v);
  return v;
}

void PutLe32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every name field ends within its 40 bytes.
void TerminateNames(NdiSettingParam* param) {
  param->szGroups[kNameField - 1] = '\0';
  param->szHostName[kNameField - 1] = '\0';
  param->szSourceName1[kNameField - 1] = '\0';
  param->szSourceName2[kNameField - 1] = '\0';
}

void PutNamesAnswer(CAppContext* ctx) {
  uint8_t packet[kNdiNamesPacketSize];
  NdiSettingParam names;
  NdiGetSettingParam(ctx, &names);
  MakeNdiNamesPacket(&names, packet);
  if (ctx->pNdiRing != nullptr) ctx->pNdiRing->PutH26xBuffer(packet, sizeof packet);
}

void PutEncParamAnswer(CAppContext* ctx, int stream) {
  uint8_t packet[kNdiEncParamPacketSize];
  EncStreamParam param;
  {
    std::lock_guard<std::mutex> lock(g_ndiSettingLock);
    param = ctx->stEncStream[stream];
  }
  MakeNdiEncParamPacket(stream, &param, packet);
  if (ctx->pNdiRing != nullptr) ctx->pNdiRing->PutH26xBuffer(packet, sizeof packet);
}

// A PTZ command of the queue: word 0 the kind, the parameter record from
// text byte 4.  Position answers are not sent anywhere, but the kinds that
// answer always get a record to write into.
void DoQueuePtzCommand(const MasterMsg* msg, const NdiLinkOps& ops) {
  _EPTZ_CONTROL_SPARAM_S_ request;
  memcpy(&request, msg->text + 4, sizeof request);
  int32_t answer[4] = {};
  ops.doPtzCtrolCmd(TextWord(msg, 0), &request, answer);
}

// Picture adjustment: word 0 selects, word 1 is the value.  The image-tuning
// setters take the value's low byte; the camera setting follows with the
// whole value.
void DoPictureAdjust(const MasterMsg* msg, const NdiLinkOps& ops) {
  struct Row {
    int (*NdiLinkOps::*setter)(IspModuleAttr*, int);
    int item;
    int max;  // the setting's range is 0..max
  };
  static const Row kRows[] = {
      {&NdiLinkOps::setBrightness, CAM_ITEM_BRIGHTNESS, 14}, {&NdiLinkOps::setSaturation, CAM_ITEM_SATURATION, 14},
      {&NdiLinkOps::setContrast, CAM_ITEM_CONTRAST, 14},     {&NdiLinkOps::setSharpness, CAM_ITEM_SHARPNESS, 15},
      {&NdiLinkOps::setHue, CAM_ITEM_HUE, 14},
  };
  int32_t select = TextWord(msg, 0);
  int32_t value = TextWord(msg, 1);
  if (select >= 0 && select < static_cast<int32_t>(sizeof kRows / sizeof kRows[0])) {
    // A receiver's value outside the setting's range never reaches the ISP.
    if ((value & 0xFF) > kRows[select].max) return;
    IspModuleAttr* attr = ops.ispAttr(0);
    (ops.*kRows[select].setter)(attr, value & 0xFF);
    ops.updateParam(attr);
    ops.postItemValue(kRows[select].item, value);
  } else if (select == 5) {
    ops.setFlip(value);
    ops.postItemValue(CAM_ITEM_FLIP, value);
  } else if (select == 6) {
    ops.setMirror(value);
    ops.postItemValue(CAM_ITEM_MIRROR, value);
  }
}
}  // namespace

int NdiStreamIndex(int32_t word0) { return (word0 >= 0 && word0 < kNdiStreamCount) ? word0 : 0; }

int LoadNdiSettingParam(NdiSettingParam* param) {
  memset(param, 0, sizeof *param);
  int rc = 1;
  FILE* f = fopen(PtzPath(kNdiSettingFile).c_str(), "rb");
  if (f != nullptr) {
    size_t n = fread(param, 1, sizeof *param, f);
    (void)n;  // a shorter file leaves the rest zero
    fclose(f);
    rc = 0;
  } else {
    strcpy(param->szGroups, "Public");
    strcpy(param->szHostName, "NDI Camera");
    strcpy(param->szSourceName1, "NDI Stream");
  }
  TerminateNames(param);
  return rc;
}

int SaveNdiSettingParam(const NdiSettingParam* param) {
  return PtzDurableWrite(PtzPath(kNdiSettingFile).c_str(), param, sizeof *param);
}

void NdiGetSettingParam(CAppContext* ctx, NdiSettingParam* out) {
  std::lock_guard<std::mutex> lock(g_ndiSettingLock);
  *out = ctx->stNdiSetting;
}

int NdiSetEncStreamParam(CAppContext* ctx, int stream, const EncStreamParam* param) {
  if (ctx == nullptr || param == nullptr || stream < 0 || stream >= kNdiStreamCount) return -1;
  std::lock_guard<std::mutex> lock(g_ndiSettingLock);
  if (memcmp(&ctx->stEncStream[stream], param, sizeof *param) == 0) return 0;
  ctx->stEncStream[stream] = *param;
  return 1;
}

int NdiUpdateSettingParam(CAppContext* ctx, const void* data, int length) {
  if (ctx == nullptr || data == nullptr || length < 0) return -1;
  size_t n = static_cast<size_t>(length) < sizeof(NdiSettingParam) ? static_cast<size_t>(length)
                                                                   : sizeof(NdiSettingParam);
  {
    std::lock_guard<std::mutex> lock(g_ndiSettingLock);
    NdiSettingParam next = ctx->stNdiSetting;
    memcpy(&next, data, n);
    TerminateNames(&next);
    if (memcmp(&next, &ctx->stNdiSetting, sizeof next) == 0) return 0;
    ctx->stNdiSetting = next;
    if (SaveNdiSettingParam(&next) != 0) {
      printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), write %s failed\n", __FUNCTION__, __LINE__, kNdiSettingFile);
    }
  }
  NdiPutRestartRequest(ctx);
  return 1;
}

void MakeNdiNamesPacket(const NdiSettingParam* param, uint8_t out[kNdiNamesPacketSize]) {
  static_assert(kNdiNamesPacketSize == kNdiPacketHeader + sizeof(NdiSettingParam));
  memset(out, 0, kNdiNamesPacketSize);
  out[0] = RING_KIND_NAMES;
  memcpy(out + kNdiPacketHeader, param, sizeof *param);
}

void MakeNdiEncParamPacket(int stream, const EncStreamParam* param, uint8_t out[kNdiEncParamPacketSize]) {
  static_assert(kNdiEncParamPacketSize == kNdiPacketHeader + sizeof(EncStreamParam));
  memset(out, 0, kNdiEncParamPacketSize);
  out[0] = RING_KIND_ENC_PARAM;
  out[1] = static_cast<uint8_t>(stream);
  uint8_t* p = out + kNdiPacketHeader;
  PutLe32(p + 0, param->s32Width);
  PutLe32(p + 4, param->s32Height);
  PutLe32(p + 8, param->s32FrameRate);
  PutLe32(p + 12, param->s32Gop);
  PutLe32(p + 16, param->s32Codec);
}

int NdiPutRestartRequest(CAppContext* ctx) {
  if (ctx == nullptr || ctx->pNdiRing == nullptr) return -1;
  uint8_t packet[kNdiRestartPacketSize] = {RING_KIND_RESTART};
  return ctx->pNdiRing->PutH26xBuffer(packet, sizeof packet);
}

void NdiServeMessage(CAppContext* ctx, const MasterMsg* msg, const NdiLinkOps& ops) {
  int32_t word0 = TextWord(msg, 0);
  int index = NdiStreamIndex(word0);

  // Every record arms and feeds the hxlink watchdog (0 means disarmed).
  int32_t now = static_cast<int32_t>(static_cast<uint32_t>(ops.clockMs(ctx)));
  ctx->s32LastQueueMsgMs.store(now != 0 ? now : 1);

  switch (msg->type) {
    case MSG_HXLINK_HEART:
      break;
    case MSG_HXLINK_REQUEST_IDR:
      ops.requestIdr(index, 1);
      break;
    case MSG_HXLINK_START_VIDEO:
      ctx->s32NdiSendFlag[index].store(1);
      break;
    case MSG_HXLINK_STOP_VIDEO:
      ctx->s32NdiSendFlag[index].store(0);
      break;
    case MSG_HXLINK_GET_NAME:
      PutNamesAnswer(ctx);
      break;
    case MSG_HXLINK_PTZ_CMD:
    case MSG_CLIENT_PTZ_CMD:
      DoQueuePtzCommand(msg, ops);
      break;
    case MSG_HXLINK_GET_ENC:
      PutEncParamAnswer(ctx, index);
      break;
    case MSG_CLIENT_SNAP_SIZE:
      ctx->s32SnapSize = TextWord(msg, 1);
      break;
    case MSG_CLIENT_SNAPSHOT:
      ops.captureSnapJpeg(ctx, index, nullptr, 0);
      break;
    case MSG_CLIENT_PICTURE:
      DoPictureAdjust(msg, ops);
      break;
    case MSG_CLIENT_ITEM19:
      // Posted, not waited for: a busy camera thread must not stall the
      // queue (hxlink's requests would go unanswered).
      if (word0 == 1) ops.postItemValue(CAM_ITEM_FACTORY_DEFAULT, 1);
      break;
    default:
      break;
  }
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), %d %d\n", "CatchMsgThreadEntry", __LINE__, static_cast<int>(msg->type),
         word0);
}

int NdiServeQueue(CAppContext* ctx, int queueId, const NdiLinkOps& ops) {
  // Received with room to spare and MSG_NOERROR: a record longer than a
  // MasterMsg leaves the queue (it would otherwise stay at its head and
  // block every later record) and is dropped.
  struct {
    long type;
    char text[kQueueRecvRoom];
  } rec;
  for (;;) {
    memset(&rec, 0, sizeof rec);
    ssize_t n = msgrcv(queueId, &rec, sizeof rec.text, 0, MSG_NOERROR);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (static_cast<size_t>(n) > sizeof(MasterMsg::text)) {
      printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), dropped record of type %ld: longer than %zu bytes\n",
             "CatchMsgThreadEntry", __LINE__, rec.type, sizeof(MasterMsg::text));
      continue;
    }
    MasterMsg msg;
    msg.type = rec.type;
    memcpy(msg.text, rec.text, sizeof msg.text);
    NdiServeMessage(ctx, &msg, ops);
  }
}

void* CatchMsgThreadEntry(void* arg) {
  CAppContext* ctx = static_cast<CAppContext*>(arg);
  int queueId = OpenMasterMsgQueue();
  while (queueId >= 0) {
    int err = NdiServeQueue(ctx, queueId, g_stNdiLinkOps);
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), msgrcv failed: %s\n", __FUNCTION__, __LINE__, strerror(err));
    // The queue went away: open (create) it again after a pause, so that a
    // restarted hxlink finds it.
    mSleep(1000);
    queueId = OpenMasterMsgQueue();
  }
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), no message queue\n", __FUNCTION__, __LINE__);
  return nullptr;
}

int InitNdi(CAppContext* ctx) {
  // A queue left by an earlier run goes first: a sender that an earlier
  // ptzd started and that still sends to it ends, and stale records are not
  // served.
  RemoveMasterMsgQueue();
  if (ctx->s32NdiEnabled) {
    PtzSystem(kNdiStartCommand);
    std::lock_guard<std::mutex> lock(g_ndiSettingLock);
    LoadNdiSettingParam(&ctx->stNdiSetting);
  }
  if (ctx->pNdiRing == nullptr) {
    ctx->pNdiRing = new CShareMemory(CShareMemory::kProducer, kNdiShmKey, kNdiShmSize);
  }
  return CreateSmallThread(CatchMsgThreadEntry, ctx);
}
