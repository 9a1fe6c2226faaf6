#include "ui/ui_app.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/host/ptz_root.h"
#include "ui/ui_log.h"
#include "ui/ui_mutex.h"
#include "ui/ui_server.h"
#include "ui/ui_timer.h"

namespace {
void AppCtor(ui_object* obj) {
  ui_app* app = reinterpret_cast<ui_app*>(obj);
  obj->handler = ui_app_event_handler;
  app->name = nullptr;
  app->state = UI_APP_STOPPED;
  app->depth = 0;
  app->exit_code = 0;
  app->thread = nullptr;
  app->queue = nullptr;
  app->main_win = nullptr;
  app->idle = nullptr;
  app->targets = nullptr;
  app->target_count = app->target_room = 0;
  app->lost = 0;
  app->lost_since = 0;
  app->slot = 0;
  ui_list_init(&app->link);
}

void AppDtor(ui_object* obj) {
  ui_app* app = reinterpret_cast<ui_app*>(obj);
  free(app->name);
  app->name = nullptr;
  free(app->targets);
  app->targets = nullptr;
  app->target_count = app->target_room = 0;
}

// Live applications, guarded by the global lock.  Posting checks membership
// and sends under the lock, so an event never goes to a destroyed
// application's queue (whose identifier the system may already have given
// to another queue).
ui_list g_apps = {&g_apps, &g_apps};

bool IsListed(const ui_app* app) {
  for (ui_list* n = g_apps.next; n != &g_apps; n = n->next) {
    if (ui_list_entry(n, ui_app, link) == app) return true;
  }
  return false;
}

// A burst of refused posts is reported at most once in this time.
constexpr int64_t kBurstMs = 1000;

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What a counted post leaves to report (see ui_post_event).
struct Refusals {
  uint32_t lost = 0;   // the post was refused, the n-th of its burst
  uint32_t ended = 0;  // the post ended a burst of this many refusals
};

// With the global lock held: counts a post's result into the application's
// burst of refusals.
void CountRefusal(ui_app* app, int ret, Refusals* r) {
  if (ret != 0) {
    r->lost = ++app->lost;
    if (r->lost == 1) app->lost_since = MonotonicMs();
  } else if (app->lost != 0 && MonotonicMs() - app->lost_since >= kBurstMs) {
    r->ended = app->lost;
    app->lost = 0;
  }
}

// Sends under the global lock to a listed application.  The name of the
// application is copied out for the caller's message; with refusals, the
// post is counted into the application's burst (a destroyed application's
// refusal counts as the first of its burst).  full, when given, tells
// whether a refusal was the queue's being full.
int SendListed(ui_app* app, ui_event* event, int length, char* name, size_t name_size,
               Refusals* refusals = nullptr, bool* full = nullptr) {
  ui_lock();
  int ret = UI_MSGQ_REFUSED;
  if (full != nullptr) *full = false;
  if (app != nullptr && IsListed(app)) {
    ret = ui_msgq_send(app->queue, event, length);
    if (full != nullptr) *full = ret != 0 && errno == EAGAIN;
    snprintf(name, name_size, "%s", app->name ? app->name : "");
    if (refusals != nullptr) CountRefusal(app, ret, refusals);
  } else {
    snprintf(name, name_size, "%s", "(destroyed application)");
    if (refusals != nullptr) refusals->lost = 1;
  }
  ui_unlock();
  return ret;
}

// Keyed queues: the device-side path, and the slots in use (bit n - 1 for
// slot n), under the global lock.
constexpr int kQueueSlots = 32;
std::string g_queue_path;
uint32_t g_queue_slots = 0;

void ReleaseSlot(ui_app* app) {
  if (app->slot == 0) return;
  ui_lock();
  g_queue_slots &= ~(1u << (app->slot - 1));
  ui_unlock();
  app->slot = 0;
}

// The application's queue: keyed by the lowest free slot when a path is
// set (and can be keyed), else private.
ui_msgq* CreateQueue(ui_app* app) {
  key_t key = IPC_PRIVATE;
  ui_lock();
  const std::string path = g_queue_path;
  if (!path.empty()) {
    for (int n = 1; n <= kQueueSlots; ++n) {
      if (!(g_queue_slots & (1u << (n - 1)))) {
        g_queue_slots |= 1u << (n - 1);
        app->slot = n;
        break;
      }
    }
  }
  ui_unlock();
  if (app->slot != 0) {
    key = PtzFtok(path.c_str(), app->slot);
    if (key == static_cast<key_t>(-1)) {
      ReleaseSlot(app);
      key = IPC_PRIVATE;
    }
  }
  ui_msgq* q = ui_msgq_create(key, UI_EVENT_MAX, 32, 0);
  if (q == nullptr) ReleaseSlot(app);
  return q;
}

void PrintLost(const char* name, uint32_t lost) { printf("send event to %s failed %u times\n", name, lost); }

int SendToServer(ui_app* server, int32_t code, ui_app* app) {
  ui_event ev = {};
  ev.code = code;
  ev.sender = ui_app_self();
  ev.target = app;
  return ui_send_event_sync(server, &ev, UI_EVENT_LEN);
}

// Answers every synchronous event left in a queue that is going away.
void FailPendingSyncs(ui_msgq* q) {
  ui_event_max ev;
  while (ui_msgq_recv(q, &ev, sizeof(ev), 0) == 0) {
    if (ev.hdr.ack != nullptr) ui_ack_post(ev.hdr.ack, 1);
  }
}

const ui_app_target* FindTarget(const ui_app* app, const void* object) {
  if (app == nullptr || object == nullptr) return nullptr;
  for (int i = 0; i < app->target_count; i++) {
    if (app->targets[i].object == object) return &app->targets[i];
  }
  return nullptr;
}
}  // namespace

const ui_class _ui_application = {"application", &_ui_object, AppCtor, AppDtor, sizeof(ui_app)};

const ui_class* ui_app_class(void) { return &_ui_application; }

void ui_app_set_queue_path(const char* device_path) {
  ui_lock();
  g_queue_path = device_path != nullptr ? device_path : "";
  ui_unlock();
}

ui_app* ui_app_create(const char* name) {
  if (name == nullptr) name = "";
  ui_thread* thread = ui_thread_self();
  if (thread == nullptr) {
    printf("create %s failed: not a toolkit thread\n", name);
    return nullptr;
  }
  ui_app* app = reinterpret_cast<ui_app*>(ui_object_create(&_ui_application));
  if (app == nullptr) return nullptr;
  app->thread = thread;
  // Each application gets a queue of its own that no earlier run can have
  // left messages in.
  app->queue = CreateQueue(app);
  if (app->queue == nullptr) {
    printf("create msgq failed.\n");
    ui_object_destroy(&app->obj);
    return nullptr;
  }
  snprintf(app->queue->hdr.name, sizeof(app->queue->hdr.name), "g%.14s", name);
  app->name = strdup(name);
  if (app->name == nullptr) {
    ui_msgq_delete(app->queue);
    ReleaseSlot(app);
    ui_object_destroy(&app->obj);
    return nullptr;
  }
  ui_lock();
  ui_list_insert_after(&g_apps, &app->link);
  ui_unlock();
  ui_app* server = ui_server_get_app();
  if (server != nullptr && SendToServer(server, UI_EVENT_APP_CREATE, app) != 0) {
    ui_lock();
    ui_list_remove(&app->link);
    ui_unlock();
    ui_msgq_delete(app->queue);
    ReleaseSlot(app);
    ui_object_destroy(&app->obj);
    return nullptr;
  }
  thread->app = app;
  UI_LOG_INFO("create %s.\n", app->name);
  return app;
}

int ui_app_destroy(ui_app* app) {
  if (app == nullptr) return -1;
  if (!(app->state & UI_APP_STOPPED)) {
    printf("cannot destroy a running application: %s.\n", app->name);
    return -1;
  }
  ui_app* server = ui_server_get_app();
  if (server != nullptr && ui_app_self() != server && SendToServer(server, UI_EVENT_APP_DESTROY, app) != 0) {
    printf("destroy an application in server failed\n");
    return -1;
  }
  if (app->thread != nullptr && app->thread->app == app) app->thread->app = nullptr;
  ui_lock();
  ui_list_remove(&app->link);
  const uint32_t lost = app->lost;
  ui_unlock();
  if (lost > 1) PrintLost(app->name, lost);
  FailPendingSyncs(app->queue);
  ui_msgq_delete(app->queue);
  app->queue = nullptr;
  ReleaseSlot(app);
  ui_timer_release_app(app);
  ui_object_destroy(&app->obj);
  return 0;
}

ui_app* ui_app_self(void) {
  ui_thread* thread = ui_thread_self();
  return thread ? thread->app : nullptr;
}

int ui_app_run(ui_app* app) {
  if (app == nullptr) return 0;
  app->state &= ~UI_APP_STOPPED;
  ui_app_loop(app);
  if (app->depth == 0) app->state |= UI_APP_STOPPED;
  return app->exit_code;
}

void ui_app_loop(ui_app* app) {
  uint16_t level = ++app->depth;
  ui_event* event = reinterpret_cast<ui_event*>(app->recv);
  while (app->depth >= level) {
    int ret;
    if (app->idle != nullptr) {
      ret = ui_msgq_recv(app->queue, app->recv, UI_EVENT_MAX, 0);
      if (ret == UI_MSGQ_EMPTY) {
        app->idle(app, nullptr);
        continue;
      }
    } else {
      ret = ui_msgq_recv(app->queue, app->recv, UI_EVENT_MAX, -1);
    }
    if (ret == 0) {
      ui_object_handle_event(&app->obj, event);
    } else if (errno == EIDRM || errno == EINVAL) {
      // The queue is gone: no receive can succeed again, so the loop ends
      // instead of retrying for ever.
      app->depth = static_cast<uint16_t>(level - 1);
    }
  }
}

void ui_app_exit(ui_app* app, int code) {
  if (app == nullptr || app->depth == 0) return;
  app->depth--;
  app->exit_code = static_cast<uint16_t>(code);
}

namespace {
// A close that waits for room tries again after this pause.
constexpr useconds_t kRoomPauseUs = 2000;

// Posts like ui_post_event, but while the queue is full it tries again after
// a pause (taken without the global lock, which the receiving thread may
// need before it takes the next record) until the record is queued, the
// queue refuses it for another reason or the application is gone (its end
// takes it off the list under the lock, so no try reaches its queue after
// that).  To the calling thread's own application it does not wait: only
// this thread could make room.
int PostWaiting(ui_app* app, ui_event* event, int length) {
  char name[64];
  bool full = false;
  int ret = SendListed(app, event, length, name, sizeof(name), nullptr, &full);
  while (ret != 0 && full && app != ui_app_self()) {
    usleep(kRoomPauseUs);
    ret = SendListed(app, event, length, name, sizeof(name), nullptr, &full);
  }
  if (ret != 0) printf("send event to %s failed\n", name);
  return ret;
}

int PostToSelf(ui_app* app, int32_t code, int (*post)(ui_app*, ui_event*, int) = ui_post_event) {
  ui_event ev = {};
  ev.code = code;
  ev.sender = ui_app_self();
  ev.target = app;
  return post(app, &ev, UI_EVENT_LEN);
}
}  // namespace

int ui_app_close(ui_app* app) { return PostToSelf(app, UI_EVENT_APP_DESTROY); }
int ui_app_close_wait(ui_app* app) { return PostToSelf(app, UI_EVENT_APP_DESTROY, PostWaiting); }
int ui_app_activate(ui_app* app) { return PostToSelf(app, UI_EVENT_APP_ACTIVATE); }

ui_app* ui_app_set_main_win(ui_app* app, ui_object* win) {
  if (app != nullptr) app->main_win = win;
  return app;
}
ui_object* ui_app_get_main_win(ui_app* app) { return app ? app->main_win : nullptr; }

ui_app* ui_app_set_onidle(ui_app* app, ui_app_idle_fn idle) {
  if (app != nullptr) app->idle = idle;
  return app;
}
ui_app_idle_fn ui_app_get_onidle(ui_app* app) { return app ? app->idle : nullptr; }

int ui_app_event_handler(ui_object* obj, ui_event* event, void* extra) {
  ui_app* app = reinterpret_cast<ui_app*>(obj);
  switch (event->code) {
    case UI_EVENT_APP_DESTROY:
      ui_app_exit(app, 0);
      return 1;
    case UI_EVENT_APP_ACTIVATE:
      if (app->main_win != nullptr) {
        ui_event show = {};
        show.code = UI_EVENT_WIN_SHOW;
        show.sender = ui_app_self();
        show.target = app->main_win;
        ui_object_handle_event(app->main_win, &show);
      }
      return 1;
    case UI_EVENT_WIN_SHOW:
    case UI_EVENT_WIN_HIDE:
    case UI_EVENT_WIN_ACTIVATE:
    case UI_EVENT_WIN_DEACTIVATE:
    case UI_EVENT_WIN_CLOSE:
    case UI_EVENT_WIN_MOVE:
    case UI_EVENT_PAINT:
    case UI_EVENT_WIN_ROUTED:
    case UI_EVENT_WIN_CLIP:
    case UI_EVENT_POINTER_MOTION:
    case UI_EVENT_POINTER_BUTTON:
    case UI_EVENT_KEY:
    case UI_EVENT_GESTURE:
      ui_app_dispatch_to_win(app, event);
      return 1;
    case UI_EVENT_TIMER:
      ui_timer_handle_event(app, event);
      return 1;
    case UI_EVENT_CALL:
      return ui_object_handle_event(reinterpret_cast<ui_event_call*>(event)->object, event);
    case UI_EVENT_APP_MESSAGE:
    case UI_EVENT_CAM_MESSAGE:
      return event->target != nullptr ? ui_app_dispatch_to_win(app, event) : 0;
    default:
      ui_object_default_handler(obj, event, extra);
      return 0;
  }
}

int ui_app_dispatch_to_win(ui_app* app, ui_event* event) {
  if (event->target == nullptr) return 0;
  const ui_app_target* target = FindTarget(app, event->target);
  if (target == nullptr || target->win_state == nullptr) return 1;
  ui_object* win = static_cast<ui_object*>(event->target);
  const char* klass = ui_class_get_name(ui_object_get_class(win));
  if (!ui_object_is_live(win) || klass == nullptr || strcmp(klass, "win") != 0) return 1;
  if (*target->win_state & UI_WIN_STATE_CLOSED) return 1;
  return ui_object_handle_event(win, event);
}

int ui_app_add_target(ui_app* app, void* object, const uint32_t* win_state) {
  if (app == nullptr || object == nullptr) return -1;
  if (FindTarget(app, object) != nullptr) return 0;
  if (app->target_count == app->target_room) {
    int room = app->target_room ? app->target_room * 2 : 8;
    void* grown = realloc(app->targets, static_cast<size_t>(room) * sizeof(ui_app_target));
    if (grown == nullptr) return -1;
    app->targets = static_cast<ui_app_target*>(grown);
    app->target_room = room;
  }
  app->targets[app->target_count++] = {object, win_state};
  return 0;
}

void ui_app_remove_target(ui_app* app, void* object) {
  if (app == nullptr || object == nullptr) return;
  for (int i = 0; i < app->target_count; i++) {
    if (app->targets[i].object == object) {
      app->targets[i] = app->targets[--app->target_count];
      break;
    }
  }
  if (app->main_win == object) app->main_win = nullptr;
}

int ui_app_has_target(const ui_app* app, const void* object) { return FindTarget(app, object) != nullptr; }

int ui_post_event(ui_app* app, ui_event* event, int length) {
  char name[64];
  // A refused timer expiry is dropped silently.  Other refusals come in
  // bursts while a queue is full, during which posts that get through
  // alternate with refused ones: the burst's first refusal is printed at
  // once, its count when a post gets through a second or more after the
  // burst began (or when the application goes).
  Refusals refusals;
  int ret = SendListed(app, event, length, name, sizeof(name), event->code != UI_EVENT_TIMER ? &refusals : nullptr);
  if (refusals.lost == 1) printf("send event to %s failed\n", name);
  if (refusals.ended > 1) PrintLost(name, refusals.ended);
  return ret;
}

int ui_post_event_urgent(ui_app* app, ui_event* event, int length) {
  int ret = ui_msgq_send_urgent(app ? app->queue : nullptr, event, length);
  if (ret != 0) printf("send ergent event to %s failed\n", app && app->name ? app->name : "");
  return ret;
}

int ui_send_event_sync(ui_app* app, ui_event* event, int length) {
  ui_ack ack;
  ui_ack_init(&ack, "ack");
  event->ack = &ack;
  char name[64];
  int ret = SendListed(app, event, length, name, sizeof(name));
  if (ret != 0) {
    printf("send sync event failed\n");
  } else {
    int32_t reply = 0;
    ui_ack_wait(&ack, &reply, -1);
    ret = reply == 0 ? 0 : -1;
  }
  event->ack = nullptr;
  ui_ack_destroy(&ack);
  return ret;
}

int ui_ack_event(ui_event* event, int32_t result) {
  if (event != nullptr && event->ack != nullptr) ui_ack_post(event->ack, result);
  return 0;
}

namespace {
int Receive(void* buffer, int length, int timeout) {
  ui_app* app = ui_app_self();
  if (app == nullptr) return -1;
  return ui_msgq_recv(app->queue, buffer, length, timeout);
}
}  // namespace

int ui_recv_event(void* buffer, int length) { return Receive(buffer, length, -1); }
int ui_recv_event_nowait(void* buffer, int length) { return Receive(buffer, length, 0); }

int ui_recv_event_filter(int32_t code, void* destination, int length) {
  ui_app* app = ui_app_self();
  if (app == nullptr) return -1;
  ui_event* event = reinterpret_cast<ui_event*>(app->recv);
  for (;;) {
    if (ui_msgq_recv(app->queue, app->recv, UI_EVENT_MAX, -1) != 0) return -1;
    if (event->code == code) {
      memcpy(destination, app->recv, static_cast<size_t>(length < UI_EVENT_MAX ? length : UI_EVENT_MAX));
      return 0;
    }
    ui_object_handle_event(&app->obj, event);
  }
}
