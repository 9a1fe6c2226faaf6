// Text bytes (OSD titles and menu strings reach the fonts from settings and
// peers) through both font engines' extent and drawing into a small memory
// DC, and through the GBK and UTF-8 decoders.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ui/ui_charset.h"
#include "ui/ui_dc.h"
#include "ui/ui_draw.h"
#include "ui/ui_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    ui_font_system_init();
    ui_palette_font_create("24x32", 24, 32, &ui_menu_font_palette, ui_menu_glyphs_24x32);
    ui_palette_font_create("hz", 16, 16, &ui_menu_font_palette, ui_menu_glyphs_24x32);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  // First byte: font and alignment; the rest: the text, NUL-terminated.
  const uint8_t sel = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ui_font* fonts[] = {&ui_font_asc16, &ui_font_asc48, ui_font_find("24x32", 32)};
  ui_font* font = fonts[sel % 3];
  if (sel % 3 == 2) ui_font_release(font);

  ui_dc* dc = ui_dc_mem_create(sel & 0x80 ? 6 : 11, 64, 40);
  ui_dc_attr* attr = ui_dc_get_attr(dc);
  attr->font = font;
  attr->align = static_cast<uint16_t>((sel >> 2) & 0x0F);
  attr->bk_mode = (sel >> 6) & 1;
  const ui_rect r = {-8, -4, 60, 36};
  ui_dc_draw_text(dc, text.c_str(), &r);
  ui_rect placed = {0, 0, 64, 40};
  ui_font_draw_text(font, dc, text.data(), static_cast<int>(text.size()), &placed);
  ui_dc_mem_destroy(dc);

  std::vector<uint16_t> units(text.size() + 1);
  ui_gbk_to_unicode(units.data(), reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  const int count = static_cast<int>(text.size() % 8);
  std::vector<uint32_t> codes(count + 2);
  ui_utf8_to_ucs4(text.c_str(), codes.data(), count);
  return 0;
}
