// Makes the glyph data of the toolkit's fonts (ui/ui_font_data.cpp) from
// free fonts with FreeType:
//   fontgen <out.cpp> <mono.ttf> <sans-bold.ttf> <cjk.ttc>
// The ASCII fonts come from the monospaced font, thresholded to one bit per
// pixel; the menu fonts draw digits, capitals and symbols with the bold sans
// font and the Chinese characters with the CJK font, as 4-bit palette cells
// (white ramp with a one-pixel black outline on a transparent ground).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/ui_font_data.h"

namespace {

// Coverage (0-255) of a cell.
struct Cell {
  int w, h;
  std::vector<uint8_t> cov;
  Cell(int width, int height) : w(width), h(height), cov(static_cast<size_t>(width) * height, 0) {}
  uint8_t At(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : cov[y * w + x]; }
};

// A face at the largest pixel size whose line fits the height and whose
// widest probe character fits the width.
struct Face {
  FT_Face face = nullptr;
  int baseline = 0;  // from the cell's top
};

bool Fit(FT_Face face, int max_w, int max_h, const std::vector<uint32_t>& probes, Face* out, int cell_h) {
  for (int px = max_h; px > 4; --px) {
    FT_Set_Pixel_Sizes(face, 0, px);
    const int asc = static_cast<int>(face->size->metrics.ascender >> 6);
    const int desc = static_cast<int>(-face->size->metrics.descender >> 6);
    if (asc + desc > max_h) continue;
    int widest = 0;
    for (uint32_t c : probes) {
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
      widest = std::max(widest, static_cast<int>(face->glyph->advance.x >> 6));
    }
    if (widest > max_w) continue;
    out->face = face;
    out->baseline = (cell_h - (asc + desc)) / 2 + asc;
    return true;
  }
  return false;
}

// Renders c into a cell, centred horizontally on its advance.
Cell Render(const Face& f, uint32_t c, int w, int h, bool mono) {
  Cell cell(w, h);
  const FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Char(f.face, c, flags) != 0) return cell;
  const FT_GlyphSlot g = f.face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  const int adv = static_cast<int>(g->advance.x >> 6);
  const int left = (w - adv) / 2 + g->bitmap_left;
  const int top = f.baseline - g->bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned col = 0; col < bm.width; ++col) {
      const int x = left + static_cast<int>(col), y = top + static_cast<int>(r);
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const uint8_t* row = bm.buffer + static_cast<long>(r) * bm.pitch;
      const uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[col / 8] >> (7 - col % 8)) & 1) * 255 : row[col];
      cell.cov[y * w + x] = v;
    }
  return cell;
}

void AscGlyph(const Face& f, uint32_t c, int w, int h, std::vector<uint8_t>* out) {
  const Cell cell = Render(f, c, w, h, true);
  const int bytes = (w - 1) / 8 + 1;
  for (int y = 0; y < h; ++y)
    for (int b = 0; b < bytes; ++b) {
      uint8_t v = 0;
      for (int k = 0; k < 8; ++k)
        if (8 * b + k < w && cell.At(8 * b + k, y) >= 128) v |= static_cast<uint8_t>(0x80 >> k);
      out->push_back(v);
    }
}

void PaletteGlyph(const Face& f, uint32_t c, int w, int h, std::vector<uint8_t>* out) {
  // One pixel of margin on each side keeps room for the outline.
  Cell inner = c == 0 ? Cell(w - 2, h - 2) : Render(f, c, w - 2, h - 2, false);
  Cell cell(w, h);
  for (int y = 0; y < inner.h; ++y)
    for (int x = 0; x < inner.w; ++x) cell.cov[(y + 1) * w + x + 1] = inner.At(x, y);
  std::vector<uint8_t> rows(static_cast<size_t>(16) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = cell.At(x, y);
      int index = 0;
      if (v >= 40) {
        index = 2 + (v * 13 + 127) / 255;
      } else {
        for (int dy = -1; dy <= 1 && index == 0; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (cell.At(x + dx, y + dy) >= 96) index = 1;
      }
      rows[y * 16 + x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
  out->insert(out->end(), rows.begin(), rows.end());
}

// The code point of each palette glyph (0: blank glyph 0).
std::vector<uint32_t> PaletteCodes() {
  std::vector<uint32_t> codes(kUiPaletteGlyphs, 0);
  for (int i = 0; i < 10; ++i) codes[1 + i] = '0' + i;
  for (int i = 0; i < 26; ++i) codes[11 + i] = 'A' + i;
  // Symbols; the lower-case letters are the menu's signs: a the degree
  // unit, s the row marker, o a circle, b back, u/d/l/r arrows.
  for (int i = 0; ui_palette_glyph_symbols[i] != '\0'; ++i) {
    uint32_t c = static_cast<uint8_t>(ui_palette_glyph_symbols[i]);
    switch (c) {
      case 'a': c = 0x00B0; break;
      case 's': c = 0x25BA; break;
      case 'o': c = 0x25CB; break;
      case 'b': c = 0x21B5; break;
      case 'u': c = 0x2191; break;
      case 'd': c = 0x2193; break;
      case 'l': c = 0x2190; break;
      case 'r': c = 0x2192; break;
      default: break;
    }
    codes[37 + i] = c;
  }
  iconv_t cd = iconv_open("UTF-32LE", "GBK");
  for (int i = 0; i < 232; ++i) {
    char in[2] = {static_cast<char>(ui_palette_glyph_gbk_list[i][0]), static_cast<char>(ui_palette_glyph_gbk_list[i][1])};
    char* src = in;
    uint32_t cp = 0;
    char* dst = reinterpret_cast<char*>(&cp);
    size_t left = 2, room = 4;
    iconv(cd, &src, &left, &dst, &room);
    codes[58 + i] = cp;
  }
  iconv_close(cd);
  return codes;
}

void Emit(FILE* out, const char* name, const std::vector<uint8_t>& data) {
  fprintf(out, "\nconst uint8_t %s[%zu] = {", name, data.size());
  for (size_t i = 0; i < data.size(); ++i) fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n" : "", data[i]);
  fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: fontgen <out.cpp> <mono.ttf> <sans-bold.ttf> <cjk.ttc>\n");
    return 2;
  }
  FT_Library lib;
  FT_Face mono, bold, cjk;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, argv[2], 0, &mono) != 0 ||
      FT_New_Face(lib, argv[3], 0, &bold) != 0 || FT_New_Face(lib, argv[4], 0, &cjk) != 0) {
    fprintf(stderr, "fontgen: cannot open the fonts\n");
    return 1;
  }
  FILE* out = fopen(argv[1], "w");
  if (out == nullptr) {
    perror("fontgen");
    return 1;
  }
  fprintf(out,
          "// Generated by tools/fontgen from DejaVu Sans Mono, DejaVu Sans Bold and\n"
          "// WenQuanYi Micro Hei (see ui_font_data.LICENSE.md).  Do not edit.\n"
          "#include \"ui/ui_font_data.h\"\n");

  const struct {
    const char* name;
    int w, h;
  } asc[] = {{"ui_font_asc16_bitmap", 8, 16}, {"ui_font_asc24_bitmap", 12, 24}, {"ui_font_asc32_bitmap", 16, 32},
             {"ui_font_asc40_bitmap", 20, 40}, {"ui_font_asc48_bitmap", 24, 48}};
  for (const auto& a : asc) {
    Face f;
    if (!Fit(mono, a.w, a.h, {'M', 'W', '@'}, &f, a.h)) return 1;
    std::vector<uint8_t> data;
    for (uint32_t c = 0x20; c <= 0x7E; ++c) AscGlyph(f, c, a.w, a.h, &data);
    Emit(out, a.name, data);
  }

  const std::vector<uint32_t> codes = PaletteCodes();
  const struct {
    const char* name;
    int w, h;
  } pal[] = {{"ui_menu_glyphs_24x32", 24, 32}, {"ui_menu_glyphs_32x42", 32, 42}};
  for (const auto& p : pal) {
    // Latin letters and signs as tall as the cell allows; the square Chinese
    // characters as wide as the cell.
    Face latin, han;
    if (!Fit(bold, p.w - 2, p.h - 2, {'M', 'W', '0', 0x25BA}, &latin, p.h - 2) ||
        !Fit(cjk, p.w - 2, p.h - 2, {0x8BBE, 0x6297, 0x6A21}, &han, p.h - 2))
      return 1;
    std::vector<uint8_t> data;
    for (int g = 0; g < kUiPaletteGlyphs; ++g) {
      const uint32_t c = codes[g];
      const Face& f = g >= 58 ? han : latin;
      // A glyph missing from the font stays blank.
      PaletteGlyph(f, c != 0 && FT_Get_Char_Index(f.face, c) != 0 ? c : 0, p.w, p.h, &data);
    }
    Emit(out, p.name, data);
  }
  FT_Done_Face(mono);
  FT_Done_Face(bold);
  FT_Done_Face(cjk);
  FT_Done_FreeType(lib);
  return fclose(out) == 0 ? 0 : 1;
}
