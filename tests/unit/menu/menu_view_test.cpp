// The menu view: opening and closing, the view timer's pushes of the
// pan/tilt items while the stepper stand-in moves, the position line and
// the message line's time-out, and the handlers of messages 285 and 289.
#include <gtest/gtest.h>

#include <atomic>

#include "menu/menu_view.h"
#include "menu/osd_overlay.h"
#include "menu_fixture.h"
#include "platform/host/devices/stepper_sim.h"
#include "src/pt_drive.h"
#include "title_capture.h"

namespace {

std::atomic<int64_t> g_now{1000};
int64_t Now() { return g_now.load(); }

class MenuView : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    g_now = 1000;
    StepperSimSetClock(Now);
    ASSERT_EQ(position_.Register("title2"), 0);
    ASSERT_EQ(message_.Register("title3"), 0);
    ctx_->title2 = &position_.dev;
    ctx_->title3 = &message_.dev;
    ctx_->view_rounds = 0;
    ctx_->first_round = 0;
  }
  void TearDown() override {
    ctx_->title2 = nullptr;
    ctx_->title3 = nullptr;
    StepperSimSetClock(nullptr);
    MenuTest::TearDown();
  }
  // One pass of the view timer, 100 ms later.
  void Pass() {
    g_now += 100;
    menu_view_timeout(nullptr, nullptr);
  }
  // The applies of an id seen since the last Reset.
  static std::vector<int32_t> Applies(int id) {
    std::vector<int32_t> out;
    for (const HostCall& c : TestHost::Get().Calls())
      if (c.kind == CAM_HOST_CONTROL && c.op != CAM_HOST_OP_GET && c.id == id) out.push_back(c.value);
    return out;
  }
  TitleCapture position_, message_;
};

TEST_F(MenuView, PositionIsPushedEveryTenthPassWhileMovingAndOnceWhenStopped) {
  ASSERT_EQ(cam_remote_pt_drive(ctx_, 1, 1, 0, 0), 0);
  TestHost::Get().Reset();
  for (int i = 0; i < 9; i++) Pass();
  EXPECT_TRUE(Applies(197).empty());
  EXPECT_EQ(Applies(199), std::vector<int32_t>{1});  // Pan TilT Stop: pan moving
  Pass();
  ASSERT_EQ(Applies(197).size(), 1u);
  int32_t pan = 0, tilt = 0;
  cam_get_pt_position(ctx_, &pan, &tilt, 1);
  EXPECT_GT(pan, 0);
  EXPECT_EQ(Applies(197)[0], static_cast<int32_t>(static_cast<uint32_t>(pan) << 16 | static_cast<uint16_t>(tilt)));
  for (int i = 0; i < 3; i++) Pass();
  EXPECT_EQ(Applies(197).size(), 1u);
  // The stop: one push in the pass that sees it, none after.
  cam_pt_stop(ctx_);
  Pass();
  EXPECT_EQ(Applies(197).size(), 2u);
  EXPECT_EQ(Applies(199), (std::vector<int32_t>{1, 0}));
  for (int i = 0; i < 12; i++) Pass();
  EXPECT_EQ(Applies(197).size(), 2u);
  // The counter kept its 3 passes: the next motion's first push comes early.
  ASSERT_EQ(cam_remote_pt_drive(ctx_, 1, 0, 0, 0), 0);
  for (int i = 0; i < 7; i++) Pass();
  EXPECT_EQ(Applies(197).size(), 3u);
  cam_pt_stop(ctx_);
}

TEST_F(MenuView, LeftOfTheCentreThePositionWordHoldsTheNegativeHalf) {
  ASSERT_EQ(cam_remote_pt_drive(ctx_, 1, 0, 0, 0), 0);
  TestHost::Get().Reset();
  g_now += 3000;
  for (int i = 0; i < 10; i++) Pass();
  ASSERT_EQ(Applies(197).size(), 1u);
  int32_t pan = 0, tilt = 0;
  cam_get_pt_position(ctx_, &pan, &tilt, 1);
  ASSERT_LT(pan, 0);
  EXPECT_EQ(static_cast<uint32_t>(Applies(197)[0]) >> 16, static_cast<uint16_t>(pan));
  cam_pt_stop(ctx_);
}

TEST_F(MenuView, EnterAndExitAreIdempotent) {
  EXPECT_EQ(menu_view_enter(), 0);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_MENU);
  ctx_->menu_page = 5;
  EXPECT_EQ(menu_view_enter(), 0);
  EXPECT_EQ(ctx_->menu_page, 5);  // a second enter changes nothing
  EXPECT_EQ(menu_view_exit(), 0);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
  EXPECT_EQ(menu_view_exit(), 0);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
}

TEST_F(MenuView, PositionLineAndMessageTimeOutFollowDisplayInfoAndTheGate) {
  Set(CAM_ITEM_DISPLAY_INFO, 1);
  // Gate closed (display-info flag 0, Test Mode OFF): nothing drawn.
  Pass();
  Pass();
  osd_show_preset_call(7, 0);
  EXPECT_TRUE(position_.log.empty());
  EXPECT_TRUE(message_.log.empty());
  EXPECT_EQ(ctx_->msg_countdown, 0);
  // Test Mode TEST-1 opens the gate: the line is drawn bottom-left, the
  // message top-left for 60 passes.
  Set(CAM_ITEM_TEST_MODE, 1);
  ctx_->first_round = 0;
  Pass();
  Pass();
  ASSERT_FALSE(position_.log.empty());
  EXPECT_EQ(position_.log.back(), "0");
  EXPECT_EQ(position_.geometry[0], 16);
  EXPECT_EQ(position_.geometry[1] + position_.geometry[3], 1064);
  EXPECT_GT(position_.Opaque(), 0);
  osd_show_preset_call(7, 0);
  EXPECT_EQ(message_.geometry[0], 16);
  EXPECT_EQ(message_.geometry[1], 16);
  EXPECT_EQ(ctx_->msg_countdown, 60);
  for (int i = 0; i < 59; i++) Pass();
  EXPECT_EQ(message_.log.back(), "0");
  Pass();
  EXPECT_EQ(message_.log.back(), "close");
  EXPECT_EQ(ctx_->msg_countdown, 0);
}

TEST_F(MenuView, PresetReportsShowTheirMessages) {
  Set(CAM_ITEM_TEST_MODE, 1);
  Set(CAM_ITEM_DISPLAY_INFO, 1);
  struct Case {
    uint8_t preset, op, not_set;
    bool message;
  };
  const Case cases[] = {
      {5, 1, 0, true},     // set
      {5, 0, 0, true},     // clear
      {5, 0xFF, 0, true},  // negative: clear
      {5, 2, 0, true},     // call
      {5, 2, 1, true},     // call of a preset not set
      {100, 2, 0, false},  // special numbers show nothing
      {93, 2, 0, false},
      {5, 66, 0, false},
      {5, 7, 0, false},    // unknown operation: console only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.preset) << "/" << int(c.op));
    message_.log.clear();
    cam_msg m = HostMsg(CAM_MSG_PRESET_REPORT, c.preset);
    m.payload[1] = c.op;
    m.payload[2] = c.not_set;
    cam_view_message(ctx_, &m);
    EXPECT_EQ(!message_.log.empty(), c.message);
  }
}

TEST_F(MenuView, SettingChangedStoresTheValueWithoutAWriteAndActsByItem) {
  Set(CAM_ITEM_TEST_MODE, 1);
  auto send = [&](int id, int32_t value) {
    cam_msg m = HostMsg(CAM_MSG_SETTING_CHANGED);
    cam_item_payload p = {0, id, value};
    *cam_msg_payload<cam_item_payload>(&m) = p;
    TestHost::Get().Reset();
    cam_view_message(ctx_, &m);
  };
  send(37, 9);  // Expsosure Comp Level: the compensation is on
  EXPECT_EQ(option_item_get_applied(cam_item(ctx_, CAM_ITEM_EXPSOSURE_COMP_LEVEL)), 9);
  EXPECT_EQ(Value(CAM_ITEM_EXPSOSURE_COMP_MODE), 1);
  EXPECT_TRUE(Controls().empty());
  ctx_->first_round = 1;
  send(15, 1);  // Display Info on: the line is drawn again
  EXPECT_EQ(ctx_->first_round, 0);
  message_.log.clear();
  send(19, 1);  // another id with Display Info on: "%s:%s"
  EXPECT_FALSE(message_.log.empty());
  send(9999, 1);  // unknown id: nothing
  EXPECT_TRUE(Controls().empty());
}

}  // namespace
