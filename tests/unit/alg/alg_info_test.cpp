// The library's information messages, its own streams and its relayed
// requests: what each changes, and what the camera does with lengths and
// counts the library gets wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "app/alg_link.h"
#include "app/isp_tune.h"
#include "mcu/mcu_fixture.h"
#include "net/stream_sink.h"
#include "platform/mpp/mpp_graph.h"
#include "platform/tune/tune_sim.h"

namespace {

// Packs each word little-endian, four bytes per word. For example, {2, 1280, 0} becomes 02 00 00
// 00, 00 05 00 00, 00 00 00 00.
std::vector<uint8_t> Le32s(std::initializer_list<int32_t> words) {
  std::vector<uint8_t> out;
  for (int32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
  }
  return out;
}

class AlgInfo : public McuTest {
 public:
  // Resets the ISP attributes, the tuning and MPP traces, and the shared context values, so each
  // row of a table starts from the same known state.
  void SetUp() override {
    McuTest::SetUp();
    At(ETC_ADDR_BAUD) = 1;  // camera address 1: replies start 90
    isp_attr_init();
    TuneSimReset();
    MppTraceClear();
    // Channel 3's picture size of 2 and bit rate of 2048 are the values that the "nothing" rows of
    // the stream table check are left unchanged.
    block.stVenc[3] = {2, 25, 2048, 265, 50, 1, 0};
    ctx.s32LinkState.store(0);
    ctx.s32TrackState.store(0);
    ctx.s32ParamDirty.store(0);
    ctx.s32ReqOutputSource.store(0);
    ctx.s32CurOutputSource.store(0);
    // Output device 1 is the baseline that the two-byte output-device row expects to survive.
    ctx.s32OutputDevice = 1;
  }
  int Info(int kind, std::vector<uint8_t> bytes) {
    return InfoTranChnCB(kind, bytes.data(), static_cast<int>(bytes.size()));
  }
  int Changed(int chn) { return block.s32ChnChanged[chn]; }
  // Reads the zone's 16-bit value in native byte order from parameter index 2*(v*6+304); zone 3
  // reads index 644.
  uint16_t Zone(int v) {
    uint16_t z;
    memcpy(&z, CaParamByte(&block, 2 * (v * 6 + 304)), 2);
    return z;
  }
};

TEST_F(AlgInfo, MessagesChangeTheirSettings) {
  struct Row {
    const char* what;
    int kind;
    std::vector<uint8_t> bytes;
    std::function<void(AlgInfo*)> check;
  } rows[] = {
      {"network state", 0, {3}, [](AlgInfo* t) { EXPECT_EQ(3, t->ctx.s32LinkState.load()); }},
      {"track state", 2, {1}, [](AlgInfo* t) { EXPECT_EQ(1, t->ctx.s32TrackState.load()); }},
      {"key frame of channel 1", 4, {1},
       [](AlgInfo*) { EXPECT_EQ(1u, MppTraceLines().size()); EXPECT_NE(std::string::npos, MppTraceLines()[0].find("HI_MPI_VENC_RequestIDR chn=1")); }},
      {"key frame of channel 5: none", 4, {5}, [](AlgInfo*) { EXPECT_TRUE(MppTraceLines().empty()); }},
      {"resolution 2", 5, {2},
       [](AlgInfo* t) {
         EXPECT_EQ(0x55AA02, t->block.s32StreamProfile);
         EXPECT_EQ(1, t->Changed(0));
         EXPECT_EQ(1, t->Changed(2));
         EXPECT_EQ(1, t->ctx.s32ParamDirty.load());
       }},
      {"resolution 0: nothing", 5, {0}, [](AlgInfo* t) { EXPECT_EQ(0, t->ctx.s32ParamDirty.load()); }},
      {"blocking zone 3 on", 7, {3, 1},
       [](AlgInfo* t) { EXPECT_EQ(1, t->Zone(3)); EXPECT_EQ(1, t->ctx.s32ParamDirty.load()); }},
      {"blocking zone with w = 2: nothing", 7, {3, 2}, [](AlgInfo* t) { EXPECT_EQ(0, t->Zone(3)); }},
      {"blocking zone without w: nothing", 7, {3}, [](AlgInfo* t) { EXPECT_EQ(0, t->ctx.s32ParamDirty.load()); }},
      {"stream table H.264 at 1280", 10, Le32s({2, 1280, 0}),
       [](AlgInfo* t) {
         const VencParam& v = t->block.stVenc[3];
         EXPECT_EQ(16, v.s32PicSize);
         EXPECT_EQ(1638, v.s32BitRate);
         EXPECT_EQ(96, v.s32Payload);
         EXPECT_EQ(30, v.s32FrameRate);
         EXPECT_EQ(0, v.s32RcMode);
         EXPECT_EQ(1, t->block.s32ChnEnabled[3]);
         EXPECT_EQ(1, t->Changed(3));
       }},
      {"stream table MJPEG at 640", 10, Le32s({1, 640, 0}),
       [](AlgInfo* t) {
         EXPECT_EQ(7, t->block.stVenc[3].s32PicSize);
         EXPECT_EQ(10240, t->block.stVenc[3].s32BitRate);
         EXPECT_EQ(1002, t->block.stVenc[3].s32Payload);
       }},
      {"stream table off", 10, Le32s({0, 0, 0}),
       [](AlgInfo* t) { EXPECT_EQ(0, t->block.s32ChnEnabled[3]); EXPECT_EQ(1, t->Changed(3)); }},
      {"stream table width outside the table: nothing", 10, Le32s({2, 800, 0}),
       [](AlgInfo* t) { EXPECT_EQ(2048, t->block.stVenc[3].s32BitRate); EXPECT_EQ(0, t->Changed(3)); }},
      {"stream table cut short: nothing", 10, Le32s({2, 1280}),
       [](AlgInfo* t) { EXPECT_EQ(2, t->block.stVenc[3].s32PicSize); EXPECT_EQ(0, t->Changed(3)); }},
      {"output device 2", 12, {2}, [](AlgInfo* t) { EXPECT_EQ(2, t->ctx.s32OutputDevice); }},
      {"output device with two bytes: nothing", 12, {2, 0}, [](AlgInfo* t) { EXPECT_EQ(1, t->ctx.s32OutputDevice); }},
      {"exposure compensation", 34, {0, 9},
       [](AlgInfo*) {
         EXPECT_EQ(1, TuneSimCommitted(0, "WVD_SetExpCompSwi"));
         EXPECT_EQ(9, TuneSimCommitted(0, "WVD_SetExpComp"));
       }},
      {"exposure compensation without w: nothing", 34, {0},
       [](AlgInfo*) { EXPECT_EQ(-1, TuneSimCommitted(0, "WVD_SetExpComp")); }},
      {"lens correction", 35, {0, 10, 0, 0, 0, 0},
       [](AlgInfo*) {
         bool seen = false;
         for (const std::string& l : TuneSimLines()) seen |= l.find("WVD_SetCorrectionState 0 2 1") == 0;
         EXPECT_TRUE(seen);
       }},
      {"output source 17 (already in effect)", 1, {17},
       [](AlgInfo* t) { EXPECT_EQ(17, t->ctx.s32ReqOutputSource.load()); }},
      {"output source of kind 11 outside variant 53: nothing", 11, {17},
       [](AlgInfo* t) { EXPECT_EQ(0, t->ctx.s32ReqOutputSource.load()); }},
      {"unknown kind", 99, {1, 2, 3}, [](AlgInfo* t) { EXPECT_EQ(0, t->ctx.s32ParamDirty.load()); }},
  };
  // The test body runs after the fixture's SetUp, so it tears down first and then gives each row
  // its own SetUp/TearDown pair. The final SetUp leaves the fixture set up for the framework's own
  // TearDown.
  TearDown();  // each row sets the fixture up afresh
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    // With the current source already 17, the "already in effect" row returns at once instead of
    // waiting for the sink.
    ctx.s32CurOutputSource.store(17);
    EXPECT_EQ(0, Info(r.kind, r.bytes));
    r.check(this);
    TearDown();
  }
  SetUp();
}

// Source 4 differs from the current source 0 and nothing in the test switches the sink, so the
// call waits out its full limit. The bounds of 900 to 3000 ms leave slack for a slow host.
TEST_F(AlgInfo, OutputSourceWaitsForTheSinkAtMostOneSecond) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, Info(1, {4}));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(4, ctx.s32ReqOutputSource.load());
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 3000);
  // Back to the main stream: no wait.
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, Info(1, {0}));
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 500);
}

TEST_F(AlgInfo, LengthsOfTheLibraryAreBounded) {
  // A message longer than the copy buffer, a negative length and no bytes.
  std::vector<uint8_t> big(100000, 1);
  // An oversized message is still handled, using its leading bytes: the link state takes the first
  // byte, 1.
  EXPECT_EQ(0, InfoTranChnCB(0, big.data(), static_cast<int>(big.size())));
  EXPECT_EQ(1, ctx.s32LinkState.load());
  // A negative length and a null pointer both return 0 and change nothing, as the clean dirty flag
  // shows.
  EXPECT_EQ(0, InfoTranChnCB(0, big.data(), -5));
  EXPECT_EQ(0, InfoTranChnCB(7, nullptr, 2));
  EXPECT_EQ(0, ctx.s32ParamDirty.load());
}

TEST_F(AlgInfo, StreamPacketsGoToTheSinkByTheirStreamByte) {
  StreamSinkReset();
  std::vector<uint8_t> packet(40, 0);
  packet[0] = 'Q';
  // Only byte 1, the stream byte, varies below; bytes 0 and 2 stay fixed for every call.
  packet[2] = 1;
  // Stream 8 selected as stream 0: the sink publishes the library's packets.
  ctx.s32ReqOutputSource.store(3);
  ctx.s32CurOutputSource.store(3);
  packet[1] = 3;
  EXPECT_EQ(0, AlgStreamOutCB(packet.data(), static_cast<int>(packet.size()), 1));
  EXPECT_EQ(SINK_CHN_ALG_STREAM, StreamSinkGetState().s32LastSrcChn);
  // Stream byte 240 is the composed output.
  ctx.s32ReqOutputSource.store(17);
  ctx.s32CurOutputSource.store(17);
  packet[1] = 240;
  EXPECT_EQ(0, AlgStreamOutCB(packet.data(), static_cast<int>(packet.size()), 1));
  EXPECT_EQ(SINK_CHN_ALG_COMPOSED, StreamSinkGetState().s32LastSrcChn);
  // Shorter than its header: dropped.
  StreamSinkReset();
  // Lengths of 11 and under are dropped, while the 40-byte packet above was accepted.
  for (int length : {-1, 0, 11}) EXPECT_EQ(0, AlgStreamOutCB(packet.data(), length, 1));
  EXPECT_EQ(0, AlgStreamOutCB(nullptr, 40, 1));
  // After the reset, a source channel still at 0 shows that none of the short or null packets
  // reached the sink.
  EXPECT_EQ(0, StreamSinkGetState().s32LastSrcChn);
  StreamSinkReset();
}

TEST_F(AlgInfo, RelayedRequestIsAnsweredWithinItsTimeLimit) {
  // Stands in for the other end: when interface 0 gets the forwarded request, it feeds back a
  // reply. The caller then receives it as 90 followed by the bytes after 9F 02, which is eight
  // bytes turned into seven.
  answer = [this](int iface, const std::string& f) {
    if (iface == 0 && f == "8F 02 09 04 47 FF") Feed("9F 02 50 04 00 00 00 FF");
  };
  const uint8_t request[] = {0x81, 0x09, 0x04, 0x47, 0xFF};
  uint8_t reply[128];
  // The 0xEE fill and the length of -1 are sentinels that show what the callback actually wrote.
  memset(reply, 0xEE, sizeof reply);
  int length = -1;
  EXPECT_EQ(0, AlgMcuRequestCB(request, sizeof request, reply, &length));
  ASSERT_EQ(7, length);
  EXPECT_EQ("90 50 04 00 00 00 FF", Hex(std::vector<uint8_t>(reply, reply + length)));

  // Unanswered: length 0 after the 1 s limit.
  answer = nullptr;
  length = -1;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, AlgMcuRequestCB(request, sizeof request, reply, &length));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(0, length);
  EXPECT_GE(ms, 900);

  // Lengths outside 1..127 send nothing.
  sent.clear();
  std::vector<uint8_t> big(128, 0x81);
  for (int n : {0, -1, 128}) {
    length = -1;
    EXPECT_EQ(0, AlgMcuRequestCB(big.data(), n, reply, &length));
    EXPECT_EQ(0, length);
  }
  EXPECT_TRUE(sent.empty());
  // A null length pointer is accepted without a crash and still returns 0.
  EXPECT_EQ(0, AlgMcuRequestCB(request, sizeof request, reply, nullptr));
}

TEST_F(AlgInfo, RawBytesGoToTheServiceThenThePort) {
  const uint8_t bytes[] = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
  EXPECT_EQ(0, AlgSendToMcuCB(bytes, sizeof bytes));
  // The same bytes appear first on interface 0 and then on interface 1.
  EXPECT_EQ((std::vector<std::string>{"81 01 04 07 00 FF"}), Frames(0));
  EXPECT_EQ((std::vector<std::string>{"81 01 04 07 00 FF"}), Frames(1));
  EXPECT_EQ(0, AlgSendToMcuCB(bytes, 0));
  EXPECT_EQ(0, AlgSendToMcuCB(nullptr, 4));
  // The zero-length and null calls added nothing to interface 0.
  EXPECT_EQ(1u, Frames(0).size());
}

}  // namespace
