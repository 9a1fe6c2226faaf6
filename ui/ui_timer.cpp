#include "ui/ui_timer.h"

#include <pthread.h>
#include <stdlib.h>

#include <atomic>

#include "ui/ui_app.h"
#include "ui/ui_tick.h"

namespace {
ui_list g_tick_list = {&g_tick_list, &g_tick_list};
ui_list g_thread_list = {&g_thread_list, &g_thread_list};

// Waiting for a callback under way (see WaitForCallback).
pthread_mutex_t g_idle_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_idle_cond = PTHREAD_COND_INITIALIZER;

// The "timer" thread's service state.  `kick` counts thread-timer starts so
// that a start between the thread's look at its list and its wait is not
// missed.
struct Service {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  int32_t stop = 0;
  uint32_t kick = 0;
  ui_thread* thread = nullptr;
} g_service;

ui_ktimer* First(ui_list* list) { return ui_list_entry(list->next, ui_ktimer, link); }

// With the global lock held: off its active list and inactive.
void Deactivate(ui_ktimer* t) {
  ui_list_remove(&t->link);
  t->hdr.flag &= static_cast<uint8_t>(~UI_KTIMER_ACTIVE);
}

// With the global lock held once: waits until no other thread runs the
// timer's callback.  The runner clears `running` under the global lock and
// then signals under g_idle_mutex, which the waiter takes before letting the
// global lock go, so the signal cannot be missed.
void WaitForCallback(ui_ktimer* t) {
  while (t->running != 0 && !pthread_equal(t->runner, pthread_self())) {
    pthread_mutex_lock(&g_idle_mutex);
    ui_unlock();
    pthread_cond_wait(&g_idle_cond, &g_idle_mutex);
    pthread_mutex_unlock(&g_idle_mutex);
    ui_lock();
  }
}

void Run(ui_list* list) {
  uint32_t now = ui_get_ticks();
  ui_lock();
  while (!ui_list_empty(list) && ui_tick_is_due(now, First(list)->expiry)) {
    ui_ktimer* t = First(list);
    ui_list_remove(&t->link);
    t->running++;
    t->runner = pthread_self();
    ui_unlock();
    t->callback(t->arg);
    now = ui_get_ticks();
    ui_lock();
    t->running--;
    if (t->link.next != &t->link) {
      // Its callback started it again: it stays active on that start.
    } else if ((t->hdr.flag & UI_KTIMER_PERIODIC) && (t->hdr.flag & UI_KTIMER_ACTIVE)) {
      ui_ktimer_start(t);
    } else {
      t->hdr.flag &= static_cast<uint8_t>(~UI_KTIMER_ACTIVE);
    }
    pthread_mutex_lock(&g_idle_mutex);
    pthread_cond_broadcast(&g_idle_cond);
    pthread_mutex_unlock(&g_idle_mutex);
  }
  ui_unlock();
}
}  // namespace

int ui_ktimer_setup(ui_ktimer* t, ui_ktimer_fn callback, void* arg, uint32_t period, int flags) {
  t->hdr.flag = static_cast<uint8_t>(flags & ~UI_KTIMER_ACTIVE);
  t->callback = callback;
  t->arg = arg;
  t->period = period;
  t->expiry = 0;
  t->running = 0;
  ui_list_init(&t->link);
  return 0;
}

ui_ktimer* ui_ktimer_create(const char* name, ui_ktimer_fn callback, void* arg, uint32_t period, int flags) {
  ui_ktimer* t = reinterpret_cast<ui_ktimer*>(ui_kobject_new(UI_KOBJECT_KTIMER, name));
  if (t == nullptr) return nullptr;
  ui_ktimer_setup(t, callback, arg, period, flags);
  return t;
}

int ui_ktimer_init(ui_ktimer* t, const char* name, ui_ktimer_fn callback, void* arg, uint32_t period, int flags) {
  ui_kobject_init(&t->hdr, UI_KOBJECT_KTIMER, name);
  return ui_ktimer_setup(t, callback, arg, period, flags);
}

int ui_ktimer_detach(ui_ktimer* t) {
  if (t == nullptr) return -1;
  ui_lock();
  Deactivate(t);
  WaitForCallback(t);
  // A callback that was under way may have started its timer again.
  Deactivate(t);
  ui_unlock();
  ui_kobject_detach(&t->hdr);
  return 0;
}

int ui_ktimer_delete(ui_ktimer* t) {
  if (t == nullptr) return -1;
  ui_ktimer_detach(t);
  free(t);
  return 0;
}

int ui_ktimer_start(ui_ktimer* t) {
  if (t == nullptr) return -1;
  ui_lock();
  Deactivate(t);
  // A periodic timer of period 0 would be due again at once and keep its
  // runner busy for ever: it counts as one tick.
  uint32_t period = t->period == 0 && (t->hdr.flag & UI_KTIMER_PERIODIC) ? 1 : t->period;
  t->expiry = ui_get_ticks() + period;
  bool thread = (t->hdr.flag & UI_KTIMER_THREAD) != 0;
  ui_list* list = thread ? &g_thread_list : &g_tick_list;
  ui_list* pos = list->next;
  // Past every timer due on the same tick or earlier.
  while (pos != list) {
    uint32_t other = ui_list_entry(pos, ui_ktimer, link)->expiry;
    if (other != t->expiry && other - t->expiry < 0x7FFFFFFFu) break;
    pos = pos->next;
  }
  ui_list_insert_before(pos, &t->link);
  t->hdr.flag |= UI_KTIMER_ACTIVE;
  ui_unlock();
  if (thread) {
    pthread_mutex_lock(&g_service.mutex);
    g_service.kick++;
    pthread_cond_signal(&g_service.cond);
    pthread_mutex_unlock(&g_service.mutex);
  }
  return 0;
}

int ui_ktimer_stop(ui_ktimer* t) {
  if (t == nullptr) return -1;
  ui_lock();
  if (!(t->hdr.flag & UI_KTIMER_ACTIVE)) {
    ui_unlock();
    return -1;
  }
  Deactivate(t);
  ui_unlock();
  return 0;
}

int ui_ktimer_control(ui_ktimer* t, int command, void* arg) {
  if (t == nullptr) return -1;
  uint32_t* period = static_cast<uint32_t*>(arg);
  ui_lock();
  switch (command) {
    case UI_KTIMER_SET_PERIOD:
      if (period) t->period = *period;
      break;
    case UI_KTIMER_GET_PERIOD:
      if (period) *period = t->period;
      break;
    case UI_KTIMER_ONE_SHOT:
      t->hdr.flag &= static_cast<uint8_t>(~UI_KTIMER_PERIODIC);
      break;
    case UI_KTIMER_MAKE_PERIODIC:
      t->hdr.flag |= UI_KTIMER_PERIODIC;
      break;
    default:
      break;
  }
  ui_unlock();
  return 0;
}

uint32_t ui_ktimer_next_expiry(ui_list* list) {
  ui_lock();
  uint32_t next = ui_list_empty(list) ? 0xFFFFFFFFu : First(list)->expiry;
  ui_unlock();
  return next;
}

uint32_t ui_ktimer_next_tick_expiry(void) { return ui_ktimer_next_expiry(&g_tick_list); }

void ui_ktimer_remove(ui_ktimer* t) { ui_list_remove(&t->link); }

void ui_ktimer_run_tick_timers(void) { Run(&g_tick_list); }
void ui_ktimer_run_thread_timers(void) { Run(&g_thread_list); }

void* ui_ktimer_thread_entry(void* /*arg*/) {
  for (;;) {
    pthread_mutex_lock(&g_service.mutex);
    if (g_service.stop == 1) {
      pthread_mutex_unlock(&g_service.mutex);
      return nullptr;
    }
    uint32_t seen = g_service.kick;
    pthread_mutex_unlock(&g_service.mutex);

    // The list belongs to the global lock, not to the service mutex.
    ui_lock();
    bool empty = ui_list_empty(&g_thread_list);
    uint32_t first = empty ? 0 : First(&g_thread_list)->expiry;
    ui_unlock();

    if (empty) {
      pthread_mutex_lock(&g_service.mutex);
      while (g_service.stop == 0 && g_service.kick == seen) pthread_cond_wait(&g_service.cond, &g_service.mutex);
      pthread_mutex_unlock(&g_service.mutex);
      continue;
    }
    uint32_t now = ui_get_ticks();
    if (!ui_tick_is_due(now, first)) ui_thread_sleep(first - now);
    ui_ktimer_run_thread_timers();
  }
}

void ui_ktimer_tick_list_init(void) {
  ui_lock();
  ui_list_init(&g_tick_list);
  ui_unlock();
}

ui_thread* ui_ktimer_system_init(void) {
  ui_lock();
  ui_list_init(&g_thread_list);
  ui_unlock();
  pthread_mutex_lock(&g_service.mutex);
  g_service.stop = 0;
  pthread_mutex_unlock(&g_service.mutex);
  g_service.thread = ui_thread_create("timer", ui_ktimer_thread_entry, nullptr);
  return g_service.thread;
}

void ui_ktimer_system_exit(void) {
  pthread_mutex_lock(&g_service.mutex);
  g_service.stop = 1;
  pthread_cond_signal(&g_service.cond);
  pthread_mutex_unlock(&g_service.mutex);
  if (g_service.thread != nullptr) {
    ui_thread_destroy(g_service.thread);
    g_service.thread = nullptr;
  }
}

// ---- UI timers -------------------------------------------------------------

namespace {
std::atomic_ref<int32_t> State(ui_timer* t) { return std::atomic_ref<int32_t>(t->state); }
std::atomic_ref<int32_t> Queued(ui_timer* t) { return std::atomic_ref<int32_t>(t->queued); }

// Every UI timer not yet freed, guarded by the global lock.  An expiry event
// names its timer by address and generation: it is handled only when that
// timer is still here, of the receiving application and of that generation,
// so events left for a freed timer never reach a new one at the same
// address.
ui_list g_live = {&g_live, &g_live};
std::atomic<uint32_t> g_generation{0};

ui_timer* LiveTimer(ui_list* node) { return ui_list_entry(node, ui_timer, link); }

bool IsLive(const ui_app* app, const ui_timer* t, uint16_t generation) {
  ui_lock();
  bool live = false;
  for (ui_list* n = g_live.next; n != &g_live && !live; n = n->next) {
    const ui_timer* other = LiveTimer(n);
    live = other == t && other->owner == app && static_cast<uint16_t>(other->generation) == generation;
  }
  ui_unlock();
  return live;
}

void Free(ui_timer* t) {
  ui_ktimer_detach(&t->kt);  // waits for an expiry callback under way
  ui_lock();
  ui_list_remove(&t->link);
  ui_unlock();
  ui_app_remove_target(t->owner, t);
  free(t);
}
}  // namespace

ui_timer* ui_timer_create(uint32_t period, int flags, ui_timer_fn callback, void* arg) {
  ui_app* owner = ui_app_self();
  if (owner == nullptr) return nullptr;
  ui_timer* t = static_cast<ui_timer*>(calloc(1, sizeof(ui_timer)));
  if (t == nullptr) return nullptr;
  if (ui_app_add_target(owner, t, nullptr) != 0) {
    free(t);
    return nullptr;
  }
  t->owner = owner;
  t->callback = callback;
  t->arg = arg;
  t->generation = g_generation.fetch_add(1) + 1;
  ui_ktimer_init(&t->kt, "ui", ui_timer_expired, t, period, flags & 0xFF);
  ui_lock();
  ui_list_insert_after(&g_live, &t->link);
  ui_unlock();
  return t;
}

int ui_timer_start(ui_timer* t) {
  if (t == nullptr || t->owner == nullptr) return -1;
  State(t).store(UI_TIMER_RUNNING);
  return ui_ktimer_start(&t->kt);
}

int ui_timer_stop(ui_timer* t) {
  if (t == nullptr) return -1;
  State(t).store(UI_TIMER_STOPPED);
  return ui_ktimer_stop(&t->kt);
}

int ui_timer_set_period(ui_timer* t, uint32_t period) {
  if (t == nullptr) return -1;
  if (State(t).load() == UI_TIMER_RUNNING) {
    ui_ktimer_stop(&t->kt);
    ui_ktimer_control(&t->kt, UI_KTIMER_SET_PERIOD, &period);
    return ui_ktimer_start(&t->kt);
  }
  return ui_ktimer_control(&t->kt, UI_KTIMER_SET_PERIOD, &period);
}

int ui_timer_destroy(ui_timer* t) {
  if (t == nullptr) return -1;
  ui_timer_stop(t);
  // Events still queued are handled by the owner's loop, which frees the
  // timer with the last of them.  Without a loop the timer goes at once and
  // those events are dropped when they are received.
  if (Queued(t).load() != 0 && t->owner != nullptr && t->owner->depth != 0) {
    State(t).store(UI_TIMER_DESTROY_PENDING);
    return 0;
  }
  Free(t);
  return 0;
}

void ui_timer_expired(void* timer) {
  ui_timer* t = static_cast<ui_timer*>(timer);
  if (State(t).load() != UI_TIMER_RUNNING) return;
  // A periodic timer whose owner has not taken its last expiries yet is not
  // posted again: at one a tick, a busy owner's queue would fill with them
  // and refuse its keys and commands.  Only the timer's runner raises the
  // count, so it cannot pass the bound between the look and the raise.
  if (Queued(t).load() >= UI_TIMER_QUEUED_MAX) return;
  Queued(t).fetch_add(1);
  ui_event ev = {};
  ev.code = UI_EVENT_TIMER;
  ev.target = t;
  ev.reserved = static_cast<uint16_t>(t->generation);  // the timer's generation
  // A lost expiry is not counted as queued, so a pending destroy still
  // completes.
  if (ui_post_event(t->owner, &ev, UI_EVENT_LEN) != 0) Queued(t).fetch_sub(1);
}

void ui_timer_handle_event(ui_app* app, ui_event* event) {
  ui_timer* t = static_cast<ui_timer*>(event->target);
  // Freed, or another timer at the address of a freed one: dropped.
  if (!IsLive(app, t, event->reserved)) return;
  int32_t left = Queued(t).fetch_sub(1) - 1;
  int32_t state = State(t).load();
  if (state == UI_TIMER_DESTROY_PENDING) {
    if (left <= 0) Free(t);
  } else if (state == UI_TIMER_RUNNING && t->callback != nullptr) {
    t->callback(t, t->arg);
  }
}

void ui_timer_release_app(ui_app* app) {
  for (;;) {
    ui_timer* t = nullptr;
    ui_lock();
    for (ui_list* n = g_live.next; n != &g_live && t == nullptr; n = n->next) {
      if (LiveTimer(n)->owner == app) t = LiveTimer(n);
    }
    ui_unlock();
    if (t == nullptr) return;
    if (State(t).load() == UI_TIMER_DESTROY_PENDING) {
      Free(t);  // its last expiry event will never be handled
      continue;
    }
    // Kept for its creator's ui_timer_destroy, but without an application:
    // it no longer expires and posts nothing.
    State(t).store(UI_TIMER_STOPPED);
    ui_ktimer_detach(&t->kt);
    ui_app_remove_target(app, t);
    t->owner = nullptr;
  }
}
