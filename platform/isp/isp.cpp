// ISP, AE, AWB and AF stand-in.  Keeps the sensor and 3A registrations per
// ISP device, drives the sensor callbacks in a fixed order while the ISP is
// set up, and runs a paced firmware loop with a toy auto-exposure that
// writes the sensor's synchronised registers over I2C.
//
// Callback order:
//   HI_MPI_ISP_MemInit     -> sensorGlobalInit
//   HI_MPI_ISP_SetWDRMode  -> setWdrMode
//   HI_MPI_ISP_SetPubAttr  -> setImageMode({width, height, frame rate})
//   HI_MPI_ISP_Init        -> getIspDefault, getIspBlackLevel, sensorInit,
//                             getAeDefault, fpsSet(frame rate), getAwbDefault
//   HI_MPI_ISP_Run, per frame -> againCalcTable, dgainCalcTable,
//                             intTimeUpdate, gainsUpdate, getSnsRegInfo;
//                             entries flagged for update are written to the
//                             sensor's bus after their frame delay
//   HI_MPI_ISP_Exit        -> (run loop stopped first) sensorExit
//
// The sensor's dark frame (HI_MPI_ISP_FPNCalibrate) is a fixed pattern above
// a black level; HI_MPI_ISP_SetFPNAttr keeps what a test can check of the
// correction frame it is given (its ISO, offset and the sum of its samples).
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/host/ptz_devio.h"
#include "platform/isp/isp_api.h"
#include "platform/isp/isp_sim.h"
#include "platform/mpp/mpp_graph.h"

// Each tuning block is a 4-byte valid flag plus its payload, e.g. demosaic 4 + 48 = 52; the build
// fails if a header edit changes a layout that getIspDefault callbacks fill in.
static_assert(sizeof(IspDemosaicDefault) == 52);
static_assert(sizeof(IspSharpenDefault) == 260);
static_assert(sizeof(IspDrcDefault) == 24);
// The gamma block is 4 + 257 × 2 = 518 bytes, padded to 520 because the uint32_t flag aligns the
// struct to 4 bytes.
static_assert(sizeof(IspGammaDefault) == 520);
static_assert(sizeof(IspNoiseDefault) == 120);
static_assert(sizeof(IspGeDefault) == 356);

namespace {

// The ioctl request that SensorBus::Write passes to select the 7-bit slave address on the open bus
// device before writing to it.
constexpr unsigned long kI2cSlaveForce = 0x0706;
// Toy scene: luma = kSceneK * lines * gain, aimed at the AE compensation.
constexpr double kSceneK = 56.0 / 600.0;
// Black level of the stand-in sensor's dark frames.
constexpr uint32_t kDarkOffset = 64;

// A sensor register write queued by the run loop until the frame counter reaches dueFrame; the bus
// number travels with each entry because each fetched register set names its own bus.
struct PendingWrite {
  uint64_t dueFrame;
  IspI2cData entry;
  int32_t bus;
};

// Per-device state, read and written under lock. Calls that reach sensor or 3A callbacks copy what
// they need under the lock and call after releasing it, so a callback that re-enters these
// functions for the same device does not block on the non-recursive mutex. cv serves two waits:
// Run sleeping until its next frame and Exit waiting for running to drop.
struct IspDev {
  std::mutex lock;
  std::condition_variable cv;
  // Kept apart from sensorId so that an id of 0 can still be registered; unregistering checks
  // both.
  bool sensorRegistered = false;
  uint32_t sensorId = 0;
  IspSensorRegister sensor{};
  uint32_t aeSensorId = 0;
  AeSensorRegister ae{};
  uint32_t awbSensorId = 0;
  AwbSensorRegister awb{};
  std::string aeLib, awbLib, afLib;
  // Set-up steps in order: MemInit sets memInit, SetPubAttr sets pubSet, Init sets inited, Run
  // sets running. Exit clears the first three, so set-up starts over from MemInit.
  bool memInit = false;
  bool pubSet = false;
  bool inited = false;
  bool running = false;
  bool exitRequested = false;
  IspPubAttr pub{};
  IspWdrMode wdr{};
  // Stays -1 until HI_MPI_ISP_SetMode; only IspSimQuery reads it.
  int32_t mode = -1;
  // The AE defaults as left by getAeDefault and then fpsSet during Init; Run bounds its
  // integration time with them.
  AeSensorDefault aeDefault{};
  uint64_t frames = 0;
  // Values of the last frame the run loop finished; FPNCalibrate derives the dark frame's ISO from
  // again and dgain.
  uint32_t intTime = 0, again = 0, dgain = 0, luma = 0;
  bool fpnEnabled = false;
  uint32_t fpnIso = 0, fpnOffset = 0;
  uint64_t fpnSum = 0;
  // Stored and returned by the attribute calls only; the run loop's auto-exposure does not read
  // exposure, and only QueryWBInfo reads wb.
  IspExposureAttr exposure = DefaultExposure();
  IspWbAttr wb = DefaultWb();

  // Also used by IspSimReset; antiFlickerEnable stays 0 from value-initialisation, so anti-flicker
  // is off.
  static IspExposureAttr DefaultExposure() {
    IspExposureAttr e{};
    e.opType = ISP_OP_TYPE_AUTO;
    e.antiFlickerFreq = 50;
    e.expTimeOpType = ISP_OP_TYPE_AUTO;
    e.expTime = 10000;
    return e;
  }
  static IspWbAttr DefaultWb() {
    IspWbAttr w{};
    w.opType = ISP_OP_TYPE_AUTO;
    // 256 is 1x, so manual white balance starts with neutral gains.
    for (uint16_t& g : w.manualGain) g = 256;
    return w;
  }
};

// Colour temperature the automatic white balance "finds".
constexpr uint16_t kAwbColorTemp = 5000;

// One record per device index 0..ISP_MAX_DEV-1. Being static, the mutexes exist before any call
// arrives.
IspDev g_dev[ISP_MAX_DEV];

bool ValidDev(int32_t dev) { return dev >= 0 && dev < ISP_MAX_DEV; }

int32_t IspErr(int code) { return MPP_ERR(MPP_MOD_ISP, code); }

// Handed to the media layer through MppSetIspQuery. Reports whether the device's loop is running
// and its public frame rate (0 until SetPubAttr); the pipe number is used directly as the device
// index.
bool Query(int pipe, float* frameRate) {
  if (!ValidDev(pipe)) return false;
  IspDev& d = g_dev[pipe];
  std::lock_guard<std::mutex> lock(d.lock);
  if (frameRate) *frameRate = d.pub.frameRate;
  return d.running;
}

// Its constructor runs during static initialisation, so Query is installed before any media call
// can ask for it.
struct RegisterQuery {
  RegisterQuery() { MppSetIspQuery(&Query); }
} g_registerQuery;

// libName may fill all 20 bytes with no terminator, so strnlen caps the length: a 20-character
// name with no NUL gives a 20-character string.
std::string LibName(const AlgLibName* lib) {
  return std::string(lib->libName, strnlen(lib->libName, ISP_LIB_NAME_LEN));
}

// The sensor's callback table of one 3A library (AE or AWB) on a device.
template <typename Reg>
int32_t LibSensorReg(const char* call, int32_t dev, const AlgLibName* lib, uint32_t sensorId, const Reg* reg,
                     uint32_t IspDev::*idSlot, Reg IspDev::*regSlot) {
  // The member pointers pick the AE or AWB slots, so one body serves both kinds. A second
  // registration replaces the stored id and table, whatever they were. The library's name is only
  // traced; its id field is not compared with dev here.
  MppCallTrace t(call, "dev=%d lib=%s id=%u", dev, lib ? LibName(lib).c_str() : "null", sensorId);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!lib || !reg) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  d.*idSlot = sensorId;
  d.*regSlot = *reg;
  return t.Done(0);
}

// Succeeds only when sensorId matches the stored id; the table is reset to all-null, so Init and
// Run then skip every callback of that kind.
template <typename Reg>
int32_t LibSensorUnReg(const char* call, int32_t dev, const AlgLibName* lib, uint32_t sensorId,
                       uint32_t IspDev::*idSlot, Reg IspDev::*regSlot) {
  MppCallTrace t(call, "dev=%d lib=%s id=%u", dev, lib ? LibName(lib).c_str() : "null", sensorId);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!lib) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  if (d.*idSlot != sensorId) return t.Done(IspErr(MPP_EC_ILLEGAL_PARAM));
  d.*idSlot = 0;
  d.*regSlot = Reg{};
  return t.Done(0);
}

// The sensor's bus, opened once per run.
class SensorBus {
 public:
  // Runs when Run's loop returns, closing the bus that was opened during the run.
  ~SensorBus() {
    if (fd_ >= 0) PtzDevClose(fd_);
  }
  // Reopens the device whenever the bus number changes, and resets addr_ so the slave is selected
  // again on the new descriptor. If the open fails, the entry is dropped and the next write tries
  // to open again.
  void Write(int32_t bus, const IspI2cData& e) {
    if (fd_ < 0 || bus != bus_) {
      if (fd_ >= 0) PtzDevClose(fd_);
      char path[32];
      snprintf(path, sizeof path, "/dev/i2c-%d", bus);
      fd_ = PtzDevOpen(path, O_RDWR);
      bus_ = bus;
      addr_ = -1;
      if (fd_ < 0) return;
    }
    // devAddr holds the 8-bit form, so one shift gives the 7-bit address, e.g. 0x6C becomes 0x36.
    int slave = e.devAddr >> 1;
    if (slave != addr_) {
      // On failure addr_ keeps its old value, so the next write tries the selection again.
      if (PtzDevIoctl(fd_, kI2cSlaveForce, reinterpret_cast<void*>(static_cast<uintptr_t>(slave))) < 0) return;
      addr_ = slave;
    }
    // Register address and then data go out most significant byte first: addrBytes 2, regAddr
    // 0x3012, dataBytes 1, data 0x45 give the bytes 30 12 45 and n = 3. addrBytes + dataBytes must
    // not exceed 8, the size of buf.
    uint8_t buf[8];
    size_t n = 0;
    for (uint32_t i = e.addrBytes; i-- > 0;) buf[n++] = static_cast<uint8_t>(e.regAddr >> (8 * i));
    for (uint32_t i = e.dataBytes; i-- > 0;) buf[n++] = static_cast<uint8_t>(e.data >> (8 * i));
    PtzDevWrite(fd_, buf, n);
  }

 private:
  int fd_ = -1;
  int32_t bus_ = -1;
  int addr_ = -1;
};

}  // namespace

// A snapshot for tests taken under the device lock; an invalid device gets a default-constructed
// IspSimInfo.
IspSimInfo IspSimQuery(int dev) {
  IspSimInfo info;
  if (!ValidDev(dev)) return info;
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  info.sensorRegistered = d.sensorRegistered;
  info.sensorId = d.sensorId;
  info.aeSensorId = d.aeSensorId;
  info.awbSensorId = d.awbSensorId;
  info.aeLib = d.aeLib;
  info.awbLib = d.awbLib;
  info.afLib = d.afLib;
  info.memInit = d.memInit;
  info.inited = d.inited;
  info.running = d.running;
  info.pubAttr = d.pub;
  info.wdrMode = d.wdr.wdrMode;
  info.mode = d.mode;
  info.frames = d.frames;
  info.intTime = d.intTime;
  info.again = d.again;
  info.dgain = d.dgain;
  info.luma = d.luma;
  info.fpnEnabled = d.fpnEnabled;
  info.fpnIso = d.fpnIso;
  info.fpnOffset = d.fpnOffset;
  info.fpnSum = d.fpnSum;
  return info;
}

// Each sample lies in 64..95, the offset plus a 5-bit pattern. For dev 0: (0,0) gives 64, (1,0)
// gives 71, and (16,1) gives 112 + 13 + 3 = 128, masked to 0, so 64.
uint16_t IspSimDarkSample(int dev, uint32_t x, uint32_t y) {
  // Column stripes, a weaker row pattern and a per-sensor shift.
  return static_cast<uint16_t>(kDarkOffset + ((x * 7 + (x >> 4) * 13 + y * 3 + static_cast<uint32_t>(dev) * 5) & 0x1F));
}

// Clears registrations, set-up flags and FPN state on every device, and restores the exposure and
// white-balance defaults; running is left as it is.
void IspSimReset() {
  for (IspDev& d : g_dev) {
    std::lock_guard<std::mutex> lock(d.lock);
    d.sensorRegistered = false;
    d.sensorId = d.aeSensorId = d.awbSensorId = 0;
    d.sensor = IspSensorRegister{};
    d.ae = AeSensorRegister{};
    d.awb = AwbSensorRegister{};
    d.aeLib.clear();
    d.awbLib.clear();
    d.afLib.clear();
    d.memInit = d.pubSet = d.inited = d.exitRequested = false;
    d.pub = IspPubAttr{};
    d.wdr = IspWdrMode{};
    d.mode = -1;
    d.frames = 0;
    d.intTime = d.again = d.dgain = d.luma = 0;
    d.fpnEnabled = false;
    d.fpnIso = d.fpnOffset = 0;
    d.fpnSum = 0;
    d.exposure = IspDev::DefaultExposure();
    d.wb = IspDev::DefaultWb();
  }
}

extern "C" {

// Replaces any earlier table and id for the device; it is not refused while the loop runs, though
// a running loop keeps the copy it took at start.
int32_t HI_MPI_ISP_SensorRegCallBack(int32_t dev, uint32_t sensorId, const IspSensorRegister* reg) {
  MppCallTrace t("HI_MPI_ISP_SensorRegCallBack", "dev=%d id=%u", dev, sensorId);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!reg) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  d.sensorRegistered = true;
  d.sensorId = sensorId;
  d.sensor = *reg;
  return t.Done(0);
}

// The id must match the one registered; only the flag and the table are cleared, so IspSimQuery
// still reports the old sensorId.
int32_t HI_MPI_ISP_SensorUnRegCallBack(int32_t dev, uint32_t sensorId) {
  MppCallTrace t("HI_MPI_ISP_SensorUnRegCallBack", "dev=%d id=%u", dev, sensorId);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  if (!d.sensorRegistered || d.sensorId != sensorId) return t.Done(IspErr(MPP_EC_ILLEGAL_PARAM));
  d.sensorRegistered = false;
  d.sensor = IspSensorRegister{};
  return t.Done(0);
}

int32_t HI_MPI_AE_SensorRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId,
                                    const AeSensorRegister* reg) {
  return LibSensorReg("HI_MPI_AE_SensorRegCallBack", dev, lib, sensorId, reg, &IspDev::aeSensorId, &IspDev::ae);
}

int32_t HI_MPI_AE_SensorUnRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId) {
  return LibSensorUnReg("HI_MPI_AE_SensorUnRegCallBack", dev, lib, sensorId, &IspDev::aeSensorId, &IspDev::ae);
}

int32_t HI_MPI_AWB_SensorRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId,
                                     const AwbSensorRegister* reg) {
  return LibSensorReg("HI_MPI_AWB_SensorRegCallBack", dev, lib, sensorId, reg, &IspDev::awbSensorId, &IspDev::awb);
}

int32_t HI_MPI_AWB_SensorUnRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId) {
  return LibSensorUnReg("HI_MPI_AWB_SensorUnRegCallBack", dev, lib, sensorId, &IspDev::awbSensorId, &IspDev::awb);
}

}  // extern "C"

namespace {
// The 3A library registrations share one form: the device's slot for the
// library kind holds the registered name.
int32_t RegisterLib(const char* call, int32_t dev, const AlgLibName* lib, std::string IspDev::*slot,
                    bool unregister) {
  // The library's id must name this device and its name must be non-empty. Registering overwrites
  // any earlier name in the slot; unregistering needs an exact name match, otherwise
  // MPP_EC_UNEXIST.
  MppCallTrace t(call, "dev=%d lib=%s", dev, lib ? LibName(lib).c_str() : "null");
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!lib) return t.Done(IspErr(MPP_EC_NULL_PTR));
  if (lib->id != dev || LibName(lib).empty()) return t.Done(IspErr(MPP_EC_ILLEGAL_PARAM));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  std::string& name = d.*slot;
  if (unregister) {
    if (name != LibName(lib)) return t.Done(IspErr(MPP_EC_UNEXIST));
    name.clear();
  } else {
    name = LibName(lib);
  }
  return t.Done(0);
}
}  // namespace

extern "C" {

int32_t HI_MPI_AE_Register(int32_t dev, const AlgLibName* lib) {
  return RegisterLib("HI_MPI_AE_Register", dev, lib, &IspDev::aeLib, false);
}
int32_t HI_MPI_AE_UnRegister(int32_t dev, const AlgLibName* lib) {
  return RegisterLib("HI_MPI_AE_UnRegister", dev, lib, &IspDev::aeLib, true);
}
int32_t HI_MPI_AWB_Register(int32_t dev, const AlgLibName* lib) {
  return RegisterLib("HI_MPI_AWB_Register", dev, lib, &IspDev::awbLib, false);
}
int32_t HI_MPI_AWB_UnRegister(int32_t dev, const AlgLibName* lib) {
  return RegisterLib("HI_MPI_AWB_UnRegister", dev, lib, &IspDev::awbLib, true);
}
int32_t HI_MPI_AF_Register(int32_t dev, const AlgLibName* lib) {
  return RegisterLib("HI_MPI_AF_Register", dev, lib, &IspDev::afLib, false);
}
int32_t HI_MPI_AF_UnRegister(int32_t dev, const AlgLibName* lib) {
  return RegisterLib("HI_MPI_AF_UnRegister", dev, lib, &IspDev::afLib, true);
}

// First set-up step: needs a registered sensor and is refused while the loop runs.
// sensorGlobalInit is called after the lock is released.
int32_t HI_MPI_ISP_MemInit(int32_t dev) {
  MppCallTrace t("HI_MPI_ISP_MemInit", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  IspDev& d = g_dev[dev];
  void (*globalInit)(int32_t) = nullptr;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.sensorRegistered) return t.Done(IspErr(MPP_EC_NOT_CONFIG));
    if (d.running) return t.Done(IspErr(MPP_EC_BUSY));
    d.memInit = true;
    globalInit = d.sensor.snsExp.sensorGlobalInit;
  }
  if (globalInit) globalInit(dev);
  return t.Done(0);
}

// Stores the mode with no range check and no set-up step required.
int32_t HI_MPI_ISP_SetMode(int32_t dev, int32_t mode) {
  MppCallTrace t("HI_MPI_ISP_SetMode", "dev=%d mode=%d", dev, mode);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  d.mode = mode;
  return t.Done(0);
}

// Needs MemInit first. The sensor receives wdrMode narrowed to uint8_t.
int32_t HI_MPI_ISP_SetWDRMode(int32_t dev, const IspWdrMode* mode) {
  MppCallTrace t("HI_MPI_ISP_SetWDRMode", "dev=%d wdr=%d", dev, mode ? mode->wdrMode : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!mode) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  void (*setWdr)(int32_t, uint8_t) = nullptr;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.memInit) return t.Done(IspErr(MPP_EC_NOT_CONFIG));
    d.wdr = *mode;
    setWdr = d.sensor.snsExp.setWdrMode;
  }
  if (setWdr) setWdr(dev, static_cast<uint8_t>(mode->wdrMode));
  return t.Done(0);
}

// Before any SetWDRMode, or after IspSimReset, this returns the zeroed record, which is linear
// mode.
int32_t HI_MPI_ISP_GetWDRMode(int32_t dev, IspWdrMode* mode) {
  MppCallTrace t("HI_MPI_ISP_GetWDRMode", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!mode) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  *mode = d.wdr;
  return t.Done(0);
}

// SetPubAttr checks the frame rate and the window before it checks any device state, so a bad
// record is refused even before MemInit.
int32_t HI_MPI_ISP_SetPubAttr(int32_t dev, const IspPubAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_SetPubAttr", "dev=%d wnd=(%d,%d,%u,%u) sns=%ux%u fps=%g bayer=%d", dev,
                 attr ? attr->wndRect.x : 0, attr ? attr->wndRect.y : 0, attr ? attr->wndRect.width : 0,
                 attr ? attr->wndRect.height : 0, attr ? attr->snsSize.width : 0, attr ? attr->snsSize.height : 0,
                 attr ? static_cast<double>(attr->frameRate) : 0.0, attr ? attr->bayer : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(IspErr(MPP_EC_NULL_PTR));
  // Written as a negated range test so that a NaN frame rate fails both comparisons and is
  // refused; 0, negative and above-240 rates are refused too.
  if (!(attr->frameRate > 0 && attr->frameRate <= 240) || attr->wndRect.width == 0 || attr->wndRect.height == 0) {
    return t.Done(IspErr(MPP_EC_ILLEGAL_PARAM));
  }
  IspDev& d = g_dev[dev];
  int32_t (*setImageMode)(int32_t, IspSensorImageMode*) = nullptr;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.memInit) return t.Done(IspErr(MPP_EC_NOT_CONFIG));
    d.pub = *attr;
    d.pubSet = true;
    setImageMode = d.sensor.snsExp.setImageMode;
  }
  if (setImageMode) {
    // The sensor receives the capture window, not snsSize; sensorMode stays 0.
    IspSensorImageMode m{};
    m.width = static_cast<uint16_t>(attr->wndRect.width);
    m.height = static_cast<uint16_t>(attr->wndRect.height);
    m.fps = attr->frameRate;
    setImageMode(dev, &m);  // -1 means "no switch needed"
  }
  return t.Done(0);
}

// Fails with NOT_CONFIG until SetPubAttr, and again after Exit clears pubSet, even though pub
// still holds the old record.
int32_t HI_MPI_ISP_GetPubAttr(int32_t dev, IspPubAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_GetPubAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  if (!d.pubSet) return t.Done(IspErr(MPP_EC_NOT_CONFIG));
  *attr = d.pub;
  return t.Done(0);
}

// Copies the three callback tables and the frame rate under the lock, then calls the callbacks
// unlocked in a fixed order. fpsSet gets the record that getAeDefault just filled, so it can
// adjust it for the rate. The ISP, black-level and AWB defaults are gathered and dropped; only the
// AE record is kept. Callback return codes are ignored, and a repeated Init is not refused.
int32_t HI_MPI_ISP_Init(int32_t dev) {
  MppCallTrace t("HI_MPI_ISP_Init", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  IspDev& d = g_dev[dev];
  IspSensorRegister sensor;
  AeSensorRegister ae;
  AwbSensorRegister awb;
  float fps;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.memInit || !d.pubSet) return t.Done(IspErr(MPP_EC_NOT_CONFIG));
    if (d.running) return t.Done(IspErr(MPP_EC_BUSY));
    sensor = d.sensor;
    ae = d.ae;
    awb = d.awb;
    fps = d.pub.frameRate;
  }
  IspCmosDefault def{};
  IspCmosBlackLevel black{};
  AeSensorDefault aeDef{};
  AwbSensorDefault awbDef{};
  if (sensor.snsExp.getIspDefault) sensor.snsExp.getIspDefault(dev, &def);
  if (sensor.snsExp.getIspBlackLevel) sensor.snsExp.getIspBlackLevel(dev, &black);
  if (sensor.snsExp.sensorInit) sensor.snsExp.sensorInit(dev);
  if (ae.snsExp.getAeDefault) ae.snsExp.getAeDefault(dev, &aeDef);
  if (ae.snsExp.fpsSet) ae.snsExp.fpsSet(dev, fps, &aeDef);
  if (awb.snsExp.getAwbDefault) awb.snsExp.getAwbDefault(dev, &awbDef);
  std::lock_guard<std::mutex> lock(d.lock);
  d.aeDefault = aeDef;
  d.inited = true;
  return t.Done(0);
}

// Blocks the calling thread until Exit. The tables and AE defaults are copied once at start, so
// registrations changed during a run take effect only on the next Run.
int32_t HI_MPI_ISP_Run(int32_t dev) {
  MppCallTrace t("HI_MPI_ISP_Run", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  IspDev& d = g_dev[dev];
  IspSensorRegister sensor;
  AeSensorRegister ae;
  AeSensorDefault aeDef;
  double fps;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.inited) return t.Done(IspErr(MPP_EC_NOT_CONFIG));
    if (d.running) return t.Done(IspErr(MPP_EC_BUSY));
    d.running = true;
    d.exitRequested = false;
    d.frames = 0;
    sensor = d.sensor;
    ae = d.ae;
    aeDef = d.aeDefault;
    fps = d.pub.frameRate > 0 ? d.pub.frameRate : 30.0;
  }
  t.Done(0);  // traced when the loop starts; the end is an event line
  MppTraceEvent("ISP dev=%d running at %g fps", dev, fps);
  // At 30 fps the period is 1e9 / 30 = 33,333,333 ns.
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / fps));
  auto next = std::chrono::steady_clock::now();
  SensorBus bus;
  std::deque<PendingWrite> pending;
  // A zero in the sensor's AE defaults falls back to 2..1000 lines.
  uint32_t minInt = aeDef.minIntTime ? aeDef.minIntTime : 2;
  uint32_t maxInt = aeDef.maxIntTime ? aeDef.maxIntTime : 1000;
  // Starts at half the longest integration at 1x gain: maxInt 1000 gives 512000.
  double total = 0.5 * maxInt * 1024.0;  // lines x gain (1024 = 1x)
  const double target = aeDef.aeCompensation ? aeDef.aeCompensation : 56;
  uint64_t frame = 0;
  for (;;) {
    next += period;
    {
      std::unique_lock<std::mutex> lock(d.lock);
      // Sleeps until the next frame; an exit wakes it at once.
      if (MppWaitUntil(d.cv, lock, next, [&d] { return d.exitRequested; })) break;
    }
    auto now = std::chrono::steady_clock::now();
    // Deadlines advance by one period per frame; after a stall of more than four periods the
    // schedule restarts from now, so the missed frames are not run back to back.
    if (now - next > 4 * period) next = now;  // fell behind: no catch-up burst
    ++frame;

    // Toy AE: move the exposure halfway toward the scene's target luma.
    double luma = kSceneK * total / 1024.0;
    // Once luma is at least 1, want is target × 1024 / kSceneK whatever total is: 56 × 1024 × 600
    // / 56 = 614400, i.e. 600 lines at 1x. From 512000, total goes to 563200, then 588800, halving
    // the gap each frame.
    double want = total * (target / std::max(luma, 1.0));
    total += (want - total) / 2;
    // Lines take as much of the exposure as the limits allow and gain takes the rest: total 563200
    // gives 550 lines at gain 1024; with maxInt 500 and total 614400 it gives 500 lines and gain
    // 1228.
    uint32_t lines = static_cast<uint32_t>(std::clamp(total / 1024.0, double(minInt), double(maxInt)));
    uint32_t again = static_cast<uint32_t>(std::clamp(total / lines, 1024.0, 16384.0 * 16));
    uint32_t againDb = 0, dgain = 1024, dgainDb = 64;
    uint32_t againReq = again;
    // The sensor may round again to a step it supports and report its dB code; a zero result is
    // replaced by 1x so that the division below cannot be by zero.
    if (ae.snsExp.againCalcTable) ae.snsExp.againCalcTable(dev, &again, &againDb);
    if (again == 0) again = 1024;
    // Digital gain makes up what analog gain could not: requested 4096 and granted 2048 give dgain
    // 2048. Without table callbacks, the dB codes passed on are 0 and 64.
    dgain = static_cast<uint32_t>(std::clamp(static_cast<double>(againReq) * 1024.0 / again, 1024.0, 65536.0));
    if (ae.snsExp.dgainCalcTable) ae.snsExp.dgainCalcTable(dev, &dgain, &dgainDb);
    if (ae.snsExp.intTimeUpdate) ae.snsExp.intTimeUpdate(dev, lines);
    if (ae.snsExp.gainsUpdate) ae.snsExp.gainsUpdate(dev, againDb, dgainDb);

    IspSnsRegsInfo regs{};
    // 0 on the first frame of a run and 1 afterwards, so the sensor can tell whether its register
    // set has been configured before.
    regs.config = frame > 1;
    if (sensor.snsExp.getSnsRegInfo && sensor.snsExp.getSnsRegInfo(dev, &regs) == 0) {
      for (uint32_t i = 0; i < regs.regNum && i < ISP_MAX_SNS_REGS; ++i) {
        // The due frame is the current frame plus the entry's delay; an entry with delay 0 is due
        // at once.
        if (regs.i2cData[i].update) pending.push_back({frame + regs.i2cData[i].delayFrames, regs.i2cData[i], regs.i2cDev});
      }
    }
    // The queue is kept sorted by due frame, so writes stop at the first entry that is not yet
    // due.
    while (!pending.empty() && pending.front().dueFrame <= frame) {
      bus.Write(pending.front().bus, pending.front().entry);
      pending.pop_front();
    }
    // Entries pushed this frame can sit behind later ones; a stable sort restores the order for
    // the next drain and keeps same-frame entries in the order the sensor listed them.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingWrite& a, const PendingWrite& b) { return a.dueFrame < b.dueFrame; });

    std::lock_guard<std::mutex> lock(d.lock);
    d.frames = frame;
    d.intTime = lines;
    d.again = again;
    d.dgain = dgain;
    // The luma the toy scene would give with the gains granted: 550 lines at 1x and 1x give 51.
    d.luma = static_cast<uint32_t>(kSceneK * lines * (again / 1024.0) * (dgain / 1024.0));
  }
  MppTraceEvent("ISP dev=%d stopped after %llu frames", dev, static_cast<unsigned long long>(frame));
  {
    std::lock_guard<std::mutex> lock(d.lock);
    // running is cleared under the lock before the notify, so Exit's wait sees it and goes on.
    d.running = false;
  }
  d.cv.notify_all();
  // Returns 0 directly because the trace was already closed when the loop started.
  return 0;
}

// Sets exitRequested and waits until the loop, if any, has stopped; with no loop running the wait
// ends at once. Then the set-up flags are cleared, and sensorExit runs unlocked only if MemInit
// had been done. Registrations are kept.
int32_t HI_MPI_ISP_Exit(int32_t dev) {
  MppCallTrace t("HI_MPI_ISP_Exit", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  IspDev& d = g_dev[dev];
  void (*sensorExit)(int32_t) = nullptr;
  {
    std::unique_lock<std::mutex> lock(d.lock);
    d.exitRequested = true;
    d.cv.notify_all();
    // The run loop finishes its frame before the sensor is closed under it.
    d.cv.wait(lock, [&d] { return !d.running; });
    d.exitRequested = false;
    bool wasSetUp = d.memInit;
    d.memInit = d.pubSet = d.inited = false;
    if (wasSetUp) sensorExit = d.sensor.snsExp.sensorExit;
  }
  if (sensorExit) sensorExit(dev);
  return t.Done(0);
}

// Needs the running loop. frameNum is only range-checked: the pattern does not change between
// calls, so one frame is written.
int32_t HI_MPI_ISP_FPNCalibrate(int32_t dev, IspFpnCalibrateAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_FPNCalibrate", "dev=%d frames=%u %ux%u stride=%u fmt=%d", dev, attr ? attr->frameNum : 0,
                 attr ? attr->fpnFrame.frame.frame.width : 0, attr ? attr->fpnFrame.frame.frame.height : 0,
                 attr ? attr->fpnFrame.frame.frame.stride[0] : 0, attr ? attr->fpnFrame.frame.frame.pixelFormat : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  if (!d.running) return t.Done(IspErr(MPP_EC_NOT_CONFIG));  // a dark frame needs the running sensor
  MppVideoFrame& f = attr->fpnFrame.frame.frame;
  // RAW16 takes 2 bytes per sample, so a 1920-wide window needs a stride of at least 3840 bytes.
  if (attr->frameNum < 1 || attr->frameNum > 16 || f.pixelFormat != MPP_PIXEL_RAW16 || f.width != d.pub.wndRect.width ||
      f.height != d.pub.wndRect.height || f.stride[0] < f.width * 2 || f.virAddr[0] == nullptr) {
    return t.Done(IspErr(MPP_EC_ILLEGAL_PARAM));
  }
  auto* base = static_cast<uint8_t*>(f.virAddr[0]);
  for (uint32_t y = 0; y < f.height; ++y) {
    // Rows are reached through the stride, so the padding bytes at the end of each row are left
    // untouched.
    auto* row = reinterpret_cast<uint16_t*>(base + static_cast<size_t>(y) * f.stride[0]);
    for (uint32_t x = 0; x < f.width; ++x) row[x] = IspSimDarkSample(dev, x, y);
  }
  // Gains of 0, before the loop has finished a frame, count as 1x. With again 2048 and dgain 1536
  // the ISO is 100 × 2048 × 1536 / 1048576 = 300; 64-bit arithmetic holds the largest gains
  // without overflow.
  const uint64_t again = d.again ? d.again : 1024, dgain = d.dgain ? d.dgain : 1024;
  attr->fpnFrame.iso = static_cast<uint32_t>(100 * again * dgain / (1024 * 1024));
  attr->fpnFrame.offset = kDarkOffset;
  // For a 3840-byte stride and 1080 rows this is 4147200.
  attr->fpnFrame.frameSize = f.stride[0] * f.height;
  t.Add(" iso=%u offset=%u size=%u", attr->fpnFrame.iso, attr->fpnFrame.offset, attr->fpnFrame.frameSize);
  return t.Done(0);
}

// Turning it off works in any state and keeps the last ISO, offset and sum. Turning it on needs
// the public attributes but not a running loop, and frameSize must equal stride × height. The
// samples are read during the call only, so the caller may release the block afterwards.
int32_t HI_MPI_ISP_SetFPNAttr(int32_t dev, const IspFpnAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_SetFPNAttr", "dev=%d enable=%d iso=%u offset=%u size=%u %ux%u", dev,
                 attr ? attr->enable : 0, attr ? attr->fpnFrame.iso : 0, attr ? attr->fpnFrame.offset : 0,
                 attr ? attr->fpnFrame.frameSize : 0, attr ? attr->fpnFrame.frame.frame.width : 0,
                 attr ? attr->fpnFrame.frame.frame.height : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  if (!attr->enable) {
    d.fpnEnabled = false;
    return t.Done(0);
  }
  if (!d.pubSet) return t.Done(IspErr(MPP_EC_NOT_CONFIG));
  const MppVideoFrame& f = attr->fpnFrame.frame.frame;
  if (f.pixelFormat != MPP_PIXEL_RAW16 || f.width != d.pub.wndRect.width || f.height != d.pub.wndRect.height ||
      f.stride[0] < f.width * 2 || f.virAddr[0] == nullptr || attr->fpnFrame.frameSize != f.stride[0] * f.height) {
    return t.Done(IspErr(MPP_EC_ILLEGAL_PARAM));
  }
  uint64_t sum = 0;
  const auto* base = static_cast<const uint8_t*>(f.virAddr[0]);
  for (uint32_t y = 0; y < f.height; ++y) {
    const auto* row = reinterpret_cast<const uint16_t*>(base + static_cast<size_t>(y) * f.stride[0]);
    // Only width samples per row are added, so the padding does not count; the sum of a calibrated
    // frame is its dark pattern plus 64 per pixel.
    for (uint32_t x = 0; x < f.width; ++x) sum += row[x];
  }
  d.fpnEnabled = true;
  d.fpnIso = attr->fpnFrame.iso;
  d.fpnOffset = attr->fpnFrame.offset;
  d.fpnSum = sum;
  t.Add(" sum=%llu", static_cast<unsigned long long>(sum));
  return t.Done(0);
}

}  // extern "C"

namespace {

// A record of a device under its lock: a get copies it out (in null), a set
// copies it in (out null).
template <typename Attr>
int32_t AttrCall(MppCallTrace& t, int32_t dev, const Attr* in, Attr* out, Attr IspDev::*field) {
  // in takes precedence if both are given; the callers pass exactly one. The trace is built by the
  // caller so that its text names the public call.
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!in && !out) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  if (in) {
    d.*field = *in;
  } else {
    *out = d.*field;
  }
  return t.Done(0);
}

}  // namespace

extern "C" {

int32_t HI_MPI_ISP_GetExposureAttr(int32_t dev, IspExposureAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_GetExposureAttr", "dev=%d", dev);
  return AttrCall<IspExposureAttr>(t, dev, nullptr, attr, &IspDev::exposure);
}

// The record is stored as given, with no field checks.
int32_t HI_MPI_ISP_SetExposureAttr(int32_t dev, const IspExposureAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_SetExposureAttr", "dev=%d op=%d antiflicker=%d/%u exptime_op=%d exptime=%u", dev,
                 attr ? attr->opType : -1, attr ? attr->antiFlickerEnable : 0, attr ? attr->antiFlickerFreq : 0,
                 attr ? attr->expTimeOpType : -1, attr ? attr->expTime : 0);
  return AttrCall<IspExposureAttr>(t, dev, attr, nullptr, &IspDev::exposure);
}

int32_t HI_MPI_ISP_GetWBAttr(int32_t dev, IspWbAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_GetWBAttr", "dev=%d", dev);
  return AttrCall<IspWbAttr>(t, dev, nullptr, attr, &IspDev::wb);
}

int32_t HI_MPI_ISP_SetWBAttr(int32_t dev, const IspWbAttr* attr) {
  MppCallTrace t("HI_MPI_ISP_SetWBAttr", "dev=%d op=%d", dev, attr ? attr->opType : -1);
  return AttrCall<IspWbAttr>(t, dev, attr, nullptr, &IspDev::wb);
}

// The temperature is always kAwbColorTemp. In automatic mode every gain reads 256, i.e. 1x.
int32_t HI_MPI_ISP_QueryWBInfo(int32_t dev, IspWbInfo* info) {
  MppCallTrace t("HI_MPI_ISP_QueryWBInfo", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(IspErr(MPP_EC_INVALID_DEVID));
  if (!info) return t.Done(IspErr(MPP_EC_NULL_PTR));
  IspDev& d = g_dev[dev];
  std::lock_guard<std::mutex> lock(d.lock);
  *info = IspWbInfo{};
  // Manual mode: the gains in force are the manual ones and the temperature
  // is what automatic would find under the stand-in's fixed light.
  info->colorTemp = kAwbColorTemp;
  for (int i = 0; i < 4; ++i) info->gain[i] = d.wb.opType == ISP_OP_TYPE_MANUAL ? d.wb.manualGain[i] : 256;
  return t.Done(0);
}

}  // extern "C"
