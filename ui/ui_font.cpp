#include "ui/ui_font.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "ui/ui_kobject.h"
#include "ui/ui_log.h"

namespace {
// The registry (guarded by the global lock) and the current font.
ui_font* g_fonts = nullptr;
std::atomic<ui_font*> g_current{nullptr};

// A palette font is one block: the font record followed by its data.
struct PaletteFontBlock {
  ui_font font;
  ui_palette_font_data data;
};

int PaletteExtent(ui_font* font, const char* text, ui_rect* rect) {
  const ui_palette_font_data* d = static_cast<const ui_palette_font_data*>(font->data);
  int chars = 0;
  for (const char* p = text; p != nullptr && *p != '\0'; chars++) {
    // A byte with the high bit set starts a two-byte character; a lone lead
    // byte at the end counts as one character.
    if ((static_cast<uint8_t>(*p) & 0x80) != 0 && p[1] != '\0') {
      p += 2;
    } else {
      p += 1;
    }
  }
  rect->x1 = 0;
  rect->y1 = 0;
  rect->x2 = static_cast<int16_t>(chars * d->width);
  rect->y2 = static_cast<int16_t>(d->height);
  return 0;
}

void Register(ui_font* font) {
  ui_lock();
  font->next = nullptr;
  ui_font** tail = &g_fonts;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = font;
  ui_unlock();
  if (font->engine->attach != nullptr) font->engine->attach(font, &font->next);
  if (font->engine->init != nullptr) font->engine->init(font, 0, 0);
}

void Unregister(ui_font* font) {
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
}  // namespace

const ui_font_engine bmp_palette_font_engine = {nullptr, nullptr, nullptr, nullptr, PaletteExtent};

ui_font* ui_palette_font_create(const char* name, int width, int height, const uint32_t* const* palette,
                                const uint8_t* bitmap) {
  PaletteFontBlock* block = static_cast<PaletteFontBlock*>(calloc(1, sizeof(PaletteFontBlock)));
  char* copy = strdup(name != nullptr ? name : "");
  if (block == nullptr || copy == nullptr) {
    free(block);
    free(copy);
    UI_LOG_INFO("failed to allocate structs\n");
    return nullptr;
  }
  block->data.width = width;
  block->data.height = height;
  block->data.row_bytes = 16;
  block->data.glyph_bytes = 16 * height;
  block->data.palette = palette;
  block->data.bitmap = bitmap;
  block->font.name = copy;
  block->font.size = height;
  block->font.refcount = 1;
  block->font.engine = &bmp_palette_font_engine;
  block->font.data = &block->data;
  Register(&block->font);
  UI_LOG_INFO("UI: font %s create\n", copy);
  return &block->font;
}

void ui_font_destroy(ui_font* font) {
  if (font == nullptr) return;
  UI_LOG_INFO("UI: font %s destroy\n", font->name);
  Unregister(font);
  free(font->name);
  free(reinterpret_cast<PaletteFontBlock*>(font));
}

ui_font* ui_font_get_current(void) { return g_current.load(); }

void ui_font_set_current(ui_font* font) {
  g_current.store(font);
  UI_LOG_INFO("UI: set font size to %d\n", font != nullptr ? font->size : 0);
}

void ui_font_get_extent(ui_font* font, const char* text, ui_rect* rect) {
  if (rect == nullptr) return;
  *rect = {0, 0, 0, 0};
  if (font == nullptr || font->engine == nullptr || font->engine->extent == nullptr) return;
  font->engine->extent(font, text, rect);
}
