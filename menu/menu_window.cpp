// The menu window (menu_window.h): a child window of "UiWindow" without
// title bar and border; its pages are drawn through the window's widget
// drawing context, whose release flushes the window's area to the display.
#include "menu/menu_window.h"

#include "menu/menu_view.h"
#include "ui/ui_widget.h"

ui_win* menu_window_create(ui_win* parent, const ui_rect* rect, ui_font* font) {
  ui_win* win = ui_win_create(parent, "MenuWindow", rect, UI_WIN_STYLE_NO_TITLE | UI_WIN_STYLE_NO_BORDER);
  if (win == nullptr) return nullptr;
  ui_object_set_event_handler(&win->obj, demo_menu_win_event_handler);
  win->attr.font = font;
  win->attr.background = 0x00FFFFFF;
  ui_win_show(win, 0);
  return win;
}

void menu_window_destroy(ui_win* win) {
  if (win == nullptr) return;
  ui_win_close(win);
  ui_win_destroy(win);
}

void menu_window_get_rect(ui_win* win, ui_rect* rect) {
  if (win != nullptr) ui_widget_get_rect(win, rect);
}

ui_dc* menu_window_get_dc(ui_win* win) { return win != nullptr ? ui_widget_get_dc(win) : nullptr; }

void menu_window_release_dc(ui_dc* dc) {
  if (dc != nullptr) ui_widget_release_dc(dc);
}
