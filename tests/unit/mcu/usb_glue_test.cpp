// The USB camera-control glue: the VISCA frames of each control and the
// position inquiries' waits for a fresh answer.
#include <chrono>
#include <mutex>

#include "app/usb_glue.h"
#include "mcu_fixture.h"
#include "uvc/usb_gadget.h"

namespace {

class UsbGlueTest : public McuTest {
 protected:
  void SetUp() override {
    McuTest::SetUp();
    link->s32InquiryLimitMs = 40;
    link->s32LateAnswerMs = 40;
  }
};

TEST_F(UsbGlueTest, ControlsBecomeTheirViscaFrames) {
  struct {
    std::function<void()> call;
    const char* frame;
  } cases[] = {
      {[] { McuZoomMove(0, 5); }, "81 01 04 07 00 FF"},
      {[] { McuZoomMove(1, 5); }, "81 01 04 07 25 FF"},
      {[] { McuZoomMove(-3, 9); }, "81 01 04 07 37 FF"},
      {[] { McuPanTiltMove(-1, 10, 1, 8); }, "81 01 06 01 0A 08 01 01 FF"},
      {[] { McuPanTiltMove(2, 30, -1, 30); }, "81 01 06 01 18 14 02 02 FF"},
      {[] { McuPanTiltMove(0, 0, 0, 0); }, "81 01 06 01 00 00 03 03 FF"},
      {[] { SetMcuZoomPos(0x1234); }, "81 01 04 47 01 02 03 04 FF"},
      // Absolute pan/tilt at the link's largest speeds, never speed 0.
      {[] { SetMcuPanTiltPos(144, -144); }, "81 01 06 02 18 14 00 00 09 00 0F 0F 07 00 FF"},
  };
  for (auto& c : cases) {
    sent.clear();
    c.call();
    ASSERT_EQ(1u, Frames().size()) << c.frame;
    EXPECT_EQ(c.frame, Frames()[0]);
  }
}

TEST_F(UsbGlueTest, InquiriesWaitForAFreshAnswer) {
  answer = [this](int, const std::string& frame) {
    if (frame == "81 09 04 47 FF") Feed("90 50 01 02 03 04 FF");
    if (frame == "81 09 06 12 FF") Feed("90 50 00 00 09 00 0F 0F 07 00 FF");
  };
  EXPECT_EQ(0x1234, GetMcuZoomPos());
  int pan = 0, tilt = 0;
  EXPECT_EQ(0, GetMcuPanTiltPos(&pan, &tilt));
  EXPECT_EQ(144, pan);
  EXPECT_EQ(-144, tilt);
  // No answer: the inquiry waits its limit, then gives the stored value.
  answer = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0x1234, GetMcuZoomPos());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  EXPECT_EQ("81 09 04 47 FF", Frames().back());
}

// The gadget's event thread must answer the host's next request in time: a
// link busy with another caller's request is not waited for beyond the
// budget, and the stored value is the answer.
TEST_F(UsbGlueTest, InquiriesGiveTheStoredValueWhenTheLinkStaysBusy) {
  answer = [this](int, const std::string& frame) {
    if (frame == "81 09 04 47 FF") Feed("90 50 01 02 03 04 FF");
  };
  link->s32InquiryLimitMs = 1000;
  EXPECT_EQ(0x1234, GetMcuZoomPos());
  sent.clear();
  std::unique_lock<McuRequestLock> busy(link->requestLock);  // another caller's request
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0x1234, GetMcuZoomPos());
  int pan = -1, tilt = -1;
  EXPECT_EQ(0, GetMcuPanTiltPos(&pan, &tilt));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_TRUE(Frames().empty()) << "nothing sent while the link is busy";
  busy.unlock();
  // Without an answer the wait ends at the budget, not at the link's limit.
  answer = nullptr;
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0x1234, GetMcuZoomPos());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
}

TEST_F(UsbGlueTest, StreamFormatGoesToTheTrackingLibrary) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, uvc_set_enc_param_cb(1, 640, 480));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            out.find("kvell_now >>>>>>>>>>>>> <uvc_set_enc_param_cb>:(141), format:1 width:640 heigh:480\n"));
}

}  // namespace
