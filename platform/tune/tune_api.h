// The image-tuning library: picture, exposure, white balance, zoom, focus
// and lens correction of the two video pipes.  Every call takes the pipe's
// IspModuleAttr first.  Setters record a value; WVD_UpdateParam on the same
// record makes the recorded values take effect.  No caller looks at a
// setter's result.
#pragma once
#include <stdint.h>

// The record handed to every call: 79 words, word 0 the pipe number.  The
// caller fills the words it knows and leaves the rest 0.
struct IspModuleAttr {
  uint32_t u32Word[79];
};
static_assert(sizeof(IspModuleAttr) == 316);

// WVD_GetISPVersion fills a record of this size: the firmware version text
// at byte 0, the build text at byte 16.
#define WVD_ISP_VERSION_SIZE 48
#define WVD_ISP_BUILD_OFFSET 16
// Number of 16-bit values of a colour-correction matrix.
#define WVD_CCM_SIZE 9

// Lens action directions of WVD_SetZoomAct and WVD_SetFocusAct.
enum { WVD_ACT_STOP = 0, WVD_ACT_TELE = 2, WVD_ACT_WIDE = 3 };

extern "C" {

// Start-up.
int WVD_SetRemoveCur(IspModuleAttr* attr, int value);
int Morvant_ISP_Module_Init(IspModuleAttr* attr);
int Morvant_ISP_Module_Run(IspModuleAttr* attr);
int WVD_SetBWImgFlag(IspModuleAttr* attr, int value);
int WVD_SetKernelIn(IspModuleAttr* attr, int value);
int WVD_GetISPVersion(IspModuleAttr* attr, void* record);

// One-value setters.
int WVD_SetSharpness(IspModuleAttr* attr, int value);
int WVD_SetBrightness(IspModuleAttr* attr, int value);
int WVD_SetContrast(IspModuleAttr* attr, int value);
int WVD_SetSaturation(IspModuleAttr* attr, int value);
int WVD_SetHue(IspModuleAttr* attr, int value);
int WVD_Set2DNR(IspModuleAttr* attr, int value);
int WVD_Set3DNR(IspModuleAttr* attr, int value);
int WVD_SetDrc(IspModuleAttr* attr, int value);
int WVD_SetAeMode(IspModuleAttr* attr, int value);
int WVD_SetGain(IspModuleAttr* attr, int value);
int WVD_SetShutter(IspModuleAttr* attr, int value);
int WVD_SetIris(IspModuleAttr* attr, int value);
int WVD_SetBrightPri(IspModuleAttr* attr, int value);
int WVD_SetExpCompSwi(IspModuleAttr* attr, int value);
int WVD_SetExpComp(IspModuleAttr* attr, int value);
int WVD_SetBackLight(IspModuleAttr* attr, int value);
int WVD_SetAntiFlicker(IspModuleAttr* attr, int value);
int WVD_SetWbMode(IspModuleAttr* attr, int value);
int WVD_SetManualRGain(IspModuleAttr* attr, int value);
int WVD_SetManualBGain(IspModuleAttr* attr, int value);
int WVD_SetOnePushAWB(IspModuleAttr* attr, int value);
int WVD_SetOPRGain(IspModuleAttr* attr, int value);
int WVD_SetOPGGain(IspModuleAttr* attr, int value);
int WVD_SetOPBGain(IspModuleAttr* attr, int value);
int WVD_SetRGain(IspModuleAttr* attr, int value);
int WVD_SetGGain(IspModuleAttr* attr, int value);
int WVD_SetBGain(IspModuleAttr* attr, int value);
int WVD_SetFocusMode(IspModuleAttr* attr, int value);
int WVD_SetAFRange(IspModuleAttr* attr, int value);
int WVD_SetDigitalZoomMode(IspModuleAttr* attr, int value);
int WVD_SetDigitalZoomTimes(IspModuleAttr* attr, int value);
int WVD_SetGamma(IspModuleAttr* attr, int value);
int WVD_SetAFExpMin(IspModuleAttr* attr, int value);
int WVD_SetCradleState(IspModuleAttr* attr, int value);
int WVD_SetFocusPos(IspModuleAttr* attr, int value);
int WVD_SetOPTFocus(IspModuleAttr* attr, int value);
// Nine matrix values.
int WVD_SetOPCCM(IspModuleAttr* attr, const uint16_t* ccm);

// Two and three values.
int WVD_SetZoomAct(IspModuleAttr* attr, int dir, int speed);   // WVD_ACT_*, speed 0..255
int WVD_SetFocusAct(IspModuleAttr* attr, int dir, int speed);  // WVD_ACT_*, speed 0..255
int WVD_SetCorrectionState(IspModuleAttr* attr, int kind, int on);
int WVD_SetZoomPos(IspModuleAttr* attr, int position, int speed);
int WVD_SetZoomFocusPos(IspModuleAttr* attr, int zoom, int speed, int focus);

// Makes the values recorded on the record take effect.
int WVD_UpdateParam(IspModuleAttr* attr);

// Getters: the values in effect.
int WVD_GetOPRGain(IspModuleAttr* attr);
int WVD_GetOPGGain(IspModuleAttr* attr);
int WVD_GetOPBGain(IspModuleAttr* attr);
int WVD_GetZoomPos(IspModuleAttr* attr, int scale);
int WVD_GetFocusPos(IspModuleAttr* attr);
// 1 while the lens axis travels (towards a position or driven), 0 when it
// stands.
int WVD_GetZoomMoving(IspModuleAttr* attr);
int WVD_GetFocusMoving(IspModuleAttr* attr);
// Nine matrix values in the library's own storage, readable after the call.
const uint16_t* WVD_GetOPCCM(IspModuleAttr* attr);

}  // extern "C"
