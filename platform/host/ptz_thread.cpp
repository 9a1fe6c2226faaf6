/*
 * Wraps thread creation and priority changes so that a refused real-time request falls back to
 * default scheduling. Each created thread's requested policy is recorded in a map keyed by
 * pthread_t. The host's CPU set is captured at static initialisation and handed to child programs,
 * and PtzPinCpu picks the pin from PTZ_CPU. PtzOffPinThreads moves the calling thread off its pin
 * for its lifetime and finds the threads created meanwhile by comparing /proc/self/task snapshots,
 * so that Keep() can hold them on those CPUs.
 */
#include "platform/host/ptz_thread.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {
// The CPUs the host gave this process (all of them, or fewer under taskset
// or a cpuset), read at static initialisation, before main pins the process
// to its one CPU.
cpu_set_t HostCpus() {
  cpu_set_t set;
  // If the host set cannot be read, every CPU is assumed.
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  }
  return set;
}
const cpu_set_t g_hostCpus = HostCpus();

struct Requested {
  int policy;
  int priority;
};
std::mutex g_requestedLock;
std::map<pthread_t, Requested> g_requested;

Requested RequestOf(const pthread_attr_t* attr) {
  int inherit = PTHREAD_INHERIT_SCHED;
  // Unless attr asks for explicit scheduling, SCHED_OTHER and 0 are recorded, whatever the creator
  // itself runs with.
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
  // Only EPERM with attributes is retried. The fallback keeps the detach state and a non-zero
  // stack size, and everything else takes default values.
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
  // The original request is recorded even when the fallback was used, which is what
  // PtzThreadRequestedScheduling reports.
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
  // A refusal is reported as success, so callers go on with default scheduling.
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
  // Only a whole decimal number from 0 to 1023 is accepted: "3" gives 3, while "3x", "-1" or
  // "1024" print a line and give 1.
  if (*end != '\0' || cpu < 0 || cpu >= 1024) {
    printf("host platform: PTZ_CPU=\"%s\" is no CPU number, pinning to CPU 1\n", value);
    return 1;
  }
  return static_cast<int>(cpu);
}

cpu_set_t PtzHostCpus() { return g_hostCpus; }

namespace {
std::vector<pid_t> ProcessThreads() {
  std::vector<pid_t> tids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tids;
  while (dirent* e = readdir(dir)) {
    // Skips "." and ".."; the list is sorted so NewThreads can binary-search it.
    if (e->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
  }
  closedir(dir);
  std::sort(tids.begin(), tids.end());
  return tids;
}
}  // namespace

PtzOffPinThreads::PtzOffPinThreads() {
  CPU_ZERO(&others_);
  if (pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) != 0) return;
  cpu_set_t others;
  // XOR and then AND keep the host CPUs outside the current set: host {0,1,2,3} with pin {1} gives
  // {0,2,3}.
  CPU_XOR(&others, &g_hostCpus, &saved_);
  CPU_AND(&others, &others, &g_hostCpus);
  if (CPU_COUNT(&others) == 0) return;
  // The snapshot is taken before the affinity changes, so every thread listed later as new was
  // created after this point.
  before_ = ProcessThreads();
  errno = 0;
  // errno is cleared first because -1 is a valid nice value; the process's nice value is kept only
  // when the call succeeded.
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno == 0) nice_ = nice;
  changed_ = pthread_setaffinity_np(pthread_self(), sizeof others, &others) == 0;
  // others_ is set only on success, so Cpus() reports 0 when nothing changed.
  if (changed_) others_ = others;
}

PtzOffPinThreads::~PtzOffPinThreads() {
  if (changed_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
}

PtzThreadCpus PtzOffPinThreads::NewThreads() const {
  PtzThreadCpus out;
  out.cpus = others_;
  out.nice = nice_;
  if (!changed_) return out;
  for (pid_t tid : ProcessThreads()) {
    if (!std::binary_search(before_.begin(), before_.end(), tid)) out.threads.push_back(tid);
  }
  return out;
}

void PtzThreadCpus::Keep() const {
  for (pid_t tid : threads) {
    cpu_set_t now;
    // Affinity is reset only when it differs from the kept set.
    if (sched_getaffinity(tid, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &cpus)) {
      sched_setaffinity(tid, sizeof cpus, &cpus);
    }
    // Raising a thread's priority back needs the right to; without it the
    // thread keeps the priority it gave itself.
    errno = 0;
    const int was = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    // Only lowers the nice value: a thread at 10 with nice 0 is set back to 0, and a thread
    // already at or below nice is left alone.
    if (errno == 0 && was > nice) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
  }
}
