// Timers counting in 20 ms ticks.  Service timers (ui_ktimer) are kernel
// objects in two sorted active lists and call their callback on the tick
// thread, or on the toolkit thread "timer" when flag UI_KTIMER_THREAD is
// set.  UI timers (ui_timer) turn each expiry into UI_EVENT_TIMER for the
// application that created them, so their callback runs on that
// application's thread in turn with its other events.
#pragma once
#include <stdint.h>

#include "ui/ui_event.h"
#include "ui/ui_kobject.h"
#include "ui/ui_thread.h"

struct ui_app;

// Flag byte of a service timer's header.
#define UI_KTIMER_ACTIVE 0x01
#define UI_KTIMER_PERIODIC 0x02
#define UI_KTIMER_THREAD 0x04

// ui_ktimer_control commands.
#define UI_KTIMER_SET_PERIOD 0
#define UI_KTIMER_GET_PERIOD 1
#define UI_KTIMER_ONE_SHOT 2
#define UI_KTIMER_MAKE_PERIODIC 3

typedef void (*ui_ktimer_fn)(void* arg);

struct ui_ktimer {
  ui_kobject hdr;  // flag byte: UI_KTIMER_* state
  ui_list link;    // in an active list; points to itself while not listed
  ui_ktimer_fn callback;
  void* arg;
  uint32_t period;  // ticks from start to expiry
  uint32_t expiry;  // tick at which the timer is due
  uint32_t running;  // callbacks under way (global lock)
  pthread_t runner;  // thread of the last callback
};

// Due when (now - expiry) modulo 2^32 is at most this: the lists keep
// working across the wrap of the tick counter.
#define UI_TICK_DUE_MAX 0x7FFFFFFEu
static inline int ui_tick_is_due(uint32_t now, uint32_t expiry) { return now - expiry <= UI_TICK_DUE_MAX; }

// An allocated timer, not started; NULL when out of memory.
ui_ktimer* ui_ktimer_create(const char* name, ui_ktimer_fn callback, void* arg, uint32_t period, int flags);
// The same over caller memory.  0.
int ui_ktimer_init(ui_ktimer* t, const char* name, ui_ktimer_fn callback, void* arg, uint32_t period, int flags);
int ui_ktimer_setup(ui_ktimer* t, ui_ktimer_fn callback, void* arg, uint32_t period, int flags);
// Stop, wait for a callback of the timer under way on another thread, then
// unlink (and free).  Not from the timer's own callback, nor while holding
// ui_lock.  0.
int ui_ktimer_delete(ui_ktimer* t);
int ui_ktimer_detach(ui_ktimer* t);
// (Re)starts from now: due period ticks later (a periodic timer at least one
// tick later).  Timers due on the same tick run in start order.  0.
int ui_ktimer_start(ui_ktimer* t);
// 0, or -1 when the timer is not active.
int ui_ktimer_stop(ui_ktimer* t);
// Commands above; arg points to a uint32_t period.  A new period takes
// effect at the next start.  0.
int ui_ktimer_control(ui_ktimer* t, int command, void* arg);
// The first expiry of an active list, 0xFFFFFFFF when it is empty.
uint32_t ui_ktimer_next_expiry(ui_list* list);
uint32_t ui_ktimer_next_tick_expiry(void);
// Unlinks from its active list (caller holds the global lock).
void ui_ktimer_remove(ui_ktimer* t);
// Runs the due timers of the tick list (every tick) and of the thread list
// (the "timer" thread).
void ui_ktimer_run_tick_timers(void);
void ui_ktimer_run_thread_timers(void);
// Body of the "timer" thread.
void* ui_ktimer_thread_entry(void* arg);
// Starts the timer service (thread "timer"); its record or NULL.
ui_thread* ui_ktimer_system_init(void);
void ui_ktimer_tick_list_init(void);
void ui_ktimer_system_exit(void);

// UI timer state.
#define UI_TIMER_STOPPED 0
#define UI_TIMER_RUNNING 1
#define UI_TIMER_DESTROY_PENDING 2

struct ui_timer;
typedef void (*ui_timer_fn)(ui_timer* timer, void* arg);

struct ui_timer {
  ui_app* owner;    // NULL once its application was destroyed
  ui_ktimer kt;     // static service timer "ui"
  int32_t queued;   // expiry events posted and not yet handled (atomic)
  int32_t state;    // UI_TIMER_* (atomic)
  ui_timer_fn callback;
  void* arg;
  uint32_t generation;  // tells this timer from an earlier one at its address;
                        // its low 16 bits go in the reserved word of each
                        // UI_EVENT_TIMER
  ui_list link;         // in the list of live UI timers (global lock)
};

// A timer of the calling thread's application (NULL without one or when out
// of memory), not started.  flags: UI_KTIMER_PERIODIC.
ui_timer* ui_timer_create(uint32_t period, int flags, ui_timer_fn callback, void* arg);
int ui_timer_start(ui_timer* t);
// Expiry events already queued are consumed without a call.
int ui_timer_stop(ui_timer* t);
// A running timer restarts with the new period from now.
int ui_timer_set_period(ui_timer* t, uint32_t period);
// Stops and frees; deferred to the last queued expiry event while the
// owner's loop runs.  Expiry events queued for a freed timer are dropped.
int ui_timer_destroy(ui_timer* t);
// The service-timer callback: posts UI_EVENT_TIMER to the owner, unless
// UI_TIMER_QUEUED_MAX of its expiries still wait there (an owner that is
// busy for a while finds a few of them, not one a tick, ahead of its keys
// and commands).
void ui_timer_expired(void* timer);
#define UI_TIMER_QUEUED_MAX 2
// UI_EVENT_TIMER on the owner's thread (from ui_app_event_handler).
void ui_timer_handle_event(ui_app* app, ui_event* event);
// From ui_app_destroy: the application's timers whose destroy is pending
// are freed; the others stop and lose their owner (ui_timer_destroy still
// frees them; starting them does nothing).
void ui_timer_release_app(ui_app* app);
