// The whole road of a drawing onto the overlay: the display attached to the
// surface device takes the frame-buffer table of its format, a widget's DC
// draws through it into the frame, and the flush hands the frame to the
// surface.  A surface that cannot be created leaves DCs that draw nothing.
#include <gtest/gtest.h>

#include <vector>

#include "dc_fixture.h"
#include "golden_png.h"
#include "ui/ui_draw.h"
#include "ui/ui_fixture.h"

namespace {

std::vector<uint8_t> g_frame;
int g_create_result = 0;
int Create(ui_surface*) { return g_create_result; }
int Destroy(ui_surface*) { return 0; }
int SetBitmap(ui_surface* s, int, void* pixels) {
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  g_frame.assign(p, p + static_cast<size_t>(s->width) * s->height * ui_pixel_format_bytes(s->format));
  return 0;
}
const ui_surface_ops kOps = {Create, Destroy, SetBitmap};

class Overlay : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui_display_init();
    ui_rect zero = {0, 0, 0, 0};
    ui_set_screen_rect(&zero);
    g_frame.clear();
    g_create_result = 0;
    win.extent = {0, 0, 32, 16};
    ui_region_init_rect(&win.visible, &win.extent);
    w.win = &win;
    w.extent = {4, 2, 28, 14};
    ui_region_init_rect(&w.clip, &w.extent);
    ui_dc_client_init(&w.client);
    ui_dc_set_widget_access(&kTestWidgets);
  }
  void TearDown() override {
    ui_dc_set_widget_access(nullptr);
    ui_surface_device_destroy();
    ui_rect zero = {0, 0, 0, 0};
    ui_set_screen_rect(&zero);
    UiTest::TearDown();
  }
  // Paints the widget: a frame, a disc and a gradient.
  void Paint() {
    ui_dc* dc = ui_widget_get_dc(&w);
    ASSERT_NE(dc, nullptr);
    ui_rect r;
    ui_dc_get_rect(dc, &r);
    ui_dc_get_attr(dc)->background = 0xff2050a0;
    ui_dc_fill_rect(dc, &r);
    ui_dc_draw_frame(dc, &r, 2);
    ui_dc_get_attr(dc)->foreground = 0xffffc000;
    ui_dc_fill_circle(dc, 7, 6, 4);
    const ui_rect g = {14, 2, 22, 10};
    ui_dc_fill_gradient(dc, &g, 0xffffffff, 0x80000000);
    ui_widget_release_dc(dc);
    ui_rect all = {0, 0, 32, 16};
    ui_display_update(nullptr, &all);
  }
  TestWin win;
  ui_widget w;
};

TEST_F(Overlay, WidgetDrawsIntoTheSurfacesFrame) {
  ui_surface surface = {6, 32, 16, &kOps};
  ASSERT_EQ(ui_surface_device_create(&surface), 0);
  EXPECT_EQ(ui_display_get()->pixel_ops, &_framebuffer_argb555_ops);
  Paint();
  ASSERT_EQ(g_frame.size(), 32u * 16 * 2);
  EXPECT_TRUE(MatchesGolden("overlay_argb1555", RgbaFromPixels(g_frame.data(), 6, 32, 16, 64)));
}

TEST_F(Overlay, NoSurfaceNoDrawing) {
  g_create_result = -1;
  ui_surface surface = {6, 32, 16, &kOps};
  testing::internal::CaptureStdout();
  EXPECT_EQ(ui_surface_device_create(&surface), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ui_display_get()->pixel_ops, nullptr);
  Paint();  // DCs exist but draw nothing
  EXPECT_TRUE(g_frame.empty());
}

}  // namespace
