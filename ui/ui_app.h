// Applications: the unit of event processing.  An application is bound to
// the toolkit thread that created it and owns a private message queue; its
// thread runs a nestable event loop handing each event to the application's
// handler.  Other threads reach it only by posting events (never waiting) or
// by synchronous sends (waiting for the reply).
#pragma once
#include <stdint.h>

#include "ui/ui_class.h"
#include "ui/ui_event.h"
#include "ui/ui_msgq.h"
#include "ui/ui_thread.h"

// State word: set while no event loop of the application runs.
#define UI_APP_STOPPED 0x04
// Window state bit of a closed window (read through ui_app_add_target).
#define UI_WIN_STATE_CLOSED 0x02

typedef int (*ui_app_idle_fn)(ui_app* app, void* arg);

// Something events may be addressed to (a window or a UI timer) that lives
// while it is listed with its application.
struct ui_app_target {
  void* object;
  const uint32_t* win_state;  // a window's state word, NULL for other targets
};

struct ui_app {
  ui_object obj;
  char* name;
  uint32_t state;      // UI_APP_STOPPED while no loop runs
  uint16_t depth;      // nested loops running
  uint16_t exit_code;  // set by ui_app_exit
  ui_thread* thread;
  ui_msgq* queue;
  alignas(8) uint8_t recv[UI_EVENT_MAX];  // the loop receives into this record
  ui_object* main_win;
  ui_app_idle_fn idle;
  // Live targets of the application's events: events for anything not listed
  // here are dropped rather than handed to freed memory.  Touched only by the
  // application's own thread.
  ui_app_target* targets;
  int target_count;
  int target_room;
  ui_list link;  // in the list of live applications
  // Posts refused in the burst under way (timer expiries aside) and the
  // burst's start (monotonic ms), under the global lock: a full queue is
  // reported once per burst, with its count at its end.
  uint32_t lost;
  int64_t lost_since;
  int slot;  // the queue's key slot (ui_app_set_queue_path), 0 for a private queue
};

extern const ui_class _ui_application;
const ui_class* ui_app_class(void);

// Applications created from now on key their queues with ftok of the
// device-side path (an existing folder of the program's own) and a slot
// number 1..32, the lowest one free in the process, so a program that
// starts its applications in one order gets the same keys at every start
// and removes what a killed run left.  A queue of such a key that exists is
// taken for a dead run's and removed: the program runs one at a time per
// path (ptzd claims its root before anything else).  NULL (the default):
// private queues.  Call it before the toolkit starts.
void ui_app_set_queue_path(const char* device_path);

// Creates an application bound to the calling toolkit thread, with its own
// queue, and registers it with the UI server when one runs.  NULL on failure
// (also on a thread not made by ui_thread_create).
ui_app* ui_app_create(const char* name);
// 0; non-zero (nothing changed) while a loop runs or when the server refuses
// to unregister it.  Synchronous events still queued are answered with a
// failure, so no sender waits for ever.
int ui_app_destroy(ui_app* app);
// The calling thread's application, or NULL.
ui_app* ui_app_self(void);
// Runs a (nested) event loop until ui_app_exit ends it; returns the exit code.
int ui_app_run(ui_app* app);
void ui_app_loop(ui_app* app);
// Ends the innermost loop with code; nothing at depth 0.
void ui_app_exit(ui_app* app, int code);
// Posts UI_EVENT_APP_DESTROY: the innermost loop ends with code 0.
int ui_app_close(ui_app* app);
// The same close for a stop that joins the application's thread next, so the
// close must reach the loop: while the queue is full it waits until the
// application's thread has made room.  0, or -3 when the application is gone
// or its queue refused the close for another reason ("send event to %s
// failed"); to the calling thread's own application it does not wait.
int ui_app_close_wait(ui_app* app);
// Posts UI_EVENT_APP_ACTIVATE: the main window is shown.
int ui_app_activate(ui_app* app);
ui_app* ui_app_set_main_win(ui_app* app, ui_object* win);
ui_object* ui_app_get_main_win(ui_app* app);
ui_app* ui_app_set_onidle(ui_app* app, ui_app_idle_fn idle);
ui_app_idle_fn ui_app_get_onidle(ui_app* app);

// The default event handler of applications.
int ui_app_event_handler(ui_object* obj, ui_event* event, void* extra);
// Hands the event to its target window: 0 without a target; 1 (dropped)
// when the target is not a live window of this application, not of exactly
// class "win", or closed; else the window handler's result.
int ui_app_dispatch_to_win(ui_app* app, ui_event* event);

// Lists a target of the application's events.  Windows give their state
// word so closed windows are skipped.  0, or -1 when out of memory.
int ui_app_add_target(ui_app* app, void* object, const uint32_t* win_state);
// Removes it (a removed main window is forgotten too).
void ui_app_remove_target(ui_app* app, void* object);
int ui_app_has_target(const ui_app* app, const void* object);

// Queues a copy of length bytes of event without waiting.  0, or -3 when the
// queue refused it or the application no longer exists ("send event to %s
// failed", silent for UI_EVENT_TIMER).
int ui_post_event(ui_app* app, ui_event* event, int length);
// The urgent path: sends nothing; 0.
int ui_post_event_urgent(ui_app* app, ui_event* event, int length);
// Sends and waits for the reply: 0 (reply 0), -1 (other reply) or -3 (not
// sent).  Never to the calling thread's own application.
int ui_send_event_sync(ui_app* app, ui_event* event, int length);
// Replies to a synchronously sent event; 0.
int ui_ack_event(ui_event* event, int32_t result);
// Receives on the calling thread's application: 0, -1 (no application),
// -3 (receive failed); the non-waiting form gives -2 when empty.
int ui_recv_event(void* buffer, int length);
int ui_recv_event_nowait(void* buffer, int length);
// Receives until an event of code arrives and copies length bytes of it to
// destination; the others are handled meanwhile.  0 or -1.
int ui_recv_event_filter(int32_t code, void* destination, int length);
