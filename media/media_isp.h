// ISP bring-up and 3A registration of the two sensor pipes.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "platform/isp/isp_api.h"

#define ISP_SENSOR_COUNT 2

// Sensor driver objects by sensor id: 0 the MN34220 (pipe 0), 1 the GC2033.
extern SensorObj* const g_apstSensorObj[ISP_SENSOR_COUNT];
// Sensor id registered on ISP device 0 and 1.
extern int32_t g_as32SensorId[ISP_MAX_DEV];
// ISP run thread of each device; 0 when none.
extern pthread_t g_astIspThread[ISP_MAX_DEV];

int32_t SAMPLE_COMM_ISP_Sensor_Regiter_callback(int32_t ispDev, int32_t sensorId);
int32_t SAMPLE_COMM_Sensor_UnRegiter_callback(int32_t ispDev);
void SAMPLE_COMM_ISP_FillPubAttr(IspPubAttr* attr);
int32_t SAMPLE_COMM_ISP_Init(int32_t ispDev, int32_t wdrMode, int32_t frameRate, int32_t dualSensor);
int32_t SAMPLE_COMM_ISP_Run(int32_t ispDev);
int32_t SAMPLE_COMM_ISP_StopAll(void);

int32_t SAMPLE_COMM_ISP_Aelib_Callback(int32_t ispDev);
int32_t SAMPLE_COMM_ISP_Aelib_UnCallback(int32_t ispDev);
int32_t SAMPLE_COMM_ISP_Awblib_Callback(int32_t ispDev);
int32_t SAMPLE_COMM_ISP_Awblib_UnCallback(int32_t ispDev);
int32_t SAMPLE_COMM_ISP_Aflib_Callback(int32_t ispDev);
int32_t SAMPLE_COMM_ISP_Aflib_UnCallback(int32_t ispDev);

int32_t SAMPLE_COMM_ISP_ChangeSensorMode(uint8_t mode);
int32_t SAMPLE_COMM_ISP_BindSns(int32_t ispDev, int32_t sensorId, int32_t viMode, int8_t busId);
bool SAMPLE_COMM_ISP_IsSpiSensor(int32_t viMode);
