// The SDK handlers that move the camera, seen at the VISCA link's output: a
// link whose sender is a spy records every frame that would enter the
// camera service, and answers relayed requests as the service would.
#include "net/sdk_ptz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/mcu_link.h"
#include "net/sdk_link.h"
#include "platform/tune/tune_sim.h"
#include "test_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Guards g_frames and g_answers, because the spy runs on the link's sending path and the test
// thread reads both.
std::mutex g_lock;
std::vector<Bytes> g_frames;
// The link whose parser receives the spy's answers.
CMcuLink* g_link = nullptr;
// What the spy answers to a relayed request (empty: nothing), and to a
// pan/tilt position inquiry.
Bytes g_relayAnswer;
int g_relayDelayMs = 0;
Bytes g_position;
// Answer threads started by the spy; Join collects them.
std::vector<std::thread> g_answers;

// Waits, then splits the answer at each 0xFF and feeds every frame to the link's parser; {9F 01 41
// FF 9F 01 51 FF} becomes two 4-byte calls.
void Answer(Bytes frames, int delayMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  // Each reply frame on its own, as "dcd" emits them.
  size_t start = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] != 0xFF) continue;
    AlParsMcuInfo(g_link, frames.data() + start, static_cast<int>(i + 1 - start));
    start = i + 1;
  }
}

// Stands in for the link's sender. Only interface 0 is recorded. A relayed request (first byte
// 0x8F) and the pan/tilt position inquiry are answered on a separate thread, so the reply arrives
// after the send returns while the caller waits.
int Spy(int iface, const uint8_t* bytes, int length) {
  if (iface != 0) return 0;
  Bytes frame(bytes, bytes + length);
  std::lock_guard<std::mutex> lock(g_lock);
  g_frames.push_back(frame);
  if (frame[0] == 0x8F && !g_relayAnswer.empty()) g_answers.emplace_back(Answer, g_relayAnswer, g_relayDelayMs);
  if (frame == Bytes{0x81, 0x09, 0x06, 0x12, 0xFF} && !g_position.empty()) g_answers.emplace_back(Answer, g_position, 0);
  return 0;
}

// Returns a copy taken under the lock, because answer threads may still be sending.
std::vector<Bytes> Frames() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_frames;
}

class SdkPtzTest : public RootedTest {
 protected:
  void SetUp() override {
    link_ = new CMcuLink(Spy);
    g_link = link_;
    ctx_.pCaParam = &block_;
    block_.u8EtcParam[ETC_ADDR_BAUD - ETC_OFFSET] = 0x01;  // camera address 1: replies 90 ...
    ctx_.pMcuLink = link_;
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    ctx_.s32CustomerVariant = kCustomerVariant;
    saved_ = g_pAppContext;
    g_pAppContext = &ctx_;
    // Clears the last operation kind, so each test starts as after start-up.
    SdkPtzReset();
    Clear();
  }
  void TearDown() override {
    // Joins first, so no answer thread is left using the link when it is deleted.
    Join();
    g_pAppContext = saved_;
    g_relayAnswer.clear();
    g_relayDelayMs = 0;
    g_position.clear();
    delete link_;
    g_link = nullptr;
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_frames.clear();
  }
  // Takes the threads under the lock but joins them outside it, so g_lock is not held while
  // waiting.
  static void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      threads.swap(g_answers);
    }
    for (std::thread& t : threads) t.join();
  }
  CaParam block_ = {};
  CAppContext ctx_;
  CAppContext* saved_ = nullptr;
  CMcuLink* link_ = nullptr;
};

TEST_F(SdkPtzTest, OperationsGiveTheirFramesByTheLastKind) {
  struct Case {
    int lastKind;  // set by a preceding operation (0: as after start-up)
    int op, pan, tilt;
    std::vector<Bytes> frames;
    int kindAfter;
  };
  const Bytes focusAuto = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
  const Bytes focusManual = {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF};
  const Bytes exposureManual = {0x81, 0x01, 0x04, 0x3E, 0x02, 0xFF};
  // Pan/tilt speed is 23 * v / 99 + 1, for example 50 → 12 (0x0C), 98 → 23; tilt is capped at 20
  // and pan at 24, so 99 gives 0x18 0x14. Zoom uses the same scaling capped at 7: 20 → 5 (0x25),
  // 99 → 7, 0 → 1. Kinds 1-4 are pan/tilt, zoom, focus and iris.
  const Case cases[] = {
      // Stop after start-up stops pan and tilt; by the last kind otherwise.
      {0, 0, 50, 50, {{0x81, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x03, 0x03, 0xFF}}, 1},
      {2, 0, 0, 0, {{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}}, 2},
      {3, 0, 0, 0, {{0x81, 0x01, 0x04, 0x08, 0x00, 0xFF}}, 3},
      {4, 0, 0, 0, {{0x81, 0x01, 0x04, 0x3E, 0x00, 0xFF}}, 4},
      // Directions 1..8; speeds 23 v / 99 + 1, capped by the link at 24/20.
      {2, 1, 0, 0, {{0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF}}, 1},
      {0, 2, 0, 50, {{0x81, 0x01, 0x06, 0x01, 0x01, 0x0C, 0x03, 0x01, 0xFF}}, 1},
      {0, 3, 99, 99, {{0x81, 0x01, 0x06, 0x01, 0x18, 0x14, 0x02, 0x01, 0xFF}}, 1},
      {0, 4, 255, 255, {{0x81, 0x01, 0x06, 0x01, 0x18, 0x14, 0x01, 0x03, 0xFF}}, 1},
      {0, 5, 10, 10, {{0x81, 0x01, 0x06, 0x01, 0x03, 0x03, 0x02, 0x03, 0xFF}}, 1},
      {0, 6, 1, 1, {{0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x01, 0x02, 0xFF}}, 1},
      {3, 7, 40, 40, {{0x81, 0x01, 0x06, 0x01, 0x0A, 0x0A, 0x03, 0x02, 0xFF}}, 1},
      {0, 8, 98, 98, {{0x81, 0x01, 0x06, 0x01, 0x17, 0x14, 0x02, 0x02, 0xFF}}, 1},
      // Zoom: auto focus first; speed min(s, 7).
      {0, 9, 0, 0, {focusAuto, {0x81, 0x01, 0x04, 0x07, 0x31, 0xFF}}, 2},
      {0, 9, 99, 0, {focusAuto, {0x81, 0x01, 0x04, 0x07, 0x37, 0xFF}}, 2},
      {0, 10, 99, 0, {focusAuto, {0x81, 0x01, 0x04, 0x07, 0x27, 0xFF}}, 2},
      {0, 10, 20, 0, {focusAuto, {0x81, 0x01, 0x04, 0x07, 0x25, 0xFF}}, 2},
      // Focus and iris: the manual mode first.
      {0, 11, 0, 0, {focusManual, {0x81, 0x01, 0x04, 0x08, 0x03, 0xFF}}, 3},
      {0, 12, 0, 0, {focusManual, {0x81, 0x01, 0x04, 0x08, 0x02, 0xFF}}, 3},
      {0, 13, 0, 0, {exposureManual, {0x81, 0x01, 0x04, 0x0E, 0x02, 0xFF}}, 4},
      {0, 14, 0, 0, {exposureManual, {0x81, 0x01, 0x04, 0x0E, 0x03, 0xFF}}, 4},
      // Iris reset and home leave the kind as it was.
      {3, 15, 0, 0, {{0x81, 0x01, 0x04, 0x0E, 0x00, 0xFF}}, 3},
      {2, 16, 0, 0, {{0x81, 0x01, 0x06, 0x04, 0xFF}}, 2},
      {4, 17, 0, 0, {}, 4},
      {4, 255, 0, 0, {}, 4},
  };
  // The operation that leaves each last kind behind.
  const int kindOp[] = {0, 1, 9, 11, 13};
  for (const Case& c : cases) {
    SdkPtzReset();
    // kindOp[k] is an operation that leaves kind k behind, so the case's starting kind is set up
    // before its frames are cleared.
    if (c.lastKind != 0) SDKPtzCmdCB(kindOp[c.lastKind], 0, 0);
    Clear();
    EXPECT_EQ(0, SDKPtzCmdCB(c.op, c.pan, c.tilt));
    EXPECT_EQ(c.frames, Frames()) << "op " << c.op << " after kind " << c.lastKind;
    // Stop (op 0) uses the last kind to choose its frame, so the kind after each operation matters
    // as much as the frames.
    EXPECT_EQ(c.kindAfter, SdkPtzLastKind()) << "op " << c.op;
  }
}

TEST_F(SdkPtzTest, PresetsAndTheSpecialNumbers) {
  struct Case {
    int (*call)(int);
    int preset;
    Bytes frame;
    const char* tune;  // the image-tuning call that follows, or nullptr
  };
  // Byte 4 selects set (01), clear (00) or recall (02), and byte 5 is the preset number; recalling
  // 125, 126 or 127 also makes one tuning call.
  const Case cases[] = {
      {SDKSetPresetCB, 5, {0x81, 0x01, 0x04, 0x3F, 0x01, 0x05, 0xFF}, nullptr},
      {SDKClearPresetCB, 5, {0x81, 0x01, 0x04, 0x3F, 0x00, 0x05, 0xFF}, nullptr},
      {SDKGotoPresetCB, 7, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x07, 0xFF}, nullptr},
      {SDKGotoPresetCB, 125, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x7D, 0xFF}, "WVD_SetCorrectionState 0 2 0"},
      {SDKGotoPresetCB, 126, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x7E, 0xFF}, "WVD_SetCorrectionState 0 1 0"},
      {SDKGotoPresetCB, 127, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x7F, 0xFF}, "WVD_SetCorrectionState 0 3 0"},
  };
  for (const Case& c : cases) {
    Clear();
    // Clears the simulated tuning log, so only this call's line is compared.
    TuneSimClear();
    c.call(c.preset);
    EXPECT_EQ(std::vector<Bytes>{c.frame}, Frames()) << c.preset;
    std::vector<std::string> tune = TuneSimLines();
    EXPECT_EQ(c.tune != nullptr ? std::vector<std::string>{c.tune} : std::vector<std::string>{}, tune) << c.preset;
  }
  Clear();
  SDKClearPresetAllCB();
  // Clearing all presets sends this single recall frame.
  EXPECT_EQ((std::vector<Bytes>{{0x81, 0x01, 0x04, 0x3F, 0x02, 0x60, 0xFF}}), Frames());
}

TEST_F(SdkPtzTest, PassthroughRelaysFromTheFirstHeaderByteAndReturnsTheReplies) {
  struct Case {
    const char* name;
    Bytes request;
    Bytes relayed;  // empty: nothing enters the camera
    Bytes answer;   // relayed replies of the service
    Bytes reply;
  };
  // The bytes after the first accepted header byte (0x81 or 0x82 here; 0x7F and 0x88 are skipped)
  // are relayed behind 8F 01. In each reply the 9F 01 is replaced by 90. A request with no header
  // byte, or one longer than 128 bytes, relays nothing and yields an empty reply.
  const Case cases[] = {
      {"power on", {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}, {0x8F, 0x01, 0x01, 0x04, 0x00, 0x02, 0xFF},
       {0x9F, 0x01, 0x41, 0xFF, 0x9F, 0x01, 0x51, 0xFF}, {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}},
      {"prefix skipped", {0x00, 0x7F, 0x88, 0x82, 0x09, 0x04, 0x47, 0xFF}, {0x8F, 0x01, 0x09, 0x04, 0x47, 0xFF},
       {0x9F, 0x01, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF}, {0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF}},
      {"error reply", {0x81, 0x01, 0x7E, 0xFF}, {0x8F, 0x01, 0x01, 0x7E, 0xFF}, {0x9F, 0x01, 0x60, 0x02, 0xFF},
       {0x90, 0x60, 0x02, 0xFF}},
      {"no header byte", {0x01, 0x02, 0x88, 0xFF}, {}, {}, {}},
      {"longer than 128 bytes", Bytes(129, 0x81), {}, {}, {}},
  };
  for (const Case& c : cases) {
    Clear();
    g_relayAnswer = c.answer;
    uint8_t reply[512] = {};
    int n = -1;
    EXPECT_EQ(0, SDKViscaPassthroughCB(c.request.data(), static_cast<int>(c.request.size()), reply, &n));
    // Waits for the answer threads before reading the frames, so every reply has been parsed.
    Join();
    EXPECT_EQ(c.relayed.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.relayed}, Frames()) << c.name;
    EXPECT_EQ(c.reply, Bytes(reply, reply + n)) << c.name;
  }
}

TEST_F(SdkPtzTest, LatePassthroughAnswerIsNotTakenForTheNextRequest) {
  const Bytes request = {0x81, 0x01, 0x06, 0x04, 0xFF};
  g_relayAnswer = {0x9F, 0x01, 0x41, 0xFF, 0x9F, 0x01, 0x51, 0xFF};
  // The wait is about one second, so the answer to the first request arrives after the callback
  // has returned with no reply.
  g_relayDelayMs = 1300;  // after the 1 s wait
  uint8_t reply[512];
  int n = -1;
  auto start = std::chrono::steady_clock::now();
  SDKViscaPassthroughCB(request.data(), static_cast<int>(request.size()), reply, &n);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(0, n);
  // The window shows that the callback waited about one second and did not return early.
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_LT(waited, std::chrono::milliseconds(1250));
  Join();  // the late answer arrives now and is dropped
  g_relayAnswer = {0x9F, 0x01, 0x60, 0x02, 0xFF};
  g_relayDelayMs = 0;
  SDKViscaPassthroughCB(request.data(), static_cast<int>(request.size()), reply, &n);
  // Only the second request's own reply comes back, so the late answer did not remain queued.
  EXPECT_EQ((Bytes{0x90, 0x60, 0x02, 0xFF}), Bytes(reply, reply + n));
}

TEST_F(SdkPtzTest, CentringMovesTheCentreByTheJogTravel) {
  // Builds a position inquiry reply: 90 50, then pan and tilt as four nibbles each, high nibble
  // first; 0x0180 becomes 00 01 08 00.
  auto position = [](int pan, int tilt) {
    Bytes p = {0x90, 0x50};
    for (int v : {pan, tilt}) {
      for (int shift = 12; shift >= 0; shift -= 4) p.push_back(static_cast<uint8_t>((v >> shift) & 0xF));
    }
    p.push_back(0xFF);
    return p;
  };
  SdkPutLe32(block_.u8EtcParam + 24, 0x00050010);  // offsets x 16, y 5
  // An end without a begin changes nothing.
  SDKAlPtzCheckCenterCB(2, 0, 0);
  EXPECT_EQ(0x00050010, SdkGetLe32(block_.u8EtcParam + 24));
  EXPECT_EQ(0, ctx_.s32ParamDirty.load());

  // Begin. The first jog (4) asks for the position to use as reference, then drives.
  SDKAlPtzCheckCenterCB(1, 0, 0);
  g_position = position(0x0100, 0xFFF0);
  SDKAlPtzCheckCenterCB(4, 3, 8);  // reference, then pan left at speed 8
  Join();
  g_position = position(0x0180, 0xFFE0);
  SDKAlPtzCheckCenterCB(4, 1, 8);  // a second jog keeps the reference
  // 5 sends the stop drive, and 2 ends the session, taking the travel from the reference.
  SDKAlPtzCheckCenterCB(5, 0, 0);
  SDKAlPtzCheckCenterCB(2, 0, 0);
  Join();
  // x 16 + 0x80, y 5 - 0x10 (16-bit).
  EXPECT_EQ(0x0090, block_.u8EtcParam[24] | block_.u8EtcParam[25] << 8);
  EXPECT_EQ(0xFFF5, block_.u8EtcParam[26] | block_.u8EtcParam[27] << 8);
  EXPECT_EQ(1, ctx_.s32ParamDirty.load());
  const std::vector<Bytes> drives = {{0x81, 0x01, 0x06, 0x01, 0x08, 0x00, 0x01, 0x03, 0xFF},
                                     {0x81, 0x01, 0x06, 0x01, 0x00, 0x08, 0x03, 0x01, 0xFF},
                                     {0x81, 0x01, 0x06, 0x01, 0x00, 0x00, 0x03, 0x03, 0xFF}};
  std::vector<Bytes> seen;
  // Keeps only the 9-byte drive frames and drops the position inquiries; the jog speed 8 appears
  // unscaled in the pan byte for direction 3 and in the tilt byte for direction 1.
  for (const Bytes& f : Frames()) {
    if (f.size() == 9 && f[3] == 0x01) seen.push_back(f);
  }
  EXPECT_EQ(drives, seen);
}

}  // namespace
