// Fonts: the palette glyph index, text extents, clipping and advance of the
// engines, the registry's reference counts, the background mode of ASCII
// glyphs, GBK runs handed to a "hz" font, and golden pictures of the
// built-in fonts and the menu fonts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "golden_png.h"
#include "ui/ui_dc.h"
#include "ui/ui_draw.h"
#include "ui/ui_font.h"
#include "ui/ui_pixel.h"
#include "ui/ui_pixel_format.h"

namespace {

// GBK of two characters of the menu list and one outside it.
const char kShe[] = "\xC9\xE8";   // glyph 58
const char kKang[] = "\xBF\xB9";  // glyph 289
const char kHui[] = "\xBB\xE1";   // not in the list

struct Canvas {
  // A memory DC of format 11 by default, four bytes a pixel, drawing white. A null font makes text
  // fall back to the current font, as the alignment test shows.
  Canvas(int w, int h, int format = 11) : dc(ui_dc_mem_create(format, w, h)) {
    ui_dc_attr* a = ui_dc_get_attr(dc);
    a->foreground = white;
    a->font = nullptr;
  }
  ~Canvas() { ui_dc_mem_destroy(dc); }
  uint32_t At(int x, int y) const {
    // Treats the DC as a ui_dc_mem, so At and Row work only on DCs made by ui_dc_mem_create.
    const ui_dc_mem* m = reinterpret_cast<const ui_dc_mem*>(dc);
    const int bytes = ui_pixel_format_bytes(m->format);
    return ui_pixel_load(m->pixels + y * m->stride + x * bytes, bytes);
  }
  // Columns of row y that are not 0.
  std::string Row(int y) const {
    std::string s;
    const ui_dc_mem* m = reinterpret_cast<const ui_dc_mem*>(dc);
    for (int x = 0; x < m->width; ++x) s += At(x, y) != 0 ? '#' : '.';
    return s;
  }
  ui_dc* dc;
};

// The built-in fonts, registered for each test.
class Fonts : public ::testing::Test {
 protected:
  // Registering and unregistering per test keeps reference counts and the current font from
  // leaking between tests.
  void SetUp() override { ui_font_system_init(); }
  void TearDown() override { ui_font_system_exit(); }
};

// A palette font whose every pixel is palette index 1 (opaque red).
struct SolidFont {
  // Each byte 0x11 holds two 4-bit pixels of index 1. The 16 bytes per glyph row hold at most 32
  // pixels, which is why width 33 is refused below.
  SolidFont(const char* name, int w, int h) : cells(static_cast<size_t>(UI_PALETTE_FONT_GLYPHS) * 16 * h, 0x11) {
    // The font gets the address of colors_ptr, so later changes to colors, as in the pixel-format
    // test, show up in what it draws.
    font = ui_palette_font_create(name, w, h, &colors_ptr, cells.data());
  }
  // Destroying also unregisters the font, so find no longer returns it.
  ~SolidFont() { ui_font_destroy(font); }
  ui_color colors[16] = {0, 0xFFFF0000};
  const ui_color* colors_ptr = colors;
  std::vector<uint8_t> cells;
  ui_font* font;
};

TEST(PaletteGlyph, Index) {
  const struct {
    uint8_t c;
    int glyph;
  } ascii[] = {{'0', 1}, {'9', 10}, {'A', 11}, {'Z', 36}, {'/', 37}, {'%', 49}, {'a', 50},
               {'s', 51}, {'r', 57}, {' ', 0}, {'x', 0}, {'c', 0}, {0, 0}, {0x7F, 0}};
  // Digits map to glyphs 1..10 and capitals to 11..36, followed by a few signs and lower-case
  // letters. Any other byte, space included, gives 0.
  for (const auto& c : ascii) EXPECT_EQ(ui_palette_glyph_index(c.c), c.glyph) << c.c;
  const struct {
    const char* gbk;
    int glyph;
  } gbk[] = {{kShe, 58}, {"\xD6\xC3", 59}, {"\xC8\xEB", 79}, {kKang, 289}, {kHui, 0}, {"\xE8\xC9", 0}};
  // A GBK pair maps only in its own byte order; swapped bytes give 0.
  for (const auto& g : gbk)
    EXPECT_EQ(ui_palette_glyph_index_gbk(static_cast<uint8_t>(g.gbk[0]), static_cast<uint8_t>(g.gbk[1])), g.glyph);
}

TEST_F(Fonts, Extents) {
  SolidFont p24("24x32", 24, 32);
  const struct {
    ui_font* font;
    std::string text;
    int w, h;
  } cases[] = {
      {p24.font, std::string("AB") + kShe, 72, 32},
      {p24.font, "", 0, 32},
      {p24.font, "a\xC9", 48, 32},  // a lead byte before the NUL is one character
      {&ui_font_asc16, "Hi", 16, 16},
      {&ui_font_asc16, std::string("Hi") + kShe, 32, 16},
      {&ui_font_asc24, "Hi", 24, 24},
      {&ui_font_asc48, std::string(kShe) + "x", 72, 48},
  };
  // Each palette character, a GBK pair included, is one 24-pixel cell: A, B and the pair make 72.
  // asc16 gives an ASCII character 8 pixels and a pair 16: H, i and the pair make 32. Height is
  // the font's, even for empty text.
  for (const auto& c : cases) {
    ui_rect r = {5, 5, 5, 5};
    ui_font_get_extent(c.font, c.text.c_str(), &r);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y1, 0);
    EXPECT_EQ(r.x2, c.w) << c.text;
    EXPECT_EQ(r.y2, c.h) << c.text;
    EXPECT_EQ(ui_font_get_string_width(c.font, c.text.c_str()), c.w);
  }
  // A font with every field zero gives an empty rectangle at the origin, overwriting what r held.
  ui_font none = {};
  ui_rect r = {1, 2, 3, 4};
  ui_font_get_extent(&none, "abc", &r);
  EXPECT_TRUE(r.x1 == 0 && r.y1 == 0 && r.x2 == 0 && r.y2 == 0);
}

TEST_F(Fonts, PaletteTextIsCutAtTheRightEdgeAndAdvancesWholeCells) {
  SolidFont p24("24x32", 24, 32);
  Canvas c(80, 34);
  ui_rect r = {0, 0, 50, 32};
  // Three 24-pixel cells need 72 columns. Drawing stops at the right edge, x 50, but x1 still
  // advances by whole cells to 72.
  ui_font_draw_text(p24.font, c.dc, "ABC", 3, &r);
  EXPECT_EQ(r.x1, 72);
  EXPECT_EQ(c.Row(0), std::string(50, '#') + std::string(30, '.'));
  EXPECT_EQ(c.Row(31), c.Row(0));
  EXPECT_EQ(c.Row(32), std::string(80, '.'));

  // Upside-down rectangle: nothing drawn, rect unchanged.
  Canvas d(80, 34);
  ui_rect upside = {0, 10, 50, 5};
  // With y1 below y2 nothing is drawn, and x1 keeps its value.
  ui_font_draw_text(p24.font, d.dc, "ABC", 3, &upside);
  EXPECT_EQ(upside.x1, 0);
  EXPECT_EQ(d.Row(10), std::string(80, '.'));
}

TEST_F(Fonts, PaletteRunOfOddLengthDrawsGlyphZeroForTheLoneLeadByte) {
  SolidFont p8("8x4", 8, 4);
  Canvas c(64, 4);
  const char text[] = "\xC9\xE8\xC9" "A";
  ui_rect r = {0, 0, 64, 4};
  // C9 E8 is one glyph. The next C9 is followed by 'A', not a trail byte, so it takes a cell of
  // its own: three 8-pixel cells make 24.
  ui_font_draw_text(p8.font, c.dc, text, 4, &r);
  EXPECT_EQ(r.x1, 24);  // the pair, the lone lead byte, 'A'
  // length stops at the NUL as well.
  ui_rect s = {0, 0, 64, 4};
  ui_font_draw_text(p8.font, c.dc, "AB", 99, &s);
  EXPECT_EQ(s.x1, 16);
}

TEST_F(Fonts, PaletteRowsInEachPixelFormat) {
  SolidFont p("p", 2, 1);
  p.colors[1] = 0x80FF8040;
  const struct {
    int format;
    uint32_t want;
  } cases[] = {{5, 0x8F84}, {6, 0xFE08}, {7, 0xFC08}, {8, 0x441F}, {10, 0xFF8040}, {11, 0x80FF8040}};
  for (const auto& k : cases) {
    Canvas c(2, 1, k.format);
    ui_rect r = {0, 0, 2, 1};
    ui_font_draw_text(p.font, c.dc, "A", 1, &r);
    EXPECT_EQ(c.At(1, 0), k.want) << k.format;
  }
}

TEST_F(Fonts, CreateRefusesCellsTheRowsCannotHold) {
  static const ui_color* colors = nullptr;
  // Width 33 needs more than 16 bytes a row, and height 0 gives no rows; both are refused with
  // null.
  EXPECT_EQ(ui_palette_font_create("w", 33, 10, &colors, nullptr), nullptr);
  EXPECT_EQ(ui_palette_font_create("h", 10, 0, &colors, nullptr), nullptr);
}

TEST_F(Fonts, FindAndReleaseCountReferences) {
  EXPECT_EQ(ui_font_get_current(), &ui_font_asc16);
  ui_font* f = ui_font_find("asc", 24);
  ASSERT_EQ(f, &ui_font_asc24);
  // Registration holds one reference and find adds one, making 2; release drops it back.
  EXPECT_EQ(f->refcount, 2);
  ui_font_release(f);
  EXPECT_EQ(f->refcount, 1);
  // Sizes compare on their low 16 bits only.
  EXPECT_EQ(ui_font_find("asc", 24 + 0x10000), &ui_font_asc24);  // low 16 bits
  ui_font_release(&ui_font_asc24);
  EXPECT_EQ(ui_font_find("asc", 20), nullptr);
  EXPECT_EQ(ui_font_find("hz", 16), nullptr);
  {
    SolidFont p("24x32", 24, 32);
    // A palette font is found by its name and its height.
    EXPECT_EQ(ui_font_find("24x32", 32), p.font);
    // Drops the find's reference before SolidFont destroys the font.
    ui_font_release(p.font);
  }
  EXPECT_EQ(ui_font_find("24x32", 32), nullptr);  // destroyed: unregistered
  // After exit neither a current font nor any registered font remains. Init runs again so
  // TearDown's exit finds the system as in every other test.
  ui_font_system_exit();
  EXPECT_EQ(ui_font_get_current(), nullptr);
  EXPECT_EQ(ui_font_find("asc", 16), nullptr);
  ui_font_system_init();
}

TEST_F(Fonts, AsciiBackgroundModeDecidesTheClearBits) {
  for (int mode : {0, 1}) {
    Canvas c(8, 16);
    ui_dc_attr* a = ui_dc_get_attr(c.dc);
    a->background = 0xFF0000FF;
    const ui_rect all = {0, 0, 8, 16};
    ui_dc_fill_rect(c.dc, &all);
    a->background = 0xFF00FF00;
    // Mode 0 leaves the glyph's clear bits with the blue already there; mode 1 paints them with
    // the green background.
    a->bk_mode = static_cast<uint16_t>(mode);
    ui_rect r = all;
    ui_font_draw_text(&ui_font_asc16, c.dc, "-", 1, &r);
    EXPECT_EQ(r.x1, 8);
    int fg = 0, old = 0, bg = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t v = c.At(x, y);
        fg += v == white;
        old += v == 0xFF0000FF;
        bg += v == 0xFF00FF00;
      }
    EXPECT_GT(fg, 0);
    // 8 x 16 = 128 pixels: every pixel that is not foreground must be the old blue in mode 0 and
    // the new green in mode 1.
    EXPECT_EQ(mode == 0 ? old : bg, 128 - fg) << mode;
  }
}

TEST_F(Fonts, AsciiGbkRunsGoToTheHzFontOfTheSameSize) {
  const std::string text = std::string("A") + kShe + "B";
  {
    // No "hz" font: the pair is skipped without advancing.
    Canvas c(48, 16);
    ui_rect r = {0, 0, 48, 16};
    ui_font_draw_text(&ui_font_asc16, c.dc, text.c_str(), static_cast<int>(text.size()), &r);
    // Only A and B advance, 8 pixels each.
    EXPECT_EQ(r.x1, 16);
  }
  // A palette font named "hz" of height 16 is what asc16 hands its GBK pairs to.
  SolidFont hz("hz", 16, 16);
  Canvas c(48, 16);
  ui_rect r = {0, 0, 48, 16};
  ui_font_draw_text(&ui_font_asc16, c.dc, text.c_str(), static_cast<int>(text.size()), &r);
  // A takes 8, the pair 16 and B 8, giving 32, so the pair's red cell spans columns 8 to 23.
  EXPECT_EQ(r.x1, 32);
  EXPECT_EQ(c.At(8, 0), 0xFFFF0000u);
  EXPECT_EQ(c.At(23, 15), 0xFFFF0000u);
  EXPECT_EQ(hz.font->refcount, 1);  // found and released again
}

TEST_F(Fonts, DrawTextAlignsTheExtentInTheRectangle) {
  SolidFont p("p", 10, 6);
  Canvas c(40, 20);
  ui_dc_attr* a = ui_dc_get_attr(c.dc);
  a->font = p.font;
  a->align = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;
  const ui_rect r = {0, 0, 40, 20};
  ui_dc_draw_text(c.dc, "AB", &r);
  // The 20x6 extent of "AB" is centred: (40 - 20) / 2 = 10 columns in and (20 - 6) / 2 = 7 rows
  // down, so rows 7 to 12 hold it.
  EXPECT_EQ(c.Row(7), std::string(10, '.') + std::string(20, '#') + std::string(10, '.'));
  EXPECT_EQ(c.Row(12), c.Row(7));
  EXPECT_EQ(c.Row(6), std::string(40, '.'));
  EXPECT_EQ(c.Row(13), std::string(40, '.'));
  // Without a font of its own the DC draws with the current font.
  Canvas d(40, 20);
  ui_font_set_current(p.font);
  ui_dc_draw_text(d.dc, "A", &r);
  EXPECT_EQ(d.Row(0), std::string(10, '#') + std::string(30, '.'));
  // Restores the fixture's current font for the tests that follow.
  ui_font_set_current(&ui_font_asc16);
}

// --- Golden pictures -----------------------------------------------------------

struct Golden {
  const char* name;
  int w, h;
  // Draws on a fresh w x h canvas, which is compared with the stored picture of the same name.
  std::function<void(ui_dc*)> draw;
};

void AscLine(ui_dc* dc, ui_font* font) {
  ui_dc_attr* a = ui_dc_get_attr(dc);
  a->font = font;
  a->foreground = white;
  const ui_rect r = {2, 2, 600, 100};
  ui_dc_draw_text(dc, "Pan 12.5, Tilt -3: OK?", &r);
}

// "设置 MENU 1080P 抗 %" and the signs, in GBK.
const char kMixed[] = "\xC9\xE8\xD6\xC3 MENU 1080P \xCB\xF8\xB6\xA8 \xBF\xB9 50% asobudlr";

void MenuLine(ui_dc* dc, int w, int h, const uint8_t* glyphs) {
  // Builds a palette font named "menu" from the given glyph table and the shared menu palette,
  // draws the GBK line, then destroys the font so it leaves the registry again.
  ui_font* f = ui_palette_font_create("menu", w, h, &ui_menu_font_palette, glyphs);
  ui_dc_get_attr(dc)->font = f;
  const ui_rect r = {0, 0, 2000, 100};
  ui_dc_draw_text(dc, kMixed, &r);
  ui_font_destroy(f);
}

// The menu canvases are 36 cells of their glyph width wide.
const Golden kGoldens[] = {
    {"text_asc16", 190, 20, [](ui_dc* dc) { AscLine(dc, &ui_font_asc16); }},
    {"text_asc24", 270, 28, [](ui_dc* dc) { AscLine(dc, &ui_font_asc24); }},
    {"text_asc32", 356, 36, [](ui_dc* dc) { AscLine(dc, &ui_font_asc32); }},
    {"text_asc40", 444, 44, [](ui_dc* dc) { AscLine(dc, &ui_font_asc40); }},
    {"text_asc48", 532, 52, [](ui_dc* dc) { AscLine(dc, &ui_font_asc48); }},
    {"text_menu_24x32", 24 * 36, 32, [](ui_dc* dc) { MenuLine(dc, 24, 32, ui_menu_glyphs_24x32); }},
    {"text_menu_32x42", 32 * 36, 42, [](ui_dc* dc) { MenuLine(dc, 32, 42, ui_menu_glyphs_32x42); }},
    {"text_outlined", 200, 20, [](ui_dc* dc) {
       ui_dc_get_attr(dc)->font = &ui_font_asc16;
       const ui_rect r = {1, 1, 200, 20};
       ui_dc_draw_text_outlined(dc, "Outlined 0123", &r, black, 0xFFFFFF00);
     }},
};

TEST_F(Fonts, GoldenPictures) {
  // Each golden is drawn on its own canvas of the default 32-bit format and converted to RGBA
  // before matching.
  for (const Golden& g : kGoldens) {
    Canvas c(g.w, g.h);
    g.draw(c.dc);
    EXPECT_TRUE(MatchesGolden(g.name, RgbaFromDc(c.dc)));
  }
}

}  // namespace
