// The process clock: system time from the RTC stand-in, the millisecond
// clock and setting the time.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "app/ca_param.h"
#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_devio.h"
#include "test_root.h"

namespace {

// The fixture pins the time zone, gives the context a zeroed parameter block for
// InitSysTimeFromRtc to write into, and makes sure the RTC device exists and has no failures
// queued. TearDown puts the process clock back on the host clock.
class ClockTest : public RootedTest {
 protected:
  void SetUp() override {
    // With TZ set to UTC and tzset applied, local time equals UTC, so the printed "Cur Time" line
    // matches the epoch values below whatever zone the host uses.
    setenv("TZ", "UTC", 1);
    tzset();
    ctx_.pCaParam = &block_;
    auto rtc = PtzSimFind("/dev/hi_rtc");
    ASSERT_NE(rtc, nullptr);
    // This clears failures queued by an earlier test, so each test starts with an RTC that can be
    // read.
    rtc->ClearFailures();
  }
  void TearDown() override {
    PtzSimFind("/dev/hi_rtc")->ClearFailures();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The tests move the process clock through PtzSetTimeOfDay. Writing the host's current time
    // back keeps later tests from inheriting a shifted clock.
    PtzSetTimeOfDay(&tv);  // back to the host clock
  }
  // Puts the RTC stand-in at a fixed date.
  void SetRtc(time_t when) {
    // The RTC file holds an offset from the host clock, not a date, so the RTC keeps ticking in
    // real time. For example, a date 100 s ahead of now writes "100".
    std::ofstream(root_.File("/sim/rtc.offset")) << (when - time(nullptr)) << "\n";
  }
  CaParam block_ = {};
  CAppContext ctx_;
};

TEST_F(ClockTest, RtcDateBecomesTheSystemTimeAndTheClockOrigin) {
  const time_t when = 1935748800;  // 2031-05-05 12:00:00 UTC
  SetRtc(when);
  testing::internal::CaptureStdout();
  InitSysTimeFromRtc(&ctx_);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind at position 0 is a prefix test. The final seconds digit is left off so a read that lands
  // a few seconds late still matches.
  EXPECT_EQ(out.rfind("Cur Time :2031-05-05 : 12:00:0", 0), 0u) << out;
  EXPECT_NEAR(static_cast<double>(PtzTime()), static_cast<double>(when), 2.0);
  // The millisecond clock starts counting at the RTC read, so it reads between 0 and 2000 straight
  // afterwards.
  EXPECT_LT(GetSysMsClock(&ctx_), 2000);
  EXPECT_GE(GetSysMsClock(&ctx_), 0);
  // The block's s32ClockBase receives the RTC's seconds value.
  EXPECT_NEAR(static_cast<double>(block_.s32ClockBase), static_cast<double>(when), 2.0);
}

TEST_F(ClockTest, UnreadableRtcLeavesTheTimeAndStartsTheClockNow) {
  struct Case {
    const char* name;
    const char* op;
    const char* line;
  };
  const Case cases[] = {
      {"no device", "open", "open /dev/hi_rtc failed\n"},
      {"read refused", "ioctl", "ioctl: HI_RTC_RD_TIME failed!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRtc(1935748800);
    auto rtc = PtzSimFind("/dev/hi_rtc");
    rtc->ClearFailures();
    // Each case fails one step of the read, either opening the device or the ioctl that fetches
    // the time. EIO is the errno that step then reports.
    rtc->InjectFailure(c.op, EIO);
    time_t before = PtzTime();
    testing::internal::CaptureStdout();
    InitSysTimeFromRtc(&ctx_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    // A failed read leaves the system time where it was, within 2 s of the value taken before.
    EXPECT_NEAR(static_cast<double>(PtzTime()), static_cast<double>(before), 2.0);
    int64_t ms = GetSysMsClock(&ctx_);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 2000) << "the clock counts from now, not from 1970";
  }
}

TEST_F(ClockTest, SettingTheTimeMovesSystemAndRtcWithoutAJump) {
  SetRtc(1935748800);
  testing::internal::CaptureStdout();
  InitSysTimeFromRtc(&ctx_);
  testing::internal::GetCapturedStdout();
  // The steps go one hour forward, two hours back and one year forward. The backward step checks
  // that the millisecond clock does not run backwards with the wall clock.
  const int64_t steps[] = {3600, -7200, 86400 * 365};
  for (int64_t step : steps) {
    SCOPED_TRACE(step);
    int64_t before = GetSysMsClock(&ctx_);
    int64_t target = PtzTime() + step;
    ASSERT_EQ(SetSystemAndRtcTime(&ctx_, target), 0);
    int64_t after = GetSysMsClock(&ctx_);
    // This allows 5 ms of slack below. Since after stays within 1000 ms of before even for a
    // one-year step, the millisecond clock does not follow the wall-clock change.
    EXPECT_GE(after, before - 5);
    EXPECT_LT(after - before, 1000);
    EXPECT_NEAR(static_cast<double>(PtzTime()), static_cast<double>(target), 1.0);
    // The RTC stand-in keeps the date: a fresh read gives the same time.
    testing::internal::CaptureStdout();
    InitSysTimeFromRtc(&ctx_);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(static_cast<double>(PtzTime()), static_cast<double>(target), 2.0);
  }
}

TEST_F(ClockTest, FailingRtcWriteIsReported) {
  struct Case {
    const char* op;
    const char* line;
  };
  // The ioctl failure is keyed by its request number. A failed open prints its line, a failed
  // ioctl prints nothing, and both make SetSystemAndRtcTime return -1.
  const Case cases[] = {{"open", "open /dev/hi_rtc failed\n"}, {"ioctl:0x401c700a", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    auto rtc = PtzSimFind("/dev/hi_rtc");
    rtc->ClearFailures();
    rtc->InjectFailure(c.op, EIO);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetSystemAndRtcTime(&ctx_, PtzTime() + 60), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

}  // namespace
