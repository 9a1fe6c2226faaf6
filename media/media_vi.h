// Video input layer: receivers, sensors and their ISPs, VI devices and
// channels, and the binding of VI channels to VPSS groups.
#pragma once
#include <cstdint>

// Index of the pipe the layer is starting; read by the ISP bring-up.
extern int32_t g_s32CurViPipe;
// Sensor frame rate, set by the start-up before the video input starts.
extern uint32_t g_u32SensorFps;
