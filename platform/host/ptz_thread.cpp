#include "platform/host/ptz_thread.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace {
struct Requested {
  int policy;
  int priority;
};
std::mutex g_requestedLock;
std::map<pthread_t, Requested> g_requested;

Requested RequestOf(const pthread_attr_t* attr) {
  int inherit = PTHREAD_INHERIT_SCHED;
  if (attr == nullptr || pthread_attr_getinheritsched(attr, &inherit) != 0 || inherit != PTHREAD_EXPLICIT_SCHED) {
    return {SCHED_OTHER, 0};
  }
  int policy = SCHED_OTHER;
  struct sched_param sp = {};
  pthread_attr_getschedpolicy(attr, &policy);
  pthread_attr_getschedparam(attr, &sp);
  return {policy, sp.sched_priority};
}

int Create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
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
}  // namespace

int PtzCreateThread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  // Noted before the thread runs, so that it can be asked about at once.
  std::lock_guard<std::mutex> lock(g_requestedLock);
  int rc = Create(thread, attr, start, arg);
  if (rc == 0) g_requested[*thread] = RequestOf(attr);
  return rc;
}

int PtzThreadRequestedScheduling(pthread_t thread, int* policy, int* priority) {
  std::lock_guard<std::mutex> lock(g_requestedLock);
  auto it = g_requested.find(thread);
  if (it == g_requested.end()) return -1;
  if (policy != nullptr) *policy = it->second.policy;
  if (priority != nullptr) *priority = it->second.priority;
  return 0;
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
