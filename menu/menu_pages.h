// Drawing of the menu pages: the page area inside the menu window, the four
// kinds of line every page is made of (entry, setting, footer, text) and the
// whole-page repaint in English or GBK Chinese.  Runs on "ui_menu"; the key
// handling (menu_keys.h) asks for a repaint after every change.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "ui/ui_dc.h"

// Lays the page area out in the menu window: 24 columns when chinese is
// set, else 28; (cell height + 4) x 14 high; centred.  The geometry goes to
// the context.
void menu_layout(cam_context* ctx, const ui_rect* win_rect, int chinese);
// The page geometry kept in the context.
struct menu_geometry {
  int32_t width, height, left, top;
};
menu_geometry menu_get_geometry(cam_context* ctx);

// Repaints the page with the selected row marked: window cleared, every line
// drawn again.  Nothing without a window or a drawing context.  0.
int menu_page_repaint(int page, int row);
// Draws the page into dc, whose own rectangle is win_rect (what the repaint
// does between taking and releasing the window's context).
void menu_page_draw(cam_context* ctx, ui_dc* dc, const ui_rect* win_rect, int page, int row);

// The lines of a page (line 0 the title, 13 the footer).
void menu_draw_entry(ui_dc* dc, int align, int x, int line, int row, int selected, const char* text);
void menu_draw_setting(ui_dc* dc, int x, int line, int row, int selected, const char* label, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
void menu_draw_footer(ui_dc* dc, int x, int line, int limit, const char* left, const char* centre, const char* right);
void menu_draw_text(ui_dc* dc, const char* text, const ui_rect* rect, int selected);

// 1 when a staged setting (IR Address, Address, Protocol, Baudrate, Video
// Format, Smart Mode) waits for its confirmation, else 0.
int menu_has_pending_system_change(void);
// Notices drawn over the page: the one-push notice (done: its second text)
// and the restore notice on a cleared window (english: whatever the
// Language).
void menu_show_one_push_notice(int done);
void menu_show_restore_notice(int english);

// Upper-cases text in place; the bytes of GBK characters are left alone.
void menu_upper_gbk(char* text);
// 1 when the menu draws Chinese texts on this page.
int menu_page_is_chinese(cam_context* ctx, int page);
