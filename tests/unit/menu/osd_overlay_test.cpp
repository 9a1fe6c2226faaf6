// OSD overlays: titles placed by their fractions on capture devices, the
// command order of a show and a hide, the clock text and line, and lines
// clipped to the screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "menu/osd_overlay.h"
#include "menu_fixture.h"
#include "title_capture.h"
#include "ui/ui_dc.h"
#include "ui/ui_display.h"
#include "ui/ui_timer.h"

namespace {

// Drives the OSD overlay through capture devices named "title<n>", one per title slot, all
// registered before osd_titles_init runs. SetTitle fills a title-set message and hands it to
// cam_osd_message, so titles take the same path as a camera API request. The tests check placement
// on multiples of four inside 1920x1080, the logged command order of a show and a hide, the clock
// line at the top left, and lines clipped to a screen shrunk by 16. TearDown destroys any clock
// timer and clears clock_dev, so no test inherits a clock.
class OsdOverlay : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    for (int n = 0; n < OSD_TITLES; n++) ASSERT_EQ(titles_[n].Register(("title" + std::to_string(n)).c_str()), 0);
    osd_titles_init();
  }
  void TearDown() override {
    // Enabling the clock leaves a timer in ctx_; destroying it here stops it from firing into
    // devices the fixture is about to unregister.
    if (ctx_->clock_timer != nullptr) {
      ui_timer_destroy(ctx_->clock_timer);
      ctx_->clock_timer = nullptr;
    }
    ctx_->clock_dev = nullptr;
    MenuTest::TearDown();
  }
  // Message 2 as the camera API posts it.
  void SetTitle(int n, int enable, int x, int y, const char* text) {
    cam_msg m = HostMsg(CAM_MSG_OSD_TITLE_SET);
    cam_osd_title_payload* p = cam_msg_payload<cam_osd_title_payload>(&m);
    *p = {};
    p->title = static_cast<uint8_t>(n);
    p->enable = static_cast<uint8_t>(enable);
    p->x = static_cast<uint8_t>(x);
    p->y = static_cast<uint8_t>(y);
    p->size = 64;
    // The cast is needed because 0xFFFFFFFF does not fit in int32_t.
    p->color = static_cast<int32_t>(0xFFFFFFFF);
    // snprintf cuts a long text to the field and always ends it with a nul.
    snprintf(p->text, sizeof(p->text), "%s", text);
    cam_osd_message(ctx_, &m);
  }
  TitleCapture titles_[OSD_TITLES];
};

TEST_F(OsdOverlay, TitlesArePlacedByTheirFractionsOnMultiplesOfFour) {
  struct Case {
    int x, y;
    bool right, bottom;
  };
  // Covers both edges and a middle fraction: 0 pins the title to the left or top, and 255 pushes
  // its far edge to within 4 pixels of the screen's edge.
  for (const Case& c : {Case{0, 0, false, false}, Case{255, 255, true, true}, Case{128, 0, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    TitleCapture& t = titles_[4];
    SetTitle(4, 1, c.x, c.y, "HALL 2");
    const int32_t* g = t.geometry;
    for (int i = 0; i < 4; i++) EXPECT_EQ(g[i] % 4, 0) << i;
    if (c.x == 0) { EXPECT_EQ(g[0], 0); }
    if (c.y == 0) { EXPECT_EQ(g[1], 0); }
    if (c.right) { EXPECT_GT(g[0] + g[2], 1920 - 4); }
    if (c.bottom) { EXPECT_GT(g[1] + g[3], 1080 - 4); }
    EXPECT_LE(g[0] + g[2], 1920);
    EXPECT_LE(g[1] + g[3], 1080);
    EXPECT_GT(t.Opaque(), 0);
    SetTitle(4, 0, 0, 0, "");
  }
  int left = 0, top = 0;
  // Fraction 255 puts the far edge on the screen's edge: 1920 - 100 = 1820 and 1080 - 60 = 1020.
  osd_title_place(1920, 1080, 100, 60, 255, 255, &left, &top);
  EXPECT_EQ(left, 1820);
  EXPECT_EQ(top, 1020);
}

TEST_F(OsdOverlay, ShowingTwiceRedrawsAndHidingTwiceDoesNothing) {
  TitleCapture& t = titles_[6];
  SetTitle(6, 1, 10, 10, "CAM 1");
  // A first show logs the format, the geometry, the open, command 6, and then the bitmap update.
  EXPECT_EQ(t.log, (std::vector<std::string>{"9 fmt=6", "8 " + std::to_string(t.geometry[0]) + "," +
                                                              std::to_string(t.geometry[1]) + "," +
                                                              std::to_string(t.geometry[2]) + "," +
                                                              std::to_string(t.geometry[3]),
                                              "open", "6", "0"}));
  t.log.clear();
  // A show of an open title first logs 7 and a close, then repeats the five steps of a first show:
  // seven entries in all.
  EXPECT_EQ(osd_title_show(6, 1), 0);
  ASSERT_EQ(t.log.size(), 7u);
  EXPECT_EQ(t.log[0], "7");
  EXPECT_EQ(t.log[1], "close");
  EXPECT_EQ(t.log[4], "open");
  t.log.clear();
  EXPECT_EQ(osd_title_show(6, 0), 0);
  EXPECT_EQ(t.log, (std::vector<std::string>{"7", "close"}));
  t.log.clear();
  EXPECT_EQ(osd_title_show(6, 0), 0);
  EXPECT_TRUE(t.log.empty());
  // Slot 16 is out of range and is refused with -1.
  EXPECT_EQ(osd_title_show(16, 1), -1);
}

TEST_F(OsdOverlay, ClockLineShowsTheLocalTimeAtTheTopLeft) {
  char text[32];
  osd_clock_text(text, sizeof(text));
  EXPECT_THAT(text, testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  cam_msg m = HostMsg(CAM_MSG_OSD_TIME);
  cam_osd_time_payload* p = cam_msg_payload<cam_osd_time_payload>(&m);
  *p = {};
  p->enable = 1;
  p->x = 200;  // recorded only: the line stays at the top left
  p->y = 200;
  cam_osd_message(ctx_, &m);
  TitleCapture& clock = titles_[1];
  ASSERT_FALSE(clock.log.empty());
  EXPECT_EQ(clock.geometry[0], 16);
  EXPECT_EQ(clock.geometry[1], 16);
  // The text "YYYY-MM-DD HH:MM:SS" is 19 cells of 32 pixels, which gives 608.
  EXPECT_EQ(clock.geometry[2], 19 * 32);
  p->enable = 0;
  cam_osd_message(ctx_, &m);
  EXPECT_EQ(clock.log.back(), "close");
}

TEST_F(OsdOverlay, LinesAreClippedToTheScreen) {
  TitleCapture& t = titles_[9];
  EXPECT_EQ(osd_draw_line(&t.dev, 1, font_, white, UI_ALIGN_RIGHT, "WIDE", 100), 0);
  // Cut at the edges of the screen shrunk by 16.
  EXPECT_EQ(t.geometry[0], 16);
  // 1920 - 16 = 1904, the right edge of the shrunk screen.
  EXPECT_EQ(t.geometry[0] + t.geometry[2], 1904);
  // A null device is accepted and returns 0.
  EXPECT_EQ(osd_draw_line(nullptr, 1, font_, white, 0, "NONE", 0), 0);
}

}  // namespace
