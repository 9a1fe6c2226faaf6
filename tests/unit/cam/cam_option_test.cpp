// The camera settings catalogue: set-up, conf.ini, module adaptation and the
// register operations towards the test host.
#include <gmock/gmock.h>

#include <sstream>

#include "cam_fixture.h"
#include "src/cam_module.h"
#include "src/cam_option.h"
#include "src/cam_option_tables.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Each test gets the context of a started service, with its settings set and conf.ini removed.
// Tests then build the set themselves through Init or Restart.
class CamOptionTest : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    ctx_ = cam_get_context();
    // The service start built the set and wrote conf.ini: each test starts
    // from a camera without either.
    cam_option_exit(ctx_);
    // With conf.ini gone, the next Init behaves as a first start and writes the file from the
    // defaults.
    std::filesystem::remove(root_.File("/usr/conf.ini"));
  }
  void TearDown() override {
    // Dropping the set here means a later test's SetUp never meets a set left over from this one.
    cam_option_exit(ctx_);
    CamTest::TearDown();
  }
  // Init first builds the set and then adapts it to the detected module; adaptation works on items
  // that already exist. A failing ASSERT_EQ returns only from this helper, but gtest still marks
  // the test as failed.
  void Init() {
    ASSERT_EQ(cam_option_init(ctx_), 0);
    ASSERT_EQ(cam_option_adapt_module(ctx_), 0);
  }
  // Restart keeps conf.ini, so the new set loads whatever earlier saves wrote to it.
  void Restart() {
    cam_option_exit(ctx_);
    Init();
  }
  // The [setup] lines of conf.ini.
  std::vector<std::string> SetupLines() {
    std::istringstream in(root_.Read("/usr/conf.ini"));
    std::vector<std::string> lines;
    bool setup = false;
    for (std::string line; std::getline(in, line);) {
      // Any line starting with '[' or '#' ends the current section. Lines are collected only from
      // "[setup]" up to the next header or '#' line, and blank lines are never collected.
      if (!line.empty() && (line[0] == '[' || line[0] == '#')) {
        setup = line == "[setup]";
        continue;
      }
      if (setup && !line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // cam_item maps a CAM_ITEM_* index to that item in the context's set.
  option_item* Item(int index) { return cam_item(ctx_, index); }
  cam_context* ctx_ = nullptr;
};

TEST_F(CamOptionTest, FirstStartWritesEveryStoredSettingInCatalogueOrder) {
  Init();
  std::vector<std::string> lines = SetupLines();
  ASSERT_EQ(lines.size(), 122u);  // 126 settings less the four buttons
  EXPECT_EQ(lines[0], "Power Mode = 1;");
  EXPECT_EQ(lines[1], "Menu Mode = 0;");
  EXPECT_EQ(lines[2], "Focus Mode = 1;");
  EXPECT_EQ(lines.back(), "Dynamic DPC = 3;");
  // Lines follow the items' creation order; buttons are left out.
  size_t n = 0;
  // Walks the item indices in order and skips buttons. It checks that each written line's key, the
  // text before " = ", is the item's name. The n bound stops the walk reading past the last line.
  for (int i = 0; i < CAM_ITEM_COUNT && n < lines.size(); i++) {
    option_item* item = Item(i);
    ASSERT_NE(item, nullptr) << i;
    if (item->kind == OPTION_BUTTON) continue;
    EXPECT_EQ(lines[n].substr(0, lines[n].find(" = ")), item->name);
    n++;
  }
  EXPECT_EQ(n, 122u);
  // First-start defaults: video format value 8, camera model value 7 shown as "V4118", and the
  // _fbs_2001 module. The video format map starts as the identity.
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_VIDEO_FORMAT)), 8);
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_CAMERA_MODEL)), 7);
  EXPECT_STREQ(option_item_get_text(Item(CAM_ITEM_CAMERA_MODEL)), "V4118");
  EXPECT_EQ(ctx_->module, &_fbs_2001);
  for (int i = 0; i < CAM_VIDEO_FORMATS; i++) EXPECT_EQ(ctx_->video_format_map[i], i);
  EXPECT_THAT(root_.Read("/usr/conf.ini"), HasSubstr(std::string("build = ") + ui_get_build_string() + ";\n"));
  // The host saw System Contrl 0 before the file, then 5 after it was written.
  std::vector<HostCall> calls = TestHost::Get().Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, CAM_HOST_CONTROL);
  EXPECT_EQ(calls[0].id, 208);
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[0].op, CAM_HOST_OP_SET);
  EXPECT_EQ(calls[1].id, 208);
  EXPECT_EQ(calls[1].value, 5);
}

// Adaptation leaves the first LDC level disabled (value -1) while the FV LDC level stays 0.
// option_item_find by id 134 still returns the disabled item. Rewriting the default ini gives 121
// lines, one fewer than the 122 of a first start, so the disabled item is not written.
TEST_F(CamOptionTest, AdaptationDisablesTheFirstLdcLevelForGood) {
  Init();
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_LDC_LEVEL)), -1);
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_FV_LDC_LEVEL)), 0);
  EXPECT_EQ(option_item_find(&ctx_->options, 134), Item(CAM_ITEM_LDC_LEVEL));
  ASSERT_EQ(option_set_write_default_ini(&ctx_->options), 0);
  EXPECT_EQ(SetupLines().size(), 121u);
}

// The marker files present in /usr select the video format table. With none present the base table
// is used, with the UHD4K marker alone the 4kp30 table, and with both markers the 4kp60 table.
// Each table puts the default at row 3 with value 8.
TEST_F(CamOptionTest, VideoFormatTableFollowsTheMarkerFiles) {
  struct Case {
    const char* name;
    std::vector<const char*> markers;
    const option_tbl_row* rows;
  };
  const Case cases[] = {
      {"none", {}, _option_tbl_video_format},
      {"4K30", {"/usr/USING_VIDEO_FORMAT_UHD4K"}, _option_tbl_video_format_4kp30},
      {"both", {"/usr/USING_VIDEO_FORMAT_UHD4K", "/usr/USING_VIDEO_FORMAT_UHD4KP_60_50"},
       _option_tbl_video_format_4kp60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both markers are removed before each case so one case's files never reach the next case's
    // Restart.
    std::filesystem::remove(root_.File("/usr/USING_VIDEO_FORMAT_UHD4K"));
    std::filesystem::remove(root_.File("/usr/USING_VIDEO_FORMAT_UHD4KP_60_50"));
    for (const char* m : c.markers) root_.Write(m, "");
    Restart();
    option_item* vf = Item(CAM_ITEM_VIDEO_FORMAT);
    EXPECT_EQ(vf->rows, c.rows);
    EXPECT_EQ(vf->current, 3);  // the row of 1080P25
    EXPECT_EQ(option_item_get_value(vf), 8);
  }
}

// Saved values survive a restart, except Menu Mode, which comes back 0 in both its value and its
// applied copy. The saved video format value 2 then selects the shutter table after the restart.
TEST_F(CamOptionTest, StoredValuesLoadAndTheMenuStartsOff) {
  Init();
  ASSERT_EQ(option_item_set_value(Item(CAM_ITEM_MENU_MODE), 1), 0);
  ASSERT_EQ(option_item_save(Item(CAM_ITEM_MENU_MODE)), 0);
  ASSERT_EQ(option_item_set_value(Item(CAM_ITEM_SHARPNESS), 9), 0);
  ASSERT_EQ(option_item_save(Item(CAM_ITEM_SHARPNESS)), 0);
  ASSERT_EQ(option_item_set_value(Item(CAM_ITEM_VIDEO_FORMAT), 2), 0);
  ASSERT_EQ(option_item_save(Item(CAM_ITEM_VIDEO_FORMAT)), 0);
  Restart();
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_MENU_MODE)), 0);
  EXPECT_EQ(option_item_get_applied(Item(CAM_ITEM_MENU_MODE)), 0);
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_SHARPNESS)), 9);
  // 1080P50 is a 50 Hz format: the shutter table of 50 and 25 frames.
  EXPECT_EQ(Item(CAM_ITEM_SHUTTER)->rows, _option_tbl_shutter_value_sony_50_25);
}

TEST_F(CamOptionTest, ModuleWithoutIrisOrSlowShutterOrDigitalZoom) {
  // The module capability flags are cleared before Init because the set is built and adapted from
  // them there.
  ctx_->has_iris = 0;
  ctx_->full_shutter = 0;
  ctx_->dzoom_available = 0;
  // Without an iris, the iris item is disabled (-1) and the exposure mode uses the no-iris table.
  // Without full shutter, the shutter minimum rises to 5. Without digital zoom, both digital zoom
  // items are disabled.
  Init();
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_IRIS)), -1);
  EXPECT_EQ(Item(CAM_ITEM_EXPSOSURE_MODE)->rows, _option_tbl_exp_mode_no_iris);
  EXPECT_EQ(option_item_get_min(Item(CAM_ITEM_SHUTTER)), 5);
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_DZOOM_MODE)), -1);
  EXPECT_EQ(option_item_get_value(Item(CAM_ITEM_DZOOM_LIMIT)), -1);
}

TEST_F(CamOptionTest, SettingsGoToTheHostExceptTheInterfaces) {
  Init();
  // Reset clears the calls that Init made, so only the calls below are counted.
  TestHost::Get().Reset();
  // Setting the address or the protocol makes no host call; only sharpness and white balance reach
  // the host.
  ASSERT_EQ(option_item_set_and_apply(Item(CAM_ITEM_ADDRESS), 3), 0);
  EXPECT_TRUE(TestHost::Get().Calls().empty());
  ASSERT_EQ(option_item_set_and_apply(Item(CAM_ITEM_SHARPNESS), 6), 0);
  ASSERT_EQ(option_item_set_and_apply(Item(CAM_ITEM_PROTOCOL), 1), 0);
  ASSERT_EQ(option_item_set_and_apply(Item(CAM_ITEM_WHITE_BALANCE_MODE), 4), 0);  // ATW, row 1
  std::vector<HostCall> calls = TestHost::Get().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, 21);
  EXPECT_EQ(calls[0].value, 6);
  EXPECT_EQ(calls[0].op, CAM_HOST_OP_SET);
  EXPECT_EQ(calls[1].id, 40);
  EXPECT_EQ(calls[1].value, 4);  // the row's value, not its index
}

// With the host's control call failing, set_and_apply returns -1 and logs a warning. The item
// keeps the new value 6, while its applied copy stays at the earlier 4. A refresh, which reads
// from the host, fails the same way through _g_reg_ex.
TEST_F(CamOptionTest, AFailedHostCallIsReported) {
  Init();
  TestHost::Get().control_result = -1;
  option_item* sharp = Item(CAM_ITEM_SHARPNESS);
  std::string out = CaptureOut([&] { EXPECT_EQ(option_item_set_and_apply(sharp, 6), -1); });
  EXPECT_THAT(out, HasSubstr("WARNING: Badness in _s_reg_ex at ./src/cam_option:1530 (err != CAM_EOK)"));
  EXPECT_EQ(option_item_get_value(sharp), 6);
  EXPECT_EQ(option_item_get_applied(sharp), 4);
  out = CaptureOut([&] { EXPECT_EQ(option_item_refresh(Item(CAM_ITEM_FOCUS_POSITION)), -1); });
  EXPECT_THAT(out, HasSubstr("WARNING: Badness in _g_reg_ex at ./src/cam_option:1347 (err != CAM_EOK)"));
}

TEST_F(CamOptionTest, ZoomPositionReadBack) {
  Init();
  option_item* zoom = Item(CAM_ITEM_ZOOM_POSITION);
  // A print level of 4 lets the log line checked below appear when Display Info is on.
  __ui_print_log = 4;
  // Display Info off: the position is stored quietly.
  std::string out = CaptureOut([&] { EXPECT_EQ(_g_reg_ex(zoom), 0); });
  // The test host answers the zoom read with 4242. With Display Info off, only the value changes:
  // the applied copy stays 0 and nothing is logged.
  EXPECT_EQ(option_item_get_value(zoom), 4242);
  EXPECT_EQ(option_item_get_applied(zoom), 0);
  EXPECT_THAT(out, Not(HasSubstr("cam: get")));
  // Display Info on during a move: both copies, and the log line.
  ASSERT_EQ(option_item_set_value(Item(CAM_ITEM_DISPLAY_INFO), 1), 0);
  // The value is moved to 100 first, so the read is seen to overwrite it.
  option_item_set_value(zoom, 100);
  out = CaptureOut([&] { EXPECT_EQ(_g_reg_ex(zoom), 0); });
  EXPECT_EQ(option_item_get_value(zoom), 4242);
  EXPECT_EQ(option_item_get_applied(zoom), 4242);
  EXPECT_THAT(out, HasSubstr("cam: get [195]Zoom Position: 4242, err = 0"));
}

TEST_F(CamOptionTest, TablesCarryTheirNames) {
  Init();
  option_item* lang = Item(CAM_ITEM_LANGUAGE);
  // get_text gives the English name of the current row and get_text_gbk its GBK name.
  ASSERT_EQ(option_item_set_value(lang, 1), 0);
  EXPECT_STREQ(option_item_get_text(lang), "CHINESE");
  EXPECT_STREQ(option_item_get_text_gbk(lang), "\xd6\xd0\xce\xc4");  // GBK of the word "Chinese"
  option_item* mount = Item(CAM_ITEM_MOUNT_MODE);
  EXPECT_STREQ(option_item_get_text_gbk(mount), "\xd5\xfd\xd7\xb0");
  option_item* proto = Item(CAM_ITEM_PROTOCOL);
  // The protocol rows carry no GBK name, so get_text_gbk falls back to the English one.
  EXPECT_STREQ(option_item_get_text_gbk(proto), "VISCA");  // no GBK name: the English one
}

}  // namespace
