// Position codes and series profiles: code/step round trips for the
// reference configuration, the flips, the speed-index tables and the change
// of the camera series with its single write of conf.ini.
#include <sstream>

#include "pt_fixture.h"
#include "src/pt_series.h"

namespace {

// The two scales the round trip runs at; the reference rows below use the first, where one code is
// 1000/144 ≈ 6.94 pan steps.
const cam_position_scale kScale10of144 = {144, 10};
const cam_position_scale kScale100of1333 = {1333, 100};

TEST_F(PtTest, CodesRoundTripOverTheWholeTravel) {
  Open();
  struct Flips {
    int mount, mirror;
  } flips[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // With both switches on, the mirror item reverses pan, as the rows of the next test show:
  // "mirror alone" turns 1000 codes into 44056, while tilt ignores it.
  cam_cfg_mirror(1);
  cam_cfg_mirror_pan_reverse(1);
  for (const cam_position_scale* scale : {&kScale10of144, &kScale100of1333}) {
    for (const Flips& f : flips) {
      Set(CAM_ITEM_MOUNT_MODE, f.mount);
      Set(CAM_ITEM_MIRROR_MODE, f.mirror);
      for (int axis : {PT_AXIS_PAN, PT_AXIS_TILT}) {
        SCOPED_TRACE(std::to_string(scale->denominator) + " mount " + std::to_string(f.mount) + " mirror " +
                     std::to_string(f.mirror) + " axis " + std::to_string(axis));
        step_axis* a = pt_motor_axis(axis);
        // Caps the failures reported per scale, flip and axis at five, so a broken conversion does
        // not flood the output.
        int failures = 0;
        // Every code whose steps lie inside the axis' travel comes back as itself.
        for (int32_t c = -3000; c <= 3000 && failures < 5; c++) {
          // Negative codes go in as 16-bit two's complement, e.g. -1 becomes 0xFFFF, which the
          // reference rows place 7 steps below centre.
          int32_t code = c & 0xFFFF;
          int64_t steps = cam_axis_code_to_steps(ctx_, axis, code, scale, 1);
          // Codes whose steps fall outside the axis' travel are skipped, since only positions the
          // axis can reach must come back as themselves.
          if (steps < a->min_pos || steps > a->max_pos) continue;
          int32_t back = axis == PT_AXIS_PAN ? cam_pan_steps_to_code(ctx_, steps, scale)
                                             : cam_tilt_steps_to_code(ctx_, steps, scale);
          // Only the low 16 bits are compared because the way back can give 0x10000 for the centre
          // under a flip, as the next test checks.
          if ((back & 0xFFFF) != code) {
            ADD_FAILURE() << "code " << code << " -> " << steps << " -> " << back;
            failures++;
          }
        }
      }
    }
  }
}

TEST_F(PtTest, CodesAgainstStepsOfTheReferenceConfiguration) {
  Open();
  cam_cfg_mirror(1);
  cam_cfg_mirror_pan_reverse(1);
  struct Row {
    const char* what;
    int axis;
    int mount, mirror;
    int32_t code;
    int64_t steps;
  } rows[] = {
      {"centre", PT_AXIS_PAN, 0, 0, 0, 51000},
      {"one code is 6.94 steps", PT_AXIS_PAN, 0, 0, 1, 51007},
      {"negative code", PT_AXIS_PAN, 0, 0, 0xFFFF, 50993},
      {"1000 codes", PT_AXIS_PAN, 0, 0, 1000, 57944},
      {"most negative code", PT_AXIS_PAN, 0, 0, 0x8000, 51000 - 227556},
      {"largest code", PT_AXIS_PAN, 0, 0, 0x7FFF, 51000 + 227549},
      {"ceiling", PT_AXIS_PAN, 1, 0, 1000, 44056},
      {"ceiling and mirror", PT_AXIS_PAN, 1, 1, 1000, 57944},
      {"mirror alone", PT_AXIS_PAN, 0, 1, 1000, 44056},
      {"tilt ignores the mirror", PT_AXIS_TILT, 0, 1, 100, 15694},
      {"tilt in ceiling", PT_AXIS_TILT, 1, 0, 100, 14306},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Set(CAM_ITEM_MOUNT_MODE, r.mount);
    Set(CAM_ITEM_MIRROR_MODE, r.mirror);
    // The rows are consistent with rounding to nearest: 1 code is 6.94 steps, giving 51007; 0xFFFF
    // is -1, giving 50993; 0x8000 is read as -32768 and gives 227555.6, rounded to 227556 below
    // centre.
    EXPECT_EQ(cam_axis_code_to_steps(ctx_, r.axis, r.code, &kScale10of144, 1), r.steps);
  }
  // The centre with the flip set reads back as 0x10000 (0 in 16 bits).
  Set(CAM_ITEM_MOUNT_MODE, 1);
  Set(CAM_ITEM_MIRROR_MODE, 0);
  EXPECT_EQ(cam_pan_steps_to_code(ctx_, 51000, &kScale10of144), 0x10000);
}

TEST_F(PtTest, RelativeCodesStartFromTheCurrentPosition) {
  root_.Write("/sim/stepper.ini", "[pan]\nposition = 40000\n");
  Open();
  // The last argument 0 counts the code from the current pan position 40000 rather than from the
  // centre 51000, so 0xFFFF gives 39993 here and 50993 when it is 1.
  EXPECT_EQ(cam_pan_code_to_steps(ctx_, 0, &kScale10of144, 0), 40000);
  EXPECT_EQ(cam_pan_code_to_steps(ctx_, 0xFFFF, &kScale10of144, 0), 39993);
  EXPECT_EQ(cam_pan_code_to_steps(ctx_, 0xFFFF, &kScale10of144, 1), 50993);
}

TEST_F(PtTest, AnAxisWithoutItsDeviceConvertsToZero) {
  root_.Write("/sim/stepper.ini", "[pan]\npresent = 0\n");
  // The result is not checked; with pan absent the init is expected to fail while tilt still
  // opens.
  pt_motor_init();
  EXPECT_EQ(cam_pan_code_to_steps(ctx_, 100, &kScale10of144, 1), 0);
  EXPECT_EQ(cam_pan_steps_to_code(ctx_, 52000, &kScale10of144), 0);
  EXPECT_EQ(cam_tilt_code_to_steps(ctx_, 100, &kScale10of144, 1), 15694);
}

TEST_F(PtTest, SpeedIndicesFollowTheSeriesTables) {
  struct Row {
    int series, axis;
    int32_t index, max, tenths;
  } rows[] = {
      {5, PT_AXIS_PAN, 100, 1600, 1354}, {5, PT_AXIS_PAN, 100, 10, 1354}, {5, PT_AXIS_TILT, 1, 1600, 5},
      {0, PT_AXIS_PAN, 12, 1600, 800},   {0, PT_AXIS_PAN, 0, 1600, 66},   {0, PT_AXIS_PAN, 99, 1600, 1600},
      {0, PT_AXIS_TILT, 20, 800, 800},   {0, PT_AXIS_TILT, 30, 800, 800}, {2, PT_AXIS_PAN, 50, 156, 78},
      {3, PT_AXIS_PAN, 24, 1600, 1000},  {3, PT_AXIS_TILT, 24, 1600, 722}, {4, PT_AXIS_TILT, 20, 1600, 1111},
      {1, PT_AXIS_PAN, 24, 1600, 1600},  {6, PT_AXIS_TILT, 10, 800, 400},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("series " + std::to_string(r.series) + " axis " + std::to_string(r.axis) + " index " +
                 std::to_string(r.index));
    // Each row looks up the speed for one index in one series' pan or tilt table, with its own
    // max; the result is in tenths of a unit per second. Series 5 gives 1354 for index 100 under a
    // max of either 1600 or 10, and series 0 tilt gives 800 at both index 20 and index 30.
    const struct cam_series_profile* p = cam_series_profile_of(r.series);
    const cam_speed_index_table* t = r.axis == PT_AXIS_PAN ? &p->pan : &p->tilt;
    EXPECT_EQ(cam_pt_index_speed(ctx_, r.axis, r.index, t, r.max), r.tenths);
  }
}

class PtSeries : public PtTest {
 protected:
  // Writes of conf.ini seen by the host: System Contrl 5 after each.
  int Writes() {
    int n = 0;
    for (const HostCall& c : TestHost::Get().Calls()) {
      // Only sets of value 5 on control 208 count, so reads of that control or other values do not
      // add.
      if (c.kind == CAM_HOST_CONTROL && c.id == 208 && c.value == 5 && c.op == CAM_HOST_OP_SET) n++;
    }
    return n;
  }
  // The value conf.ini holds for a key.
  std::string Stored(const std::string& key) {
    std::istringstream in(root_.Read("/usr/conf.ini"));
    for (std::string line; std::getline(in, line);) {
      // A line matches when it begins with the key and holds '='; the value is cut at the first
      // space or ';' after leading spaces, and "" means no line matched.
      if (line.compare(0, key.size(), key) != 0 || line.find('=') == std::string::npos) continue;
      std::string v = line.substr(line.find('=') + 1);
      v.erase(0, v.find_first_not_of(' '));
      return v.substr(0, v.find_first_of(" ;"));
    }
    return "";
  }
  std::vector<int32_t> Speeds() {
    std::vector<int32_t> v;
    // Reads the items from CAM_ITEM_ACC_SPEED_DRIVE onward, in index order, which is the order of
    // setA and setB.
    for (int i = 0; i < CAM_SERIES_SPEEDS; i++) v.push_back(option_item_get_value(cam_item(ctx_, CAM_ITEM_ACC_SPEED_DRIVE + i)));
    return v;
  }
};

TEST_F(PtSeries, ChangingTheSeriesResetsTheSpeedsWithOneWrite) {
  // setA holds the speed values under series 0 and setB those under series 2; they differ only in
  // entries 1, 2, 4 and 5.
  const std::vector<int32_t> setA = {300, 1600, 800, 300, 1600, 800, 200, 1600, 1600, 300, 600, 300};
  const std::vector<int32_t> setB = {300, 900, 530, 300, 156, 156, 200, 1600, 1600, 300, 600, 300};
  EXPECT_EQ(Speeds(), setA);
  // A user's speed survives setting the series it already has.
  ASSERT_EQ(option_item_set_and_apply(cam_item(ctx_, CAM_ITEM_MAX_SPEED_DRIVE_PAN), 1200), 0);
  // Saving puts 1200 into conf.ini, so the unchanged series below must keep a stored value, not
  // only a live one.
  ASSERT_EQ(option_item_save(cam_item(ctx_, CAM_ITEM_MAX_SPEED_DRIVE_PAN)), 0);
  int before = Writes();
  ASSERT_EQ(cam_set_camera_series(ctx_, 0), 0);
  EXPECT_EQ(Writes(), before);
  EXPECT_EQ(option_item_get_value(cam_item(ctx_, CAM_ITEM_MAX_SPEED_DRIVE_PAN)), 1200);
  // Another series: every speed to its defaults, one write of conf.ini.
  ASSERT_EQ(cam_set_camera_series(ctx_, 2), 0);
  EXPECT_EQ(Writes(), before + 1);
  EXPECT_EQ(Speeds(), setB);
  // The series also moves the items' defaults, not just their current values.
  EXPECT_EQ(option_item_get_default(cam_item(ctx_, CAM_ITEM_MAX_SPEED_TARGET_PAN)), 156);
  EXPECT_EQ(Stored("camera series"), "2");
  EXPECT_EQ(Stored("max speed drive pan"), "900");
  EXPECT_EQ(Stored("max speed target tilt"), "156");
  // A value without a row of its own is refused and changes nothing.
  EXPECT_NE(cam_set_camera_series(ctx_, 6), 0);
  EXPECT_EQ(Writes(), before + 1);
  EXPECT_EQ(Speeds(), setB);
  EXPECT_EQ(option_item_get_value(cam_item(ctx_, CAM_ITEM_CAMERA_SERIES)), 2);
  // Back to series 0: the stored speeds return to set A.
  ASSERT_EQ(cam_set_camera_series(ctx_, 0), 0);
  // The user's 1200 does not come back: entry 1 reads series 0's 1600 again.
  EXPECT_EQ(Speeds(), setA);
  EXPECT_EQ(Writes(), before + 2);
}

}  // namespace
