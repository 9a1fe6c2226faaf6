// Drawing contexts: the one surface through which the toolkit draws.  Every
// primitive reaches pixels only through the eight operations of a DC's
// engine, so the same drawing code serves three kinds of target: a screen DC
// (a wholly visible widget, drawn straight onto the display and clipped by
// its extent), a client DC (embedded in every widget, clipped box by box by
// its clip region) and a memory DC (an off-screen buffer of its own format).
#pragma once
#include <stdint.h>

#include "ui/ui_fb_ops.h"
#include "ui/ui_rect.h"
#include "ui/ui_region.h"

struct ui_font;
struct ui_widget;
struct ui_win;
struct ui_display;

// The toolkit's named colours.
extern const ui_color black;
extern const ui_color white;
extern const ui_color red;
extern const ui_color high_light;
extern const ui_color dark_grey;
extern const ui_color light_grey;
extern const ui_color default_foreground;
extern const ui_color default_background;

#define UI_BKMODE_OPAQUE 0x0001  // clear bits of glyphs and one-bit bitmaps get the background

struct ui_dc_attr {
  ui_color foreground;  // lines, points, text, bitmaps
  ui_color background;  // fill_rect
  uint16_t bk_mode;     // UI_BKMODE_*
  uint16_t align;       // ui_rect_align flags, for ui_dc_draw_text
  ui_font* font;        // NULL: the current font
};

enum ui_dc_kind { UI_DC_SCREEN = 0, UI_DC_CLIENT = 1, UI_DC_MEMORY = 2 };

struct ui_dc_engine;
struct ui_dc {
  int32_t kind;  // ui_dc_kind
  const ui_dc_engine* engine;
};

// All coordinates are the DC's own: (0, 0) is the widget's top-left corner
// for screen and client DCs, the buffer's first pixel for memory DCs.
struct ui_dc_engine {
  void (*draw_pixel)(ui_dc* dc, int x, int y);               // foreground
  void (*set_pixel)(ui_dc* dc, int x, int y, ui_color color);
  void (*vline)(ui_dc* dc, int x, int y1, int y2);           // foreground
  void (*hline)(ui_dc* dc, int x1, int x2, int y);           // foreground
  void (*fill_rect)(ui_dc* dc, const ui_rect* rect);         // background
  // A row of pixels in the display's (memory DCs: the DC's own) format.
  void (*put_row)(ui_dc* dc, int x1, int x2, int y, const void* pixels);
  // Copies pixels of src from point into rect of dst (see ui_dc_mem.cpp).
  void (*blit)(ui_dc* src, const ui_point* point, ui_dc* dst, ui_rect* rect);
  int (*release)(ui_dc* dc);  // frees what the DC owns; 1 for its own kind
};

extern const ui_dc_engine dc_hw_engine;
extern const ui_dc_engine dc_client_engine;

// A screen DC, made for one painting pass of a wholly visible widget.
struct ui_dc_hw {
  ui_dc hdr;
  ui_widget* widget;
  ui_display* display;
};

// A memory DC: owns its pixels (stride * height bytes, rows top to bottom).
struct ui_dc_mem {
  ui_dc hdr;
  ui_dc_attr attr;
  uint8_t format;
  uint16_t width;
  uint16_t height;
  uint16_t stride;  // width * bytes per pixel
  uint8_t* pixels;
};

// Memory DCs.  NULL when memory runs out or width * bytes per pixel does not
// fit the 16-bit stride.  Pixels start zeroed.
ui_dc* ui_dc_mem_create(int format, int width, int height);
ui_dc* ui_dc_mem_create_screen(int width, int height);
// Same format, size and pixels, default attributes; NULL for other kinds.
ui_dc* ui_dc_mem_clone(ui_dc* dc);
void* ui_dc_mem_get_pixels(ui_dc* dc);
int ui_dc_mem_get_format(ui_dc* dc);
void ui_dc_mem_destroy(ui_dc* dc);

// Any DC.
ui_dc_attr* ui_dc_get_attr(ui_dc* dc);  // NULL for an unknown kind
void ui_dc_set_attr(ui_dc* dc, const ui_dc_attr* attr);
void ui_dc_get_rect(ui_dc* dc, ui_rect* rect);  // (0, 0, width, height)
int ui_dc_get_format(ui_dc* dc);                // 0 for an unknown kind
void ui_dc_point_to_screen(ui_dc* dc, ui_point* point);
void ui_dc_rect_to_screen(ui_dc* dc, ui_rect* rect);
// 1 when the DC can be drawn on: a memory DC with pixels, a widget DC whose
// widget has a top-level window.
int ui_dc_ready(ui_dc* dc);

// Widget DCs.
ui_dc* ui_widget_get_dc(ui_widget* widget);  // NULL: do not paint now
void ui_widget_release_dc(ui_dc* dc);
// For a window that is destroyed: DCs still taken on it no longer count, and
// a painting pass it left open ends.
void ui_widget_abandon_dcs(ui_win* win);
void ui_dc_client_init(ui_dc* dc);
ui_dc* ui_dc_hw_create(ui_widget* widget);
ui_dc* ui_widget_client_dc(ui_widget* widget);

// What the widget DCs need of the widget and window records.  The widget
// base fills it in (ui_dc_set_widget_access); without it, widgets get no DC.
struct ui_dc_widget_access {
  ui_win* (*toplevel)(ui_widget* widget);
  ui_widget* (*parent)(ui_widget* widget);
  int (*visible)(ui_widget* widget);             // state flag 0x001
  const ui_rect* (*extent)(ui_widget* widget);   // screen coordinates
  ui_region* (*clip)(ui_widget* widget);         // screen coordinates
  ui_dc_attr* (*attr)(ui_widget* widget);
  ui_dc* (*client_dc)(ui_widget* widget);        // the embedded client DC
  ui_widget* (*from_client_dc)(ui_dc* dc);       // the widget around it
  int* (*paint_count)(ui_win* win);
  int (*active)(ui_win* win);                    // state 0x04
  ui_region* (*visible_region)(ui_win* win);
  const ui_rect* (*win_extent)(ui_win* win);
};
void ui_dc_set_widget_access(const ui_dc_widget_access* access);
