// Thread creation with real-time scheduling on the host: a thread asked for
// FIFO/RR priority that the host does not permit falls back to default
// scheduling, with one log line, so ptzd runs unprivileged.
#pragma once
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

#include <vector>

// pthread_create() with the fallback: when the attributes ask for explicit
// real-time scheduling and creation fails with EPERM, the thread is created
// again with inherited (default) scheduling.
int PtzCreateThread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
// pthread_setschedparam() on a running thread with the same fallback:
// returns 0 also when the host refused and the thread keeps default scheduling.
int PtzSetThreadPriority(pthread_t thread, int policy, int priority);
// The scheduling that the creator of a thread made through PtzCreateThread
// asked for (SCHED_OTHER and 0 when it set none), granted by the host or
// not: 0, or -1 for a thread not made that way.
int PtzThreadRequestedScheduling(pthread_t thread, int* policy, int* priority);

// The CPU ptzd pins itself to: $PTZ_CPU (a CPU number), else CPU 1 as on the
// device.  Several cameras on one host each choose their own.
int PtzPinCpu();

// Threads of the process and the CPUs and priority they are kept at.
struct PtzThreadCpus {
  std::vector<pid_t> threads;
  cpu_set_t cpus{};
  int nice = 0;
  // Puts every thread that runs on other CPUs back on these, and one that
  // lowered its priority (x265's workers do) back to nice where permitted.
  void Keep() const;
};

// The CPUs the host gave the process before it pinned itself: all of them,
// or those of a taskset or cpuset.  Programs that ptzd starts get these.
cpu_set_t PtzHostCpus();

// For its lifetime, the calling thread runs on the host's CPUs other than
// those it is pinned to, so that the threads it creates meanwhile inherit
// them: the stand-in's codec threads, which do the work of the camera's
// hardware encoder beside its CPU.  No change when the host has no other
// CPU.
class PtzOffPinThreads {
 public:
  PtzOffPinThreads();
  ~PtzOffPinThreads();
  PtzOffPinThreads(const PtzOffPinThreads&) = delete;
  PtzOffPinThreads& operator=(const PtzOffPinThreads&) = delete;
  // How many CPUs the new threads get (0: no change was made).
  int Cpus() const { return CPU_COUNT(&others_); }
  // The process's threads created since construction, with the CPUs and
  // priority they were given: a library whose threads set their own when
  // they start (x265's, to their NUMA node's CPUs) is put back with Keep().
  PtzThreadCpus NewThreads() const;

 private:
  std::vector<pid_t> before_;
  int nice_ = 0;
  cpu_set_t saved_{};
  cpu_set_t others_{};
  bool changed_ = false;
};
