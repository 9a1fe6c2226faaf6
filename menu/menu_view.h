// The menu view: opening and closing the menu window over the video, the
// 100 ms status poll of the camera application (pan/tilt motion and
// position items, the OSD position line and the message line's time-out)
// and the handlers of the host notices 285, 287 and 289.  Runs on "ui_menu".
#pragma once
#include "src/cam_context.h"
#include "src/cam_msg.h"

struct ui_object;
struct ui_event;
struct ui_timer;

// Open and close the menu window; the application state follows (2 while
// the menu is shown, 1 after).  0.
int menu_view_enter(void);
int menu_view_exit(void);
// The menu window's handler: its paint draws nothing (pages are drawn by
// the keys); every other event goes to the window's default handling.
int demo_menu_win_event_handler(ui_object* win, ui_event* event, void* extra);
// The 100 ms view timer.
void menu_view_timeout(ui_timer* timer, void* arg);

// Handlers of the camera messages of the menu view.
void menu_on_preset_report(cam_context* ctx, const cam_msg* msg);  // 285
void menu_reapply_mirror(cam_context* ctx, const cam_msg* msg);    // 287
int menu_item_set_by_msg(cam_context* ctx, const cam_msg* msg);    // 289
// Messages 285, 287 and 289 from the switch.
void cam_view_message(cam_context* ctx, cam_msg* msg);
