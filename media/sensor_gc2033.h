// GC2033 sensor driver (ISP pipe 1): linear 1920x1080 at up to 30 frames per
// second over 2-lane MIPI, programmed over I2C.  The entry points and data
// are exported under their own names for the platform's closed libraries.
#pragma once
#include <cstdint>

#include "platform/isp/isp_api.h"

#define GC2033_SENSOR_ID 2033
#define GC2033_SYNC_REGS 7

// Control bus of a sensor: an I2C bus number or an SPI device and chip select.
typedef union {
  int8_t i2cDev;
  struct {
    int8_t sspDev : 4;
    int8_t sspCs : 4;
  } ssp;
} SnsCommBus;

// Driver state of one ISP device.
typedef struct {
  int32_t init;          // register list written
  int32_t syncInit;      // synchronised register set built
  uint8_t imgMode;       // 1: linear 1080P30, the only mode
  int32_t wdrMode;       // 0: linear, the only mode
  IspSnsRegsInfo regsInfo[2];  // current, previous
  uint32_t fullLines[2];       // current, previous
  uint32_t fullLinesStd;
  uint32_t wdrIntTime[4];
} Gc2033State;

extern "C" {
extern Gc2033State g_astGc2033[ISP_MAX_DEV];
extern SnsCommBus g_aunGc2033BusInfo[ISP_MAX_DEV];
extern uint32_t g_au32InitExposure[ISP_MAX_DEV];
extern uint32_t g_au32LinesPer500ms[ISP_MAX_DEV];
extern uint16_t g_au16InitWBGain[ISP_MAX_DEV][3];
extern uint16_t g_au16SampleRgain[ISP_MAX_DEV];
extern uint16_t g_au16SampleBgain[ISP_MAX_DEV];
extern const uint32_t gc2033_i2c_addr;
extern const uint32_t gc2033_addr_byte;
extern const uint32_t gc2033_data_byte;

// The driver object: entry 1 of the sensor table.
extern SensorObj g_stGc2033SensorObj;

int32_t gc2033_register_callback(int32_t dev, AlgLibName* ae, AlgLibName* awb);
int32_t gc2033_unregister_callback(int32_t dev, AlgLibName* ae, AlgLibName* awb);
int32_t gc2033_set_bus_info(int32_t dev, uint8_t bus);
void gc2033_standby(int32_t dev);
void gc2033_restart(int32_t dev);
int32_t gc2033_write_register(int32_t dev, int32_t reg, int32_t value);
int32_t gc2033_read_register(int32_t dev, int32_t reg);
int32_t gc2033_set_init(int32_t dev, IspInitAttr* init);
int32_t gc2033_i2c_init(int32_t dev);
int32_t gc2033_i2c_exit(int32_t dev);
void gc2033_linear_1080p30_init(int32_t dev);

// ISP callbacks.
void gc2033_init(int32_t dev);
void gc2033_exit(int32_t dev);
void gc2033_global_init(int32_t dev);
int32_t cmos_set_image_mode(int32_t dev, IspSensorImageMode* mode);
void cmos_set_wdr_mode(int32_t dev, uint8_t mode);
int32_t cmos_get_isp_default(int32_t dev, IspCmosDefault* def);
int32_t cmos_get_isp_black_level(int32_t dev, IspCmosBlackLevel* black);
int32_t cmos_get_sns_reg_info(int32_t dev, IspSnsRegsInfo* info);
void cmos_pixel_detect_set(int32_t dev, int32_t enable);

// AE callbacks.
int32_t cmos_get_ae_default(int32_t dev, AeSensorDefault* def);
void cmos_fps_set(int32_t dev, float fps, AeSensorDefault* def);
void cmos_slow_fps_set(int32_t dev, uint32_t fullLines, AeSensorDefault* def);
void cmos_exposure_update(int32_t dev, uint32_t intTime);
void cmos_gain_update(int32_t dev, uint32_t againIndex, uint32_t dgainCode);
void cmos_again_lookup(int32_t dev, uint32_t* gain, uint32_t* index);
void cmos_dgain_lookup(int32_t dev, uint32_t* gain, uint32_t* code);

// AWB callback.
int32_t cmos_get_awb_default(int32_t dev, AwbSensorDefault* def);
}
