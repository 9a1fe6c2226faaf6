// Stepper axis over the /dev/pan and /dev/tlt stand-in, on a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "platform/host/devices/stepper_sim.h"
#include "platform/host/ptz_devio.h"
#include "src/step_axis.h"
#include "test_root.h"

namespace {

// A virtual clock in milliseconds that the stepper simulator reads. The tests move it by hand, so
// motion times come out exact.
std::atomic<int64_t> g_now{1000};
int64_t VirtualNow() { return g_now.load(); }

class StepAxis : public RootedTest {
 protected:
  // The clock is reset before the simulator is, so a reset simulator starts at time 1000. Each
  // axis is initialised before any open.
  void SetUp() override {
    g_now = 1000;
    StepperSimSetClock(VirtualNow);
    StepperSimReset();
    step_axis_init(&pan_);
    step_axis_init(&tlt_);
  }
  // Closes both axes, unhooks the virtual clock and clears injected ioctl failures, so nothing
  // leaks into the next test.
  void TearDown() override {
    step_axis_close(&pan_);
    step_axis_close(&tlt_);
    StepperSimSetClock(nullptr);
    StepperSimReset();
    PtzSimFind("/dev/pan")->ClearFailures();
    PtzSimFind("/dev/tlt")->ClearFailures();
  }
  // The simulator's settings file. Sections are named after the axes, and their keys override the
  // reference configuration.
  void Config(const std::string& text) { root_.Write("/sim/stepper.ini", text); }
  // Each axis keeps its own journal under /sim, such as /sim/pan.log.
  std::string Journal(const char* axis) { return root_.Read(std::string("/sim/") + axis + ".log"); }

  step_axis pan_, tlt_;
};

TEST_F(StepAxis, ReferenceConfigurationGivesTheDerivedValues) {
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  ASSERT_EQ(step_axis_open(&tlt_, "tlt"), 0);
  struct Row {
    step_axis* axis;
    uint32_t spu, lo, hi, centre;
    int32_t maxSteps;
  } rows[] = {{&pan_, 100, 34000, 68000, 51000, 16000}, {&tlt_, 100, 12000, 24000, 15000, 8000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.axis->name);
    EXPECT_EQ(r.axis->steps_per_unit, r.spu);
    EXPECT_EQ(r.axis->travel_lo, r.lo);
    EXPECT_EQ(r.axis->travel_hi, r.hi);
    EXPECT_EQ(r.axis->min_pos, r.lo);
    EXPECT_EQ(r.axis->max_pos, r.hi);
    EXPECT_EQ(r.axis->centre, r.centre);
    EXPECT_EQ(r.axis->max_speed_steps, r.maxSteps);
    EXPECT_EQ(step_axis_get_position(r.axis), r.centre);  // a fresh driver starts at the centre
  }
}

TEST_F(StepAxis, MoveTargetsAndSpeedsAreClampedAndTheCallerSeesTheSpeed) {
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  struct Row {
    int64_t target;
    int64_t sent;
  } rows[] = {{10, 34000},        {-227556, 34000},  // far below (no wrap to the other end)
              {99999999, 68000},  {50000, 50000}};
  for (const Row& r : rows) {
    // The requested speed of 1000000 comes back in s as 16000, pan's max_speed_steps.
    step_speed s = {300, 300, 1000000};
    ASSERT_EQ(step_axis_move_to(&pan_, r.target, &s), 0);
    EXPECT_EQ(s.speed, 16000u);
    StepperSimState st;
    ASSERT_TRUE(StepperSimGet("pan", &st));
    EXPECT_EQ(st.target, r.sent) << r.target;
    ASSERT_EQ(step_axis_stop(&pan_), 0);
  }
  step_speed s = {10, 20, 20000};
  ASSERT_EQ(step_axis_run(&pan_, 1, &s), 0);
  EXPECT_EQ(s.speed, 16000u);
  // A run is sent as cmd 3 with target 0. acc and dec pass through unchanged, while the speed is
  // clamped.
  EXPECT_NE(Journal("pan").find("set cmd=3 dir=1 target=0 acc=10 dec=20 speed=16000"), std::string::npos);
}

TEST_F(StepAxis, AMoveArrivesAtTheTimeTheAxisComputes) {
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  // 20 units at 40.0 units/s (k = 10): 500 ms.
  uint32_t ms = step_axis_move_time(&pan_, 53000, 400, 10);
  EXPECT_EQ(ms, 500u);
  EXPECT_EQ(step_axis_speed_for_time(&pan_, 53000, 500, 10), 400);
  // 400 with k 10 is 40 units/s, and 40 × 100 steps per unit gives 4000 steps/s. 2000 steps at
  // that speed take the same 500 ms.
  step_speed s = {0, 0, static_cast<uint32_t>(step_axis_speed_to_steps(&pan_, 400, 10))};
  EXPECT_EQ(s.speed, 4000u);
  ASSERT_EQ(step_axis_move_to(&pan_, 53000, &s), 0);
  // One ms before arrival the axis is still moving and short of its target.
  g_now += 499;
  EXPECT_EQ(step_axis_is_stopped(&pan_), 0);
  EXPECT_LT(step_axis_get_position(&pan_), 53000);
  g_now += 1;
  EXPECT_EQ(step_axis_is_stopped(&pan_), 1);
  EXPECT_EQ(step_axis_get_position(&pan_), 53000);
  EXPECT_EQ(step_axis_move_time(&pan_, 53000, 400, 10), 0u);  // already there
  // One step at 1000 units/s takes 0.01 ms, which is raised to the 1 ms floor.
  EXPECT_EQ(step_axis_move_time(&pan_, 53001, 10000, 10), 1u);  // at least 1 ms
  // A time of 0 gives the top speed: 16000 steps/s over 100 steps per unit is 160 units/s, which
  // is 1600 with k 10.
  EXPECT_EQ(step_axis_speed_for_time(&pan_, 60000, 0, 10), 1600);
}

TEST_F(StepAxis, ARunStopsAtTheEndOfTravel) {
  ASSERT_EQ(step_axis_open(&tlt_, "tlt"), 0);
  step_speed s = {0, 0, 8000};
  // From 15000 down to 12000 is 3000 steps at 8000 steps/s, so 375 ms. At 374 ms the axis still
  // moves; at 384 ms it has stopped at the lower end.
  ASSERT_EQ(step_axis_run(&tlt_, 0, &s), 0);  // down from 15000 to 12000: 375 ms
  g_now += 374;
  EXPECT_EQ(step_axis_is_stopped(&tlt_), 0);
  g_now += 10;
  EXPECT_EQ(step_axis_is_stopped(&tlt_), 1);
  EXPECT_EQ(step_axis_get_position(&tlt_), 12000);
}

TEST_F(StepAxis, StopSendsTheRecordReadUnlessTheDriverIsStopping) {
  // After a stop, the driver holds state 1 for 50 ms.
  Config("[pan]\nstop_hold_ms = 50\n");
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  // Idle axis: a stop is still sent.
  ASSERT_EQ(step_axis_stop(&pan_), 0);
  step_speed s = {7, 9, 1000};
  ASSERT_EQ(step_axis_run(&pan_, 1, &s), 0);
  g_now += 100;
  ASSERT_EQ(step_axis_stop(&pan_), 0);
  std::string j = Journal("pan");
  // The stop carries the running motion's own triple.
  EXPECT_NE(j.find("set cmd=2 dir=1 target=51100 acc=7 dec=9 speed=1000"), std::string::npos) << j;
  size_t sets = 0;
  for (size_t at = j.find("set cmd=2"); at != std::string::npos; at = j.find("set cmd=2", at + 1)) ++sets;
  // Two stops have been sent: the one on the idle axis and this one.
  EXPECT_EQ(sets, 2u);
  // In the 50 ms hold the driver reports state 1: stop sends nothing.
  ASSERT_EQ(step_axis_stop(&pan_), 0);
  EXPECT_EQ(step_axis_is_stopped(&pan_), 0);
  j = Journal("pan");
  sets = 0;
  for (size_t at = j.find("set cmd=2"); at != std::string::npos; at = j.find("set cmd=2", at + 1)) ++sets;
  EXPECT_EQ(sets, 2u);
  // Once the 50 ms hold is over, the driver reports the axis stopped.
  g_now += 50;
  EXPECT_EQ(step_axis_is_stopped(&pan_), 1);
}

TEST_F(StepAxis, UnitConversionsFollowTheCentreAndTheReversedFlag) {
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  // Units are measured from the centre at 100 steps per unit, with k 1: +10 gives 52000 and -10
  // gives 50000. A last argument of 1 mirrors the sign. Back the other way, 50000 is -10 units, or
  // -100 with k 10.
  EXPECT_EQ(step_axis_units_to_steps(&pan_, 10, 1, 0), 52000);
  EXPECT_EQ(step_axis_units_to_steps(&pan_, -10, 1, 0), 50000);
  EXPECT_EQ(step_axis_units_to_steps(&pan_, 10, 1, 1), 50000);
  EXPECT_EQ(step_axis_steps_to_units(&pan_, 50000, 10, 0), -100);
  EXPECT_EQ(step_axis_steps_to_units(&pan_, 52000, 10, 1), -100);
  step_axis_close(&pan_);

  // With reversed set, the centre stays at 51000, but positive units now lie below it, and the
  // round trip still gives back 10.
  Config("[pan]\nreversed = 1\n");
  StepperSimReset();
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  EXPECT_EQ(pan_.centre, 51000u);  // 340 - 170 from the start: the same middle
  EXPECT_LT(step_axis_units_to_steps(&pan_, 10, 1, 0), 51000);
  EXPECT_EQ(step_axis_steps_to_units(&pan_, step_axis_units_to_steps(&pan_, 10, 1, 0), 1, 0), 10);
}

TEST_F(StepAxis, ZeroDivisorsGiveZeroesNotACrash) {
  // step_div 0 on pan and ratio_div 0 on tilt each make steps per unit 0. Every conversion then
  // gives 0 instead of dividing by zero, and the move time falls to its 1 ms floor.
  Config("[pan]\nstep_div = 0\n[tlt]\nratio_div = 0\n");
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  ASSERT_EQ(step_axis_open(&tlt_, "tlt"), 0);
  for (step_axis* a : {&pan_, &tlt_}) {
    EXPECT_EQ(a->steps_per_unit, 0u);
    EXPECT_EQ(a->max_speed_steps, 0);
    EXPECT_EQ(step_axis_speed_to_steps(a, 100, 10), 0);
    EXPECT_EQ(step_axis_move_time(a, 100, 100, 10), 1u);  // the shortest time of a real move
    EXPECT_EQ(step_axis_steps_to_units(a, 100, 10, 0), 0);
    EXPECT_EQ(step_axis_units_to_steps(a, 100, 10, 0), 0);
  }
}

TEST_F(StepAxis, AClosedOrFailingAxisReportsNeutralValues) {
  // An axis marked absent fails to open. Its commands then return 0, it reads as stopped at
  // position 0, the clamp gives 0 and the check gives -1.
  Config("[tlt]\npresent = 0\n");
  EXPECT_EQ(step_axis_open(&tlt_, "tlt"), -1);
  EXPECT_EQ(tlt_.fd, -1);
  step_speed s = {0, 0, 100};
  EXPECT_EQ(step_axis_run(&tlt_, 1, &s), 0);
  EXPECT_EQ(step_axis_move_to(&tlt_, 1, &s), 0);
  EXPECT_EQ(step_axis_stop(&tlt_), 0);
  EXPECT_EQ(step_axis_is_stopped(&tlt_), 1);
  EXPECT_EQ(step_axis_get_position(&tlt_), 0);
  EXPECT_EQ(step_axis_check_position(&tlt_, 15000), -1);
  EXPECT_EQ(step_axis_clamp_position(&tlt_, 15000), 0);
  EXPECT_EQ(step_axis_get_spu(&tlt_), 0u);
  EXPECT_EQ(step_axis_get_centre(&tlt_), 0u);

  // While ioctl 0x3 fails, the open fails and leaves fd at -1.
  PtzSimFind("/dev/pan")->InjectFailure("ioctl:0x3", 5);
  EXPECT_EQ(step_axis_open(&pan_, "pan"), -1);
  EXPECT_EQ(pan_.fd, -1);
  PtzSimFind("/dev/pan")->ClearFailures();
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  // While ioctl 0x1 fails, the position reads -1, the axis reads as stopped and a stop fails with
  // -1.
  PtzSimFind("/dev/pan")->InjectFailure("ioctl:0x1", 5);
  EXPECT_EQ(step_axis_get_position(&pan_), -1);
  EXPECT_EQ(step_axis_is_stopped(&pan_), 1);
  EXPECT_EQ(step_axis_stop(&pan_), -1);
}

TEST_F(StepAxis, CheckPositionHoldsTheTravelRange) {
  ASSERT_EQ(step_axis_open(&pan_, "pan"), 0);
  struct Row {
    int64_t steps;
    int result;
  } rows[] = {{33999, -1}, {34000, 0}, {68000, 0}, {68001, -1}, {-1, -1}};
  for (const Row& r : rows) EXPECT_EQ(step_axis_check_position(&pan_, r.steps), r.result) << r.steps;
}

}  // namespace
