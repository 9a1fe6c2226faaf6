// The camera application: one UI application, "UiAPP", on its own thread
// "ui_menu", executes everything the camera control service does after
// start-up (camera messages, keys, menu painting, the menu view poll, tour,
// countdown and action poll).  Other threads reach it only through the two
// posting functions here.
#pragma once
#include <stdint.h>

#include "src/cam_msg.h"
#include "src/kbd_event.h"
#include "ui/ui_event.h"

struct ui_thread;
struct ui_object;
struct cam_sync_request;

// Event 257: the header, then the camera message copied whole.
struct menu_cam_event {
  ui_event hdr;
  cam_msg msg;
};
static_assert(sizeof(menu_cam_event) <= UI_EVENT_MAX, "a camera message fits an application's queue");

// Starts "ui_menu" and returns once it has set itself up (or failed to):
// 0, -1 when the thread could not be made.
int menu_app_start(void);
// Ends the application's loop and joins the thread; 0.
int menu_app_stop(void);
// The thread record of "ui_menu", NULL when it does not exist.
ui_thread* menu_app_thread(void);

// While the application is not running (state 0) the message is executed at
// once on the caller's thread (0); with no application: -1 and a log line;
// otherwise the post's result (0, or -3 when the queue refused it).
int menu_post_cam_msg(cam_msg* msg);
int menu_post_key(kbd_event* event);

// The handler of the window "UiWindow".
int demo_menu_event_handler(ui_object* win, ui_event* event, void* extra);

// The firmware version of the status pages: the first line of /ipc/qelh
// (at most 15 characters, line end removed; "0.0.00" for an empty file), or
// the camera's firmware version when the file is missing.
const char* menu_firmware_version_text(void);
// Forgets the cached text, so the next call reads the file again.
void menu_firmware_version_forget(void);

// Items 302, 303, 304 on "ui_menu": execute, store the result, wake the caller.
int menu_sync_item_set(cam_sync_request* request);
int menu_sync_item_get_info(cam_sync_request* request);
int menu_sync_item_set_info(cam_sync_request* request);
