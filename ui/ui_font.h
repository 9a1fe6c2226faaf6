// Fonts: a named record with a size and an engine that measures (and, with
// the drawing contexts, draws) text, and the toolkit's current font.  Text
// is a byte string: a byte below 0x80 is one ASCII character, a byte with
// the high bit set starts a two-byte GBK character.
//
// What is here is the palette font of the on-screen menu (cells of 4-bit
// palette indexes) with its text extent, and the current font.
#pragma once
#include <stdint.h>

#include "ui/ui_rect.h"

struct ui_font;
struct ui_dc;

// Font engine, in this order; a NULL slot is skipped.
struct ui_font_engine {
  int (*attach)(ui_font* font, ui_font** link);
  int (*init)(ui_font* font, int a, int b);
  int (*detach)(ui_font* font);
  int (*draw_text)(ui_font* font, ui_dc* dc, const char* text, int length, ui_rect* rect);
  int (*extent)(ui_font* font, const char* text, ui_rect* rect);
};

struct ui_font {
  char* name;
  int32_t size;      // nominal height in pixels (the cell height of a palette font)
  int32_t refcount;  // 1 for a new font
  const ui_font_engine* engine;
  void* data;        // the engine's data
  ui_font* next;     // in the font registry
};

// Palette font data: 4-bit glyph cells, 16 bytes per row, and a pointer to
// the pointer to its 16 ARGB colours.
struct ui_palette_font_data {
  int32_t width;   // cell width, at most 32
  int32_t height;  // cell height
  int32_t row_bytes;
  int32_t glyph_bytes;
  const uint32_t* const* palette;
  const uint8_t* bitmap;
};

extern const ui_font_engine bmp_palette_font_engine;

// Creates and registers a palette font ("[%08u:%03u]UI: font %s create");
// NULL when out of memory.
ui_font* ui_palette_font_create(const char* name, int width, int height, const uint32_t* const* palette,
                                const uint8_t* bitmap);
// Unregisters and frees a font made by ui_palette_font_create.  The current
// font is not changed: make another font current first.
void ui_font_destroy(ui_font* font);
// The current font (NULL when none).
ui_font* ui_font_get_current(void);
// Makes font current ("[%08u:%03u]UI: set font size to %d").
void ui_font_set_current(ui_font* font);
// The text's extent (0, 0, width, height); all 0 without an engine.
void ui_font_get_extent(ui_font* font, const char* text, ui_rect* rect);
