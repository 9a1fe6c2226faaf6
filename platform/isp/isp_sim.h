// Inspection of the ISP stand-in, for tests and the other stand-ins.
#pragma once
#include <cstdint>
#include <string>

#include "platform/isp/isp_api.h"

struct IspSimInfo {
  bool sensorRegistered = false;
  uint32_t sensorId = 0;
  uint32_t aeSensorId = 0;   // 0: none registered
  uint32_t awbSensorId = 0;
  std::string aeLib, awbLib, afLib;  // registered 3A libraries ("" none)
  bool memInit = false;
  bool inited = false;
  bool running = false;
  IspPubAttr pubAttr{};
  int32_t wdrMode = 0;
  int32_t mode = -1;           // HI_MPI_ISP_SetMode, -1 never set
  uint64_t frames = 0;         // frames of the current or last run
  uint32_t intTime = 0;        // exposure the toy AE decided last (lines)
  uint32_t again = 0;          // analog gain (1024 = 1x) after the sensor's lookup
  uint32_t dgain = 0;          // digital gain (1024 = 1x) after the sensor's lookup
  uint32_t luma = 0;           // scene luma of the last frame
  bool fpnEnabled = false;     // HI_MPI_ISP_SetFPNAttr
  uint32_t fpnIso = 0, fpnOffset = 0;
  uint64_t fpnSum = 0;         // sum of the correction frame's samples
};

IspSimInfo IspSimQuery(int dev);
// The sample at (x, y) of the dark frame that the stand-in's sensor gives.
uint16_t IspSimDarkSample(int dev, uint32_t x, uint32_t y);
// Forgets every registration and stops nothing: for tests between cases
// (the ISPs must not be running).
void IspSimReset();
