// The VISCA link to the camera service: creation (toolkit and service
// start), the numbered command frames, the start-up inquiry and the
// requests that wait for their answer.  Called from the start-up thread,
// the supervision loop, the queue thread, SDK, USB and tracking threads; the
// answers arrive through McuOutputCB on "ui_menu" (or on the sender's own
// thread while the service's menu thread does not run yet).
#include "app/mcu_link.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/ca_param.h"
#include "app/isp_tune.h"
#include "app/module/pub/commonfunction/filecopy.h"
#include "src/cam_api.h"
#include "ui/ui_init.h"

namespace {
// The one link whose parser gets the service's output.
std::atomic<CMcuLink*> g_pOneLink{nullptr};

int SendToService(int iface, const uint8_t* bytes, int length) {
  return cam_send_to_interface(iface, bytes, length);
}

bool ServiceAnswersAtOnce() { return cam_get_context()->state.load() == CAM_STATE_NOT_RUNNING; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes a frame, refusing fields that do not fit their byte: a VISCA data
// byte is 0x00..0x7F (0xFF ends the frame, 0x80.. are headers).
struct FrameWriter {
  uint8_t* out;
  int n = 0;
  bool bad = false;
  void Raw(int v) { out[n++] = static_cast<uint8_t>(v); }
  void Byte(int v) {
    if (v < 0 || v > 0x7F) bad = true;
    Raw(v & 0x7F);
  }
  // A preset number: any 0..255 stands in the preset position, where the
  // service's splitter takes a header or terminator value as the number.
  void Preset(int v) {
    if (v < 0 || v > 0xFF) bad = true;
    Raw(v & 0xFF);
  }
  // One field as two nibble digits (0..255).
  void Digits2(int v) {
    if (v < 0 || v > 0xFF) bad = true;
    Raw((v >> 4) & 0x0F);
    Raw(v & 0x0F);
  }
  // A 16-bit field as four nibble digits, most significant first.
  void Digits4(int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    for (int shift = 12; shift >= 0; shift -= 4) Raw((u >> shift) & 0x0F);
  }
  void Digits8(uint32_t v) {
    for (int shift = 28; shift >= 0; shift -= 4) Raw((v >> shift) & 0x0F);
  }
  void Head(int kind) {
    Raw(0x81);
    Raw(kind);
  }
  void Tail(std::initializer_list<int> bytes) {
    for (int b : bytes) Raw(b);
  }
  int End() {
    Raw(0xFF);
    return bad ? -1 : n;
  }
};

int Cap(int v, int cap) { return v > cap ? cap : v; }

// Fixed frames: 81 kind <bytes> FF.
struct FixedFrame {
  int cmd;
  uint8_t kind;
  uint8_t bytes[6];
  uint8_t count;
};
const FixedFrame kFixed[] = {
    {1, 0x09, {0x04, 0x47}, 2},       {2, 0x09, {0x06, 0x12}, 2},       {11, 0x09, {0x00, 0x02}, 2},
    {15, 0x01, {0x04, 0x28, 0x08, 0x00, 0x00, 0x00}, 6},                      {18, 0x09, {0x04, 0x35}, 2},
    {21, 0x09, {0x0E, 0x72}, 2},      {22, 0x01, {0x04, 0x39, 0x11}, 3}, {23, 0x01, {0x04, 0x62, 0x02}, 3},
    {24, 0x01, {0x04, 0x62, 0x03}, 3}, {25, 0x01, {0x04, 0x38, 0x02}, 3}, {26, 0x01, {0x04, 0x38, 0x03}, 3},
    {27, 0x01, {0x04, 0x18, 0x01}, 3}, {31, 0x01, {0x04, 0x08, 0x03}, 3}, {32, 0x01, {0x04, 0x08, 0x02}, 3},
    {33, 0x01, {0x04, 0x0E, 0x02}, 3}, {34, 0x01, {0x04, 0x0E, 0x03}, 3}, {35, 0x01, {0x04, 0x3E, 0x02}, 3},
    {36, 0x01, {0x04, 0x3E, 0x03}, 3}, {38, 0x01, {0x04, 0x08, 0x00}, 3}, {39, 0x01, {0x04, 0x3E, 0x00}, 3},
    {41, 0x09, {0x0E, 0x7E}, 2},      {42, 0x01, {0x04, 0x0E, 0x00}, 3}, {43, 0x09, {0x04, 0x48}, 2},
    {44, 0x01, {0x0E, 0x24, 0x6E, 0x00, 0x01}, 5},                      {45, 0x01, {0x06, 0x04}, 2},
};

// 81 01 06 0x VV WW 0p 0q 0r 0s 0t 0u 0v 0w FF (absolute 02, relative 03).
int PanTiltPosition(FrameWriter& w, int code, const ViscaCmdParam* p) {
  w.Head(0x01);
  w.Tail({0x06, code});
  w.Byte(Cap(p->s16PanSpeed, 24));
  w.Byte(Cap(p->s16TiltSpeed, 20));
  w.Digits4(p->s16PanPos);
  w.Digits4(p->s16TiltPos);
  return w.End();
}

// Speed level of command 14: bits 1-3 of the block's byte 591 (1..4; any
// other value counts as 3).
int SpeedLevel(int byte591) {
  int k = (byte591 >> 1) & 0x07;
  return (k >= 1 && k <= 4) ? k : 3;
}

int ByteOf(size_t offset) {
  CAppContext* ctx = g_pAppContext;
  if (ctx == nullptr || ctx->pCaParam == nullptr) return 0;
  return *CaParamByte(ctx->pCaParam, offset);
}

// An inquiry that gave up may still be answered: the next inquiry waits
// for that answer (or for the end of its window, or for the caller's own
// deadline) before it sends, so that answer is not taken for its own, even
// when it asks the same question (the head may have moved since).  False
// when the caller's deadline came first.
bool DrainStale(CMcuLink* link, std::unique_lock<std::mutex>& lock, int64_t deadlineMs) {
  while (link->s32StaleKind != 0) {
    int64_t now = NowMs();
    int64_t left = link->s64StaleUntilMs - now;
    if (left <= 0) {
      link->s32StaleKind = 0;
      break;
    }
    if (now >= deadlineMs) return false;
    link->answerCond.wait_for(lock, std::chrono::milliseconds(std::min(left, deadlineMs - now)));
  }
  return true;
}

// One inquiry under the request lock: sends it and waits up to timeoutMs
// for its answer (after draining, up to deadlineMs, the late answer of an
// inquiry that gave up).
int InquireLocked(CMcuLink* link, const uint8_t* frame, int n, McuAnswerKind kind, int timeoutMs,
                  int64_t deadlineMs) {
  {
    std::unique_lock<std::mutex> lock(link->answerLock);
    if (!DrainStale(link, lock, deadlineMs)) return -1;
    if (deadlineMs != INT64_MAX) {
      int64_t left = deadlineMs - NowMs();
      if (left <= 0) return -1;  // nothing sent
      timeoutMs = static_cast<int>(std::min<int64_t>(left, timeoutMs));
    }
    link->s32Expected = kind;
    link->bAnswered = false;
    link->bError = false;
    link->s32ReplyFlag.store(0);
  }
  bool atOnce = link->pfnAnswersAtOnce != nullptr && link->pfnAnswersAtOnce();
  link->pfnSend(0, frame, n);
  std::unique_lock<std::mutex> lock(link->answerLock);
  bool answered = link->answerCond.wait_for(lock, std::chrono::milliseconds(atOnce ? 0 : timeoutMs),
                                            [link] { return link->bAnswered; });
  link->s32Expected = MCU_ANSWER_NONE;
  if (!answered && atOnce) return -1;  // no answer is on its way
  if (!answered) {
    // Expected for the link's usual answer time from now, however little
    // of the caller's own limit was left when it sent.
    link->s32StaleKind = kind;
    link->s64StaleUntilMs = NowMs() + link->s32LateAnswerMs;
    return -1;
  }
  return link->bError ? -1 : 0;
}

// Builds the frame of an inquiry, takes the request lock (within the
// deadline, when there is one) and asks.
int Inquire(CMcuLink* link, int cmd, const ViscaCmdParam* param, McuAnswerKind kind, int timeoutMs,
            int64_t deadlineMs) {
  if (link == nullptr || param == nullptr) return -1;
  uint8_t frame[kMcuFrameMax];
  int n = McuBuildFrame(cmd, param, ByteOf(591), frame);
  if (n <= 0) return -1;
  std::unique_lock<McuRequestLock> request(link->requestLock, std::defer_lock);
  if (deadlineMs == INT64_MAX) {
    request.lock();
  } else if (!request.try_lock_for(std::chrono::milliseconds(std::max<int64_t>(deadlineMs - NowMs(), 0)))) {
    return -1;
  }
  return InquireLocked(link, frame, n, kind, timeoutMs, deadlineMs);
}
}  // namespace

void McuRequestLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  freed_.wait(guard, [this] { return !busy_; });
  busy_ = true;
}

bool McuRequestLock::try_lock_for(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (!freed_.wait_for(guard, limit, [this] { return !busy_; })) return false;
  busy_ = true;
  return true;
}

void McuRequestLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    busy_ = false;
  }
  freed_.notify_one();
}

CMcuLink::CMcuLink(McuSendFn send) : pfnSend(send != nullptr ? send : SendToService) {}

CMcuLink::CMcuLink() : pfnSend(SendToService), pfnAnswersAtOnce(ServiceAnswersAtOnce) {
  g_pOneLink.store(this);
  CAppContext* ctx = g_pAppContext;
  int deviceType = ctx != nullptr ? ctx->s32DeviceType : 0;
  int variant = ctx != nullptr ? ctx->s32CustomerVariant : 0;
  ui_init();
  cam_init();
  cam_cfg_mirror(1);
  cam_cfg_mirror_pan_reverse(1);
  cam_cfg_flip(1);
  if (deviceType == DEVICE_TYPE_QNE) cam_cfg_action_motion(1);
  if (variant == 33) cam_cfg_keypad_functions(1);
  cam_cfg_target_speed_level(1);
  cam_cfg_preset_speed_level(1);
  cam_cfg_version_inquiry(1, 0x0010, 0x0502, 0x2022);
  cam_service_start(nullptr, McuOutputCB, Morvant_Kbd_process, McuControlCB);
}

int McuBuildFrame(int cmd, const ViscaCmdParam* p, int speedLevelByte, uint8_t* out) {
  if (p == nullptr || out == nullptr || cmd < 0 || cmd > MCU_CMD_LAST) return 0;
  FrameWriter w{out};
  for (const FixedFrame& f : kFixed) {
    if (f.cmd != cmd) continue;
    w.Head(f.kind);
    for (int i = 0; i < f.count; ++i) w.Raw(f.bytes[i]);
    return w.End();
  }
  switch (cmd) {
    case 0:  // recall, store, clear preset: 81 01 04 3F 0x pp FF
    case 3:
    case 37:
      w.Head(0x01);
      w.Tail({0x04, 0x3F, cmd == 0 ? 0x02 : (cmd == 3 ? 0x01 : 0x00)});
      w.Preset(p->s16PresetNum);
      return w.End();
    case 4:
      return PanTiltPosition(w, 0x02, p);
    case 17:
      return PanTiltPosition(w, 0x03, p);
    case 5:  // zoom direct
    case 6:
      w.Head(0x01);
      w.Tail({0x04, 0x47});
      if (cmd == 6) w.Raw(0x01);
      w.Digits4(p->s16ZoomPos);
      return w.End();
    case 7:  // 81 01 0E 05 0x 0p 0q 0r 0s FF
    case 8:
      w.Head(0x01);
      w.Tail({0x0E, 0x05, cmd == 7 ? 0x02 : 0x01});
      w.Digits2(p->s16PanSpeed);
      w.Digits2(p->s16TiltSpeed);
      return w.End();
    case 9: {  // pan/tilt drive
      w.Head(0x01);
      w.Tail({0x06, 0x01});
      w.Byte(Cap(p->s16PanSpeed, 24));
      w.Byte(Cap(p->s16TiltSpeed, 20));
      w.Raw(p->s16PanDir == 1 ? 0x01 : (p->s16PanDir == 2 ? 0x02 : 0x03));
      w.Raw(p->s16TiltDir == 3 ? 0x01 : (p->s16TiltDir == 4 ? 0x02 : 0x03));
      return w.End();
    }
    case 10: {  // zoom tele/wide/stop
      int s = p->s16ZoomSpeed;
      if (s < 0) w.bad = true;
      s = Cap(s, 7);
      w.Head(0x01);
      w.Tail({0x04, 0x07});
      w.Raw(p->s16ZoomDir == 2 ? 0x20 + (s & 7) : (p->s16ZoomDir == 1 ? 0x30 + (s & 7) : 0x00));
      return w.End();
    }
    case 12:  // register inquiry
      w.Head(0x09);
      w.Tail({0x0E, 0x24});
      w.Byte(p->s16RegNum);
      return w.End();
    case 13:  // register write
      w.Head(0x01);
      w.Tail({0x0E, 0x24});
      w.Byte(p->s16RegNum);
      w.Digits2(p->s16RegValue);
      return w.End();
    case 14: {  // recall preset at the speed level
      int k = SpeedLevel(speedLevelByte);
      w.Head(0x01);
      w.Tail({0x04, 0x3F, 0x02});
      w.Preset(p->s16PresetNum);
      w.Tail({0x00, 3 * k + 3, 0x00, 3 * k + 3, 0x00, k + 1});
      return w.End();
    }
    case 16:  // preset position inquiry: the number as two nibble digits
      w.Head(0x09);
      w.Tail({0x0E, 0x06});
      w.Digits2(p->s16PresetNum);
      return w.End();
    case 19:  // white-balance mode
    case 20:
      w.Head(0x01);
      w.Tail({0x04, cmd == 19 ? 0x35 : 0x10});
      w.Byte(p->s16SettingValue);
      return w.End();
    case 28: {  // pan/tilt/zoom absolute position
      int zs = p->s16ZoomSpeed;
      w.Head(0x01);
      w.Tail({0x06, 0x02});
      w.Byte(p->s16PanSpeed);
      w.Byte(p->s16TiltSpeed);
      w.Raw(zs >= 0 && zs <= 7 ? zs : 5);
      w.Digits4(p->s16PanPos);
      w.Digits4(p->s16TiltPos);
      w.Digits4(p->s16ZoomPos);
      return w.End();
    }
    case 29:  // focus direct
      w.Head(0x01);
      w.Tail({0x04, 0x48});
      w.Digits4(p->s16FocusPos);
      return w.End();
    case 30:  // zoom and focus direct
      w.Head(0x01);
      w.Tail({0x04, 0x47});
      w.Digits4(p->s16ZoomPos);
      w.Digits4(p->s16FocusPos);
      return w.End();
    case 40:
      w.Head(0x01);
      w.Tail({0x0E, 0x7E});
      w.Digits8(p->u32Value);
      return w.End();
    default:
      return 0;
  }
}

void SendViscaCmdToMcu(CMcuLink* link, int cmd, ViscaCmdParam* param) {
  if (link == nullptr) return;
  uint8_t frame[kMcuFrameMax];
  int n = McuBuildFrame(cmd, param, ByteOf(591), frame);
  if (n < 0) {
    printf("SendViscaCmdToMcu: command %d refused, a field does not fit its byte\n", cmd);
    return;
  }
  if (n > 0) link->pfnSend(0, frame, n);
}

int McuInquire(CMcuLink* link, int cmd, const ViscaCmdParam* param, McuAnswerKind kind, int timeoutMs) {
  return Inquire(link, cmd, param, kind, timeoutMs, INT64_MAX);
}

int McuInquireWithin(CMcuLink* link, int cmd, const ViscaCmdParam* param, McuAnswerKind kind, int budgetMs) {
  return Inquire(link, cmd, param, kind, budgetMs, NowMs() + budgetMs);
}

int McuRelayRequest(CMcuLink* link, int socket, const uint8_t* frame, int length, uint8_t* reply, int cap,
                    int timeoutMs) {
  if (link == nullptr || frame == nullptr || length < 2 || length > kMcuRelayMax || (socket != 1 && socket != 2)) {
    return 0;
  }
  // 8F socket, then the request's bytes after its header.
  uint8_t relay[kMcuRelayMax + 1];
  relay[0] = 0x8F;
  relay[1] = static_cast<uint8_t>(socket);
  memcpy(relay + 2, frame + 1, static_cast<size_t>(length - 1));
  std::lock_guard<McuRequestLock> request(link->requestLock);
  {
    std::lock_guard<std::mutex> lock(link->answerLock);
    link->s32RelayLen = 0;
    link->s32RelaySocket.store(socket);
  }
  link->pfnSend(0, relay, length + 1);
  std::unique_lock<std::mutex> lock(link->answerLock);
  bool done = link->answerCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [link] { return link->s32RelaySocket.load() == 0; });
  if (!done) {
    // Replies that come later are dropped.
    link->s32RelaySocket.store(0);
    return -1;
  }
  int n = link->s32RelayLen < cap ? link->s32RelayLen : cap;
  if (reply != nullptr && n > 0) memcpy(reply, link->u8RelayBuf, static_cast<size_t>(n));
  return n;
}

int McuVideoFormatOfReg(int value) {
  switch (value) {
    case 0x00: case 0x10: return 5;
    case 0x01: case 0x11: return 3;
    case 0x02: case 0x03: case 0x12: return 7;
    case 0x07: case 0x17: return 1;
    case 0x08: return 4;
    case 0x09: return 2;
    case 0x0A: case 0x0B: return 6;
    case 0x0F: return 0;
    default: return -1;
  }
}

namespace {
const int kRegOfIndex[4] = {0x72, 1, 2, 0};

struct FormatWords {
  int32_t picSize, frameRate, interlaced;
};
const FormatWords kFormatWords[8] = {
    {17, 50, 0}, {17, 60, 0}, {17, 25, 0}, {17, 30, 0}, {17, 50, 1}, {17, 60, 1}, {16, 50, 0}, {16, 60, 0},
};

// Stores a register answer of the start-up inquiry in the parameter block.
void StoreRegisterAnswer(CaParam* block, int index, int value) {
  CObjectLock lock(&g_stParamLock);
  uint8_t* fmtProto = CaParamByte(block, ETC_VIDEO_FMT_PROTOCOL);
  uint8_t* addr = CaParamByte(block, ETC_ADDR_BAUD);
  if (index == 0) {
    int fmt = McuVideoFormatOfReg(value);
    if (fmt < 0) return;
    *fmtProto = static_cast<uint8_t>((*fmtProto & 0xF0) | fmt);
    block->s32PicSize = kFormatWords[fmt].picSize;
    block->s32FrameRate = kFormatWords[fmt].frameRate;
    block->s32Interlaced = kFormatWords[fmt].interlaced;
  } else if (index == 1) {
    *addr = static_cast<uint8_t>((*addr & 0xF0) | (value & 0x0F));
  } else if (index == 2) {
    *fmtProto = static_cast<uint8_t>((*fmtProto & 0x0F) | (value & 0x0F) << 4);
  }
}
}  // namespace

void InitMcu(CMcuLink* link) {
  if (link == nullptr) return;
  ViscaCmdParam cmd = {};
  link->s32VersionMark.store(255);
  for (int i = 0; i < 3 && link->s32VersionMark.load() == 255; ++i) {
    McuInquire(link, MCU_CMD_VERSION_INQ, &cmd, MCU_ANSWER_VERSION, link->s32InquiryLimitMs);
  }
  CAppContext* ctx = g_pAppContext;
  for (int index = 0; index < 3; ++index) {
    cmd.s16RegNum = static_cast<int16_t>(kRegOfIndex[index]);
    link->s32RegValue.store(255);
    bool answered = false;
    for (int i = 0; i < 3 && !answered; ++i) {
      answered = McuInquire(link, MCU_CMD_REG_INQ, &cmd, MCU_ANSWER_REGISTER, link->s32InquiryLimitMs) == 0 &&
                 link->s32RegValue.load() != 255;
    }
    // An unanswered inquiry leaves the stored value as it was.
    if (answered && ctx != nullptr && ctx->pCaParam != nullptr) {
      StoreRegisterAnswer(ctx->pCaParam, index, link->s32RegValue.load());
    }
  }
  int b580 = ByteOf(580);
  int b581 = ByteOf(581);
  printf("Init Mcu Success ! VideoFormat:%d PtzAddr:%d PtzProtocol:%d PtzBaudRate:%d\n", b580 & 0x0F, b581 & 0x0F,
         b580 >> 4, (b581 >> 4) & 0x03);
}

void QueryMcuRegister(CMcuLink* link, int index) {
  if (link == nullptr || index < 0 || index > 3) return;
  std::lock_guard<McuRequestLock> request(link->requestLock);
  link->stCmdParam.s16RegNum = static_cast<int16_t>(kRegOfIndex[index]);
  SendViscaCmdToMcu(link, MCU_CMD_REG_INQ, &link->stCmdParam);
}

void McuPanTiltDirMove(CMcuLink* link, int direction, int speed) {
  if (link == nullptr) return;
  std::lock_guard<McuRequestLock> request(link->requestLock);
  ViscaCmdParam& p = link->stCmdParam;
  p.s16PanSpeed = p.s16TiltSpeed = p.s16PanDir = p.s16TiltDir = 0;
  int16_t s = static_cast<int16_t>(speed & 0xFF);
  switch (direction & 0xFF) {
    case 1: p.s16TiltDir = 3; p.s16TiltSpeed = s; break;
    case 2: p.s16TiltDir = 4; p.s16TiltSpeed = s; break;
    case 3: p.s16PanDir = 1; p.s16PanSpeed = s; break;
    case 4: p.s16PanDir = 2; p.s16PanSpeed = s; break;
    default: break;
  }
  SendViscaCmdToMcu(link, MCU_CMD_PT_DRIVE, &p);
}

int McuPanTiltNudge(CMcuLink* link, int direction) {
  CAppContext* ctx = g_pAppContext;
  if (link == nullptr || ctx == nullptr || direction < 1 || direction > 4) return -1;
  bool tilt = direction <= 2;
  int sign = (direction == 1 || direction == 4) ? 1 : -1;  // up and right are positive
  std::lock_guard<McuRequestLock> request(link->requestLock);
  int16_t& offset = tilt ? ctx->s16NudgeTiltOffset : ctx->s16NudgePanOffset;
  int next = offset + sign * kMcuNudgeStep;
  if (next > kMcuNudgeLimit || next < -kMcuNudgeLimit) {
    offset = static_cast<int16_t>(sign * kMcuNudgeLimit);
    return -1;
  }
  offset = static_cast<int16_t>(next);
  ViscaCmdParam p = {};
  p.s16PanSpeed = 1;
  p.s16TiltSpeed = 1;
  (tilt ? p.s16TiltPos : p.s16PanPos) = static_cast<int16_t>(sign * kMcuNudgeUnits);
  SendViscaCmdToMcu(link, MCU_CMD_PT_REL, &p);
  return 0;
}

int McuWriteRaw(CMcuLink* link, const uint8_t* bytes, int length) {
  if (link == nullptr) return -1;
  link->pfnSend(0, bytes, length);
  return link->pfnSend(1, bytes, length);
}

int CopyConfToUsr(CMcuLink*, int flags) {
  if (flags & 1) copy_file("/var/conf.ini", "/usr/conf.ini");
  if (flags & 2) copy_folder("/var/preset", "/usr/preset");
  return 0;
}

int CopyConfToVar(void) {
  cam_set_root_dir("/var");
  copy_file("/usr/conf.ini", "/var/conf.ini");
  copy_folder("/usr/preset", "/var/preset");
  return 0;
}

int32_t McuOutputCB(const uint8_t* bytes, int32_t length) {
  CMcuLink* link = g_pOneLink.load();
  if (link == nullptr) return 0;
  return AlParsMcuInfo(link, bytes, length);
}

int32_t McuControlCB(cam_control_value* item, int32_t op) { return IspControlDispatch(item, op); }
