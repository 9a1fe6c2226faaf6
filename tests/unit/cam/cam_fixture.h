// Fixture of the camera service tests: a fresh root, the toolkit kernel, the
// camera context initialised and started with a test host of its own (the
// host's output, key and control callbacks recorded with the thread that
// called them) and a small codec on "dcd" whose frames are readable.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "menu/menu_app.h"
#include "src/cam_api.h"
#include "src/cam_context.h"
#include "test_root.h"
#include "ui/ui.h"
#include "ui/ui_fixture.h"  // CaptureOut

// The test codec: a reply or event becomes the frame {code / 256, code % 256,
// payload byte 0}, for 217 and 290 followed by the value's low byte; codes
// 264..269 have no frame.  Commands are split at 0xFF
// and decode to the code in their second byte (0 fails to decode).
struct TestCodec {
  static int Encode(cam_interface_t*, cam_frame* out, const cam_msg* msg) {
    if (msg->code >= CAM_ANS_NO_DATA_FIRST && msg->code <= CAM_ANS_NO_DATA_LAST) return -1;
    out->length = 3;
    out->data[0] = static_cast<uint8_t>(msg->code / 256);
    out->data[1] = static_cast<uint8_t>(msg->code % 256);
    out->data[2] = msg->payload[0];
    if (msg->code == CAM_MSG_ITEM_VALUE || msg->code == CAM_MSG_ITEM_RESULT) {
      out->length = 4;
      out->data[3] = msg->payload[8];  // low byte of the value or result
    }
    return 0;
  }
  static int Split(cam_interface_t*, cam_frame* out, const uint8_t* bytes, int count) {
    for (int i = 0; i < count && i < CAM_FRAME_MAX; i++) {
      if (bytes[i] == 0xFF) {
        out->length = static_cast<uint8_t>(i + 1);
        for (int j = 0; j <= i; j++) out->data[j] = bytes[j];
        return 0;
      }
    }
    return -1;
  }
  static int Decode(cam_interface_t*, cam_msg* out, const cam_frame* frame) {
    if (frame->length < 2 || frame->data[1] == 0) return 10;
    out->code = frame->data[1];
    out->payload[0] = frame->length > 2 ? frame->data[2] : 0;
    return 0;
  }
  static const cam_interface_ops* Ops() {
    static const cam_interface_ops ops = {"TEST", 0x10100, nullptr, Encode, nullptr, Split, Decode};
    return &ops;
  }
};

// What the host saw: one record per callback.
struct HostCall {
  int kind;  // cam_host_kind
  pthread_t thread;
  std::vector<uint8_t> bytes;  // output
  int32_t id, value, op;       // control
  kbd_event key;
};

class TestHost {
 public:
  static TestHost& Get() {
    static TestHost host;
    return host;
  }
  void Reset() {
    std::lock_guard<std::mutex> g(lock_);
    calls_.clear();
    output_result = 0;
    control_result = 0;
    get_value = 4242;
    on_output = nullptr;
  }
  std::vector<HostCall> Calls() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
  }
  // Waits until n calls have been seen; false after 20 s.
  bool WaitCalls(size_t n) {
    std::unique_lock<std::mutex> g(lock_);
    return cond_.wait_for(g, std::chrono::seconds(20), [&] { return calls_.size() >= n; });
  }
  // Waits until n output frames have been seen (other callbacks, such as
  // the menu's periodic reads, do not count); false after 20 s.
  bool WaitOutputs(size_t n) {
    std::unique_lock<std::mutex> g(lock_);
    return cond_.wait_for(g, std::chrono::seconds(20), [&] {
      size_t outputs = 0;
      for (const HostCall& c : calls_) outputs += c.kind == CAM_HOST_OUTPUT;
      return outputs >= n;
    });
  }
  // The output frames seen, as "code:byte" texts ("code:byte:value" for 217
  // and 290; "rawN" for other frames of N bytes).
  std::vector<std::string> Frames() {
    std::vector<std::string> out;
    for (const HostCall& c : Calls()) {
      if (c.kind != CAM_HOST_OUTPUT) continue;
      if (c.bytes.size() == 3 || c.bytes.size() == 4) {
        std::string f = std::to_string(c.bytes[0] * 256 + c.bytes[1]) + ":" + std::to_string(c.bytes[2]);
        if (c.bytes.size() == 4) f += ":" + std::to_string(c.bytes[3]);
        out.push_back(f);
      } else {
        out.push_back("raw" + std::to_string(c.bytes.size()));
      }
    }
    return out;
  }

  static int32_t Output(const uint8_t* bytes, int32_t length) {
    TestHost& h = Get();
    HostCall c = {};
    c.kind = CAM_HOST_OUTPUT;
    c.thread = pthread_self();
    c.bytes.assign(bytes, bytes + length);
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> g(h.lock_);
      hook = h.on_output;
    }
    if (hook) hook();
    h.Add(c);
    return h.output_result;
  }
  static int32_t Key(kbd_event* event) {
    HostCall c = {};
    c.kind = CAM_HOST_KEY;
    c.thread = pthread_self();
    c.key = *event;
    Get().Add(c);
    return -1;
  }
  static int32_t Control(cam_control_value* item, int32_t op) {
    HostCall c = {};
    c.kind = CAM_HOST_CONTROL;
    c.thread = pthread_self();
    c.id = item->id;
    c.value = item->value;
    c.op = op;
    if (op == CAM_HOST_OP_GET) item->value = Get().get_value.load();
    Get().Add(c);
    return Get().control_result;
  }

  std::atomic<int32_t> output_result{0};
  std::atomic<int32_t> control_result{0};
  std::atomic<int32_t> get_value{4242};  // what every control read answers
  std::function<void()> on_output;  // runs inside the output callback

 private:
  void Add(const HostCall& c) {
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(c);
    cond_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable cond_;
  std::vector<HostCall> calls_;
};

// A message from the host ("dcd") with code and payload byte 0.
inline cam_msg HostMsg(int code, uint8_t byte0 = 0) {
  cam_msg m = {};
  m.origin = &cam_get_context()->dcd;
  m.code = static_cast<int16_t>(code);
  m.payload[0] = byte0;
  return m;
}

// Runs fn on "ui_menu", in turn with the camera messages (UI_EVENT_CALL).
// Posted without waiting; 0 when queued.
struct MenuCall {
  ui_object obj;
  std::function<void()> fn;
  static int Handler(ui_object* o, ui_event*, void*) {
    reinterpret_cast<MenuCall*>(o)->fn();
    return 1;
  }
  explicit MenuCall(std::function<void()> f) : fn(std::move(f)) {
    obj = {&_ui_object, Handler, UI_OBJECT_VALID | UI_OBJECT_STATIC, nullptr};
  }
  int Post() {
    ui_event_call ev = {};
    ev.hdr.code = UI_EVENT_CALL;
    ev.object = &obj;
    return ui_post_event(cam_get_context()->app.load(), &ev.hdr, UI_EVENT_LEN_CALL);
  }
};

// Holds "ui_menu" inside a call until released, so events queue up.
class MenuBlocker {
 public:
  MenuBlocker()
      : call_([this] {
          std::unique_lock<std::mutex> g(lock_);
          entered_ = true;
          cond_.notify_all();
          cond_.wait(g, [this] { return released_; });
          left_ = true;
          cond_.notify_all();
        }) {
    EXPECT_EQ(call_.Post(), 0);
    std::unique_lock<std::mutex> g(lock_);
    cond_.wait(g, [this] { return entered_; });
  }
  // Waits until "ui_menu" has left the call: the lock and the condition
  // must outlive its last use of them.
  ~MenuBlocker() {
    Release();
    std::unique_lock<std::mutex> g(lock_);
    cond_.wait(g, [this] { return left_; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(lock_);
    released_ = true;
    cond_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable cond_;
  bool entered_ = false;
  bool released_ = false;
  bool left_ = false;
  MenuCall call_;
};

class CamTest : public RootedTest {
 protected:
  void SetUp() override {
    ui_kernel_init();
    __ui_print_log = 0;
    ui_rect screen = {0, 0, 1920, 1080};
    ui_set_screen_rect(&screen);
    // The menu's windows are made on the UI server.
    ASSERT_EQ(ui_server_start(), 0);
    TestHost::Get().Reset();
    // The two serial ports are pty pairs, as on the host the camera runs on.
    for (int i = 0; i < 2; ++i) {
      char name[128];
      ASSERT_EQ(openpty(&ptyMaster_[i], &ptySlave_[i], name, nullptr, nullptr), 0);
      struct termios raw;
      tcgetattr(ptyMaster_[i], &raw);
      cfmakeraw(&raw);
      tcsetattr(ptyMaster_[i], TCSANOW, &raw);
      std::filesystem::create_symlink(name, root_.File(i == 0 ? "/dev/ttyAMA3" : "/dev/ttyAMA1"));
    }
    cam_init();
    cam_service_start(nullptr, TestHost::Output, TestHost::Key, TestHost::Control);
    // "dcd" speaks the test codec in place of the one the start opened it with.
    cam_get_context()->dcd.ops = TestCodec::Ops();
    // Tests look at what the host sees after the start.
    TestHost::Get().Reset();
    g_cam_sync_timeout_ms = 60000;
  }
  void TearDown() override {
    cam_menu_stop();
    cam_service_stop();
    cam_exit();
    ui_server_stop();
    for (int i = 0; i < 2; ++i) {
      if (ptyMaster_[i] >= 0) close(ptyMaster_[i]);
      if (ptySlave_[i] >= 0) close(ptySlave_[i]);
    }
    g_cam_sync_timeout_ms = CAM_SYNC_TIMEOUT_MS;
    __ui_print_log = 0;
  }
  int ptyMaster_[2] = {-1, -1};
  int ptySlave_[2] = {-1, -1};
  // Starts "ui_menu"; the state is 1 when it returns.
  void StartMenu() { ASSERT_EQ(cam_menu_start(), 0); }
  // Posts a marker (interface clear, answered 222) and waits for its answer,
  // so that everything posted before it has been handled.
  void Drain() {
    size_t before = TestHost::Get().Calls().size();
    cam_msg m = HostMsg(CAM_MSG_IF_CLEAR);
    ASSERT_EQ(menu_post_cam_msg(&m), 0);
    ASSERT_TRUE(TestHost::Get().WaitCalls(before + 1));
  }
};
