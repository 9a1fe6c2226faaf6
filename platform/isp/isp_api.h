// ISP, AE, AWB and AF libraries of the platform stand-in: the records and
// callback tables that sensor drivers and the media layer exchange with them.
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ISP_MAX_DEV 2
#define ISP_LIB_NAME_LEN 20
#define ISP_MAX_SNS_REGS 16
#define ISP_GAMMA_NODES 257

// Identification of a 3A library registered with an ISP device.
typedef struct {
  int32_t id;  // ISP device
  char libName[ISP_LIB_NAME_LEN];
} AlgLibName;

// Public attributes of an ISP device.
typedef struct {
  MppRect wndRect;
  MppSize snsSize;
  float frameRate;
  int32_t bayer;  // Bayer order code
} IspPubAttr;

typedef struct {
  int32_t wdrMode;  // 0 linear
} IspWdrMode;

// ---- fixed-pattern noise ---------------------------------------------------

// A dark frame of the sensor and what it was taken with.  The frame is raw
// (MPP_PIXEL_RAW16: one 16-bit sample per pixel, rows at stride[0]) in a
// block that the caller owns.
typedef struct {
  uint32_t iso;        // sensor gain of the dark frame as ISO (100 = 1x)
  uint32_t offset;     // black level that the samples include
  uint32_t frameSize;  // bytes of raw data: stride[0] x height
  MppVideoFrameInfo frame;
} IspFpnFrameInfo;

typedef struct {
  uint32_t frameNum;          // dark frames averaged, 1..16
  IspFpnFrameInfo fpnFrame;   // filled by the calibration (the frame's block is the caller's)
} IspFpnCalibrateAttr;

typedef struct {
  int32_t enable;
  IspFpnFrameInfo fpnFrame;   // copied by the ISP: the block may be released afterwards
} IspFpnAttr;

// ---- records handed to sensor callbacks ------------------------------------

typedef struct {
  uint16_t width;
  uint16_t height;
  float fps;
  uint8_t sensorMode;
} IspSensorImageMode;

// One register of the synchronised set that the ISP writes for the sensor.
typedef struct {
  int32_t update;        // write this entry
  uint8_t delayFrames;   // frames after the set was fetched
  uint8_t devAddr;       // 8-bit bus address (7-bit address << 1)
  uint32_t regAddr;
  uint32_t addrBytes;
  uint32_t data;
  uint32_t dataBytes;
} IspI2cData;

enum { ISP_SNS_I2C = 0, ISP_SNS_SPI = 1 };

typedef struct {
  int32_t snsType;         // ISP_SNS_I2C
  int32_t i2cDev;          // bus number
  uint8_t delayMax;        // largest delay of the set, in frames
  uint32_t regNum;
  IspI2cData i2cData[ISP_MAX_SNS_REGS];
  int32_t config;          // the ISP has configured the set before
} IspSnsRegsInfo;

// Tuning blocks of the ISP defaults: each begins with a valid flag.
typedef struct { uint32_t valid; uint8_t data[48]; } IspDemosaicDefault;
typedef struct { uint32_t valid; uint8_t data[256]; } IspSharpenDefault;
typedef struct { uint32_t valid; uint8_t data[20]; } IspDrcDefault;
typedef struct { uint32_t valid; uint16_t table[ISP_GAMMA_NODES]; } IspGammaDefault;
typedef struct { uint32_t valid; uint8_t data[116]; } IspNoiseDefault;
typedef struct { uint32_t valid; uint8_t data[352]; } IspGeDefault;

typedef struct {
  IspDemosaicDefault demosaic;
  IspSharpenDefault sharpen;
  IspDrcDefault drc;
  IspGammaDefault gamma;
  IspNoiseDefault noise;
  IspGeDefault ge;
} IspTuningDefault;

typedef struct {
  uint32_t scalars[11];  // leading scalar settings of the sensor
  IspTuningDefault tuning;
  uint32_t maxWidth;
  uint32_t maxHeight;
  int32_t sensorId;
  uint8_t sensorMode;
} IspCmosDefault;

typedef struct {
  int32_t update;  // dynamic black level
  uint16_t blackLevel[4];
} IspCmosBlackLevel;

enum { AE_ACCURACY_DB = 0, AE_ACCURACY_LINEAR = 1, AE_ACCURACY_TABLE = 2 };
typedef struct {
  int32_t type;
  float accuracy;
  float offset;
} AeAccuracy;

typedef struct {
  uint8_t histThresh[4];
  uint8_t aeCompensation;
  uint32_t linesPer500ms;
  uint32_t flickerFreq;
  float fps;
  uint32_t fullLinesStd;
  uint32_t fullLines;
  uint32_t fullLinesMax;
  uint32_t maxIntTime;
  uint32_t minIntTime;
  uint32_t maxIntTimeTarget;
  uint32_t minIntTimeTarget;
  AeAccuracy intTimeAccu;
  uint32_t maxAgain;
  uint32_t minAgain;
  uint32_t maxAgainTarget;
  uint32_t minAgainTarget;
  AeAccuracy againAccu;
  uint32_t maxDgain;
  uint32_t minDgain;
  uint32_t maxDgainTarget;
  uint32_t minDgainTarget;
  AeAccuracy dgainAccu;
  uint32_t ispDgainShift;
  uint32_t minIspDgainTarget;
  uint32_t maxIspDgainTarget;
} AeSensorDefault;

typedef struct {
  int32_t valid;
  uint8_t saturation[16];
} AwbAgcTable;

typedef struct {
  uint16_t highColorTemp;
  uint16_t highCcm[9];
  uint16_t midColorTemp;
  uint16_t midCcm[9];
  uint16_t lowColorTemp;
  uint16_t lowCcm[9];
} AwbCcm;

typedef struct {
  uint16_t wbRefTemp;
  uint16_t gainOffset[4];
  int32_t wbPara[6];
  uint16_t goldenRgain;
  uint16_t goldenBgain;
  uint16_t sampleRgain;
  uint16_t sampleBgain;
  AwbAgcTable agcTable;
  AwbCcm ccm;
  uint16_t initRgain;
  uint16_t initGgain;
  uint16_t initBgain;
  uint8_t awbRunInterval;
} AwbSensorDefault;

// Initial attributes a sensor may be given before start.
typedef struct {
  uint32_t exposure;
  uint32_t linesPer500ms;
  uint16_t wbRgain;
  uint16_t wbGgain;
  uint16_t wbBgain;
  uint16_t sampleRgain;
  uint16_t sampleBgain;
} IspInitAttr;

// ---- callback tables --------------------------------------------------------

typedef struct {
  void (*sensorInit)(int32_t dev);
  void (*sensorExit)(int32_t dev);
  void (*sensorGlobalInit)(int32_t dev);
  int32_t (*setImageMode)(int32_t dev, IspSensorImageMode* mode);
  void (*setWdrMode)(int32_t dev, uint8_t mode);
  int32_t (*getIspDefault)(int32_t dev, IspCmosDefault* def);
  int32_t (*getIspBlackLevel)(int32_t dev, IspCmosBlackLevel* black);
  int32_t (*getSnsRegInfo)(int32_t dev, IspSnsRegsInfo* info);
  void (*setPixelDetect)(int32_t dev, int32_t enable);
} IspSensorExpFunc;

typedef struct {
  IspSensorExpFunc snsExp;
} IspSensorRegister;

typedef struct {
  int32_t (*getAeDefault)(int32_t dev, AeSensorDefault* def);
  void (*fpsSet)(int32_t dev, float fps, AeSensorDefault* def);
  void (*slowFpsSet)(int32_t dev, uint32_t fullLines, AeSensorDefault* def);
  void (*intTimeUpdate)(int32_t dev, uint32_t intTime);
  void (*gainsUpdate)(int32_t dev, uint32_t again, uint32_t dgain);
  void (*againCalcTable)(int32_t dev, uint32_t* againLin, uint32_t* againDb);
  void (*dgainCalcTable)(int32_t dev, uint32_t* dgainLin, uint32_t* dgainDb);
  void (*getIntTimeMax)(int32_t dev, uint32_t* ratio, uint32_t* intTimeMax, uint32_t* intTimeMin);
  void (*setWdrExposure)(int32_t dev, uint32_t* intTime);
} AeSensorExpFunc;

typedef struct {
  AeSensorExpFunc snsExp;
} AeSensorRegister;

typedef struct {
  int32_t (*getAwbDefault)(int32_t dev, AwbSensorDefault* def);
} AwbSensorExpFunc;

typedef struct {
  AwbSensorExpFunc snsExp;
} AwbSensorRegister;

// The sensor driver object: eight operations in this order.
typedef struct {
  int32_t (*sensor_register_callback)(int32_t dev, AlgLibName* ae, AlgLibName* awb);
  int32_t (*sensor_unregister_callback)(int32_t dev, AlgLibName* ae, AlgLibName* awb);
  int32_t (*set_bus_info)(int32_t dev, uint8_t bus);
  void (*standby)(int32_t dev);
  void (*restart)(int32_t dev);
  int32_t (*write_reg)(int32_t dev, int32_t addr, int32_t data);
  int32_t (*read_reg)(int32_t dev, int32_t addr);
  int32_t (*set_init)(int32_t dev, IspInitAttr* init);
} SensorObj;

// The platform's MN34220 driver (sub-LVDS sensor of pipe 0).
extern SensorObj g_stMn34220SensorObj;

// ---- exposure and white balance ---------------------------------------------

enum { ISP_OP_TYPE_AUTO = 0, ISP_OP_TYPE_MANUAL = 1 };

// Exposure attributes of an ISP device: who decides the exposure, the
// anti-flicker setting, and the manual exposure time.
typedef struct {
  int32_t opType;             // ISP_OP_TYPE_*: the exposure as a whole
  int32_t antiFlickerEnable;
  uint8_t antiFlickerFreq;    // mains frequency in Hz (50 or 60)
  int32_t expTimeOpType;      // ISP_OP_TYPE_MANUAL: expTime is in force
  uint32_t expTime;           // manual exposure time in microseconds
} IspExposureAttr;

// White-balance attributes: automatic or manual gains.
typedef struct {
  int32_t opType;             // ISP_OP_TYPE_*
  uint16_t manualGain[4];     // R, Gr, Gb, B (256 = 1x) in manual mode
} IspWbAttr;

// What the white balance found on the last frame.
typedef struct {
  uint16_t colorTemp;         // kelvin
  uint16_t gain[4];           // R, Gr, Gb, B in force
} IspWbInfo;

// ---- calls -------------------------------------------------------------------

int32_t HI_MPI_ISP_SensorRegCallBack(int32_t dev, uint32_t sensorId, const IspSensorRegister* reg);
int32_t HI_MPI_ISP_SensorUnRegCallBack(int32_t dev, uint32_t sensorId);
int32_t HI_MPI_AE_SensorRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId,
                                    const AeSensorRegister* reg);
int32_t HI_MPI_AE_SensorUnRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId);
int32_t HI_MPI_AWB_SensorRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId,
                                     const AwbSensorRegister* reg);
int32_t HI_MPI_AWB_SensorUnRegCallBack(int32_t dev, const AlgLibName* lib, uint32_t sensorId);

int32_t HI_MPI_AE_Register(int32_t dev, const AlgLibName* lib);
int32_t HI_MPI_AE_UnRegister(int32_t dev, const AlgLibName* lib);
int32_t HI_MPI_AWB_Register(int32_t dev, const AlgLibName* lib);
int32_t HI_MPI_AWB_UnRegister(int32_t dev, const AlgLibName* lib);
int32_t HI_MPI_AF_Register(int32_t dev, const AlgLibName* lib);
int32_t HI_MPI_AF_UnRegister(int32_t dev, const AlgLibName* lib);

int32_t HI_MPI_ISP_MemInit(int32_t dev);
int32_t HI_MPI_ISP_SetMode(int32_t dev, int32_t mode);
int32_t HI_MPI_ISP_SetWDRMode(int32_t dev, const IspWdrMode* mode);
int32_t HI_MPI_ISP_GetWDRMode(int32_t dev, IspWdrMode* mode);
int32_t HI_MPI_ISP_SetPubAttr(int32_t dev, const IspPubAttr* attr);
int32_t HI_MPI_ISP_GetPubAttr(int32_t dev, IspPubAttr* attr);
int32_t HI_MPI_ISP_Init(int32_t dev);
// Runs the ISP firmware loop of the device; returns when HI_MPI_ISP_Exit is
// called for it from another thread.
int32_t HI_MPI_ISP_Run(int32_t dev);
int32_t HI_MPI_ISP_Exit(int32_t dev);
// Takes the running sensor's dark frame (its size is the public attributes'
// window) into the frame of attr->fpnFrame.
int32_t HI_MPI_ISP_FPNCalibrate(int32_t dev, IspFpnCalibrateAttr* attr);
// Turns the fixed-pattern-noise correction on with the dark frame, or off.
int32_t HI_MPI_ISP_SetFPNAttr(int32_t dev, const IspFpnAttr* attr);
// Exposure and white balance: readable and writable at any time on a valid
// device (defaults: automatic, anti-flicker 50 Hz off, 10000 us manual time;
// white balance automatic at 5000 K).
int32_t HI_MPI_ISP_GetExposureAttr(int32_t dev, IspExposureAttr* attr);
int32_t HI_MPI_ISP_SetExposureAttr(int32_t dev, const IspExposureAttr* attr);
int32_t HI_MPI_ISP_GetWBAttr(int32_t dev, IspWbAttr* attr);
int32_t HI_MPI_ISP_SetWBAttr(int32_t dev, const IspWbAttr* attr);
int32_t HI_MPI_ISP_QueryWBInfo(int32_t dev, IspWbInfo* info);

#ifdef __cplusplus
}
#endif
