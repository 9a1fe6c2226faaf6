// The core's System Control values against the camera service's own
// settings: 0 sets the customer defaults by variant and device type, 1
// runs the factory default and puts IR Address, Mount Mode and Video
// Format back to their defaults.
#include <gmock/gmock.h>

#include <map>

#include "app/app_context.h"
#include "app/isp_tune.h"
#include "cam_fixture.h"

namespace {

class SystemControlTest : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    saved_ = g_pAppContext;
    g_pAppContext = &app_;
  }
  void TearDown() override {
    g_pAppContext = saved_;
    CamTest::TearDown();
  }
  static cam_item_info Info(int id) {
    cam_item_info info = {};
    info.id = id;
    EXPECT_EQ(cam_sync_get_item_info(&info), 0) << id;
    return info;
  }
  CAppContext app_;
  CAppContext* saved_ = nullptr;
};

TEST_F(SystemControlTest, ZeroSetsTheCustomerDefaultsOfTheVariant) {
  // IR Address 14, Mount Mode 5, Zoom Speed 74, Focus Speed 72, Sharpness
  // 21, Brightness 22, Contrast 23, Gamma 88, 2DNR 26, 3DNR 27, Wide Dynamic
  // 28, Saturation 24, Hue 25, Focus Near Limit 73.
  const std::map<int, int> common = {{14, 1}, {5, 0},  {74, 8},  {72, 3},  {21, 5}, {22, 5}, {23, 7},
                                     {88, 2}, {26, 3}, {27, 3},  {28, 0},  {24, 7}, {25, 7}, {73, 21}};
  struct {
    int variant, deviceType;
    std::map<int, int> own;  // Video Format 7, Anti-Flicker 39, PT Speed Level 44, Smart Mode 211
  } rows[] = {
      {34, 2, {{7, 6}, {39, 2}, {44, 7}, {211, 2}}},
      {33, 1, {{7, 6}, {39, 2}, {211, 1}}},
      {0, 3, {{7, 8}, {39, 1}, {211, 0}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.variant);
    app_.s32CustomerVariant = r.variant;
    app_.s32DeviceType = r.deviceType;
    int speedLevelBefore = Info(44).def;
    EXPECT_EQ(SystemControl(0), 0);
    std::map<int, int> want = common;
    want.insert(r.own.begin(), r.own.end());
    for (const auto& [id, value] : want) EXPECT_EQ(Info(id).def, value) << "id " << id;
    if (r.own.count(44) == 0) {
      EXPECT_EQ(Info(44).def, speedLevelBefore);
    }
  }
}

TEST_F(SystemControlTest, OneRunsTheFactoryDefaultAndResetsThreeSettings) {
  app_.s32CustomerVariant = 34;
  ASSERT_EQ(SystemControl(0), 0);  // defaults: Mount Mode 0, IR Address 1, Video Format 6
  for (auto [id, value] : {std::pair{5, 1}, std::pair{14, 3}, std::pair{7, 2}}) {
    cam_item_value v = {id, value};
    ASSERT_EQ(cam_sync_set_item_value(&v), 0) << id;
  }
  EXPECT_EQ(SystemControl(1), 0);
  for (auto [id, value] : {std::pair{5, 0}, std::pair{14, 1}, std::pair{7, 6}}) {
    cam_item_value v = {id, -1};
    ASSERT_EQ(cam_sync_get_item_value(&v), 0) << id;
    EXPECT_EQ(v.value, value) << id;
  }
  // Other values change nothing.
  cam_item_value mount = {5, 1};
  ASSERT_EQ(cam_sync_set_item_value(&mount), 0);
  EXPECT_EQ(SystemControl(7), 0);
  mount.value = -1;
  ASSERT_EQ(cam_sync_get_item_value(&mount), 0);
  EXPECT_EQ(mount.value, 1);
}

}  // namespace
