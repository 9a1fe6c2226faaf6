// Top-level windows (class "win"): the container at the root of a widget
// tree and the unit the UI server manages.  A window has a frame (a 2-pixel
// border and a 20-pixel title bar, each optional, drawn by a title-bar
// widget), a client area given by its extent, a style, a state, a focus
// widget and callbacks, and belongs to the application of the thread that
// created it.  That thread alone creates, shows, hides, moves, closes and
// destroys it; every change that concerns the screen goes to the server as
// a synchronous event.  A modal show runs a nested event loop of the owner
// until the window is closed.
#pragma once
#include <stdint.h>

#include "ui/ui_widget.h"

struct ui_app;

// Styles.
#define UI_WIN_STYLE_NO_ACTIVATE 0x01  // never activated by the server
#define UI_WIN_STYLE_NO_TITLE 0x02
#define UI_WIN_STYLE_NO_BORDER 0x04
#define UI_WIN_STYLE_CLOSE_BOX 0x08
#define UI_WIN_STYLE_DESTROY_ON_CLOSE 0x20
#define UI_WIN_STYLE_TOPMOST 0x40
#define UI_WIN_STYLE_BOTTOM 0x80
#define UI_WIN_STYLE_DEFAULT 0x18

#define UI_WIN_BORDER 2
#define UI_WIN_TITLE_HEIGHT 20

// State bits (UI_WIN_STATE_CLOSED, 0x02, is named in ui_app.h).
#define UI_WIN_STATE_MODAL 0x01
#define UI_WIN_STATE_ACTIVE 0x04
#define UI_WIN_STATE_ON_SERVER 0x10
#define UI_WIN_STATE_IN_KEY_CHAIN 0x20
#define UI_WIN_STATE_CLOSE_PRESSED 0x40
// Inside a modal ui_win_show: a destroy waits for the show to return.
#define UI_WIN_STATE_IN_MODAL_SHOW 0x100

// Activation and deactivation: (window, event).
typedef int (*ui_win_focus_fn)(ui_win* win, ui_event* event);
// Close: (window, event, force); 0 refuses.
typedef int (*ui_win_close_fn)(ui_win* win, ui_event* event, int force);
// Keys that no widget of the focus chain took: (window, event, extra).
typedef int (*ui_win_key_fn)(ui_win* win, ui_event* event, void* extra);

struct ui_win : ui_container {
  int paint_count;      // widget DCs taken and not released
  ui_win* parent_win;   // parent window, NULL for a top-level one
  ui_region visible;    // the screen part the window may use (server's copy)
  ui_rect frame;        // client area plus border and title bar
  ui_widget* focus;     // receives keys first
  ui_app* app;          // owner
  uint16_t style;
  uint32_t win_state;   // UI_WIN_STATE_*
  ui_widget* capture;   // the widget that took the last button press
  char* title;
  ui_widget* titlebar;  // a ui_wintitle, NULL with both NO_TITLE and NO_BORDER
  ui_win_focus_fn onactivate;
  ui_win_focus_fn ondeactivate;
  ui_win_close_fn onclose;
  ui_win_key_fn onkey;
  int busy;  // calls of the window's handler under way
};

extern const ui_class _ui_win;
const ui_class* ui_win_class(void);
void ui_win_ctor(ui_object* obj);
void ui_win_dtor(ui_object* obj);

// A window created on the server, hidden; NULL when out of memory or when
// the server refused it.
ui_win* ui_win_create(ui_win* parent, const char* title, const ui_rect* rect, int style);
// The same over the screen rectangle.
ui_win* ui_win_create_fullscreen(ui_win* parent, const char* title, int style);
// 1 when created on the server (now or before), 0 after "create win: %s failed".
int ui_win_create_on_server(ui_win* win);
// 0 (not modal), the modal loop's code (modal = 1), -1 on failure.
int ui_win_show(ui_win* win, int modal);
void ui_win_end_modal(ui_win* win, int code);
void ui_win_hide(ui_win* win);
// 1 when closed, 0 when the close callback refused.
int ui_win_close(ui_win* win);
int ui_win_do_close(ui_win* win, ui_event* event, int force);
// Closes (by force) and frees the window and its widgets.  Inside the
// window's own modal show the free waits until that show returns.
void ui_win_destroy(ui_win* win);
void ui_win_move(ui_win* win, int x, int y);
int ui_win_raise(ui_win* win);
int ui_win_is_active(ui_win* win);
void ui_win_set_rect(ui_win* win, const ui_rect* rect);
ui_win* ui_win_set_onfocusin(ui_win* win, ui_win_focus_fn callback);
ui_win* ui_win_set_onfocusout(ui_win* win, ui_win_focus_fn callback);
ui_win* ui_win_set_onclose(ui_win* win, ui_win_close_fn callback);
ui_win* ui_win_set_onkey(ui_win* win, ui_win_key_fn callback);
void ui_win_set_title(ui_win* win, const char* title);
const char* ui_win_get_title(ui_win* win);
int ui_win_paint_client(ui_win* win);
void ui_win_update_clip(ui_win* win);
int ui_win_dispatch_button(ui_win* win, ui_event* event);
// Inside the toolkit: the window's focus widget and pointer capture are
// cleared when they lie in subtree (a subtree that is removed or destroyed).
void ui_win_forget(ui_win* win, ui_widget* subtree);
// The default handling of class "win" (1 for the events it takes, see the
// table in ui_win.cpp).
int ui_win_event_handler(ui_object* obj, ui_event* event, void* extra);
