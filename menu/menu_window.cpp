// The menu window (menu_window.h).
//
// The window's context is an off-screen copy of the window's area of the
// display: taken, it holds what the display shows there, so a notice drawn
// over a page keeps the page; released, it goes back to the frame buffer and
// the area is brought to the output.
#include "menu/menu_window.h"

#include <string.h>

#include "menu/menu_view.h"
#include "ui/ui_display.h"
#include "ui/ui_draw.h"

namespace {

struct WindowDc {
  ui_dc* mem = nullptr;
  ui_rect screen = {};  // the window's area in screen coordinates
};
WindowDc g_dc;

// Copies rows between the display's frame buffer and the memory context,
// clipped to the display.
void CopyArea(ui_dc* mem, const ui_rect& area, bool to_display) {
  ui_display* d = ui_display_get();
  uint8_t* fb = static_cast<uint8_t*>(ui_display_get_framebuffer(d));
  auto* m = reinterpret_cast<ui_dc_mem*>(mem);
  if (fb == nullptr || m->pixels == nullptr || d->format != m->format) return;
  int bytes = (d->bpp + 7) / 8;
  int x1 = area.x1 < 0 ? 0 : area.x1, x2 = area.x2 > d->width ? d->width : area.x2;
  int y1 = area.y1 < 0 ? 0 : area.y1, y2 = area.y2 > d->height ? d->height : area.y2;
  if (x2 <= x1 || y2 <= y1) return;
  size_t run = static_cast<size_t>(x2 - x1) * bytes;
  for (int y = y1; y < y2; y++) {
    uint8_t* screen = fb + static_cast<size_t>(y) * d->stride + static_cast<size_t>(x1) * bytes;
    uint8_t* own = m->pixels + static_cast<size_t>(y - area.y1) * m->stride + static_cast<size_t>(x1 - area.x1) * bytes;
    if (to_display) {
      memcpy(screen, own, run);
    } else {
      memcpy(own, screen, run);
    }
  }
}

}  // namespace

ui_win* menu_window_create(ui_win* parent, const ui_rect* rect, ui_font* font) {
  ui_win* win = ui_win_create(parent, "MenuWindow", rect, UI_WIN_STYLE_NO_TITLE | UI_WIN_STYLE_NO_BORDER);
  if (win == nullptr) return nullptr;
  ui_object_set_event_handler(&win->obj, demo_menu_win_event_handler);
  win->font = font;
  win->bg_color = 0x00FFFFFF;
  ui_win_show(win, 0);
  return win;
}

void menu_window_destroy(ui_win* win) {
  if (win == nullptr) return;
  // The area the window leaves is transparent again.
  ui_dc* dc = menu_window_get_dc(win);
  if (dc != nullptr) {
    ui_rect r;
    ui_dc_get_rect(dc, &r);
    ui_dc_get_attr(dc)->background = 0x00FFFFFF;
    ui_dc_fill_rect(dc, &r);
    menu_window_release_dc(dc);
  }
  ui_win_close(win);
  ui_win_destroy(win);
}

void menu_window_get_rect(ui_win* win, ui_rect* rect) {
  if (win == nullptr || rect == nullptr) return;
  *rect = {0, 0, static_cast<int16_t>(win->rect.x2 - win->rect.x1), static_cast<int16_t>(win->rect.y2 - win->rect.y1)};
}

ui_dc* menu_window_get_dc(ui_win* win) {
  if (win == nullptr || (win->state & UI_WIN_STATE_VISIBLE) == 0 || g_dc.mem != nullptr) return nullptr;
  ui_dc* mem = ui_dc_mem_create_screen(win->rect.x2 - win->rect.x1, win->rect.y2 - win->rect.y1);
  if (mem == nullptr) return nullptr;
  ui_dc_attr* attr = ui_dc_get_attr(mem);
  attr->font = win->font;
  attr->background = win->bg_color;
  attr->foreground = white;
  g_dc.mem = mem;
  g_dc.screen = win->rect;
  CopyArea(mem, g_dc.screen, false);
  return mem;
}

void menu_window_release_dc(ui_dc* dc) {
  if (dc == nullptr || dc != g_dc.mem) return;
  CopyArea(dc, g_dc.screen, true);
  ui_display_update(ui_display_get(), &g_dc.screen);
  ui_dc_mem_destroy(dc);
  g_dc.mem = nullptr;
}
