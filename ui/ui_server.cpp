// The UI server thread: start handshake, the event switch, and the routing
// of pointer input and keys to windows.
#include "ui/ui_server.h"

#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "ui/ui_app.h"
#include "ui/ui_cursor.h"
#include "ui/ui_display.h"
#include "ui/ui_event.h"
#include "ui/ui_gesture.h"
#include "ui/ui_thread.h"
#include "ui/ui_wintree.h"

namespace {
std::atomic<ui_app*> g_server_app{nullptr};
ui_thread* g_server_thread = nullptr;  // the starting thread's

// Server-thread state.
ui_app* g_manager = nullptr;
ui_server_window* g_pointer_win = nullptr;
std::atomic<ui_pointer_hook*> g_hook{nullptr};
uint16_t g_last_x = 0, g_last_y = 0;  // last accepted raw position

// The start handshake: the starter waits until the entry has made the
// application, or has failed to.
struct StartArg {
  sem_t ready;
  bool ok;
};

void Ack(ui_event* event, int result) { ui_ack_event(event, result == 0 ? 0 : 1); }

// Step 1 of a pointer event: the front-most window at the point that no
// modal window blocks.
ui_server_window* WindowAt(int x, int y) { return ui_wintree_window_at(x, y, 1); }

void PostTo(ui_server_window* r, ui_event* event, int length) {
  event->target = r->window;
  ui_post_event(r->owner, event, length);
}

// Pointer moves: the window that the pointer leaves gets one last move, the
// window that it enters gets the same move next.
void PointerMotion(ui_event_pointer* ev) {
  ui_server_window* r = WindowAt(ev->x, ev->y);
  if (r != nullptr && r->watch.next != nullptr && !ui_rect_list_hit(&r->watch, ev->x, ev->y)) r = nullptr;
  ev->hdr.ack = nullptr;
  if (g_pointer_win != nullptr) PostTo(g_pointer_win, &ev->hdr, UI_EVENT_LEN_POINTER);
  if (r != g_pointer_win) {
    g_pointer_win = r;
    if (r != nullptr) PostTo(r, &ev->hdr, UI_EVENT_LEN_POINTER);
  }
  ui_cursor_move(ev->x, ev->y);
}

// Button events: a press raises and activates its window first; a release
// that completes a swipe reaches the window as UI_EVENT_GESTURE alone.
void PointerButton(ui_event_pointer* ev) {
  ui_cursor_set(ev->x, ev->y);
  ui_server_window* r = WindowAt(ev->x, ev->y);
  if (r == nullptr) return;
  ev->hdr.ack = nullptr;
  ev->hdr.target = r->window;
  if ((ev->buttons & UI_BUTTON_PRESSED) && !(r->flags & UI_SWIN_ACTIVE)) ui_wintree_bring_to_front(r);
  if (ui_gesture_post(ev, r) != 0) PostTo(r, &ev->hdr, UI_EVENT_LEN_POINTER);
}

void Key(ui_event* event) {
  ui_event_key ev = {};
  memcpy(&ev, event, sizeof(ev));
  ev.hdr.user = 0;
  ev.hdr.sender = g_server_app.load();
  ev.hdr.ack = nullptr;
  ui_server_window* active = ui_wintree_get_active();
  if (active == nullptr) return;  // no window takes keys
  PostTo(active, &ev.hdr, UI_EVENT_LEN_KEY);
}

// Registration of an application (UI_EVENT_APP_CREATE) or its end
// (UI_EVENT_APP_DESTROY).  The manager answers them through the reply
// object; without one, or when the manager's queue refuses the event, the
// server answers 0 itself so the sender never waits for ever.  The
// manager's own end is answered here too (its loop no longer runs) and
// leaves the server without a manager.
void Registration(ui_app* app, ui_event* event) {
  if (event->ack == nullptr) {
    // The server's own close: the loop ends, manager or not.
    if (event->code == UI_EVENT_APP_DESTROY) ui_app_exit(app, 0);
    return;
  }
  if (event->code == UI_EVENT_APP_DESTROY && event->target == g_manager) g_manager = nullptr;
  if (g_manager != nullptr && ui_post_event(g_manager, event, UI_EVENT_LEN) == 0) return;
  ui_ack_event(event, 0);
}

// Raw input: a jitter filter of 8 pixels (a release always passes and
// resets it), the installed transforms, then a move or button event.
void RawPointer(ui_event* event) {
  uint16_t x = static_cast<uint16_t>(event->raw.x), y = static_cast<uint16_t>(event->raw.y);
  uint16_t state = event->raw.state;
  if (state == 1) {
    g_last_x = g_last_y = 0;
  } else {
    if (abs(x - g_last_x) <= 8 && abs(y - g_last_y) <= 8) return;
    g_last_x = x;
    g_last_y = y;
  }
  int px = static_cast<int16_t>(x), py = static_cast<int16_t>(y);
  ui_pointer_hook* hook = g_hook.load();
  if (hook != nullptr && hook->x != nullptr) px = hook->x(px, py);
  if (hook != nullptr && hook->y != nullptr) py = hook->y(px, py);
  ui_event_pointer ev = {};
  ev.hdr.sender = g_server_app.load();
  ev.x = static_cast<int16_t>(px);
  ev.y = static_cast<int16_t>(py);
  if (state == 3) {
    ev.hdr.code = UI_EVENT_POINTER_MOTION;
    PointerMotion(&ev);
  } else {
    ev.hdr.code = UI_EVENT_POINTER_BUTTON;
    ev.buttons = UI_BUTTON_LEFT | (state == 1 ? UI_BUTTON_RELEASED : UI_BUTTON_PRESSED);
    PointerButton(&ev);
  }
}
}  // namespace

ui_app* ui_server_get_app(void) { return g_server_app.load(); }
void ui_server_set_app(ui_app* app) { g_server_app.store(app); }

int ui_server_start(void) {
  if (g_server_thread != nullptr) return 0;
  StartArg arg;
  sem_init(&arg.ready, 0, 0);
  arg.ok = false;
  g_server_thread = ui_thread_create("ui", ui_server_entry, &arg);
  if (g_server_thread != nullptr) {
    while (sem_wait(&arg.ready) != 0) {
    }
  }
  sem_destroy(&arg.ready);
  if (g_server_thread != nullptr && !arg.ok) {
    ui_thread_destroy(g_server_thread);
    g_server_thread = nullptr;
  }
  return g_server_thread != nullptr ? 0 : -1;
}

void* ui_server_entry(void* arg) {
  StartArg* start = static_cast<StartArg*>(arg);
  ui_app* app = ui_app_create("ui");
  if (app == nullptr) {
    printf("Create UI server failed.\n");
    // The starter is told too, so it does not wait for ever.
    sem_post(&start->ready);
    return nullptr;
  }
  g_manager = nullptr;
  g_pointer_win = nullptr;
  g_last_x = g_last_y = 0;
  ui_gesture_reset();
  ui_object_set_event_handler(&app->obj, ui_server_event_handler);
  ui_cursor_init();
  g_server_app.store(app);
  start->ok = true;
  sem_post(&start->ready);
  ui_app_run(app);
  g_server_app.store(nullptr);
  ui_app_destroy(app);
  return nullptr;
}

int ui_server_stop(void) {
  ui_app* app = g_server_app.load();
  // The close must reach the loop, whose thread is joined next: a queue
  // that is full at the moment is waited out.
  if (app != nullptr) ui_app_close_wait(app);
  if (g_server_thread != nullptr) {
    ui_thread_destroy(g_server_thread);
    g_server_thread = nullptr;
  }
  return 0;
}

int ui_server_post_event(ui_event* event, int size) {
  ui_app* app = g_server_app.load();
  if (app == nullptr) {
    printf("post when server is not running\n");
    return -1;
  }
  return ui_post_event(app, event, size);
}

int ui_server_send_sync(ui_event* event, int size) {
  ui_app* app = g_server_app.load();
  if (app == nullptr) {
    printf("post when server is not running\n");
    return -6;
  }
  return ui_send_event_sync(app, event, size);
}

int ui_server_post_pointer(int state, int x, int y) {
  ui_event ev = {};
  ev.code = UI_EVENT_POINTER_INPUT;
  ev.sender = ui_app_self();
  ev.raw.x = static_cast<int16_t>(x);
  ev.raw.y = static_cast<int16_t>(y);
  ev.raw.state = static_cast<uint16_t>(state);
  return ui_server_post_event(&ev, UI_EVENT_LEN);
}

int ui_server_post_key(const uint16_t key[4]) {
  ui_event_key ev = {};
  ev.hdr.code = UI_EVENT_KEY;
  ev.hdr.sender = ui_app_self();
  if (key != nullptr) memcpy(ev.key, key, sizeof(ev.key));
  return ui_server_post_event(&ev.hdr, UI_EVENT_LEN_KEY);
}

int ui_server_set_manager(ui_app* app) {
  if (app == nullptr) return -1;
  ui_event ev = {};
  ev.code = UI_EVENT_SET_MANAGER;
  ev.sender = ui_app_self();
  ev.target = app;
  return ui_server_send_sync(&ev, UI_EVENT_LEN);
}

ui_pointer_hook* ui_server_set_pointer_hook(ui_pointer_hook* hook) {
  g_hook.store(hook);
  return hook;
}

int ui_server_event_handler(ui_object* obj, ui_event* event, void*) {
  ui_app* app = reinterpret_cast<ui_app*>(obj);
  switch (event->code) {
    case UI_EVENT_APP_CREATE:
    case UI_EVENT_APP_DESTROY:
      Registration(app, event);
      return 1;
    case UI_EVENT_WIN_CREATE:
      Ack(event, ui_wintree_create(event));
      return 1;
    case UI_EVENT_WIN_DESTROY: {
      ui_server_window* r = ui_wintree_find(static_cast<ui_object*>(event->target));
      // The pointer window goes with its window or with an ancestor of it.
      if (r != nullptr && ui_wintree_is_below(g_pointer_win, r)) g_pointer_win = nullptr;
      Ack(event, ui_wintree_destroy(static_cast<ui_object*>(event->target)));
      return 1;
    }
    case UI_EVENT_WIN_SHOW:
      Ack(event, ui_wintree_show(event));
      return 1;
    case UI_EVENT_WIN_HIDE:
      Ack(event, ui_wintree_hide(event));
      return 1;
    case UI_EVENT_WIN_ACTIVATE: {
      ui_server_window* r = ui_wintree_find(static_cast<ui_object*>(event->target));
      Ack(event, r != nullptr ? ui_wintree_bring_to_front(r) : -1);
      return 1;
    }
    case UI_EVENT_WIN_MOVE:
      Ack(event, ui_wintree_move(event));
      return 1;
    case UI_EVENT_WIN_SET_RECT:
      ui_wintree_set_rect(static_cast<ui_object*>(event->target),
                          &reinterpret_cast<ui_event_win_rect*>(event)->rect);
      return 1;
    case UI_EVENT_WIN_MODAL_ENTER:
      Ack(event, ui_wintree_set_modal(event));
      return 1;
    case UI_EVENT_SET_MANAGER:
      if (g_manager != nullptr || event->target == nullptr) {
        ui_ack_event(event, 1);
      } else {
        g_manager = static_cast<ui_app*>(event->target);
        ui_ack_event(event, 0);
      }
      return 1;
    case UI_EVENT_PAINT_BEGIN:
    case UI_EVENT_APP_MESSAGE:
      return 1;
    case UI_EVENT_UPDATE:
      ui_display_update(nullptr, &event->rect);
      return 1;
    case UI_EVENT_WATCH_RECT_ADD:
      ui_wintree_add_watch_rect(static_cast<ui_object*>(event->target),
                                &reinterpret_cast<ui_event_win_rect*>(event)->rect);
      return 1;
    case UI_EVENT_POINTER_MOTION:
      PointerMotion(reinterpret_cast<ui_event_pointer*>(event));
      return 1;
    case UI_EVENT_POINTER_BUTTON:
      PointerButton(reinterpret_cast<ui_event_pointer*>(event));
      return 1;
    case UI_EVENT_KEY:
      Key(event);
      return 1;
    case UI_EVENT_POINTER_INPUT:
      RawPointer(event);
      return 1;
    default:
      printf("UI: wrong event sent to server: %d\n", event->code);
      // A synchronous sender of an unknown code is refused, not left waiting.
      if (event->ack != nullptr) ui_ack_event(event, 1);
      return 0;
  }
}
