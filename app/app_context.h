// The one application context of ptzd.  main creates it, stores it in
// g_pAppContext and passes it to every start-up function; it is never freed.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/alg/alg_api.h"

struct CaParam;
class CMcuLink;
class CShareMemory;

// Device types (the argument word of ptzd).
enum {
  DEVICE_TYPE_QNE = 1,    // "ca_qne"
  DEVICE_TYPE_PWO = 2,    // "ca_pwo"
  DEVICE_TYPE_JOV = 3,    // "ca_jov"
  DEVICE_TYPE_PIM = 4,    // "ca_pim"
  DEVICE_TYPE_OTHER = 5,  // any other word
};

// The customer variant of this build.
constexpr int kCustomerVariant = 33;

static_assert(sizeof(_ALG_FRAME_RES_S_) == 56);  // the library's frame result (alg_api.h)

// Encoder parameters of one stream as hxlink is told them.
struct EncStreamParam {
  int32_t s32Width;
  int32_t s32Height;
  int32_t s32FrameRate;
  int32_t s32Gop;
  int32_t s32Codec;  // 264 H.264, 265 H.265
};
static_assert(sizeof(EncStreamParam) == 20);

// NDI names; also the layout of the NDI settings file (204 bytes).
struct NdiSettingParam {
  char szGroups[40];
  char szHostName[40];
  char szSourceName1[40];
  char szSourceName2[40];  // empty: one channel only
  uint8_t u8Reserved[44];
};
static_assert(sizeof(NdiSettingParam) == 204);

// Network settings as last reported by the network service (28 bytes).
struct NetSettingParam {
  int32_t s32Word0;
  uint32_t u32IpAddr;   // network byte order
  uint32_t u32NetMask;  // network byte order
  uint32_t u32Gateway;  // network byte order
  int32_t s32Word4;
  int32_t s32Word5;
  uint8_t u8AutoAddr;  // 1 automatic address, 0 the static address above
  uint8_t u8Pad[3];
};
static_assert(sizeof(NetSettingParam) == 28);

// Fields that other threads write while the supervision loop reads them are
// atomic words.
class CAppContext {
 public:
  CAppContext() = default;
  CAppContext(const CAppContext&) = delete;
  CAppContext& operator=(const CAppContext&) = delete;

  int32_t s32Reserved0 = 0;
  _ALG_FRAME_RES_S_ stFrameRes = {};      // last crop result applied by AlgSetFrameInf
  std::atomic<int32_t> s32SdkLinkReady{0};  // 1 two seconds after the network side started
  int32_t s32DeviceType = 0;              // 1..5
  int32_t s32CustomerVariant = 0;
  int32_t s32NdiEnabled = 0;
  int32_t s32ViCount = 2;                   // sensor pipes; encoder channels 0..2*count-1
  std::atomic<int32_t> s32LinkState{0};     // network link state from the tracking library
  std::atomic<int32_t> s32ParamDirty{0};    // non-zero: save the block; 90: save, then reboot
  int32_t s32Reserved1 = 0;
  std::atomic<int32_t> s32ReqOutputSource{0};  // requested by the tracking library
  std::atomic<int32_t> s32CurOutputSource{0};  // switched to by the stream sink
  int32_t s32Reserved2 = 0;
  int32_t s32Reserved3 = 0;
  std::atomic<int32_t> s32TrackState{0};  // tracking on (1) / off (0)
  int32_t s32Reserved4 = 0;
  std::atomic<int32_t> s32NdiSendFlag[4] = {};  // 1 while hxlink wants stream i
  int32_t s32Reserved5[2] = {};
  EncStreamParam stEncStream[4] = {};
  std::atomic<int32_t> s32MainFrameCount{0};  // frames of encoder channel 0 (heartbeat)
  int32_t s32Reserved6 = 0;
  // Low 32 bits of the millisecond clock at the last message from hxlink;
  // 0 = watchdog disarmed.  Compare with a signed 32-bit difference.
  std::atomic<int32_t> s32LastQueueMsgMs{0};
  std::atomic<int32_t> s32SnapSize{0};        // 480, 960, 1280; anything else 1920
  int32_t s32OutputDevice = 1;
  std::atomic<int32_t> s32RebootRequest{0};   // non-zero: the supervision loop reboots
  NdiSettingParam stNdiSetting = {};
  CaParam* pCaParam = nullptr;
  CMcuLink* pMcuLink = nullptr;
  CShareMemory* pNdiRing = nullptr;
  NetSettingParam stNetSetting = {};
  // Running offsets of McuPanTiltNudge per axis, kept here rather than in
  // the parameter block so that the stored file keeps its layout.
  int16_t s16NudgePanOffset = 0;
  int16_t s16NudgeTiltOffset = 0;
};

extern CAppContext* g_pAppContext;

// Set for device type 4; read by the video-processing and ISP bring-up.
extern int g_bDeviceType4;

// Maps the argument word to the device type (1..5); *startLine gets the
// line printed at start, or nullptr for type 5.
int ParseDeviceType(const char* word, const char** startLine);
