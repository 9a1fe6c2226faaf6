#include "platform/host/ptz_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int PtzCreateThread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  int rc = pthread_create(thread, attr, start, arg);
  if (rc != EPERM || attr == nullptr) return rc;
  pthread_attr_t fallback;
  pthread_attr_init(&fallback);
  int detach = PTHREAD_CREATE_JOINABLE;
  size_t stack = 0;
  pthread_attr_getdetachstate(attr, &detach);
  pthread_attr_setdetachstate(&fallback, detach);
  if (pthread_attr_getstacksize(attr, &stack) == 0 && stack != 0) pthread_attr_setstacksize(&fallback, stack);
  struct sched_param sp = {};
  pthread_attr_getschedparam(attr, &sp);
  printf("host platform: real-time priority %d not permitted, thread runs with default scheduling\n",
         sp.sched_priority);
  rc = pthread_create(thread, &fallback, start, arg);
  pthread_attr_destroy(&fallback);
  return rc;
}

int PtzSetThreadPriority(pthread_t thread, int policy, int priority) {
  struct sched_param sp = {};
  sp.sched_priority = priority;
  int rc = pthread_setschedparam(thread, policy, &sp);
  if (rc == EPERM) {
    printf("host platform: real-time priority %d not permitted, thread keeps default scheduling\n", priority);
    return 0;
  }
  return rc;
}

int PtzPinCpu() {
  const char* value = std::getenv("PTZ_CPU");
  if (value == nullptr || value[0] == '\0') return 1;
  char* end = nullptr;
  long cpu = std::strtol(value, &end, 10);
  if (*end != '\0' || cpu < 0 || cpu >= 1024) {
    printf("host platform: PTZ_CPU=\"%s\" is no CPU number, pinning to CPU 1\n", value);
    return 1;
  }
  return static_cast<int>(cpu);
}
