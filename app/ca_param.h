// The parameter block of the camera application and the process clock.
//
// CaParam's first 1548 bytes are the parameter file, byte for byte
// (little-endian, fixed offsets); the run-time tail after them is never
// stored.  Writers of stored fields take g_stParamLock, change whole fields
// and then mark the context's parameter dirty field; the supervision loop
// saves the block (a copy taken under the lock).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "app/app_context.h"
#include "app/module/pub/commonfunction/commonfunction.h"

static_assert(std::endian::native == std::endian::little, "the parameter file is little-endian");

constexpr uint32_t kCaParamMagic = 0x009655AA;
constexpr size_t kCaParamFileSize = 1548;
constexpr int kParamDirtyReboot = 90;  // dirty value: save, then reboot

// Encoder parameters of one channel (seven int32).
struct VencParam {
  int32_t s32PicSize;    // media-layer picture-size code (17 1920x1080, 16 1280x720, 4 D1)
  int32_t s32FrameRate;  // never above the video frame rate
  int32_t s32BitRate;    // kbit/s
  int32_t s32Payload;    // 96 H.264, 265 H.265
  int32_t s32Gop;
  int32_t s32RcMode;  // 0 or 1
  int32_t s32Profile; // 0..2
};
static_assert(sizeof(VencParam) == 28);

// Audio parameters (seven int32).
struct AudioParam {
  int32_t s32SampleBit;   // as the SDK sends it
  int32_t s32SampleRate;  // 5 = 44100 Hz, 6 = 48000 Hz, else 16000 Hz
  int32_t s32SoundType;   // 2 = two channels, else one
  int32_t s32Reserved0;
  int32_t s32BitRate;
  int32_t s32Reserved1;
  int32_t s32Volume;
};
static_assert(sizeof(AudioParam) == 28);

// Offsets inside the tracking-settings block that ptzd itself reads or writes
// (file offsets).
enum {
  ETC_OFFSET = 580,
  ETC_SIZE = 248,
  ETC_VIDEO_FMT_PROTOCOL = 580,  // bits 0..3 video format index, 4..7 PTZ protocol
  ETC_ADDR_BAUD = 581,           // bits 0..3 PTZ address, 4..5 baud-rate code
  ETC_TRACK_MODE = 584,          // bits 0..1: setting 6 of the setting notices
  ETC_DEFAULT_WIDTH = 614,       // 16-bit, default 3840
  ETC_DEFAULT_HEIGHT = 616,      // 16-bit, default 2160
};

struct CaParam {
  // ---- stored (1548 bytes) ----
  uint32_t u32Magic;       // 0
  int32_t s32Reserved0;    // 4
  int32_t s32PicSize;      // 8   video picture-size code
  int32_t s32FrameRate;    // 12  25, 30, 50 or 60
  int32_t s32Interlaced;   // 16
  int32_t s32Reserved1;    // 20
  int32_t s32PicSize2;     // 24  second video format, written by the defaults only
  int32_t s32FrameRate2;   // 28
  int32_t s32Interlaced2;  // 32
  int32_t s32Reserved2[6]; // 36
  VencParam stVenc[4];     // 60  encoder channels 0..3
  AudioParam stAudio;      // 172
  int32_t s32StreamProfile;      // 200 0x55AA00 + n
  uint8_t u8ExtHead[72];         // 204 kept for the network side
  uint8_t u8Reserved3[304];      // 276
  uint8_t u8EtcParam[ETC_SIZE];  // 580 tracking settings, handed whole to the tracking library
  uint8_t u8ExtSettings[720];    // 828 five 144-byte records kept for the network side
  // ---- run-time tail (in memory only) ----
  int32_t s32TailSpare0[4];
  int32_t s32ChnRunning[4];  // 1 while encoder channel i is started
  int32_t s32ChnEnabled[4];  // 1 when channel i is to run
  int32_t s32TailSpare1[6];
  int32_t s32SdkAudioOn;
  int32_t s32ClockBase;  // seconds at the origin of the millisecond clock
  int32_t s32MsClock;    // low 32 bits of the millisecond clock
  int32_t s32TailSpare2[4];
  int32_t s32ChnChanged[4];  // 1 when channel i must be reconfigured
  int32_t s32AudioChanged;   // 1 when audio must be (re)configured
};
static_assert(sizeof(CaParam) == 1668);
static_assert(offsetof(CaParam, s32PicSize) == 8);
static_assert(offsetof(CaParam, s32PicSize2) == 24);
static_assert(offsetof(CaParam, s32Reserved2) == 36);
static_assert(offsetof(CaParam, stVenc) == 60);
static_assert(offsetof(CaParam, stAudio) == 172);
static_assert(offsetof(CaParam, s32StreamProfile) == 200);
static_assert(offsetof(CaParam, u8ExtHead) == 204);
static_assert(offsetof(CaParam, u8Reserved3) == 276);
static_assert(offsetof(CaParam, u8EtcParam) == ETC_OFFSET);
static_assert(offsetof(CaParam, u8ExtSettings) == 828);
static_assert(offsetof(CaParam, s32TailSpare0) == kCaParamFileSize);
static_assert(offsetof(CaParam, s32ClockBase) == 1624);
static_assert(offsetof(CaParam, s32ChnChanged) == 1648);

// Byte n of the block as the file numbers it.
inline uint8_t* CaParamByte(CaParam* p, size_t offset) { return reinterpret_cast<uint8_t*>(p) + offset; }

// The one lock of the block's writers.
extern CMutLock g_stParamLock;

// Lens variant (0, 1 or 2): default by device type, overridden by the marker
// file /mnt/app/KPRT_20or12.
extern int lens_variant;

// Device-side name of the parameter file of a device type.
const char* CaParamFileName(int deviceType);

// Parameter-block start-up: allocate, load or default, reset the tail, read
// the lens variant.  Exits with code 1 when the allocation fails.
void InitCaParam(CAppContext* ctx);
// 0 / -1.
int LoadCaParam(CAppContext* ctx, CaParam* block);
// A loaded block's video format (picture-size code 16 or 17, frame rate 25,
// 30, 50 or 60, interlaced 0 or 1): a field outside these falls back to its
// default, with one log line for the block.  1 when something fell back.
int CheckVideoFormat(CaParam* block);
// Durable save of the stored bytes (copied under g_stParamLock); 0 / -1.
int SaveCaParam(CAppContext* ctx, CaParam* block);
// The listed defaults (offsets 4..171, 614, 616); other bytes are left alone.
void SetDefaultCaParam(CaParam* block);
// Zeroes the tail and sets the start-up flags of the channels and audio.
void ResetCaParamTail(CAppContext* ctx, CaParam* block);
// Lens variant from the device type and the marker file.
int ReadLensVariant(int deviceType);

// System time from the real-time clock (/dev/hi_rtc); origin of the
// millisecond clock.  When the clock cannot be read, the millisecond clock
// starts from the current time.
void InitSysTimeFromRtc(CAppContext* ctx);
// Milliseconds since the clock base (64-bit); also refreshes the tail.
int64_t GetSysMsClock(CAppContext* ctx);
// Wall-clock microseconds at the origin of the millisecond clock.
int64_t GetSysClockBaseUs();
// Sets the system time and the real-time clock; the millisecond clock runs
// on without a jump.  0 / -1.
int SetSystemAndRtcTime(CAppContext* ctx, int64_t seconds);

// Lens-distortion correction of a video input channel.
int Morvant_Setting_LDC_Information_D(int viChn, int enable, int strength);
// Strength of an LDC level: 0 disables, 1..9 give 36 + 45*(n-1), others 400.
void LdcLevelToStrength(int level, int* enable, int* strength);
// Applies an LDC level on video input channel 1.
void SetLdcLevel(int level);
