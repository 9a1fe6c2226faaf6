// The camera service's context, messages, API and the "ui_menu" thread.
#include <gmock/gmock.h>
#include <sys/msg.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "cam_fixture.h"
#include "src/cam_switch.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Exercises the camera service through TestHost, which records each host callback (control,
// output, key), the frames it gets and the thread each call ran on. Tests post messages with
// menu_post_cam_msg and read the recorded frames at once when the message runs on the posting
// thread, or wait for them with WaitOutputs or WaitCalls once StartMenu has started the "ui_menu"
// application thread. While a MenuBlocker is in scope, "ui_menu" takes no events, which the
// queue-filling, timeout and title tests rely on. QueuedEvents returns the System V queue's
// message count from msgctl(IPC_STAT), or -1 when that call fails.
int QueuedEvents(int qid) {
  struct msqid_ds ds = {};
  return msgctl(qid, IPC_STAT, &ds) == 0 ? static_cast<int>(ds.msg_qnum) : -1;
}

// cam_msg_send routes a message by its origin. With no origin it returns 0 and outputs nothing.
// With "dcd" it encodes a frame and passes back the host output callback's result (7 in, 7 out). A
// code that has no frame returns -1 with no output. With a serial port it goes to that port's
// transport, so the host sees no frame.
TEST_F(CamTest, RepliesGoToTheirOrigin) {
  struct Case {
    const char* name;
    cam_interface_t* origin;
    int code;
    int host_result;
    int expect_result;
    std::vector<std::string> expect_frames;
  };
  // The context is fetched first because the case table needs the addresses of its interfaces.
  cam_context* ctx = cam_get_context();
  const Case cases[] = {
      {"no origin: dropped", nullptr, CAM_MSG_ACK, 0, 0, {}},
      {"dcd: encoded to the host output", &ctx->dcd, CAM_MSG_ERROR, 7, 7, {"218:14"}},
      {"dcd, a code without frame", &ctx->dcd, CAM_ANS_NO_DATA_FIRST, 0, -1, {}},
      {"serial port: to its transport, not to the host", &ctx->rs232, CAM_MSG_ACK, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset each pass so that frames and results from the previous case cannot satisfy this one.
    TestHost::Get().Reset();
    // This is what the host output callback returns; only the "dcd" case expects it back from
    // cam_msg_send.
    TestHost::Get().output_result = c.host_result;
    cam_msg m = {};
    m.origin = c.origin;
    m.code = static_cast<int16_t>(c.code);
    // The first payload byte appears after the colon in the recorded frame, as in "218:14" for the
    // error case.
    m.payload[0] = 14;
    EXPECT_EQ(cam_msg_send(&m), c.expect_result);
    EXPECT_THAT(TestHost::Get().Frames(), ElementsAreArray(c.expect_frames));
  }
}

// _cam_host_request dispatches on kind to the matching host callback and returns that callback's
// result. For a get, the host writes 4242 into control.value. For a set, control_result (-1) comes
// back. For an output, output_result (5) comes back.
TEST_F(CamTest, HostHookCallsTheCallbackOfEachKind) {
  cam_host_request control = {};
  control.kind = CAM_HOST_CONTROL;
  control.control = {195, 0, CAM_HOST_OP_GET};
  EXPECT_EQ(_cam_host_request(&control), 0);
  EXPECT_EQ(control.control.value, 4242);  // the host wrote the value of a get

  TestHost::Get().control_result = -1;
  cam_host_request set = {};
  set.kind = CAM_HOST_CONTROL;
  set.control = {12, 3, CAM_HOST_OP_SET};
  EXPECT_EQ(_cam_host_request(&set), -1);

  const uint8_t frame[] = {0x90, 0x41, 0xFF};
  cam_host_request output = {};
  output.kind = CAM_HOST_OUTPUT;
  output.output = {frame, 3};
  TestHost::Get().output_result = 5;
  EXPECT_EQ(_cam_host_request(&output), 5);

  // The key request returns -1 here, yet it still reaches the host and is recorded as the fourth
  // call.
  cam_host_request key = {};
  key.kind = CAM_HOST_KEY;
  key.key = {42, 0x10, {0, 0}};
  EXPECT_EQ(_cam_host_request(&key), -1);

  // Kind 4 matches no callback, so it returns -1 and records nothing.
  cam_host_request other = {};
  other.kind = 4;
  EXPECT_EQ(_cam_host_request(&other), -1);

  std::vector<HostCall> calls = TestHost::Get().Calls();
  // There are four calls, not five, because the unknown kind reached no callback.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, CAM_HOST_CONTROL);
  EXPECT_EQ(calls[0].id, 195);
  EXPECT_EQ(calls[0].op, CAM_HOST_OP_GET);
  EXPECT_EQ(calls[1].kind, CAM_HOST_CONTROL);
  EXPECT_EQ(calls[1].id, 12);
  EXPECT_EQ(calls[1].value, 3);
  EXPECT_EQ(calls[1].op, CAM_HOST_OP_SET);
  EXPECT_EQ(calls[2].kind, CAM_HOST_OUTPUT);
  EXPECT_EQ(calls[2].bytes, std::vector<uint8_t>(frame, frame + 3));
  EXPECT_EQ(calls[3].kind, CAM_HOST_KEY);
  EXPECT_EQ(calls[3].key.code, 42);
}

// With every callback null, a control request fails with -6, while output and key requests report
// 0 as if they were delivered.
TEST_F(CamTest, HostHookWithoutCallbacks) {
  // Stopped first because the fixture started the service with the TestHost callbacks installed.
  cam_service_stop();
  cam_service_start(nullptr, nullptr, nullptr, nullptr);
  cam_host_request control = {};
  control.kind = CAM_HOST_CONTROL;
  EXPECT_EQ(_cam_host_request(&control), -6);
  cam_host_request output = {};
  output.kind = CAM_HOST_OUTPUT;
  EXPECT_EQ(_cam_host_request(&output), 0);
  cam_host_request key = {};
  key.kind = CAM_HOST_KEY;
  EXPECT_EQ(_cam_host_request(&key), 0);
}

// What the switch answers a message from the host in each application state.
struct StateCase {
  // Only shown in the trace; ExpectAnswers does not set this state, so the caller must already
  // have put the context into it.
  int state;
  int code;
  uint8_t byte0;
  std::vector<std::string> frames;
};

// Posts c's message, then an interface clear as an end marker, and waits for one output more than
// c expects. This works whether the message runs on the sender or later on "ui_menu". The marker's
// frame is dropped before the compare. Example: address set 8 expects {}, so n = 1 and only the
// marker's frame must arrive.
void ExpectAnswers(const StateCase& c) {
  SCOPED_TRACE("state " + std::to_string(c.state) + " code " + std::to_string(c.code));
  TestHost::Get().Reset();
  cam_msg m = HostMsg(c.code, c.byte0);
  ASSERT_EQ(menu_post_cam_msg(&m), 0);
  // The interface clear that follows marks the end of the answers.
  cam_msg marker = HostMsg(CAM_MSG_IF_CLEAR);
  ASSERT_EQ(menu_post_cam_msg(&marker), 0);
  size_t n = c.frames.size() + 1;
  ASSERT_TRUE(TestHost::Get().WaitOutputs(n));
  std::vector<std::string> frames = TestHost::Get().Frames();
  // Checking the exact count catches extra answers that arrived before the marker.
  ASSERT_EQ(frames.size(), n);
  frames.pop_back();
  EXPECT_THAT(frames, ElementsAreArray(c.frames));
}

// No StartMenu here, so the state is 0. Only items, inquiries and pass-through get a real answer;
// the rest is refused with the error frame. The pass-through answer keeps its byte 9.
TEST_F(CamTest, NotRunningAnswersOnlyItemsInquiriesAndPassThrough) {
  const StateCase cases[] = {
      {0, CAM_MSG_SET_ITEM, 0, {"290:0:255"}},       // set item refused with result -1
      {0, CAM_INQ_PTZ_POSITION, 0, {"219:0"}},       // aborted
      {0, CAM_MSG_IF_CLEAR, 0, {"218:14"}},
      {0, CAM_MSG_ZOOM_DRIVE, 1, {"218:14"}},
      {0, CAM_MSG_PASS_THROUGH, 9, {"297:9"}},       // re-addressed to the host
  };
  for (const StateCase& c : cases) ExpectAnswers(c);
}

// After StartMenu, a message posted from a different thread is executed on "ui_menu": the host
// call's thread equals menu->tid, and the interface clear gets its running answer "222:0".
TEST_F(CamTest, MessagesFromAnotherThreadRunOnUiMenu) {
  StartMenu();
  ui_thread* menu = menu_app_thread();
  ASSERT_NE(menu, nullptr);
  std::thread poster([] {
    cam_msg m = HostMsg(CAM_MSG_IF_CLEAR);
    EXPECT_EQ(menu_post_cam_msg(&m), 0);
  });
  // Joined first so the post has returned before the wait for the host call starts.
  poster.join();
  ASSERT_TRUE(TestHost::Get().WaitCalls(1));
  HostCall call = TestHost::Get().Calls()[0];
  EXPECT_TRUE(pthread_equal(call.thread, menu->tid));
  EXPECT_EQ(TestHost::Get().Frames()[0], "222:0");
}

// Without StartMenu, the post executes the message synchronously on the caller. The call is
// therefore recorded by the time the post returns, with no waiting.
TEST_F(CamTest, BeforeTheApplicationRunsMessagesRunOnTheSender) {
  cam_msg m = HostMsg(CAM_MSG_IF_CLEAR);
  ASSERT_EQ(menu_post_cam_msg(&m), 0);
  // Executed before the post returned, on this thread.
  std::vector<HostCall> calls = TestHost::Get().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(pthread_equal(calls[0].thread, pthread_self()));
}

// Running, address set 7 answers "221:8", while 8 and 0 get no answer. In standby (state 3), the
// broadcast clear and the ignored code are refused, the position inquiry is aborted, and
// pass-through still runs.
TEST_F(CamTest, RunningAndStandbyAnswers) {
  StartMenu();
  const StateCase running[] = {
      {1, CAM_MSG_IF_CLEAR_BROADCAST, 0, {"220:0"}},
      {1, CAM_MSG_ADDRESS_SET, 7, {"221:8"}},
      {1, CAM_MSG_ADDRESS_SET, 8, {}},
      {1, CAM_MSG_ADDRESS_SET, 0, {}},
      {1, CAM_MSG_CANCEL, 2, {"218:13"}},
      {1, CAM_MSG_DZOOM_DIRECT, 0, {"218:14"}},
      {1, CAM_MSG_FOCUS_INFINITY, 0, {"218:14"}},
      {1, CAM_MSG_IGNORED_47, 0, {"213:0", "214:0"}},
      {1, CAM_MSG_PT_LIMIT_SET, 0, {"213:0", "214:0"}},
      {1, CAM_MSG_POSITION_REPORT_REQUEST, 0, {}},
      {1, CAM_INQ_PTZ_POSITION, 0, {"271:0"}},  // answered while running
  };
  for (const StateCase& c : running) ExpectAnswers(c);

  // Only the state seen by the switch changes; the application thread started above keeps running.
  cam_get_context()->state = CAM_STATE_STANDBY;
  const StateCase standby[] = {
      {3, CAM_MSG_IF_CLEAR_BROADCAST, 0, {"218:14"}},
      {3, CAM_INQ_PTZ_POSITION, 0, {"219:0"}},
      {3, CAM_MSG_PASS_THROUGH, 4, {"297:4"}},
      {3, CAM_MSG_IGNORED_47, 0, {"218:14"}},
  };
  for (const StateCase& c : standby) ExpectAnswers(c);
}

// The cancel runs on "ui_menu" through MenuCall with a reply buffer. The request's socket is 1,
// but the reply carries the socket named by the payload byte (2), with CAM_ERR_NO_SOCKET as its
// error.
TEST_F(CamTest, CancelAnswersInTheNamedSocket) {
  StartMenu();
  TestHost::Get().Reset();
  cam_msg m = HostMsg(CAM_MSG_CANCEL, 2);
  m.socket = 1;
  cam_msg reply = {};
  MenuCall call([&] { cam_handle_message(&m, &reply); });
  ASSERT_EQ(call.Post(), 0);
  ASSERT_TRUE(TestHost::Get().WaitCalls(1));
  // The reply is written on "ui_menu", so it is read only after Drain.
  Drain();
  EXPECT_EQ(reply.code, CAM_MSG_ERROR);
  EXPECT_EQ(reply.socket, 2);
  EXPECT_EQ(reply.payload[0], CAM_ERR_NO_SOCKET);
}

// The first payload byte gives the frame length, and the host receives at most 75 bytes: 5 gives
// 5, 75 gives 75, 200 gives 75.
TEST_F(CamTest, ForeignFrameGoesToTheHostWithItsLengthBounded) {
  StartMenu();
  struct Case {
    uint8_t length;
    size_t delivered;
  };
  for (Case c : {Case{5, 5}, Case{75, 75}, Case{200, 75}}) {
    TestHost::Get().Reset();
    cam_msg m = {};
    m.code = CAM_MSG_FOREIGN_FRAME;
    m.payload[0] = c.length;
    ASSERT_EQ(menu_post_cam_msg(&m), 0);
    ASSERT_TRUE(TestHost::Get().WaitCalls(1));
    EXPECT_EQ(TestHost::Get().Calls()[0].bytes.size(), c.delivered) << int(c.length);
  }
}

// The item calls of other threads get their answer in every state.
TEST_F(CamTest, SyncGetFromAnotherThreadReturnsInEveryState) {
  // For each state, a sync item-info call from a separate thread must come back with 0. The 20 s
  // wait_for turns a hang into a failure rather than a stuck suite.
  StartMenu();
  for (int state : {CAM_STATE_NORMAL, CAM_STATE_MENU, CAM_STATE_STANDBY}) {
    SCOPED_TRACE(state);
    cam_get_context()->state = state;
    auto call = std::async(std::launch::async, [] {
      cam_item_info info = {};
      info.id = 5;
      return cam_sync_get_item_info(&info);
    });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(call.get(), 0);  // answered, not hung
  }
}

// The nested sync call runs while "ui_menu" is inside a host callback, so it must execute directly
// rather than queue a request that thread would have to answer.
TEST_F(CamTest, SyncCallOnUiMenuRunsDirectly) {
  StartMenu();
  // The host's callbacks run on "ui_menu"; an item call made there must not
  // wait for itself.
  std::promise<int> result;
  TestHost::Get().on_output = [&] {
    // Cleared before the nested call so the hook fires once; a second set_value on the promise
    // would throw.
    TestHost::Get().on_output = nullptr;
    cam_item_info info = {};
    info.id = 3;
    result.set_value(cam_sync_get_item_info(&info));
  };
  cam_msg m = {};
  m.code = CAM_MSG_FOREIGN_FRAME;
  // A length of 1 makes one byte reach the host output, which triggers on_output.
  m.payload[0] = 1;
  ASSERT_EQ(menu_post_cam_msg(&m), 0);
  auto f = result.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(f.get(), 0);
}

// With "ui_menu" blocked, posts are repeated until the queue refuses one with -3. The count is
// capped so a queue that never fills fails the assertion instead of looping forever.
TEST_F(CamTest, RefusedPostFailsTheSyncCallAtOnce) {
  StartMenu();
  MenuBlocker block;
  // Fill the queue until it refuses.
  cam_msg m = {};
  m.code = CAM_MSG_POSITION_REPORT_REQUEST;
  int refused = 0;
  for (int i = 0; i < 100000 && refused == 0; i++) refused = menu_post_cam_msg(&m);
  ASSERT_EQ(refused, -3);
  // With the queue full, the sync set cannot post its request and must return -1 at once instead
  // of waiting out its timeout.
  auto call = std::async(std::launch::async, [] {
    cam_item_value item = {5, 1};
    return cam_sync_set_item_value(&item);
  });
  ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(call.get(), -1);
  // Released explicitly so the queued events run before the fixture tears down.
  block.Release();
}

TEST_F(CamTest, SyncCallGivesUpAfterItsTimeOut) {
  StartMenu();
  // Lowered to 100 ms so the blocked call gives up quickly; the call returns -1 and prints "timed
  // out".
  g_cam_sync_timeout_ms = 100;
  {
    MenuBlocker block;
    cam_item_info info = {};
    info.id = 5;
    std::string out = CaptureOut([&] { EXPECT_EQ(cam_sync_get_item_info(&info), -1); });
    EXPECT_THAT(out, HasSubstr("timed out"));
  }
  // "ui_menu" still answers the abandoned request later, into memory that is
  // still its own.
  Drain();
}

// The close is queued while "ui_menu" is blocked, and a sync request is queued behind it. When the
// block ends, the stop answers the pending request with -1 instead of leaving the caller waiting.
TEST_F(CamTest, StopAnswersQueuedSyncRequests) {
  StartMenu();
  std::future<int> call;
  {
    MenuBlocker block;
    ASSERT_EQ(ui_app_close(cam_get_context()->app.load()), 0);
    call = std::async(std::launch::async, [] {
      cam_item_info info = {};
      info.id = 5;
      return cam_sync_get_item_info(&info);
    });
    // The request is queued behind the close.
    int qid = cam_get_context()->app.load()->queue->id;
    // Polls every 5 ms, up to 4000 times (about 20 s), until the close and the request are both in
    // the queue.
    for (int i = 0; i < 4000 && QueuedEvents(qid) < 2; i++) usleep(5000);
    ASSERT_EQ(QueuedEvents(qid), 2);
  }
  ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(call.get(), -1);
}

// The host stops the service before the application: the application ends
// first, so "ui_menu" never runs service code over a torn-down service (its
// own teardown writes Menu Mode), and the later menu stop finds it ended.
TEST_F(CamTest, ServiceStopEndsTheApplicationFirst) {
  // The power-up action is run first so that work is pending on "ui_menu" when the service stops.
  // Afterwards the thread and application are gone, the state is standby, and cam_menu_stop still
  // returns 0.
  StartMenu();
  ASSERT_NE(menu_app_thread(), nullptr);
  ASSERT_EQ(cam_run_powerup_action(), 0);
  ASSERT_EQ(cam_service_stop(), 0);
  EXPECT_EQ(menu_app_thread(), nullptr);
  EXPECT_EQ(cam_get_context()->app.load(), nullptr);
  EXPECT_EQ(cam_get_context()->state.load(), CAM_STATE_STANDBY);
  EXPECT_EQ(cam_menu_stop(), 0);
}

// After cam_menu_stop, menu_post_cam_msg and menu_post_key return -1, and the first logs the
// reason. cam_post_msg returns 0 but nothing reaches the host. Sync item calls run directly and
// report value 0.
TEST_F(CamTest, PostsAfterStopFailCleanly) {
  StartMenu();
  ASSERT_EQ(cam_menu_stop(), 0);
  EXPECT_EQ(menu_app_thread(), nullptr);
  EXPECT_EQ(cam_get_context()->state.load(), CAM_STATE_STANDBY);
  __ui_print_log = 4;
  cam_msg m = HostMsg(CAM_MSG_IF_CLEAR);
  std::string out = CaptureOut([&] { EXPECT_EQ(menu_post_cam_msg(&m), -1); });
  EXPECT_THAT(out, HasSubstr("post when menu app is not running"));
  kbd_event key = {42, 0, {0, 0}};
  EXPECT_EQ(menu_post_key(&key), -1);
  EXPECT_EQ(cam_post_msg(&m), 0);
  EXPECT_THAT(TestHost::Get().Frames(), IsEmpty());
  // Item calls run directly again.
  cam_item_value item = {5, 7};
  EXPECT_EQ(cam_sync_get_item_value(&item), 0);
  EXPECT_EQ(item.value, 0);
}

// The menu font follows the screen height: 720 picks "24x32" (24 by 32) and 1080 picks "32x42".
// Start makes that font current and sets state NORMAL. Stop clears menu_font and restores whatever
// font was current before.
TEST_F(CamTest, StartReturnsRunningWithTheMenuFontOfTheScreen) {
  struct Case {
    int16_t height;
    const char* font;
    int width, cell_height;
  };
  for (Case c : {Case{720, "24x32", 24, 32}, Case{1080, "32x42", 32, 42}}) {
    SCOPED_TRACE(c.font);
    // The width is derived from the height: 1080 gives 1920, otherwise 1280.
    ui_rect screen = {0, 0, static_cast<int16_t>(c.height == 1080 ? 1920 : 1280), c.height};
    ui_set_screen_rect(&screen);
    // Recorded before StartMenu so the restore after cam_menu_stop can be checked.
    ui_font* before = ui_font_get_current();
    StartMenu();
    cam_context* ctx = cam_get_context();
    EXPECT_EQ(ctx->state.load(), CAM_STATE_NORMAL);
    EXPECT_NE(ctx->app.load(), nullptr);
    ASSERT_NE(ctx->menu_font, nullptr);
    EXPECT_STREQ(ctx->menu_font->name, c.font);
    EXPECT_EQ(ctx->font_width, c.width);
    EXPECT_EQ(ctx->font_height, c.cell_height);
    EXPECT_EQ(ui_font_get_current(), ctx->menu_font);
    cam_menu_stop();
    // The menu font is gone and is no longer current.
    EXPECT_EQ(ctx->menu_font, nullptr);
    EXPECT_EQ(ui_font_get_current(), before);
  }
}

// The version text comes from a file under the test root. A missing file gives "1.0.0" and an
// empty one gives "0.0.00". The CR/LF ending is stripped, and a long line keeps its first 15
// characters.
TEST_F(CamTest, FirmwareVersionText) {
  struct Case {
    const char* name;
    const char* file;  // NULL: no file
    const char* text;
  };
  const Case cases[] = {
      {"missing", nullptr, "1.0.0"},
      {"line end removed", "2.3.45\r\n", "2.3.45"},
      {"empty", "", "0.0.00"},
      {"long line cut", "0123456789abcdefghijklmnopqrstuvwxyzABCD\n", "0123456789abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so the "missing" case really has no file; std::filesystem::remove returns
    // false without throwing when the file is absent.
    std::filesystem::remove(root_.File("/ipc/qelh"));
    if (c.file != nullptr) root_.Write("/ipc/qelh", c.file);
    // Dropped so each case reads the file again instead of reusing the previous text.
    menu_firmware_version_forget();
    EXPECT_STREQ(menu_firmware_version_text(), c.text);
  }
}

TEST_F(CamTest, ViscaInputDecodesEachFrame) {
  // Two complete frames (the second has a syntax error and gets its error
  // reply at once, so a relayed request's waiter need not wait out its
  // time), then a frame without its end.
  const uint8_t bytes[] = {0x81, CAM_MSG_IF_CLEAR, 0xFF, 0x81, 0x00, 0xFF, 0x81, CAM_MSG_IF_CLEAR};
  // The first 6 bytes hold the two complete frames, so the input is fully consumed and returns 0.
  EXPECT_EQ(cam_visca_input(bytes, 6), 0);
  // State 0: interface clear refused; then the syntax error.
  EXPECT_THAT(TestHost::Get().Frames(), ElementsAre("218:14", "218:10"));
  TestHost::Get().Reset();
  // With the unterminated third frame included, the result is -1, but both complete frames are
  // still answered as before.
  EXPECT_EQ(cam_visca_input(bytes, sizeof(bytes)), -1);
  EXPECT_THAT(TestHost::Get().Frames(), ElementsAre("218:14", "218:10"));
}

TEST_F(CamTest, ApiArgumentChecks) {
  const uint8_t bytes[] = {1, 2};
  // Interface indexes 3 and -1 are both refused.
  EXPECT_EQ(cam_send_to_interface(3, bytes, 2), -1);
  EXPECT_EQ(cam_send_to_interface(-1, bytes, 2), -1);
  // The service start set the default root; a second root is refused.
  EXPECT_STREQ(cam_get_context()->root_dir, "/usr");
  EXPECT_EQ(cam_set_root_dir("/tmp"), -1);
  EXPECT_STREQ(cam_get_context()->root_dir, "/usr");
  // Title numbers 16 and -1 are both refused.
  EXPECT_EQ(cam_osd_set_title_argb(16, 1, 0, 0, 64, 255, 255, 255, 255, "x"), -1);
  EXPECT_EQ(cam_osd_set_title_argb(-1, 1, 0, 0, 64, 255, 255, 255, 255, "x"), -1);
}

// The configuration setters: each writes its field; a value the field
// cannot hold is refused and changes nothing.
TEST_F(CamTest, ConfigurationSettersStoreTheirFields) {
  cam_context* ctx = cam_get_context();
  // The defaults of the reset.
  EXPECT_EQ(ctx->tour_first, 0);
  EXPECT_EQ(ctx->tour_last, 29);
  EXPECT_EQ(ctx->has_iris, 1);

  EXPECT_EQ(cam_cfg_menu_rows(0, 1, 0, 7, 0), 0);
  EXPECT_EQ(std::vector<int>({ctx->row_address, ctx->row_protocol, ctx->row_baudrate, ctx->row_video_format,
                              ctx->row_mount_mode}),
            std::vector<int>({0, 1, 0, 1, 0}));
  EXPECT_EQ(cam_cfg_module_flags(0, 0, 5), 0);
  EXPECT_EQ(std::vector<int>({ctx->has_iris, ctx->full_shutter, ctx->ldc_available}), std::vector<int>({0, 0, 1}));
  EXPECT_EQ(cam_cfg_speed_presets(3), 0);
  EXPECT_EQ(ctx->speed_presets_enable, 1);
  EXPECT_EQ(cam_cfg_display_info_row(1), 0);
  EXPECT_EQ(ctx->cfg_display_info_row, 1);
  EXPECT_EQ(cam_cfg_tour_dwell_from_setting(1), 0);
  EXPECT_EQ(ctx->tour_dwell_from_setting, 1);

  struct Range {
    int first, last, result;
  } ranges[] = {{10, 41, 0}, {10, 42, -1}, {5, 4, -1}, {-1, 3, -1}, {250, 256, -1}, {224, 255, 0}, {7, 7, 0}};
  // These track the last accepted range. A refused call must leave tour_first, tour_last and
  // tour_index exactly as they were, and an accepted one moves tour_index to its first.
  int first = ctx->tour_first, last = ctx->tour_last;
  for (const Range& r : ranges) {
    EXPECT_EQ(cam_cfg_tour_range(r.first, r.last), r.result) << r.first << ".." << r.last;
    if (r.result == 0) first = r.first, last = r.last;
    EXPECT_EQ(ctx->tour_first, first);
    EXPECT_EQ(ctx->tour_last, last);
    EXPECT_EQ(ctx->tour_index, first);
  }

  EXPECT_EQ(cam_cfg_idle_tour(30), 0);
  // 256 is refused and the earlier 30 is kept; the same holds for the refused cruise, preset and
  // zoom calls below, whose checks follow them.
  EXPECT_EQ(cam_cfg_idle_tour(256), -1);
  EXPECT_EQ(ctx->idle_tour_seconds, 30);
  EXPECT_EQ(cam_cfg_idle_cruise(1, 10, 8, 3), 0);
  EXPECT_EQ(cam_cfg_idle_cruise(0, 10, -8, 3), -1);
  EXPECT_EQ(std::vector<int>({ctx->idle_cruise_enable, ctx->idle_cruise_param[0], ctx->idle_cruise_param[1],
                              ctx->idle_cruise_param[2]}),
            std::vector<int>({1, 10, 8, 3}));
  EXPECT_EQ(cam_cfg_tour_presets(1, 93, 94), 0);
  EXPECT_EQ(cam_cfg_tour_presets(0, 300, 94), -1);
  EXPECT_EQ(std::vector<int>({ctx->tour_presets_enable, ctx->tour_start_preset, ctx->tour_stop_preset}),
            std::vector<int>({1, 93, 94}));
  EXPECT_EQ(cam_cfg_start_zoom(0x4000), 0);
  EXPECT_EQ(cam_cfg_start_zoom(0x10000), -1);
  EXPECT_EQ(cam_cfg_start_zoom(-1), -1);
  EXPECT_EQ(ctx->start_zoom, 0x4000);

  // The Pelco-P offset reaches both serial ports at the next start.
  EXPECT_EQ(cam_cfg_pelco_p_offset(3), 0);
  // The restart applies the stored offset to both serial ports.
  cam_service_stop();
  ASSERT_EQ(cam_service_start(nullptr, TestHost::Output, TestHost::Key, TestHost::Control), 0);
  // The restart installs the real "dcd" codec, so the test codec is put back for the rest of the
  // fixture.
  cam_get_context()->dcd.ops = TestCodec::Ops();
  EXPECT_EQ(ctx->rs232.pelco_p_offset, 3);
  EXPECT_EQ(ctx->rs485.pelco_p_offset, 3);
}

// The setter posts a title message. The fetch is posted first, inside the block, so on release
// "ui_menu" runs it ahead of the title message and takes that message out of the queue before the
// switch executes it. x -5 is clamped to 0 and y 300 to 255, and the ARGB bytes pack into
// 0xFF102030. A disabled title, or a null text, is sent as " " with color 0.
TEST_F(CamTest, OsdTitleSetterClampsAndBlanks) {
  StartMenu();
  struct Case {
    int enable, x, y;
    const char* text;
    uint8_t want_x, want_y;
    int32_t want_color;
    const char* want_text;
  };
  const Case cases[] = {
      {1, -5, 300, "CAM 1", 0, 255, static_cast<int32_t>(0xFF102030), "CAM 1"},
      {0, 10, 20, "CAM 1", 10, 20, 0, " "},
      {1, 10, 20, nullptr, 10, 20, 0, " "},
  };
  for (const Case& c : cases) {
    // Take the posted message out of the queue on "ui_menu" before it runs.
    cam_msg got = {};
    MenuCall fetch([&] {
      ui_event_max ev;
      ASSERT_EQ(ui_recv_event_nowait(&ev, sizeof(ev)), 0);
      ASSERT_EQ(ev.hdr.code, UI_EVENT_CAM_MESSAGE);
      got = reinterpret_cast<menu_cam_event*>(&ev)->msg;
    });
    {
      MenuBlocker block;
      ASSERT_EQ(fetch.Post(), 0);
      ASSERT_EQ(cam_osd_set_title_argb(3, c.enable, c.x, c.y, 64, 0xFF, 0x10, 0x20, 0x30, c.text), 0);
    }
    Drain();
    const cam_osd_title_payload* p = cam_msg_payload<cam_osd_title_payload>(&got);
    EXPECT_EQ(got.code, CAM_MSG_OSD_TITLE_SET);
    EXPECT_EQ(got.origin, nullptr);
    EXPECT_EQ(p->title, 3);
    EXPECT_EQ(p->enable, c.enable);
    EXPECT_EQ(p->x, c.want_x);
    EXPECT_EQ(p->y, c.want_y);
    EXPECT_EQ(p->color, c.want_color);
    EXPECT_STREQ(p->text, c.want_text);
  }
}

// A 100-character text arrives in the payload cut to 63 characters.
TEST_F(CamTest, TitleTextIsCutTo63Characters) {
  std::string text(100, 'A');
  cam_osd_title_payload p = {};
  StartMenu();
  cam_msg got = {};
  MenuCall fetch([&] {
    ui_event_max ev;
    ASSERT_EQ(ui_recv_event_nowait(&ev, sizeof(ev)), 0);
    got = reinterpret_cast<menu_cam_event*>(&ev)->msg;
  });
  {
    MenuBlocker block;
    ASSERT_EQ(fetch.Post(), 0);
    // Captured the same way as in the setter test: the fetch is queued ahead of the title message.
    cam_osd_set_title_argb(0, 1, 0, 0, 64, 255, 255, 255, 255, text.c_str());
  }
  Drain();
  p = *cam_msg_payload<cam_osd_title_payload>(&got);
  EXPECT_EQ(strlen(p.text), 63u);
}

}  // namespace
