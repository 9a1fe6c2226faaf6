// Windows on the live UI server, painting through the display into an
// overlay surface as the camera's menu does: a full-screen window of the
// menu's style over the video, a child window and a label.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "golden_png.h"
#include "ui/app_thread.h"
#include "ui/ui_fixture.h"
#include "ui/ui_draw.h"
#include "ui/ui_label.h"
#include "ui/ui_wintitle.h"
#include "ui/ui_win.h"

namespace {

constexpr int kW = 200, kH = 120;
std::vector<uint8_t> g_frame;
int g_bitmaps = 0;
int Create(ui_surface*) { return 0; }
int Destroy(ui_surface*) { return 0; }
int SetBitmap(ui_surface* s, int, void* pixels) {
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  g_frame.assign(p, p + static_cast<size_t>(s->width) * s->height * 2);
  ++g_bitmaps;
  return 0;
}
const ui_surface_ops kOps = {Create, Destroy, SetBitmap};

class Screen : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui_display_init();
    ui_rect none = {0, 0, 0, 0};
    ui_set_screen_rect(&none);
    ui_font_system_init();
    g_frame.clear();
    g_bitmaps = 0;
    ui_surface surface = {6, kW, kH, &kOps};
    ASSERT_EQ(ui_surface_device_create(&surface), 0);
    ASSERT_EQ(ui_server_start(), 0);
    owner_ = std::make_unique<AppThread>("UiAPP");
  }
  void TearDown() override {
    owner_.reset();
    ui_server_stop();
    ui_surface_device_destroy();
    ui_font_system_exit();
    ui_rect none = {0, 0, 0, 0};
    ui_set_screen_rect(&none);
    UiTest::TearDown();
  }
  // Until the server and the application have handled what each posted to
  // the other.
  void Drain() {
    for (int i = 0; i < 3; ++i) {
      ui_event ev = {};
      ev.code = UI_EVENT_APP_CREATE;
      ASSERT_EQ(ui_server_send_sync(&ev, UI_EVENT_LEN), 0);
      owner_->Call([] {});
    }
  }
  std::unique_ptr<AppThread> owner_;
};

TEST_F(Screen, MenuWindowsPaintThroughTheSurfaceAndFlushOnce) {
  ui_win* app_win = nullptr;
  ui_win* menu_win = nullptr;
  owner_->Call([&] {
    app_win = ui_win_create_fullscreen(nullptr, "UiWindow", 262);
    ASSERT_NE(app_win, nullptr);
    EXPECT_EQ(app_win->titlebar, nullptr);  // 0x106: no title bar, no border
    app_win->attr.background = 0x00ffffff;  // transparent over the video
    ASSERT_EQ(ui_win_show(app_win, 0), 0);
    const ui_rect r = {60, 44, 140, 76};
    menu_win = ui_win_create(app_win, "MenuWindow", &r, 6);
    ASSERT_NE(menu_win, nullptr);
    menu_win->attr.background = 0xff203060;
    ui_label* label = ui_label_create("MENU 1");
    ASSERT_NE(label, nullptr);
    label->attr.background = 0xff203060;
    label->attr.foreground = 0xffffffff;
    label->attr.align = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;
    ui_container_add(menu_win, label);
    ui_widget_set_geometry(label, 68, 50, 64, 20);
    ASSERT_EQ(ui_win_show(menu_win, 0), 0);
  });
  Drain();
  ASSERT_EQ(g_frame.size(), static_cast<size_t>(kW * kH * 2));
  EXPECT_TRUE(MatchesGolden("menu_windows", RgbaFromPixels(g_frame.data(), 6, kW, kH, kW * 2)));
  EXPECT_TRUE(app_win->win_state & UI_WIN_STATE_ACTIVE || menu_win->win_state & UI_WIN_STATE_ACTIVE);

  // One repaint of the menu window, as a menu page redraw: one flush of the
  // whole frame.
  g_bitmaps = 0;
  owner_->Call([&] {
    ui_dc* dc = ui_widget_get_dc(menu_win);
    ASSERT_NE(dc, nullptr);
    ui_rect r;
    ui_widget_get_rect(menu_win, &r);
    ui_dc_fill_rect(dc, &r);
    ui_widget_release_dc(dc);
  });
  Drain();
  EXPECT_EQ(g_bitmaps, 1);
  owner_->Call([&] {
    ui_win_destroy(menu_win);
    ui_win_destroy(app_win);
  });
}

TEST_F(Screen, DefaultLookOfFramedWindows) {
  ui_win* back = nullptr;
  ui_win* front = nullptr;
  owner_->Call([&] {
    const ui_rect back_rect = {10, 30, 110, 90}, front_rect = {80, 50, 190, 110};
    back = ui_win_create(nullptr, "Inactive", &back_rect, UI_WIN_STYLE_CLOSE_BOX);
    front = ui_win_create(nullptr, "Active", &front_rect, UI_WIN_STYLE_CLOSE_BOX);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(front, nullptr);
    ui_button* off = ui_button_create("Off");
    ui_button* on = ui_button_create("On");
    ui_container_add(front, off);
    ui_container_add(front, on);
    ui_widget_set_geometry(off, 88, 60, 40, 20);
    ui_widget_set_geometry(on, 136, 60, 40, 20);
    off->state |= UI_WIDGET_DISABLED;
    ASSERT_EQ(ui_win_show(back, 0), 0);
    ASSERT_EQ(ui_win_show(front, 0), 0);
  });
  Drain();
  EXPECT_FALSE(back->win_state & UI_WIN_STATE_ACTIVE);
  EXPECT_TRUE(front->win_state & UI_WIN_STATE_ACTIVE);
  owner_->Call([&] {
    // A press on the active window's close box: its hit area is 16 pixels
    // square, 21 from the frame's right and 5 below its top.
    ui_event_pointer p = {};
    p.hdr = ui_widget_event(UI_EVENT_POINTER_BUTTON);
    p.x = static_cast<int16_t>(front->frame.x2 - 15);
    p.y = static_cast<int16_t>(front->frame.y1 + 10);
    p.buttons = UI_BUTTON_LEFT | UI_BUTTON_PRESSED;
    EXPECT_EQ(ui_object_handle_event(&front->obj, &p.hdr), 1);
    EXPECT_TRUE(front->win_state & UI_WIN_STATE_CLOSE_PRESSED);
  });
  Drain();
  ASSERT_EQ(g_frame.size(), static_cast<size_t>(kW * kH * 2));
  EXPECT_TRUE(MatchesGolden("framed_windows", RgbaFromPixels(g_frame.data(), 6, kW, kH, kW * 2)));
  // Released outside the box: the window stays open and the box is drawn up.
  owner_->Call([&] {
    ui_event_pointer p = {};
    p.hdr = ui_widget_event(UI_EVENT_POINTER_BUTTON);
    p.x = static_cast<int16_t>(front->frame.x1 + 10);
    p.y = static_cast<int16_t>(front->frame.y1 + 10);
    p.buttons = UI_BUTTON_LEFT | UI_BUTTON_RELEASED;
    ui_object_handle_event(&front->obj, &p.hdr);
    EXPECT_FALSE(front->win_state & UI_WIN_STATE_CLOSE_PRESSED);
    EXPECT_FALSE(front->win_state & UI_WIN_STATE_CLOSED);
    ui_win_destroy(front);
    ui_win_destroy(back);
  });
}

}  // namespace
