/*
 * Drives one sensor model over I2C for up to ISP_MAX_DEV devices and connects it to the platform
 * ISP, AE and AWB libraries through callback tables. gc2033_register_callback hands those tables
 * over. The ISP then calls gc2033_global_init, the mode setters and gc2033_init, which opens the
 * bus and writes the start-up register list. While streaming, the AE callbacks turn exposure, gain
 * and frame-length requests into the seven-entry synchronised register set in
 * g_astGc2033[dev].regsInfo[0]. cmos_get_sns_reg_info publishes that set and flags only the
 * entries changed since the previous fetch. The gain-range register and the pixel-detect values
 * are written straight to the bus instead.
 */
#include "media/sensor_gc2033.h"

#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/host/ptz_devio.h"

namespace {

// The Linux I2C_SLAVE_FORCE request, passed to the bus descriptor's ioctl with kI2cSlave so that
// later plain writes go to that slave.
constexpr unsigned long kI2cSlaveForce = 0x0706;
constexpr int kI2cSlave = 0x37;
// Turns a frame rate into a frame length: cmos_fps_set divides it by fps, so 30 fps gives exactly
// 1124 lines. It is twice the linesPer500ms that the AE defaults report.
constexpr float kLinesPerSecond = 33720.0f;
constexpr uint32_t kStdFullLines = 1124;   // 30 frames per second
// cmos_slow_fps_set clamps to this, and cmos_fps_set refuses any rate whose length would reach
// 4096.
constexpr uint32_t kMaxFullLines = 4095;
// SetBlanking writes the full lines minus this value as blanking, so 1124 lines give 20 and any
// length at or below 1104 gives 0.
constexpr uint32_t kActiveLines = 1104;    // blanking = full lines - this

// A register address and a byte; in kSyncRegs the byte is a frame delay rather than a value.
struct RegValue {
  uint8_t reg;
  uint8_t value;
};

// Start-up register list of linear 1080P30 over 2-lane MIPI, RAW10.
constexpr RegValue kLinear1080p30[] = {
    // system
    {0xf2, 0x00}, {0xf6, 0x00}, {0xfc, 0x06}, {0xf7, 0x01}, {0xf8, 0x0c}, {0xf9, 0x06}, {0xfa, 0x80}, {0xfc, 0x0e},
    // page 0: timing, window, analog
    {0xfe, 0x00}, {0x03, 0x03}, {0x04, 0xf6}, {0x05, 0x02}, {0x06, 0x48}, {0x07, 0x00}, {0x08, 0x10}, {0x09, 0x00},
    {0x0a, 0x00}, {0x0b, 0x00}, {0x0c, 0x04}, {0x0d, 0x04}, {0x0e, 0x40}, {0x0f, 0x07}, {0x10, 0x90}, {0x17, 0x80},
    {0x19, 0x0a}, {0x1a, 0x12}, {0x1c, 0x1c}, {0x1d, 0x13}, {0x1e, 0x90}, {0x1f, 0xb0}, {0x20, 0x2b}, {0x21, 0x2c},
    {0x23, 0xf2}, {0x25, 0x10}, {0x26, 0x08}, {0x28, 0x0c}, {0x29, 0x16}, {0x2a, 0x0c}, {0x2c, 0x02}, {0x2d, 0x20},
    {0x2e, 0x0c}, {0x30, 0x00}, {0x31, 0x04}, {0x38, 0x20}, {0x3a, 0x02}, {0x3b, 0x02}, {0x3c, 0x40}, {0x3d, 0x02},
    {0x3e, 0x0c}, {0x3f, 0x4f}, {0x40, 0x23}, {0x41, 0x17}, {0x43, 0x01}, {0x44, 0x00}, {0x46, 0x90}, {0x4d, 0x01},
    {0x4e, 0x01}, {0x4f, 0x00}, {0x5a, 0x40}, {0x61, 0x40}, {0x66, 0x00}, {0x68, 0x02}, {0x6a, 0x00},
    // page 0: output window 1920x1080
    {0xfe, 0x00}, {0x90, 0x01}, {0x91, 0x00}, {0x92, 0x04}, {0x93, 0x00}, {0x94, 0x04}, {0x95, 0x04}, {0x96, 0x38},
    {0x97, 0x07}, {0x98, 0x80}, {0x99, 0x00},
    // page 0: black level and gain
    {0xfe, 0x00}, {0x1b, 0x75}, {0x70, 0x10}, {0x71, 0x10}, {0x72, 0x08}, {0x73, 0x40}, {0x74, 0x18},
    {0xfe, 0x00}, {0xb0, 0x58}, {0xb1, 0x01}, {0xb2, 0x00}, {0xb6, 0x00},
    // pages 1 and 2: dark current and analog tuning
    {0xfe, 0x01}, {0x01, 0x0a}, {0x02, 0x10}, {0x03, 0x00}, {0x04, 0x00}, {0x05, 0x10}, {0x06, 0x00}, {0x07, 0x20},
    {0x08, 0x00}, {0x09, 0x40}, {0x0a, 0x00}, {0x0b, 0x00}, {0x0c, 0x00},
    {0xfe, 0x02}, {0x81, 0x05},
    {0xfe, 0x01}, {0x40, 0x01}, {0x41, 0x00}, {0x42, 0x10},
    // page 3: MIPI output, RAW10 (data type 0x2b), 2400 bytes per line
    {0xfe, 0x03}, {0x01, 0x83}, {0x02, 0x22}, {0x03, 0x12}, {0x04, 0x40}, {0x05, 0x00}, {0x06, 0x88}, {0x10, 0x91},
    {0x11, 0x2b}, {0x12, 0x60}, {0x13, 0x09}, {0x15, 0x00}, {0x21, 0x08}, {0x22, 0x05}, {0x23, 0x13}, {0x24, 0x02},
    {0x25, 0x13}, {0x26, 0x08}, {0x29, 0x06},
    {0xfe, 0x00},
};
// Pins the start-up list at 125 writes, so any change to the list's length must update this count
// too.
static_assert(sizeof(kLinear1080p30) / sizeof(kLinear1080p30[0]) == 125);

// Synchronised register set: register and frame delay of each entry.
constexpr RegValue kSyncRegs[GC2033_SYNC_REGS] = {
    {0x03, 0}, {0x04, 0}, {0xb6, 1}, {0xb1, 1}, {0xb2, 1}, {0x07, 1}, {0x08, 1},
};
// Positions in kSyncRegs and in the synchronised set, so SyncEntry(dev, kVbLow) is the entry for
// register 0x08; this order must match kSyncRegs.
enum { kExpHigh = 0, kExpLow, kAgain, kDgainHigh, kDgainLow, kVbHigh, kVbLow };

// Analog gain steps that cmos_again_lookup rounds down to. A step's position is the index
// cmos_gain_update stores for register 0xb6.
constexpr uint32_t kAgainSteps[8] = {1024, 1434, 2048, 2867, 4096, 5734, 8192, 11469};
// Requests at or above kAgainMax get this gain and index kAgainMaxIndex rather than a table entry;
// any index above 7 makes cmos_gain_update select the high range.
constexpr uint32_t kAgainMax = 16384;
constexpr uint32_t kAgainMaxIndex = 10;

// Digital gain steps: cmos_dgain_lookup maps step j to code 64 + j, so kDgainSteps[0] is code 64
// and kDgainSteps[63] is code 127.
constexpr uint32_t kDgainSteps[65] = {
    1024,  1070,  1116,  1166,  1217,  1271,  1327,  1386,  1446,  1511,  1577,  1647,  1719,
    1796,  1874,  1958,  2043,  2135,  2227,  2327,  2428,  2537,  2647,  2766,  2886,  3015,
    3146,  3287,  3430,  3583,  3739,  3907,  4077,  4259,  4444,  4643,  4845,  5062,  5282,
    5518,  5758,  6016,  6278,  6558,  6844,  7150,  7461,  7795,  8134,  8498,  8867,  9264,
    9667,  10100, 10539, 11010, 11489, 12003, 12526, 13086, 13655, 14266, 14887, 15552, 16229};

// Tuning blocks of the ISP defaults.
IspTuningDefault MakeTuning() {
  // Each block is marked valid and filled by a fixed formula of its byte position, so the result
  // is the same on every run.
  IspTuningDefault t{};
  t.demosaic.valid = 1;
  for (size_t i = 0; i < sizeof t.demosaic.data; ++i) t.demosaic.data[i] = static_cast<uint8_t>(0x40 + i);
  t.sharpen.valid = 1;
  for (size_t i = 0; i < sizeof t.sharpen.data; ++i) t.sharpen.data[i] = static_cast<uint8_t>(0x20 + (i % 16) * 4);
  t.drc.valid = 1;
  for (size_t i = 0; i < sizeof t.drc.data; ++i) t.drc.data[i] = static_cast<uint8_t>(0x80 - i);
  t.gamma.valid = 1;
  // A 1/2.2 power curve scaled to 4095. Node 128 is lround(4095 * 0.5^(1/2.2)) = 2988.
  for (int i = 0; i < ISP_GAMMA_NODES; ++i) {
    t.gamma.table[i] = static_cast<uint16_t>(std::lround(4095.0 * std::pow(i / 256.0, 1.0 / 2.2)));
  }
  t.noise.valid = 1;
  for (size_t i = 0; i < sizeof t.noise.data; ++i) t.noise.data[i] = static_cast<uint8_t>(8 + i / 8);
  t.ge.valid = 1;
  for (size_t i = 0; i < sizeof t.ge.data; ++i) t.ge.data[i] = static_cast<uint8_t>(i % 64);
  return t;
}
// Built once at static initialisation; cmos_get_isp_default copies it into every default it
// returns.
const IspTuningDefault kTuning = MakeTuning();

// Bus descriptor per device, -1 while closed. gc2033_i2c_init opens it at most once and
// gc2033_i2c_exit resets it.
int g_i2cFd[ISP_MAX_DEV] = {-1, -1};
int g_i2cOpened = 0;     // driver-wide: the first write opened the bus
uint8_t g_gainRange = 0; // register 0x21: 0 none yet, 1 high range, 2 low range

bool ValidDev(int32_t dev) { return dev >= 0 && dev < ISP_MAX_DEV; }

// Puts the sign in bit 15 and the magnitude below it, so -256 becomes 0x8100 and 416 stays 0x01a0.
uint16_t SignMagnitude(int v) { return v < 0 ? static_cast<uint16_t>(0x8000 | -v) : static_cast<uint16_t>(v); }

// The entry at index in the device's current synchronised set, regsInfo[0], which the AE callbacks
// fill and cmos_get_sns_reg_info publishes.
IspI2cData& SyncEntry(int32_t dev, int index) { return g_astGc2033[dev].regsInfo[0].i2cData[index]; }

// Splits the blanking into its high and low bytes. At 25 fps cmos_fps_set passes 1348 lines,
// giving a blank of 244: high 0, low 244.
void SetBlanking(int32_t dev, uint32_t fullLines) {
  uint32_t blank = fullLines > kActiveLines ? fullLines - kActiveLines : 0;
  SyncEntry(dev, kVbHigh).data = (blank >> 8) & 0xff;
  SyncEntry(dev, kVbLow).data = blank & 0xff;
}

// ISP table that gc2033_register_callback hands over and gc2033_unregister_callback withdraws
// under GC2033_SENSOR_ID.
const IspSensorRegister kIspCallbacks = {{gc2033_init, gc2033_exit, gc2033_global_init, cmos_set_image_mode,
                                          cmos_set_wdr_mode, cmos_get_isp_default, cmos_get_isp_black_level,
                                          cmos_get_sns_reg_info, cmos_pixel_detect_set}};
// AE table whose last two slots are null, so only the seven functions named are offered to the AE
// library.
const AeSensorRegister kAeCallbacks = {{cmos_get_ae_default, cmos_fps_set, cmos_slow_fps_set, cmos_exposure_update,
                                        cmos_gain_update, cmos_again_lookup, cmos_dgain_lookup, nullptr, nullptr}};
const AwbSensorRegister kAwbCallbacks = {{cmos_get_awb_default}};

}  // namespace

extern "C" {

// Per-device state shared by the callbacks below; every function that indexes it first checks dev
// with ValidDev.
Gc2033State g_astGc2033[ISP_MAX_DEV] = {
    {0, 0, 1, 0, {}, {kStdFullLines, kStdFullLines}, kStdFullLines, {}},
    {0, 0, 1, 0, {}, {kStdFullLines, kStdFullLines}, kStdFullLines, {}},
};
// I2C bus number per device, 2 by default. gc2033_set_bus_info changes it, but gc2033_i2c_init
// reads it only while that device's bus is still closed.
SnsCommBus g_aunGc2033BusInfo[ISP_MAX_DEV] = {{2}, {2}};
// Filled by gc2033_set_init; the white-balance and sample gains come back out in
// cmos_get_awb_default.
uint32_t g_au32InitExposure[ISP_MAX_DEV] = {0, 0};
uint32_t g_au32LinesPer500ms[ISP_MAX_DEV] = {0, 0};
uint16_t g_au16InitWBGain[ISP_MAX_DEV][3] = {{0, 0, 0}, {0, 0, 0}};
uint16_t g_au16SampleRgain[ISP_MAX_DEV] = {0, 0};
uint16_t g_au16SampleBgain[ISP_MAX_DEV] = {0, 0};
// Device address and the one-byte register and data widths, copied into each synchronised register
// entry.
const uint32_t gc2033_i2c_addr = 0x6e;
const uint32_t gc2033_addr_byte = 1;
const uint32_t gc2033_data_byte = 1;

// Function table through which the caller registers callbacks, sets the bus, writes registers and
// passes start values.
SensorObj g_stGc2033SensorObj = {gc2033_register_callback, gc2033_unregister_callback, gc2033_set_bus_info,
                                 gc2033_standby,           gc2033_restart,             gc2033_write_register,
                                 gc2033_read_register,     gc2033_set_init};

// ---- I2C ------------------------------------------------------------------------

int32_t gc2033_i2c_init(int32_t dev) {
  if (!ValidDev(dev)) return -1;
  // Already open, so nothing is done; a bus number set later is not used until gc2033_i2c_exit
  // closes the bus.
  if (g_i2cFd[dev] >= 0) return 0;
  char gc2033_i2c_path[16];
  snprintf(gc2033_i2c_path, sizeof gc2033_i2c_path, "/dev/i2c-%d", g_aunGc2033BusInfo[dev].i2cDev);
  g_i2cFd[dev] = PtzDevOpen(gc2033_i2c_path, O_RDWR);
  if (g_i2cFd[dev] < 0) {
    printf("Open /dev/i2c-%d error!\n", g_aunGc2033BusInfo[dev].i2cDev);
    return -1;
  }
  // The force request binds the descriptor to kI2cSlave even when another driver has claimed that
  // address, so plain two-byte writes reach the sensor.
  int ret = PtzDevIoctl(g_i2cFd[dev], kI2cSlaveForce, reinterpret_cast<void*>(static_cast<uintptr_t>(kI2cSlave)));
  // On failure the descriptor stays open in g_i2cFd.
  if (ret < 0) {
    printf("CMD_SET_DEV error!\n");
    return ret;
  }
  return 0;
}

int32_t gc2033_i2c_exit(int32_t dev) {
  if (!ValidDev(dev) || g_i2cFd[dev] < 0) return -1;
  PtzDevClose(g_i2cFd[dev]);
  g_i2cFd[dev] = -1;
  return 0;
}

int32_t gc2033_write_register(int32_t dev, int32_t reg, int32_t value) {
  if (!ValidDev(dev)) return -1;
  // Only the first write in the process tries to open a bus, and only for its own dev. After that,
  // a device whose descriptor is closed gets -1 here with no further try.
  if (!g_i2cOpened) {
    gc2033_i2c_init(dev);
    g_i2cOpened = 1;
  }
  if (g_i2cFd[dev] < 0) {
    printf("return\n");
    return -1;  // nothing was written
  }
  // Register address, then value, each cut to its low byte: register 0x1fe would go out as 0xfe.
  uint8_t buf[2] = {static_cast<uint8_t>(reg & 0xff), static_cast<uint8_t>(value & 0xff)};
  if (PtzDevWrite(g_i2cFd[dev], buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) {
    printf("I2C_WRITE error!\n");
    return -1;
  }
  return 0;
}

int32_t gc2033_read_register(int32_t, int32_t) { return 0; }

void gc2033_linear_1080p30_init(int32_t dev) {
  printf("-----------start init GalaxyCore GC2033 mipi+2lane------------\n");
  // Writes in order and ignores each result. The 0xfe entries select the page that the list's
  // comments name, so the order must be kept.
  for (const RegValue& rv : kLinear1080p30) gc2033_write_register(dev, rv.reg, rv.value);
  printf("GalaxyCore GC2033 mipi+2lane 1080P 30fps Initialize Success!\n");
}

// ---- sensor object ------------------------------------------------------------------

int32_t gc2033_register_callback(int32_t dev, AlgLibName* ae, AlgLibName* awb) {
  // Registers the ISP table first, then AE, then AWB. A failure returns at once and leaves the
  // earlier tables registered.
  int32_t ret = HI_MPI_ISP_SensorRegCallBack(dev, GC2033_SENSOR_ID, &kIspCallbacks);
  if (ret != 0) {
    printf("sensor register callback function failed!\n");
    return ret;
  }
  ret = HI_MPI_AE_SensorRegCallBack(dev, ae, GC2033_SENSOR_ID, &kAeCallbacks);
  if (ret != 0) {
    printf("sensor register callback function to ae lib failed!\n");
    return ret;
  }
  ret = HI_MPI_AWB_SensorRegCallBack(dev, awb, GC2033_SENSOR_ID, &kAwbCallbacks);
  if (ret != 0) {
    printf("sensor register callback function to awb lib failed!\n");
    return ret;
  }
  return 0;
}

int32_t gc2033_unregister_callback(int32_t dev, AlgLibName* ae, AlgLibName* awb) {
  // Unregisters in the same order, stopping at the first failure.
  int32_t ret = HI_MPI_ISP_SensorUnRegCallBack(dev, GC2033_SENSOR_ID);
  if (ret != 0) {
    printf("sensor unregister callback function failed!\n");
    return ret;
  }
  ret = HI_MPI_AE_SensorUnRegCallBack(dev, ae, GC2033_SENSOR_ID);
  if (ret != 0) {
    printf("sensor unregister callback function to ae lib failed!\n");
    return ret;
  }
  ret = HI_MPI_AWB_SensorUnRegCallBack(dev, awb, GC2033_SENSOR_ID);
  if (ret != 0) {
    printf("sensor unregister callback function to awb lib failed!\n");
    return ret;
  }
  return 0;
}

int32_t gc2033_set_bus_info(int32_t dev, uint8_t bus) {
  // An out-of-range dev is ignored, yet 0 is still returned.
  if (ValidDev(dev)) g_aunGc2033BusInfo[dev].i2cDev = static_cast<int8_t>(bus);
  return 0;
}

void gc2033_standby(int32_t) {}
void gc2033_restart(int32_t) {}

int32_t gc2033_set_init(int32_t dev, IspInitAttr* init) {
  if (!ValidDev(dev) || init == nullptr) return -1;
  // Only stored here; the white-balance and sample gains are read back by cmos_get_awb_default.
  g_au32InitExposure[dev] = init->exposure;
  g_au32LinesPer500ms[dev] = init->linesPer500ms;
  g_au16InitWBGain[dev][0] = init->wbRgain;
  g_au16InitWBGain[dev][1] = init->wbGgain;
  g_au16InitWBGain[dev][2] = init->wbBgain;
  g_au16SampleRgain[dev] = init->sampleRgain;
  g_au16SampleBgain[dev] = init->sampleBgain;
  return 0;
}

// ---- ISP callbacks -------------------------------------------------------------------

void gc2033_init(int32_t dev) {
  if (!ValidDev(dev)) return;
  gc2033_i2c_init(dev);
  // Only image mode 1 has a register list. In any other mode the bus is opened but nothing is
  // written and init stays 0.
  if (g_astGc2033[dev].imgMode != 1) {
    printf("Not support this mode\n");
    return;
  }
  gc2033_linear_1080p30_init(dev);
  g_astGc2033[dev].init = 1;
}

void gc2033_exit(int32_t dev) { gc2033_i2c_exit(dev); }

// Resets the device to mode 1 at the standard 1124-line frame and clears both register sets.
// Because syncInit is 0, the next cmos_get_sns_reg_info rebuilds the set from scratch.
void gc2033_global_init(int32_t dev) {
  if (!ValidDev(dev)) return;
  Gc2033State& s = g_astGc2033[dev];
  s.init = 0;
  s.syncInit = 0;
  s.imgMode = 1;
  s.wdrMode = 0;
  s.fullLinesStd = kStdFullLines;
  s.fullLines[0] = s.fullLines[1] = kStdFullLines;
  std::memset(s.regsInfo, 0, sizeof s.regsInfo);
}

int32_t cmos_set_image_mode(int32_t dev, IspSensorImageMode* mode) {
  if (!ValidDev(dev)) return -1;
  Gc2033State& s = g_astGc2033[dev];
  // Cleared before any check, so even a refused mode makes the next cmos_get_sns_reg_info rebuild
  // the full set with every entry flagged.
  s.syncInit = 0;
  if (mode == nullptr) {
    printf("null pointer when set image mode\n");
    return -1;
  }
  // Anything larger than 1920x1080 is refused at any rate.
  if (mode->width > 1920 || mode->height > 1080) {
    printf("Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d\n", mode->width, mode->height,
           static_cast<double>(mode->fps), s.wdrMode);
    return -1;
  }
  if (s.wdrMode == 0) {
    if (mode->fps > 30) {
      printf("Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d\n", mode->width, mode->height,
             static_cast<double>(mode->fps), s.wdrMode);
      return -1;
    }
    // Before gc2033_init has run, the mode is just recorded and accepted.
    if (!s.init) {
      s.imgMode = 1;
      return 0;
    }
    if (s.imgMode == 1) return -1;  // already in this mode: no switch
    s.imgMode = 1;
    return 0;
  }
  // Non-linear modes are accepted only before gc2033_init has run.
  return s.init ? -1 : 0;
}

void cmos_set_wdr_mode(int32_t dev, uint8_t mode) {
  if (!ValidDev(dev)) return;
  Gc2033State& s = g_astGc2033[dev];
  s.syncInit = 0;
  // Only mode 0 is handled. Any other value returns with the modes unchanged, though syncInit has
  // already been cleared.
  if (mode != 0) {
    printf("[%s]:[%d] NOT support this mode!\n", __FUNCTION__, __LINE__);
    return;
  }
  if (s.imgMode == 1) {
    s.wdrMode = 0;
    s.fullLinesStd = kStdFullLines;
  }
  printf("linear mode\n");
  // Both frame lengths return to the standard length and the integration times are zeroed.
  s.fullLines[0] = s.fullLines[1] = s.fullLinesStd;
  std::memset(s.wdrIntTime, 0, sizeof s.wdrIntTime);
}

int32_t cmos_get_sns_reg_info(int32_t dev, IspSnsRegsInfo* info) {
  if (info == nullptr) {
    printf("null pointer when get sns reg info!\n");
    return -1;
  }
  if (!ValidDev(dev)) return -1;
  Gc2033State& s = g_astGc2033[dev];
  IspSnsRegsInfo& cur = s.regsInfo[0];
  IspSnsRegsInfo& prev = s.regsInfo[1];
  // Incremental path: once the set is built and the ISP asks with config set, only entries whose
  // data differ from the previous fetch are flagged. An exposure change from 1000 to 1001 flags
  // only the low-byte entry.
  if (s.syncInit && info->config) {
    for (int i = 0; i < GC2033_SYNC_REGS; ++i) cur.i2cData[i].update = cur.i2cData[i].data != prev.i2cData[i].data;
  } else {
    // Full build: each entry gets its register and frame delay from kSyncRegs and is flagged for
    // writing.
    cur.snsType = ISP_SNS_I2C;
    cur.i2cDev = g_aunGc2033BusInfo[dev].i2cDev;
    cur.delayMax = 2;
    cur.regNum = GC2033_SYNC_REGS;
    for (int i = 0; i < GC2033_SYNC_REGS; ++i) {
      IspI2cData& e = cur.i2cData[i];
      e.update = 1;
      e.devAddr = static_cast<uint8_t>(gc2033_i2c_addr);
      e.addrBytes = gc2033_addr_byte;
      e.dataBytes = gc2033_data_byte;
      e.regAddr = kSyncRegs[i].reg;
      e.delayFrames = kSyncRegs[i].value;
    }
    s.syncInit = 1;
  }
  *info = cur;
  // The published set becomes the baseline for the next comparison, and the current frame length
  // becomes the previous one.
  prev = cur;
  s.fullLines[1] = s.fullLines[0];
  return 0;
}

int32_t cmos_get_isp_default(int32_t dev, IspCmosDefault* def) {
  if (def == nullptr) {
    printf("null pointer when get isp default value!\n");
    return -1;
  }
  if (!ValidDev(dev)) return -1;
  // Zeroed first, so every field not set below reaches the ISP as 0.
  std::memset(def, 0, sizeof *def);
  static const uint32_t kScalars[11] = {0xD0000, 48, 4, 1, 8, 230, 1, 8, 176, 176, 0x8000};
  std::memcpy(def->scalars, kScalars, sizeof kScalars);
  def->tuning = kTuning;
  def->maxWidth = 1920;
  def->maxHeight = 1080;
  def->sensorId = GC2033_SENSOR_ID;
  def->sensorMode = g_astGc2033[dev].imgMode;
  return 0;
}

int32_t cmos_get_isp_black_level(int32_t, IspCmosBlackLevel* black) {
  if (black == nullptr) {
    printf("null pointer when get isp black level value!\n");
    return -1;
  }
  // dev is not read: every device gets level 7 in every channel, with update 0.
  black->update = 0;
  for (uint16_t& b : black->blackLevel) b = 7;
  return 0;
}

void cmos_pixel_detect_set(int32_t dev, int32_t enable) {
  if (enable) {
    // Writes fixed exposure, gain and blanking values straight to the same registers the
    // synchronised set uses, bypassing that set. Disabling restores only registers 0x07 and 0x08.
    static const RegValue kDetect[] = {{0x07, 0x16}, {0x08, 0x1c}, {0xb1, 0x01}, {0xb2, 0x00},
                                       {0xb6, 0x00}, {0x03, 0x1a}, {0x04, 0x56}};
    for (const RegValue& rv : kDetect) gc2033_write_register(dev, rv.reg, rv.value);
  } else {
    gc2033_write_register(dev, 0x07, 0x00);
    gc2033_write_register(dev, 0x08, 0x28);
  }
}

// ---- AE callbacks ----------------------------------------------------------------------

int32_t cmos_get_ae_default(int32_t dev, AeSensorDefault* def) {
  if (def == nullptr) {
    printf("null pointer when get ae default value!\n");
    return -1;
  }
  if (!ValidDev(dev)) return -1;
  // Also resets the device's standard frame length, undoing any earlier cmos_fps_set.
  g_astGc2033[dev].fullLinesStd = kStdFullLines;
  def->histThresh[0] = 13;
  def->histThresh[1] = 40;
  def->histThresh[2] = 96;
  def->histThresh[3] = 128;
  def->aeCompensation = 0x38;
  // Half of kLinesPerSecond: the lines in 500 ms at the standard line rate.
  def->linesPer500ms = 16860;
  def->flickerFreq = 0;
  def->fullLinesStd = kStdFullLines;
  def->fullLinesMax = kMaxFullLines;
  // Two lines below the 1124-line standard frame, the same margin cmos_slow_fps_set keeps.
  def->maxIntTime = 1122;
  def->minIntTime = 2;
  def->maxIntTimeTarget = 0xFFFF;
  def->minIntTimeTarget = 2;
  def->intTimeAccu = {AE_ACCURACY_LINEAR, 1.0f, 0.0f};
  def->maxAgain = 102400;
  def->minAgain = 1024;
  def->maxAgainTarget = 102400;
  def->minAgainTarget = 1024;
  def->againAccu = {AE_ACCURACY_TABLE, 1.0f / 1024, 0.0f};
  def->maxDgain = 65536;
  def->minDgain = 1024;
  def->maxDgainTarget = 65536;
  def->minDgainTarget = 1024;
  def->dgainAccu = {AE_ACCURACY_TABLE, 1.0f / 64, 0.0f};
  def->ispDgainShift = 8;
  def->minIspDgainTarget = 256;
  def->maxIspDgainTarget = 65536;
  return 0;
}

void cmos_fps_set(int32_t dev, float fps, AeSensorDefault* def) {
  if (!ValidDev(dev)) return;
  Gc2033State& s = g_astGc2033[dev];
  if (s.imgMode != 1) {
    printf("Not support this Mode\n");
    return;
  }
  // A rate of zero, below zero or not a number has no frame length: refuse it
  // before dividing.
  float linesF = fps > 0 ? kLinesPerSecond / fps : 0;
  // Rates above 30 are refused. So are rates at or below about 8.23, whose length would reach 4096
  // lines; 8 fps, for example, gives 4215.
  if (!(fps > 0) || fps > 30 || linesF >= 4096.0f) {
    printf("[%s]:[%d] Not support Fps: %f\n", __FUNCTION__, __LINE__, static_cast<double>(fps));
    return;
  }
  // Truncated: 25 fps gives 1348.8, stored as 1348, which makes maxIntTime 1344 and linesPer500ms
  // 1348 * 25 * 0.5 = 16850.
  uint32_t lines = static_cast<uint32_t>(linesF);
  s.fullLinesStd = lines;
  s.fullLines[0] = lines;
  if (def) {
    def->fps = fps;
    def->fullLinesStd = lines;
    def->fullLines = lines;
    // Keeps four lines between the longest integration time and the frame length.
    def->maxIntTime = lines - 4;
    def->linesPer500ms = static_cast<uint32_t>(lines * fps * 0.5);
  }
  SetBlanking(dev, lines);
  printf("\n\n\nkvell_now >>>>>>>>>>>>> <%s>:(%d),fps=%4.4f \n", __FUNCTION__, __LINE__, static_cast<double>(fps));
}

void cmos_slow_fps_set(int32_t dev, uint32_t fullLines, AeSensorDefault* def) {
  if (!ValidDev(dev)) return;
  // Clamped to kMaxFullLines: a request of 5000 becomes 4095, with maxIntTime 4093 and blanking
  // 2991.
  if (fullLines > kMaxFullLines) fullLines = kMaxFullLines;
  g_astGc2033[dev].fullLines[0] = fullLines;
  if (def) def->maxIntTime = fullLines - 2;
  // The frame length the AE asked for reaches the sensor, so the longer
  // integration time fits in the frame.
  SetBlanking(dev, fullLines);
}

void cmos_exposure_update(int32_t dev, uint32_t intTime) {
  if (!ValidDev(dev)) return;
  // Integration times of 0 or 1 are raised to 2 lines, the AE minimum. Otherwise 1000 lines go out
  // as high byte 3 and low byte 0xe8.
  if (intTime <= 1) {
    SyncEntry(dev, kExpHigh).data = 0;
    SyncEntry(dev, kExpLow).data = 2;
  } else {
    SyncEntry(dev, kExpHigh).data = intTime >> 8;
    SyncEntry(dev, kExpLow).data = intTime & 0xff;
  }
}

void cmos_gain_update(int32_t dev, uint32_t againIndex, uint32_t dgainCode) {
  if (!ValidDev(dev)) return;
  // Indices 0..7 select the low range and larger ones the high range. Register 0x21 is written
  // directly, and only when the range changes, unlike the gain bytes that follow.
  if (againIndex <= 7) {
    if (g_gainRange != 2) {
      g_gainRange = 2;
      gc2033_write_register(dev, 0x21, 0x28);
    }
  } else if (g_gainRange != 1) {
    g_gainRange = 1;
    gc2033_write_register(dev, 0x21, 0x2c);
  }
  SyncEntry(dev, kAgain).data = againIndex;
  // The code's bits 6..9 form the high byte, and its low six bits shifted up by two form the low
  // byte, so code 65 gives 1 and 4.
  SyncEntry(dev, kDgainHigh).data = (dgainCode >> 6) & 0xf;
  SyncEntry(dev, kDgainLow).data = (dgainCode << 2) & 0xff;
}

void cmos_again_lookup(int32_t, uint32_t* gain, uint32_t* index) {
  if (gain == nullptr || index == nullptr) {
    printf("null pointer when get ae sensor gain info  value!\n");
    return;
  }
  if (*gain >= kAgainMax) {
    *gain = kAgainMax;
    *index = kAgainMaxIndex;
    return;
  }
  // Rounds down to the largest step not above the request: 3000 becomes 2867 with index 3, and
  // anything below 1434 gives 1024 with index 0.
  uint32_t i = 0;
  while (i + 1 < 8 && kAgainSteps[i + 1] <= *gain) ++i;
  *gain = kAgainSteps[i];
  *index = i;
}

void cmos_dgain_lookup(int32_t, uint32_t* gain, uint32_t* code) {
  if (gain == nullptr || code == nullptr) {
    printf("null pointer when get ae sensor gain info  value!\n");
    return;
  }
  if (*gain > 16228) {
    *gain = 16229;
    *code = 128;
    return;
  }
  // Stops at the first step above the request and takes the one before it. 1100 stops at k = 2 and
  // returns 1070 with code 65, anything below 1070 gives 1024 with code 64, and requests above
  // 16228 get 16229 with code 128.
  uint32_t k = 1;
  while (k < 64 && kDgainSteps[k] <= *gain) ++k;
  *gain = kDgainSteps[k - 1];
  *code = 63 + k;
}

// ---- AWB callback -----------------------------------------------------------------------

int32_t cmos_get_awb_default(int32_t dev, AwbSensorDefault* def) {
  if (def == nullptr) {
    printf("null pointer when get awb default value!\n");
    return -1;
  }
  if (!ValidDev(dev)) return -1;
  std::memset(def, 0, sizeof *def);
  def->wbRefTemp = 4682;
  const uint16_t offsets[4] = {363, 256, 256, 364};
  std::memcpy(def->gainOffset, offsets, sizeof offsets);
  const int32_t para[6] = {-160, 416, 0, 264870, 128, -211252};
  std::memcpy(def->wbPara, para, sizeof para);
  def->goldenRgain = 0;
  def->goldenBgain = 0;
  // The sample and initial gains come from gc2033_set_init and stay 0 until it has run.
  def->sampleRgain = g_au16SampleRgain[dev];
  def->sampleBgain = g_au16SampleBgain[dev];
  def->agcTable.valid = 1;
  const uint8_t sat[16] = {128, 128, 122, 120, 112, 104, 96, 88, 80, 72, 64, 56, 56, 56, 56, 56};
  std::memcpy(def->agcTable.saturation, sat, sizeof sat);
  const int high[9] = {515, -256, -3, -56, 353, -41, 31, -323, 548};
  const int mid[9] = {456, -193, -7, -106, 380, -18, 33, -376, 599};
  const int low[9] = {245, 6, 5, -95, 358, -7, 10, -318, 564};
  def->ccm.highColorTemp = 4630;
  def->ccm.midColorTemp = 3597;
  def->ccm.lowColorTemp = 2631;
  // Each matrix coefficient is stored in sign-magnitude form, so high[1] = -256 becomes 0x8100.
  for (int i = 0; i < 9; ++i) {
    def->ccm.highCcm[i] = SignMagnitude(high[i]);
    def->ccm.midCcm[i] = SignMagnitude(mid[i]);
    def->ccm.lowCcm[i] = SignMagnitude(low[i]);
  }
  def->initRgain = g_au16InitWBGain[dev][0];
  def->initGgain = g_au16InitWBGain[dev][1];
  def->initBgain = g_au16InitWBGain[dev][2];
  def->awbRunInterval = 2;
  return 0;
}

}  // extern "C"
