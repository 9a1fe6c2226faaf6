// The reply and event parser of the VISCA link, and the host key hook.
//
// Every frame that the camera service emits on "dcd" comes here through
// McuOutputCB, on "ui_menu" (or on the sender's thread while the service's
// menu thread does not run yet): data replies fill the link's answer fields
// and wake the waiter, relayed replies are collected for the relay waiter,
// VISCA commands that the service forwards go to the tracking library, and
// the service's events change the parameter block or ask for a reboot.
// Every length is checked before a byte is read.
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "app/ca_param.h"
#include "app/main_thread.h"
#include "app/mcu_link.h"
#include "app/alg_link.h"
#include "net/sdk_link.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"

namespace {
// Parser state: the lens step is armed by notice value 0x56.
int g_lensStepArmed = 0;
// Key hook state.
int g_keyStage = 0;
int g_addrModeArmed = 0;
int g_fixedAddrArmed = 0;

const char kLensFile[] = "/mnt/app/KPRT_20or12";

CAppContext* Ctx() { return g_pAppContext; }

uint8_t* Byte(size_t offset) {
  CAppContext* ctx = Ctx();
  if (ctx == nullptr || ctx->pCaParam == nullptr) return nullptr;
  return CaParamByte(ctx->pCaParam, offset);
}

void MarkDirty() {
  if (Ctx() != nullptr) Ctx()->s32ParamDirty.store(1);
}

// Stores value into the bits of mask of a block byte; true when it changed.
bool StoreBits(size_t offset, uint8_t mask, uint8_t value) {
  uint8_t* b = Byte(offset);
  if (b == nullptr) return false;
  CObjectLock lock(&g_stParamLock);
  uint8_t next = static_cast<uint8_t>((*b & ~mask) | (value & mask));
  if (next == *b) return false;
  *b = next;
  return true;
}

void StoreBitsDirty(size_t offset, uint8_t mask, uint8_t value) {
  if (StoreBits(offset, mask, value)) MarkDirty();
}

int Address() {
  const uint8_t* b = Byte(ETC_ADDR_BAUD);
  return b != nullptr ? (*b & 0x0F) : 1;
}

uint8_t ReplyHeader() { return static_cast<uint8_t>((Address() + 8) << 4); }

bool FileExists(const char* path) {
  struct stat st;
  return stat(PtzPath(path).c_str(), &st) == 0;
}

int16_t Digits(const uint8_t* d) {
  return static_cast<int16_t>((d[0] & 0x0F) << 12 | (d[1] & 0x0F) << 8 | (d[2] & 0x0F) << 4 | (d[3] & 0x0F));
}

// Kind of a data reply by its length (the kinds waiters ask for).
int32_t AnswerKindOf(int n) {
  switch (n) {
    case 1: case 2: return MCU_ANSWER_REGISTER;
    case 4: return MCU_ANSWER_ZOOM;
    case 7: return MCU_ANSWER_VERSION;
    case 8: return MCU_ANSWER_PANTILT;
    case 16: return MCU_ANSWER_PRESET;
    default: return MCU_ANSWER_NONE;
  }
}

// Kind of an error reply (90 6x ...): it ends any wait.
constexpr int32_t kErrorAnswer = -1;

// An answer (data reply of kind, or kErrorAnswer) has come: the answer
// still due to an inquiry that gave up is that one's and ends no other
// wait (the service answers in the order it was asked); otherwise the
// waiter of that kind is woken.  Called with the answer lock held.
void DeliverAnswer(CMcuLink* link, int32_t kind) {
  if (kind == MCU_ANSWER_NONE) return;  // a data reply no request asks for
  bool error = kind == kErrorAnswer;
  if (link->s32StaleKind != 0 && (error || link->s32StaleKind == kind)) {
    link->s32StaleKind = 0;
    link->answerCond.notify_all();
    return;
  }
  if (link->s32Expected != MCU_ANSWER_NONE && (error || link->s32Expected == kind)) {
    link->bAnswered = true;
    link->bError = error;
    link->answerCond.notify_all();
  }
}

void DataReply(CMcuLink* link, const uint8_t* p, int n) {
  std::lock_guard<std::mutex> lock(link->answerLock);
  link->s32ReplyLen.store(n);
  switch (n) {
    case 1: link->s32RegValue.store(p[0]); break;
    case 2: link->s32RegValue.store(p[0] * 16 + p[1]); break;
    case 4: link->s32ZoomPos.store(Digits(p)); break;
    case 7: {
      int32_t mark = 255;
      link->s32VersionMark.compare_exchange_strong(mark, p[5]);
      break;
    }
    case 8:
      link->s32PanPos.store(Digits(p));
      link->s32TiltPos.store(Digits(p + 4));
      break;
    case 16:
      link->s32PanPos.store(Digits(p));
      link->s32TiltPos.store(Digits(p + 4));
      link->s32ZoomPos.store(Digits(p + 8));
      link->s32FocusPos.store(Digits(p + 12));
      break;
    default: break;
  }
  DeliverAnswer(link, AnswerKindOf(n));
}

// Relayed replies 9F ss <reply> FF for the waiting socket.
void CollectRelay(CMcuLink* link, const uint8_t* f, int length) {
  std::lock_guard<std::mutex> lock(link->answerLock);
  int socket = link->s32RelaySocket.load();
  if (socket == 0) return;
  for (int i = 0; i + 1 < length;) {
    if (f[i] != 0x9F || f[i + 1] != socket) {
      ++i;
      continue;
    }
    int start = i + 2;
    int end = start;
    while (end < length && f[end] != 0xFF) ++end;
    if (end >= length || end == start) return;
    int seg = end - start + 1;
    if (link->s32RelayLen < kMcuRelayMax && link->s32RelayLen + 1 + seg <= kMcuRelayMax) {
      link->u8RelayBuf[link->s32RelayLen] = ReplyHeader();
      memcpy(link->u8RelayBuf + link->s32RelayLen + 1, f + start, static_cast<size_t>(seg));
      link->s32RelayLen += 1 + seg;
    }
    if (f[start] != 0x41) {
      link->s32RelaySocket.store(0);  // last: wakes the waiter
      link->answerCond.notify_all();
      return;
    }
    i = end + 1;
  }
}

// Video format changed (06 23 vv pp).
void VideoFormatEvent(CMcuLink* link, const uint8_t* p, int n) {
  if (n < 4) return;
  int fmt = McuVideoFormatOfReg(p[2]);
  if (fmt >= 0) StoreBits(ETC_VIDEO_FMT_PROTOCOL, 0x0F, static_cast<uint8_t>(fmt));
  if (p[3] != 1) return;
  // Recall preset 99, then the supervision loop reboots (it looks every
  // second); the recall runs on "ui_menu" before that.
  ViscaCmdParam cmd = {};
  cmd.s16PresetNum = 99;
  SendViscaCmdToMcu(link, MCU_CMD_PRESET_CALL, &cmd);
  if (Ctx() != nullptr) Ctx()->s32RebootRequest.store(1);
}

const char* const kLineWord[] = {"jov", "pwo", "qne"};

// Device type switch (register 0x6D notice).
void DeviceTypeEvent(int value) {
  CAppContext* ctx = Ctx();
  if (ctx == nullptr) return;
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), pData[4]:%d\n", "AlParsMcuInfo", __LINE__, value);
  int selType = value == 0 ? DEVICE_TYPE_JOV : (value == 2 ? DEVICE_TYPE_PWO : DEVICE_TYPE_QNE);
  const char* sel = value == 0 ? kLineWord[0] : (value == 2 ? kLineWord[1] : kLineWord[2]);
  int type = ctx->s32DeviceType;
  if (type == selType) return;
  if (ctx->s32CustomerVariant == 53 && selType != DEVICE_TYPE_JOV) {
    PtzSystem(selType == DEVICE_TYPE_QNE ? "cp /ipc/envc_qne.facdef /ipc/envc.facdef"
                                         : "cp /ipc/envc_pwo.facdef /ipc/envc.facdef");
  }
  const char* running;
  if (type == DEVICE_TYPE_PWO) {
    running = "pwo";
  } else if (selType == DEVICE_TYPE_JOV) {
    running = "qne";
  } else if (type == DEVICE_TYPE_QNE && selType == DEVICE_TYPE_PWO) {
    running = "qne";
  } else {
    running = "jov";
  }
  char command[160];
  snprintf(command, sizeof command, "sed -i 's/ca_%s/ca_%s/g' /mnt/app/run.sh", running, sel);
  PtzSystem(command);
  AlgRelinkCommand(sel, command, sizeof command);
  PtzSystem(command);
}

void RegisterEvent(const uint8_t* p, int n) {
  if (n < 5) return;
  int reg = p[2];
  int value = p[4] & 0x0F;
  if (reg == 0x01) {
    StoreBitsDirty(ETC_ADDR_BAUD, 0x0F, static_cast<uint8_t>(value));
  } else if (reg == 0x02) {
    StoreBitsDirty(ETC_VIDEO_FMT_PROTOCOL, 0xF0, static_cast<uint8_t>(value << 4));
  } else if (reg == 0x6D) {
    DeviceTypeEvent(p[4]);
  }
}

// Lens variant selected by a notice: written durably, then reboot.
void SelectLens(int v) {
  CAppContext* ctx = Ctx();
  int type = ctx != nullptr ? ctx->s32DeviceType : 0;
  int variant = -1;
  if (v == 12) variant = 0;
  if (v == 20 && type != DEVICE_TYPE_OTHER) variant = 1;
  if (v == 10 && type == DEVICE_TYPE_OTHER) variant = 2;
  if (variant < 0 || variant == lens_variant) return;
  int32_t value = v;
  if (PtzDurableWrite(PtzPath(kLensFile).c_str(), &value, sizeof value) != 0) return;
  mSleep(100);
  PtzSystem("reboot");
}

void Kind1Notice(int v) {
  if (v >= 1 && v <= 3) {
    AlgSetEtcTmpParam(4, v);
    g_lensStepArmed = 0;
  } else if (v == 0x56) {
    g_lensStepArmed = 1;
  } else if (g_lensStepArmed) {
    g_lensStepArmed = 0;
    SelectLens(v);
  } else if (v == 254) {
    SendMsgToPtzUpdateR(Ctx(), PTZ_UPDATE_EXIT);
    mSleep(200);
    // Other threads still run: no static destructors.
    fflush(nullptr);
    _exit(0);
  }
}

void Kind2Notice(int v) {
  CAppContext* ctx = Ctx();
  int type = ctx != nullptr ? ctx->s32DeviceType : 0;
  int variant = ctx != nullptr ? ctx->s32CustomerVariant : 0;
  if (v == 80) AlgSetEtcTmpParam(1, 1);
  if (v == 81) AlgSetEtcTmpParam(1, 0);
  if (v == 99 && ctx != nullptr) ctx->s32RebootRequest.store(1);
  if (v == 89 || v == 90) StoreBitsDirty(602, 0xFF, v == 89 ? 0 : 1);
  if (variant == 34) {
    if (v == 82 && FileExists("/sdcard/ndi_start.sh")) PtzSystem("/sdcard/ndi_start.sh");
    if (v == 83 && FileExists("/sdcard/ndi_stop.sh")) PtzSystem("/sdcard/ndi_stop.sh");
    if (v == 200 || v == 201) {
      StoreBits(591, 0x80, v == 200 ? 0x80 : 0x00);
      MarkDirty();
    }
  }
  if (variant == 33) {
    if (type == DEVICE_TYPE_QNE && v >= 192 && v <= 195) {
      StoreBitsDirty(591, 0x0E, static_cast<uint8_t>((v - 191) << 1));
    }
    if (v == 84 && FileExists("/mnt/app/mini_httpd_bk")) {
      PtzSystem("mv /mnt/app/mini_httpd_bk /mnt/app/mini_httpd; /mnt/app/mini_httpd -C /etc/mini_httpd.conf -p 88 &");
    }
    if (v == 85 && FileExists("/mnt/app/mini_httpd")) {
      PtzSystem("killall mini_httpd ; mv /mnt/app/mini_httpd /mnt/app/mini_httpd_bk");
    }
  }
  if (variant == 35 && type == DEVICE_TYPE_QNE) {
    if (v == 197) {
      AlgSetEtcTmpParam(27, 0);
      if (FileExists("/mnt/app/QZF_NoFaceFile")) PtzSystem("rm /mnt/app/QZF_NoFaceFile");
    }
    if (v == 198) {
      AlgSetEtcTmpParam(27, 1);
      if (!FileExists("/mnt/app/QZF_NoFaceFile")) PtzSystem("date >> /mnt/app/QZF_NoFaceFile");
    }
  }
}

// Notice with decoded bytes (p0 = 0E/1E/2E, p1 = kind, nibble pairs after).
void ValueNotice(CMcuLink* link, const uint8_t* p, int n) {
  uint8_t b[32];
  int count = 0;
  for (int i = 0; i < n / 2 - 1 && count < static_cast<int>(sizeof b); ++i) {
    b[count++] = static_cast<uint8_t>(p[2 + 2 * i] * 16 + p[3 + 2 * i]);
  }
  if (p[1] == 0x71) {
    ApplyMcuSettingNotice(link, b, count);
    return;
  }
  if (p[1] != 0x61 || n < 6 || count < 1) return;
  if (p[4] == 1) Kind1Notice(b[0]);
  if (p[4] == 2) Kind2Notice(b[0]);
}

void Event(CMcuLink* link, const uint8_t* p, int n) {
  if (n >= 2 && p[0] == 0x06 && p[1] == 0x23) {
    VideoFormatEvent(link, p, n);
  } else if (n >= 2 && p[0] == 0x0E && p[1] == 0x24 && (n & 1)) {
    RegisterEvent(p, n);
  } else if (n >= 2 && (p[0] == 0x0E || p[0] == 0x1E || p[0] == 0x2E) && !(n & 1)) {
    ValueNotice(link, p, n);
  }
}
}  // namespace

int AlParsMcuInfo(CMcuLink* link, const uint8_t* frame, int length) {
  if (link == nullptr || frame == nullptr || length < 2 || frame[length - 1] != 0xFF) return 0;
  uint8_t first = frame[0];
  if (first >= 0x81 && first <= 0x87) {
    AlgSendRspFromSer(1, frame, length);
    return 0;
  }
  if (first != 0x90) {
    CollectRelay(link, frame, length);
    return 0;
  }
  if (length < 3) return 0;
  const uint8_t* p = frame + 2;
  int n = length - 3;
  uint8_t second = frame[1];
  if (second == 0x50) {
    DataReply(link, p, n);
  } else if (second == 0x07) {
    Event(link, p, n);
  } else if ((second & 0xF0) == 0x60) {
    std::lock_guard<std::mutex> lock(link->answerLock);
    DeliverAnswer(link, kErrorAnswer);
  }
  link->s32ReplyFlag.store(1);
  return 0;
}

void ApplyMcuSettingNotice(CMcuLink* link, const uint8_t* b, int count) {
  uint8_t h = ReplyHeader();
  const uint8_t ack[6] = {h, 0x41, 0xFF, h, 0x51, 0xFF};
  McuWriteRaw(link, ack, sizeof ack);
  if (b == nullptr || count < 3 || b[0] != 0xC0 || b[2] > 7) return;
  switch (b[1]) {
    case 3: StoreBitsDirty(585, 0xF0, static_cast<uint8_t>(b[2] << 4)); break;
    case 4: StoreBitsDirty(586, 0x0F, b[2]); break;
    case 5: StoreBitsDirty(587, 0xF0, static_cast<uint8_t>(b[2] << 4)); break;
    case 6: StoreBitsDirty(584, 0x03, b[2] & 3); break;
    default: break;
  }
}

namespace {
int KeyVariant52(int key) {
  if (key < 10 || key > 13) return -1;
  AlgSetEtcTmpParam(1, key == 10 ? 1 : 0);
  if (key >= 12) {
    ViscaCmdParam cmd = {};
    cmd.s16PresetNum = key == 12 ? 10 : 11;
    CAppContext* ctx = Ctx();
    if (ctx != nullptr && ctx->pMcuLink != nullptr) SendViscaCmdToMcu(ctx->pMcuLink, MCU_CMD_PRESET_CALL, &cmd);
  }
  return 0;
}

void KeyVariant33(int key) {
  CAppContext* ctx = Ctx();
  if (g_addrModeArmed) {
    g_addrModeArmed = 0;
    if (key == 1 && ctx != nullptr) {
      ctx->stNetSetting.u8AutoAddr = 1;
      SDKNotifyNetParam(&ctx->stNetSetting);
    }
  } else if (g_fixedAddrArmed) {
    g_fixedAddrArmed = 0;
    if (key >= 0 && key <= 9 && ctx != nullptr) {
      char ip[32];
      snprintf(ip, sizeof ip, "192.168.100.8%d", key);
      const char gateway[] = "192.168.100.1";
      ctx->stNetSetting.u32IpAddr = inet_addr(ip);
      ctx->stNetSetting.u32NetMask = inet_addr("255.255.255.0");
      ctx->stNetSetting.u32Gateway = inet_addr(gateway);
      ctx->stNetSetting.u8AutoAddr = 0;
      SDKNotifyNetParam(&ctx->stNetSetting);
      printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), %s \n", "Morvant_Kbd_process", __LINE__, gateway);
    }
  }
  if (key == 11) {
    g_keyStage = 1;
  } else if (key == 0) {
    if (g_keyStage == 1) {
      g_keyStage = 2;
    } else if (g_keyStage == 2) {
      g_addrModeArmed = 1;
    }
  } else {
    if (key == 8 && g_keyStage == 2) g_fixedAddrArmed = 1;
    g_keyStage = 0;
  }
}
}  // namespace

int32_t Morvant_Kbd_process(kbd_event* event) {
  CAppContext* ctx = Ctx();
  if (event == nullptr || ctx == nullptr) return -1;
  int key = event->code;
  if (ctx->s32CustomerVariant == 52) return KeyVariant52(key);
  if (ctx->s32CustomerVariant == 33 && (event->flags & 1)) KeyVariant33(key);
  return -1;
}

void McuParserResetState(void) {
  g_lensStepArmed = 0;
  g_keyStage = 0;
  g_addrModeArmed = 0;
  g_fixedAddrArmed = 0;
}
