#include "ui/ui_tick.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "ui/ui_kobject.h"
#include "ui/ui_mutex.h"
#include "ui/ui_timer.h"

// The tick timer is a POSIX timer on CLOCK_MONOTONIC whose expiries are
// delivered to one thread of the toolkit's own ("tick"), which waits for
// them with sigwaitinfo and runs ui_tick_notify.  The signal is a real-time
// signal blocked in that thread only, directed at it alone: no handler runs
// and SIGALRM, one of ptzd's exit signals, is never used.  The tick thread is
// not a toolkit thread (ui_thread_self returns NULL there).
//
// Expiries that the thread could not take in time are reported as timer
// overruns and counted as ticks as well, so no tick is lost.

namespace {
std::atomic<uint32_t> g_ticks{0};

// Guarded by the global lock.
bool g_thread_started = false;
bool g_timer_made = false;
timer_t g_timer;
pid_t g_tick_tid = 0;

sigset_t TickSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, UI_TICK_SIGNAL);
  return set;
}

void* TickThread(void* arg) {
  sigset_t set = TickSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  g_tick_tid = static_cast<pid_t>(syscall(SYS_gettid));
  ui_sem_post(static_cast<ui_sem*>(arg));
  for (;;) {
    siginfo_t info;
    if (sigwaitinfo(&set, &info) != UI_TICK_SIGNAL) continue;
    if (info.si_code != SI_TIMER) continue;
    union sigval value = info.si_value;
    for (int i = 0; i <= info.si_overrun; i++) ui_tick_notify(value);
  }
  return nullptr;
}

// The tick thread lives from the first start to the end of the process.
int StartThread() {
  if (g_thread_started) return 0;
  ui_sem ready;
  ui_sem_init(&ready);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int ret = pthread_create(&thread, &attr, TickThread, &ready);
  pthread_attr_destroy(&attr);
  if (ret == 0) {
    ui_sem_wait(&ready);
    g_thread_started = true;
  }
  ui_sem_destroy(&ready);
  return ret;
}

int Arm(long nanoseconds) {
  struct itimerspec its;
  memset(&its, 0, sizeof(its));
  its.it_value.tv_nsec = nanoseconds;
  its.it_interval.tv_nsec = nanoseconds;
  int ret = timer_settime(g_timer, 0, &its, nullptr);
  if (ret != 0) {
    printf("timer_settime() fail, ret:%d\n", ret);
    return -1;
  }
  return 0;
}
}  // namespace

uint32_t ui_get_ticks(void) { return g_ticks.load(std::memory_order_relaxed); }

void ui_set_ticks(uint32_t value) {
  ui_lock();
  g_ticks.store(value);
  ui_unlock();
}

int ui_ms_to_ticks(int ms) {
  if (ms < 0) return -1;
  return static_cast<int>((static_cast<int64_t>(ms) * UI_TICKS_PER_SECOND + 999) / 1000);
}

int ui_tick_start(void) {
  ui_lock();
  if (!g_timer_made) {
    int ret = StartThread();
    if (ret == 0) {
      struct sigevent sev;
      memset(&sev, 0, sizeof(sev));
      sev.sigev_notify = SIGEV_THREAD_ID;
      sev.sigev_signo = UI_TICK_SIGNAL;
      sev.sigev_value.sival_int = 0;
      sev._sigev_un._tid = g_tick_tid;
      ret = timer_create(CLOCK_MONOTONIC, &sev, &g_timer);
    }
    if (ret != 0) {
      ui_unlock();
      printf("timer_create() fail, ret:%d\n", ret);
      return -1;
    }
    g_timer_made = true;
  }
  // A stopped timer is armed again rather than created anew.
  int ret = Arm(UI_TICK_MS * 1000000L);
  ui_unlock();
  return ret;
}

int ui_tick_stop(void) {
  ui_lock();
  int ret = g_timer_made ? Arm(0) : 0;
  ui_unlock();
  return ret;
}

void ui_tick_notify(union sigval /*value*/) { ui_tick_handler(); }

void ui_tick_handler(void) {
  g_ticks.fetch_add(1);
  ui_ktimer_run_tick_timers();
}
