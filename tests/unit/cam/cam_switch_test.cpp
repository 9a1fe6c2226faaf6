// The camera message switch (dispatch by application state, replies, menu
// keys, drive speeds, LED) and the service start-up around it.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "cam_fixture.h"
#include "menu/menu_keys.h"
#include "platform/host/ptz_runner.h"
#include "src/pelco_codec.h"
#include "src/cam_module.h"
#include "src/cam_service.h"
#include "src/cam_switch.h"
#include "src/gpio_pin.h"
#include "src/kbd.h"
#include "src/cam_inquiry.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Runs the camera message switch synchronously: Run sets the context state, calls
// cam_handle_message on the test thread and returns the frames the host got, so most tests need no
// "ui_menu" thread. Menu key dispatch is redirected to WatchMenuKey, which collects key codes in
// g_menu_keys; TearDown restores the real dispatcher and state NOT_RUNNING. Drive, PassThrough,
// GetItem and SetItem fill typed payloads through cam_msg_payload. The later tests cover start-up
// interface settings, setter range checks, the order of re-applied settings, reboot and the
// power-up action.
std::vector<int> g_menu_keys;
// Records each key the switch produces and returns 0.
int WatchMenuKey(kbd_event* key) {
  g_menu_keys.push_back(key->code);
  return 0;
}

class CamSwitch : public CamTest {
 protected:
  // The keyboard state is reset so repeat detection cannot carry over from an earlier test.
  void SetUp() override {
    CamTest::SetUp();
    ctx_ = cam_get_context();
    g_menu_keys.clear();
    g_menu_key_dispatch = WatchMenuKey;
    kbd_state_reset(kbd_get_state());
  }
  // The global hook and the state are restored before the base teardown, so later fixtures see the
  // real dispatcher.
  void TearDown() override {
    g_menu_key_dispatch = menu_page_key_dispatch;
    ctx_->state = CAM_STATE_NOT_RUNNING;
    CamTest::TearDown();
  }
  // Executes m in state and returns the frames the host got.
  std::vector<std::string> Run(int state, cam_msg m) {
    TestHost::Get().Reset();
    ctx_->state = state;
    // No reply buffer is given, so only the frames sent to the host are observed.
    cam_handle_message(&m, nullptr);
    return TestHost::Get().Frames();
  }
  // Sets the item's value only, without applying or saving it; the ASSERT stops just this helper,
  // not the calling test.
  void Set(int index, int32_t value) { ASSERT_EQ(option_item_set_value(cam_item(ctx_, index), value), 0); }
  cam_context* ctx_ = nullptr;
};

cam_msg Drive(int code, uint8_t action, uint8_t direction, int32_t speed) {
  cam_msg m = HostMsg(code);
  *cam_msg_payload<cam_drive_axis>(&m) = {action, direction, speed};
  return m;
}

cam_msg PassThrough(uint8_t length) {
  // Byte 0x42 (66) is echoed in the answer, which is why the pass-through cases expect "297:66".
  cam_msg m = HostMsg(CAM_MSG_PASS_THROUGH, 0x42);
  cam_msg_payload<cam_pass_through_payload>(&m)->length = length;
  return m;
}

cam_msg GetItem(int32_t id) {
  cam_msg m = HostMsg(CAM_MSG_GET_ITEM);
  *cam_msg_payload<cam_item_payload>(&m) = {0, id, 0};
  return m;
}

cam_msg SetItem(int32_t id, int32_t value) {
  cam_msg m = HostMsg(CAM_MSG_SET_ITEM);
  *cam_msg_payload<cam_item_payload>(&m) = {0, id, value};
  return m;
}

TEST_F(CamSwitch, EachStateDispatchesTheCodesWithTheirReplies) {
  struct Case {
    const char* name;
    int state;
    cam_msg msg;
    std::vector<std::string> frames;
  };
  // done is the two-frame answer of an accepted command; error14 is the single-frame refusal.
  const std::vector<std::string> done = {"213:0", "214:0"};
  const std::vector<std::string> error14 = {"218:14"};
  const Case cases[] = {
      // Not running: the item, inquiry and pass-through codes only.
      {"0: set item answered -1, nothing set", CAM_STATE_NOT_RUNNING, SetItem(5, 1), {"290:0:255"}},
      {"0: zoom refused", CAM_STATE_NOT_RUNNING, HostMsg(CAM_MSG_ZOOM_DRIVE, 1), error14},
      {"0: position inquiry aborted", CAM_STATE_NOT_RUNNING, HostMsg(CAM_INQ_PTZ_POSITION), {"219:0"}},
      {"0: firmware identity answered", CAM_STATE_NOT_RUNNING, HostMsg(CAM_INQ_FIRMWARE_ID), {"261:0"}},
      {"0: inquiry 175 let through, then unknown", CAM_STATE_NOT_RUNNING, HostMsg(CAM_INQ_175), error14},
      {"0: pass-through executed", CAM_STATE_NOT_RUNNING, PassThrough(2), {"297:66"}},
      // Running.
      {"interface clear", CAM_STATE_NORMAL, HostMsg(CAM_MSG_IF_CLEAR), {"222:0"}},
      {"broadcast interface clear", CAM_STATE_NORMAL, HostMsg(CAM_MSG_IF_CLEAR_BROADCAST), {"220:0"}},
      {"address set 0: no reply", CAM_STATE_NORMAL, HostMsg(CAM_MSG_ADDRESS_SET, 0), {}},
      {"address set 7: next is 8", CAM_STATE_NORMAL, HostMsg(CAM_MSG_ADDRESS_SET, 7), {"221:8"}},
      {"address set 8: no reply", CAM_STATE_NORMAL, HostMsg(CAM_MSG_ADDRESS_SET, 8), {}},
      {"cancel: no socket", CAM_STATE_NORMAL, HostMsg(CAM_MSG_CANCEL, 2), {"218:13"}},
      {"digital zoom direct unsupported", CAM_STATE_NORMAL, HostMsg(CAM_MSG_DZOOM_DIRECT), error14},
      {"focus infinity unsupported", CAM_STATE_NORMAL, HostMsg(CAM_MSG_FOCUS_INFINITY), error14},
      {"accepted and ignored", CAM_STATE_NORMAL, HostMsg(CAM_MSG_IGNORED_87), done},
      {"pan/tilt stop", CAM_STATE_NORMAL, HostMsg(CAM_MSG_PT_STOP), done},
      {"pan/tilt/zoom drive: one ACK, one completion", CAM_STATE_NORMAL, HostMsg(CAM_MSG_PTZ_DRIVE), done},
      {"a failing handler: focus stop in auto focus", CAM_STATE_NORMAL, HostMsg(CAM_MSG_FOCUS_STOP), error14},
      {"exposure step: results do not matter", CAM_STATE_NORMAL, HostMsg(CAM_MSG_EXPCOMP_STEP_UP), done},
      {"unknown command", CAM_STATE_NORMAL, HostMsg(95), error14},
      {"unknown inquiry", CAM_STATE_NORMAL, HostMsg(170), error14},
      {"reply code", CAM_STATE_NORMAL, HostMsg(CAM_MSG_ACK), error14},
      {"maximum speeds", CAM_STATE_NORMAL, HostMsg(CAM_INQ_MAX_SPEED), {"274:24"}},
      {"inquiry without answer data", CAM_STATE_NORMAL, HostMsg(200), {}},
      {"pan position query: answered without data", CAM_STATE_NORMAL, HostMsg(CAM_INQ_209), {"272:0"}},
      {"tilt position query: answered without data", CAM_STATE_NORMAL, HostMsg(CAM_INQ_210), {"273:0"}},
      {"preset record always answered", CAM_STATE_NORMAL, HostMsg(CAM_INQ_PRESET_RECORD, 5), {"277:5"}},
      {"position report request", CAM_STATE_NORMAL, HostMsg(CAM_MSG_POSITION_REPORT_REQUEST), {}},
      {"system command 0", CAM_STATE_NORMAL, HostMsg(CAM_MSG_SYSTEM_COMMAND, 0), done},
      {"get item: failure as 290", CAM_STATE_NORMAL, GetItem(9999), {"290:0:255"}},
      {"pass-through of 29 bytes", CAM_STATE_NORMAL, PassThrough(29), {"297:66"}},
      {"pass-through of 30 bytes refused", CAM_STATE_NORMAL, PassThrough(30), error14},
      // Standby: power and pass-through go on, the rest as not running.
      {"standby: zoom refused", CAM_STATE_STANDBY, HostMsg(CAM_MSG_ZOOM_DRIVE, 1), error14},
      {"standby: set item other than power", CAM_STATE_STANDBY, SetItem(5, 1), {"290:0:255"}},
      {"standby: pass-through", CAM_STATE_STANDBY, PassThrough(1), {"297:66"}},
      {"standby: position inquiry aborted", CAM_STATE_STANDBY, HostMsg(CAM_INQ_PTZ_POSITION), {"219:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Run(c.state, c.msg), ElementsAreArray(c.frames));
  }
  // No case ran in the menu state, so no message may have turned into a key.
  EXPECT_THAT(g_menu_keys, IsEmpty());
}

// The handler dispatch itself: a code that no handler takes fails with -1
// and says nothing (the switch answers it with error 14), where a code with
// a handler runs it.
TEST_F(CamSwitch, CommandsWithoutAHandlerFail) {
  // cam_command_execute returns -1 for each code no handler takes, and prints nothing; stdout is
  // captured to prove the silence. PT_STOP returns 0. Through the switch, code 96 gets the error
  // frame.
  ctx_->state = CAM_STATE_NORMAL;
  testing::internal::CaptureStdout();
  for (int code : {0, 89, 95, 96, 116, 128, 131, 200, 306}) {
    cam_msg m = HostMsg(code);
    EXPECT_EQ(cam_command_execute(ctx_, &m), -1) << code;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  cam_msg stop = HostMsg(CAM_MSG_PT_STOP);
  EXPECT_EQ(cam_command_execute(ctx_, &stop), 0);
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(96)), ElementsAre("218:14"));
}

// The completion reply keeps the request's socket 3. The cancel answers in the socket named by its
// payload (2), not in its own socket 1. An unknown code returns -1 with an error reply.
TEST_F(CamSwitch, RepliesKeepTheSocketOfTheRequestAndCancelAnswersInTheNamedOne) {
  TestHost::Get().Reset();
  ctx_->state = CAM_STATE_NORMAL;
  cam_msg reply = {};
  cam_msg m = HostMsg(CAM_MSG_PT_STOP);
  m.socket = 3;
  EXPECT_EQ(cam_handle_message(&m, &reply), 0);
  EXPECT_EQ(reply.code, CAM_MSG_COMPLETION);
  EXPECT_EQ(reply.socket, 3);
  cam_msg cancel = HostMsg(CAM_MSG_CANCEL, 2);
  cancel.socket = 1;
  cam_handle_message(&cancel, &reply);
  EXPECT_EQ(reply.code, CAM_MSG_ERROR);
  EXPECT_EQ(reply.socket, 2);
  cam_msg unknown = HostMsg(95);
  EXPECT_EQ(cam_handle_message(&unknown, &reply), -1);
  EXPECT_EQ(reply.code, CAM_MSG_ERROR);
}

TEST_F(CamSwitch, WithTheMenuShownMotionCommandsBecomeMenuKeys) {
  // Builds a pan/tilt(/zoom) drive with both axis structs and the zoom action and direction.
  auto pair = [](int code, cam_drive_axis pan, cam_drive_axis tilt, uint8_t zoom_action, uint8_t zoom_dir) {
    cam_msg m = HostMsg(code);
    cam_ptz_drive_payload* p = cam_msg_payload<cam_ptz_drive_payload>(&m);
    p->pan = pan;
    p->tilt = tilt;
    p->zoom_action = zoom_action;
    p->zoom_direction = zoom_dir;
    return m;
  };
  const cam_drive_axis stop = {0, 0, 0}, run0 = {1, 0, 5}, run1 = {1, 1, 5};
  struct Case {
    const char* name;
    cam_msg msg;
    std::vector<int> keys;  // keys of the message sent twice
  };
  // Each message is sent twice and the keys of both sends are compared. Without the reset mark the
  // second send is a repeat and yields no second key. Tilt beats pan, and a running zoom beats
  // tilt. Preset 7 gives digit 7, and 95 and 98 map to keys, while 99 is refused with no digits
  // entered and 50 gives nothing.
  const Case cases[] = {
      // Without the reset mark the second press is a repeat.
      {"zoom tele", HostMsg(CAM_MSG_ZOOM_DRIVE, 1), {KBD_KEY_SPD}},
      {"zoom wide", HostMsg(CAM_MSG_ZOOM_DRIVE_SPEED, 0), {KBD_KEY_BACK}},
      {"focus far", HostMsg(CAM_MSG_FOCUS_DRIVE, 1), {KBD_KEY_LEFT}},
      {"focus near", HostMsg(CAM_MSG_FOCUS_DRIVE_SPEED, 0), {KBD_KEY_RIGHT}},
      {"pan right", Drive(CAM_MSG_PAN_DRIVE, 1, 1, 5), {KBD_KEY_RIGHT}},
      {"pan stop: no key", Drive(CAM_MSG_PAN_DRIVE, 0, 1, 5), {}},
      {"tilt up", Drive(CAM_MSG_TILT_DRIVE, 1, 0, 5), {KBD_KEY_UP}},
      {"tilt wins over pan", pair(CAM_MSG_PT_DRIVE, run1, run1, 0, 0), {KBD_KEY_DOWN}},
      {"pan alone", pair(CAM_MSG_PT_DRIVE, run0, stop, 0, 0), {KBD_KEY_LEFT}},
      {"zoom wins over tilt", pair(CAM_MSG_PTZ_DRIVE, run1, run0, 1, 1), {KBD_KEY_SPD}},
      {"no zoom: tilt", pair(CAM_MSG_PTZ_DRIVE, run1, run0, 0, 1), {KBD_KEY_UP}},
      // With the reset mark each press counts.
      {"iris up", HostMsg(CAM_MSG_IRIS_UP), {KBD_KEY_SPD, KBD_KEY_SPD}},
      {"exposure step down", HostMsg(CAM_MSG_EXPCOMP_STEP_DOWN), {KBD_KEY_BACK, KBD_KEY_BACK}},
      {"home", HostMsg(CAM_MSG_HOME), {KBD_KEY_HOME, KBD_KEY_HOME}},
      {"stop: no key", HostMsg(CAM_MSG_STOP_ALL), {}},
      {"preset 7: digit", HostMsg(CAM_MSG_PRESET_CALL, 7), {7, 7}},
      {"preset 95: menu", HostMsg(CAM_MSG_PRESET_CALL, 95), {KBD_KEY_MENU, KBD_KEY_MENU}},
      {"preset 98: clear", HostMsg(CAM_MSG_PRESET_CALL, 98), {KBD_KEY_CLEAR, KBD_KEY_CLEAR}},
      {"preset 99: enter (no digits: refused)", HostMsg(CAM_MSG_PRESET_CALL, 99), {}},
      {"preset 50: no key", HostMsg(CAM_MSG_PRESET_CALL, 50), {}},
      {"preset set: no key", HostMsg(CAM_MSG_PRESET_SET, 3), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case so one case's last key is not taken as the previous press of the next.
    kbd_state_reset(kbd_get_state());
    g_menu_keys.clear();
    // Each motion command is still acknowledged with the two-frame answer in menu mode.
    EXPECT_THAT(Run(CAM_STATE_MENU, c.msg), ElementsAre("213:0", "214:0"));
    Run(CAM_STATE_MENU, c.msg);
    EXPECT_THAT(g_menu_keys, ElementsAreArray(c.keys));
  }
  // Anything else is executed as usual.
  EXPECT_THAT(Run(CAM_STATE_MENU, HostMsg(CAM_MSG_IF_CLEAR)), ElementsAre("222:0"));
}

TEST_F(CamSwitch, TheLedBlinksForEveryMessageWhenCommBlinkIsOn) {
  // The pin changes journalled since the last look: "1" for each switch-on.
  size_t seen = 0;
  // Counts the " 1\n" entries written after offset seen, then moves seen to the log's end, so each
  // call counts only new switch-ons.
  auto ons = [&] {
    std::string log = root_.Read("/sim/gpio.log");
    int count = 0;
    for (size_t at = log.find(" 1\n", seen); at != std::string::npos; at = log.find(" 1\n", at + 1)) count++;
    seen = log.size();
    return count;
  };
  // Discards everything logged before the loop.
  ons();
  for (int blink : {0, 1}) {
    SCOPED_TRACE(blink);
    Set(CAM_ITEM_LED_COMM_BLINK, blink);
    // Refused by the state filter, blinks all the same.
    EXPECT_THAT(Run(CAM_STATE_NOT_RUNNING, HostMsg(CAM_MSG_ZOOM_DRIVE, 1)), ElementsAre("218:14"));
    // With blinking off no switch-on may appear; with it on at least one must, even for a refused
    // message.
    EXPECT_EQ(ons() > 0, blink == 1);
  }
}

// ---- service start-up ------------------------------------------------------------

TEST_F(CamSwitch, StartUpOpensTheInterfacesWithTheStoredSettings) {
  // Stored in conf.ini, then the camera starts again.
  const std::pair<int, int32_t> stored[] = {
      {CAM_ITEM_ADDRESS, 3}, {CAM_ITEM_PROTOCOL, 2}, {CAM_ITEM_RS422_PORT, 2}};
  // Saved to conf.ini so the restarted service reads them back.
  for (auto [index, value] : stored) {
    Set(index, value);
    ASSERT_EQ(option_item_save(cam_item(ctx_, index)), 0);
  }
  cam_service_stop();
  TestHost::Get().Reset();
  ASSERT_EQ(cam_service_start(nullptr, TestHost::Output, TestHost::Key, TestHost::Control), 0);
  EXPECT_STREQ(ctx_->rs232.name, "rs232-in");
  EXPECT_STREQ(ctx_->rs485.name, "rs485");
  EXPECT_STREQ(ctx_->dcd.name, "dcd");
  EXPECT_EQ(ctx_->rs232.ops, &_cam_interface_ops_pelco_p);
  EXPECT_EQ(ctx_->rs485.ops, &_cam_interface_ops_pelco_p);
  EXPECT_EQ(ctx_->dcd.ops, &_visca_std_ops);
  EXPECT_EQ(ctx_->rs232.address, 3);
  EXPECT_EQ(ctx_->rs485.address, 3);
  EXPECT_EQ(ctx_->dcd.address, 1);
  EXPECT_EQ(ctx_->rs232.rs485_mode, 0);
  // rs485_mode follows the stored RS422 port value (2), while rs232 stays at 0.
  EXPECT_EQ(ctx_->rs485.rs485_mode, 2);
  // Changing the protocol later reaches both serial interfaces, not "dcd".
  ASSERT_EQ(option_item_set_and_apply(cam_item(ctx_, CAM_ITEM_PROTOCOL), 1), 0);
  EXPECT_EQ(ctx_->rs232.ops, &_cam_interface_ops_pelco_d);
  EXPECT_EQ(ctx_->rs485.ops, &_cam_interface_ops_pelco_d);
  EXPECT_EQ(ctx_->dcd.ops, &_visca_std_ops);
  // The restart installed the real "dcd" codec, so the test codec is put back.
  ctx_->dcd.ops = TestCodec::Ops();
}

TEST_F(CamSwitch, InterfaceSettersRefuseWhatTheSettingWouldRefuse) {
  cam_interface_t* rs232 = &ctx_->rs232;
  struct Case {
    const char* name;
    int (*apply)(cam_context*, cam_interface_t*, int32_t);
    cam_interface_t* iface;
    int32_t value;
    int result;
  };
  const Case cases[] = {
      {"address 9", cam_apply_address, rs232, 9, 0},
      {"address without interface", cam_apply_address, nullptr, 9, -1},
      {"address 256", cam_apply_address, rs232, 256, -1},
      {"protocol 2", cam_apply_protocol, rs232, 2, 0},
      {"protocol 3", cam_apply_protocol, rs232, 3, -1},
      {"baud rate 5", cam_apply_baudrate, rs232, 5, 0},
      {"baud rate -1", cam_apply_baudrate, rs232, -1, -1},
      {"baud rate 8", cam_apply_baudrate, rs232, 8, -1},
      {"socket size 0", cam_apply_socket_size, rs232, 0, -1},
      {"RS422 port 1", cam_apply_rs422_port, &ctx_->rs485, 1, 0},
      {"RS422 port 7", cam_apply_rs422_port, &ctx_->rs485, 7, -1},
  };
  // Each setter returns -1 for a value its setting would not hold and leaves the interface as it
  // was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.apply(ctx_, c.iface, c.value), c.result);
  }
  // These are the last accepted values: address 9, protocol 2 (Pelco-P, with the refused 3 leaving
  // it there) and RS422 port 1.
  EXPECT_EQ(rs232->address, 9);
  EXPECT_EQ(rs232->ops, &_cam_interface_ops_pelco_p);
  EXPECT_EQ(ctx_->rs485.rs485_mode, 1);
}

// The ids of the host's set requests, in order.
std::vector<int32_t> ControlSets() {
  std::vector<int32_t> ids;
  for (const HostCall& c : TestHost::Get().Calls())
    if (c.kind == CAM_HOST_CONTROL && c.op == CAM_HOST_OP_SET) ids.push_back(c.id);
  return ids;
}

TEST_F(CamSwitch, EverySettingIsReappliedInTheCamerasOrder) {
  // The order in which a camera expects its settings after a power cycle.
  const int order[] = {
      CAM_ITEM_POWER_MODE,     CAM_ITEM_DISPLAY_MODE,     CAM_ITEM_ICR_AUTO_MODE,   CAM_ITEM_ICR_MODE,
      CAM_ITEM_DZOOM_MODE,     CAM_ITEM_DZOOM_COMBINE_MODE, CAM_ITEM_MOUNT_MODE,    CAM_ITEM_SHARPNESS,
      CAM_ITEM_BRIGHTNESS,     CAM_ITEM_CONTRAST,         CAM_ITEM_GAMMA,           CAM_ITEM_SATURATION,
      CAM_ITEM_HUE,            CAM_ITEM_HUE_RGAIN,        CAM_ITEM_HUE_GGAIN,       CAM_ITEM_HUE_BGAIN,
      CAM_ITEM_2DNR_LELVEL,    CAM_ITEM_3DNR_LELVEL,      CAM_ITEM_WIDE_DYNAMIC,    CAM_ITEM_MIRROR_MODE,
      CAM_ITEM_FREEZE_MODE,    CAM_ITEM_LDC_LEVEL,        CAM_ITEM_FV_LDC_LEVEL,    CAM_ITEM_FV_BRIGHTNESS,
      CAM_ITEM_FOCUS_NEAR_LIMIT, CAM_ITEM_AF_SENSITIVITY, CAM_ITEM_AF_MODE,         CAM_ITEM_AF_AREA,
      CAM_ITEM_AE_AREA,        CAM_ITEM_GAIN_LIMIT_VALUE, CAM_ITEM_DYNAMIC_DPC,     CAM_ITEM_PT_LIMIT_MODE,
      CAM_ITEM_PT_LIMIT_UP,    CAM_ITEM_PT_LIMIT_DOWN,    CAM_ITEM_PT_LIMIT_LEFT,   CAM_ITEM_PT_LIMIT_RIGHT,
      CAM_ITEM_DZOOM_LIMIT,
  };
  std::vector<int32_t> want;
  for (int index : order) {
    option_item* item = cam_item(ctx_, index);
    // Items that are missing or disabled are skipped, so the expected list follows what this
    // configuration actually has.
    if (item != nullptr && !option_item_is_disabled(item)) want.push_back(static_cast<int32_t>(item->id));
    // After the picture settings, the stored exposure mode (FULL AUTO:
    // itself, compensation, backlight, anti-flicker) and white-balance mode
    // (AUTO: the hue gains, itself).
    if (index == CAM_ITEM_FV_BRIGHTNESS) want.insert(want.end(), {29, 36, 38, 39, 185, 186, 187, 40});
  }
  // Guards against a nearly empty list letting the order check pass trivially.
  ASSERT_GT(want.size(), 30u);
  TestHost::Get().Reset();
  ASSERT_EQ(cam_apply_all_settings(ctx_), 0);
  EXPECT_THAT(ControlSets(), ElementsAreArray(want));
  // System command 1 re-applies as well; 0 does nothing.
  TestHost::Get().Reset();
  // System command 0 re-applies nothing; command 1 re-applies the same sequence.
  cam_system_command(ctx_, 0);
  EXPECT_THAT(ControlSets(), IsEmpty());
  cam_system_command(ctx_, 1);
  EXPECT_THAT(ControlSets(), ElementsAreArray(want));
}

// System command 255 is answered as done, calls the installed reboot handler exactly once and
// leaves "reboot" in the command log.
TEST_F(CamSwitch, SystemCommand255RebootsThroughTheCommandRunner) {
  int reboots = 0;
  PtzSetRebootHandler([&reboots] { reboots++; });
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_SYSTEM_COMMAND, 255)), ElementsAre("213:0", "214:0"));
  // Cleared before the count check so the handler, which captures a local, is not kept past this
  // test.
  PtzSetRebootHandler(nullptr);
  EXPECT_EQ(reboots, 1);
  EXPECT_NE(root_.Read("/sim/commands.log").find("reboot\n"), std::string::npos);
}

// With start_zoom 1234, the power-up action sets focus mode 1 twice and then the zoom position
// 1234. All three host calls run on the menu application's thread.
TEST_F(CamSwitch, PowerUpActionFallsBackToAutoFocusAndTheStartZoomOnTheMenuThread) {
  StartMenu();
  ctx_->start_zoom = 1234;
  TestHost::Get().Reset();
  ASSERT_EQ(cam_run_powerup_action(), 0);
  // Auto focus, again for the zoom move (PTZ Trig AF is on), then the zoom.
  ASSERT_TRUE(TestHost::Get().WaitCalls(3));
  std::vector<HostCall> calls = TestHost::Get().Calls();
  ASSERT_EQ(calls.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(calls[i].id, static_cast<int32_t>(cam_item(ctx_, CAM_ITEM_FOCUS_MODE)->id));
    EXPECT_EQ(calls[i].value, 1);
  }
  EXPECT_EQ(calls[2].id, static_cast<int32_t>(cam_item(ctx_, CAM_ITEM_ZOOM_POSITION)->id));
  EXPECT_EQ(calls[2].value, 1234);
  for (const HostCall& c : calls) EXPECT_TRUE(pthread_equal(c.thread, menu_app_thread()->tid));
}

}  // namespace
