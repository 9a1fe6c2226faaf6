/*
 * Brings up and shuts down video input from a mode number. It picks the device attributes, MIPI
 * receiver blocks and capture rectangles, programs the receiver through ioctls on its device node,
 * starts the sensor ISP, enables VI devices and channels, and binds channels to later stages.
 * g_s32CurViPipe is shared state: the start loops set it before each per-pipe call, and GetDevAttr
 * and GetMipiBlock read it to pick pipe 0's or pipe 1's template, so it must be set first.
 * StartIspAndVi runs MIPI for every pipe, then sensor registration and ISP init, ISP run, devices
 * and channels. StopIsp disables channels, then devices, then the ISP. The later functions handle
 * BT.1120 input and load YUV files into video buffers.
 */
#include "media/media_vi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "media/media_comm.h"
#include "media/media_isp.h"
#include "platform/host/ptz_devio.h"
#include "platform/mpp/mpp_sys.h"

// These pin the record sizes the platform calls and ioctls expect. Any added or resized field
// fails the build.
static_assert(sizeof(ViDevAttr) == 37 * 4);
static_assert(sizeof(ViChnAttr) == 13 * 4);
static_assert(sizeof(MipiRxAttr) == 472);
static_assert(sizeof(SampleViConfig) == 7 * 4);

int32_t g_s32CurViPipe = 0;
// SwitchResParam uses this as the frame rate of the dual modes. Nothing in this file writes it.
uint32_t g_u32SensorFps = 30;

namespace {

// Request codes for PtzDevIoctl. SetMipiAttr sends them in this order: the two resets, the
// attribute, a 10 ms wait, then the two unresets. The PHY request is sent only for modes 21 and
// 22.
constexpr unsigned long kMipiReset07 = 0x40046D07;
constexpr unsigned long kMipiReset05 = 0x40046D05;
constexpr unsigned long kMipiSetDevAttr = 0x41D86D01;
constexpr unsigned long kMipiUnreset08 = 0x40046D08;
constexpr unsigned long kMipiUnreset06 = 0x40046D06;
constexpr unsigned long kMipiSetPhyCmvMode = 0x40086D04;

// Device attribute templates: A for the sub-LVDS input, B for MIPI.
ViDevAttr DevTemplate(int32_t intf) {
  // Every field is written, so callers get a complete record and only overwrite interface, data
  // path, rectangle and mask.
  ViDevAttr a{};
  a.intfMode = intf;
  a.workMode = 0;
  a.compMask[0] = 0xFFF00000u;
  a.compMask[1] = 0;
  a.scanMode = 1;
  for (int32_t& id : a.adChnId) id = -1;
  a.dataSeq = 4;
  // The 15 timing values are copied in one block into syncTiming.
  const int32_t timing[15] = {1, 1, 0, 0, 1, 0, 0, 1280, 0, 0, 720, 0, 0, 0, 0};
  std::memcpy(a.syncTiming, timing, sizeof timing);
  a.dataPath = 1;
  a.inputDataType = 1;
  a.dataRev = 0;
  a.devRect = {0, 0, 1920, 1080};
  a.basSize = {1920, 1080};
  a.basRephase = 0;
  return a;
}

// Mode 4 counts as BT.1120 here, but StartDev's own test (5..7) treats it as a sensor and queries
// WDR.
bool IsBt1120Mode(int32_t mode) { return mode >= 4 && mode <= 7; }

// Lanes not in the list stay -1, so {0, 1} leaves exactly two active.
void SetMipiLanes(MipiRxAttr* b, std::initializer_list<int16_t> lanes) {
  for (int16_t& l : b->mipiLanes) l = -1;
  int i = 0;
  for (int16_t l : lanes) b->mipiLanes[i++] = l;
}

// MN34220 on pipe 0: 4-lane sub-LVDS, 12-bit.
MipiRxAttr Mn34220Block() {
  MipiRxAttr b{};
  b.inputMode = 1;
  b.cropX = 0;
  b.cropY = 28;
  b.cropWidth = 1920;
  b.cropHeight = 1108;
  b.rawDataType = 2;
  b.lvdsFrameIdType = 1;
  b.lvdsDataEndian = 1;
  b.lvdsSyncEndian = 1;
  const int16_t lanes[12] = {0, 2, 1, 3, -1, -1, -1, -1, -1, -1, -1, -1};
  std::memcpy(b.lvdsLanes, lanes, sizeof lanes);
  const uint16_t base[4] = {0x000, 0x010, 0x004, 0x014};
  const uint16_t group[4] = {0x000, 0x200, 0x100, 0x300};
  const uint16_t order[4] = {2, 3, 0, 1};
  for (int lane = 0; lane < 4; ++lane) {
    for (int g = 0; g < 4; ++g) {
      // Each sync code is base + group + order. Example: lane 1, group 2, k 0 gives 0x010 + 0x100
      // + 2 = 0x112.
      for (int k = 0; k < 4; ++k) b.syncCode[lane][g][k] = static_cast<uint16_t>(base[lane] + group[g] + order[k]);
    }
  }
  return b;
}

// 2-lane MIPI at 1920x1080 with the given raw width (1 10-bit, 2 12-bit).
MipiRxAttr TwoLaneMipiBlock(int32_t rawDataType) {
  MipiRxAttr b{};
  b.inputMode = 0;
  b.cropWidth = 1920;
  b.cropHeight = 1080;
  b.rawDataType = rawDataType;
  SetMipiLanes(&b, {0, 1});
  return b;
}

// A negative descriptor is returned after a warning; every caller then returns -1.
int32_t OpenMipi() {
  int fd = PtzDevOpen("/dev/hi_mipi", O_RDWR);
  if (fd < 0) MEDIA_PRT("warning: open hi_mipi dev failed\n");
  return fd;
}

// For channel j the VI source uses c = j*chnStep as both device and channel. VPSS destinations are
// group j, channel 0; other modules are device 0, channel j.
int32_t BindOrUnbind(int32_t mode, bool bind, int32_t dstMod) {
  SampleViParam p;
  if (SAMPLE_COMM_VI_Mode2Param(mode, &p) != 0) {
    MEDIA_PRT("SAMPLE_COMM_VI_Mode2Param failed!\n");
    return -1;
  }
  for (int32_t j = 0; j < p.chnCnt; ++j) {
    int32_t c = j * p.chnStep;
    MppChn src{MPP_MOD_VI, c, c};
    MppChn dst = dstMod == MPP_MOD_VPSS ? MppChn{MPP_MOD_VPSS, j, 0} : MppChn{dstMod, 0, j};
    MEDIA_CALL(bind ? HI_MPI_SYS_Bind(&src, &dst) : HI_MPI_SYS_UnBind(&src, &dst));
  }
  return 0;
}

}  // namespace

// The two dual modes get {2, 1, 2, 1}. Every other mode gets all ones, and then
// SAMPLE_COMM_VI_GetDev returns chn unchanged.
int32_t SAMPLE_COMM_VI_Mode2Param(int32_t mode, SampleViParam* param) {
  if (param == nullptr) return -1;
  if (mode == VI_MODE_DUAL_SENSOR || mode == VI_MODE_DUAL_MIPI) {
    *param = {2, 1, 2, 1};
  } else {
    *param = {1, 1, 1, 1};
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_GetDev(int32_t mode, int32_t chn) {
  SampleViParam p;
  SAMPLE_COMM_VI_Mode2Param(mode, &p);
  return p.devStep * (chn / p.chnStep / (p.chnCnt / p.devCnt));
}

// Unlisted modes, negative ones included, keep 1920x1080. The origin is always 0,0, and only a
// null rect fails. Example: mode 39 gives 2592x1520.
int32_t SAMPLE_COMM_VI_ModeCaptureRect(int32_t mode, MppRect* rect) {
  if (rect == nullptr) return -1;
  MppSize s = {1920, 1080};
  switch (mode) {
    case 0: case 1: case 9: case 15: case 24: case 28:
      s = {1280, 720};
      break;
    case 16: case 41: case 42:
      s = {2592, 1944};
      break;
    case 17: case 20: case 21: case 25: case 26: case 30: case 31: case 33: case 44:
      s = {3840, 2160};
      break;
    case 18:
      s = {3000, 3000};
      break;
    case 19: case 22: case 29:
      s = {4000, 3000};
      break;
    case 32:
      s = {4608, 3456};
      break;
    case 37:
      s = {2048, 1536};
      break;
    case 38:
      s = {2304, 1296};
      break;
    case 39:
      s = {2592, 1520};
      break;
    case 43:
      s = {2688, 1944};
      break;
    default:
      break;
  }
  *rect = {0, 0, s.width, s.height};
  return 0;
}

bool SAMPLE_COMM_VI_IsSensorInput(int32_t mode) { return !IsBt1120Mode(mode); }

int32_t SAMPLE_COMM_VI_GetDevAttr(int32_t mode, ViDevAttr* attr) {
  if (attr == nullptr) return -1;
  // Modes outside 2..46 get the sub-LVDS template untouched, with its 1920x1080 rectangle.
  if (mode < 2 || mode > 46) {
    *attr = DevTemplate(VI_INTF_LVDS);  // template A unchanged
    return 0;
  }
  if (IsBt1120Mode(mode)) {
    ViDevAttr a = DevTemplate(VI_INTF_BT1120);
    a.dataPath = 0;
    a.inputDataType = 0;
    MppSize s;
    // Uses norm 0, so mode 4 gets 720x576. Every BT.1120 mode is a case of Mode2Size, so s is
    // always filled.
    SAMPLE_COMM_VI_Mode2Size(mode, 0, &s);
    a.devRect = {0, 0, s.width, s.height};
    a.basSize = s;
    *attr = a;
    return 0;
  }
  // Template A is used only for pipe 0 of the dual-sensor mode; every other pipe and mode uses
  // MIPI.
  bool templateA = mode == VI_MODE_DUAL_SENSOR && g_s32CurViPipe == 0;
  ViDevAttr a = DevTemplate(templateA ? VI_INTF_LVDS : VI_INTF_MIPI);
  MppRect rect;
  SAMPLE_COMM_VI_ModeCaptureRect(mode, &rect);
  // Modes 8 and 10 get the 1920x1080 default rectangle shifted down to y 20.
  if (mode == 8 || mode == 10) rect.y = 20;
  a.devRect = rect;
  a.basSize = {rect.width, rect.height};
  a.basRephase = 0;
  *attr = a;
  return 0;
}

bool SAMPLE_COMM_VI_GetMipiBlock(int32_t mode, int32_t wdrMode, MipiRxAttr* block) {
  (void)wdrMode;  // the WDR variants of the other modes share their base block here
  // The listed modes return false with block untouched, and SetMipiAttr reports them as
  // unsupported.
  if (block == nullptr || mode < 0 || mode >= VI_MODE_COUNT) return false;
  switch (mode) {
    case VI_MODE_DUAL_SENSOR:
      *block = g_s32CurViPipe == 0 ? Mn34220Block() : TwoLaneMipiBlock(1);
      return true;
    case VI_MODE_DUAL_MIPI:
      *block = g_s32CurViPipe == 0 ? TwoLaneMipiBlock(2) : TwoLaneMipiBlock(1);
      return true;
    case VI_MODE_MIPI_1080P:
      *block = TwoLaneMipiBlock(2);
      return true;
    case 2: case 4: case 5: case 6: case 7: case 35: case 36: case 37: case 38: case 41:
      return false;
    default:
      break;
  }
  // Every remaining mode gets a four-lane, 12-bit block cropped to its capture size. Example: mode
  // 18 gives 3000x3000.
  MppRect rect;
  SAMPLE_COMM_VI_ModeCaptureRect(mode, &rect);
  MipiRxAttr b{};
  b.inputMode = (mode == 0 || mode == 1 || mode == 3) ? 4 : 0;  // parallel or 4-lane MIPI
  b.cropWidth = static_cast<int32_t>(rect.width);
  b.cropHeight = static_cast<int32_t>(rect.height);
  b.rawDataType = 2;
  SetMipiLanes(&b, {0, 1, 2, 3});
  *block = b;
  return true;
}

int32_t SAMPLE_COMM_VI_SetMipiAttr(int32_t device, SampleViConfig* config) {
  if (config == nullptr) return -1;
  int fd = OpenMipi();
  if (fd < 0) return -1;
  printf("============= MipiDev %d, SetMipiAttr enWDRMode: %d\n", device, config->wdr_mode);
  MipiRxAttr block;
  if (!SAMPLE_COMM_VI_GetMipiBlock(config->mode, config->wdr_mode, &block)) {
    MEDIA_PRT("error, not support enViMode: %d\n", config->mode);
    PtzDevClose(fd);
    return -1;
  }
  // The device index is set after the block is chosen, so both pipes can share one template.
  block.devno = device;
  // The results of the reset and unreset requests are ignored. Only the attribute and PHY requests
  // can fail the call, and every path closes the descriptor.
  PtzDevIoctl(fd, kMipiReset07, &block);
  PtzDevIoctl(fd, kMipiReset05, &block);
  if (PtzDevIoctl(fd, kMipiSetDevAttr, &block) != 0) {
    MEDIA_PRT("set mipi attr failed\n");
    PtzDevClose(fd);
    return -1;
  }
  usleep(10000);
  PtzDevIoctl(fd, kMipiUnreset08, &block);
  PtzDevIoctl(fd, kMipiUnreset06, &block);
  if (config->mode == 21 || config->mode == 22) {
    int32_t cmv[2] = {device, 1};
    if (PtzDevIoctl(fd, kMipiSetPhyCmvMode, cmv) != 0) {
      MEDIA_PRT("set mipi phy common voltage mode failed\n");
      PtzDevClose(fd);
      return -1;
    }
  }
  PtzDevClose(fd);
  return 0;
}

// Only dual_sensor == 1 gives two pipes. After a failure g_s32CurViPipe is left at the pipe that
// failed.
int32_t SAMPLE_COMM_VI_StartMIPI(SampleViConfig* config) {
  if (config == nullptr) return -1;
  int32_t pipes = config->dual_sensor == 1 ? 2 : 1;
  for (int32_t i = 0; i < pipes; ++i) {
    g_s32CurViPipe = i;
    if (SAMPLE_COMM_VI_SetMipiAttr(i, config) != 0) {
      MEDIA_PRT("%s: mipi %d init failed!\n", __FUNCTION__, i);
      return -1;
    }
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_IsViVpssOnline(void) {
  uint32_t online = 0;
  int32_t ret = HI_MPI_SYS_GetViVpssMode(&online);
  if (ret != 0) {
    printf("###################HI_MPI_SYS_GetViVpssMode err: 0x%x.\n", static_cast<unsigned>(ret));
    // A failed query reports online (1), so SAMPLE_COMM_VI_StartChn then skips rotation.
    return 1;
  }
  printf("============vi_vpss mode: %s\n", online ? "online" : "offline");
  return static_cast<int32_t>(online);
}

int32_t SAMPLE_COMM_VI_StartDev(int32_t dev, int32_t mode) {
  ViDevAttr attr;
  SAMPLE_COMM_VI_GetDevAttr(mode, &attr);
  IspWdrMode wdr{};
  // Modes 5..7 skip the WDR query and WDR attribute. The query always reads ISP pipe 0, even for
  // device 1.
  bool sensor = !(mode >= 5 && mode <= 7);
  if (sensor) {
    int32_t ret = HI_MPI_ISP_GetWDRMode(0, &wdr);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_ISP_GetWDRMode failed with %#x!\n", static_cast<unsigned>(ret));
      return -1;
    }
    // Mode 8 with WDR mode 5 or 8 narrows the first component mask.
    if (mode == 8 && (wdr.wdrMode == 5 || wdr.wdrMode == 8)) attr.compMask[0] = 0x3FF00000u;
  }
  int32_t ret = HI_MPI_VI_SetDevAttr(dev, &attr);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VI_SetDevAttr failed with %#x!\n", static_cast<unsigned>(ret));
    return -1;
  }
  if (sensor) {
    ViWdrAttr w{wdr.wdrMode, 0};
    ret = HI_MPI_VI_SetWDRAttr(dev, &w);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VI_SetWDRAttr failed with %#x!, ViDev = %d\n", static_cast<unsigned>(ret), dev);
      return -1;
    }
  }
  ret = HI_MPI_VI_EnableDev(dev);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VI_EnableDev failed with %#x!\n", static_cast<unsigned>(ret));
    return -1;
  }
  // Waits 100 ms after enabling the device before returning.
  usleep(100000);
  return 0;
}

int32_t SAMPLE_COMM_VI_StartChn(int32_t chn, const MppRect* capRect, const MppSize* target, SampleViConfig* config) {
  if (capRect == nullptr || target == nullptr) return -1;
  // A null config means no mirror, no flip and no rotation. chn_set 1 mirrors, 2 flips and 3 does
  // both.
  int32_t chnSet = config ? config->chn_set : 0;
  int32_t rotate = config ? config->rotate : 0;
  ViChnAttr attr{};
  attr.capRect = *capRect;
  attr.destSize = *target;
  attr.capSel = 2;
  attr.pixFormat = MPP_PIXEL_YUV_SP420;
  attr.compressMode = 0;
  attr.mirror = (chnSet == 1 || chnSet == 3) ? 1 : 0;
  attr.flip = (chnSet == 2 || chnSet == 3) ? 1 : 0;
  attr.srcFrameRate = -1;
  attr.dstFrameRate = -1;
  MEDIA_CALL(HI_MPI_VI_SetChnAttr(chn, &attr));
  // Rotation is set only when VI and VPSS run offline.
  if (rotate != 0 && SAMPLE_COMM_VI_IsViVpssOnline() == 0) {
    int32_t ret = HI_MPI_VI_SetRotate(chn, rotate);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VI_SetRotate failed with %#x!\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  MEDIA_CALL(HI_MPI_VI_EnableChn(chn));
  return 0;
}

int32_t SAMPLE_COMM_VI_StartIspAndVi(SampleViConfig* config) {
  if (config == nullptr) {
    MEDIA_PRT("%s: null ptr\n", __FUNCTION__);
    return -1;
  }
  int32_t pipes = config->dual_sensor == 1 ? 2 : 1;
  if (SAMPLE_COMM_VI_StartMIPI(config) != 0) {
    MEDIA_PRT("%s: MIPI init failed!\n", __FUNCTION__);
    return -1;
  }
  // Every pipe is registered and initialised before any is run, and every ISP runs before any
  // device is enabled. After the MIPI step, every failure calls SAMPLE_COMM_ISP_StopAll.
  for (int32_t i = 0; i < pipes; ++i) {
    g_s32CurViPipe = i;
    if (SAMPLE_COMM_ISP_Sensor_Regiter_callback(i, i) != 0) {
      MEDIA_PRT("register sensor %d to ISP %d failed\n", i, i);
      SAMPLE_COMM_ISP_StopAll();
      return -1;
    }
    if (SAMPLE_COMM_ISP_Init(i, config->wdr_mode, config->frame_rate, config->dual_sensor) != 0) {
      MEDIA_PRT("%s: ISP init failed!\n", __FUNCTION__);
      SAMPLE_COMM_ISP_StopAll();
      return -1;
    }
  }
  for (int32_t i = 0; i < pipes; ++i) {
    g_s32CurViPipe = i;
    if (SAMPLE_COMM_ISP_Run(i) != 0) {
      MEDIA_PRT("%s: ISP init failed!\n", __FUNCTION__);
      SAMPLE_COMM_ISP_StopAll();
      return -1;
    }
  }
  for (int32_t i = 0; i < pipes; ++i) {
    g_s32CurViPipe = i;
    if (SAMPLE_COMM_VI_StartDev(i, config->mode) != 0) {
      MEDIA_PRT("%s: start vi dev[%d] failed!\n", __FUNCTION__, i);
      SAMPLE_COMM_ISP_StopAll();
      return -1;
    }
  }
  MppRect rect;
  SAMPLE_COMM_VI_ModeCaptureRect(config->mode, &rect);
  // Both pipes capture the same rectangle, and the target equals it, so the channel does not
  // scale.
  MppSize size = {rect.width, rect.height};
  for (int32_t i = 0; i < pipes; ++i) {
    g_s32CurViPipe = i;
    if (SAMPLE_COMM_VI_StartChn(i, &rect, &size, config) != 0) {
      SAMPLE_COMM_ISP_StopAll();
      return -1;
    }
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_StopIsp(SampleViConfig* config) {
  if (config == nullptr) return -1;
  int32_t n = config->dual_sensor == 1 ? 2 : 1;
  for (int32_t i = 0; i < n; ++i) {
    // Channels are disabled before devices and the ISP is stopped last. A failure returns at once,
    // before SAMPLE_COMM_ISP_StopAll.
    int32_t ret = HI_MPI_VI_DisableChn(i);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VI_DisableChn failed with %#x\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t ret = HI_MPI_VI_DisableDev(i);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VI_DisableDev failed with %#x\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  SAMPLE_COMM_ISP_StopAll();
  return 0;
}

int32_t SAMPLE_COMM_VI_StartVi(SampleViConfig* config) {
  if (config == nullptr) {
    MEDIA_PRT("%s: null ptr\n", __FUNCTION__);
    return -1;
  }
  if (IsBt1120Mode(config->mode)) return SAMPLE_COMM_VI_StartBT1120(config);
  return SAMPLE_COMM_VI_StartIspAndVi(config);
}

int32_t SAMPLE_COMM_VI_StopVi(SampleViConfig* config) {
  if (config == nullptr) {
    MEDIA_PRT("%s: null ptr\n", __FUNCTION__);
    return -1;
  }
  if (IsBt1120Mode(config->mode)) return SAMPLE_COMM_VI_StopBT1120(config->mode);
  return SAMPLE_COMM_VI_StopIsp(config);
}

int32_t SAMPLE_COMM_VI_BindVpss(int32_t mode) { return BindOrUnbind(mode, true, MPP_MOD_VPSS); }
int32_t SAMPLE_COMM_VI_UnBindVpss(int32_t mode) { return BindOrUnbind(mode, false, MPP_MOD_VPSS); }
// The encoder variant binds to MPP_MOD_GROUP device 0, channel j.
int32_t SAMPLE_COMM_VI_BindVenc(int32_t mode) { return BindOrUnbind(mode, true, MPP_MOD_GROUP); }
int32_t SAMPLE_COMM_VI_UnBindVenc(int32_t mode) { return BindOrUnbind(mode, false, MPP_MOD_GROUP); }

// ---- offered, not used by the system ------------------------------------------------

int32_t SAMPLE_COMM_VI_SetBT1120MipiAttr(int32_t mode) {
  // Mode 4 and non-BT.1120 modes return -1 without an ioctl. The block's device index stays 0 from
  // zero initialisation.
  int fd = OpenMipi();
  if (fd < 0) return -1;
  int32_t ret = -1;
  if (IsBt1120Mode(mode) && mode != 4) {
    MipiRxAttr b{};
    b.inputMode = 5;
    b.cropWidth = 1920;
    b.cropHeight = 1080;
    if (PtzDevIoctl(fd, kMipiSetDevAttr, &b) != 0) {
      MEDIA_PRT("set mipi attr failed\n");
    } else {
      ret = 0;
    }
  }
  PtzDevClose(fd);
  return ret;
}

int32_t SAMPLE_COMM_VI_StartBT1120(SampleViConfig* config) {
  if (config == nullptr) {
    MEDIA_PRT("%s: null ptr\n", __FUNCTION__);
    return -1;
  }
  if (SAMPLE_COMM_VI_SetBT1120MipiAttr(config->mode) != 0) {
    MEDIA_PRT("%s: MIPI init failed!\n", __FUNCTION__);
    return -1;
  }
  if (SAMPLE_COMM_VI_StartDev(0, config->mode) != 0) {
    MEDIA_PRT("%s: start vi dev[%d] failed!\n", __FUNCTION__, 0);
    return -1;
  }
  // Only device 0 and channel 0 start; mode 6 captures 1280x720 and every other mode 1920x1080.
  MppRect rect = config->mode == 6 ? MppRect{0, 0, 1280, 720} : MppRect{0, 0, 1920, 1080};
  MppSize size = {rect.width, rect.height};
  if (SAMPLE_COMM_VI_StartChn(0, &rect, &size, config) != 0) {
    SAMPLE_COMM_ISP_StopAll();
    return -1;
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_StopBT1120(int32_t mode) {
  SampleViParam p;
  SAMPLE_COMM_VI_Mode2Param(mode, &p);
  // Only BT.1120 modes reach this from StopVi, so Mode2Param gives one channel and one device,
  // both 0.
  for (int32_t j = 0; j < p.chnCnt; ++j) {
    int32_t ret = HI_MPI_VI_DisableChn(j * p.chnStep);
    if (ret != 0) {
      MEDIA_PRT("SAMPLE_COMM_VI_StopChn failed with %#x\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  for (int32_t j = 0; j < p.devCnt; ++j) {
    int32_t ret = HI_MPI_VI_DisableDev(j * p.devStep);
    if (ret != 0) {
      MEDIA_PRT("SAMPLE_COMM_VI_StopDev failed with %#x\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_ADStart(int32_t mode, int32_t norm) {
  (void)norm;
  // Modes 4..7 succeed without any set-up; every other mode fails.
  if (mode == 4) return 0;  // the decoder chip needs no set-up here
  if (mode >= 5 && mode <= 7) return 0;
  MEDIA_PRT("AD not support!\n");
  return -1;
}

int32_t SAMPLE_COMM_VI_Mode2Size(int32_t mode, int32_t norm, MppSize* size) {
  if (size == nullptr) return -1;
  switch (mode) {
    case 4:
      *size = {720, norm ? 480u : 576u};
      return 0;
    case 6:
      *size = {1280, 720};
      return 0;
    case 5:
    case 7:
      *size = {1920, 1080};
      return 0;
    default:
      MEDIA_PRT("vi mode invaild!\n");
      return -1;
  }
}

int32_t SAMPLE_COMM_VI_MemConfig(int32_t mode) {
  SampleViParam p;
  SAMPLE_COMM_VI_Mode2Param(mode, &p);
  for (int32_t j = 0; j < p.chnCnt; ++j) {
    if (SAMPLE_COMM_VI_GetDev(mode, j) < 0) {
      MEDIA_PRT("get vi dev failed !\n");
      return -1;
    }
    MppChn chn{MPP_MOD_VI, 0, j};
    // Odd channels get the "ddr1" memory name and even channels a null one.
    int32_t ret = HI_MPI_SYS_SetMemConf(&chn, (j % 2) ? "ddr1" : nullptr);
    if (ret != 0) {
      MEDIA_PRT("VI HI_MPI_SYS_SetMemConf failed with %#x!\n", static_cast<unsigned>(ret));
      return -1;
    }
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_SwitchResParam(int32_t* mode, IspPubAttr* pubAttr, MppRect* capRect) {
  if (mode == nullptr || pubAttr == nullptr || capRect == nullptr) {
    printf("func:%s,line:%d, NULL pointer\n", __FUNCTION__, __LINE__);
    return -1;
  }
  struct Switch {
    int32_t from, to;
    uint32_t w, h;
    float fps;
  };
  // Each row maps a mode to its partner, so two calls return to the start mode. Example: 8 becomes
  // 9 at 1280x720, 30 fps, and 9 becomes 8 at 1920x1080.
  static const Switch kSwitches[] = {
      {8, 9, 1280, 720, 30},    {9, 8, 1920, 1080, 30},  {14, 15, 1280, 720, 120}, {15, 14, 1920, 1080, 30},
      {23, 24, 1280, 720, 120}, {24, 23, 1920, 1080, 60}, {39, 40, 1920, 1080, 30}, {40, 39, 2592, 1520, 15},
  };
  uint32_t w = 0, h = 0;
  float fps = 0;
  // The dual modes keep their mode number and run at 1920x1080 at g_u32SensorFps. For other modes,
  // mode changes only when a table row matches.
  if (*mode == VI_MODE_DUAL_SENSOR || *mode == VI_MODE_DUAL_MIPI) {
    w = 1920;
    h = 1080;
    fps = static_cast<float>(g_u32SensorFps);
  } else {
    bool found = false;
    for (const Switch& s : kSwitches) {
      if (s.from == *mode) {
        *mode = s.to;
        w = s.w;
        h = s.h;
        fps = s.fps;
        found = true;
        break;
      }
    }
    if (!found) {
      MEDIA_PRT("This sensor type is not surpport!\n");
      return -1;
    }
  }
  pubAttr->wndRect = {0, 0, w, h};
  pubAttr->snsSize = {w, h};
  pubAttr->frameRate = fps;
  *capRect = {0, 0, w, h};
  return 0;
}

int32_t SAMPLE_COMM_VI_ChangeCapSize(int32_t chn, int32_t x, int32_t y, uint32_t width, uint32_t height) {
  ViChnAttr attr{};
  // After a failed read it still writes a zeroed record with the new rectangle. Both failures only
  // print, so the result is always 0.
  if (HI_MPI_VI_GetChnAttr(chn, &attr) != 0) {
    MEDIA_PRT("HI_MPI_VI_GetChnAttr failed\n");
  }
  attr.capRect = {x, y, width, height};
  if (HI_MPI_VI_SetChnAttr(chn, &attr) != 0) {
    MEDIA_PRT("HI_MPI_VI_SetChnAttr failed\n");
  }
  return 0;
}

int32_t SAMPLE_COMM_VI_ModePicSize(int32_t* picSize) {
  if (picSize == nullptr) return -1;
  *picSize = 17;  // 1920x1080, the picture of mode 45
  return 0;
}

int32_t SAMPLE_COMM_VI_ReadYuvPlanes(FILE* file, uint8_t* y, uint8_t* u, uint8_t* v, uint32_t width, uint32_t height,
                                     uint32_t stride) {
  if (file == nullptr || y == nullptr || u == nullptr || v == nullptr || width > stride) return -1;
  for (uint32_t row = 0; row < height; ++row) {
    if (fread(y + static_cast<size_t>(row) * stride, 1, width, file) != width) return -1;
  }
  // Unlike ReadOneFrame, the chroma planes are read packed, width/2 x height/2 bytes each, with no
  // stride.
  const size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
  if (fread(u, 1, chroma, file) != chroma || fread(v, 1, chroma, file) != chroma) return -1;
  return 0;
}

void SAMPLE_COMM_VI_PlanarToSemiPlanar(const uint8_t* u, const uint8_t* v, uint8_t* vu, uint32_t width,
                                       uint32_t height, uint32_t stride) {
  const uint32_t cw = width / 2;
  // Each output row starts at row*stride. Example: width 1920 with stride 2048 writes 540 rows of
  // 960 V,U pairs, 1920 bytes each.
  for (uint32_t row = 0; row < height / 2; ++row) {
    uint8_t* line = vu + static_cast<size_t>(row) * stride;
    for (uint32_t col = 0; col < cw; ++col) {
      line[2 * col] = v[static_cast<size_t>(row) * cw + col];  // V first (pixel format 23)
      line[2 * col + 1] = u[static_cast<size_t>(row) * cw + col];
    }
  }
}

int32_t SAMPLE_COMM_VI_GetVFrameFromYUV(FILE* file, uint32_t width, uint32_t height, uint32_t stride,
                                        SampleViVbFrame* vb) {
  if (file == nullptr || vb == nullptr) return -1;
  if (SAMPLE_COMM_VI_GetVBFrame(width, height, stride, MPP_PIXEL_YUV_SP420, vb) != 0) return -1;
  MppVideoFrame& f = vb->info.frame;
  printf("pool id :%d, phyAddr:%x,virAddr:%x\n", static_cast<int>(vb->info.poolId), f.phyAddr[0],
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(f.virAddr[0])));
  // The luma plane is read straight into buffer plane 0. The chroma goes into temporary vectors
  // and is then interleaved into plane 1. A read failure returns the buffer to its pool; on
  // success the caller keeps vb.
  std::vector<uint8_t> u(static_cast<size_t>(width / 2) * (height / 2));
  std::vector<uint8_t> v(u.size());
  if (SAMPLE_COMM_VI_ReadYuvPlanes(file, static_cast<uint8_t*>(f.virAddr[0]), u.data(), v.data(), width, height,
                                   stride) != 0) {
    SAMPLE_COMM_VI_ReleaseVBToPool(vb);
    return -1;
  }
  SAMPLE_COMM_VI_PlanarToSemiPlanar(u.data(), v.data(), static_cast<uint8_t*>(f.virAddr[1]), width, height, stride);
  return 0;
}
