// Presets, the preset tour and the countdown, in-process: messages run
// through the switch on the test thread in the normal state; the tour and
// countdown timers are ticked by hand.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cam/cam_fixture.h"
#include "platform/host/devices/stepper_sim.h"
#include "platform/host/ptz_durable.h"
#include "src/cam_preset.h"
#include "src/cam_switch.h"
#include "src/pt_motor.h"
#include "src/pt_series.h"
#include "src/preset_tour.h"
#include "ui/ui_tick.h"

namespace {

class PresetTest : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    ctx_ = cam_get_context();
    ctx_->state = CAM_STATE_NORMAL;
  }
  void TearDown() override {
    PtzDurableSetFailHook(nullptr);
    PtzDurableSetBeforeRenameHook(nullptr);
    ctx_->state = CAM_STATE_NOT_RUNNING;
    CamTest::TearDown();
  }
  std::string File(int n) {
    char name[32];
    snprintf(name, sizeof(name), "/usr/preset/%03d.ini", n);
    return name;
  }
  // Runs a message from "dcd" through the switch; the frames it answered.
  std::vector<std::string> Send(cam_msg m) {
    TestHost::Get().Reset();
    cam_handle_message(&m, nullptr);
    return TestHost::Get().Frames();
  }
  cam_preset Saved(int n, int mode, int32_t x, int32_t y, uint16_t z, uint16_t f) {
    cam_preset p = {static_cast<uint8_t>(n), static_cast<int8_t>(mode), x, y, z, f};
    EXPECT_EQ(cam_preset_write(ctx_, n, &p), 0);
    return p;
  }
  // The control writes of one id the host saw.
  std::vector<int32_t> Writes(int32_t id) {
    std::vector<int32_t> out;
    for (const HostCall& c : TestHost::Get().Calls())
      if (c.kind == CAM_HOST_CONTROL && c.op == CAM_HOST_OP_SET && c.id == id) out.push_back(c.value);
    return out;
  }
  int64_t Target(const char* axis) {
    StepperSimState s = {};
    EXPECT_TRUE(StepperSimGet(axis, &s));
    return s.target;
  }
  cam_context* ctx_ = nullptr;
};


std::vector<std::string> AckDone() { return {"213:0", "214:0"}; }
std::vector<std::string> Error14() { return {"218:14"}; }
// A save or clear is offered to the host (notice 285) before the camera acts.
std::vector<std::string> Offered(int n, std::vector<std::string> answer) {
  answer.insert(answer.begin(), "285:" + std::to_string(n));
  return answer;
}

TEST_F(PresetTest, SaveWritesTheFileAndTheSameValuesOnce) {
  int renames = 0;
  PtzDurableSetBeforeRenameHook([&](const std::string&) { ++renames; });
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_SET, 5)), Offered(5, AckDone()));
  std::string text = root_.Read(File(5));
  EXPECT_NE(text.find("[preset]"), std::string::npos);
  EXPECT_NE(text.find("xpos"), std::string::npos);
  cam_preset p;
  ASSERT_EQ(cam_preset_read(ctx_, 5, &p), 0);
  int64_t pos[2];
  ASSERT_EQ(pt_motor_get_positions(pos), 0);
  EXPECT_EQ(p.xpos, pos[0]);
  EXPECT_EQ(p.ypos, pos[1]);
  EXPECT_EQ(p.zpos, 4242);  // what the test host reads for zoom and focus
  EXPECT_EQ(p.fpos, 4242);
  EXPECT_EQ(p.mode, 0);
  int afterFirst = renames;
  // The host hears of the save with "System Contrl" 5.
  EXPECT_EQ(Writes(208), std::vector<int32_t>{5});
  // The same position again: no write, no notice, still success.
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_SET, 5)), Offered(5, AckDone()));
  EXPECT_EQ(renames, afterFirst);
  EXPECT_TRUE(Writes(208).empty());
}

TEST_F(PresetTest, UnsetForms) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
  } cases[] = {
      {"no file", nullptr},
      {"template", "#\n[preset]\nmode = -1\nxpos = -1\nypos = -1\nzpos = -1\nfpos = -1\n#\n"},
      {"key missing", "[preset]\nmode = 0\nxpos = 1\nypos = 2\nzpos = 3\n"},
      {"negative key", "[preset]\nmode = 0\nxpos = 1\nypos = -2\nzpos = 3\nfpos = 4\n"},
      {"mode too large for the record", "[preset]\nmode = 300\nxpos = 1\nypos = 2\nzpos = 3\nfpos = 4\n"},
      {"zoom too large for the record", "[preset]\nmode = 0\nxpos = 1\nypos = 2\nzpos = 70000\nfpos = 4\n"},
      {"other section", "[other]\nmode = 0\nxpos = 1\nypos = 2\nzpos = 3\nfpos = 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(root_.File(File(9)).c_str());
    if (c.text != nullptr) root_.Write(File(9), c.text);
    cam_preset p;
    EXPECT_EQ(cam_preset_read(ctx_, 9, &p), -1);
    EXPECT_EQ(cam_preset_is_set(ctx_, 9), -1);
    // A call of it is offered to the host (notice 285), then fails with
    // error 14 and moves nothing.
    std::vector<std::string> expect = {"285:9"};
    for (const std::string& f : Error14()) expect.push_back(f);
    EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL, 9)), expect);
  }
  // Inquiry 198 still answers, with the number and zeros.
  cam_preset_payload rec;
  EXPECT_EQ(cam_preset_inquiry(ctx_, 9, &rec), 0);
  EXPECT_EQ(rec.preset, 9);
  EXPECT_EQ(rec.pan, 0);
  EXPECT_EQ(rec.zoom, 0);
}

TEST_F(PresetTest, ClearDeletesAndAnUnsetClearSucceeds) {
  Saved(4, 0, 50000, 15000, 100, 200);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CLEAR, 4)), Offered(4, AckDone()));
  EXPECT_FALSE(std::filesystem::exists(root_.File(File(4))));
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CLEAR, 4)), Offered(4, AckDone()));
  // Clear all removes every preset file.
  Saved(1, 0, 50000, 15000, 1, 1);
  Saved(2, 0, 50000, 15000, 2, 2);
  EXPECT_EQ(cam_preset_clear_all(ctx_), 0);
  EXPECT_FALSE(std::filesystem::exists(root_.File(File(1))));
  EXPECT_FALSE(std::filesystem::exists(root_.File(File(2))));
}

TEST_F(PresetTest, OutOfRangeRequestsAreRefusedAndTheFileKept) {
  const cam_preset old = Saved(12, 0, 50000, 15000, 10, 20);
  const std::string before = root_.Read(File(12));
  const struct cam_series_profile* prof = cam_series_profile();
  int32_t inPan = cam_pan_steps_to_code(ctx_, 52000, &prof->scale);
  int32_t inTilt = cam_tilt_steps_to_code(ctx_, 16000, &prof->scale);
  struct Case {
    const char* name;
    uint8_t mode;
    int32_t pan, tilt;
    int expect;
  } cases[] = {
      {"pan beyond the travel", 0, 0x7000, inTilt, -1},
      {"tilt beyond the travel", 0, inPan, 0x7000, -1},
      {"mode byte 0x80 (negative)", 0x80, inPan, inTilt, -1},
      {"mode byte 0xFF (negative)", 0xFF, inPan, inTilt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cam_msg m = HostMsg(CAM_MSG_PRESET_SET_POSITIONS);
    cam_preset_payload* p = cam_msg_payload<cam_preset_payload>(&m);
    *p = {12, c.mode, c.pan, c.tilt, 1, 2};
    EXPECT_EQ(Send(m), Error14());
    EXPECT_EQ(root_.Read(File(12)), before);
  }
  // A number the API gives outside 0..255 is refused in every operation.
  cam_preset p = old;
  for (int n : {-1, 256, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(cam_preset_write(ctx_, n, &p), -1);
    EXPECT_EQ(cam_preset_read(ctx_, n, &p), -1);
    EXPECT_EQ(cam_preset_set(ctx_, n), -1);
    EXPECT_EQ(cam_preset_clear(ctx_, n), -1);
    EXPECT_EQ(cam_preset_goto(ctx_, n), -1);
  }
  // In range, the codes become steps and the record reads back as sent.
  cam_msg m = HostMsg(CAM_MSG_PRESET_SET_POSITIONS);
  *cam_msg_payload<cam_preset_payload>(&m) = {12, 1, inPan, inTilt, 300, 400};
  EXPECT_EQ(Send(m), AckDone());
  cam_preset_payload rec;
  cam_preset_inquiry(ctx_, 12, &rec);
  EXPECT_EQ(rec.mode, 1);
  EXPECT_EQ(rec.pan, inPan);
  EXPECT_EQ(rec.tilt, inTilt);
  EXPECT_EQ(rec.zoom, 300);
  EXPECT_EQ(rec.focus, 400);
}

TEST_F(PresetTest, AFailedWriteIsAnErrorAndLeavesTheOldFile) {
  Saved(3, 0, 50000, 15000, 10, 20);
  const std::string before = root_.Read(File(3));
  for (PtzDurableStep step : {PtzDurableStep::kCreate, PtzDurableStep::kWrite, PtzDurableStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    PtzDurableSetFailHook([&](const std::string&, PtzDurableStep s) { return s == step ? ENOSPC : 0; });
    EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_SET, 3)), Offered(3, Error14()));
    EXPECT_EQ(root_.Read(File(3)), before);
    EXPECT_TRUE(Writes(208).empty()) << "no notice of a save that failed";
  }
  // A new preset whose template cannot be made is not written either.
  PtzDurableSetFailHook([](const std::string&, PtzDurableStep) { return EIO; });
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_SET, 77)), Offered(77, Error14()));
  EXPECT_FALSE(std::filesystem::exists(root_.File(File(77))));
}

// The process dies between writing the new file and putting it in place:
// the old preset is still there, whole, and the next save succeeds.
TEST_F(PresetTest, ACrashMidSaveLeavesTheOldFile) {
  const cam_preset old = Saved(11, 0, 50000, 15000, 10, 20);
  const std::string before = root_.Read(File(11));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PtzDurableSetBeforeRenameHook([](const std::string&) { _exit(3); });
    cam_preset next = {11, 0, 40000, 13000, 30, 40};
    cam_preset_write(ctx_, 11, &next);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the save did not reach the rename";
  EXPECT_EQ(root_.Read(File(11)), before);
  cam_preset p;
  ASSERT_EQ(cam_preset_read(ctx_, 11, &p), 0);
  EXPECT_EQ(p.xpos, old.xpos);
  EXPECT_EQ(p.fpos, old.fpos);
  Saved(11, 0, 40000, 13000, 30, 40);
  ASSERT_EQ(cam_preset_read(ctx_, 11, &p), 0);
  EXPECT_EQ(p.xpos, 40000);
}

TEST_F(PresetTest, HostOfferTakesOverSaveAndClear) {
  Saved(16, 0, 50000, 15000, 10, 20);
  TestHost::Get().output_result = 1;
  cam_msg clear = HostMsg(CAM_MSG_PRESET_CLEAR, 16);
  cam_handle_message(&clear, nullptr);
  EXPECT_TRUE(std::filesystem::exists(root_.File(File(16))));
  cam_msg m = HostMsg(CAM_MSG_PRESET_SET, 6);
  cam_handle_message(&m, nullptr);
  EXPECT_FALSE(std::filesystem::exists(root_.File(File(6))));
  // Both answered as done: the offers, then acknowledge and completion.
  EXPECT_EQ(TestHost::Get().Frames(),
            (std::vector<std::string>{"285:16", "213:0", "214:0", "285:6", "213:0", "214:0"}));
}

TEST_F(PresetTest, RecallMovesHeadZoomAndFocusBack) {
  Saved(20, 0, 40000, 13000, 1234, 567);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL, 20)), (std::vector<std::string>{"285:20", "213:0", "214:0"}));
  EXPECT_EQ(Target("pan"), 40000);
  EXPECT_EQ(Target("tlt"), 13000);
  // Manual focus, then zoom and focus together.
  EXPECT_EQ(Writes(207), std::vector<int32_t>{1234 << 16 | 567});
  EXPECT_EQ(ctx_->last_preset, 20);
  // With mode bit 0 the call runs with autofocus: zoom only.
  Saved(21, 1, 60000, 20000, 999, 5);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL, 21)), (std::vector<std::string>{"285:21", "213:0", "214:0"}));
  EXPECT_EQ(Target("pan"), 60000);
  EXPECT_EQ(Writes(195), std::vector<int32_t>{999});
  EXPECT_TRUE(Writes(207).empty());
  // Inquiry 165 answers the last preset.
  EXPECT_EQ(Send(HostMsg(CAM_INQ_LAST_PRESET)), std::vector<std::string>{"257:21"});
}

TEST_F(PresetTest, HomeWithoutPresetZeroGoesToTheCentres) {
  EXPECT_EQ(Send(HostMsg(CAM_MSG_HOME)), AckDone());
  EXPECT_EQ(Target("pan"), 51000);
  EXPECT_EQ(Target("tlt"), 15000);
  EXPECT_EQ(Writes(195), std::vector<int32_t>{0});
  // With preset 0 set, HOME is preset 0.
  Saved(0, 0, 45000, 14000, 10, 20);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_HOME)), AckDone());
  EXPECT_EQ(Target("pan"), 45000);
}

TEST_F(PresetTest, PresetLimitModeRefusesSaveAndClear) {
  Saved(8, 0, 50000, 15000, 10, 20);
  ctx_->limit_presets = 1;
  option_item_set_value(cam_item(ctx_, CAM_ITEM_PRESET_LIMIT_MODE), 1);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_SET, 8)), Error14());
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CLEAR, 8)), Error14());
  EXPECT_TRUE(std::filesystem::exists(root_.File(File(8))));
  // The call still works (offered to the host first).
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL, 8)), (std::vector<std::string>{"285:8", "213:0", "214:0"}));
}

TEST_F(PresetTest, CallWithSpeedsClampsToTheSettings) {
  Saved(30, 0, 40000, 13000, 1, 2);
  cam_msg m = HostMsg(CAM_MSG_PRESET_CALL_SPEEDS);
  *cam_msg_payload<cam_preset_speeds_payload>(&m) = {30, 1 << 30, 0, 99};
  EXPECT_EQ(Send(m), AckDone());
  StepperSimState pan = {}, tilt = {};
  StepperSimGet("pan", &pan);
  StepperSimGet("tlt", &tilt);
  EXPECT_EQ(pan.target, 40000);
  EXPECT_GT(pan.speed, 0u);
  EXPECT_GT(tilt.speed, 0u);
  // With autofocus: zoom only, at speed 8 (Zoom Position).
  EXPECT_EQ(Writes(195), std::vector<int32_t>{1});
}

// The tour ticked by hand: 3, 7, an idle step, 3, 7, ...
TEST_F(PresetTest, TourVisitsTheSetPresetsAndIdlesAtTheEnd) {
  Saved(3, 0, 40000, 13000, 1, 1);
  Saved(7, 0, 60000, 20000, 2, 2);
  ctx_->tour_first = 0;
  ctx_->tour_last = 29;
  ASSERT_EQ(cam_preset_tour_start(ctx_), 0);
  EXPECT_EQ(ctx_->tour_running, 1);
  std::vector<int> called;
  for (int i = 0; i < 6; ++i) {
    ctx_->last_preset = 255;
    cam_preset_tour_step(nullptr, ctx_);
    called.push_back(ctx_->last_preset == 255 ? -1 : ctx_->last_preset);
  }
  EXPECT_EQ(called, (std::vector<int>{3, 7, -1, 3, 7, -1}));
  // A pan drive stops the tour; later steps do nothing.
  cam_msg drive = HostMsg(CAM_MSG_PAN_DRIVE);
  *cam_msg_payload<cam_drive_axis>(&drive) = {1, 1, 5};
  Send(drive);
  EXPECT_EQ(ctx_->tour_running, 0);
  ctx_->last_preset = 255;
  cam_preset_tour_step(nullptr, ctx_);
  EXPECT_EQ(ctx_->last_preset, 255);
}

// With the option on, each start takes its dwell from Cruise Parking Time
// (a later change of the setting counts at the next start); without it the
// dwell stays as it is.
TEST_F(PresetTest, TourDwellFromTheSettingAtEveryStart) {
  option_item* parking = cam_item(ctx_, CAM_ITEM_CRUISE_PARKING_TIME);
  ASSERT_EQ(option_item_set_value(parking, 17), 0);
  ASSERT_EQ(cam_preset_tour_start(ctx_), 0);
  EXPECT_EQ(ctx_->tour_dwell, 10);
  cam_preset_tour_stop(ctx_);
  ASSERT_EQ(cam_cfg_tour_dwell_from_setting(1), 0);
  ASSERT_EQ(cam_preset_tour_start(ctx_), 0);
  EXPECT_EQ(ctx_->tour_dwell, 17);
  cam_preset_tour_stop(ctx_);
  ASSERT_EQ(option_item_set_value(parking, 3), 0);
  EXPECT_EQ(ctx_->tour_dwell, 17);
  ASSERT_EQ(cam_preset_tour_start(ctx_), 0);
  EXPECT_EQ(ctx_->tour_dwell, 3);
  cam_preset_tour_stop(ctx_);
  // A start that is refused takes nothing.
  ASSERT_EQ(option_item_set_value(parking, 30), 0);
  ctx_->state = CAM_STATE_MENU;
  EXPECT_EQ(cam_preset_tour_start(ctx_), -1);
  EXPECT_EQ(ctx_->tour_dwell, 3);
}

TEST_F(PresetTest, TourWithoutPresetsKeepsRunningAndStartOutsideNormalFails) {
  ASSERT_EQ(cam_preset_tour_start(ctx_), 0);
  for (int i = 0; i < 3; ++i) cam_preset_tour_step(nullptr, ctx_);
  EXPECT_EQ(ctx_->tour_running, 1);
  EXPECT_EQ(ctx_->tour_index, ctx_->tour_first);
  // Message 98 stops it.
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PT_RESET)), AckDone());
  EXPECT_EQ(ctx_->tour_running, 0);
  ctx_->state = CAM_STATE_MENU;
  EXPECT_EQ(cam_preset_tour_start(ctx_), -1);
  EXPECT_EQ(ctx_->tour_running, 0);
}

// The resume rule restarts the tour after the quiet time; a tour that runs,
// or tour mode off, keeps it from doing so.
TEST_F(PresetTest, ResumeRuleRestartsTheTourAfterTheQuietTime) {
  Saved(3, 0, 40000, 13000, 1, 1);
  ctx_->idle_tour_seconds = 2;  // 100 ticks
  ctx_->idle_tour_armed = 0;
  ui_set_ticks(1000);
  cam_preset_tour_resume();  // not eligible: the last busy tick
  EXPECT_EQ(ctx_->tour_running, 0) << "tour mode is off";
  ctx_->idle_tour_armed = 1;
  ui_set_ticks(1060);
  cam_preset_tour_resume();
  EXPECT_EQ(ctx_->tour_running, 0) << "quiet for 60 ticks only";
  ui_set_ticks(1110);
  cam_preset_tour_resume();
  EXPECT_EQ(ctx_->tour_running, 1);
}

TEST_F(PresetTest, CountdownOffersEightyThenEightyOneAtTheLimit) {
  struct Case {
    int seconds;
    int ticks_before_end;
  } cases[] = {{5, 4}, {0, 0}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    cam_msg m = HostMsg(CAM_MSG_COUNTDOWN);
    int32_t s = c.seconds;
    memcpy(m.payload, &s, sizeof(s));
    EXPECT_EQ(Send(m), (std::vector<std::string>{"285:80", "213:0", "214:0"}));
    TestHost::Get().Reset();
    for (int i = 0; i < c.ticks_before_end; ++i) cam_countdown_tick(nullptr, ctx_);
    EXPECT_TRUE(TestHost::Get().Frames().empty());
    cam_countdown_tick(nullptr, ctx_);
    EXPECT_EQ(TestHost::Get().Frames(), std::vector<std::string>{"285:81"});
  }
  // Not in the menu.
  ctx_->state = CAM_STATE_MENU;
  EXPECT_EQ(cam_countdown_start(ctx_, 3), -1);
}

}  // namespace
