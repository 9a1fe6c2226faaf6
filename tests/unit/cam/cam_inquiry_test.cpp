// VISCA inquiries end to end on the RS-232 pty: the frame in, the switch and
// its answers, the answer bytes out; an inquiry without a frame sends
// nothing.
#include "cam/cam_fixture.h"
#include "ctlif/pty_reply.h"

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
};

// The answers of the switch itself and of the fixed answers; an inquiry the
// codec rejects is a syntax error, one the camera cannot answer error 41.
TEST_F(CamInquiry, AnswersOnThePort) {
  struct {
    const char* request;
    const char* answer;
  } cases[] = {
      {"81 09 06 11 FF", "90 50 18 14 FF"},
      {"81 09 06 10 FF", "90 50 28 00 FF"},
      {"81 09 04 46 FF", "90 50 00 00 00 00 FF"},
      {"81 09 04 39 11 02 FF", "90 50 00 00 FF"},
      {"81 09 0E 72 FF", "90 50 00 00 00 00 00 00 00 FF"},
      {"8F 05 09 06 11 FF", "9F 05 50 18 14 FF"},
      {"81 09 04 2C FF", "90 61 02 FF"},
      {"81 09 06 34 FF", "90 61 02 FF"},
      {"81 09 0E 24 10 FF", "90 61 41 FF"},  // decoded, but the camera has no answer
  };
  for (auto& c : cases) EXPECT_EQ(Ask(c.request), c.answer) << c.request;
}

TEST_F(CamInquiry, NoFrameNoAnswer) {
  for (const char* request : {"81 09 04 5A FF", "81 09 04 2A FF", "81 09 7E 7E 00 FF"})
    EXPECT_EQ(Ask(request, 300), "") << request;
  // The port still answers afterwards.
  EXPECT_EQ(Ask("81 09 06 11 FF"), "90 50 18 14 FF");
}

}  // namespace
