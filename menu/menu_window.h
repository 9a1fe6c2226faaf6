// The menu window "MenuWindow" and the drawing context its pages are drawn
// through.  The pages take the window's context, draw the whole page and
// release it, which brings the window's area to the display.
#pragma once
#include "ui/ui_dc.h"
#include "ui/ui_rect.h"
#include "ui/ui_win.h"

// Creates "MenuWindow" (style 6, transparent background, the menu font) as
// a child of parent at rect (screen coordinates) and shows it; NULL when it
// cannot be created.
ui_win* menu_window_create(ui_win* parent, const ui_rect* rect, ui_font* font);
// Closes and destroys it.
void menu_window_destroy(ui_win* win);
// The window's own rectangle (0, 0, width, height).
void menu_window_get_rect(ui_win* win, ui_rect* rect);
// The window's drawing context (the toolkit's widget DC), NULL when it
// cannot be drawn now; release brings what was drawn to the display.
ui_dc* menu_window_get_dc(ui_win* win);
void menu_window_release_dc(ui_dc* dc);
