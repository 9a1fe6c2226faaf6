// Fixture of the lens and picture handler tests: a message runs through the
// switch in the normal state on the test thread, and the test sees the
// replies and the host's control calls in order, as "id=value" for an apply
// and "get id" for a read.  Every write of conf.ini applies System Contrl 5,
// so a save shows as "208=5" at its place in the sequence.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "cam_fixture.h"
#include "src/cam_switch.h"
#include "src/codec_bytes.h"

inline const std::string kSaved = "208=5";
// Replies: acknowledge and completion; error 14.
inline const std::vector<std::string> kDone = {"213:0", "214:0"};
inline const std::vector<std::string> kError = {"218:14"};
// An apply as Controls() shows it.
inline std::string Word(int id, int32_t value) { return std::to_string(id) + "=" + std::to_string(value); }

// A message from the host with payload bytes from offset 0.
inline cam_msg Msg(int code, std::initializer_list<uint8_t> bytes = {}) {
  cam_msg m = HostMsg(code);
  int i = 0;
  for (uint8_t b : bytes) m.payload[i++] = b;
  return m;
}
// The same with a 16-bit field at offset.
inline cam_msg Msg16(int code, int offset, uint16_t value, std::initializer_list<uint8_t> bytes = {}) {
  cam_msg m = Msg(code, bytes);
  codec_put16(&m, offset, value);
  return m;
}

class CamHandlerTest : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    ctx_ = cam_get_context();
    ctx_->state = CAM_STATE_NORMAL;
  }
  void TearDown() override {
    ctx_->state = CAM_STATE_NOT_RUNNING;
    CamTest::TearDown();
  }
  // Runs m through the switch with the host answering host_value_ to reads
  // and host_result_ to every control call; the reply frames.
  std::vector<std::string> Run(cam_msg m) {
    TestHost::Get().Reset();
    TestHost::Get().get_value = host_value_;
    TestHost::Get().control_result = host_result_;
    cam_handle_message(&m, &reply_);
    TestHost::Get().control_result = 0;
    return TestHost::Get().Frames();
  }
  // The control calls since the last Run or Reset.
  static std::vector<std::string> Controls() {
    std::vector<std::string> out;
    for (const HostCall& c : TestHost::Get().Calls()) {
      if (c.kind != CAM_HOST_CONTROL) continue;
      if (c.op == CAM_HOST_OP_GET) {
        out.push_back("get " + std::to_string(c.id));
      } else {
        out.push_back(std::to_string(c.id) + "=" + std::to_string(c.value));
      }
    }
    return out;
  }
  // A setting as if stored and applied earlier.
  void Set(int index, int32_t value) { ASSERT_EQ(option_item_sync_value(cam_item(ctx_, index), value), 0); }
  int32_t Value(int index) { return option_item_get_value(cam_item(ctx_, index)); }
  // The value conf.ini holds for a setting (-1000 when it holds none).
  int32_t Stored(int index) {
    std::string text = root_.Read("/usr/conf.ini");
    std::string key = cam_item(ctx_, index)->name;
    for (std::string* s : {&text, &key})
      for (char& ch : *s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
      bool line_start = at == 0 || text[at - 1] == '\n';
      size_t eq = text.find('=', at);
      if (line_start && eq != std::string::npos && text.find_first_not_of(' ', at + key.size()) == eq) {
        return std::stoi(text.substr(eq + 1));
      }
      at += key.size();
    }
    return -1000;
  }
  cam_context* ctx_ = nullptr;
  cam_msg reply_ = {};
  int32_t host_value_ = 4242;
  int32_t host_result_ = 0;
};
