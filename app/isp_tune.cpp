/*
 * Connects the camera service's control items to the image-tuning library's two pipe records.
 * IspControlDispatch sends reads to ReadValue and a few setting ids straight to the power, mount,
 * mirror, flip, factory and system handlers. Every other write goes through ApplyValue (the
 * byte-setter table first, then a switch) and is followed by a pipe-0 parameter update. Start-up
 * fills pipe 0's record in isp_attr_init before IspModuleInit hands it to the library (pipe 1 too
 * with two video inputs), then IspModuleRun. The mirror toggles and the menu pause share
 * g_stateLock. The white-balance calibration is saved when a one-push pass ends and loaded when
 * mode 3 is chosen.
 */
#include "app/isp_tune.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/osd_region.h"
#include "app/alg_link.h"
#include "app/startup.h"
#include "media/audio.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "platform/mpp/mpp_vi.h"
#include "src/cam_api.h"

// Device path of the calibration; each access maps it under the root with PtzPath.
const char kWbFile[] = "/usr/morvant_wb";
std::atomic<uint8_t> ldc_level{0};

int (*g_pfnMenuTrackParam)(int key, int value) = AlgSetEtcTmpParam;

namespace {

// Control ids of the camera service's settings that the dispatcher serves.
enum : int32_t {
  CID_POWER_MODE = 0,
  CID_MENU_MODE = 1,
  CID_MOUNT_MODE = 5,
  CID_VIDEO_FORMAT = 7,
  CID_LANGUAGE_MODE = 9,
  CID_TEST_MODE = 13,
  CID_IR_ADDRESS = 14,
  CID_FACTORY_DEFAULT = 19,
  CID_SHARPNESS = 21,
  CID_BRIGHTNESS = 22,
  CID_CONTRAST = 23,
  CID_SATURATION = 24,
  CID_HUE = 25,
  CID_2DNR = 26,
  CID_3DNR = 27,
  CID_WIDE_DYNAMIC = 28,
  CID_ANTI_FLICKER = 39,
  CID_WB_MODE = 40,
  CID_ONE_PUSH_TRIGGER = 43,
  CID_PT_SPEED_LEVEL = 44,
  CID_FOCUS_MODE = 71,
  CID_FOCUS_SPEED = 72,
  CID_FOCUS_NEAR_LIMIT = 73,
  CID_ZOOM_SPEED = 74,
  CID_DZOOM_MODE = 76,
  CID_FV_BRIGHTNESS = 84,
  CID_GAMMA = 88,
  CID_MIRROR_MODE = 129,
  CID_FLIP_MODE = 132,
  CID_LDC_LEVEL = 134,
  CID_RGAIN_TRIG = 163,
  CID_BGAIN_TRIG = 164,
  CID_GGAIN_TRIG = 167,
  CID_ZOOM_POSITION = 195,
  CID_ZOOM_DIR_VAR = 196,
  CID_PAN_TILT_POS = 197,
  CID_PAN_TILT_STOP = 199,
  CID_ZOOM_STOP = 201,
  CID_FOCUS_DIR_VAR = 202,
  CID_FOCUS_DIR_VAR2 = 203,
  CID_FOCUS_STOP = 204,
  CID_FOCUS_POSITION = 205,
  CID_FOCUS_ONE_PUSH = 206,
  CID_ZOOM_FOCUS_POSITION = 207,
  CID_SYSTEM_CONTROL = 208,
  CID_SMART_MODE = 211,
  CID_ZOOM_POSITION_VAR = 240,
};

// Both zoom reads pass this scale, so CID_ZOOM_POSITION and the zoom half of
// CID_ZOOM_FOCUS_POSITION report on the same scale.
constexpr int kZoomScale = 99999;  // the zoom read's scale argument
// Speed of the absolute zoom moves; CID_ZOOM_POSITION_VAR takes its speed from the value instead.
constexpr int kZoomTargetSpeed = 8;

// Index 0 is pipe 0 and index 1 is pipe 1; FillAttr fills them and IspModuleAttrOfPipe hands them
// out.
IspModuleAttr g_stIspAttr[2];

// Small state of the glue, written on the thread that applies settings.
std::mutex g_stateLock;
int g_lastMountMode = 0;
int g_lastMirrorMode = 0;
// One flag shared by the mount and mirror paths, so a change of either mode inverts the mirror bit
// that both write.
int g_mirrorFlag = 0;
bool g_trackPausedByMenu = false;

CAppContext* Ctx() { return g_pAppContext; }
// Without an application context one video input is assumed.
int ViCount() { return Ctx() != nullptr ? Ctx()->s32ViCount : 1; }
IspModuleAttr* P0() { return &g_stIspAttr[0]; }
IspModuleAttr* P1() { return &g_stIspAttr[1]; }

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// Keeps the first failure of a row of tuning calls.
struct FirstError {
  int rc = 0;
  // Only the first non-zero result is kept: results 0, -3, -5 leave rc at -3; all zeros leave 0.
  void operator()(int r) {
    if (r != 0 && rc == 0) rc = r;
  }
};

void PrintWb(const WbFileRecord& r) {
  printf("R: %d, G: %d, B: %d, CCM: %d %d %d %d %d %d %d %d %d\n", r.u16RGain, r.u16GGain, r.u16BGain, r.u16Ccm[0],
         r.u16Ccm[1], r.u16Ccm[2], r.u16Ccm[3], r.u16Ccm[4], r.u16Ccm[5], r.u16Ccm[6], r.u16Ccm[7], r.u16Ccm[8]);
}

// Direction and speed of a "Dir Var" value: bit 9 moves (bit 8 tele, else
// wide) at speed low byte + 1, wrapping to 0; bit 9 clear stops.
int LensDirVar(int (*act)(IspModuleAttr*, int, int), int32_t v) {
  // Examples: 0x305 moves tele at speed 6; 0x2FF moves wide at speed (0xFF+1)&0xFF = 0; 0x100
  // stops, because bit 9 is clear.
  if ((v & 0x200) == 0) return act(P0(), WVD_ACT_STOP, 0);
  int speed = ((v & 0xFF) + 1) & 0xFF;
  return act(P0(), (v & 0x100) ? WVD_ACT_TELE : WVD_ACT_WIDE, speed);
}

// Values 4, 6, 8 and 21 map to codes 0, 1, 2 and 4; every other value gives 3.
int AfRangeCode(int32_t v) {
  switch (v) {
    case 4: return 0;
    case 6: return 1;
    case 8: return 2;
    case 21: return 4;
    default: return 3;
  }
}

int SetWbMode(int32_t v) {
  printf("set CAM_CID_WB_MODE, value=%d!\n", v);
  FirstError err;
  // Mode 3 pushes the stored gains and matrix before the mode switch. With no usable file it sets
  // mode 0 instead and returns that result.
  if (v == 3) {
    WbFileRecord r;
    if (LoadWbFile(&r) != 0) return WVD_SetWbMode(P0(), 0);
    err(WVD_SetOPRGain(P0(), r.u16RGain));
    err(WVD_SetOPGGain(P0(), r.u16GGain));
    err(WVD_SetOPGGain(P0(), r.u16G2Gain));
    err(WVD_SetOPBGain(P0(), r.u16BGain));
    err(WVD_SetOPCCM(P0(), r.u16Ccm));
    PrintWb(r);
  }
  // The mode byte is written even after a gain failure; the result is still the first failure.
  err(WVD_SetWbMode(P0(), v & 0xFF));
  return err.rc;
}

int OnePushTrigger(int32_t v) {
  printf("set CAM_CID_WB_ONE_PUSH_TRIGGER, value=%d!\n", v);
  int rc = WVD_SetOnePushAWB(P0(), v & 0xFF);
  // A non-zero trigger only starts the pass; the value 0 also captures and saves the calibration.
  if (v != 0) return rc;
  // The one-push pass has ended: its gains and matrix become the calibration.
  WbFileRecord r = {};
  const uint16_t* ccm = WVD_GetOPCCM(P0());
  // Without a matrix from the library the saved matrix stays all zeros.
  if (ccm != nullptr) memcpy(r.u16Ccm, ccm, sizeof r.u16Ccm);
  r.u16RGain = static_cast<uint16_t>(WVD_GetOPRGain(P0()));
  r.u16GGain = static_cast<uint16_t>(WVD_GetOPGGain(P0()));
  r.u16G2Gain = static_cast<uint16_t>(WVD_GetOPGGain(P0()));
  r.u16BGain = static_cast<uint16_t>(WVD_GetOPBGain(P0()));
  // A failed save becomes -1 only when the trigger call itself succeeded.
  if (SaveWbFile(&r) != 0 && rc == 0) rc = -1;
  PrintWb(r);
  return rc;
}

int MenuMode(int32_t v) {
  CAppContext* ctx = Ctx();
  // Entering the menu pauses tracking only when it is running and records that, so leaving resumes
  // only a pause the menu made. The 100 ms wait separates the zoom-mode change from turning the
  // OSD on.
  if (v == 1) {
    if (ctx != nullptr && ctx->s32TrackState.load() != 0) {
      {
        std::lock_guard<std::mutex> g(g_stateLock);
        g_trackPausedByMenu = true;
      }
      g_pfnMenuTrackParam(1, 0);
    }
    int rc = WVD_SetDigitalZoomMode(P0(), 4);
    SleepMs(100);
    SetOsdEnable(1);
    return rc;
  }
  // Any value other than 1 leaves the menu. The flag is read and cleared under the lock, so a
  // second leave does not resume twice.
  bool resume;
  {
    std::lock_guard<std::mutex> g(g_stateLock);
    resume = g_trackPausedByMenu;
    g_trackPausedByMenu = false;
  }
  if (resume) g_pfnMenuTrackParam(1, 1);
  cam_item_value test = {CID_TEST_MODE, 0};
  cam_sync_get_item_value(&test);
  // With Test Mode at 3 the OSD stays on after leaving the menu.
  if (test.value != 3) {
    SetOsdEnable(0);
    SleepMs(100);
  }
  return 0;
}

// The settings that pass their low byte to one setter of pipe 0.
struct ByteSetter {
  int32_t id;
  int (*set)(IspModuleAttr*, int);
};
// Searched before the switch in ApplyValue, so an id listed here never reaches it. Brightness
// 0x1234 passes 0x34.
const ByteSetter kByteSetters[] = {
    {CID_SHARPNESS, WVD_SetSharpness},
    {CID_BRIGHTNESS, WVD_SetBrightness},
    {CID_CONTRAST, WVD_SetContrast},
    {CID_SATURATION, WVD_SetSaturation},
    {CID_HUE, WVD_SetHue},
    {CID_2DNR, WVD_Set2DNR},
    {CID_3DNR, WVD_Set3DNR},
    {CID_WIDE_DYNAMIC, WVD_SetDrc},
    {29, WVD_SetAeMode},
    {31, WVD_SetGain},
    {32, WVD_SetShutter},
    {33, WVD_SetIris},
    {34, WVD_SetBrightPri},
    {36, WVD_SetExpCompSwi},
    {37, WVD_SetExpComp},
    {38, WVD_SetBackLight},
    {77, WVD_SetDigitalZoomTimes},
    {CID_GAMMA, WVD_SetGamma},
    {185, WVD_SetRGain},
    {186, WVD_SetGGain},
    {187, WVD_SetBGain},
};

// One write; served reports whether the id is one of the table's.
int ApplyValue(int32_t id, int32_t v, bool* served) {
  const int vlow = v & 0xFF;
  for (const ByteSetter& row : kByteSetters) {
    if (row.id == id) return row.set(P0(), vlow);
  }
  FirstError err;
  switch (id) {
    case CID_MENU_MODE: return MenuMode(v);
    case CID_VIDEO_FORMAT: return 0;
    // Applied to both records whatever the input count; pipe 1 is updated here and pipe 0 by the
    // dispatcher.
    case CID_ANTI_FLICKER:
      err(WVD_SetAntiFlicker(P0(), vlow));
      err(WVD_SetAntiFlicker(P1(), vlow));
      err(WVD_UpdateParam(P1()));
      return err.rc;
    case CID_WB_MODE: return SetWbMode(v);
    case 41: return WVD_SetManualRGain(P0(), v);
    case 42: return WVD_SetManualBGain(P0(), v);
    case CID_ONE_PUSH_TRIGGER: return OnePushTrigger(v);
    // Value 0 selects library mode 3 and 1 selects 2; other values change nothing and return 0.
    case CID_FOCUS_MODE:
      if (v == 0) return WVD_SetFocusMode(P0(), 3);
      if (v == 1) return WVD_SetFocusMode(P0(), 2);
      return 0;
    case CID_FOCUS_NEAR_LIMIT: return WVD_SetAFRange(P0(), AfRangeCode(v));
    case CID_DZOOM_MODE: return WVD_SetDigitalZoomMode(P0(), v == 1 ? 1 : 0);
    case CID_FV_BRIGHTNESS:
      err(WVD_SetBrightness(P1(), vlow));
      err(WVD_UpdateParam(P1()));
      return err.rc;
    // Only stored here; the dispatcher still updates pipe 0 afterwards.
    case CID_LDC_LEVEL:
      ldc_level.store(static_cast<uint8_t>(vlow));
      return 0;
    // The three gain triggers take the low 16 bits of the value.
    case CID_RGAIN_TRIG:
      printf("set CAM_CID_WB_RGAIN_TRIG, value=%d!\n", v & 0xFFFF);
      return WVD_SetOPRGain(P0(), v & 0xFFFF);
    case CID_BGAIN_TRIG:
      printf("set CAM_CID_WB_BGAIN_TRIG, value=%d!\n", v & 0xFFFF);
      return WVD_SetOPBGain(P0(), v & 0xFFFF);
    case CID_GGAIN_TRIG:
      printf("set CAM_CID_WB_GGAIN_TRIG, value=%d!\n", v & 0xFFFF);
      return WVD_SetOPGGain(P0(), v & 0xFFFF);
    case CID_ZOOM_POSITION: return WVD_SetZoomPos(P0(), v, kZoomTargetSpeed);
    case CID_ZOOM_DIR_VAR: return LensDirVar(WVD_SetZoomAct, v);
    // The low byte is read as signed: 0xFF passes -1.
    case CID_PAN_TILT_POS: return WVD_SetAFExpMin(P0(), static_cast<int8_t>(vlow));
    // State 1 when both low bits are clear, else 0.
    case CID_PAN_TILT_STOP: return WVD_SetCradleState(P0(), (v & 3) == 0 ? 1 : 0);
    case CID_ZOOM_STOP: return WVD_SetZoomAct(P0(), WVD_ACT_STOP, 0);
    case CID_FOCUS_DIR_VAR:
    case CID_FOCUS_DIR_VAR2: return LensDirVar(WVD_SetFocusAct, v);
    case CID_FOCUS_STOP: return WVD_SetFocusAct(P0(), WVD_ACT_STOP, 0);
    case CID_FOCUS_POSITION: return WVD_SetFocusPos(P0(), v);
    case CID_FOCUS_ONE_PUSH: return WVD_SetOPTFocus(P0(), 2);
    // High 16 bits are the zoom target and low 16 bits the focus target, each signed: 0x00120034
    // moves zoom to 18 and focus to 52.
    case CID_ZOOM_FOCUS_POSITION:
      return WVD_SetZoomFocusPos(P0(), static_cast<int16_t>(static_cast<uint32_t>(v) >> 16), kZoomTargetSpeed,
                                 static_cast<int16_t>(v & 0xFFFF));
    case CID_ZOOM_POSITION_VAR:
      // Low 16 bits are the position and bits 16-23 plus one (wrapping) the speed: 0x00070100
      // moves to 256 at speed 8.
      return WVD_SetZoomPos(P0(), v & 0xFFFF, (((v >> 16) & 0xFF) + 1) & 0xFF);
    default:
      *served = false;
      return 0;
  }
}

int LensMoving(int moving, int32_t* value) {
  // A negative library result becomes -1; otherwise the flag is normalised to 0 or 1.
  if (moving < 0) return -1;
  *value = moving != 0 ? 1 : 0;
  return 0;
}

// Ids without a read return -1 and leave *value untouched.
int ReadValue(int32_t id, int32_t* value) {
  switch (id) {
    case CID_RGAIN_TRIG:
      *value = WVD_GetOPRGain(P0());
      printf("get CAM_CID_WB_RGAIN_TRIG, value=%d!\n", *value);
      return 0;
    case CID_BGAIN_TRIG:
      *value = WVD_GetOPBGain(P0());
      printf("get CAM_CID_WB_BGAIN_TRIG, value=%d!\n", *value);
      return 0;
    case CID_GGAIN_TRIG:
      *value = WVD_GetOPGGain(P0());
      printf("get CAM_CID_WB_GGAIN_TRIG, value=%d!\n", *value);
      return 0;
    case CID_ZOOM_POSITION: *value = WVD_GetZoomPos(P0(), kZoomScale); return 0;
    case CID_FOCUS_POSITION: *value = WVD_GetFocusPos(P0()); return 0;
    // The moving flags of the lens, which zoom and focus targets poll for
    // their arrival.
    case CID_ZOOM_STOP: return LensMoving(WVD_GetZoomMoving(P0()), value);
    case CID_FOCUS_STOP: return LensMoving(WVD_GetFocusMoving(P0()), value);
    case CID_ZOOM_FOCUS_POSITION: {
      uint32_t zoom = static_cast<uint32_t>(WVD_GetZoomPos(P0(), kZoomScale));
      uint32_t focus = static_cast<uint32_t>(WVD_GetFocusPos(P0()));
      *value = static_cast<int32_t>(zoom << 16 | (focus & 0xFFFF));
      return 0;
    }
    default: return -1;
  }
}

void ViUserPicError(const char* call, int32_t rc) {
  // Only the power-mode path calls this, hence the fixed function name in the prefix.
  printf("[%s]-%d: ", "isp_set_power_mode", __LINE__);
  printf("%s failed with %d!\n", call, rc);
}

// Mirror and flip of channel 0 (and 1 with two pipes): -1 when a value is
// < 0 means "unchanged".
int SetViMirrorFlip(const char* name, int mode, int mirror, int flip) {
  printf("%s: mode = %d!\n", name, mode);
  ViChnAttr attr;
  // Channel 0's attributes are read once and written to each channel, so with two inputs channel 1
  // takes channel 0's settings. The first failure returns -1, possibly after channel 0 changed.
  int32_t rc = HI_MPI_VI_GetChnAttr(0, &attr);
  if (rc != 0) {
    printf("[%s]-%d: ", name, __LINE__);
    printf("HI_MPI_VI_GetChnAttr failed with %d!\n", rc);
    return -1;
  }
  if (mirror >= 0) attr.mirror = mirror;
  if (flip >= 0) attr.flip = flip;
  for (int chn = 0; chn < (ViCount() == 2 ? 2 : 1); ++chn) {
    rc = HI_MPI_VI_SetChnAttr(chn, &attr);
    if (rc != 0) {
      printf("[%s]-%d: ", name, __LINE__);
      printf("HI_MPI_VI_SetChnAttr failed with %d!\n", rc);
      return -1;
    }
  }
  return 0;
}

// Inverts the mirror flag when mode differs from *last; the flag to use.
int ToggleMirror(int mode, int* last) {
  std::lock_guard<std::mutex> g(g_stateLock);
  // With *last 0, mode 1 sets *last to 1 and flips the flag 0 to 1; repeating mode 1 keeps 1; mode
  // 0 flips it back.
  if (mode != *last) {
    *last = mode;
    g_mirrorFlag = !g_mirrorFlag;
  }
  return g_mirrorFlag;
}

// The words of a pipe record that the core fills; every other byte is 0.
void FillAttr(IspModuleAttr* a, uint32_t pipe, uint32_t word1, uint32_t word3, uint32_t word4) {
  // Zeroed first, so every word not named here is 0; word 74 takes g_enIntfSync as it stands at
  // fill time.
  memset(a, 0, sizeof *a);
  a->u32Word[0] = pipe;
  a->u32Word[1] = word1;
  a->u32Word[2] = 4;
  a->u32Word[3] = word3;
  a->u32Word[4] = word4;
  a->u32Word[5] = 3;
  a->u32Word[74] = static_cast<uint32_t>(g_enIntfSync);  // byte 296
  a->u32Word[76] = 5;                                   // byte 304
  a->u32Word[77] = 12;                                  // byte 308
}

}  // namespace

IspModuleAttr* IspModuleAttrOfPipe(int pipe) { return (pipe == 0 || pipe == 1) ? &g_stIspAttr[pipe] : nullptr; }

int32_t IspControlDispatch(cam_control_value* item, int32_t op) {
  if (item == nullptr) return -1;
  const int32_t id = item->id, v = item->value;
  // A read writes its result into item->value in place.
  if (op == CAM_HOST_OP_GET) return ReadValue(id, &item->value);
  // These ids bypass ApplyValue and the pipe-0 update that follows it.
  switch (id) {
    case CID_POWER_MODE: return isp_set_power_mode(v);
    case CID_MOUNT_MODE: return isp_set_mount_mode(v);
    case CID_FACTORY_DEFAULT: return RemoveWbFile(v);
    case CID_MIRROR_MODE: return isp_set_mount_mirror_mode(v);
    case CID_FLIP_MODE: return isp_set_mount_file_mode(v);
    case CID_SYSTEM_CONTROL: return SystemControl(v);
    default: break;
  }
  bool served = true;
  FirstError err;
  err(ApplyValue(id, v, &served));
  if (!served) printf("invalid setup id!\n");
  // The update runs after every other write, served or not; its failure counts only when the apply
  // succeeded.
  err(WVD_UpdateParam(P0()));
  return err.rc;
}

int isp_attr_init(void) {
  // Word 4 of pipe 0 is 1 when lens_variant is 0, else 0.
  FillAttr(P0(), 0, 1, 0, lens_variant == 0 ? 1 : 0);
  printf("wwwwwwww %s: %d g_enIntfSync = %d wwwwwwww\n", __func__, __LINE__, g_enIntfSync);
  return 0;
}

int IspModuleInit(void) {
  // Pipe 0 is initialised first; pipe 1 only with two inputs, and a PIM device marks pipe 1
  // black-and-white before pipe 0's kernel input is set.
  WVD_SetRemoveCur(P0(), 0);
  Morvant_ISP_Module_Init(P0());
  if (ViCount() == 2) {
    IspModuleAttr* a = P1();
    FillAttr(a, 1, 2, 1, 84);
    Morvant_ISP_Module_Init(a);
    if (Ctx() != nullptr && Ctx()->s32DeviceType == DEVICE_TYPE_PIM) WVD_SetBWImgFlag(a, 1);
  }
  WVD_SetKernelIn(P0(), 1);
  UpdateIspVersion();
  return 0;
}

int IspModuleRun(void) {
  int rc = Morvant_ISP_Module_Run(P0());
  int variant = Ctx() != nullptr ? Ctx()->s32CustomerVariant : 0;
  // Variants 33 and 34 reset Language Mode to 0 and return that result instead of the run's.
  if (variant == 33 || variant == 34) return SetItemValue(CID_LANGUAGE_MODE, 0);
  return rc;
}

int UpdateIspVersion(void) {
  char record[WVD_ISP_VERSION_SIZE] = {};
  WVD_GetISPVersion(P0(), record);
  // Both texts are terminated inside the buffer even when the library fills every byte: the
  // version ends before the build offset, the build at the end.
  record[WVD_ISP_BUILD_OFFSET - 1] = '\0';
  record[WVD_ISP_VERSION_SIZE - 1] = '\0';
  cam_set_isp_version(record);
  cam_set_isp_build(record + WVD_ISP_BUILD_OFFSET);
  return 0;
}

int SetItemDefault(int id, int value) {
  cam_item_info info = {};
  info.id = id;
  // The whole info is read first, so only the default changes and its other fields are written
  // back as read.
  int rc = cam_sync_get_item_info(&info);
  if (rc != 0) return rc;
  info.def = value;
  return cam_sync_set_item_info(&info);
}

int SetItemValue(int id, int value) {
  cam_item_value item = {id, value};
  return cam_sync_set_item_value(&item);
}

int GetItemValue(int id, int* value) {
  cam_item_value item = {id, 0};
  int rc = cam_sync_get_item_value(&item);
  if (rc == 0 && value != nullptr) *value = item.value;
  return rc;
}

int ResetItemToDefault(int id) {
  cam_item_info info = {};
  info.id = id;
  int rc = cam_sync_get_item_info(&info);
  if (rc != 0) return rc;
  cam_item_value item = {id, info.def};
  return cam_sync_set_item_value(&item);
}

int PostItemValue(int id, int value) {
  cam_item_value item = {id, value};
  // The post's outcome is not checked; 0 always.
  cam_post_set_item_value(&item);
  return 0;
}

int isp_set_power_mode(int mode) {
  // A repeat of the stored mode returns 0 before validation. A failure on a later pipe leaves
  // earlier pipes changed and the mode unstored, so the next call redoes every pipe.
  if (mode == g_s32IspPowerMode.load()) return 0;
  if (mode != 0 && mode != 1) return -1;
  const int pipes = ViCount() == 2 ? 2 : 1;
  for (int pipe = 0; pipe < pipes; ++pipe) {
    int32_t rc;
    if (mode == 1) {
      rc = HI_MPI_VI_DisableUserPic(pipe);
      if (rc != 0) {
        ViUserPicError("HI_MPI_VI_DisableUserPic", rc);
        return rc;
      }
      continue;
    }
    ViUserPic pic = {};
    pic.pub = 1;
    pic.mode = VI_USERPIC_MODE_BGC;
    pic.bgColor = 0;
    rc = HI_MPI_VI_SetUserPic(pipe, &pic);
    if (rc != 0) {
      ViUserPicError("HI_MPI_VI_SetUserPic", rc);
      return rc;
    }
    rc = HI_MPI_VI_EnableUserPic(pipe);
    if (rc != 0) {
      ViUserPicError("HI_MPI_VI_EnableUserPic", rc);
      return rc;
    }
  }
  g_s32IspPowerMode.store(mode);
  return 0;
}

int isp_set_mount_mode(int mode) {
  // A non-zero mount mode also flips the image; any mode change inverts the shared mirror flag.
  int mirror = ToggleMirror(mode, &g_lastMountMode);
  return SetViMirrorFlip(__func__, mode, mirror, mode != 0 ? 1 : 0);
}

int isp_set_mount_mirror_mode(int mode) {
  int mirror = ToggleMirror(mode, &g_lastMirrorMode);
  return SetViMirrorFlip(__func__, mode, mirror, -1);
}

// Flip only; the mirror bit keeps channel 0's current value.
int isp_set_mount_file_mode(int mode) { return SetViMirrorFlip(__func__, mode, -1, mode != 0 ? 1 : 0); }

int SaveWbFile(const WbFileRecord* record) {
  if (record == nullptr) return -1;
  return PtzDurableWrite(PtzPath(kWbFile).c_str(), record, sizeof *record) == 0 ? 0 : -1;
}

int LoadWbFile(WbFileRecord* record) {
  if (record == nullptr) return -1;
  std::string path = PtzPath(kWbFile);
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) {
    printf("white-balance file %s: %s, mode 0 used\n", kWbFile, strerror(errno));
    return -1;
  }
  // One byte more than the record, so a longer file is seen as foreign.
  uint8_t buf[sizeof(WbFileRecord) + 1];
  size_t got = fread(buf, 1, sizeof buf, f);
  fclose(f);
  if (got != sizeof(WbFileRecord)) {
    printf("white-balance file %s: %zu bytes, not %zu, mode 0 used\n", kWbFile, got, sizeof(WbFileRecord));
    return -1;
  }
  memcpy(record, buf, sizeof *record);
  return 0;
}

int RemoveWbFile(int flag) {
  // Flag 0 keeps the file; the unlink result is ignored, so a missing file still gives 0.
  if (flag != 0) unlink(PtzPath(kWbFile).c_str());
  return 0;
}

int SystemControl(int value) {
  CAppContext* ctx = Ctx();
  int variant = ctx != nullptr ? ctx->s32CustomerVariant : 0;
  int deviceType = ctx != nullptr ? ctx->s32DeviceType : 0;
  // Value 0 rewrites only the defaults, not current values; 1 marks Factory Default and resets
  // three items' values to their defaults; 2 starts lens correction; other values do nothing. Item
  // failures are ignored and 0 is returned.
  if (value == 0) {
    static const int kDefaults[][2] = {
        {CID_IR_ADDRESS, 1}, {CID_MOUNT_MODE, 0}, {CID_ZOOM_SPEED, 8},   {CID_FOCUS_SPEED, 3}, {CID_SHARPNESS, 5},
        {CID_BRIGHTNESS, 5}, {CID_CONTRAST, 7},   {CID_GAMMA, 2},        {CID_2DNR, 3},        {CID_3DNR, 3},
        {CID_WIDE_DYNAMIC, 0}, {CID_SATURATION, 7}, {CID_HUE, 7},
    };
    for (const auto& d : kDefaults) SetItemDefault(d[0], d[1]);
    if (variant == 33 || variant == 34) {
      SetItemDefault(CID_VIDEO_FORMAT, 6);
      SetItemDefault(CID_ANTI_FLICKER, 2);
      if (variant == 34) SetItemDefault(CID_PT_SPEED_LEVEL, 7);
    } else {
      SetItemDefault(CID_ANTI_FLICKER, 1);
      SetItemDefault(CID_VIDEO_FORMAT, 8);
    }
    SetItemDefault(CID_FOCUS_NEAR_LIMIT, 21);
    // Smart Mode defaults to the device type when it is 1 or 2, else 0.
    SetItemDefault(CID_SMART_MODE, deviceType == 1 ? 1 : deviceType == 2 ? 2 : 0);
  } else if (value == 1) {
    SetItemValue(CID_FACTORY_DEFAULT, 1);
    ResetItemToDefault(CID_IR_ADDRESS);
    ResetItemToDefault(CID_MOUNT_MODE);
    ResetItemToDefault(CID_VIDEO_FORMAT);
  } else if (value == 2) {
    printf("set CAM_SYSTEM_CID_LENS_CORRECTION!");
    WVD_SetCorrectionState(P0(), 2, 1);
  }
  return 0;
}

void IspTuneResetState(void) {
  std::lock_guard<std::mutex> g(g_stateLock);
  g_lastMountMode = 0;
  g_lastMirrorMode = 0;
  g_mirrorFlag = 0;
  g_trackPausedByMenu = false;
  // The power mode goes back to 0 as well, so a following isp_set_power_mode(0) returns at once.
  g_s32IspPowerMode.store(0);
}
