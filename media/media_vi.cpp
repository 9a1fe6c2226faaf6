#include "media/media_vi.h"

int32_t g_s32CurViPipe = 0;
uint32_t g_u32SensorFps = 30;
