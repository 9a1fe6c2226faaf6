// Picture handlers: each white-balance, exposure and picture message in, the
// host's control calls and the saves out, and the replies.
#include <gmock/gmock.h>

#include "cam_handler_fixture.h"
#include "src/cam_option_tables.h"
#include "src/cam_picture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The one-push wait is set to zero so white-balance calibration cases do not sleep.
class CamPicture : public CamHandlerTest {
 protected:
  void SetUp() override {
    CamHandlerTest::SetUp();
    g_cam_one_push_wait_ms = 0;
  }
  void TearDown() override {
    // The global is set back to 2000 ms, so tests outside this suite meet that value again.
    g_cam_one_push_wait_ms = 2000;
    CamHandlerTest::TearDown();
  }
};

// Each case sets the exposure mode, the white-balance mode and the parameter's starting value,
// then runs one message. It compares three things: the reply frames, the host calls (Word(id,
// value) and kSaved markers) and the item's final value.
TEST_F(CamPicture, ParametersMoveOnlyInTheirModeAndSaveWhenChanged) {
  struct Case {
    const char* name;
    int exposure_mode;
    int wb_mode;
    int index;  // the parameter's setting
    int32_t before;
    cam_msg msg;
    std::vector<std::string> controls;
    std::vector<std::string> frames;
    int32_t after;
  };
  // The rules the cases show: a parameter outside its mode, or a value outside its table, gives
  // kError with no host call and the value unchanged. A step at a limit, such as blue gain 0 down,
  // shutter 21 up or compensation 14 up, applies the same value again without a save. A direct
  // value equal to the current one, such as hue 8, is applied but not saved. Freeze changes value
  // but is never saved.
  const Case cases[] = {
      // White-balance gains only in MANUAL white balance.
      {"red gain in AUTO", 0, 0, CAM_ITEM_RED_GAIN, 128, Msg(CAM_MSG_RGAIN_DIRECT, {100}), {}, kError, 128},
      {"red gain in MANUAL", 0, 5, CAM_ITEM_RED_GAIN, 128, Msg(CAM_MSG_RGAIN_DIRECT, {100}),
       {Word(41, 100), kSaved}, kDone, 100},
      {"red gain up", 0, 5, CAM_ITEM_RED_GAIN, 128, Msg(CAM_MSG_RGAIN_UP), {Word(41, 129), kSaved}, kDone, 129},
      {"red gain reset", 0, 5, CAM_ITEM_RED_GAIN, 10, Msg(CAM_MSG_RGAIN_RESET), {Word(41, 128), kSaved}, kDone, 128},
      {"blue gain down at 0 stays", 0, 5, CAM_ITEM_BLUE_GAIN, 0, Msg(CAM_MSG_BGAIN_DOWN), {Word(42, 0)}, kDone, 0},
      {"blue gain in ONE PUSH", 0, 3, CAM_ITEM_BLUE_GAIN, 0, Msg(CAM_MSG_BGAIN_UP), {}, kError, 0},
      // Shutter in MANUAL and SHUTTER PRI.
      {"shutter in FULL AUTO", 0, 0, CAM_ITEM_SHUTTER, 6, Msg(CAM_MSG_SHUTTER_DIRECT, {8}), {}, kError, 6},
      {"shutter in SHUTTER PRI", 2, 0, CAM_ITEM_SHUTTER, 6, Msg(CAM_MSG_SHUTTER_DIRECT, {8}),
       {Word(32, 8), kSaved}, kDone, 8},
      {"shutter up at the last row: applied again, not saved", 1, 0, CAM_ITEM_SHUTTER, 21, Msg(CAM_MSG_SHUTTER_UP),
       {Word(32, 21)}, kDone, 21},
      {"shutter not a row", 1, 0, CAM_ITEM_SHUTTER, 6, Msg(CAM_MSG_SHUTTER_DIRECT, {22}), {}, kError, 6},
      // Iris in MANUAL and IRIS PRI; gain in MANUAL; bright in BRIGHT PRI.
      {"iris in IRIS PRI", 3, 0, CAM_ITEM_IRIS, 13, Msg(CAM_MSG_IRIS_DOWN), {Word(33, 12), kSaved}, kDone, 12},
      {"iris in SHUTTER PRI", 2, 0, CAM_ITEM_IRIS, 13, Msg(CAM_MSG_IRIS_DOWN), {}, kError, 13},
      {"gain in MANUAL", 1, 0, CAM_ITEM_GAIN, 0, Msg(CAM_MSG_GAIN_UP), {Word(31, 1), kSaved}, kDone, 1},
      {"gain in IRIS PRI", 3, 0, CAM_ITEM_GAIN, 0, Msg(CAM_MSG_GAIN_UP), {}, kError, 0},
      {"bright in BRIGHT PRI", 4, 0, CAM_ITEM_BRIGHT, 17, Msg(CAM_MSG_BRIGHT_RESET), {Word(34, 17)}, kDone, 17},
      {"bright in MANUAL", 1, 0, CAM_ITEM_BRIGHT, 17, Msg(CAM_MSG_BRIGHT_DIRECT, {20}), {}, kError, 17},
      // No mode needed.
      {"sharpness up", 0, 0, CAM_ITEM_SHARPNESS, 4, Msg(CAM_MSG_SHARPNESS_UP), {Word(21, 5), kSaved}, kDone, 5},
      {"sharpness down", 0, 0, CAM_ITEM_SHARPNESS, 4, Msg(CAM_MSG_SHARPNESS_DOWN), {Word(21, 3), kSaved}, kDone, 3},
      {"sharpness 16 refused", 0, 0, CAM_ITEM_SHARPNESS, 4, Msg(CAM_MSG_SHARPNESS_DIRECT, {16}), {}, kError, 4},
      {"saturation", 0, 0, CAM_ITEM_SATURATION, 8, Msg(CAM_MSG_SATURATION, {3}), {Word(24, 3), kSaved}, kDone, 3},
      {"saturation 15 refused", 0, 0, CAM_ITEM_SATURATION, 8, Msg(CAM_MSG_SATURATION, {15}), {}, kError, 8},
      {"hue unchanged: not saved", 0, 0, CAM_ITEM_HUE, 8, Msg(CAM_MSG_HUE, {8}), {Word(25, 8)}, kDone, 8},
      {"wide dynamic", 0, 0, CAM_ITEM_WIDE_DYNAMIC, 0, Msg(CAM_MSG_WIDE_DYNAMIC, {2}), {Word(28, 2), kSaved}, kDone,
       2},
      // Switches: the host's result is not looked at, a refused value is.
      {"BLC on", 0, 0, CAM_ITEM_BLC_MODE, 0, Msg(CAM_MSG_BLC, {1}), {Word(38, 1), kSaved}, kDone, 1},
      {"BLC 2 refused", 0, 0, CAM_ITEM_BLC_MODE, 0, Msg(CAM_MSG_BLC, {2}), {}, kError, 0},
      {"mirror on", 0, 0, CAM_ITEM_MIRROR_MODE, 0, Msg(CAM_MSG_MIRROR, {1}), {Word(129, 1), kSaved}, kDone, 1},
      {"mirror 5 refused", 0, 0, CAM_ITEM_MIRROR_MODE, 0, Msg(CAM_MSG_MIRROR, {5}), {}, kError, 0},
      {"freeze on: not saved", 0, 0, CAM_ITEM_FREEZE_MODE, 0, Msg(CAM_MSG_FREEZE, {1}), {Word(130, 1)}, kDone, 1},
      {"freeze 2 refused", 0, 0, CAM_ITEM_FREEZE_MODE, 0, Msg(CAM_MSG_FREEZE, {2}), {}, kError, 0},
      // Exposure compensation: level rows 0..14 ("-7".."+7").
      {"compensation level", 0, 0, CAM_ITEM_EXPSOSURE_COMP_LEVEL, 7, Msg(CAM_MSG_EXPCOMP_DIRECT, {9}),
       {Word(37, 9), kSaved}, kDone, 9},
      {"compensation level 15 refused", 0, 0, CAM_ITEM_EXPSOSURE_COMP_LEVEL, 7, Msg(CAM_MSG_EXPCOMP_DIRECT, {15}), {},
       kError, 7},
      {"compensation up at +7 stays, not saved", 0, 0, CAM_ITEM_EXPSOSURE_COMP_LEVEL, 14, Msg(CAM_MSG_EXPCOMP_UP),
       {Word(37, 14)}, kDone, 14},
      {"compensation down", 0, 0, CAM_ITEM_EXPSOSURE_COMP_LEVEL, 14, Msg(CAM_MSG_EXPCOMP_DOWN),
       {Word(37, 13), kSaved}, kDone, 13},
      {"compensation reset", 0, 0, CAM_ITEM_EXPSOSURE_COMP_LEVEL, 2, Msg(CAM_MSG_EXPCOMP_RESET),
       {Word(37, 7), kSaved}, kDone, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(CAM_ITEM_EXPSOSURE_MODE, c.exposure_mode);
    Set(CAM_ITEM_WHITE_BALANCE_MODE, c.wb_mode);
    // The modes are set before the parameter because the handler checks them to decide whether the
    // parameter may move.
    Set(c.index, c.before);
    EXPECT_THAT(Run(c.msg), ElementsAreArray(c.frames));
    EXPECT_THAT(Controls(), ElementsAreArray(c.controls));
    EXPECT_EQ(Value(c.index), c.after);
    // Stored is compared only after a save. Otherwise the stored copy holds whatever earlier cases
    // left there.
    if (!c.controls.empty() && c.controls.back() == kSaved) {
      EXPECT_EQ(Stored(c.index), c.after);
    }
  }
}

// Each parameter's message codes come as four in a row: reset, up, down, direct. From a start of
// 5, reset gives the default, up gives 6, down gives 4 and direct 9 gives 9. Every step changes
// the value, so each ends with a save. White balance is set to 5 so the gains may move. Each
// group's exposure mode is one that lets its parameter move: 1 for shutter, iris and gain, and 4
// for bright.
TEST_F(CamPicture, EachResetUpDownAndDirectCodeMovesItsOwnParameter) {
  struct Group {
    int first_code;  // reset, up, down, direct follow
    int exposure_mode;
    int index;
    int id;
    int32_t def;
  };
  const Group groups[] = {
      {CAM_MSG_RGAIN_RESET, 0, CAM_ITEM_RED_GAIN, 41, 128},   {CAM_MSG_BGAIN_RESET, 0, CAM_ITEM_BLUE_GAIN, 42, 128},
      {CAM_MSG_SHUTTER_RESET, 1, CAM_ITEM_SHUTTER, 32, 6},    {CAM_MSG_IRIS_RESET, 1, CAM_ITEM_IRIS, 33, 13},
      {CAM_MSG_GAIN_RESET, 1, CAM_ITEM_GAIN, 31, 0},          {CAM_MSG_BRIGHT_RESET, 4, CAM_ITEM_BRIGHT, 34, 17},
      {CAM_MSG_SHARPNESS_RESET, 0, CAM_ITEM_SHARPNESS, 21, 4},
  };
  for (const Group& g : groups) {
    const std::pair<cam_msg, int32_t> steps[] = {
        {Msg(g.first_code), g.def},
        {Msg(g.first_code + 1), 6},
        {Msg(g.first_code + 2), 4},
        {Msg(g.first_code + 3, {9}), 9},
    };
    // Each step sets the modes and the start value 5 again, so no step depends on the one before
    // it.
    for (const auto& [msg, after] : steps) {
      SCOPED_TRACE(msg.code);
      Set(CAM_ITEM_EXPSOSURE_MODE, g.exposure_mode);
      Set(CAM_ITEM_WHITE_BALANCE_MODE, 5);
      Set(g.index, 5);
      EXPECT_THAT(Run(msg), ElementsAreArray(kDone));
      EXPECT_THAT(Controls(), ElementsAre(Word(g.id, after), kSaved));
    }
  }
}

// Switching compensation on from off sends the mode 1, then the stored level 10, then saves. When
// it is already on, only the mode is sent and nothing is saved. Mode 2 is refused before any host
// call.
TEST_F(CamPicture, CompensationOnAppliesItsLevel) {
  Set(CAM_ITEM_EXPSOSURE_COMP_MODE, 0);
  Set(CAM_ITEM_EXPSOSURE_COMP_LEVEL, 10);
  EXPECT_THAT(Run(Msg(CAM_MSG_EXPCOMP_MODE, {1})), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 1), Word(37, 10), kSaved));
  EXPECT_EQ(Stored(CAM_ITEM_EXPSOSURE_COMP_MODE), 1);
  // Already on: only the mode again.
  EXPECT_THAT(Run(Msg(CAM_MSG_EXPCOMP_MODE, {1})), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 1)));
  EXPECT_THAT(Run(Msg(CAM_MSG_EXPCOMP_MODE, {2})), ElementsAreArray(kError));
  EXPECT_THAT(Controls(), IsEmpty());
  // The step commands switch it on first, then step.
  Set(CAM_ITEM_EXPSOSURE_COMP_MODE, 0);
  // Stepping while compensation is off first runs the switch-on with its own save, then steps the
  // level from 10 to 11 and saves again.
  EXPECT_THAT(Run(Msg(CAM_MSG_EXPCOMP_STEP_UP)), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 1), Word(37, 10), kSaved, Word(37, 11), kSaved));
}

TEST_F(CamPicture, ManualExposureTurnsCompensationOffOnTheCameraOnly) {
  Set(CAM_ITEM_EXPSOSURE_MODE, 0);
  Set(CAM_ITEM_EXPSOSURE_COMP_MODE, 1);
  Set(CAM_ITEM_EXPSOSURE_COMP_LEVEL, 10);
  Set(CAM_ITEM_BLC_MODE, 1);
  Set(CAM_ITEM_ANTI_FLICKER, 1);
  Set(CAM_ITEM_SHUTTER, 9);
  Set(CAM_ITEM_IRIS, 5);
  Set(CAM_ITEM_GAIN, 3);
  // MANUAL sends compensation, backlight and anti-flicker off, then the mode, then shutter, iris
  // and gain from their items, and saves once.
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {1})), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 0), Word(38, 0), Word(39, 0), Word(29, 1), Word(32, 9), Word(33, 5),
                                      Word(31, 3), kSaved));
  // The items keep the user's choice...
  EXPECT_EQ(Value(CAM_ITEM_EXPSOSURE_COMP_MODE), 1);
  EXPECT_EQ(Value(CAM_ITEM_BLC_MODE), 1);
  EXPECT_EQ(Value(CAM_ITEM_ANTI_FLICKER), 1);
  EXPECT_EQ(Stored(CAM_ITEM_EXPSOSURE_MODE), 1);
  // ... so FULL AUTO gives it back to the camera.
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {0})), ElementsAreArray(kDone));
  // FULL AUTO sends the mode first, then restores compensation with its level, backlight and
  // anti-flicker from the item values.
  EXPECT_THAT(Controls(), ElementsAre(Word(29, 0), Word(36, 1), Word(37, 10), Word(38, 1), Word(39, 1), kSaved));
  // The priority modes: their own parameter; anti-flicker stays on but for
  // the shutter modes; nothing saved when the mode stays.
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {3})), ElementsAreArray(kDone));
  // IRIS PRI and BRIGHT PRI send anti-flicker on after the mode and their parameter. SHUTTER PRI
  // sends it off before the mode, as MANUAL does. Bright's 17 is its default, since this test
  // never sets it.
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 0), Word(38, 0), Word(29, 3), Word(33, 5), Word(39, 1), kSaved));
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {3})), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 0), Word(38, 0), Word(29, 3), Word(33, 5), Word(39, 1)));
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {2})), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 0), Word(38, 0), Word(39, 0), Word(29, 2), Word(32, 9), kSaved));
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {4})), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(36, 0), Word(38, 0), Word(29, 4), Word(34, 17), Word(39, 1), kSaved));
}

// Mode 7 lies outside the table, so it is refused and nothing is sent, even with compensation and
// backlight on.
TEST_F(CamPicture, AnExposureModeNotInTheTableChangesNothing) {
  Set(CAM_ITEM_EXPSOSURE_COMP_MODE, 1);
  Set(CAM_ITEM_BLC_MODE, 1);
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {7})), ElementsAreArray(kError));
  EXPECT_THAT(Controls(), IsEmpty());
  // A lens without iris has no IRIS PRI.
  option_item_modify_tbl(cam_item(ctx_, CAM_ITEM_EXPSOSURE_MODE), 0, 0, 3, _option_tbl_exp_mode_no_iris, 3);
  option_item_enable(cam_item(ctx_, CAM_ITEM_IRIS), 0);
  EXPECT_THAT(Run(Msg(CAM_MSG_AE_MODE, {3})), ElementsAreArray(kError));
  EXPECT_THAT(Run(Msg(CAM_INQ_IRIS)), ElementsAreArray(kError));
}

// Each white-balance mode first sends the values it depends on, then the mode. AUTO and ATW send
// the three hue gains, MANUAL sends the red and blue gains, and INDOOR sends nothing extra. ONE
// PUSH with a stored calibration sends the red, green and blue trigger gains. Without a
// calibration, ONE PUSH sends mode 0 to the camera while the item records 3. Choosing the current
// mode again sends everything but saves nothing.
TEST_F(CamPicture, WhiteBalanceModesApplyWhatTheyDependOn) {
  Set(CAM_ITEM_HUE_RGAIN, 1);
  Set(CAM_ITEM_HUE_GGAIN, 2);
  Set(CAM_ITEM_HUE_BGAIN, 3);
  Set(CAM_ITEM_RED_GAIN, 100);
  Set(CAM_ITEM_BLUE_GAIN, 150);
  Set(CAM_ITEM_RED_GAIN_TRIG, 400);
  Set(CAM_ITEM_GREEN_GAIN_TRIG, 500);
  Set(CAM_ITEM_BLUE_GAIN_TRIG, 600);
  struct Case {
    const char* name;
    int before;
    int trig_active;
    int mode;
    std::vector<std::string> controls;
    std::vector<std::string> frames;
    int32_t after;
  };
  const Case cases[] = {
      {"AUTO again: hue gains, not saved", 0, 0, 0, {Word(185, 1), Word(186, 2), Word(187, 3), Word(40, 0)}, kDone, 0},
      {"ATW", 0, 0, 4, {Word(185, 1), Word(186, 2), Word(187, 3), Word(40, 4), kSaved}, kDone, 4},
      {"MANUAL: the manual gains", 0, 0, 5, {Word(41, 100), Word(42, 150), Word(40, 5), kSaved}, kDone, 5},
      {"INDOOR", 0, 0, 1, {Word(40, 1), kSaved}, kDone, 1},
      {"ONE PUSH with a calibration", 0, 1, 3, {Word(163, 400), Word(167, 500), Word(164, 600), Word(40, 3), kSaved},
       kDone, 3},
      {"ONE PUSH without: the camera gets AUTO, the item shows ONE PUSH", 0, 0, 3, {Word(40, 0), kSaved}, kDone, 3},
      {"6 is no mode", 0, 0, 6, {}, kError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(CAM_ITEM_WHITE_BALANCE_MODE, c.before);
    Set(CAM_ITEM_WB_TRIG_ACTIVE, c.trig_active);
    EXPECT_THAT(Run(Msg(CAM_MSG_WB_MODE, {static_cast<uint8_t>(c.mode)})), ElementsAreArray(c.frames));
    EXPECT_THAT(Controls(), ElementsAreArray(c.controls));
    EXPECT_EQ(Value(CAM_ITEM_WHITE_BALANCE_MODE), c.after);
    if (!c.controls.empty() && c.controls.back() == kSaved) {
      EXPECT_EQ(Stored(CAM_ITEM_WHITE_BALANCE_MODE), c.after);
    }
  }
  // The inquiry answers reply code 233 with the item value, which is 0 after the refused last
  // case.
  EXPECT_THAT(Run(Msg(CAM_INQ_WB_MODE)), ElementsAre("233:0"));
}

TEST_F(CamPicture, OnePushCalibratesStoresAndRunsOnTheGains) {
  Set(CAM_ITEM_WHITE_BALANCE_MODE, 5);
  // One push is refused in MANUAL (5) and sends nothing; it runs only in ONE PUSH (3).
  EXPECT_THAT(Run(Msg(CAM_MSG_WB_ONE_PUSH)), ElementsAreArray(kError));
  EXPECT_THAT(Controls(), IsEmpty());
  Set(CAM_ITEM_WHITE_BALANCE_MODE, 3);
  Set(CAM_ITEM_WB_TRIG_ACTIVE, 0);
  host_value_ = 777;
  EXPECT_THAT(Run(Msg(CAM_MSG_WB_ONE_PUSH)), ElementsAreArray(kDone));
  // The trigger control 43 is pulsed 1 then 0. Each of the three trigger gains is then read from
  // the host (the fake answers 777) and saved, and one more save follows, after which the stored
  // calibration flag is 1. Finally the three gains and the mode are applied.
  EXPECT_THAT(Controls(), ElementsAre(Word(43, 1), Word(43, 0), "get 163", kSaved, "get 167", kSaved, "get 164",
                                      kSaved, kSaved, Word(163, 777), Word(167, 777), Word(164, 777), Word(40, 3)));
  EXPECT_EQ(Stored(CAM_ITEM_WB_TRIG_ACTIVE), 1);
  EXPECT_EQ(Stored(CAM_ITEM_GREEN_GAIN_TRIG), 777);
  // With a calibration stored, ONE PUSH now sends itself.
  EXPECT_THAT(Run(Msg(CAM_MSG_WB_MODE, {3})), ElementsAreArray(kDone));
  EXPECT_THAT(Controls(), ElementsAre(Word(163, 777), Word(167, 777), Word(164, 777), Word(40, 3)));
}

TEST_F(CamPicture, OnePushHoldsTheTriggerForTheWait) {
  Set(CAM_ITEM_WHITE_BALANCE_MODE, 3);
  // With a 200 ms wait, the one push takes at least that long, because the trigger is held between
  // its 1 and 0 writes.
  g_cam_one_push_wait_ms = 200;
  auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(Run(Msg(CAM_MSG_WB_ONE_PUSH)), ElementsAreArray(kDone));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// Every inquiry answers a frame "reply code:value" taken from the item, with no host call. The two
// CAM_INQ_ZERO codes and CAM_INQ_166 answer 0 here.
TEST_F(CamPicture, InquiriesAnswerTheSettings) {
  Set(CAM_ITEM_EXPSOSURE_MODE, 3);
  Set(CAM_ITEM_SHUTTER, 12);
  Set(CAM_ITEM_IRIS, 5);
  Set(CAM_ITEM_GAIN, 2);
  Set(CAM_ITEM_BRIGHT, 20);
  Set(CAM_ITEM_EXPSOSURE_COMP_MODE, 1);
  Set(CAM_ITEM_EXPSOSURE_COMP_LEVEL, 9);
  Set(CAM_ITEM_BLC_MODE, 1);
  Set(CAM_ITEM_RED_GAIN, 101);
  Set(CAM_ITEM_BLUE_GAIN, 102);
  Set(CAM_ITEM_SHARPNESS, 11);
  Set(CAM_ITEM_SATURATION, 3);
  Set(CAM_ITEM_HUE, 4);
  Set(CAM_ITEM_WIDE_DYNAMIC, 5);
  Set(CAM_ITEM_MIRROR_MODE, 1);
  Set(CAM_ITEM_FREEZE_MODE, 1);
  Set(CAM_ITEM_EFFECT_MODE, 2);
  const std::pair<int, std::string> cases[] = {
      {CAM_INQ_RGAIN, "234:101"},       {CAM_INQ_BGAIN, "235:102"},      {CAM_INQ_AE_MODE, "236:3"},
      {CAM_INQ_ZERO_146, "238:0"},      {CAM_INQ_ZERO_147, "239:0"},     {CAM_INQ_SHUTTER, "240:12"},
      {CAM_INQ_IRIS, "241:5"},          {CAM_INQ_GAIN, "242:2"},         {CAM_INQ_BRIGHT, "243:20"},
      {CAM_INQ_EXPCOMP_MODE, "244:1"},  {CAM_INQ_EXPCOMP, "245:9"},      {CAM_INQ_BLC, "246:1"},
      {CAM_INQ_SHARPNESS, "247:11"},    {CAM_INQ_SATURATION, "248:3"},   {CAM_INQ_HUE, "249:4"},
      {CAM_INQ_WIDE_DYNAMIC, "250:5"},  {CAM_INQ_MIRROR, "251:1"},       {CAM_INQ_FREEZE, "252:1"},
      {CAM_INQ_EFFECT, "253:2"},        {CAM_INQ_166, "237:0"},
  };
  for (const auto& [code, frame] : cases) {
    SCOPED_TRACE(code);
    EXPECT_THAT(Run(Msg(code)), ElementsAre(frame));
    // No host calls are made, so the answers come from the items' stored values, not from a host
    // read.
    EXPECT_THAT(Controls(), IsEmpty());
  }
}

TEST_F(CamPicture, TheKeypadTogglesBacklightAndTheCameraHasNoTuningMode) {
  Set(CAM_ITEM_BLC_MODE, 0);
  TestHost::Get().Reset();
  // Each toggle flips backlight, applies it and saves, so from 0 the two calls send 1 and then 0.
  EXPECT_EQ(cam_toggle_blc_mode(ctx_), 0);
  EXPECT_EQ(cam_toggle_blc_mode(ctx_), 0);
  EXPECT_THAT(Controls(), ElementsAre(Word(38, 1), kSaved, Word(38, 0), kSaved));
  // This camera has no image-tuning settings.
  EXPECT_EQ(cam_set_image_tune_mode(ctx_, 0), -1);
}

}  // namespace
