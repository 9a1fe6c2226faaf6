// Image-tuning glue: the two pipe records of the image-tuning library, its
// start-up, the control dispatcher through which the camera service reads
// and applies its settings, power mode, mount/mirror/flip of the video
// input, the white-balance calibration file and the system-control setting.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/tune/tune_api.h"

struct cam_control_value;  // the camera service's {control id, value}

// The white-balance calibration file (32 bytes, little-endian).
extern const char kWbFile[];
struct WbFileRecord {
  uint16_t u16RGain;
  uint16_t u16GGain;
  uint16_t u16G2Gain;
  uint16_t u16BGain;
  uint8_t u8Reserved0[4];
  uint16_t u16Ccm[WVD_CCM_SIZE];
  uint8_t u8Reserved1[2];
};
static_assert(sizeof(WbFileRecord) == 32);

// The record of pipe 0 or 1; nullptr for another pipe.
IspModuleAttr* IspModuleAttrOfPipe(int pipe);

// Carries out one control request of the camera service: op 2 reads the
// value of item->id into item->value; any other op applies item->value.
// 0, -1 for a read of an id not served, or the sub-operation's result.
int32_t IspControlDispatch(cam_control_value* item, int32_t op);

// Start-up: fills the pipe-0 record; 0.
int isp_attr_init(void);
// Initialises the library for one or two pipes and fetches its version; 0.
int IspModuleInit(void);
// Runs the library; the library's result (or the Language Mode reset's).
int IspModuleRun(void);
// Hands the library's version and build texts to the camera service; 0.
int UpdateIspVersion(void);

// The camera service's items, from any thread.
int SetItemDefault(int id, int value);
int SetItemValue(int id, int value);
int GetItemValue(int id, int* value);
int ResetItemToDefault(int id);
// Posts a camera item value without waiting; 0.
int PostItemValue(int id, int value);

// Power mode: 1 picture on, 0 standby (black user picture).  0, -1 for
// another mode, or the video input's error (the mode is then not stored).
int isp_set_power_mode(int mode);
// Mount, mirror and flip of the video input channels; 0 or -1.
int isp_set_mount_mode(int mode);
int isp_set_mount_mirror_mode(int mode);
int isp_set_mount_file_mode(int mode);

// The white-balance calibration file.  Save: 0 or -1.  Load: 0 only for a
// whole 32-byte file, else -1 (the caller falls back to defaults).  Remove
// (when flag is non-zero): 0.
int SaveWbFile(const WbFileRecord* record);
int LoadWbFile(WbFileRecord* record);
int RemoveWbFile(int flag);

// "System Contrl": 0 customer defaults, 1 factory reset of a few items,
// 2 lens correction; 0.
int SystemControl(int value);
// How Menu Mode pauses (1, 0) and resumes (1, 1) tracking: the tracking
// library's AlgSetEtcTmpParam; tests watch the calls here.
extern int (*g_pfnMenuTrackParam)(int key, int value);

// LDC level set by the control dispatcher, applied by the supervision loop.
extern std::atomic<uint8_t> ldc_level;

// Forgets the small state (last modes, mirror flag, menu pause): for tests.
void IspTuneResetState(void);
