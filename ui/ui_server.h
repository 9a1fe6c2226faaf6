// The UI server: the application "ui" on its own toolkit thread "ui", which
// alone owns the window tree, the pointer window and the cursor.  Other
// threads reach it only by events: applications register with it, windows
// are created, shown, moved and destroyed by synchronous events that it
// acknowledges, painted rectangles are flushed through it to the display
// device, and raw pointer input and keys are routed by it to the
// application of the right window.
#pragma once
#include <stdint.h>

struct ui_app;
struct ui_event;
struct ui_object;

// Transforms of raw pointer coordinates: (x, y) -> the new coordinate.
typedef int (*ui_pointer_transform_fn)(int x, int y);
struct ui_pointer_hook {
  uint32_t reserved;
  ui_pointer_transform_fn x;  // NULL: x unchanged
  ui_pointer_transform_fn y;  // NULL: y unchanged
};

// Starts the thread "ui" and waits until its application exists.  0, or -1
// when the thread or the application could not be made.
int ui_server_start(void);
// Body of the thread "ui"; arg is the start handshake.
void* ui_server_entry(void* arg);
// Ends the server loop (UI_EVENT_APP_DESTROY without reply, waiting for
// room while the server's queue is full) and joins the thread.  0.
int ui_server_stop(void);
// The server application; NULL while the server does not run.
ui_app* ui_server_get_app(void);
// Sets the server application as the rest of the toolkit sees it; the
// server thread does it, tests playing the server may too.
void ui_server_set_app(ui_app* app);
// Posts to the server: ui_post_event's result, or -1 after "post when
// server is not running".
int ui_server_post_event(ui_event* event, int size);
// Sends synchronously: 0 when the server answered 0, -1 otherwise, -6 when
// the server is not running.
int ui_server_send_sync(ui_event* event, int size);
// Posts raw pointer input (UI_EVENT_POINTER_INPUT): state 1 released,
// 3 moved, other values pressed.
int ui_server_post_pointer(int state, int x, int y);
// Posts a key to the server (UI_EVENT_KEY without a target), which hands it
// to the application of the active window: key[0] non-zero for a release,
// key[1] the key code, key[2] and key[3] passed on as they are.
// ui_server_post_event's result.
int ui_server_post_key(const uint16_t key[4]);
// Makes app the manager application: from then on the server forwards the
// registrations of other applications (UI_EVENT_APP_CREATE and
// UI_EVENT_APP_DESTROY, still waiting for their reply) to it, and the
// manager answers each through its reply object.  The manager is forgotten
// when its own application ends.  0; -1 when a manager exists already or
// app is NULL; -6 when the server does not run.
int ui_server_set_manager(ui_app* app);
// Installs the transforms of raw pointer input (NULL removes them); returns
// hook.
ui_pointer_hook* ui_server_set_pointer_hook(ui_pointer_hook* hook);
// The server's event switch.
int ui_server_event_handler(ui_object* obj, ui_event* event, void* extra);
