/*
 * Registers the sensor driver and the AE, AWB and AF libraries of each ISP device, configures and
 * starts the ISP with its loop on a thread of its own, and stops every running device again. A
 * bring-up calls SAMPLE_COMM_ISP_Sensor_Regiter_callback, which records the sensor id in
 * g_as32SensorId, then SAMPLE_COMM_ISP_BindSns, SAMPLE_COMM_ISP_Init and SAMPLE_COMM_ISP_Run,
 * which records the thread in g_astIspThread. SAMPLE_COMM_ISP_StopAll reads both arrays to undo
 * these steps for each device that has a thread. The current pipe g_s32CurViPipe picks the public
 * attributes and the thread priority.
 */
#include "media/media_isp.h"

#include <cstdio>
#include <cstring>

#include "media/media_vi.h"
#include "media/sensor_gc2033.h"
#include "platform/host/ptz_thread.h"

// The index is the sensor id; every function below checks the id against 0..ISP_SENSOR_COUNT-1
// before it looks here.
SensorObj* const g_apstSensorObj[ISP_SENSOR_COUNT] = {&g_stMn34220SensorObj, &g_stGc2033SensorObj};
// Starts as {0, 1}, so device 1 names sensor 1 even before any registration;
// SAMPLE_COMM_Sensor_UnRegiter_callback takes the driver from this entry.
int32_t g_as32SensorId[ISP_MAX_DEV] = {0, 1};
// Set only by a successful SAMPLE_COMM_ISP_Run and cleared by SAMPLE_COMM_ISP_StopAll after the
// join; 0 makes StopAll skip the device.
pthread_t g_astIspThread[ISP_MAX_DEV] = {0, 0};

namespace {

// Library names; each register and unregister call builds its descriptor afresh from one of these
// and the device id.
const char kAeLib[] = "hisi_ae_lib";
const char kAwbLib[] = "hisi_awb_lib";
const char kAfLib[] = "hisi_af_lib";

// The struct is zero-initialised and at most size minus one bytes are copied, so the name stays
// terminated even when it is too long.
AlgLibName MakeLib(int32_t ispDev, const char* name) {
  AlgLibName lib{};
  lib.id = ispDev;
  strncpy(lib.libName, name, sizeof lib.libName - 1);
  return lib;
}

// Valid devices are 0 to ISP_MAX_DEV-1, the index range of both per-device arrays above.
bool ValidIspDev(int32_t ispDev) { return ispDev >= 0 && ispDev < ISP_MAX_DEV; }

// Prints in red with ANSI colour codes; __LINE__ is the line where the macro is used, text names
// the step and code is shown in hex.
#define ISP_FAIL_LINE(text, func, code) \
  printf("\33[0;31m%s failed at %s: LINE: %d with %#x!\33[0;39m\n", text, func, __LINE__, static_cast<unsigned>(code))

// The device number travels in the pointer value itself, so nothing has to outlive the creating
// call. SAMPLE_COMM_ISP_StopAll calls HI_MPI_ISP_Exit before it joins this thread, which is what
// brings the run call back.
void* SAMPLE_COMM_ISP_Thread(void* arg) {
  int32_t ispDev = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
  printf("ISP Dev %d HI_MPI_ISP_Run\n", ispDev);
  HI_MPI_ISP_Run(ispDev);
  return nullptr;
}

}  // namespace

// Returns -1 for a bad sensor id, a bad device or a missing driver object, and passes a driver
// error through. Without a register callback it prints a message but still records the sensor and
// returns 0.
int32_t SAMPLE_COMM_ISP_Sensor_Regiter_callback(int32_t ispDev, int32_t sensorId) {
  if (sensorId < 0 || sensorId >= ISP_SENSOR_COUNT) {
    printf("%s: invalid sensor id: %d\n", __FUNCTION__, sensorId);
    return -1;
  }
  if (!ValidIspDev(ispDev)) {
    printf("%s: invalid isp dev: %d\n", __FUNCTION__, ispDev);
    return -1;
  }
  SensorObj* obj = g_apstSensorObj[sensorId];
  if (obj == nullptr) {
    printf("%s: sensor %d not exist!\n", __FUNCTION__, sensorId);
    return -1;
  }
  AlgLibName ae = MakeLib(ispDev, kAeLib);
  AlgLibName awb = MakeLib(ispDev, kAwbLib);
  AlgLibName af = MakeLib(ispDev, kAfLib);
  (void)af;  // the sensor talks to AE and AWB only
  if (obj->sensor_register_callback != nullptr) {
    int32_t ret = obj->sensor_register_callback(ispDev, &ae, &awb);
    if (ret != 0) {
      printf("%s: sensor_register_callback failed with %#x!\n", __FUNCTION__, static_cast<unsigned>(ret));
      return ret;
    }
  } else {
    printf("%s: sensor_register_callback failed with HI_NULL!\n", __FUNCTION__);
  }
  // Recorded so that unregistration and StopAll later find the same driver.
  g_as32SensorId[ispDev] = sensorId;
  printf("%s isp_dev = %d\n", __FUNCTION__, ispDev);
  return 0;
}

// Looks up the driver by the sensor id recorded for the device, so it undoes whatever the last
// registration chose. A driver without an unregister callback counts as success after its message.
int32_t SAMPLE_COMM_Sensor_UnRegiter_callback(int32_t ispDev) {
  if (!ValidIspDev(ispDev)) return -1;
  int32_t sensorId = g_as32SensorId[ispDev];
  if (sensorId < 0 || sensorId >= ISP_SENSOR_COUNT) {
    printf("%s: invalid sensor id: %d\n", __FUNCTION__, sensorId);
    return -1;
  }
  SensorObj* obj = g_apstSensorObj[sensorId];
  if (obj == nullptr) return -1;
  AlgLibName ae = MakeLib(ispDev, kAeLib);
  AlgLibName awb = MakeLib(ispDev, kAwbLib);
  if (obj->sensor_unregister_callback == nullptr) {
    printf("%s: sensor_unregister_callback failed with HI_NULL!\n", __FUNCTION__);
    return 0;
  }
  int32_t ret = obj->sensor_unregister_callback(ispDev, &ae, &awb);
  if (ret != 0) {
    printf("%s: sensor_unregister_callback failed with %#x!\n", __FUNCTION__, static_cast<unsigned>(ret));
    return ret;
  }
  return 0;
}

// Each generated function builds the library descriptor, calls the platform routine and returns
// its code unchanged; __FUNCTION__ inside the expansion prints the generated function's own name.
#define DEFINE_3A_WRAPPER(name, call, lib, text)              \
  int32_t name(int32_t ispDev) {                              \
    AlgLibName alg = MakeLib(ispDev, lib);                    \
    int32_t ret = call(ispDev, &alg);                         \
    if (ret != 0) ISP_FAIL_LINE(text, __FUNCTION__, ret);     \
    return ret;                                               \
  }

DEFINE_3A_WRAPPER(SAMPLE_COMM_ISP_Aelib_Callback, HI_MPI_AE_Register, kAeLib, "aelib register call back")
DEFINE_3A_WRAPPER(SAMPLE_COMM_ISP_Aelib_UnCallback, HI_MPI_AE_UnRegister, kAeLib, "aelib unregister call back")
DEFINE_3A_WRAPPER(SAMPLE_COMM_ISP_Awblib_Callback, HI_MPI_AWB_Register, kAwbLib, "awblib register call back")
DEFINE_3A_WRAPPER(SAMPLE_COMM_ISP_Awblib_UnCallback, HI_MPI_AWB_UnRegister, kAwbLib, "awblib unregister call back")
DEFINE_3A_WRAPPER(SAMPLE_COMM_ISP_Aflib_Callback, HI_MPI_AF_Register, kAfLib, "aflib register call back")
DEFINE_3A_WRAPPER(SAMPLE_COMM_ISP_Aflib_UnCallback, HI_MPI_AF_UnRegister, kAfLib, "aflib unregister call back")

void SAMPLE_COMM_ISP_FillPubAttr(IspPubAttr* attr) {
  // The window and sensor size are fixed at 1920x1080 whatever the sensor; only the frame rate and
  // the bayer value differ by pipe.
  if (attr == nullptr) return;
  std::memset(attr, 0, sizeof *attr);
  attr->wndRect = {0, 0, 1920, 1080};
  attr->snsSize = {1920, 1080};
  if (g_s32CurViPipe == 0) {
    attr->frameRate = static_cast<float>(g_u32SensorFps);
    attr->bayer = 1;
  } else {
    // Other pipes run at half the sensor rate when it is above 30: 60 gives 30 and 50 gives 25,
    // while 30 or 25 stay as they are.
    attr->frameRate = static_cast<float>(g_u32SensorFps > 30 ? g_u32SensorFps / 2 : g_u32SensorFps);
    attr->bayer = 0;
  }
}

// Order: the three 3A libraries, extended memory, the optional dual-sensor mode, WDR mode, public
// attributes, then HI_MPI_ISP_Init. A failed 3A registration returns its code without
// HI_MPI_ISP_Exit; any later failure calls HI_MPI_ISP_Exit and returns -1.
int32_t SAMPLE_COMM_ISP_Init(int32_t ispDev, int32_t wdrMode, int32_t frameRate, int32_t dualSensor) {
  int32_t ret = SAMPLE_COMM_ISP_Aelib_Callback(ispDev);
  if (ret != 0) {
    ISP_FAIL_LINE("aelib call back", __FUNCTION__, ret);
    return ret;
  }
  ret = SAMPLE_COMM_ISP_Awblib_Callback(ispDev);
  if (ret != 0) {
    ISP_FAIL_LINE("awblib call back", __FUNCTION__, ret);
    return ret;
  }
  ret = SAMPLE_COMM_ISP_Aflib_Callback(ispDev);
  if (ret != 0) {
    ISP_FAIL_LINE("aflib call back", __FUNCTION__, ret);
    return ret;
  }
  if (HI_MPI_ISP_MemInit(ispDev) != 0) {
    printf("Func: %s, Line: %d, Init Ext memory failed\n", __FUNCTION__, __LINE__);
    HI_MPI_ISP_Exit(ispDev);
    return -1;
  }
  // Mode 0 is set only when dualSensor is exactly 1; any other value skips the call.
  if (dualSensor == 1 && HI_MPI_ISP_SetMode(ispDev, 0) != 0) {
    printf("Func: %s, Line: %d, Set ISP Mode failed\n", __FUNCTION__, __LINE__);
    HI_MPI_ISP_Exit(ispDev);
    return -1;
  }
  IspWdrMode wdr{};
  wdr.wdrMode = wdrMode;
  if (HI_MPI_ISP_SetWDRMode(ispDev, &wdr) != 0) {
    printf("Func: %s, Line: %d, Set WDR Mode failed\n", __FUNCTION__, __LINE__);
    HI_MPI_ISP_Exit(ispDev);
    return -1;
  }
  printf("Func: %s, Line: %d, WDR Mode: %d\n", __FUNCTION__, __LINE__, wdrMode);
  IspPubAttr pub;
  SAMPLE_COMM_ISP_FillPubAttr(&pub);
  // A frameRate of 0 keeps the rate SAMPLE_COMM_ISP_FillPubAttr derived from the pipe.
  if (frameRate != 0) pub.frameRate = static_cast<float>(frameRate);
  if (HI_MPI_ISP_SetPubAttr(ispDev, &pub) != 0) {
    printf("Func: %s, Line: %d, SetPubAttr failed\n", __FUNCTION__, __LINE__);
    HI_MPI_ISP_Exit(ispDev);
    return -1;
  }
  printf("stPubAttr (%d, %d, %d, %d, %f)\n", pub.wndRect.x, pub.wndRect.y, pub.wndRect.width, pub.wndRect.height,
         static_cast<double>(pub.frameRate));
  if (HI_MPI_ISP_Init(ispDev) != 0) {
    printf("Func: %s, Line: %d, ISP Init failed\n", __FUNCTION__, __LINE__);
    HI_MPI_ISP_Exit(ispDev);
    return -1;
  }
  printf("Func: %s, Line: %d end IspDev:%d.\n", __FUNCTION__, __LINE__, ispDev);
  return 0;
}

// The attributes ask for SCHED_FIFO at priority 97 with explicit scheduling and are used only for
// pipe 0; other pipes get default attributes through nullptr. The thread-creation error code is
// returned as is and also fed to strerror.
int32_t SAMPLE_COMM_ISP_Run(int32_t ispDev) {
  if (!ValidIspDev(ispDev)) return -1;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  struct sched_param param = {};
  param.sched_priority = 97;
  pthread_attr_setschedparam(&attr, &param);
  // Only the current pipe 0 (the MN34220's ISP) runs at real-time priority.
  bool realTime = g_s32CurViPipe == 0;
  pthread_t thread;
  int ret = PtzCreateThread(&thread, realTime ? &attr : nullptr, SAMPLE_COMM_ISP_Thread,
                            reinterpret_cast<void*>(static_cast<intptr_t>(ispDev)));
  pthread_attr_destroy(&attr);
  if (ret != 0) {
    printf("%s: create isp running thread failed!, error: %d, %s\r\n", __FUNCTION__, ret, strerror(ret));
    return ret;
  }
  // Stored only on success; otherwise the entry keeps 0 and StopAll skips the device.
  g_astIspThread[ispDev] = thread;
  return 0;
}

// For each device with a thread: stop the ISP, join its thread, unregister AF, AWB and AE in the
// reverse of their registration order, then the sensor. Only the last processed device's sensor
// unregistration result is returned; 3A unregistration results are printed but not returned.
int32_t SAMPLE_COMM_ISP_StopAll(void) {
  int32_t ret = 0;
  for (int32_t dev = 0; dev < ISP_MAX_DEV; ++dev) {
    if (g_astIspThread[dev] == 0) continue;
    HI_MPI_ISP_Exit(dev);
    pthread_join(g_astIspThread[dev], nullptr);
    SAMPLE_COMM_ISP_Aflib_UnCallback(dev);
    SAMPLE_COMM_ISP_Awblib_UnCallback(dev);
    SAMPLE_COMM_ISP_Aelib_UnCallback(dev);
    ret = SAMPLE_COMM_Sensor_UnRegiter_callback(dev);
    g_astIspThread[dev] = 0;
  }
  return ret;
}

// Changes the WDR mode of ISP device 0 only, whichever pipe is current.
int32_t SAMPLE_COMM_ISP_ChangeSensorMode(uint8_t mode) {
  IspWdrMode wdr{};
  wdr.wdrMode = mode & 0xff;
  int32_t ret = HI_MPI_ISP_SetWDRMode(0, &wdr);
  if (ret != 0) {
    printf("%s: HI_MPI_ISP_SetWDRMode failed with %#x!\n", __FUNCTION__, static_cast<unsigned>(ret));
    return ret;
  }
  return 0;
}

// The listed video-input mode codes count as SPI sensors for SAMPLE_COMM_ISP_BindSns; every other
// code does not.
bool SAMPLE_COMM_ISP_IsSpiSensor(int32_t viMode) {
  switch (viMode) {
    case 12: case 17: case 18: case 20: case 21: case 22: case 23: case 24:
    case 31: case 32: case 33: case 34:
      return true;
    default:
      return false;
  }
}

int32_t SAMPLE_COMM_ISP_BindSns(int32_t ispDev, int32_t sensorId, int32_t viMode, int8_t busId) {
  if (sensorId < 0 || sensorId >= ISP_SENSOR_COUNT) {
    printf("%s: invalid sensor id: %d\n", __FUNCTION__, sensorId);
    return -1;
  }
  SensorObj* obj = g_apstSensorObj[sensorId];
  if (obj == nullptr) {
    printf("%s: sensor %d not exist!\n", __FUNCTION__, sensorId);
    return -1;
  }
  // For an SPI mode only the low four bits survive, e.g. busId 0x21 becomes 0x01; other modes pass
  // the value through as its 8-bit pattern.
  uint8_t bus = SAMPLE_COMM_ISP_IsSpiSensor(viMode) ? static_cast<uint8_t>(busId & 0x0f)  // chip select 0
                                                    : static_cast<uint8_t>(busId);
  if (obj->set_bus_info == nullptr) {
    printf("not support set sensor bus info!\n");
    return -1;
  }
  int32_t ret = obj->set_bus_info(ispDev, bus);
  if (ret != 0) {
    printf("set sensor bus info failed with %#x!\n", static_cast<unsigned>(ret));
    return ret;
  }
  return 0;
}
