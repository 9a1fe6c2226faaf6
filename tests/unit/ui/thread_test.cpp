// Toolkit threads and the tick.
#include <gmock/gmock.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui_fixture.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using Threads = UiTest;

namespace {
// What ui_thread_self returned inside a worker's entry, so the test can compare it with the handle
// that ui_thread_create returned.
struct Seen {
  ui_thread* self = nullptr;
  ui_sem done;
};

// The thread entry: stores the running thread's own record in the probe and returns the probe.
void* RecordSelf(void* p) {
  Seen* seen = static_cast<Seen*>(p);
  seen->self = ui_thread_self();
  return p;
}
}  // namespace

TEST_F(Threads, SelfFindsTheRecordInsideTheEntryAndNothingElsewhere) {
  EXPECT_EQ(ui_thread_self(), nullptr);  // the test's own thread
  for (int i = 0; i < 20; i++) {  // the entry often runs before creation returns
    Seen seen;
    ui_thread* t = ui_thread_create("worker", RecordSelf, &seen);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ui_thread_find("worker"), t);
    ui_thread_destroy(t);
    // This check runs after the destroy, so it relies on the destroy having waited for the entry
    // to finish writing seen.self.
    EXPECT_EQ(seen.self, t);
  }
  EXPECT_EQ(ui_thread_find("worker"), nullptr);
  // A thread not made by ui_thread_create has no record, so self gives nullptr there too.
  std::thread foreign([] { EXPECT_EQ(ui_thread_self(), nullptr); });
  foreign.join();
}

TEST_F(Threads, LifeLinesFollowTheLogLevel) {
  Seen seen;
  std::string quiet = CaptureOut([&] { ui_thread_destroy(ui_thread_create("quiet", RecordSelf, &seen)); });
  EXPECT_EQ(quiet, "");

  // Level 4 makes the entry, create, wait and destroy steps each print a line, and the trailing $
  // requires the destroy line to come last.
  __ui_print_log = 4;
  std::string loud = CaptureOut([&] { ui_thread_destroy(ui_thread_create("loud", RecordSelf, &seen)); });
  EXPECT_THAT(loud, ContainsRegex(UI_PREFIX_RE "thread loud entry!\n"));
  EXPECT_THAT(loud, ContainsRegex(UI_PREFIX_RE "thread loud create!\n"));
  EXPECT_THAT(loud, ContainsRegex(UI_PREFIX_RE "thread loud wait for destroy\\.\\.\\.\n"));
  EXPECT_THAT(loud, ContainsRegex(UI_PREFIX_RE "thread loud destroy!\n$"));
}

TEST(Ticks, MillisecondsRoundUpToWholeTicks) {
  struct {
    int ms, ticks;
  } cases[] = {{-5, -1}, {0, 0}, {1, 1}, {19, 1}, {20, 1}, {21, 2}, {100, 5}, {1000, 50}, {40000000, 2000000}};
  for (auto c : cases) EXPECT_EQ(ui_ms_to_ticks(c.ms), c.ticks) << c.ms;
}

TEST(Ticks, ManualTicksAdvanceExactlyAndWrap) {
  // 0xFFFFFFFE plus one tick is 0xFFFFFFFF, and the next tick wraps the unsigned counter to 0.
  ui_set_ticks(0xFFFFFFFEu);
  ui_tick_handler();
  EXPECT_EQ(ui_get_ticks(), 0xFFFFFFFFu);
  ui_tick_handler();
  EXPECT_EQ(ui_get_ticks(), 0u);

  // Overlapping notifications lose no tick.
  ui_set_ticks(0);
  // Four threads each add 1000 ticks, so any lost increment shows as a total below 4000.
  std::vector<std::thread> notifiers;
  for (int t = 0; t < 4; t++) {
    notifiers.emplace_back([] {
      for (int i = 0; i < 1000; i++) ui_tick_handler();
    });
  }
  for (auto& n : notifiers) n.join();
  EXPECT_EQ(ui_get_ticks(), 4000u);
}

TEST(Ticks, TimerTicksFiftyTimesASecondAndStops) {
  using Clock = std::chrono::steady_clock;
  for (int round = 0; round < 2; round++) {  // a stopped tick starts again
    uint32_t first = ui_get_ticks();
    auto start = Clock::now();
    ASSERT_EQ(ui_tick_start(), 0);
    // The unsigned difference stays correct across a counter wrap; the 10 s bound ends the wait if
    // no ticks arrive.
    while (ui_get_ticks() - first < 25 && Clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto elapsed = Clock::now() - start;
    ASSERT_EQ(ui_tick_stop(), 0);
    EXPECT_GE(ui_get_ticks() - first, 25u);
    // 25 expiries of 20 ms cannot come sooner than 500 ms; allow a loaded host.
    EXPECT_GE(elapsed, std::chrono::milliseconds(495));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
  }
  uint32_t stopped = ui_get_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(ui_get_ticks() - stopped, 1u);  // at most a notification already under way
}

TEST_F(Threads, SleepCountsInTicks) {
  auto start = std::chrono::steady_clock::now();
  // 5 ticks of 20 ms each cannot end sooner than 100 ms.
  ui_thread_sleep(5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}
