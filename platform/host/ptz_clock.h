// The camera's wall clock.  "Set the system time" moves an offset inside the
// process; every wall-clock read of the camera adds it.  The host clock is
// never set.
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <ctime>

// gettimeofday()/time() of the camera.
int PtzGetTimeOfDay(struct timeval* tv);
time_t PtzTime(time_t* out = nullptr);
int64_t PtzWallMicros();
// settimeofday() of the camera: moves the offset so that now reads as tv.
int PtzSetTimeOfDay(const struct timeval* tv);
// The offset from the host clock in microseconds.
int64_t PtzWallOffsetMicros();
