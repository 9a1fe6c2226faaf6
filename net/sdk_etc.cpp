/*
 * Handles the Etc command family and the state reports of the SDK link. MsgGetEtcParams routes
 * codes 64 to 73 to helpers that call the callback table's Etc slots and answer the peer, either
 * through the link's shared reply buffer or through small local arrays. State reports go out as
 * 'E', a length byte, then the bytes. The last link, tracking and report-30 values are kept in
 * atomics, so a request with -1 sends the stored value again. The debug switch is held here, and
 * /var/envc is read whole into one static buffer.
 */
#include "net/sdk_etc.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "net/rtmp_push.h"
#include "net/sdk_link.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

namespace {
// /var/envc is read as six records of 256 bytes, so SDKGetEnvcRecord(n) points at offset 256 * n
// of the buffer.
constexpr int kEnvcRecord = 256;
constexpr int kEnvcRecords = 6;
// Face size limit and step used by sub-commands 7 and 23: a step of 4 never goes past 200 upward
// and never reaches 0 downward.
constexpr int kFaceMax = 200;
constexpr int kFaceStep = 4;
constexpr uint8_t kTagDxtb[4] = {'D', 'X', 'T', 'B'};
constexpr uint8_t kTagExtr[4] = {'E', 'X', 'T', 'R'};

// Values last sent by the link, tracking and report-30 reports; a value of -1 asks for them again
// instead of storing.
std::atomic<int32_t> g_s32LastLink{0};
std::atomic<int32_t> g_s32LastTrack{0};
std::atomic<int32_t> g_s32Last30{0};
// Current debug switch: sub-command 6 flips it and sub-command 22 sets it or reports it.
std::atomic<int32_t> g_s32Debug{0};
// Shared by every SDKGetEnvcRecord call: each call rereads the file into it, so a pointer returned
// earlier sees the new contents.
uint8_t g_au8Envc[kEnvcRecord * kEnvcRecords];

SDKControlProtocal* Link() { return SDKControlProtocal::Instance(); }

// Four bytes, most significant first: 00 00 01 04 gives 260.
int GetBe32(const uint8_t* p) {
  return static_cast<int>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                          static_cast<uint32_t>(p[2]) << 8 | p[3]);
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// State report 'E': L, then the bytes.
int Report(const uint8_t* bytes, int count) {
  // d holds 'E', L and at most six content bytes; the callers here pass 2, 4 or 5.
  uint8_t d[8] = {'E', static_cast<uint8_t>(count)};
  memcpy(d + 2, bytes, static_cast<size_t>(count));
  return Link()->SendToPeer(d, count + 2);
}
// Sends {code, b1, b2, 0} with L = 4.
int Report4(int code, int b1, int b2) {
  const uint8_t b[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), 0};
  return Report(b, 4);
}

// -1 returns the stored value and leaves it unchanged; any other value is stored and returned.
int Stored(std::atomic<int32_t>& last, int value) {
  if (value == -1) return last.load();
  last.store(value);
  return value;
}

// Sends two reports: {8, 1 when linked or 0}, then {24, 1, 2 when linked or 1, 0}. With value -1
// both are built from the stored value.
int ReportLinkState(int value) {
  int v = Stored(g_s32LastLink, value);
  const uint8_t first[2] = {8, static_cast<uint8_t>(v != 0 ? 1 : 0)};
  Report(first, 2);
  return Report4(24, 1, v != 0 ? 2 : 1);
}

// Appends the block {tag, big-endian length, data} that get(data) fills at
// buffer + at; the new end, or at when there is no room or no data.
int AppendBlock(uint8_t* buffer, int at, const uint8_t* tag, int (*get)(uint8_t*)) {
  // get writes straight into place behind the 8-byte header. When its length does not fit, at is
  // returned and no header is written, so those bytes lie beyond the length that is sent.
  uint8_t* data = buffer + at + 8;
  int m = get(data);
  if (m < 0 || m > SDKControlProtocal::kReplySize - at - 8) return at;
  memcpy(buffer + at, tag, 4);
  PutBe32(buffer + at + 4, static_cast<uint32_t>(m));
  return at + 8 + m;
}

// Answer 65: 65, n, the Etc block, then (when their slots are set) the
// "DXTB" block and, with extended, the "EXTR" block.  Nothing without slot 17.
void SendEtcAnswer(bool extended) {
  const SDKCallbackTable& t = SDKTable();
  if (t.GetEtcParams == nullptr) return;
  uint8_t* r = Link()->Reply();
  memset(r, 0, SDKControlProtocal::kReplySize);
  r[0] = 65;
  int n = t.GetEtcParams(r + 2);
  // n must fit the length byte r[1]; a larger or negative n sends nothing. With n = 248, total is
  // 250, and a DXTB block's header then takes bytes 250 to 257, with its data from 258.
  if (n < 0 || n > 255) return;
  r[1] = static_cast<uint8_t>(n);
  int total = n + 2;
  if (t.GetEtcDxtb) total = AppendBlock(r, total, kTagDxtb, t.GetEtcDxtb);
  if (extended && t.GetEtcParamsEx) total = AppendBlock(r, total, kTagExtr, t.GetEtcParamsEx);
  Link()->SendToPeer(r, total);
  if (extended) printf("MsgGetEtcParams %d total=%d\n", n, total);
}

// Command 66: the Etc block, then tagged blocks while at least 9 bytes remain.
void SetEtcParams(const uint8_t* data, int length) {
  const SDKCallbackTable& t = SDKTable();
  // data[1] is the Etc block's length. Tagged blocks of {4-byte tag, big-endian length, data}
  // follow from byte n + 2.
  int n = data[1];
  if (n + 2 > length) {
    printf("SDK link: Etc block of %d bytes dropped, %d came\n", n, length - 2);
    return;
  }
  if (t.SetEtcParams) t.SetEtcParams(n, data + 2);
  // A datagram of length 300 with n = 248 starts at 250: 50 bytes remain, so a block is read. A
  // declared length of 100 is cut to the 42 bytes present, at becomes 300 and the loop ends.
  for (int at = n + 2; length - at >= 9;) {
    uint32_t declared = static_cast<uint32_t>(GetBe32(data + at + 4));
    int present = length - at - 8;
    int m = declared > static_cast<uint32_t>(present) ? present : static_cast<int>(declared);
    const uint8_t* block = data + at + 8;
    if (memcmp(data + at, kTagDxtb, 4) == 0) {
      if (t.SetEtcDxtb) t.SetEtcDxtb(m, block);
    } else if (memcmp(data + at, kTagExtr, 4) == 0) {
      if (t.SetEtcParamsEx) t.SetEtcParamsEx(m, block);
    } else {
      // An unknown tag ends parsing, so any blocks after it are ignored.
      break;
    }
    at += 8 + m;
  }
  // The acknowledgement is 73 followed by three little-endian words: 1, 1 and slot 36's result for
  // 1.
  if (t.EtcAnswer36) {
    uint8_t a[13] = {73};
    SdkPutLe32(a + 1, 1);
    SdkPutLe32(a + 5, 1);
    SdkPutLe32(a + 9, t.EtcAnswer36(1));
    Link()->SendToPeer(a, sizeof a);
  }
}

void FaceStep(int operation) {
  const SDKCallbackTable& t = SDKTable();
  // Operation 1 makes the face smaller and operation 2 larger; other operations, or a missing
  // getter, do nothing.
  if (t.GetEtcFace == nullptr || (operation != 1 && operation != 2)) return;
  int v = t.GetEtcFace();
  // v = 5 becomes 1 and v = 4 stays 4. Going up, v = 196 becomes 200 and v = 198 stays 198.
  if (operation == 1 && v > kFaceStep) v -= kFaceStep;
  if (operation == 2 && v <= kFaceMax - kFaceStep) v += kFaceStep;
  if (t.SetEtcFace) t.SetEtcFace(v);
  // The size is reported even when it is unchanged or the setter slot is empty.
  SDKReportFaceSize(v);
}

void SetDebug(int on) {
  const SDKCallbackTable& t = SDKTable();
  // The flag is stored before the slot is called, so it changes even when neither slot is set.
  g_s32Debug.store(on);
  if (on != 0 && t.SetEtcDebugStart) t.SetEtcDebugStart();
  if (on == 0 && t.SetEtcDebugStop) t.SetEtcDebugStop();
}

// Command 68: byte 2 sub-command, byte 3 operation, arguments from byte 4.
void EtcControl(const uint8_t* data, int length) {
  const SDKCallbackTable& t = SDKTable();
  // need logs the sub-command byte, or -1 when the datagram has none, and tells the caller whether
  // enough bytes came.
  auto need = [&](int bytes) {
    if (length >= bytes) return true;
    printf("SDK link: Etc control %d of %d bytes dropped, needs %d\n", length > 2 ? data[2] : -1, length, bytes);
    return false;
  };
  if (!need(3)) return;
  int sub = data[2];
  // op is 0 when byte 3 is absent; every sub-command that uses it checks need(4) first.
  int op = length > 3 ? data[3] : 0;
  switch (sub) {
    case 1:
      if (t.SetEtcTrackStart) t.SetEtcTrackStart();
      break;
    case 2:
      if (t.SetEtcTrackStop) t.SetEtcTrackStop();
      break;
    case 6:
      SetDebug(g_s32Debug.load() == 0 ? 1 : 0);
      break;
    case 7:
      if (need(4)) FaceStep(op);
      break;
    case 17:
      if (!need(4)) break;
      if (op == 1 && t.SetEtcTrackStart) t.SetEtcTrackStart();
      if (op == 2 && t.SetEtcTrackStop) t.SetEtcTrackStop();
      // Operation 3 repeats the last stored tracking report.
      if (op == 3) SDKReportState(SDK_REPORT_TRACK, -1);
      break;
    case 21:
      if (need(6) && t.AlPtzCheckCenter) t.AlPtzCheckCenter(data[3], data[4], data[5]);
      break;
    case 22:
      if (!need(4)) break;
      // Operation 1 switches debug on and operation 2 switches it off.
      if (op == 1 || op == 2) SetDebug(op == 1 ? 1 : 0);
      if (op == 3) SDKReportState(SDK_REPORT_DEBUG, g_s32Debug.load());
      break;
    case 23:
      if (!need(4)) break;
      // The size comes from byte 5, and byte 4 is not read; a size above 200 is dropped without a
      // report.
      if (op == 1 && need(6)) {
        int size = data[5];
        if (size > kFaceMax) break;
        if (t.SetEtcFace) t.SetEtcFace(size);
        SDKReportFaceSize(size);
        // The answer that follows is 65 without the extended block.
        SendEtcAnswer(false);
      } else if (op == 3) {
        SDKReportFaceSize(t.GetEtcFace ? t.GetEtcFace() : 0);
      }
      break;
    case 24:
      SDKReportState(SDK_REPORT_LINK, -1);
      break;
    case 28:
      // Four big-endian 16-bit values from bytes 4 to 11; bytes 01 2C give 300.
      if (need(4) && op == 1 && need(12) && t.EtcControl28) {
        t.EtcControl28(data[4] << 8 | data[5], data[6] << 8 | data[7], data[8] << 8 | data[9],
                       data[10] << 8 | data[11]);
      }
      break;
    case 29:
      // Only channels 0 to 3 are reported.
      if (need(4) && op == 1 && need(5) && data[4] < 4) SDKReportRtmpState(data[4], GetRtmpChannelStatus(data[4]));
      break;
    case 30:
      if (!need(4)) break;
      if (op == 1 && need(5) && t.EtcControl30) t.EtcControl30(data[4]);
      if (op == 3) SDKReportState(SDK_REPORT_STATE30, -1);
      break;
    default:
      break;
  }
}

// Command 70: answer 71 with the model, /var/Model, and the kind-5 notice.
void GetModel() {
  const SDKCallbackTable& t = SDKTable();
  if (t.GetModel == nullptr) return;
  SdkModelRecord model = {};
  t.GetModel(&model);
  // When this file can be read, its contents replace the name the callback gave, up to the size of
  // the name field.
  FILE* f = fopen(PtzPath("/ipc/ModelOrderName").c_str(), "rb");
  if (f != nullptr) {
    char name[sizeof model.szName] = {};
    size_t got = fread(name, 1, sizeof name, f);
    fclose(f);
    memcpy(model.szName, name, sizeof name);
    (void)got;
  }
  // At most 63 and 7 characters, whatever the files and the callback gave.
  model.szName[sizeof model.szName - 1] = 0;
  model.szLetters[sizeof model.szLetters - 1] = 0;
  // The 76-byte answer: 71, 74, the code's low byte, 1, the 64-byte name from byte 4, then the 8
  // letters from byte 68.
  uint8_t a[76] = {71, 74, static_cast<uint8_t>(model.s32Code), 1};
  memcpy(a + 4, model.szName, 64);
  memcpy(a + 68, model.szLetters, 8);
  Link()->SendToPeer(a, sizeof a);
  printf("SDKGetEtcType :%d\n", model.s32Code);
  // The same terminated name is also written to /var/Model.
  PtzDurableWrite(PtzPath("/var/Model").c_str(), model.szName, sizeof model.szName);
  if (t.Notify != nullptr) {
    // The kind-5 notice is sent only when /var/envc can be read; it carries 20 bytes from offset
    // 64 of record 0.
    if (const uint8_t* r0 = SDKGetEnvcRecord(0)) {
      uint8_t notice[4 + 20 + 1] = {};
      SdkPutLe32(notice, 5);
      memcpy(notice + 4, r0 + 64, 20);
      t.Notify(notice);
    }
  }
}

// Command 73: {d, a, b}; only with slots 36 and 37.
void EtcCommand73(const uint8_t* data, int length) {
  const SDKCallbackTable& t = SDKTable();
  if (length < 13) {
    printf("SDK link: Etc command 73 of %d bytes dropped, needs 13\n", length);
    return;
  }
  // Three little-endian words at bytes 1, 5 and 9.
  int d = SdkGetLe32(data + 1), a = SdkGetLe32(data + 5), b = SdkGetLe32(data + 9);
  // A nonzero d applies a and b through slot 37, then sends answer 65.
  if (d != 0 && t.EtcCommand37) {
    t.EtcCommand37(a, b, d);
    SendEtcAnswer(false);
  }
  // Answer 73 follows whenever slot 36 is set, even when d is 0.
  if (t.EtcAnswer36) {
    uint8_t out[13] = {73};
    SdkPutLe32(out + 1, d);
    SdkPutLe32(out + 5, a);
    SdkPutLe32(out + 9, t.EtcAnswer36(a));
    Link()->SendToPeer(out, sizeof out);
  }
}
}  // namespace

// Requests shorter than one byte are ignored; code 66 also needs its length byte.
int MsgGetEtcParams(const uint8_t* data, int length, int) {
  if (data == nullptr || length < 1) return 0;
  const SDKCallbackTable& t = SDKTable();
  switch (data[0]) {
    case 64:
      SendEtcAnswer(true);
      break;
    case 66:
      if (length >= 2) SetEtcParams(data, length);
      break;
    case 67:
      if (t.SetEtcParamsComplete) t.SetEtcParamsComplete();
      break;
    case 68:
      EtcControl(data, length);
      break;
    case 70:
      GetModel();
      break;
    case 72:
      printf("MsgSetEtcParamsStart\n");
      if (t.SetEtcParamsStart) t.SetEtcParamsStart();
      break;
    case 73:
      EtcCommand73(data, length);
      break;
    default:
      break;
  }
  return 0;
}

int SDKReportState(int kind, int value) {
  switch (kind) {
    case SDK_REPORT_LINK:
      ReportLinkState(value);
      break;
    case SDK_REPORT_TRACK:
      Report4(17, 3, Stored(g_s32LastTrack, value));
      break;
    case SDK_REPORT_DEBUG:
      // The debug value is sent as given and not stored, so -1 is sent as 255.
      Report4(22, 3, value);
      break;
    case SDK_REPORT_STATE30:
      Report4(30, 3, Stored(g_s32Last30, value));
      break;
    default:
      break;
  }
  return 0;
}

int SDKReportFaceSize(int value) {
  // L is 5: the byte after the value carries nothing.
  const uint8_t b[5] = {23, 3, 0, static_cast<uint8_t>(value), 0};
  Report(b, 5);
  return 0;
}

int SDKReportRtmpState(int channel, int status) {
  // {29, 1, channel, status, 0} with L = 5.
  const uint8_t b[5] = {29, 1, static_cast<uint8_t>(channel), static_cast<uint8_t>(status), 0};
  Report(b, 5);
  return 0;
}

int SDKSendCapability() {
  // k counts the leading entries of kRates up to and including the current rate. A rate of 25
  // sends 13 rates, 1 to 25, and 30 sends 14.
  static const uint8_t kRates[] = {1, 2, 4, 6, 8, 10, 12, 15, 16, 18, 20, 22, 25, 30, 50, 60};
  const SDKCallbackTable& t = SDKTable();
  int32_t record[5] = {};
  // 25 is used when the capability slot is empty.
  int rate = 25;
  if (t.GetCapability) {
    t.GetCapability(record);
    rate = record[4];
  }
  int k = rate == 25 ? 13 : rate == 30 ? 14 : rate == 50 ? 15 : rate == 60 ? 16 : 0;
  uint8_t m[3 + sizeof kRates] = {57, 1, static_cast<uint8_t>(k)};
  memcpy(m + 3, kRates, static_cast<size_t>(k));
  // Any other frame rate: an empty datagram.
  Link()->SendToPeer(m, k == 0 ? 0 : k + 3);
  return 0;
}

uint8_t* SDKGetEnvcRecord(int n) {
  // An index outside 0..5 returns nullptr without touching the buffer.
  if (n < 0 || n >= kEnvcRecords) return nullptr;
  FILE* f = fopen(PtzPath("/var/envc").c_str(), "rb");
  if (f == nullptr) return nullptr;
  // The buffer is cleared first, so a file shorter than 1536 bytes leaves zeros in the part it did
  // not cover.
  memset(g_au8Envc, 0, sizeof g_au8Envc);
  size_t got = fread(g_au8Envc, 1, sizeof g_au8Envc, f);
  (void)got;
  fclose(f);
  return g_au8Envc + kEnvcRecord * n;
}

void SDKEtcReset() {
  g_s32LastLink.store(0);
  g_s32LastTrack.store(0);
  g_s32Last30.store(0);
  g_s32Debug.store(0);
}
