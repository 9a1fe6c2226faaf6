// The motor pair over the stepper stand-in: runs, matched moves and the
// short-move softening, read in the driver's journal and state.
#include "pt_fixture.h"

namespace {

TEST_F(PtTest, RunDirectionsReachTheDriverWithTiltInverted) {
  Open();
  struct Row {
    int axis, direction;
    const char* name;
    int driverDir;
  } rows[] = {{PT_AXIS_PAN, 1, "pan", 1}, {PT_AXIS_PAN, 0, "pan", 0}, {PT_AXIS_TILT, 1, "tlt", 0},
              {PT_AXIS_TILT, 0, "tlt", 1}};
  Set(CAM_ITEM_ACC_SPEED_DRIVE, 450);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " dir " + std::to_string(r.direction));
    ASSERT_EQ(pt_motor_run_axis(r.axis, r.direction, 300), 0);
    StepperSimState st = State(r.name);
    EXPECT_EQ(st.state, 3);
    EXPECT_EQ(st.direction, r.driverDir);
    EXPECT_EQ(st.speed, 3000u);  // 30.0 units/s at 100 steps per unit
    EXPECT_NE(LastSet(r.name).find("acc=450 dec=450 speed=3000"), std::string::npos) << LastSet(r.name);
    ASSERT_EQ(pt_motor_stop_axis(r.axis), 0);
    EXPECT_EQ(State(r.name).state, 0);
  }
}

TEST_F(PtTest, MatchedMovesArriveTogether) {
  Open();
  struct Row {
    const char* what;
    int64_t panTarget;
    int32_t panSpeed;
    int64_t tiltTarget;
    int32_t tiltSpeed;
    int matched;
    uint32_t panSteps, tiltSteps;  // speeds sent, steps per second
    int64_t arrivalMs;             // both idle at their targets by then (0: not checked together)
  } rows[] = {
      // Pan 2000 steps at 500 ms, tilt 500 steps at 100 ms: tilt slowed to 500 ms.
      {"tilt slowed", 53000, 400, 15500, 500, 1, 4000, 1000, 500},
      // Pan 300 steps at 75 ms, tilt 2000 steps at 250 ms: pan slowed to 250 ms.
      {"pan slowed", 51300, 400, 17000, 800, 1, 1200, 8000, 250},
      // Tilt already there (time 0): both keep their speeds.
      {"one axis still", 53000, 400, 15000, 300, 1, 4000, 3000, 0},
      // 50 steps at 100.0 units/s is 5 ms: half speed plus 40 % of the rest.
      {"softened", 51050, 1000, 15000, 300, 1, 7000, 3000, 0},
      // Without matching the requested speeds go out unchanged.
      {"unmatched", 53000, 400, 15500, 500, 0, 4000, 5000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StepperSimReset();
    pt_motor_exit();
    Open();
    ASSERT_EQ(pt_motor_move_to(r.panTarget, r.panSpeed, r.tiltTarget, r.tiltSpeed, 200, 250, r.matched), 0);
    EXPECT_NE(LastSet("pan").find("cmd=4 dir=0 target=" + std::to_string(r.panTarget) + " acc=200 dec=250 speed=" +
                                  std::to_string(r.panSteps)),
              std::string::npos)
        << LastSet("pan");
    EXPECT_NE(LastSet("tlt").find("speed=" + std::to_string(r.tiltSteps)), std::string::npos) << LastSet("tlt");
    if (r.arrivalMs == 0) continue;
    Advance(r.arrivalMs - 2);
    EXPECT_EQ(pt_motor_get_busy(), 3);
    Advance(2);
    EXPECT_EQ(pt_motor_get_busy(), 0);
    int64_t pos[2];
    ASSERT_EQ(pt_motor_get_positions(pos), 0);
    EXPECT_EQ(pos[0], r.panTarget);
    EXPECT_EQ(pos[1], r.tiltTarget);
  }
}

TEST_F(PtTest, UnitsFollowTheMountAndAFailedReadLeavesTheOutputs) {
  Open();
  ASSERT_EQ(pt_motor_move_to_units(1050, -2000, 100), 0);  // 10.5 and -20.0 units
  Advance(5000);
  int64_t pos[2];
  ASSERT_EQ(pt_motor_get_positions(pos), 0);
  EXPECT_EQ(pos[0], 52050);
  EXPECT_EQ(pos[1], 13000);
  int32_t pan = 0, tilt = 0;
  ASSERT_EQ(pt_motor_get_position_units(&pan, &tilt, 100), 0);
  EXPECT_EQ(pan, 1050);
  EXPECT_EQ(tilt, -2000);
  Set(CAM_ITEM_MOUNT_MODE, 1);  // ceiling: the signs turn round
  ASSERT_EQ(pt_motor_get_position_units(&pan, &tilt, 100), 0);
  EXPECT_EQ(pan, -1050);
  EXPECT_EQ(tilt, 2000);
  PtzSimFind("/dev/tlt")->InjectFailure("ioctl:0x1", 5, 1);
  pan = tilt = 77;
  EXPECT_EQ(pt_motor_get_position_units(&pan, &tilt, 100), -1);
  EXPECT_EQ(pan, 77);
  EXPECT_EQ(tilt, 77);
}

TEST_F(PtTest, AMissingTiltDeviceLeavesPanWorking) {
  root_.Write("/sim/stepper.ini", "[tlt]\npresent = 0\n");
  EXPECT_EQ(pt_motor_init(), -1);
  ASSERT_EQ(pt_motor_move_to(52000, 400, 16000, 400, 300, 300, 1), 0);
  EXPECT_EQ(State("pan").state, 4);
  int64_t pos[2];
  ASSERT_EQ(pt_motor_get_positions(pos), 0);
  EXPECT_EQ(pos[1], 0);
}

}  // namespace
