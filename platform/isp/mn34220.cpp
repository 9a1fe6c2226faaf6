// The platform's MN34220 sensor driver (pipe 0, sub-LVDS): a minimal
// driver object whose callbacks give the ISP plausible defaults.  It has no
// control bus of its own on the host, so it programs nothing.
#include <cstring>

#include "platform/isp/isp_api.h"

namespace {

// The one sensor id passed to all three registrations: the ISP, AE and AWB callbacks are each
// registered and unregistered under it.
constexpr uint32_t kSensorId = 34220;
constexpr uint32_t kLinesPerSecond = 33750;  // 1125 lines at 30 fps

// Per-device timing state. fullLines starts at 1125 lines per frame, which is 30 fps at
// kLinesPerSecond; GlobalInit restores that value, and FpsSet and SlowFpsSet change it.
struct Mn34220State {
  uint8_t imageMode = 0;
  uint32_t fullLines = 1125;
  uint32_t intTime = 0;
};
Mn34220State g_state[ISP_MAX_DEV];

// Guards every access to g_state; the callbacks that never index g_state skip this check.
bool ValidDev(int32_t dev) { return dev >= 0 && dev < ISP_MAX_DEV; }

void SensorInit(int32_t) {}
void SensorExit(int32_t) {}
// Resets the device to the default 1125-line frame and clears the image mode and the last
// integration time.
void GlobalInit(int32_t dev) {
  if (ValidDev(dev)) g_state[dev] = Mn34220State{};
}
// Accepts any mode up to 1920x1080 at 60 fps and always selects mode 0. For example, 1280x720 at
// 30 fps returns 0, and 2560x1440 returns -1 without changing the state.
int32_t SetImageMode(int32_t dev, IspSensorImageMode* mode) {
  if (!ValidDev(dev) || mode == nullptr) return -1;
  if (mode->width > 1920 || mode->height > 1080 || mode->fps > 60) return -1;
  g_state[dev].imageMode = 0;
  return 0;
}
void SetWdrMode(int32_t, uint8_t) {}
// Zeroes the whole default block first, so every tuning field not set below reads as 0. The gamma
// curve is a straight line from 0 toward 4095; for example, node 64 gets 64 * 4095 / 256 = 1023.
int32_t GetIspDefault(int32_t dev, IspCmosDefault* def) {
  if (!ValidDev(dev) || def == nullptr) return -1;
  std::memset(def, 0, sizeof *def);
  def->tuning.gamma.valid = 1;
  for (int i = 0; i < ISP_GAMMA_NODES; ++i) def->tuning.gamma.table[i] = static_cast<uint16_t>(i * 4095 / 256);
  def->maxWidth = 1920;
  def->maxHeight = 1080;
  def->sensorId = static_cast<int32_t>(kSensorId);
  def->sensorMode = g_state[dev].imageMode;
  return 0;
}
// Gives a black level of 200 for every channel, with update 0. The device argument is not used.
int32_t GetBlackLevel(int32_t, IspCmosBlackLevel* black) {
  if (black == nullptr) return -1;
  black->update = 0;
  for (uint16_t& b : black->blackLevel) b = 200;
  return 0;
}
int32_t GetSnsRegInfo(int32_t, IspSnsRegsInfo* info) {
  if (info == nullptr) return -1;
  info->snsType = ISP_SNS_I2C;
  info->regNum = 0;  // nothing to write: no bus on the host
  return 0;
}
void SetPixelDetect(int32_t, int32_t) {}

// Gains use 1024 per 1x: analog gain runs from 1x to 16x (16384) and sensor digital gain from 1x
// to 4x (4096). With ispDgainShift 8, 256 is 1x, so equal min and max targets keep ISP digital
// gain at 1x. With the default 1125 lines, maxIntTime is 1123.
int32_t GetAeDefault(int32_t dev, AeSensorDefault* def) {
  if (!ValidDev(dev) || def == nullptr) return -1;
  std::memset(def, 0, sizeof *def);
  def->histThresh[0] = 13;
  def->histThresh[1] = 40;
  def->histThresh[2] = 96;
  def->histThresh[3] = 128;
  def->aeCompensation = 0x38;
  def->fullLinesStd = def->fullLines = g_state[dev].fullLines;
  def->fullLinesMax = 0xFFFF;
  def->linesPer500ms = kLinesPerSecond / 2;
  def->maxIntTime = g_state[dev].fullLines - 2;
  def->minIntTime = 2;
  def->maxIntTimeTarget = 0xFFFF;
  def->minIntTimeTarget = 2;
  def->maxAgain = def->maxAgainTarget = 16384;
  def->minAgain = def->minAgainTarget = 1024;
  def->maxDgain = def->maxDgainTarget = 4096;
  def->minDgain = def->minDgainTarget = 1024;
  def->ispDgainShift = 8;
  def->minIspDgainTarget = 256;
  def->maxIspDgainTarget = 256;
  return 0;
}
// The !(fps > 0) test also rejects NaN. For example, 25 fps gives 33750 / 25 = 1350 lines, a
// maxIntTime of 1348 and linesPer500ms of 1350 * 25 / 2 = 16875. The device state is updated even
// when def is null.
void FpsSet(int32_t dev, float fps, AeSensorDefault* def) {
  if (!ValidDev(dev) || !(fps > 0) || fps > 60) return;
  uint32_t lines = static_cast<uint32_t>(kLinesPerSecond / fps);
  g_state[dev].fullLines = lines;
  if (def) {
    def->fps = fps;
    def->fullLinesStd = def->fullLines = lines;
    def->maxIntTime = lines - 2;
    def->linesPer500ms = static_cast<uint32_t>(lines * fps / 2);
  }
}
// Sets the frame length to the given line count and keeps the maximum integration time two lines
// shorter, matching GetAeDefault and FpsSet.
void SlowFpsSet(int32_t dev, uint32_t fullLines, AeSensorDefault* def) {
  if (!ValidDev(dev)) return;
  g_state[dev].fullLines = fullLines;
  if (def) def->maxIntTime = fullLines - 2;
}
// Only records the exposure the AE chose; nothing is written to a sensor.
void IntTimeUpdate(int32_t dev, uint32_t intTime) {
  if (ValidDev(dev)) g_state[dev].intTime = intTime;
}
void GainsUpdate(int32_t, uint32_t, uint32_t) {}

// Positional aggregate: the callbacks must stay in the member order of the register struct.
const IspSensorRegister kIsp = {{SensorInit, SensorExit, GlobalInit, SetImageMode, SetWdrMode, GetIspDefault,
                                 GetBlackLevel, GetSnsRegInfo, SetPixelDetect}};
// The AE table fills its first five slots; the last four callbacks stay null.
const AeSensorRegister kAe = {{GetAeDefault, FpsSet, SlowFpsSet, IntTimeUpdate, GainsUpdate, nullptr, nullptr,
                               nullptr, nullptr}};

// Zeroes the defaults, then sets a 5000 reference temperature and 256 for every gain offset and
// initial gain. The AWB run interval is 2.
int32_t AwbDefault(int32_t, AwbSensorDefault* def) {
  if (def == nullptr) return -1;
  std::memset(def, 0, sizeof *def);
  def->wbRefTemp = 5000;
  for (uint16_t& g : def->gainOffset) g = 256;
  def->initRgain = def->initGgain = def->initBgain = 256;
  def->awbRunInterval = 2;
  return 0;
}
const AwbSensorRegister kAwb = {{AwbDefault}};

// Registers the ISP, then AE, then AWB callbacks and stops at the first non-zero code. A failure
// in a later step leaves the earlier registrations in place.
int32_t RegisterCallback(int32_t dev, AlgLibName* ae, AlgLibName* awb) {
  int32_t rc = HI_MPI_ISP_SensorRegCallBack(dev, kSensorId, &kIsp);
  if (rc == 0) rc = HI_MPI_AE_SensorRegCallBack(dev, ae, kSensorId, &kAe);
  if (rc == 0) rc = HI_MPI_AWB_SensorRegCallBack(dev, awb, kSensorId, &kAwb);
  return rc;
}
// Unregisters in the same order as RegisterCallback and likewise stops at the first failure.
int32_t UnregisterCallback(int32_t dev, AlgLibName* ae, AlgLibName* awb) {
  int32_t rc = HI_MPI_ISP_SensorUnRegCallBack(dev, kSensorId);
  if (rc == 0) rc = HI_MPI_AE_SensorUnRegCallBack(dev, ae, kSensorId);
  if (rc == 0) rc = HI_MPI_AWB_SensorUnRegCallBack(dev, awb, kSensorId);
  return rc;
}
// The bus, standby, restart, register access and init entries succeed without doing anything,
// because the host has no control bus.
int32_t SetBusInfo(int32_t, uint8_t) { return 0; }
void Standby(int32_t) {}
void Restart(int32_t) {}
int32_t WriteReg(int32_t, int32_t, int32_t) { return 0; }
int32_t ReadReg(int32_t, int32_t) { return 0; }
int32_t SetInit(int32_t, IspInitAttr*) { return 0; }

}  // namespace

extern "C" {
// Declared with C linkage so the object is found under its plain, unmangled name.
SensorObj g_stMn34220SensorObj = {RegisterCallback, UnregisterCallback, SetBusInfo, Standby,
                                  Restart,          WriteReg,           ReadReg,    SetInit};
}
