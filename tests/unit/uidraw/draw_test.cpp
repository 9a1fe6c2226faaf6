// Drawing primitives: exact pixel sets of the lines, rectangles, bitmaps and
// degenerate cases on small memory DCs, and a golden picture of every
// primitive.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dc_fixture.h"
#include "golden_png.h"
#include "ui/ui_draw.h"

namespace {

using Rows = std::vector<std::string>;

// Draws each primitive on small memory DCs and compares the exact pixel sets as text pictures.
// Canvas owns a DC with a white foreground, and ExpectPictures draws each case on a fresh canvas
// of its own size. The golden table draws richer scenes, which are handed to MatchesGolden as
// RGBA. The last test draws the same shapes through a widget's screen DC and through a memory DC
// of the display's format, then compares the frame buffer with the memory pixels.
struct Canvas {
  Canvas(int w, int h, int format = 11) : dc(ui_dc_mem_create(format, w, h)) {
    ui_dc_get_attr(dc)->foreground = white;
  }
  ~Canvas() { ui_dc_mem_destroy(dc); }
  // Reads through the memory DC record's own stride and pixel size, so it works for any format
  // passed to the constructor.
  uint32_t At(int x, int y) const {
    const ui_dc_mem* m = reinterpret_cast<const ui_dc_mem*>(dc);
    return ui_pixel_load(m->pixels + y * m->stride + x * ui_pixel_format_bytes(m->format),
                         ui_pixel_format_bytes(m->format));
  }
  ui_dc* dc;
};

struct PictureCase {
  const char* name;
  int w, h;
  std::function<void(ui_dc*)> draw;
  Rows want;
};

void ExpectPictures(const std::vector<PictureCase>& cases) {
  for (const PictureCase& c : cases) {
    Canvas canvas(c.w, c.h);
    c.draw(canvas.dc);
    EXPECT_EQ(Picture(canvas.dc), c.want) << c.name;
  }
}

// Casts each int to int16_t so that computed coordinates can fill the rectangle's braces without
// narrowing.
ui_rect R(int x1, int y1, int x2, int y2) {
  return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
}

// The line from (0, 0) to (3, 1) leaves out (0, 0) and sets (1, 0), (2, 1) and (3, 1). The rect
// from (0, 0) to (4, 3) outlines x 0 to 3 and rows 0 to 2. bitmap16 reads each row as two bytes,
// first byte leftmost and top bit first. So 0x80 0x01 at x 1 sets x 1 and x 16, and 0x00 0x80 sets
// x 9 on the next row.
TEST(Primitives, LinesRectsAndBitmaps) {
  const uint8_t e0[1] = {0xE0}, ff[1] = {0xFF}, two_rows[4] = {0x80, 0x01, 0x00, 0x80};
  ExpectPictures({
      {"sloped line leaves out its start", 4, 2, [](ui_dc* dc) { ui_dc_draw_line(dc, 0, 0, 3, 1); },
       {".#..", "..##"}},
      {"steep line", 2, 4, [](ui_dc* dc) { ui_dc_draw_line(dc, 1, 3, 0, 0); }, {"#.", "#.", ".#", ".."}},
      {"horizontal line is a run", 4, 1, [](ui_dc* dc) { ui_dc_draw_line(dc, 0, 0, 3, 0); }, {"###."}},
      {"rect", 5, 4, [](ui_dc* dc) {
         const ui_rect r = R(0, 0, 4, 3);
         ui_dc_draw_rect(dc, &r);
       }, {"####.", "#..#.", "####.", "....."}},
      {"focus rect", 5, 5, [](ui_dc* dc) {
         const ui_rect r = R(0, 0, 5, 5);
         ui_dc_draw_focus_rect(dc, &r);
       }, {"#.#.#", ".....", "#...#", ".....", "#.#.#"}},
      {"bitmap of width 3", 8, 1, [&](ui_dc* dc) { ui_dc_draw_bitmap(dc, 0, 0, 3, 1, e0); }, {"###....."}},
      {"bitmap looks at every bit", 9, 1, [&](ui_dc* dc) { ui_dc_draw_bitmap(dc, 1, 0, 3, 1, ff); }, {".########"}},
      {"bitmap16 rows", 17, 2, [&](ui_dc* dc) { ui_dc_draw_bitmap16(dc, 1, 0, 2, two_rows); },
       {".#..............#", ".........#......."}},
      {"etched line", 4, 3, [](ui_dc* dc) { ui_dc_draw_etched_hline(dc, 0, 3, 1); }, {"....", "###.", "###."}},
      {"polygon of two points", 4, 4, [](ui_dc* dc) {
         // Two points enclose no area, and neither call draws anything.
         const int xs[2] = {0, 3}, ys[2] = {0, 3};
         ui_dc_fill_polygon(dc, xs, ys, 2);
         ui_dc_draw_polygon(dc, xs, ys, 2);
       }, {"....", "....", "....", "...."}},
      // Edges longer than 32768 pixels: the crossings do not overflow.
      {"polygon far outside", 4, 4, [](ui_dc* dc) {
         const int xs[3] = {-60000, 60000, 1}, ys[3] = {0, 0, 3};
         ui_dc_fill_polygon(dc, xs, ys, 3);
       }, {"####", "####", "####", "...."}},
      {"disc of radius 0", 3, 3, [](ui_dc* dc) { ui_dc_fill_circle(dc, 1, 1, 0); }, {"...", ".#.", "..."}},
      {"negative radii", 3, 3, [](ui_dc* dc) {
         // Each of these calls has a radius below 0 and draws nothing.
         ui_dc_fill_circle(dc, 1, 1, -1);
         ui_dc_draw_circle(dc, 1, 1, -1);
         ui_dc_draw_arc(dc, 1, 1, -1, 0, 90);
         ui_dc_draw_pie(dc, 1, 1, -1, 0, 90);
         ui_dc_fill_pie(dc, 1, 1, -1, 0, 90);
         ui_dc_draw_ring_sector(dc, 1, 1, -1, 2, 0, 90);
         const ui_rect r = R(0, 0, 3, 3);
         ui_dc_draw_round_rect(dc, &r, -1);
       }, {"...", "...", "..."}},
      {"radius 0 plots the centre", 3, 3, [](ui_dc* dc) {
         ui_dc_draw_arc(dc, 1, 1, 0, 0, 90);
         ui_dc_draw_pie(dc, 1, 1, 0, 0, 90);
         ui_dc_fill_pie(dc, 1, 1, 0, 0, 90);
         ui_dc_draw_ring_sector(dc, 1, 1, 0, 0, 0, 90);
       }, {"...", ".#.", "..."}},
      {"flat ellipses are runs", 5, 3, [](ui_dc* dc) {
         // With one radius 0, the ellipse of rx 2 becomes the run x 0 to 4 on row 1, and the
         // zero-width fill sets x 4 on rows 0 and 1.
         ui_dc_draw_ellipse(dc, 2, 1, 2, 0);
         ui_dc_fill_ellipse(dc, 4, 1, 0, 1);
       }, {"....#", "#####", "....."}},
      {"empty pie", 5, 5, [](ui_dc* dc) { ui_dc_fill_pie(dc, 2, 2, 2, 30, 30); }, {".....", ".....", ".....", ".....", "....."}},
      {"pie of no angle is its radius", 5, 5, [](ui_dc* dc) { ui_dc_draw_pie(dc, 0, 2, 3, 0, 0); },
       {".....", ".....", "###..", ".....", "....."}},
      {"round rect of radius 0", 4, 3, [](ui_dc* dc) {
         const ui_rect r = R(0, 0, 4, 3);
         ui_dc_draw_round_rect(dc, &r, 0);
       }, {"####", "#..#", "####"}},
      {"round rect of too big a radius", 6, 6, [](ui_dc* dc) {
         // Twice the radius, 6, exceeds the 5-pixel sides, and both calls draw nothing.
         const ui_rect r = R(0, 0, 5, 5);
         ui_dc_draw_round_rect(dc, &r, 3);
         ui_dc_fill_round_rect(dc, &r, 3);
       }, {"......", "......", "......", "......", "......", "......"}},
  });
}

// The start is brought into 0 to 359, then the end is raised by whole turns until it lies after
// the start and at most one turn past it. For example, -500 + 720 = 220 and -300 + 720 = 420. With
// a start of -30 (which becomes 330), -1000 + 1440 = 440. With a start of 359, -32768 + 93 x 360 =
// 712.
TEST(Primitives, PieEndsMoreThanATurnBelowTheStartAreNormalised) {
  // Each pie fills as its angles moved into one turn after the start.
  const struct {
    int a0, a1, same0, same1;
  } cases[] = {
      {0, -500, 0, 220},
      {100, -300, 100, 420},
      {-30, -1000, 330, 440},
      {359, -32768, 359, 712},
  };
  for (auto c : cases) {
    Canvas given(21, 21), normal(21, 21);
    ui_dc_fill_pie(given.dc, 10, 10, 9, static_cast<int16_t>(c.a0), static_cast<int16_t>(c.a1));
    ui_dc_fill_pie(normal.dc, 10, 10, 9, static_cast<int16_t>(c.same0), static_cast<int16_t>(c.same1));
    const Rows want = Picture(normal.dc);
    // The reference pie must not be blank, so two empty canvases cannot pass the comparison.
    EXPECT_NE(want, Rows(21, std::string(21, '.'))) << c.a0 << " " << c.a1;
    EXPECT_EQ(Picture(given.dc), want) << c.a0 << " " << c.a1;
  }
}

// Blue steps once per row of the 4-row rectangle as 255 x y / 4: 0, 0x3f, 0x7f, 0xbf. Row 4 lies
// outside and stays 0, and column 1 matches column 0.
TEST(Primitives, GradientAndColoursPutBack) {
  Canvas c(2, 16);
  const ui_rect r = R(0, 0, 2, 4);
  ui_dc_fill_gradient(c.dc, &r, 0xff000000, 0xff0000ff);
  EXPECT_EQ(c.At(0, 0), 0xff000000u);
  EXPECT_EQ(c.At(1, 1), 0xff00003fu);
  EXPECT_EQ(c.At(0, 2), 0xff00007fu);
  EXPECT_EQ(c.At(0, 3), 0xff0000bfu);
  EXPECT_EQ(c.At(0, 4), 0u);
  ui_dc_attr* a = ui_dc_get_attr(c.dc);
  EXPECT_EQ(a->foreground, white);
  // Frames and outlined text change colours while drawing and must leave the foreground back at
  // white.
  ui_dc_draw_frame(c.dc, &r, 7);
  ui_dc_draw_frame(c.dc, &r, 3);
  ui_dc_draw_text_outlined(c.dc, "A", &r, black, red);
  EXPECT_EQ(a->foreground, white);
  a->background = 0xff123456;
  // fill_rect_fg fills with the foreground and leaves the background attribute as it was set.
  ui_dc_fill_rect_fg(c.dc, &r);
  EXPECT_EQ(a->background, 0xff123456u);
  EXPECT_EQ(c.At(1, 3), white);
  ui_dc_draw_bevel_rect(c.dc, &r, red, black);
  EXPECT_EQ(a->foreground, black);  // the bevel leaves its second colour
  // These calls accept a null DC and return without drawing.
  ui_dc_draw_etched_hline(nullptr, 0, 1, 0);
  ui_dc_draw_frame(nullptr, &r, 1);
  ui_dc_draw_line(nullptr, 0, 0, 1, 1);
}

// --- Golden pictures -----------------------------------------------------------

struct Golden {
  const char* name;
  int w, h;
  std::function<void(ui_dc*)> draw;
};

void Fg(ui_dc* dc, ui_color c) { ui_dc_get_attr(dc)->foreground = c; }

// Each golden draws on a fresh format 11 canvas of its size with a white foreground and is checked
// under its name.
const Golden kGoldens[] = {
    {"draw_lines", 24, 24, [](ui_dc* dc) {
       for (int k = 0; k <= 20; k += 4) {
         ui_dc_draw_line(dc, 2, 2, 22, 2 + k);
         ui_dc_draw_line(dc, 2, 2, 2 + k, 22);
       }
     }},
    {"draw_frames", 40, 10, [](ui_dc* dc) {
       ui_dc_get_attr(dc)->foreground = red;
       for (int style = 1; style <= 6; ++style) {
         // Frames are 5 wide at a pitch of 6, with one extra pixel of gap after the first: style 1
         // spans x 1 to 6, style 2 spans x 8 to 13 and style 6 spans x 32 to 37.
         const ui_rect r = R(1 + (style - 1) * 6 + (style > 1 ? 1 : 0), 1, 6 + (style - 1) * 6 + (style > 1 ? 1 : 0), 9);
         ui_dc_draw_frame(dc, &r, style);
       }
     }},
    {"draw_focus_rect_and_bitmap", 20, 12, [](ui_dc* dc) {
       const ui_rect r = R(1, 1, 19, 11);
       ui_dc_draw_focus_rect(dc, &r);
       static const uint8_t glyph[16] = {0x18, 0x00, 0x24, 0x00, 0x42, 0x00, 0x7E, 0x00,
                                         0x42, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00};
       Fg(dc, red);
       ui_dc_draw_bitmap16(dc, 3, 3, 6, glyph);
     }},
    {"etched_bevel_bitmap8_points", 24, 12, [](ui_dc* dc) {
       ui_dc_draw_etched_hline(dc, 1, 23, 1);
       ui_dc_draw_etched_vline(dc, 1, 3, 11);
       const ui_rect bevel = R(4, 3, 12, 11);
       ui_dc_draw_bevel_rect(dc, &bevel, high_light, black);
       const ui_rect fill = R(6, 5, 10, 9);
       Fg(dc, 0xff4080ff);
       ui_dc_fill_rect_fg(dc, &fill);
       static const uint8_t arrow[5] = {0x20, 0x60, 0xFE, 0x60, 0x20};
       Fg(dc, red);
       ui_dc_draw_bitmap8(dc, 14, 4, 5, arrow);
       for (int x = 14; x < 23; x += 3) ui_dc_draw_point(dc, x, 10);
     }},
    {"fill_gradient", 8, 12, [](ui_dc* dc) {
       const ui_rect r = R(1, 1, 7, 11);
       ui_dc_fill_gradient(dc, &r, 0xff0a246a, 0x40a6caf0);
     }},
    {"polygons", 32, 16, [](ui_dc* dc) {
       const int xs[5] = {8, 10, 15, 1, 6}, ys[5] = {1, 14, 5, 5, 14};
       ui_dc_draw_polygon(dc, xs, ys, 5);
       const int fx[5] = {24, 26, 31, 17, 22};
       Fg(dc, 0xff40c040);
       ui_dc_fill_polygon(dc, fx, ys, 5);
     }},
    {"circles", 40, 20, [](ui_dc* dc) {
       ui_dc_draw_circle(dc, 9, 9, 8);
       Fg(dc, 0xff4080ff);
       ui_dc_fill_circle(dc, 29, 9, 8);
       Fg(dc, white);
       ui_dc_draw_circle(dc, 29, 9, 3);
     }},
    {"circle_spans", 60, 12, [](ui_dc* dc) {
       // The seven modes sit side by side, each of radius 3, with centres 8 apart from x 4 to 52.
       for (int mode = 0; mode <= 6; ++mode) ui_dc_circle_spans(dc, static_cast<int16_t>(4 + mode * 8), 5, 3, mode);
     }},
    {"ellipses", 48, 20, [](ui_dc* dc) {
       ui_dc_draw_ellipse(dc, 11, 9, 10, 5);
       ui_dc_draw_ellipse(dc, 11, 9, 4, 8);
       Fg(dc, 0xffff8040);
       ui_dc_fill_ellipse(dc, 35, 9, 11, 6);
     }},
    {"arcs", 48, 24, [](ui_dc* dc) {
       ui_dc_draw_arc(dc, 11, 11, 10, 0, 90);
       Fg(dc, red);
       ui_dc_draw_arc(dc, 11, 11, 7, 100, 350);
       Fg(dc, 0xff40c040);
       ui_dc_draw_arc(dc, 11, 11, 4, 300, 30);  // wraps through 0
       Fg(dc, white);
       ui_dc_draw_arc(dc, 35, 11, 10, 20, 30);  // within one octant
       ui_dc_draw_arc(dc, 35, 11, 6, 30, 20);   // within one octant, wrapping
     }},
    {"ring_sector", 24, 24, [](ui_dc* dc) { ui_dc_draw_ring_sector(dc, 11, 11, 5, 10, -30, 120); }},
    {"pies", 48, 24, [](ui_dc* dc) {
       ui_dc_draw_pie(dc, 11, 11, 10, 20, 250);
       Fg(dc, 0xffffc000);
       ui_dc_fill_pie(dc, 35, 11, 10, 20, 250);
       Fg(dc, 0xff4080ff);
       // The end of 370 runs past a full turn.
       ui_dc_fill_pie(dc, 35, 11, 10, 300, 370);
     }},
    {"round_rects", 40, 20, [](ui_dc* dc) {
       const ui_rect a = R(1, 1, 18, 18);
       ui_dc_draw_round_rect(dc, &a, 5);
       const ui_rect b = R(21, 1, 38, 18);
       Fg(dc, 0xff40c040);
       ui_dc_fill_round_rect(dc, &b, 5);
     }},
};

TEST(Primitives, GoldenPictures) {
  for (const Golden& g : kGoldens) {
    Canvas c(g.w, g.h);
    g.draw(c.dc);
    // EXPECT_TRUE lets a failing picture be reported without stopping the remaining goldens.
    EXPECT_TRUE(MatchesGolden(g.name, RgbaFromDc(c.dc)));
  }
}

// The same drawing through the screen DC of an ARGB1555 display lands in the
// frame buffer as the memory DC of that format draws it.
TEST(Primitives, ScreenDcDrawsAsTheMemoryDc) {
  // The widget fills the whole window with a clip equal to its extent, so get_dc gives a screen DC
  // over the frame buffer. Its origin at (0, 0) lets both targets use the same coordinates.
  TestDisplay display(6, 40, 20);
  TestWin win;
  win.extent = R(0, 0, 40, 20);
  ui_region_init_rect(&win.visible, &win.extent);
  ui_widget w;
  w.win = &win;
  w.extent = win.extent;
  ui_region_init_rect(&w.clip, &w.extent);
  ui_dc_client_init(&w.client);
  w.attr.foreground = white;
  ui_dc_set_widget_access(&kTestWidgets);
  ui_dc* dc = ui_widget_get_dc(&w);
  ASSERT_NE(dc, nullptr);
  // Same format and the same white foreground as the widget, so both buffers should get the same
  // pixels.
  Canvas mem(40, 20, 6);
  for (ui_dc* target : {dc, mem.dc}) {
    ui_dc_draw_circle(target, 9, 9, 8);
    ui_dc_fill_circle(target, 29, 9, 8);
    const ui_rect r = R(2, 2, 16, 16);
    ui_dc_draw_round_rect(target, &r, 4);
  }
  ui_widget_release_dc(dc);
  ui_dc_set_widget_access(nullptr);
  const ui_dc_mem* m = reinterpret_cast<const ui_dc_mem*>(mem.dc);
  // The memory pixels are read 2 bytes apiece, the pixel size of format 6 that the display also
  // uses.
  EXPECT_EQ(display.Picture(), Picture(m->pixels, 2, 40, 20, m->stride));
}

}  // namespace
