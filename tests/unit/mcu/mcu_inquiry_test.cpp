// The start-up inquiry and the requests that wait for their answer, against
// a scripted service: answered at once, never answered, answered late.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "mcu_fixture.h"
#include "test_time.h"

namespace {

class McuInquiryTest : public McuTest {
 protected:
  void SetUp() override {
    McuTest::SetUp();
    link->s32InquiryLimitMs = 40;
    link->s32LateAnswerMs = 40;
  }
  // Answers the version and register inquiries from a table.
  void AnswerFrom(std::map<std::string, std::string> replies) {
    answer = [this, replies](int, const std::string& frame) {
      auto it = replies.find(frame);
      if (it != replies.end()) Feed(it->second);
    };
  }
};

TEST_F(McuInquiryTest, AnswersFillTheParameterBlock) {
  At(580) = 0x00;
  At(581) = 0x30;
  AnswerFrom({{"81 09 00 02 FF", "90 50 00 10 05 02 20 22 02 FF"},
              {"81 09 0E 24 72 FF", "90 50 00 08 FF"},
              {"81 09 0E 24 01 FF", "90 50 03 FF"},
              {"81 09 0E 24 02 FF", "90 50 01 FF"}});
  testing::internal::CaptureStdout();
  InitMcu(link);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ((std::vector<std::string>{"81 09 00 02 FF", "81 09 0E 24 72 FF", "81 09 0E 24 01 FF",
                                      "81 09 0E 24 02 FF"}),
            Frames());
  EXPECT_EQ(0x14, At(580));  // protocol 1, format 4 (1080i50)
  EXPECT_EQ(0x33, At(581));
  EXPECT_EQ(17, block.s32PicSize);
  EXPECT_EQ(50, block.s32FrameRate);
  EXPECT_EQ(1, block.s32Interlaced);
  EXPECT_NE(std::string::npos,
            out.find("Init Mcu Success ! VideoFormat:4 PtzAddr:3 PtzProtocol:1 PtzBaudRate:3"));
}

TEST_F(McuInquiryTest, FormatTableAndAnswersWithoutAFormat) {
  struct Row {
    int reg;
    int nibble, picSize, rate, interlaced;
  } rows[] = {{0x00, 5, 17, 60, 1}, {0x10, 5, 17, 60, 1}, {0x11, 3, 17, 30, 0}, {0x03, 7, 16, 60, 0},
              {0x17, 1, 17, 60, 0}, {0x09, 2, 17, 25, 0}, {0x0B, 6, 16, 50, 0}, {0x0F, 0, 17, 50, 0},
              {0x04, 9, 4, 7, 3}};
  for (const Row& r : rows) {
    block = {};
    At(580) = 9;
    block.s32PicSize = 4;
    block.s32FrameRate = 7;
    block.s32Interlaced = 3;
    char reply[32];
    snprintf(reply, sizeof reply, "90 50 %02X %02X FF", r.reg >> 4, r.reg & 0x0F);
    AnswerFrom({{"81 09 0E 24 72 FF", reply}, {"81 09 0E 24 01 FF", "90 50 02 FF"}, {"81 09 0E 24 02 FF", "90 50 00 FF"}});
    testing::internal::CaptureStdout();
    InitMcu(link);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.nibble, At(580) & 0x0F) << r.reg;
    EXPECT_EQ(r.picSize, block.s32PicSize) << r.reg;
    EXPECT_EQ(r.rate, block.s32FrameRate) << r.reg;
    EXPECT_EQ(r.interlaced, block.s32Interlaced) << r.reg;
    EXPECT_EQ(2, At(581) & 0x0F) << "address stored also when the format is not";
  }
}

TEST_F(McuInquiryTest, NoAnswersAskThreeTimesAndKeepTheStoredValues) {
  At(580) = 0x15;
  At(581) = 0x02;
  testing::internal::CaptureStdout();
  InitMcu(link);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(12u, Frames().size());
  // An unanswered inquiry is no value: address and protocol stay.
  EXPECT_EQ(0x15, At(580));
  EXPECT_EQ(0x02, At(581));
}

TEST_F(McuInquiryTest, VersionAnsweredOnTheSecondTry) {
  int versions = 0;
  answer = [&](int, const std::string& frame) {
    if (frame == "81 09 00 02 FF" && ++versions == 2) Feed("90 50 00 10 05 02 20 22 02 FF");
  };
  testing::internal::CaptureStdout();
  InitMcu(link);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(2, versions);
  EXPECT_EQ(0x22, link->s32VersionMark.load());
}

TEST_F(McuInquiryTest, LateAnswerIsNotTakenForTheNextQuestion) {
  // The video-format inquiry is answered after its time limit, while the
  // address inquiry is on its way: the address must not read 0x07.  The
  // late answer comes once the first inquiry has given up (an event, not a
  // sleep: a loaded machine may wake the inquirer late).
  std::promise<void> gaveUp;
  std::thread late, prompt;
  answer = [&](int, const std::string& frame) {
    if (frame == "81 09 0E 24 72 FF") {
      late = std::thread([this, done = gaveUp.get_future()] {
        done.wait();
        Feed("90 50 00 07 FF");
      });
    } else if (frame == "81 09 0E 24 01 FF") {
      prompt = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Feed("90 50 05 FF");
      });
    }
  };
  link->s32LateAnswerMs = TestScaled(10000);
  ViscaCmdParam cmd = {};
  cmd.s16RegNum = 0x72;
  EXPECT_EQ(-1, McuInquire(link, MCU_CMD_REG_INQ, &cmd, MCU_ANSWER_REGISTER, TestScaled(100)));
  gaveUp.set_value();
  cmd.s16RegNum = 1;
  EXPECT_EQ(0, McuInquire(link, MCU_CMD_REG_INQ, &cmd, MCU_ANSWER_REGISTER, TestScaled(500)));
  EXPECT_EQ(5, link->s32RegValue.load());
  late.join();
  prompt.join();
}

TEST_F(McuInquiryTest, ALateAnswerOfAnAbandonedBoundedInquiryAnswersNoLaterQuestion) {
  // A bounded inquiry gives up after 30 ms; its answer comes later, before
  // the next question's own answer, as the service answers in the order it
  // was asked: while the next question waits to be sent (300 ms after the
  // first gave up), or else as soon as it is sent.  The next question must
  // end its wait with its own answer, also when it asks the same question
  // again (the head may have moved in between) and when the late answer is
  // an error.
  struct Row {
    const char* what;
    int firstCmd;
    McuAnswerKind firstKind;
    const char* late;
    int nextCmd;
    McuAnswerKind nextKind;
    const char* own;
    std::atomic<int32_t> CMcuLink::*field;
    int32_t value;
  } rows[] = {
      {"zoom asked again", MCU_CMD_ZOOM_POS_INQ, MCU_ANSWER_ZOOM, "90 50 00 00 01 00 FF", MCU_CMD_ZOOM_POS_INQ,
       MCU_ANSWER_ZOOM, "90 50 02 00 00 00 FF", &CMcuLink::s32ZoomPos, 0x2000},
      {"pan/tilt asked again", MCU_CMD_PT_POS_INQ, MCU_ANSWER_PANTILT, "90 50 00 00 00 01 00 00 00 02 FF",
       MCU_CMD_PT_POS_INQ, MCU_ANSWER_PANTILT, "90 50 00 00 03 00 00 00 04 00 FF", &CMcuLink::s32PanPos, 0x30},
      {"another register", MCU_CMD_REG_INQ, MCU_ANSWER_REGISTER, "90 50 00 07 FF", MCU_CMD_REG_INQ,
       MCU_ANSWER_REGISTER, "90 50 05 FF", &CMcuLink::s32RegValue, 5},
      {"an error, then pan/tilt", MCU_CMD_ZOOM_POS_INQ, MCU_ANSWER_ZOOM, "90 61 41 FF", MCU_CMD_PT_POS_INQ,
       MCU_ANSWER_PANTILT, "90 50 00 00 03 00 00 00 04 00 FF", &CMcuLink::s32PanPos, 0x30},
  };
  link->s32LateAnswerMs = TestScaled(10000);  // the late answer comes well inside it
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sent.clear();
    std::mutex feedLock;
    std::condition_variable fed;
    bool lateFed = false;
    std::atomic<bool> ownFed{false};
    auto feedLate = [&] {  // with feedLock held
      if (lateFed) return;
      lateFed = true;
      Feed(r.late);
      fed.notify_all();
    };
    std::thread own;
    answer = [&](int, const std::string&) {
      if (sent.size() != 2) return;  // the first question is not answered in time
      {
        std::lock_guard<std::mutex> lock(feedLock);
        feedLate();
      }
      own = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ownFed = true;
        Feed(r.own);
      });
    };
    ViscaCmdParam first = {};
    first.s16RegNum = 0x72;
    ASSERT_EQ(-1, McuInquireWithin(link, r.firstCmd, &first, r.firstKind, 30));
    ASSERT_EQ(1u, sent.size());
    std::thread late([&] {
      std::unique_lock<std::mutex> lock(feedLock);
      if (!fed.wait_for(lock, std::chrono::milliseconds(300), [&] { return lateFed; })) feedLate();
    });
    ViscaCmdParam next = {};
    next.s16RegNum = 1;
    EXPECT_EQ(0, McuInquire(link, r.nextCmd, &next, r.nextKind, TestScaled(10000)));
    EXPECT_TRUE(ownFed.load()) << "answered before its own answer came";
    late.join();
    if (own.joinable()) own.join();
    answer = nullptr;
    EXPECT_EQ(r.value, (link->*r.field).load());
    EXPECT_EQ(2u, sent.size());
  }
}

TEST_F(McuInquiryTest, AnAcknowledgementIsNoAnswerAndAnErrorEndsTheWait) {
  // Neither an acknowledgement nor a data reply of another length answers.
  answer = [this](int, const std::string&) {
    Feed("90 41 FF");
    Feed("90 50 FF");
    Feed("90 50 01 02 03 FF");
  };
  ViscaCmdParam cmd = {};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, McuInquire(link, MCU_CMD_PT_POS_INQ, &cmd, MCU_ANSWER_PANTILT, 40));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
  answer = [this](int, const std::string&) { Feed("90 60 02 FF"); };
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, McuInquire(link, MCU_CMD_ZOOM_POS_INQ, &cmd, MCU_ANSWER_ZOOM, 2000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  answer = [this](int, const std::string&) { Feed("90 50 0F 0E 0D 0C 00 00 00 01 FF"); };
  EXPECT_EQ(0, McuInquire(link, MCU_CMD_PT_POS_INQ, &cmd, MCU_ANSWER_PANTILT, 500));
  EXPECT_EQ(-292, link->s32PanPos.load());
  EXPECT_EQ(1, link->s32TiltPos.load());
}

}  // namespace

namespace {

// Before the service's menu thread runs it answers on the sender's thread:
// an inquiry it does not answer at once is not waited for.
TEST_F(McuInquiryTest, AServiceThatAnswersAtOnceIsNotWaitedFor) {
  link->s32InquiryLimitMs = 5000;
  link->pfnAnswersAtOnce = [] { return true; };
  At(581) = 0x02;
  AnswerFrom({{"81 09 0E 24 02 FF", "90 50 01 FF"}});
  auto t0 = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  InitMcu(link);
  testing::internal::GetCapturedStdout();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  EXPECT_EQ(10u, Frames().size());  // version and 0x72 three times, address three times, protocol once
  EXPECT_EQ(0x10, At(580));
  EXPECT_EQ(0x02, At(581));
}

}  // namespace
