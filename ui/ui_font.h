// Fonts: a named record with a size and an engine that draws and measures
// text through a drawing context, a registry of fonts and the current font
// (the default of new widgets and memory DCs).  Text is a byte string: a
// byte below 0x80 is one ASCII character, a run of bytes with the high bit
// set holds two-byte GBK characters.
//
// Two engines: the ASCII bitmap engine of the five built-in fonts
// ui_font_asc16 ... ui_font_asc48 (one bit per pixel, 0x20 to 0x7E; GBK runs
// go to a registered font named "hz" of the same size), and the palette
// engine of fonts made at run time from 4-bit cells and 16 colours (digits,
// capitals, 21 symbols and 232 GBK characters).
#pragma once
#include <stdint.h>

#include "ui/ui_fb_ops.h"
#include "ui/ui_rect.h"

struct ui_font;
struct ui_dc;

// Font engine, in this order; a NULL slot is skipped.
struct ui_font_engine {
  int (*attach)(ui_font* font, ui_font** link);  // after entering the registry
  int (*init)(ui_font* font, int a, int b);      // after attach, with 0, 0
  int (*detach)(ui_font* font);                  // before leaving the registry
  // Draws at most length bytes from rect's top-left, moving rect->x1 right
  // by each glyph drawn.
  int (*draw_text)(ui_font* font, ui_dc* dc, const char* text, int length, ui_rect* rect);
  // Writes the text's extent (0, 0, width, height).
  int (*extent)(ui_font* font, const char* text, ui_rect* rect);
};

struct ui_font {
  char* name;
  int32_t size;      // nominal height in pixels; lookups compare its low 16 bits
  int32_t refcount;  // 1 for the built-in fonts and a new palette font
  const ui_font_engine* engine;
  void* data;        // ui_asc_font_data or ui_palette_font_data
  ui_font* next;     // link of the font registry
};

// ASCII bitmap font: one bit per pixel, MSB first, rows padded to bytes.
// Without a width table glyph c starts at bitmap + row bytes * (c - first) *
// height; with one at bitmap + offsets[c - first].
struct ui_asc_font_data {
  const uint8_t* bitmap;
  const uint8_t* widths;    // one width per glyph, or NULL (fixed width)
  const uint32_t* offsets;  // byte offset of each glyph, with widths
  uint16_t width;           // cell width
  uint16_t height;          // cell height
  uint8_t first;
  uint8_t last;
};

// Palette font: glyph g starts at bitmap + g * glyph_bytes; each row is 16
// bytes of 4-bit palette indexes (high nibble first), so cells are at most
// 32 pixels wide.  The palette is read through its pointer at every glyph.
struct ui_palette_font_data {
  uint16_t width;
  uint16_t height;
  uint16_t row_bytes;    // 16
  uint16_t glyph_bytes;  // 16 * height
  const ui_color* const* palette;
  const uint8_t* bitmap;
};

// Glyphs of a palette font: 0 to 289.
#define UI_PALETTE_FONT_GLYPHS 290

extern const ui_font_engine ui_asc_font_engine;
extern const ui_font_engine bmp_palette_font_engine;
extern ui_font ui_font_asc16;
extern ui_font ui_font_asc24;
extern ui_font ui_font_asc32;
extern ui_font ui_font_asc40;
extern ui_font ui_font_asc48;

// The colours and glyph cells of the on-screen menu's palette fonts "24x32"
// and "32x42".
extern const ui_color* const ui_menu_font_palette;
extern const uint8_t ui_menu_glyphs_24x32[];
extern const uint8_t ui_menu_glyphs_32x42[];

// The shared row buffer of the palette engine (one per thread here, so two
// threads may draw palette text at once).
extern thread_local uint8_t ui_font_row_buffer[4096];

// Registers the five ASCII fonts and makes ui_font_asc16 current.
int ui_font_system_init(void);
// Unregisters the ASCII fonts and clears the current font.
int ui_font_system_exit(void);
void ui_font_register(ui_font* font);
void ui_font_unregister(ui_font* font);  // nothing when not registered
// The first font of that name (16 bytes compared) and size (low 16 bits),
// its reference count raised; NULL when none.  Pair with ui_font_release.
ui_font* ui_font_find(const char* name, int size);
// Lowers the reference count; at 0 the font is unregistered (not freed).
void ui_font_release(ui_font* font);
// The current font (NULL before ui_font_system_init, after its exit).
ui_font* ui_font_get_current(void);
// Makes font current ("[%08u:%03u]UI: set font size to %d").
void ui_font_set_current(ui_font* font);
// Draws length bytes of text from rect's top-left; rect->x1 ends where the
// next glyph would start.
int ui_font_draw_text(ui_font* font, ui_dc* dc, const char* text, int length, ui_rect* rect);
// The text's extent (0, 0, width, height); all 0 without an engine.
void ui_font_get_extent(ui_font* font, const char* text, ui_rect* rect);
int ui_font_get_string_width(ui_font* font, const char* text);

// Creates and registers a palette font ("[%08u:%03u]UI: font %s create");
// NULL when out of memory or when the cell is wider than 32 or 0 high.
ui_font* ui_palette_font_create(const char* name, int width, int height, const ui_color* const* palette,
                                const uint8_t* bitmap);
// Unregisters and frees a font made by ui_palette_font_create.  The current
// font is not changed: a caller destroying the current font makes another
// font current first.
void ui_font_destroy(ui_font* font);

// Palette glyph of an ASCII byte, and of a GBK pair (0 when it has none).
int ui_palette_glyph_index(uint8_t c);
int ui_palette_glyph_index_gbk(uint8_t lead, uint8_t trail);

// Colour to display pixel formats 5, 6, 7, 8, 10 and 11.
uint16_t ui_color_to_argb4444(ui_color c);
uint16_t ui_color_to_argb1555(ui_color c);
uint16_t ui_color_to_rgb565(ui_color c);
uint16_t ui_color_to_bgr565(ui_color c);
uint32_t ui_color_to_rgb888(ui_color c);
uint32_t ui_color_to_argb8888(ui_color c);
