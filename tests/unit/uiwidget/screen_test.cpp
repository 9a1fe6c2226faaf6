// Windows on the live UI server, painting through the display into an
// overlay surface as the camera's menu does: a full-screen window of the
// menu's style over the video, a child window and a label.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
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
// Looks at each frame as the surface receives it (on the server thread).
std::function<void(const uint16_t*)> g_on_frame;
int Create(ui_surface*) { return 0; }
int Destroy(ui_surface*) { return 0; }
int SetBitmap(ui_surface* s, int, void* pixels) {
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  g_frame.assign(p, p + static_cast<size_t>(s->width) * s->height * 2);
  ++g_bitmaps;
  if (g_on_frame) g_on_frame(static_cast<const uint16_t*>(pixels));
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
    other_.reset();
    owner_.reset();
    g_on_frame = nullptr;
    ui_server_stop();
    ui_surface_device_destroy();
    ui_font_system_exit();
    ui_rect none = {0, 0, 0, 0};
    ui_set_screen_rect(&none);
    UiTest::TearDown();
  }
  // A synchronous request to the server, sent again while the server's
  // queue refuses it (full while a busy host holds the server thread back)
  // until it is answered or the deadline passes: 0 once answered.  Once it
  // returns 0, the server has handled what this thread posted before.
  static int RoundTrip() {
    const auto until = std::chrono::steady_clock::now() + kEventDeadline;
    for (;;) {
      ui_event ev = {};
      ev.code = UI_EVENT_APP_CREATE;
      int ret = ui_server_send_sync(&ev, UI_EVENT_LEN);
      if (ret != -3 || std::chrono::steady_clock::now() >= until) return ret;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Until the server and the applications have handled what each posted to
  // the other.
  void Drain() {
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(RoundTrip(), 0);
      owner_->Call([] {});
      if (other_) other_->Call([] {});
    }
  }
  // A shown window without title bar and border on app's thread, painted
  // in background.
  static ui_win* Plain(AppThread* app, const ui_rect& r, ui_color background) {
    ui_win* win = nullptr;
    app->Call([&] {
      win = ui_win_create(nullptr, "Plain", &r, UI_WIN_STYLE_NO_TITLE | UI_WIN_STYLE_NO_BORDER);
      ASSERT_NE(win, nullptr);
      win->attr.background = background;
      ASSERT_EQ(ui_win_show(win, 0), 0);
    });
    return win;
  }
  // One painting pass over win's client area in colour, row by row.
  static void PaintRows(ui_win* win, ui_color colour) {
    ui_dc* dc = ui_widget_get_dc(win);
    ASSERT_NE(dc, nullptr);
    ui_dc_get_attr(dc)->foreground = colour;
    ui_rect r;
    ui_widget_get_rect(win, &r);
    for (int y = r.y1; y < r.y2; ++y) ui_dc_draw_hline(dc, r.x1, r.x2, y);
    ui_widget_release_dc(dc);
  }
  std::unique_ptr<AppThread> owner_;
  std::unique_ptr<AppThread> other_;  // a second application, where a test needs one
};

// Pixel (x, y) of a frame in the surface's format 6.
uint16_t At(const uint16_t* frame, int x, int y) { return frame[y * kW + x]; }
constexpr uint16_t kRed1555 = 0xfc00, kBlue1555 = 0x801f, kGreen1555 = 0x83e0;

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

// Two applications, each with a window on one half of the screen: a on the
// left (the fixture's application), b on the right (the other one).
class TwoApps : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    other_ = std::make_unique<AppThread>("Other");
    const ui_rect left = {0, 0, 100, 120}, right = {100, 0, 200, 120};
    a = Plain(owner_.get(), left, 0xff000000);
    b = Plain(other_.get(), right, 0xff000000);
    Drain();
  }
  void TearDown() override {
    if (a != nullptr) owner_->Call([&] { ui_win_destroy(a); });
    other_->Call([&] { ui_win_destroy(b); });
    Screen::TearDown();
  }
  ui_win* a = nullptr;
  ui_win* b = nullptr;
};

// An application in the middle of a painting pass waits for another
// application that paints, then sends the server a synchronous request
// while the other's flush is queued ahead of it.  Nobody waits for the
// frame buffer's lock across such calls, so both return; the flush waits
// for the pass to end, and the frame then shows both windows whole.
TEST_F(TwoApps, PaintingPassAcrossSynchronousCallsHoldsTheFlushBackWithoutDeadlock) {
  g_bitmaps = 0;
  owner_->Call([&] {
    ui_dc* dc = ui_widget_get_dc(a);
    ASSERT_NE(dc, nullptr);
    ui_dc_get_attr(dc)->foreground = 0xffff0000;
    for (int y = 0; y < 60; ++y) ui_dc_draw_hline(dc, 0, 100, y);
    other_->Call([&] { PaintRows(b, 0xff0000ff); });  // posts b's flush
    ui_event ev = {};
    ev.code = UI_EVENT_APP_CREATE;
    EXPECT_EQ(ui_server_send_sync(&ev, UI_EVENT_LEN), 0);  // handled after b's flush
    EXPECT_EQ(g_bitmaps, 0) << "a frame went out with a half-painted window";
    for (int y = 60; y < 120; ++y) ui_dc_draw_hline(dc, 0, 100, y);
    ui_widget_release_dc(dc);
  });
  Drain();
  EXPECT_EQ(g_bitmaps, 1);  // the held flush and a's own, joined
  ASSERT_EQ(g_frame.size(), static_cast<size_t>(kW * kH * 2));
  const uint16_t* frame = reinterpret_cast<const uint16_t*>(g_frame.data());
  for (int y : {0, 59, 60, 119}) {
    EXPECT_EQ(At(frame, 50, y), kRed1555) << y;
    EXPECT_EQ(At(frame, 150, y), kBlue1555) << y;
  }
}

// Two applications repaint their windows over and over while the server
// flushes after every pass: each frame shows a's window in one colour from
// top to bottom, never the rows of two passes.
TEST_F(TwoApps, FlushesNeverShowAHalfPaintedWindow) {
  int frames = 0, torn = 0;
  g_on_frame = [&](const uint16_t* frame) {
    ++frames;
    for (int y = 1; y < kH; ++y) {
      if (At(frame, 10, y) != At(frame, 10, 0)) {
        ++torn;
        break;
      }
    }
  };
  // Each pass posts two records to the server, whose queue refuses what it
  // has no room for.  Every few passes a painter waits for a round trip with
  // the server, which has then handled what the painter posted before: the
  // queue never holds more than a few dozen records of the two, so the
  // server may lag behind on a busy host without a flush being lost.
  constexpr int kPasses = 150, kPacing = 8;
  auto paint = [](ui_win* win, ui_color odd, ui_color even) {
    for (int i = 0; i < kPasses; ++i) {
      PaintRows(win, i % 2 ? odd : even);
      if (i % kPacing == kPacing - 1) {
        ASSERT_EQ(RoundTrip(), 0);
      }
    }
  };
  std::thread painter([&] { other_->Call([&] { paint(b, 0xff0000ff, 0xff00ff00); }); });
  owner_->Call([&] { paint(a, 0xffff0000, 0xff0000ff); });
  painter.join();
  // A flush that the queue refused all the same would leave the last frame
  // behind the last passes: one more flush of the whole screen, with no pass
  // open, shows what they left (and is looked at for tearing too).
  Drain();
  ui_event flush = {};
  flush.code = UI_EVENT_UPDATE;
  flush.rect = {0, 0, kW, kH};
  ASSERT_EQ(ui_server_post_event(&flush, UI_EVENT_LEN), 0);
  Drain();
  g_on_frame = nullptr;
  EXPECT_GT(frames, 0);
  EXPECT_EQ(torn, 0) << "of " << frames << " frames";
  const uint16_t* frame = reinterpret_cast<const uint16_t*>(g_frame.data());
  for (int y : {0, kH - 1}) {
    EXPECT_EQ(At(frame, 10, y), kRed1555) << y;  // the last passes, whole
    EXPECT_EQ(At(frame, 190, y), kBlue1555) << y;
  }
}

// A window destroyed in the middle of a painting pass ends the pass: later
// flushes of other windows go out.
TEST_F(TwoApps, WindowDestroyedInAPassDoesNotHoldFlushesBack) {
  owner_->Call([&] {
    ui_dc* dc = ui_widget_get_dc(a);
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(dc->kind, UI_DC_SCREEN);  // uncovered: a DC of its own
    ui_win_destroy(a);
    a = nullptr;
    dc->engine->release(dc);  // frees the DC alone; its window is gone
  });
  Drain();
  g_bitmaps = 0;
  other_->Call([&] { PaintRows(b, 0xff00ff00); });
  Drain();
  EXPECT_EQ(g_bitmaps, 1);
  const uint16_t* frame = reinterpret_cast<const uint16_t*>(g_frame.data());
  EXPECT_EQ(At(frame, 150, 60), kGreen1555);
}

}  // namespace
