// SDK callbacks of the camera (sdk_callbacks.h): streams, audio, time,
// capability and model, the tracking algorithm's Etc blocks, notices and
// NDI names.
#include "net/sdk_callbacks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/isp_tune.h"
#include "app/ndi_link.h"
#include "app/alg_link.h"
#include "app/snapshot.h"
#include "net/sdk_link.h"

#define SDK_DEBUG(fmt, ...) printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), " fmt "\n", __FUNCTION__, __LINE__, ##__VA_ARGS__)

namespace {
constexpr int kStreams = 4;
constexpr int kVariantPlain53 = 53;
// The face size is the 8-bit field at bits 9..16 of this word, so 0xFFu << 9 selects it; a size of
// 100 is stored as 100 << 9 = 51200.
constexpr int kEtcFaceWord = 8;        // bytes 8-11 of the Etc block, little-endian
constexpr uint32_t kFaceMask = 0xFFu << 9;
constexpr uint32_t kTypeOneKeep = kFaceMask | 0x7u << 25;  // face size, byte 11 bits 1-3
constexpr uint32_t kVariant34Keep = 1u << 31;              // byte 11 bit 7
constexpr int kFaceMax = 200;
constexpr int kCentreOffsets = 24;  // two 16-bit offsets at bytes 24-27
constexpr int kExtHeadSize = 72;
constexpr int kExtRecords = 5;
constexpr int kExtRecordSize = 144;
constexpr int kExtSize = kExtHeadSize + kExtRecords * kExtRecordSize;  // 792
// A received time within 60 s of the camera's own clock leaves the clock alone.
constexpr int kTimeDeadBandS = 60;
constexpr int kNdiSize = static_cast<int>(sizeof(NdiSettingParam));
constexpr char kDefaultSerialSuffix[] = "0000001";
constexpr int kNoticeTextMax = 1020;  // text of a notice after its kind word

CAppContext* Ctx() { return g_pAppContext; }
CaParam* Param() { return Ctx() != nullptr ? Ctx()->pCaParam : nullptr; }
int Variant() { return Ctx() != nullptr ? Ctx()->s32CustomerVariant : 0; }
int DeviceType() { return Ctx() != nullptr ? Ctx()->s32DeviceType : 0; }

// The last step of every change: the supervision loop saves and applies.
// A pending save-and-reboot mark (90) is kept.
void MarkChanged() {
  // compare_exchange writes 1 only when the field holds 0, so any non-zero mark already there, 1
  // or 90, stays as it is.
  int32_t clean = 0;
  if (Ctx() != nullptr) Ctx()->s32ParamDirty.compare_exchange_strong(clean, 1);
}

// These CaParam flags are plain int32_t fields read by other threads, so atomic_ref makes each
// access atomic without changing the struct layout.
void StoreFlag(int32_t& field, int32_t value) { std::atomic_ref<int32_t>(field).store(value); }
int32_t LoadFlag(int32_t& field) { return std::atomic_ref<int32_t>(field).load(); }

uint8_t* Etc(CaParam* p) { return p->u8EtcParam; }
uint32_t GetLe32u(const uint8_t* b) { return static_cast<uint32_t>(SdkGetLe32(b)); }
// The result is signed: bytes 0xFF 0xFF give -1, so a centre offset can be negative.
int16_t GetLe16(const uint8_t* b) { return static_cast<int16_t>(b[0] | b[1] << 8); }

// Example: a word of 0x0000C800 gives (0xC800 & 0x1FE00) >> 9 = 100.
int FaceOf(const uint8_t* etc) { return static_cast<int>((GetLe32u(etc + kEtcFaceWord) & kFaceMask) >> 9); }

// Prints the texts of the five records of the extended block.
void PrintExtRecords(const uint8_t* records) {
  for (int i = 0; i < kExtRecords; ++i) {
    const uint8_t* r = records + i * kExtRecordSize;
    // Capping the length at 128 keeps the printed text inside bytes 4..131 of the 144-byte record;
    // the text is printed only when byte 132 is 2, else just the length byte.
    int length = r[1] < 128 ? r[1] : 128;
    if (r[132] == 2) {
      printf("%.*s\n", length, reinterpret_cast<const char*>(r + 4));
    } else {
      printf("len : %d \n", r[1]);
    }
  }
}

// The stream's encoder enable flag and its change request.
int SwitchStream(int stream, int on) {
  if (stream < 0 || stream >= kStreams) {
    SDK_DEBUG("stream %d", stream);
    return -1;
  }
  CaParam* p = Param();
  // Missing context and stream 3 on variant 53 are accepted and ignored (0), unlike an
  // out-of-range stream (-1).
  if (p == nullptr || (Variant() == kVariantPlain53 && stream == 3)) return 0;
  // The change request is raised only when the flag really changes, so a repeated start or stop
  // does nothing.
  if (LoadFlag(p->s32ChnEnabled[stream]) != on) {
    StoreFlag(p->s32ChnEnabled[stream], on);
    StoreFlag(p->s32ChnChanged[stream], 1);
  }
  return 0;
}

// The audio send flag; the debug line only when it changes.
int SetAudioSend(const char* name, int on, int x) {
  CaParam* p = Param();
  if (p != nullptr && LoadFlag(p->s32SdkAudioOn) != on) {
    StoreFlag(p->s32SdkAudioOn, on);
    // x is only printed; it has no effect on the flag.
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), %d\n", name, __LINE__, x);
  }
  return 0;
}

int PictureSizeOf(int code) {
  // Only the low byte of the code counts: 0x101 maps like 1, to 2 on variants 33 and 34 and 6
  // elsewhere; an unknown code gets the same 17 as code 4.
  switch (code & 0xFF) {
    case 0: return 1;
    case 1: return (Variant() == 33 || Variant() == 34) ? 2 : 6;
    case 2: return 4;
    case 3: return 16;
    case 4: return 17;
    case 5: return 23;
    default: return 17;
  }
}
}  // namespace

int SDKSnapshotCB(int channel, uint8_t* buffer, int size) {
  return CaptureSnapJpeg(g_pAppContext, channel, buffer, size);
}

// ---- audio and streams ----

int SDKStartAudioCB(int x) { return SetAudioSend("SDKStartAudioCB", 1, x); }
int SDKStopAudioCB(int x) { return SetAudioSend("SDKStopAudioCB", 0, x); }

int SDKSetAudioModeCB(int, const int32_t* record7) {
  CaParam* p = Param();
  if (p == nullptr || record7 == nullptr) return 0;
  {
    CObjectLock lock(&g_stParamLock);
    // The caller's record must hold at least sizeof p->stAudio bytes; an identical record returns
    // without raising the audio change request.
    if (memcmp(&p->stAudio, record7, sizeof p->stAudio) == 0) return 0;
    SDK_DEBUG("bit:%d rate:%d vol:%d", record7[0], record7[1], record7[6]);
    memcpy(&p->stAudio, record7, sizeof p->stAudio);
  }
  // The flags are set after the lock is released, once the new audio record is already in place.
  StoreFlag(p->s32AudioChanged, 1);
  MarkChanged();
  return 0;
}

int SDKStartH26xVideoCB(int stream, int) { return SwitchStream(stream, 1); }
int SDKStopH26xVideoCB(int stream, int) { return SwitchStream(stream, 0); }

int SDKSetH26xModeCB(int stream, const int32_t* r) {
  if (stream < 0 || stream >= kStreams) {
    SDK_DEBUG("stream %d", stream);
    return -1;
  }
  CaParam* p = Param();
  if (p == nullptr || r == nullptr || (Variant() == kVariantPlain53 && stream == 3)) return 0;
  printf("nResolution %d nFPS %d nBps %d\n", r[0] & 0xFF, r[1] & 0xFF, r[2] & 0xFFFF);
  VencParam v;
  v.s32PicSize = PictureSizeOf(r[0]);
  v.s32FrameRate = r[1] & 0xFF;
  // The bit rate keeps only the low 16 bits: 0x12345 becomes 0x2345.
  v.s32BitRate = r[2] & 0xFFFF;
  v.s32Gop = r[3] & 0xFF;
  // Low byte 15 of the fifth word selects payload 265; every other value selects 96.
  v.s32Payload = (r[4] & 0xFF) == 15 ? 265 : 96;
  v.s32RcMode = r[5] & 0xFF;
  v.s32Profile = r[6] & 0xFF;
  {
    CObjectLock lock(&g_stParamLock);
    if (memcmp(&p->stVenc[stream], &v, sizeof v) == 0) return 0;
    p->stVenc[stream] = v;
  }
  // Any mode change also enables the stream, even one stopped before.
  StoreFlag(p->s32ChnEnabled[stream], 1);
  StoreFlag(p->s32ChnChanged[stream], 1);
  MarkChanged();
  return 0;
}

// ---- time, capability, model ----

int SDKSetTimeCB(const uint8_t* b) {
  CAppContext* ctx = Ctx();
  if (b == nullptr || ctx == nullptr) return 0;
  // The block carries the seconds as a big-endian 32-bit value in bytes 0..3.
  int64_t t = static_cast<int64_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                   static_cast<uint32_t>(b[2]) << 8 | b[3]);
  int64_t now = (GetSysClockBaseUs() / 1000 + GetSysMsClock(ctx)) / 1000;  // one rounding, not two
  // Example: a time 61 s from now sets the system and RTC time; one 60 s away does not.
  if (llabs(t - now) > kTimeDeadBandS) {
    printf("Send Time :%d s\n", static_cast<int>(t));
    SetSystemAndRtcTime(ctx, t);
  }
  return 0;
}

int SDKGetCapabilityCB(int32_t* record5) {
  if (record5 == nullptr) return 0;
  // Words 2 and 3 of the record are left as the caller passed them; word 4 is the frame rate read
  // under the parameter lock.
  record5[0] = 1;
  record5[1] = 0;
  CaParam* p = Param();
  if (p != nullptr) {
    CObjectLock lock(&g_stParamLock);
    record5[4] = p->s32FrameRate;
  }
  return 0;
}

int SDKGetModelCB(SdkModelRecord* model) {
  if (model == nullptr) return 0;
  struct Row {
    int type;
    int code;
    const char* letters;
    const char* name;
  };
  int variant = Variant();
  // Variants 33, 55 and 53 change the names reported for some device types; the codes and letters
  // stay the same.
  const char* qne = variant == 33 ? "Kestrovan" : variant == 55 ? "ZarvikSolo" : variant == 53 ? "VXRA-T7" : "QNE2";
  const char* pwo = variant == 53 ? "VXRA-S7" : "PWO2";
  const char* jov = variant == 33 ? "Orvelin" : variant == 55 ? "ZarvikSolo" : "R470T";
  const Row rows[] = {
      {DEVICE_TYPE_QNE, 48, "L", qne},     {DEVICE_TYPE_PWO, 58, "S", pwo},
      {DEVICE_TYPE_JOV, 41, "M", jov},     {DEVICE_TYPE_PIM, 44, "Mr", "R470R"},
      {DEVICE_TYPE_OTHER, 36, "G", "K450U3"},
  };
  // The loop does not stop at a match; when no row has the device type, the record is left as it
  // was.
  for (const Row& row : rows) {
    if (row.type != DeviceType()) continue;
    model->s32Code = row.code;
    snprintf(model->szName, sizeof model->szName, "%s", row.name);
    snprintf(model->szLetters, sizeof model->szLetters, "%s", row.letters);
  }
  return 0;
}

// ---- Etc blocks ----

int SDKGetEtcParamsCB(uint8_t* block) {
  CaParam* p = Param();
  if (p == nullptr || block == nullptr) return 0;
  {
    CObjectLock lock(&g_stParamLock);
    memcpy(block, Etc(p), ETC_SIZE);
  }
  // The centre offsets are printed from the copy, after the lock is released.
  printf("####  GetEtcParams %d  mppx:%d y:%d####\n", 0, GetLe16(block + kCentreOffsets),
         GetLe16(block + kCentreOffsets + 2));
  return ETC_SIZE;
}

int SDKSetEtcParamsCB(int length, const uint8_t* block) {
  CaParam* p = Param();
  if (length < ETC_SIZE || block == nullptr || p == nullptr) return -1;
  printf("####In %s  mppx:%d y:%d#### %d %d %d\n", "SDKSetEtcParams", GetLe16(block + kCentreOffsets),
         GetLe16(block + kCentreOffsets + 2), block[5] >> 4, block[6] & 15, block[7] >> 4);
  SDK_DEBUG("%02x %02x %02x %02x", block[7], block[8], block[9], block[10]);
  // The work is done on a copy, so the caller's block stays as it is and the stored block is
  // replaced in one step under the lock.
  uint8_t next[ETC_SIZE];
  memcpy(next, block, ETC_SIZE);
  {
    CObjectLock lock(&g_stParamLock);
    const uint8_t* mine = Etc(p);
    // The keep mask decides which bits of the face word stay from the stored block: face size and
    // byte 11 bits 1-3 for device type QNE, byte 11 bit 7 for variant 34, none otherwise; e.g. an
    // incoming face size of 50 over a stored 100 stays 100 on QNE.
    uint32_t keep = DeviceType() == DEVICE_TYPE_QNE ? kTypeOneKeep : Variant() == 34 ? kVariant34Keep : 0;
    uint32_t word = (GetLe32u(next + kEtcFaceWord) & ~keep) | (GetLe32u(mine + kEtcFaceWord) & keep);
    SdkPutLe32(next + kEtcFaceWord, static_cast<int32_t>(word));
    // The centre offsets at bytes 24..27 are never taken from the sender.
    memcpy(next + kCentreOffsets, mine + kCentreOffsets, 4);
    memcpy(Etc(p), next, ETC_SIZE);
  }
  MarkChanged();
  return ETC_SIZE;
}

int SDKGetEtcParamsExCB(uint8_t* data) {
  CaParam* p = Param();
  if (p == nullptr || data == nullptr) return 0;
  {
    CObjectLock lock(&g_stParamLock);
    memcpy(data, p->u8ExtHead, kExtHeadSize);
    memcpy(data + kExtHeadSize, p->u8ExtSettings, sizeof p->u8ExtSettings);
  }
  PrintExtRecords(data + kExtHeadSize);
  // The full 792-byte size is returned on every successful call.
  return kExtSize;
}

int SDKSetEtcParamsExCB(int length, const uint8_t* data) {
  CaParam* p = Param();
  // A block of at least 72 bytes replaces the head; the five records are replaced only when the
  // length is exactly 792, so a 100-byte block changes just the head and returns 100.
  if (length < kExtHeadSize || data == nullptr || p == nullptr) return -1;
  static_assert(sizeof p->u8ExtSettings == kExtSize - kExtHeadSize);
  {
    CObjectLock lock(&g_stParamLock);
    memcpy(p->u8ExtHead, data, kExtHeadSize);
    if (length == kExtSize) memcpy(p->u8ExtSettings, data + kExtHeadSize, sizeof p->u8ExtSettings);
  }
  if (length == kExtSize) PrintExtRecords(data + kExtHeadSize);
  MarkChanged();
  return length;
}

int SDKSetEtcParamsStartCB() {
  SDK_DEBUG();
  if (DeviceType() == DEVICE_TYPE_PIM) WVD_SetBWImgFlag(IspModuleAttrOfPipe(1), 0);
  return 0;
}

int SDKSetEtcParamsCompleteCB() {
  SDK_DEBUG();
  if (DeviceType() == DEVICE_TYPE_PIM) WVD_SetBWImgFlag(IspModuleAttrOfPipe(1), 1);
  return 0;
}

// The comma expression drops AlgSetEtcTmpParam's result; each of these callbacks returns 0.
int SDKSetEtcDebugStartCB() { return AlgSetEtcTmpParam(2, 1), 0; }
int SDKSetEtcDebugStopCB() { return AlgSetEtcTmpParam(2, 0), 0; }
int SDKSetEtcTrackStartCB() { return AlgSetEtcTmpParam(1, 1), 0; }
int SDKSetEtcTrackStopCB() { return AlgSetEtcTmpParam(1, 0), 0; }

int SDKSetEtcFaceCB(int size) {
  CaParam* p = Param();
  // Sizes outside 0..200 are ignored without an error, as is a size equal to the stored one.
  if (p == nullptr || size < 0 || size > kFaceMax) return 0;
  {
    CObjectLock lock(&g_stParamLock);
    uint8_t* etc = Etc(p);
    if (FaceOf(etc) == size) return 0;
    // Only bits 9..16 are replaced: a size of 150 becomes 150 << 9, and the word's other bits
    // stay.
    uint32_t word = (GetLe32u(etc + kEtcFaceWord) & ~kFaceMask) | static_cast<uint32_t>(size) << 9;
    SdkPutLe32(etc + kEtcFaceWord, static_cast<int32_t>(word));
  }
  MarkChanged();
  return 0;
}

int SDKGetEtcFaceCB() {
  CaParam* p = Param();
  if (p == nullptr) return 0;
  CObjectLock lock(&g_stParamLock);
  return FaceOf(Etc(p));
}

// ---- notices and NDI names ----

int SDKNotifyCB(const uint8_t* record) {
  CAppContext* ctx = Ctx();
  if (record == nullptr || ctx == nullptr) return 0;
  int kind = SdkGetLe32(record);
  const uint8_t* data = record + 4;
  if (kind == 2) {
    // For kind 2 the record must carry at least 4 + sizeof stNetSetting bytes.
    memcpy(&ctx->stNetSetting, data, sizeof ctx->stNetSetting);
  } else if (kind == 9 && ctx->s32CustomerVariant == 33) {
    // The extra byte past the 1020 copied keeps the text NUL-terminated even when the notice
    // carries none.
    char text[kNoticeTextMax + 1] = {};
    memcpy(text, data, strnlen(reinterpret_cast<const char*>(data), kNoticeTextMax));
    if (text[0] != 0) {
      UpdateNdiParam(ctx, text);
    } else {
      UpdateNdiParam(ctx, kDefaultSerialSuffix);
      // The size passed includes the terminating NUL: 8 bytes for the seven-character suffix.
      SDKNotifyDevName(kDefaultSerialSuffix, sizeof kDefaultSerialSuffix);
    }
  }
  return 0;
}

int SDKSetNdiParamCB(const uint8_t* data, int length) {
  if (data == nullptr || length < 0) return 0;
  // A negative length is ignored; a longer one is cut to the size of NdiSettingParam.
  NdiUpdateSettingParam(Ctx(), data, length < kNdiSize ? length : kNdiSize);
  return 0;
}

int SDKGetNdiParamCB(uint8_t* data, int) {
  if (data == nullptr || Ctx() == nullptr) return 0;
  NdiSettingParam names;
  NdiGetSettingParam(Ctx(), &names);
  // The buffer's length argument is not checked: the caller's buffer must hold sizeof
  // NdiSettingParam bytes.
  memcpy(data, &names, sizeof names);
  return 0;
}
