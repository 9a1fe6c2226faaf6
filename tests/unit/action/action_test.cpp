// The action system, the motion targets and the motion pre-handler,
// in-process: messages from "dcd" run through the switch in the normal state
// with action-driven motion; the stepper stand-in runs on a clock the test
// moves, and the poll is called by hand.  The "dcd" codec here writes each
// reply as {code, payload byte 0, socket}, so the frames read
// "code:byte:socket".
#include <unistd.h>

#include <string>
#include <vector>

#include "cam/cam_fixture.h"
#include "platform/host/devices/stepper_sim.h"
#include "platform/host/ptz_devio.h"
#include "src/cam_action.h"
#include "src/cam_preset.h"
#include "src/cam_switch.h"
#include "src/motion_target.h"
#include "src/preset_tour.h"
#include "src/pt_motor.h"
#include "src/pt_series.h"

namespace {

int64_t g_now_ms = 0;
int64_t Clock() { return g_now_ms; }

struct SocketCodec {
  static int Encode(cam_interface_t*, cam_frame* out, const cam_msg* msg) {
    out->length = 4;
    out->data[0] = static_cast<uint8_t>(msg->code / 256);
    out->data[1] = static_cast<uint8_t>(msg->code % 256);
    out->data[2] = msg->payload[0];
    out->data[3] = msg->socket;
    return 0;
  }
  static const cam_interface_ops* Ops() {
    static const cam_interface_ops ops = {"TEST", 0x10100, nullptr, Encode, nullptr, TestCodec::Split,
                                          TestCodec::Decode};
    return &ops;
  }
};

class ActionTest : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    g_now_ms = 0;
    StepperSimSetClock(Clock);
    ctx_ = cam_get_context();
    ctx_->dcd.ops = SocketCodec::Ops();
    cam_interface_set_socket_size(&ctx_->dcd, 2);
    ctx_->cfg_action_motion = 1;
    ctx_->state = CAM_STATE_NORMAL;
    // Zoom and focus report "not moving" (Zoom Stop and Focus Stop read 0).
    TestHost::Get().get_value = 0;
    // No application on this thread: the pool without the poll timer.
    action_system_init();
  }
  void TearDown() override {
    action_system_exit();
    ctx_->state = CAM_STATE_NOT_RUNNING;
    ctx_->cfg_action_motion = 0;
    StepperSimSetClock(nullptr);
    CamTest::TearDown();
  }
  std::vector<std::string> Take() {
    std::vector<std::string> f = TestHost::Get().Frames();
    TestHost::Get().Reset();
    TestHost::Get().get_value = 0;
    return f;
  }
  std::vector<std::string> Send(cam_msg m) {
    cam_handle_message(&m, nullptr);
    return Take();
  }
  // An absolute pan/tilt move to protocol codes at the fastest speeds.
  cam_msg AbsoluteMove(int32_t pan, int32_t tilt, uint8_t socket = 1) {
    cam_msg m = HostMsg(CAM_MSG_PT_ABSOLUTE);
    m.socket = socket;
    *cam_msg_payload<cam_pt_move_payload>(&m) = {{1, 24, pan}, {1, 20, tilt}};
    return m;
  }
  cam_msg ZoomDirect(uint16_t position) {
    cam_msg m = HostMsg(CAM_MSG_ZOOM_DIRECT);
    memcpy(m.payload, &position, sizeof(position));
    return m;
  }
  cam_msg FocusDirect(uint16_t position) {
    cam_msg m = HostMsg(CAM_MSG_FOCUS_DIRECT);
    memcpy(m.payload, &position, sizeof(position));
    return m;
  }
  void Advance(int64_t ms) { g_now_ms += ms; }
  void Save(int n, int32_t x, int32_t y) {
    cam_preset p = {static_cast<uint8_t>(n), 0, x, y, 100, 200};
    ASSERT_EQ(cam_preset_write(ctx_, n, &p), 0);
    Take();
  }
  bool AxisIdle(const char* axis) {
    StepperSimState s = {};
    StepperSimGet(axis, &s);
    return s.state == 0;
  }
  cam_context* ctx_ = nullptr;
};

const std::vector<std::string> kNone;

TEST_F(ActionTest, CompletionOnlyAfterArrivalAndANewerMoveAbortsTheOlder) {
  EXPECT_EQ(Send(AbsoluteMove(0x100, 0x40)), std::vector<std::string>{"213:0:1"});
  // Polls before arrival answer nothing.
  action_poll();
  Advance(50);
  action_poll();
  EXPECT_EQ(Take(), kNone);
  // A newer move: the older answers 219 and frees its socket, the newer
  // takes it and answers 213 there.
  EXPECT_EQ(Send(AbsoluteMove(-0x100, -0x40)), (std::vector<std::string>{"219:0:1", "213:0:1"}));
  EXPECT_EQ(action_running_count(), 1);
  // Only the newer completes, once both axes have arrived.
  for (int i = 0; i < 1000 && action_running_count() > 0; ++i) {
    Advance(40);
    action_poll();
  }
  EXPECT_EQ(Take(), std::vector<std::string>{"214:0:1"});
  EXPECT_TRUE(AxisIdle("pan") && AxisIdle("tlt"));
}

TEST_F(ActionTest, ZoomDoesNotAbortPanTiltAndFocusJoinsZoom) {
  Send(AbsoluteMove(0x200, 0));
  EXPECT_EQ(Send(ZoomDirect(1000)), std::vector<std::string>{"213:0:2"});
  EXPECT_EQ(action_running_count(), 2);
  // Focus to a position while the zoom target runs: one zoom-focus target,
  // zoom first; the zoom command answers 219 and its socket goes to the
  // joined target.
  EXPECT_EQ(Send(FocusDirect(300)), (std::vector<std::string>{"219:0:2", "213:0:2"}));
  cam_action* zf = action_find_kind(CAM_KIND_ZOOM_FOCUS);
  ASSERT_NE(zf, nullptr);
  EXPECT_EQ(reinterpret_cast<cam_target_zoom_focus*>(zf)->phase, 1);
  // Zoom moving: nothing more happens.
  TestHost::Get().get_value = 1;
  action_poll();
  EXPECT_EQ(reinterpret_cast<cam_target_zoom_focus*>(zf)->phase, 1);
  // Zoom arrived: manual focus to 300, then completion.
  TestHost::Get().get_value = 0;
  TestHost::Get().Reset();
  TestHost::Get().get_value = 0;
  action_poll();
  bool focusSet = false;
  for (const HostCall& c : TestHost::Get().Calls())
    if (c.kind == CAM_HOST_CONTROL && c.op == CAM_HOST_OP_SET && c.id == 205 && c.value == 300) focusSet = true;
  EXPECT_TRUE(focusSet);
  EXPECT_EQ(action_find_kind(CAM_KIND_ZOOM_FOCUS), nullptr);
}

TEST_F(ActionTest, Cancel) {
  struct Case {
    const char* name;
    bool running;
    std::vector<std::string> expect;
  } cases[] = {
      {"no action in the socket", false, {"218:13:2"}},
      {"the move in socket 2", true, {"219:0:2", "218:12:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    action_abort_all();
    Send(AbsoluteMove(0x100, 0));  // socket 1
    if (c.running) Send(ZoomDirect(500));  // socket 2
    Take();
    EXPECT_EQ(Send(HostMsg(CAM_MSG_CANCEL, 2)), c.expect);
  }
}

TEST_F(ActionTest, ANewerMoveTakesTheSocketOfTheOneItAbortsAndOthersWaitForOne) {
  // Moves leave the focus alone.
  ASSERT_EQ(option_item_set_value(cam_item(ctx_, CAM_ITEM_PTZ_TRIG_AF), 0), 0);
  Send(AbsoluteMove(0x100, 0));  // socket 1
  Send(ZoomDirect(500));         // socket 2
  // Every socket held: a newer pan/tilt move aborts the older first, then
  // answers in the socket that freed.
  EXPECT_EQ(Send(AbsoluteMove(0x300, 0)), (std::vector<std::string>{"219:0:1", "213:0:1"}));
  EXPECT_EQ(action_running_count(), 2);
  // A direct command in 15..130 that aborts nothing is refused with error
  // 11 (socket 0) and both go on; codes outside that range skip the check.
  EXPECT_EQ(Send(HostMsg(CAM_MSG_SHARPNESS_UP)), std::vector<std::string>{"218:11:0"});
  EXPECT_EQ(action_running_count(), 2);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_CANCEL, 5)), std::vector<std::string>{"218:13:5"});
  EXPECT_EQ(Send(HostMsg(131)), std::vector<std::string>{"218:14:0"});
}

// Message 123 as the Pelco codec writes it: pan, tilt and zoom positions in
// the position fields of a pan/tilt/zoom move.
TEST_F(ActionTest, PelcoPositionsMoveEachAxisToItsOwnValue) {
  cam_msg m = HostMsg(CAM_MSG_IGNORED_123);
  cam_ptz_move_payload* move = cam_msg_payload<cam_ptz_move_payload>(&m);
  move->pan.position = 0x0100;
  move->tilt.position = 0xFFC0;
  move->zoom.position = 0x1000;
  const cam_position_scale* scale = &cam_series_profile()->scale;
  int64_t panTo = cam_axis_code_to_steps(ctx_, PT_AXIS_PAN, 0x0100, scale, 1);
  int64_t tiltTo = cam_axis_code_to_steps(ctx_, PT_AXIS_TILT, 0xFFC0, scale, 1);
  ASSERT_GT(panTo, 51000);
  ASSERT_LT(tiltTo, 15000);
  TestHost::Get().Reset();
  cam_handle_message(&m, nullptr);
  EXPECT_EQ(TestHost::Get().Frames(), std::vector<std::string>{"213:0:1"});
  bool zoomed = false;
  for (const HostCall& c : TestHost::Get().Calls())
    if (c.kind == CAM_HOST_CONTROL && c.op == CAM_HOST_OP_SET && c.id == 195) zoomed = c.value == 0x1000;
  EXPECT_TRUE(zoomed);
  StepperSimState pan = {}, tilt = {};
  StepperSimGet("pan", &pan);
  StepperSimGet("tlt", &tilt);
  EXPECT_EQ(pan.target, panTo);
  EXPECT_EQ(tilt.target, tiltTo);
}

// A relative move counts from where the head stands: when an axis cannot
// be read it is refused and nothing moves.
TEST_F(ActionTest, RelativeMoveWithAnUnreadableAxisIsRefused) {
  for (const char* axis : {"/dev/pan", "/dev/tlt"}) {
    SCOPED_TRACE(axis);
    PtzSimFind(axis)->InjectFailure("ioctl:0x1", 5, 1);
    cam_msg m = HostMsg(CAM_MSG_PT_RELATIVE);
    m.socket = 1;
    *cam_msg_payload<cam_pt_move_payload>(&m) = {{1, 24, 0x100}, {1, 20, 0x40}};
    EXPECT_EQ(Send(m), std::vector<std::string>{"218:14:1"});
    EXPECT_EQ(action_running_count(), 0);
    EXPECT_TRUE(AxisIdle("pan") && AxisIdle("tlt"));
  }
}

TEST_F(ActionTest, ExhaustedPoolIsAnsweredNotExecutable) {
  static const cam_target_ops kIdle = {
      [](cam_action*) { return 0; }, [](cam_action*, cam_action*) { return 0; }, [](cam_action*) { return 0; },
      [](cam_action*) { return CAM_TARGET_RUNNING; }};
  std::vector<cam_action*> held;
  while (cam_action* a = action_new(CAM_KIND_PAN, 0, &kIdle, nullptr)) held.push_back(a);
  EXPECT_EQ(held.size(), 10u);
  // Each answered in the socket its message carries (the preset call's
  // from the socket check).
  // (a preset call is offered to the host first: notice 285).
  struct Case {
    const char* name;
    cam_msg msg;
    std::vector<std::string> expect;
  } cases[] = {
      {"absolute move", AbsoluteMove(0x100, 0), {"218:14:1"}},
      {"zoom direct", ZoomDirect(100), {"218:14:0"}},
      {"preset call", HostMsg(CAM_MSG_PRESET_CALL, 1), {"285:1:0", "218:14:1"}},
  };
  Save(1, 50000, 15000);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.msg), c.expect);
  }
  for (cam_action* a : held) action_free(a);
}

// A target whose poll aborts the action after it: the poll goes on with
// the list as it is, never with the freed block.
int g_polls = 0;
cam_action* g_victim = nullptr;
TEST_F(ActionTest, AbortDuringThePollKeepsTheListIntact) {
  static const cam_target_ops kKiller = {
      [](cam_action*) { return 0; }, [](cam_action*, cam_action*) { return 0; }, [](cam_action*) { return 0; },
      [](cam_action*) {
        ++g_polls;
        if (g_victim != nullptr) {
          action_abort(g_victim, nullptr);
          g_victim = nullptr;
        }
        return CAM_TARGET_ARRIVED;
      }};
  static const cam_target_ops kCounted = {
      [](cam_action*) { return 0; }, [](cam_action*, cam_action*) { return 0; }, [](cam_action*) { return 0; },
      [](cam_action*) {
        ++g_polls;
        return CAM_TARGET_RUNNING;
      }};
  g_polls = 0;
  cam_action* killer = action_new(CAM_KIND_PAN, 0, &kKiller, nullptr);
  cam_action* victim = action_new(CAM_KIND_TILT, 0, &kCounted, nullptr);
  cam_action* last = action_new(CAM_KIND_FOCUS, 0, &kCounted, nullptr);
  ASSERT_EQ(action_start(killer), 0);
  ASSERT_EQ(action_start(victim), 0);
  ASSERT_EQ(action_start(last), 0);
  g_victim = victim;
  action_poll();
  EXPECT_EQ(g_polls, 2);  // the killer and the last one
  EXPECT_EQ(action_running_count(), 1);
  EXPECT_EQ(action_find_kind(CAM_KIND_FOCUS), last);
}

TEST_F(ActionTest, DirectDriveAbortsThePresetAndRuns) {
  Save(2, 40000, 13000);
  option_item_set_value(cam_item(ctx_, CAM_ITEM_PRESET_FREEZE), 1);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL, 2)), (std::vector<std::string>{"285:2:0", "213:0:1"}));
  Advance(10);
  cam_msg drive = HostMsg(CAM_MSG_PAN_DRIVE);
  *cam_msg_payload<cam_drive_axis>(&drive) = {1, 1, 10};
  cam_handle_message(&drive, nullptr);
  EXPECT_EQ(TestHost::Get().Frames(), (std::vector<std::string>{"219:0:1", "213:0:1", "214:0:1"}));
  // Freeze went back to 0 with the abort; tilt stopped, pan runs.
  bool unfrozen = false;
  for (const HostCall& c : TestHost::Get().Calls())
    if (c.kind == CAM_HOST_CONTROL && c.op == CAM_HOST_OP_SET && c.id == 130 && c.value == 0) unfrozen = true;
  EXPECT_TRUE(unfrozen);
  EXPECT_TRUE(AxisIdle("tlt"));
  EXPECT_FALSE(AxisIdle("pan"));
  EXPECT_EQ(action_running_count(), 0);
}

TEST_F(ActionTest, FlagClearLeavesEveryMessageToTheSwitch) {
  ctx_->cfg_action_motion = 0;
  for (int code : {CAM_MSG_CANCEL, CAM_MSG_ZOOM_DIRECT, CAM_MSG_PT_ABSOLUTE, CAM_MSG_PRESET_CALL, CAM_MSG_PAN_DRIVE}) {
    SCOPED_TRACE(code);
    cam_msg m = HostMsg(code);
    EXPECT_EQ(cam_motion_execute(&m), 0);
  }
  EXPECT_EQ(Take(), kNone);
}

TEST_F(ActionTest, PresetFailuresAreAnswered) {
  // Not set: 218/14 for 113 (after the host's offer) and 114.
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL, 40)), (std::vector<std::string>{"285:40:0", "218:14:1"}));
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL_SPEEDS, 40)), std::vector<std::string>{"218:14:0"});
  // A set one runs, remembers itself and completes on arrival.
  Save(40, 52000, 16000);
  EXPECT_EQ(Send(HostMsg(CAM_MSG_PRESET_CALL, 40)), (std::vector<std::string>{"285:40:0", "213:0:1"}));
  EXPECT_EQ(ctx_->last_preset, 40);
  for (int i = 0; i < 1000 && action_running_count() > 0; ++i) {
    Advance(40);
    action_poll();
  }
  EXPECT_EQ(Take(), std::vector<std::string>{"214:0:1"});
}

// The cruise over 0..29 with presets 3 and 7: 3, 7, 3, 7 with the dwell
// between arrivals; without presets, or with a range of one, it does not start.
TEST_F(ActionTest, CruiseVisitsTheSetPresetsInTurn) {
  EXPECT_EQ(cam_cruise_scan_start(0, 29, 0, 500, 250, 8, 1, nullptr), -1);
  Save(3, 40000, 13000);
  Save(7, 60000, 20000);
  EXPECT_EQ(cam_cruise_scan_start(3, 3, 0, 500, 250, 8, 1, nullptr), -1);
  ASSERT_EQ(cam_cruise_scan_start(0, 29, 0, 500, 250, 8, 1, nullptr), 0);
  EXPECT_EQ(ctx_->tour_running, 1);
  std::vector<int> visited;
  ctx_->last_preset = 255;
  for (int i = 0; i < 4000 && visited.size() < 4; ++i) {
    Advance(40);
    action_poll();
    if (ctx_->last_preset != 255) {
      visited.push_back(ctx_->last_preset);
      ctx_->last_preset = 255;
    }
  }
  EXPECT_EQ(visited, (std::vector<int>{3, 7, 3, 7}));
  // The tour stop ends it.
  cam_preset_tour_stop(ctx_);
  EXPECT_EQ(ctx_->tour_running, 0);
  EXPECT_EQ(action_find_kind(CAM_KIND_CRUISE), nullptr);
}

TEST_F(ActionTest, CruiseWhosePresetsAllFailEndsWithCompletion) {
  Save(2, 40000, 13000);
  Save(5, 60000, 20000);
  cam_msg origin = HostMsg(CAM_MSG_CUSTOM_CRUISE);
  ASSERT_EQ(cam_cruise_scan_start(0, 9, 0, 500, 250, 8, 1, &origin), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"213:0:1"});
  cam_preset_clear(ctx_, 2);
  cam_preset_clear(ctx_, 5);
  Take();
  action_poll();
  EXPECT_EQ(Take(), std::vector<std::string>{"214:0:1"});
  EXPECT_EQ(action_running_count(), 0);
}

}  // namespace
