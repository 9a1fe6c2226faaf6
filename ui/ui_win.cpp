#include "ui/ui_win.h"

#include <stdlib.h>
#include <string.h>

#include "ui/ui_app.h"
#include "ui/ui_init.h"

namespace {
void WinCtor(ui_object* obj) {
  ui_win* win = reinterpret_cast<ui_win*>(obj);
  obj->handler = ui_win_event_handler;
  win->bg_color = 0x00FFFFFF;
}

void WinDtor(ui_object* obj) {
  ui_win* win = reinterpret_cast<ui_win*>(obj);
  free(win->title);
  win->title = nullptr;
}
}  // namespace

const ui_class _ui_win = {"win", &_ui_object, WinCtor, WinDtor, sizeof(ui_win)};

ui_win* ui_win_create(ui_win* parent, const char* title, const ui_rect* rect, uint32_t style) {
  ui_app* app = ui_app_self();
  if (app == nullptr) return nullptr;
  ui_win* win = reinterpret_cast<ui_win*>(ui_object_create(&_ui_win));
  if (win == nullptr) return nullptr;
  win->title = strdup(title != nullptr ? title : "");
  if (win->title == nullptr || ui_app_add_target(app, win, &win->state) != 0) {
    ui_object_destroy(&win->obj);
    return nullptr;
  }
  win->app = app;
  win->parent = parent;
  win->style = style;
  if (rect != nullptr) win->rect = *rect;
  return win;
}

ui_win* ui_win_create_fullscreen(ui_win* parent, const char* title, uint32_t style) {
  ui_rect screen;
  ui_get_screen_rect(&screen);
  return ui_win_create(parent, title, &screen, style);
}

ui_win* ui_win_set_onkey(ui_win* win, ui_win_key_fn filter) {
  if (win != nullptr) win->onkey = filter;
  return win;
}

int ui_win_show(ui_win* win, int /*modal*/) {
  if (win == nullptr) return -1;
  win->state |= UI_WIN_STATE_VISIBLE;
  return 0;
}

int ui_win_close(ui_win* win) {
  if (win == nullptr) return -1;
  win->state = (win->state & ~UI_WIN_STATE_VISIBLE) | UI_WIN_STATE_CLOSED;
  return 0;
}

int ui_win_destroy(ui_win* win) {
  if (win == nullptr) return -1;
  ui_app_remove_target(win->app, win);
  ui_object_destroy(&win->obj);
  return 0;
}

int ui_win_event_handler(ui_object* obj, ui_event* event, void* extra) {
  switch (event->code) {
    case UI_EVENT_PAINT:
      // Nothing of the window itself to paint: its background is the
      // transparent colour word or is filled by its owner's handler.
      return 1;
    case UI_EVENT_WIN_SHOW:
      return ui_win_show(reinterpret_cast<ui_win*>(obj), 0) == 0;
    case UI_EVENT_WIN_CLOSE:
      return ui_win_close(reinterpret_cast<ui_win*>(obj)) == 0;
    default:
      return ui_object_default_handler(obj, event, extra);
  }
}
