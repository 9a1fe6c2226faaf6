// A VISCA link over a scripted camera service: every frame the link sends
// is recorded, and the script may answer it at once through the parser, as
// the service does on the sender's thread before its menu thread runs.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ca_param.h"
#include "app/mcu_link.h"
#include "platform/host/ptz_runner.h"
#include "test_root.h"

inline std::string Hex(const std::vector<uint8_t>& v) {
  std::string s;
  char b[4];
  for (uint8_t c : v) {
    snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < hex.size(); i += 3) v.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return v;
}

struct Sent {
  int iface;
  std::string bytes;
};

class McuTest : public RootedTest {
 public:
  static McuTest* self;
  static int Send(int iface, const uint8_t* bytes, int length) {
    std::vector<uint8_t> v(bytes, bytes + length);
    self->sent.push_back({iface, Hex(v)});
    if (self->answer) self->answer(iface, Hex(v));
    return 0;
  }

  void SetUp() override {
    self = this;
    ctx.s32DeviceType = DEVICE_TYPE_QNE;
    ctx.s32CustomerVariant = 33;
    block = {};
    ctx.pCaParam = &block;
    g_pAppContext = &ctx;
    link = new CMcuLink(Send);
    ctx.pMcuLink = link;
    McuParserResetState();
    PtzRunnerSetHandler("reboot", [this](const std::vector<std::string>&, std::string*) {
      ++reboots;
      return 0;
    });
  }
  void TearDown() override {
    PtzRunnerClearHandler("reboot");
    delete link;
    g_pAppContext = nullptr;
  }

  const TestRoot& Root() const { return root_; }
  // Feeds one frame of the service to the parser.
  void Feed(const std::string& hex) {
    std::vector<uint8_t> v = Bytes(hex);
    AlParsMcuInfo(link, v.data(), static_cast<int>(v.size()));
  }
  uint8_t& At(size_t offset) { return *CaParamByte(&block, offset); }
  std::vector<std::string> Frames(int iface = 0) const {
    std::vector<std::string> out;
    for (const Sent& s : sent)
      if (s.iface == iface) out.push_back(s.bytes);
    return out;
  }

  CAppContext ctx;
  CaParam block = {};
  CMcuLink* link = nullptr;
  std::vector<Sent> sent;
  std::function<void(int, const std::string&)> answer;
  int reboots = 0;
};
inline McuTest* McuTest::self = nullptr;
