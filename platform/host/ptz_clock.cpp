/*
 * The camera's wall clock is the host's gettimeofday plus one process-wide offset in microseconds.
 * Setting the time only recomputes that offset, and every read adds it back.
 */
#include "platform/host/ptz_clock.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_offsetUs{0};

int64_t HostMicros() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}
}  // namespace

int64_t PtzWallMicros() { return HostMicros() + g_offsetUs.load(); }

int PtzGetTimeOfDay(struct timeval* tv) {
  if (tv == nullptr) return -1;
  int64_t us = PtzWallMicros();
  tv->tv_sec = static_cast<time_t>(us / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
  return 0;
}

time_t PtzTime(time_t* out) {
  time_t now = static_cast<time_t>(PtzWallMicros() / 1000000);
  if (out) *out = now;
  return now;
}

int PtzSetTimeOfDay(const struct timeval* tv) {
  if (tv == nullptr) return -1;
  int64_t want = static_cast<int64_t>(tv->tv_sec) * 1000000 + tv->tv_usec;
  // For example, with the host at 1000 s and a wanted time of 1500 s, the offset becomes 500000000
  // µs.
  g_offsetUs.store(want - HostMicros());
  return 0;
}

int64_t PtzWallOffsetMicros() { return g_offsetUs.load(); }
