// VISCA inquiries end to end on the RS-232 pty: the frame in, the switch and
// the handlers reading the settings and the camera's positions, the answer
// bytes out; an inquiry without a frame sends nothing.
#include "cam/cam_fixture.h"
#include "ctlif/pty_reply.h"
#include "src/option.h"

namespace {
class CamInquiry : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    StartMenu();
  }
  // Writes a frame to the camera's RS-232 port and collects what comes back
  // within wait_ms.
  std::string Ask(const char* frame, int wait_ms = 1000) {
    std::vector<uint8_t> bytes = Hex(frame);
    EXPECT_EQ(write(ptyMaster_[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return ReadFrameHex(ptyMaster_[0], wait_ms);
  }
  void SetValue(int index, int32_t value) {
    option_item* item = cam_item(cam_get_context(), index);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(option_item_set_value(item, value), 0);
  }
};

TEST_F(CamInquiry, AnswersFromTheSettingsAndTheCamera) {
  SetValue(CAM_ITEM_POWER_MODE, 1);
  SetValue(CAM_ITEM_VIDEO_FORMAT, 0);
  SetValue(CAM_ITEM_MOUNT_MODE, 1);
  struct {
    const char* request;
    const char* answer;
  } cases[] = {
      {"81 09 04 00 FF", "90 50 02 FF"},
      {"81 09 06 23 FF", "90 50 07 FF"},
      {"81 09 0E 24 72 FF", "90 50 07 FF"},
      {"81 09 04 66 FF", "90 50 02 FF"},  // flip answers the ceiling mounting
      {"81 09 06 11 FF", "90 50 18 14 FF"},
      {"81 09 06 10 FF", "90 50 28 00 FF"},
      {"81 09 04 46 FF", "90 50 00 00 00 00 FF"},
      {"81 09 04 2C FF", "90 61 02 FF"},
      {"81 09 06 34 FF", "90 61 02 FF"},
      {"81 09 0E 24 10 FF", "90 61 41 FF"},  // decoded, but the camera has no answer
  };
  for (auto& c : cases) EXPECT_EQ(Ask(c.request), c.answer) << c.request;
  SetValue(CAM_ITEM_POWER_MODE, 0);
  EXPECT_EQ(Ask("81 09 04 00 FF"), "90 50 03 FF");
}

TEST_F(CamInquiry, NoFrameNoAnswer) {
  for (const char* request : {"81 09 04 5A FF", "81 09 04 2A FF", "81 09 7E 7E 00 FF"})
    EXPECT_EQ(Ask(request, 300), "") << request;
  // The port still answers afterwards.
  EXPECT_EQ(Ask("81 09 06 11 FF"), "90 50 18 14 FF");
}

}  // namespace
