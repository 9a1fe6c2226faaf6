/*
 * Holds the font registry, a singly linked list in registration order whose every change and every
 * lookup runs under the global lock, and the current font, an atomic pointer read without that
 * lock. ui_font_draw_text and ui_font_get_extent dispatch to the font's engine. The ASCII engine
 * draws one-bit glyphs pixel by pixel and hands each run of high-bit bytes to an "hz" font of the
 * same size, found at the start of the call and released at its end. The palette engine turns each
 * 4-bit cell row into native pixels in the thread's row buffer and writes the whole row at once.
 * Palette fonts are one heap block, font record and data together, registered on creation.
 */
#include "ui/ui_font.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "ui/ui_dc.h"
#include "ui/ui_font_data.h"
#include "ui/ui_kobject.h"
#include "ui/ui_log.h"
#include "ui/ui_pixel.h"
#include "ui/ui_pixel_format.h"

namespace {
// The registry (guarded by the global lock) and the current font.
ui_font* g_fonts = nullptr;
// Atomic so ui_font_get_current needs no lock; the registry list itself is only touched under
// ui_lock.
std::atomic<ui_font*> g_current{nullptr};

// The menu's 16 colours: transparent, the black outline, then grey rising
// to white for the glyph's coverage.
constexpr ui_color kMenuColors[16] = {
    0x00000000, 0xFF000000, 0xFF121212, 0xFF242424, 0xFF363636, 0xFF494949, 0xFF5B5B5B, 0xFF6D6D6D,
    0xFF929292, 0xFFA4A4A4, 0xFFB6B6B6, 0xFFC8C8C8, 0xFFDBDBDB, 0xFFEDEDED, 0xFFF6F6F6, 0xFFFFFFFF,
};

// A palette font is one block: the font record followed by its data.
struct PaletteFontBlock {
  // The font must stay the block's first member: ui_font_destroy casts the font pointer back to
  // the block to free it.
  ui_font font;
  ui_palette_font_data data;
};

// Bytes with the high bit set from text, at most limit.
int HighRun(const uint8_t* p, int limit) {
  int n = 0;
  while (n < limit && (p[n] & 0x80) != 0) ++n;
  // Stops at the first byte below 0x80, which includes the NUL, so a GBK run never runs past the
  // terminator.
  return n;
}
// Bytes below 0x80 that are not 0, at most limit.
int LowRun(const uint8_t* p, int limit) {
  int n = 0;
  while (n < limit && p[n] != 0 && (p[n] & 0x80) == 0) ++n;
  return n;
}

// --- ASCII engine -------------------------------------------------------------

const ui_asc_font_data* Asc(const ui_font* font) { return static_cast<const ui_asc_font_data*>(font->data); }

// A width table gives proportional advances; without one every glyph advances by the cell width,
// as do characters outside first ... last, which AscDrawChar skips while the text still moves on.
int AscAdvance(const ui_asc_font_data* d, uint8_t c) {
  // Outside the font's range a character advances by the cell width.
  if (d->widths != nullptr && c >= d->first && c <= d->last) return d->widths[c - d->first];
  return d->width;
}

void AscDrawChar(ui_font* font, ui_dc* dc, uint8_t c, const ui_rect* rect) {
  const ui_asc_font_data* d = Asc(font);
  if (c < d->first || c > d->last) return;
  const ui_dc_attr* attr = ui_dc_get_attr(dc);
  if (attr == nullptr) return;
  const bool opaque = (attr->bk_mode & UI_BKMODE_OPAQUE) != 0;
  const ui_color background = attr->background;
  const int glyph_w = d->widths != nullptr ? d->widths[c - d->first] : d->width;
  // Rows are padded to whole bytes: a 12-pixel glyph has (12 - 1) / 8 + 1 = 2 bytes per row.
  const int row_bytes = glyph_w > 0 ? (glyph_w - 1) / 8 + 1 : 0;
  const uint8_t* bits = d->offsets != nullptr ? d->bitmap + d->offsets[c - d->first]
                                              : d->bitmap + row_bytes * (c - d->first) * d->height;
  int w = glyph_w;
  // Cuts the glyph at the rectangle's right and bottom edges; the left and top are where drawing
  // starts.
  if (rect->x1 + w > rect->x2) w = rect->x2 - rect->x1;
  int h = d->height;
  if (rect->y1 + h > rect->y2) h = rect->y2 - rect->y1;
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = bits + r * row_bytes;
    for (int j = 0; j < w; ++j) {
      // Set bits draw in the DC's own pen colour through draw_pixel; clear bits are drawn only in
      // opaque mode, in the background colour, so transparent text leaves what is underneath.
      if ((row[j / 8] & (0x80 >> (j % 8))) != 0) {
        dc->engine->draw_pixel(dc, rect->x1 + j, rect->y1 + r);
      } else if (opaque) {
        dc->engine->set_pixel(dc, rect->x1 + j, rect->y1 + r, background);
      }
    }
  }
}

int AscDrawText(ui_font* font, ui_dc* dc, const char* text, int length, ui_rect* rect) {
  if (rect->y2 < rect->y1) return 0;
  const ui_asc_font_data* d = Asc(font);
  // Looked up once per call and released at the end, so the find's reference is always paired;
  // without an "hz" font the GBK runs are skipped without moving x1.
  ui_font* hz = ui_font_find("hz", font->size);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (rect->x1 < rect->x2 && length > 0) {
    const int j = HighRun(p, length);
    if (j > 0) {
      if (hz != nullptr) ui_font_draw_text(hz, dc, reinterpret_cast<const char*>(p), j, rect);
      length -= j;
      p += j;
    }
    int i = LowRun(p, length);
    // A NUL ends the text.
    if (j == 0 && i == 0) break;
    length -= i;
    for (; i > 0 && rect->x1 < rect->x2; --i, ++p) {
      AscDrawChar(font, dc, *p, rect);
      rect->x1 = static_cast<int16_t>(rect->x1 + AscAdvance(d, *p));
    }
    // Whatever count is left in i after the loop is the characters that no longer fit; length was
    // already reduced by the whole run, so they are skipped.
    p += i;  // characters cut at the rectangle's right edge
  }
  if (hz != nullptr) ui_font_release(hz);
  return 0;
}

int AscExtent(ui_font* font, const char* text, ui_rect* rect) {
  const ui_asc_font_data* d = Asc(font);
  int width = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
    width += (*p & 0x80) != 0 ? font->size / 2 : AscAdvance(d, *p);
  *rect = {0, 0, static_cast<int16_t>(width), static_cast<int16_t>(d->height)};
  return 0;
}

// --- Palette engine -----------------------------------------------------------

const ui_palette_font_data* Pal(const ui_font* font) { return static_cast<const ui_palette_font_data*>(font->data); }

void PaletteDrawGlyph(ui_font* font, ui_dc* dc, int glyph, const ui_rect* rect) {
  const ui_palette_font_data* d = Pal(font);
  // Drawing stops quietly when there is no palette or bitmap; the palette pointer is followed at
  // every glyph, so the owner may swap the colours it points to between draws.
  if (d->palette == nullptr || *d->palette == nullptr || d->bitmap == nullptr) return;
  int w = d->width;
  if (rect->x1 + w > rect->x2) w = rect->x2 - rect->x1;
  int h = d->height;
  if (rect->y1 + h > rect->y2) h = rect->y2 - rect->y1;
  // The row goes to put_row in the DC's own pixel format (the display's for
  // widget DCs).
  const int format = ui_dc_get_format(dc);
  const int bytes = ui_pixel_format_bytes(format);
  const ui_color* palette = *d->palette;
  const uint8_t* bits = d->bitmap + glyph * d->glyph_bytes;
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = bits + r * d->row_bytes;
    for (int j = 0; j < w; ++j) {
      // Two pixels share a byte, high nibble first: pixel 3 is the low nibble of row[1].
      const int index = j % 2 == 0 ? row[j / 2] >> 4 : row[j / 2] & 15;
      // Each index becomes a packed native pixel of the DC's format, bytes wide, so the row buffer
      // holds exactly what put_row expects.
      ui_pixel_store(ui_font_row_buffer + j * bytes, bytes, ui_color_pack(format, palette[index]));
    }
    dc->engine->put_row(dc, rect->x1, rect->x1 + w, rect->y1 + r, ui_font_row_buffer);
  }
}

int PaletteDrawText(ui_font* font, ui_dc* dc, const char* text, int length, ui_rect* rect) {
  if (rect->y2 < rect->y1) return 0;
  const int cell = Pal(font)->width;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (rect->x1 < rect->x2 && length > 0) {
    int j = HighRun(p, length);
    length -= j;
    while (j > 0 && rect->x1 < rect->x2) {
      // A lead byte without its trail byte draws glyph 0 and takes one byte.
      const int step = j >= 2 ? 2 : 1;
      PaletteDrawGlyph(font, dc, step == 2 ? ui_palette_glyph_index_gbk(p[0], p[1]) : 0, rect);
      rect->x1 = static_cast<int16_t>(rect->x1 + cell);
      p += step;
      j -= step;
    }
    p += j;
    int i = LowRun(p, length);
    // No low characters and no high run left means the NUL was reached.
    if (i == 0 && HighRun(p, length) == 0) break;  // NUL
    length -= i;
    for (; i > 0 && rect->x1 < rect->x2; --i, ++p) {
      PaletteDrawGlyph(font, dc, ui_palette_glyph_index(*p), rect);
      rect->x1 = static_cast<int16_t>(rect->x1 + cell);
    }
    p += i;
  }
  return 0;
}

int PaletteExtent(ui_font* font, const char* text, ui_rect* rect) {
  const ui_palette_font_data* d = Pal(font);
  int chars = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++chars) {
    // A lead byte directly before the NUL counts as one character.
    p += (*p & 0x80) != 0 && p[1] != 0 ? 2 : 1;
  }
  *rect = {0, 0, static_cast<int16_t>(chars * d->width), static_cast<int16_t>(d->height)};
  return 0;
}

constexpr ui_asc_font_data kAsc16 = {ui_font_asc16_bitmap, nullptr, nullptr, 8, 16, 0x20, 0x7E};
constexpr ui_asc_font_data kAsc24 = {ui_font_asc24_bitmap, nullptr, nullptr, 12, 24, 0x20, 0x7E};
constexpr ui_asc_font_data kAsc32 = {ui_font_asc32_bitmap, nullptr, nullptr, 16, 32, 0x20, 0x7E};
constexpr ui_asc_font_data kAsc40 = {ui_font_asc40_bitmap, nullptr, nullptr, 20, 40, 0x20, 0x7E};
constexpr ui_asc_font_data kAsc48 = {ui_font_asc48_bitmap, nullptr, nullptr, 24, 48, 0x20, 0x7E};
// Shared by all five built-in fonts; ui_font_find compares this name with 16 bytes of strncmp.
char kAscName[] = "asc";
}  // namespace

const ui_font_engine ui_asc_font_engine = {nullptr, nullptr, nullptr, AscDrawText, AscExtent};
const ui_font_engine bmp_palette_font_engine = {nullptr, nullptr, nullptr, PaletteDrawText, PaletteExtent};

ui_font ui_font_asc16 = {kAscName, 16, 1, &ui_asc_font_engine, const_cast<ui_asc_font_data*>(&kAsc16), nullptr};
ui_font ui_font_asc24 = {kAscName, 24, 1, &ui_asc_font_engine, const_cast<ui_asc_font_data*>(&kAsc24), nullptr};
ui_font ui_font_asc32 = {kAscName, 32, 1, &ui_asc_font_engine, const_cast<ui_asc_font_data*>(&kAsc32), nullptr};
ui_font ui_font_asc40 = {kAscName, 40, 1, &ui_asc_font_engine, const_cast<ui_asc_font_data*>(&kAsc40), nullptr};
ui_font ui_font_asc48 = {kAscName, 48, 1, &ui_asc_font_engine, const_cast<ui_asc_font_data*>(&kAsc48), nullptr};

const ui_color* const ui_menu_font_palette = kMenuColors;

// 4096 bytes is more than the widest row needs: 32 pixels of at most 4 bytes is 128.
thread_local uint8_t ui_font_row_buffer[4096];

int ui_palette_glyph_index(uint8_t c) {
  // Glyph layout: '0' to '9' are glyphs 1 to 10, 'A' to 'Z' are 11 to 36, the 21 symbols follow
  // from 37, the 232 GBK characters from 58, ending at 289.
  if (c >= '0' && c <= '9') return c - 47;
  if (c >= 'A' && c <= 'Z') return c - 54;
  // strchr also finds the string's terminator, so a NUL byte would otherwise map to the glyph just
  // past the last symbol.
  if (c != 0) {
    const char* s = strchr(ui_palette_glyph_symbols, c);
    if (s != nullptr) return 37 + static_cast<int>(s - ui_palette_glyph_symbols);
  }
  return 0;
}

int ui_palette_glyph_index_gbk(uint8_t lead, uint8_t trail) {
  // A linear search over the whole table; a pair not listed yields glyph 0.
  for (int i = 0; i < 232; ++i)
    if (ui_palette_glyph_gbk_list[i][0] == lead && ui_palette_glyph_gbk_list[i][1] == trail) return 58 + i;
  return 0;
}

uint16_t ui_color_to_argb4444(ui_color c) { return ui_pack_argb4444(c); }
uint16_t ui_color_to_argb1555(ui_color c) { return ui_pack_argb1555(c); }
uint16_t ui_color_to_rgb565(ui_color c) { return ui_pack_rgb565(c); }
uint16_t ui_color_to_bgr565(ui_color c) { return ui_pack_bgr565(c); }
uint32_t ui_color_to_rgb888(ui_color c) { return ui_pack_rgb888(c); }
// ui_color is already 0xAARRGGBB, so the value is returned as it is.
uint32_t ui_color_to_argb8888(ui_color c) { return c; }

int ui_font_system_init(void) {
  ui_lock();
  g_fonts = nullptr;
  ui_unlock();
  // Cleared before registering so that asc16 becomes current only once it is in the registry.
  g_current = nullptr;
  ui_font_register(&ui_font_asc16);
  ui_font_set_current(&ui_font_asc16);
  ui_font_register(&ui_font_asc24);
  ui_font_register(&ui_font_asc32);
  ui_font_register(&ui_font_asc40);
  ui_font_register(&ui_font_asc48);
  return 0;
}

int ui_font_system_exit(void) {
  for (ui_font* f : {&ui_font_asc16, &ui_font_asc24, &ui_font_asc32, &ui_font_asc40, &ui_font_asc48})
    ui_font_unregister(f);
  g_current = nullptr;
  return 0;
}

void ui_font_register(ui_font* font) {
  if (font == nullptr) return;
  ui_lock();
  // Cleared before linking so the new tail ends the list even if the record was linked before.
  font->next = nullptr;
  ui_font** tail = &g_fonts;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = font;
  ui_unlock();
  if (font->engine == nullptr) return;
  // The engine hooks run after the unlock, with the font already findable.
  if (font->engine->attach != nullptr) font->engine->attach(font, &font->next);
  if (font->engine->init != nullptr) font->engine->init(font, 0, 0);
}

void ui_font_unregister(ui_font* font) {
  if (font == nullptr) return;
  // The engine is detached first, while the font is still in the registry; unlinking an
  // unregistered font finds nothing and changes nothing.
  if (font->engine != nullptr && font->engine->detach != nullptr) font->engine->detach(font);
  ui_lock();
  for (ui_font** p = &g_fonts; *p != nullptr; p = &(*p)->next) {
    if (*p == font) {
      *p = font->next;
      break;
    }
  }
  ui_unlock();
}

ui_font* ui_font_find(const char* name, int size) {
  if (name == nullptr) return nullptr;
  ui_lock();
  ui_font* found = nullptr;
  for (ui_font* f = g_fonts; f != nullptr; f = f->next) {
    // Only the low 16 bits of the sizes are compared, so a size of 65552 matches 16.
    if (strncmp(f->name, name, 16) == 0 && static_cast<uint16_t>(f->size) == static_cast<uint16_t>(size)) {
      found = f;
      found->refcount++;
      break;
    }
  }
  ui_unlock();
  return found;
}

void ui_font_release(ui_font* font) {
  if (font == nullptr) return;
  ui_lock();
  const bool last = --font->refcount == 0;
  ui_unlock();
  // ui_font_unregister takes the lock itself, so it is called after the unlock.
  if (last) ui_font_unregister(font);
}

ui_font* ui_font_get_current(void) { return g_current.load(); }

void ui_font_set_current(ui_font* font) {
  g_current.store(font);
  UI_LOG_INFO("UI: set font size to %d\n", font != nullptr ? font->size : 0);
}

int ui_font_draw_text(ui_font* font, ui_dc* dc, const char* text, int length, ui_rect* rect) {
  if (font == nullptr || font->engine == nullptr || font->engine->draw_text == nullptr) return 0;
  if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
  return font->engine->draw_text(font, dc, text, length, rect);
}

void ui_font_get_extent(ui_font* font, const char* text, ui_rect* rect) {
  if (rect == nullptr) return;
  *rect = {0, 0, 0, 0};
  if (font == nullptr || font->engine == nullptr || font->engine->extent == nullptr || text == nullptr) return;
  font->engine->extent(font, text, rect);
}

int ui_font_get_string_width(ui_font* font, const char* text) {
  ui_rect r;
  ui_font_get_extent(font, text, &r);
  // Zero when the font has no engine, since ui_font_get_extent clears the rectangle first.
  return r.x2 - r.x1;
}

ui_font* ui_palette_font_create(const char* name, int width, int height, const ui_color* const* palette,
                                const uint8_t* bitmap) {
  // A glyph row holds 32 pixels: a wider cell would read past it.
  if (width <= 0 || width > 32 || height <= 0 || height > 0xFFF) return nullptr;
  PaletteFontBlock* block = static_cast<PaletteFontBlock*>(calloc(1, sizeof(PaletteFontBlock)));
  char* copy = strdup(name != nullptr ? name : "");
  if (block == nullptr || copy == nullptr) {
    free(block);
    free(copy);
    UI_LOG_INFO("failed to allocate structs\n");
    return nullptr;
  }
  block->data.width = static_cast<uint16_t>(width);
  block->data.height = static_cast<uint16_t>(height);
  // Fixed at 16 bytes, 32 nibbles, whatever the width; glyph_bytes is then 16 * height, at most 16
  // * 0xFFF = 65520, which fits its 16 bits.
  block->data.row_bytes = 16;
  block->data.glyph_bytes = static_cast<uint16_t>(16 * height);
  block->data.palette = palette;
  block->data.bitmap = bitmap;
  block->font.name = copy;
  block->font.size = height;
  // Starts at 1, so one ui_font_find and release pair brings it back to 1 and does not unregister
  // the font.
  block->font.refcount = 1;
  block->font.engine = &bmp_palette_font_engine;
  block->font.data = &block->data;
  ui_font_register(&block->font);
  UI_LOG_INFO("UI: font %s create\n", copy);
  return &block->font;
}

void ui_font_destroy(ui_font* font) {
  if (font == nullptr) return;
  UI_LOG_INFO("UI: font %s destroy\n", font->name);
  ui_font_unregister(font);
  free(font->name);
  // Valid only for a font from ui_palette_font_create, whose record is the start of the block; the
  // name freed above is the strdup copy.
  free(reinterpret_cast<PaletteFontBlock*>(font));
}
