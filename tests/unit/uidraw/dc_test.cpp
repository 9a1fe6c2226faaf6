// Drawing contexts: the memory DC's runs, fills and rows at the buffer's
// edges, its encodings and blits, and the widget DCs (screen and client)
// clipping onto the display and pairing paint passes with events 15 and 16.
#include <gtest/gtest.h>

#include <vector>

#include "dc_fixture.h"
#include "ui/app_thread.h"
#include "ui/ui_draw.h"
#include "ui/ui_font.h"
#include "ui/ui_fixture.h"
#include "ui/ui_server.h"

namespace {

using Rows = std::vector<std::string>;

// Checks the memory DC engine and the widget DCs by drawing on small buffers and comparing text
// pictures or raw pixel values. MemDc owns one memory DC and destroys it at scope end. The
// WidgetDc fixture installs kTestWidgets and builds a 16 x 8 window over a zeroed display of
// format 6: a top widget covers the window and a child sits from (2, 1) to (10, 5). Every widget
// DC handed out by ui_widget_get_dc is given back with ui_widget_release_dc, which brings the
// window's paint count back down. The last test runs an application thread to catch the paint
// events that these get and release calls post.
struct MemDc {
  // ui_dc_mem_create returns null for sizes it refuses, so each test asserts on dc before drawing.
  MemDc(int format, int w, int h) : dc(ui_dc_mem_create(format, w, h)) {}
  // ui_dc_mem_destroy accepts null (checked in CreationAndClone), so a failed creation is still
  // torn down here.
  ~MemDc() { ui_dc_mem_destroy(dc); }
  ui_dc* dc;
};

// Each case runs on a fresh 12 x 2 DC of format 11; untouched zeroed pixels read '.' and the
// default colours read '#'. Runs are half open: hline(5, 10) sets x 5 to 9. The reversed hline(10,
// 5) sets x 6 to 10, so it covers (x2, x1]. In the same way, vline(3, 1, -1) covers rows 0 and 1.
TEST(MemoryDc, RunsFillsAndRowsAtTheEdges) {
  struct Case {
    const char* name;
    void (*draw)(ui_dc*);
    const char* row0;  // row 0 of a 12 x 2 DC afterwards
    const char* row1;
  };
  const Case cases[] = {
      {"hline forward", [](ui_dc* dc) { dc->engine->hline(dc, 5, 10, 0); }, ".....#####..", "............"},
      {"hline reversed", [](ui_dc* dc) { dc->engine->hline(dc, 10, 5, 0); }, "......#####.", "............"},
      {"hline equal ends", [](ui_dc* dc) { dc->engine->hline(dc, 4, 4, 0); }, "............", "............"},
      {"hline cut", [](ui_dc* dc) { dc->engine->hline(dc, -3, 40, 1); }, "............", "############"},
      {"hline off the rows", [](ui_dc* dc) { dc->engine->hline(dc, 0, 12, 2); }, "............", "............"},
      {"vline reversed", [](ui_dc* dc) { dc->engine->vline(dc, 3, 1, -1); }, "...#........", "...#........"},
      {"vline outside", [](ui_dc* dc) { dc->engine->vline(dc, 12, 0, 2); }, "............", "............"},
      {"points outside", [](ui_dc* dc) {
         // Only (11, 1) lies inside; x -1, x 12 and y 2 are each one step past an edge and are
         // dropped.
         dc->engine->draw_pixel(dc, -1, 0);
         dc->engine->draw_pixel(dc, 12, 0);
         dc->engine->draw_pixel(dc, 0, 2);
         dc->engine->draw_pixel(dc, 11, 1);
       }, "............", "...........#"},
      {"fill x1 = x2", [](ui_dc* dc) {
         // x1 equal to x2 makes the rectangle empty even though it spans both rows.
         const ui_rect r = {3, 0, 3, 2};
         dc->engine->fill_rect(dc, &r);
       }, "............", "............"},
      {"fill NULL", [](ui_dc* dc) { dc->engine->fill_rect(dc, nullptr); }, "############", "############"},
      {"fill cut", [](ui_dc* dc) {
         // Clamped to x 0 to 1 and to row 1, the only row of y 1 to 9 inside the DC.
         const ui_rect r = {-5, 1, 2, 9};
         dc->engine->fill_rect(dc, &r);
       }, "............", "##.........."},
      {"fill beyond", [](ui_dc* dc) {
         // x1 13 is already past the width of 12, so nothing is filled.
         const ui_rect r = {13, 0, 20, 2};
         dc->engine->fill_rect(dc, &r);
       }, "............", "............"},
      {"row cut at both ends", [](ui_dc* dc) {
         uint32_t src[16];
         for (int i = 0; i < 16; ++i) src[i] = i;  // pixel i holds i: 0 is clear
         dc->engine->put_row(dc, -2, 14, 0, src);  // source 2 ... 13 lands on 0 ... 11
       }, "############", "............"},
      {"row from the start", [](ui_dc* dc) {
         // x 8 to 11 take the four source values from index 0; the zeros stay '.', so only x 9 and
         // 10 show.
         uint32_t src[4] = {0, 7, 7, 0};
         dc->engine->put_row(dc, 8, 12, 1, src);
       }, "............", ".........##."},
  };
  for (const Case& c : cases) {
    MemDc m(11, 12, 2);
    ASSERT_NE(m.dc, nullptr);
    c.draw(m.dc);
    EXPECT_EQ(Picture(m.dc), (Rows{c.row0, c.row1})) << c.name;
  }
}

// Pixel 1 is written, then covered by a background fill, then written again, so the value checked
// must come from the last set_pixel. Formats 9 and 3 are expected to read 0 after both the fill
// and the set.
TEST(MemoryDc, EncodingsByFormat) {
  const ui_color c = 0xff808080;
  const struct {
    int format;
    uint32_t stored;
  } cases[] = {{5, 0xf888}, {6, 0xc210}, {7, 0x8410}, {8, 0x8410}, {10, 0x808080}, {11, 0xff808080}, {9, 0}, {3, 0}};
  for (const auto& k : cases) {
    // A 2 x 1 DC, so p + bytes addresses x 1 in every format.
    MemDc m(k.format, 2, 1);
    ASSERT_NE(m.dc, nullptr) << k.format;
    m.dc->engine->set_pixel(m.dc, 1, 0, c);
    m.dc->engine->fill_rect(m.dc, nullptr);  // background 0xffd4d0c8 over both ...
    m.dc->engine->set_pixel(m.dc, 1, 0, c);  // ... then the colour again
    const uint8_t* p = static_cast<uint8_t*>(ui_dc_mem_get_pixels(m.dc));
    const int bytes = ui_pixel_format_bytes(k.format);
    EXPECT_EQ(ui_pixel_load(p + bytes, bytes), k.stored) << k.format;
  }
}

TEST(MemoryDc, CreationAndClone) {
  EXPECT_EQ(ui_dc_mem_create(11, 16384, 1), nullptr);  // the stride would not fit 16 bits
  EXPECT_EQ(ui_dc_mem_create(7, -1, 4), nullptr);
  // Format 11 pixels are 4 bytes: 16384 of them make a stride of 65536, while 16383 make 65532,
  // which fits.
  MemDc wide(11, 16383, 1);
  ASSERT_NE(wide.dc, nullptr);
  MemDc m(7, 5, 3);
  ASSERT_NE(m.dc, nullptr);
  EXPECT_EQ(Picture(m.dc), (Rows{".....", ".....", "....."}));  // zeroed
  EXPECT_EQ(ui_dc_mem_get_format(m.dc), 7);
  // Seeding 1s shows that x2 and y2 are replaced by the DC's width 5 and height 3.
  ui_rect r = {1, 1, 1, 1};
  ui_dc_get_rect(m.dc, &r);
  EXPECT_EQ(r.x2, 5);
  EXPECT_EQ(r.y2, 3);
  // The white run on row 1 gives the pixels something to compare and leaves the source with a
  // non-default foreground.
  ui_dc_get_attr(m.dc)->foreground = white;
  m.dc->engine->hline(m.dc, 0, 5, 1);
  ui_dc* copy = ui_dc_mem_clone(m.dc);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Picture(copy), Picture(m.dc));
  EXPECT_EQ(ui_dc_get_attr(copy)->foreground, default_foreground);  // attributes are not copied
  EXPECT_EQ(ui_dc_get_attr(copy)->background, default_background);
  EXPECT_EQ(ui_dc_ready(copy), 1);
  ui_dc_mem_destroy(copy);
  // New and cloned DCs take the font current at their creation.
  ui_font_system_init();
  ui_font* font = &ui_font_asc24;
  ui_font_set_current(font);
  // With the source's font cleared, the clone's font can only come from the current font.
  ui_dc_get_attr(m.dc)->font = nullptr;
  MemDc fresh(7, 2, 2);
  copy = ui_dc_mem_clone(m.dc);
  EXPECT_EQ(ui_dc_get_attr(fresh.dc)->font, font);
  EXPECT_EQ(ui_dc_get_attr(copy)->font, font);
  ui_dc_mem_destroy(copy);
  ui_font_system_exit();
  ui_dc_mem_destroy(nullptr);
  // A DC built by hand with the client engine has no memory record, so every memory-only query
  // gives null or 0.
  ui_dc other = {7, &dc_client_engine};
  EXPECT_EQ(ui_dc_mem_clone(&other), nullptr);
  EXPECT_EQ(ui_dc_get_attr(&other), nullptr);
  EXPECT_EQ(ui_dc_get_format(&other), 0);
  EXPECT_EQ(ui_dc_ready(&other), 0);
}

// A source with one marked column per pixel value: pixel (x, y) = x + 1.
ui_dc* Numbered(int format, int w, int h) {
  ui_dc* dc = ui_dc_mem_create(format, w, h);
  uint8_t* p = static_cast<uint8_t*>(ui_dc_mem_get_pixels(dc));
  const int bytes = ui_pixel_format_bytes(format);
  // Rows are addressed w * bytes apart. In format 11 each value also carries 0xff in its top byte,
  // so x 0 holds 0xff000001.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ui_pixel_store(p + y * w * bytes + x * bytes, bytes, (format == 11 ? 0xff000000u : 0) | (x + 1));
  return dc;
}

// The caller's rectangle is clipped in place, and the source origin moves with the cut. {-3, 1, 8,
// 9} loses three columns on the left, so source x 3 to 5 (values 4 to 6) land on destination x 0
// to 2. The 8 x 3 destination limits y2 to 3.
TEST(MemoryDc, BlitClipsTheCallersRectangle) {
  ui_dc* src = Numbered(7, 6, 2);
  MemDc dst(7, 8, 3);
  ui_rect r = {-3, 1, 8, 9};
  src->engine->blit(src, nullptr, dst.dc, &r);
  EXPECT_EQ(r.x1, 0);  // the caller's rectangle is changed
  EXPECT_EQ(r.y2, 3);
  const uint16_t* p = static_cast<uint16_t*>(ui_dc_mem_get_pixels(dst.dc));
  // Source x 3 ... 5 onto x 0 ... 2 of rows 1 and 2.
  EXPECT_EQ(std::vector<uint16_t>(p + 8, p + 16), (std::vector<uint16_t>{4, 5, 6, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(p + 16, p + 24), (std::vector<uint16_t>{4, 5, 6, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p[0], 0);
  ui_rect far = {-7, 0, 8, 3};  // moves the source past its width
  src->engine->blit(src, nullptr, dst.dc, &far);
  // When nothing is left to copy, the caller's rectangle is left as given.
  EXPECT_EQ(far.x1, -7);
  const ui_point beyond = {6, 0};
  // A source point at x 6 lies past the 6-wide source, so nothing is copied; p[0] shows row 0 is
  // still untouched.
  src->engine->blit(src, &beyond, dst.dc, nullptr);
  EXPECT_EQ(p[0], 0);
  ui_dc_mem_destroy(src);
}

TEST(MemoryDc, BlitConvertsBetweenFormats) {
  ui_dc* src = ui_dc_mem_create(11, 3, 1);
  ui_dc_get_attr(src)->foreground = 0xffff0000;
  src->engine->hline(src, 0, 2, 0);  // third pixel stays transparent
  MemDc dst(7, 3, 1);
  ui_dc_get_attr(dst.dc)->background = 0xff0000ff;
  dst.dc->engine->fill_rect(dst.dc, nullptr);
  // The zero third source pixel is not written, so the destination keeps its blue background
  // there: 0xF800 twice, then 0x001F.
  src->engine->blit(src, nullptr, dst.dc, nullptr);
  const uint16_t* p = static_cast<uint16_t*>(ui_dc_mem_get_pixels(dst.dc));
  EXPECT_EQ(std::vector<uint16_t>(p, p + 3), (std::vector<uint16_t>{0xF800, 0xF800, 0x001F}));
  MemDc argb(11, 3, 1);
  // The other way round, format 7 blue 0x001F comes out as 0xFF0000FF in format 11.
  dst.dc->engine->blit(dst.dc, nullptr, argb.dc, nullptr);
  const uint32_t* q = static_cast<uint32_t*>(ui_dc_mem_get_pixels(argb.dc));
  EXPECT_EQ(q[2], 0xFF0000FFu);
  MemDc other(6, 3, 1);  // no converter for this pair: nothing drawn
  src->engine->blit(src, nullptr, other.dc, nullptr);
  EXPECT_EQ(Picture(other.dc), (Rows{"..."}));
  ui_dc_mem_destroy(src);
}

// --- Widget DCs ------------------------------------------------------------------

class WidgetDc : public UiTest {
 protected:
  // Both widgets start with a clip equal to their extent, which is the uncovered case, and both
  // lie on the same window.
  void SetUp() override {
    UiTest::SetUp();
    // Installed first, so that the DC code reads these test records through kTestWidgets.
    ui_dc_set_widget_access(&kTestWidgets);
    win.extent = {0, 0, 16, 8};
    ui_region_init_rect(&win.visible, &win.extent);
    top.win = &win;
    top.extent = win.extent;
    ui_region_init_rect(&top.clip, &top.extent);
    // The client DC is a member of the widget, so kTestWidgets gets the widget back from a DC
    // pointer by subtracting offsetof(ui_widget, client).
    ui_dc_client_init(&top.client);
    child.win = &win;
    child.parent = &top;
    child.extent = {2, 1, 10, 5};
    ui_region_init_rect(&child.clip, &child.extent);
    ui_dc_client_init(&child.client);
    child.attr.foreground = white;
  }
  void TearDown() override {
    // Removing the table stops later tests from reaching these widgets once the fixture is gone.
    ui_dc_set_widget_access(nullptr);
    UiTest::TearDown();
  }
  // Declared before win and the widgets, so the display is set up before them and reset after
  // them.
  TestDisplay display{6, 16, 8};
  TestWin win;
  ui_widget top, child;
};

// Widget coordinates are shifted by the child's origin (2, 1) and cut to its 8 x 4 size. The
// reversed hline sets widget x 5 to 9, of which 5 to 7 fit, giving screen x 7 to 9 on row 1.
// hline(-4, 2, 1) keeps screen x 2 to 3 on row 2. The vline puts screen x 9 on rows 3 and 4. The
// fill keeps screen x 8 to 9 on row 4.
TEST_F(WidgetDc, UncoveredWidgetGetsAScreenDcClippedByItsExtent) {
  ui_dc* dc = ui_widget_get_dc(&child);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->kind, UI_DC_SCREEN);
  // Each get_dc on the window adds one to its paint count, and each release takes one back.
  EXPECT_EQ(win.paint_count, 1);
  dc->engine->hline(dc, 10, 5, 0);  // x = 5 ... 9 here, unlike memory DCs
  dc->engine->hline(dc, -4, 2, 1);
  dc->engine->vline(dc, 7, 2, 40);
  dc->engine->draw_pixel(dc, -1, 3);
  dc->engine->draw_pixel(dc, 8, 3);  // right of the extent
  // The DC uses the widget's own attribute block (checked below), so a change made after get_dc
  // still reaches the fill.
  child.attr.background = white;
  const ui_rect r = {6, 3, 20, 20};
  dc->engine->fill_rect(dc, &r);
  EXPECT_EQ(ui_dc_get_attr(dc), &child.attr);
  EXPECT_EQ(ui_dc_get_format(dc), 6);
  ui_rect rect;
  ui_dc_get_rect(dc, &rect);
  EXPECT_EQ(rect.x2, 8);
  EXPECT_EQ(rect.y2, 4);
  ui_widget_release_dc(dc);  // frees it
  EXPECT_EQ(win.paint_count, 0);
  EXPECT_EQ(display.Picture(), (Rows{"................",
                                     ".......###......",
                                     "..##............",
                                     ".........#......",
                                     "........##......",
                                     "................",
                                     "................",
                                     "................"}));
}

// The boxes leave out screen x 5 and 6 on rows 1 and 2. The reversed hline therefore shows at x 2
// to 4 and 7 to 9 of row 1. The vline at screen x 6 is hidden on rows 1 and 2. draw_pixel(7, 1)
// lands on (9, 2), the fill covers row 4 and put_row covers row 3.
TEST_F(WidgetDc, CoveredWidgetDrawsThroughItsClipRegion) {
  // A sibling covers x 5 ... 7 of rows 1 ... 3: the clip is three boxes.
  BoxRegion clip({{2, 1, 5, 3}, {7, 1, 10, 3}, {2, 3, 10, 5}});
  child.clip = clip.region;
  ui_dc* dc = ui_widget_get_dc(&child);
  ASSERT_NE(dc, nullptr);
  // A clip that is not the plain extent gives the widget's embedded client DC instead of a screen
  // DC.
  EXPECT_EQ(dc, &child.client);
  dc->engine->hline(dc, 8, 0, 0);  // reversed: x 0 ... 7 in widget coordinates
  dc->engine->vline(dc, 4, 0, 4);
  dc->engine->draw_pixel(dc, 3, 1);  // covered
  dc->engine->draw_pixel(dc, 7, 1);
  child.attr.background = white;
  const ui_rect r = {0, 3, 8, 4};
  dc->engine->fill_rect(dc, &r);
  const uint16_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  dc->engine->put_row(dc, 0, 8, 2, row);
  ui_widget_release_dc(dc);
  EXPECT_EQ(display.Picture(), (Rows{"................",
                                     "..###..###......",
                                     ".........#......",
                                     "..########......",
                                     "..########......",
                                     "................",
                                     "................",
                                     "................"}));
  // Screen x 7 is widget x 5 and takes row[5] = 6; screen x 3 is widget x 1 and takes row[1] = 2.
  EXPECT_EQ(display.At(7, 3), 6u);  // row pixels advanced past the covered part
  EXPECT_EQ(display.At(3, 3), 2u);
  // The clip pointed into the local BoxRegion's storage, so it is cleared before that storage goes
  // out of scope.
  child.clip = {};
}

TEST_F(WidgetDc, NoDcForHiddenOrUnshownWidgets) {
  win.active = false;
  ui_region_init(&win.visible);  // inactive and nothing visible
  EXPECT_EQ(ui_widget_get_dc(&child), nullptr);
  EXPECT_EQ(win.paint_count, 0);
  win.active = true;  // an active window paints even when nothing is visible
  ui_dc* dc = ui_widget_get_dc(&child);
  ASSERT_NE(dc, nullptr);
  ui_widget_release_dc(dc);
  top.visible = false;  // a hidden ancestor
  EXPECT_EQ(ui_widget_get_dc(&child), nullptr);
  EXPECT_EQ(win.paint_count, 0);
  top.visible = true;
  child.win = nullptr;
  EXPECT_EQ(ui_widget_get_dc(&child), nullptr);
  // ui_widget_client_dc also gives null for a widget with no window, and ui_dc_hw_create gives
  // null for a null argument.
  EXPECT_EQ(ui_widget_client_dc(&child), nullptr);
  EXPECT_EQ(ui_dc_hw_create(nullptr), nullptr);
}

// Without pixel_ops, get_dc still hands out a DC, but nothing may reach the frame buffer.
TEST_F(WidgetDc, NothingIsDrawnWithoutPixelAccess) {
  ui_display_get()->pixel_ops = nullptr;
  ui_dc* dc = ui_widget_get_dc(&child);
  ASSERT_NE(dc, nullptr);
  dc->engine->hline(dc, 0, 8, 0);
  dc->engine->draw_pixel(dc, 1, 1);
  ui_dc_draw_line(dc, 0, 0, 5, 3);
  ui_widget_release_dc(dc);
  // Screen row 1 holds widget row 0, where the hline would have drawn.
  EXPECT_EQ(display.Picture()[1], "................");
}

// A 4 x 2 white source placed at widget (6, 3) is cut by the child's 8 x 4 size to screen x 8 to 9
// on row 4. Next, a one-box clip from (2, 1) to (5, 5) gives a client DC. A 4 x 1 blue source
// placed at widget x 1 spans screen x 3 to 6 on row 1, and the clip cuts it to x 3 and 4.
TEST_F(WidgetDc, MemoryDcBlitsOntoWidgets) {
  ui_dc* src = ui_dc_mem_create(6, 4, 2);
  ui_dc_get_attr(src)->background = white;
  src->engine->fill_rect(src, nullptr);
  ui_dc* dc = ui_widget_get_dc(&child);  // screen DC: rows into the frame buffer
  ASSERT_EQ(dc->kind, UI_DC_SCREEN);
  ui_rect at = {6, 3, 20, 20};
  src->engine->blit(src, nullptr, dc, &at);
  ui_widget_release_dc(dc);
  BoxRegion clip({{2, 1, 5, 5}});
  child.clip = clip.region;
  child.clip.data = nullptr;  // one box, but not the extent: a client DC
  child.clip.extents = {2, 1, 5, 5};
  dc = ui_widget_get_dc(&child);
  ASSERT_EQ(dc->kind, UI_DC_CLIENT);
  ui_rect at2 = {1, 0, 8, 4};
  ui_dc* argb = ui_dc_mem_create(11, 4, 1);  // other pixel size: converted rows
  ui_dc_get_attr(argb)->background = 0xff0000ff;
  argb->engine->fill_rect(argb, nullptr);
  argb->engine->blit(argb, nullptr, dc, &at2);
  ui_widget_release_dc(dc);
  EXPECT_EQ(display.Picture(), (Rows{"................",
                                     "...##...........",
                                     "................",
                                     "................",
                                     "........##......",
                                     "................",
                                     "................",
                                     "................"}));
  EXPECT_EQ(display.At(3, 1), 0x001Fu);  // ARGB8888 blue as RGB (no alpha bit)
  ui_dc_mem_destroy(argb);
  ui_dc_mem_destroy(src);
}

TEST_F(WidgetDc, BlitOfAFormatPairWithoutRowConverterDrawsNothing) {
  // 16-bit pixels onto a 32-bit display: the converter table has none.
  TestDisplay wide{11, 16, 8};
  // This second TestDisplay replaces the fixture's display with a format 11 one for this test.
  const ui_color kPattern = 0xff5a5a5a;
  child.attr.background = kPattern;
  ui_dc* src = ui_dc_mem_create(7, 4, 2);
  ui_dc_get_attr(src)->background = white;
  src->engine->fill_rect(src, nullptr);
  // Each pass fills the child's extent with the pattern through its clip. In the covered pass,
  // screen x 6 to 9 still hold the pattern from the first pass, so the check over x 2 to 9 holds
  // in both passes.
  for (bool covered : {false, true}) {
    // Uncovered: a screen DC over the frame buffer; partly covered (one box
    // that is not the extent): the client DC.
    const ui_rect part = {2, 1, 6, 5};
    ui_region_init_rect(&child.clip, covered ? &part : &child.extent);
    ui_dc* dc = ui_widget_get_dc(&child);
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(dc->kind, covered ? UI_DC_CLIENT : UI_DC_SCREEN);
    const ui_rect all = {0, 0, 8, 4};
    dc->engine->fill_rect(dc, &all);
    ui_rect at = {1, 1, 8, 4};
    src->engine->blit(src, nullptr, dc, &at);
    ui_widget_release_dc(dc);
    for (int y = 1; y < 5; ++y)
      for (int x = 2; x < 10; ++x) EXPECT_EQ(wide.At(x, y), kPattern) << covered << " " << x << "," << y;
  }
  ui_dc_mem_destroy(src);
}

// The server's application records the paint events it receives.
std::vector<ui_event> g_paint_events;
// Runs on the server's thread. Paint-begin and update events are copied into g_paint_events and
// reported handled with 0; all other events go to the default application handler. The vector is
// read only after Join.
int RecordPaint(ui_object* obj, ui_event* ev, void* extra) {
  if (ev->code == UI_EVENT_PAINT_BEGIN || ev->code == UI_EVENT_UPDATE) {
    g_paint_events.push_back(*ev);
    return 0;
  }
  return ui_app_event_handler(obj, ev, extra);
}

// Holding two DCs on the window at once gives a paint count of 2. The pass posts one paint-begin
// carrying the window's extent. After both releases it posts one update, for the child released
// last, with x 2 to 10.
TEST_F(WidgetDc, PaintPassPostsBeginOnceAndFlushesTheLastReleased) {
  g_paint_events.clear();
  AppThread server("ui", [](ui_app* app) { ui_object_set_event_handler(&app->obj, RecordPaint); });
  ui_server_set_app(server.app());
  ui_dc* a = ui_widget_get_dc(&top);
  ui_dc* b = ui_widget_get_dc(&child);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(win.paint_count, 2);
  ui_widget_release_dc(a);
  ui_widget_release_dc(b);
  server.Call([] {});  // the events before it have been handled
  // Cleared before Join, so no event is posted to the stopped thread.
  ui_server_set_app(nullptr);
  server.Join();
  ASSERT_EQ(g_paint_events.size(), 2u);
  EXPECT_EQ(g_paint_events[0].code, UI_EVENT_PAINT_BEGIN);
  EXPECT_EQ(g_paint_events[0].rect.x2, 16);  // the window's extent
  EXPECT_EQ(g_paint_events[1].code, UI_EVENT_UPDATE);
  EXPECT_EQ(g_paint_events[1].rect.x1, 2);  // the widget released last
  EXPECT_EQ(g_paint_events[1].rect.x2, 10);
}

}  // namespace
