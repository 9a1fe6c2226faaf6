// The title-bar widget: paints the frame through the default look and turns
// a press and release of button 1 on the close box into a close of the
// window.
#include "ui/ui_wintitle.h"

#include <stdio.h>

#include "ui/ui_look.h"
#include "ui/ui_win.h"

const ui_class _ui_wintitle = {"wintitle", &_ui_widget, ui_wintitle_ctor, nullptr, sizeof(ui_widget)};
const ui_class* ui_wintitle_class(void) { return &_ui_wintitle; }

void ui_wintitle_ctor(ui_object* obj) {
  ui_widget* w = reinterpret_cast<ui_widget*>(obj);
  obj->handler = ui_wintile_event_handler;
  w->state = 0;
  w->attr.align = UI_ALIGN_VCENTER;
}

ui_widget* ui_wintitle_create(ui_win* window) {
  ui_widget* w = ui_widget_create(&_ui_wintitle);
  if (w != nullptr) w->toplevel = window;
  return w;
}

void ui_wintitle_destroy(ui_widget* title) { ui_widget_destroy(title); }

namespace {

// Close box: a press inside marks it pressed; a release inside while
// pressed closes the window; any other release lifts it.
int CloseBox(ui_widget* title, ui_event* event) {
  ui_win* win = ui_widget_window(title);
  if (win == nullptr || !(win->style & UI_WIN_STYLE_CLOSE_BOX)) return 1;
  const ui_event_pointer* p = reinterpret_cast<const ui_event_pointer*>(event);
  if (!(p->buttons & UI_BUTTON_LEFT)) return 1;
  const ui_rect& e = title->extent;
  const ui_rect hit = {static_cast<int16_t>(e.x2 - UI_WINTITLE_CLOSE_RIGHT), static_cast<int16_t>(e.y1 + UI_WINTITLE_CLOSE_TOP),
                       static_cast<int16_t>(e.x2 - UI_WINTITLE_CLOSE_RIGHT + UI_WINTITLE_CLOSE_SIZE),
                       static_cast<int16_t>(e.y1 + UI_WINTITLE_CLOSE_TOP + UI_WINTITLE_CLOSE_SIZE)};
  const bool inside = ui_rect_contains_point(&hit, p->x, p->y) == 0;
  if (p->buttons & UI_BUTTON_RELEASED) {
    if ((win->win_state & UI_WIN_STATE_CLOSE_PRESSED) && inside) {
      win->win_state &= ~UI_WIN_STATE_CLOSE_PRESSED;
      ui_win_close(win);
      return 1;
    }
    win->win_state &= ~UI_WIN_STATE_CLOSE_PRESSED;
  } else if (inside) {
    win->win_state |= UI_WIN_STATE_CLOSE_PRESSED;
  } else {
    return 1;
  }
  ui_look_draw_frame(title);
  return 1;
}

}  // namespace

int ui_wintile_event_handler(ui_object* obj, ui_event* event, void* extra) {
  ui_widget* title = reinterpret_cast<ui_widget*>(obj);
  switch (event->code) {
    case UI_EVENT_PAINT:
      printf("%s: UI_EVENT_PAINT\n", "ui_wintile_event_handler");
      ui_look_draw_frame(title);
      return 0;
    case UI_EVENT_POINTER_BUTTON:
      return CloseBox(title, event);
    default:
      return ui_widget_event_handler(obj, event, extra);
  }
}
