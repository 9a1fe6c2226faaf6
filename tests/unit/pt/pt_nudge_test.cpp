// The core's pan/tilt nudge over the VISCA link, into the camera service's
// own decoder and switch, out at the stepper stand-in: each direction moves
// its axis by two position units, and the running offset stops the nudges
// of one direction at its limit.
#include "app/app_context.h"
#include "app/mcu_link.h"
#include "pt_fixture.h"
#include "src/cam_switch.h"
#include "src/pt_drive.h"
#include "src/visca_codec.h"

namespace {

// The service as "ui_menu" runs it: each frame on "dcd" decoded and
// executed in the normal state.
int ExecuteOnService(int iface, const uint8_t* bytes, int length) {
  if (iface != 0) return 0;
  cam_interface_t dcd = {};
  dcd.role = CAM_ROLE_DEVICE;
  dcd.address = 1;
  dcd.ops = &_visca_std_ops;
  cam_frame frame = {};
  if (visca_split_frame(&dcd, &frame, bytes, length) != 0) return -1;
  cam_msg msg = {};
  cam_interface_msg_init(nullptr, &msg, nullptr);
  if (visca_decode_cmd(&dcd, &msg, &frame) != 0) return -1;
  return cam_handle_message(&msg, nullptr);
}

class PtNudge : public PtTest {
 protected:
  void SetUp() override {
    PtTest::SetUp();
    saved_ = g_pAppContext;
    g_pAppContext = &app_;
    Open();
    ctx_->state = CAM_STATE_NORMAL;
  }
  void TearDown() override {
    ctx_->state = CAM_STATE_NOT_RUNNING;
    g_pAppContext = saved_;
    PtTest::TearDown();
  }
  // Position codes {pan, tilt} once both axes stopped.
  std::pair<int32_t, int32_t> Codes() {
    Advance(3000);
    int32_t codes[2] = {0, 0};
    EXPECT_EQ(cam_pt_position_inquiry(ctx_, codes), 0);
    return {static_cast<int16_t>(codes[0]), static_cast<int16_t>(codes[1])};
  }
  CAppContext app_;
  CAppContext* saved_ = nullptr;
  CMcuLink link_{ExecuteOnService};
};

TEST_F(PtNudge, EachDirectionMovesItsAxisByTwoUnits) {
  struct {
    int direction;
    int dpan, dtilt;
  } rows[] = {{1, 0, 2}, {2, 0, -2}, {3, -2, 0}, {4, 2, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.direction);
    auto before = Codes();
    ASSERT_EQ(McuPanTiltNudge(&link_, r.direction), 0);
    auto after = Codes();
    EXPECT_EQ(after.first - before.first, r.dpan);
    EXPECT_EQ(after.second - before.second, r.dtilt);
  }
  // Back and forth: both offsets are at 0 again.
  EXPECT_EQ(app_.s16NudgePanOffset, 0);
  EXPECT_EQ(app_.s16NudgeTiltOffset, 0);
  for (int direction : {0, 5, -1}) EXPECT_EQ(McuPanTiltNudge(&link_, direction), -1);
}

// 64 nudges of 4 reach +256; the next would pass it and is refused with the
// offset kept at the limit, while the other direction still nudges.
TEST_F(PtNudge, TheOffsetLimitRefusesAndResets) {
  CMcuLink counting{[](int, const uint8_t*, int) { return 0; }};
  for (int i = 0; i < 64; i++) ASSERT_EQ(McuPanTiltNudge(&counting, 4), 0) << i;
  EXPECT_EQ(app_.s16NudgePanOffset, 256);
  EXPECT_EQ(McuPanTiltNudge(&counting, 4), -1);
  EXPECT_EQ(app_.s16NudgePanOffset, 256);
  EXPECT_EQ(McuPanTiltNudge(&counting, 3), 0);
  EXPECT_EQ(app_.s16NudgePanOffset, 252);
  app_.s16NudgeTiltOffset = -254;  // past the limit once a step is taken
  EXPECT_EQ(McuPanTiltNudge(&counting, 2), -1);
  EXPECT_EQ(app_.s16NudgeTiltOffset, -256);
  // A refused nudge sends nothing: the head stays where it was.
  auto before = Codes();
  EXPECT_EQ(McuPanTiltNudge(&link_, 2), -1);
  EXPECT_EQ(Codes(), before);
}

}  // namespace
