// Swipe detection and the pointer-watch lists of the UI server.
#include <gtest/gtest.h>

#include <vector>

#include "ui_fixture.h"

namespace {
// Gives each test a freshly initialised display and no swipe in progress, and restores both
// afterwards so later tests inherit neither a screen size nor a start point.
class Gesture : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui_display_init();
    ui_gesture_reset();
  }
  void TearDown() override {
    ui_gesture_reset();
    ui_display_init();
    UiTest::TearDown();
  }
  // Feeds one left-button press or release at (x, y) to the detector and returns its verdict; the
  // case names read 0 as no swipe, 1 down, 2 up, 3 left and 4 right.
  static int See(bool press, int x, int y) {
    ui_event_pointer ev = {};
    ev.hdr.code = UI_EVENT_POINTER_BUTTON;
    ev.x = static_cast<int16_t>(x);
    ev.y = static_cast<int16_t>(y);
    ev.buttons = UI_BUTTON_LEFT | (press ? UI_BUTTON_PRESSED : UI_BUTTON_RELEASED);
    return ui_gesture_detect(&ev);
  }
};
}  // namespace

// On 720x480 a swipe needs a move of a sixth of the screen, 120 across or 80 down, so 119 by 39
// gives nothing. Direction compares the move's slope with the screen's 360/240: 120 by 50 is
// flatter and so horizontal, while 150 by 100 is equal and counts as vertical. A zero-sized screen
// makes the threshold 0, so any dy gives a vertical swipe.
TEST_F(Gesture, PressAndReleaseOnAScreen) {
  struct Step {
    bool press;
    int x, y;
    int want;
  };
  struct {
    const char* name;
    int width, height;
    std::vector<Step> steps;
  } cases[] = {
      {"short of a sixth, then a fresh start", 720, 480,
       {{true, 100, 100, 0}, {false, 219, 139, 0}, {false, 400, 400, 0}}},
      {"right: 120/50 is flatter than 360/240", 720, 480, {{true, 100, 100, 0}, {false, 220, 150, 4}}},
      {"up", 720, 480, {{true, 300, 300, 0}, {false, 290, 150, 2}}},
      {"down", 720, 480, {{true, 300, 100, 0}, {false, 300, 190, 1}}},
      {"left along a row", 720, 480, {{true, 300, 100, 0}, {false, 100, 100, 3}}},
      {"equal slopes are vertical", 720, 480, {{true, 0, 0, 0}, {false, 150, 100, 1}}},
      {"a second press keeps the first start", 720, 480,
       {{true, 100, 100, 0}, {true, 500, 100, 0}, {false, 220, 100, 4}}},
      {"a release without a press", 720, 480, {{false, 500, 500, 0}, {true, 0, 0, 0}, {false, 0, 200, 1}}},
      {"no screen: every move with dy is vertical", 0, 0, {{true, 10, 10, 0}, {false, 30, 11, 1}}},
      {"no screen, no dy: horizontal", 0, 0, {{true, 10, 10, 0}, {false, 5, 10, 3}}},
  };
  for (auto& c : cases) {
    ui_gesture_reset();
    // The detector reads its thresholds from the display record, so each case writes the size
    // there before its steps.
    ui_display_get()->width = static_cast<uint16_t>(c.width);
    ui_display_get()->height = static_cast<uint16_t>(c.height);
    int i = 0;
    for (const Step& s : c.steps) {
      EXPECT_EQ(See(s.press, s.x, s.y), s.want) << c.name << ", step " << i;
      if (s.want != 0) ui_gesture_reset();  // as ui_gesture_post does
      i++;
    }
  }
}

TEST(PointerWatch, ListsOfRectangles) {
  ui_slist list;
  ui_slist_init(&list);
  ui_rect a = {0, 0, 10, 10}, b = {20, 20, 30, 30};
  // A null or empty list hits nothing, and adding to a null list or adding a null rectangle
  // returns null instead of the list.
  EXPECT_EQ(ui_rect_list_hit(nullptr, 0, 0), 0);
  EXPECT_EQ(ui_rect_list_hit(&list, 0, 0), 0);
  EXPECT_EQ(ui_rect_list_add(nullptr, &a), nullptr);
  EXPECT_EQ(ui_rect_list_add(&list, nullptr), nullptr);
  ASSERT_EQ(ui_rect_list_add(&list, &a), &list);
  ASSERT_EQ(ui_rect_list_add(&list, &b), &list);
  ASSERT_EQ(ui_rect_list_add(&list, &a), &list);
  // Rectangles are half-open: x2 and y2 lie outside, so (10,5) and (5,10) miss a.
  struct {
    int x, y, hit;
  } points[] = {{0, 0, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {25, 25, 1}, {30, 25, 0}, {15, 15, 0}};
  for (auto p : points) EXPECT_EQ(ui_rect_list_hit(&list, p.x, p.y), p.hit) << p.x << "," << p.y;

  // Removing a rectangle listed twice takes the first entry only.
  ui_slist* first = list.next;
  ui_rect_list_remove(&list, &a);
  EXPECT_NE(list.next, first);
  // a was added twice, so after one removal the other entry still covers (5,5).
  EXPECT_EQ(ui_rect_list_hit(&list, 5, 5), 1);
  ui_rect_list_remove(&list, &a);
  EXPECT_EQ(ui_rect_list_hit(&list, 5, 5), 0);
  EXPECT_EQ(ui_rect_list_hit(&list, 25, 25), 1);
  // Offsetting moves every listed rectangle, so b now spans x 25 to 35 and x 34 hits.
  ui_rect_list_offset(&list, 5, 0);
  EXPECT_EQ(ui_rect_list_hit(&list, 34, 25), 1);
  ui_rect_list_free(&list);
  EXPECT_EQ(list.next, nullptr);
}
