// Top-level windows (class "win"): the targets of an application's window
// events.  A window belongs to the application of the thread that created
// it; events addressed to it reach its handler through that application's
// loop while it is listed there and not closed.
//
// What is here is what the camera application needs: a full-screen window
// with a key filter, an event handler, a font and a background colour.
#pragma once
#include <stdint.h>

#include "ui/ui_class.h"
#include "ui/ui_event.h"
#include "ui/ui_rect.h"

struct ui_app;
struct ui_font;
struct ui_win;

// Styles.
#define UI_WIN_STYLE_NO_TITLE 0x02
#define UI_WIN_STYLE_NO_BORDER 0x04
// State bits (UI_WIN_STATE_CLOSED is the application's, ui_app.h).
#define UI_WIN_STATE_VISIBLE 0x01

// Key filter: called with each key event before the window handles it.
typedef int (*ui_win_key_fn)(ui_win* win, ui_event* event);

struct ui_win {
  ui_object obj;  // class "win"
  ui_app* app;    // the owning application
  ui_win* parent;
  char* title;
  ui_rect rect;
  uint32_t style;
  uint32_t state;     // UI_WIN_STATE_*
  uint32_t bg_color;  // background colour word; 0x00FFFFFF is transparent
  ui_font* font;      // NULL: the current font
  ui_win_key_fn onkey;
};

extern const ui_class _ui_win;

// A hidden window of the calling thread's application; NULL without one or
// when out of memory.
ui_win* ui_win_create(ui_win* parent, const char* title, const ui_rect* rect, uint32_t style);
// The same over the screen rectangle.
ui_win* ui_win_create_fullscreen(ui_win* parent, const char* title, uint32_t style);
ui_win* ui_win_set_onkey(ui_win* win, ui_win_key_fn filter);
// Shows the window; modal is not supported.  0, -1 for NULL.
int ui_win_show(ui_win* win, int modal);
// Closes the window: hidden, and no more events reach it.  0, -1 for NULL.
int ui_win_close(ui_win* win);
// Unlists and frees the window (on its application's thread).  0, -1 for NULL.
int ui_win_destroy(ui_win* win);
// The default handling of class "win": 1 for the events it takes.
int ui_win_event_handler(ui_object* obj, ui_event* event, void* extra);
