// The stream sink: heartbeat, output-source selection with rising time
// stamps, labels, tracking feed and the NDI ring; the PTZ request callback.
#include <thread>

#include "app/alg_link.h"
#include "sink_fixture.h"

namespace sinktest {
namespace {

// One call of the sink and what hxlink then finds in the NDI ring.
struct Step {
  // Value stored in s32ReqOutputSource before the call.
  int requested;
  // Channel passed to the sink; 8 and 241 are the alternative sources here.
  int chn;
  bool key;
  // Time stamp put into the packet; a switched-in frame's stamp is rewritten, others are kept.
  uint64_t pts;
  int outStream;  // -1: nothing published
  // Expected time stamp of the published packet.
  uint64_t outPts;
  // Expected s32CurOutputSource after the call.
  int applied;
};

// One run of steps under a customer variant and device type, starting from a reset sink.
struct Scenario {
  const char* name;
  int variant;
  int deviceType;
  std::vector<Step> steps;
};

// A switched-in frame takes channel 0's latest stamp when it is above the last output, otherwise
// the last output plus 10000: in the first scenario channel 0 is at 1000 with last output 1000,
// giving 11000; later channel 0 reaches 40000, used as is, and with no newer channel 0 frame come
// 50000 and 60000.
TEST_F(SinkTest, OutputSourceSwitchesAtCleanPointsAndStreamZeroTimeKeepsRising) {
  const Scenario scenarios[] = {
      {"second alternative (tracking stream 8) replaces channel 0",
       kCustomerVariant,
       DEVICE_TYPE_QNE,
       {
           {3, 0, true, 1000, 0, 1000, 0},       // not yet: the requested source has no key frame
           {3, 8, false, 555, -1, 0, 0},         // channel 8 not switched in goes nowhere
           {3, 8, true, 556, 0, 11000, 3},       // key frame: switch; channel 0 has not moved
           {3, 0, true, 40000, -1, 0, 3},        // channel 0 is replaced (still counted)
           {3, 8, false, 600, 0, 40000, 3},      // follows channel 0's clock
           {3, 8, false, 601, 0, 50000, 3},      // channel 0 did not advance: +10 ms
           {3, 1, true, 7, 1, 7, 3},             // other streams keep their number and time
           {0, 8, false, 602, 0, 60000, 3},      // back to 0 only at channel 0's key frame
           {0, 0, false, 70000, -1, 0, 3},
           {0, 0, true, 80000, 0, 80000, 0},
           {0, 8, true, 603, -1, 0, 0},
       }},
      {"composed stream switched in at its key frame only",
       kCustomerVariant,
       DEVICE_TYPE_QNE,
       {
           {17, 241, false, 1, -1, 0, 0},
           {17, 0, false, 1000, 0, 1000, 0},
           {17, 241, false, 2, -1, 0, 0},
           {17, 241, true, 3, 0, 11000, 17},
           {17, 0, true, 2000, -1, 0, 17},
           {17, 241, false, 4, 0, 21000, 17},  // 2000 is behind the last output: +10 ms
           {17, 2, false, 9, 2, 9, 17},
           {17, 8, true, 9, -1, 0, 17},
       }},
      {"a value without a source is never applied",
       kCustomerVariant,
       DEVICE_TYPE_QNE,
       {
           {5, 0, true, 100, 0, 100, 0},
           {5, 3, true, 101, 3, 101, 0},
           {5, 8, true, 102, -1, 0, 0},
           {5, 241, true, 103, -1, 0, 0},
           {1, 0, false, 200, 0, 200, 1},  // first alternative is channel 0 itself: switched at once
           {1, 8, true, 104, -1, 0, 1},
       }},
      {"variant 53 with device type 2 swaps the alternatives",
       53,
       DEVICE_TYPE_PWO,
       {
           {1, 0, false, 1000, 0, 1000, 0},
           {1, 8, true, 10, 0, 11000, 1},
           {3, 0, false, 2000, -1, 0, 1},  // channel 0 is the second alternative now
           {3, 8, false, 11, 0, 21000, 1},
           {3, 0, true, 30000, 0, 30000, 3},
           {3, 8, true, 12, -1, 0, 3},
       }},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    // Clears the sink's switch and time-stamp state so scenarios do not affect one another.
    StreamSinkReset();
    ctx_.s32CustomerVariant = sc.variant;
    ctx_.s32DeviceType = sc.deviceType;
    ctx_.s32ReqOutputSource.store(0);
    ctx_.s32CurOutputSource.store(0);
    // Every NDI flag on, so only the source selection decides what is published.
    for (auto& f : ctx_.s32NdiSendFlag) f.store(1);
    int i = 0;
    for (const Step& st : sc.steps) {
      SCOPED_TRACE("step " + std::to_string(i++));
      ctx_.s32ReqOutputSource.store(st.requested);
      // The same P-frame payload for every step; only the key byte in the header changes.
      std::vector<uint8_t> v = Packet(H264P(20), st.key, st.pts);
      Sink(st.chn, v);
      std::string out = NextNdi();
      if (st.outStream < 0) {
        EXPECT_EQ("", out);
      } else {
        // The published packet keeps the input's length; only header bytes are rewritten.
        ASSERT_EQ(v.size(), out.size());
        EXPECT_EQ(st.outStream, out[1]);
        EXPECT_EQ(st.outPts, PtsOf(out));
      }
      EXPECT_EQ(st.applied, ctx_.s32CurOutputSource.load());
    }
    // Each step published at most one packet, so nothing is left over.
    EXPECT_EQ("", NextNdi());
  }
}

// s32MainFrameCount rises once per channel 0 frame even while channel 0 is replaced and dropped,
// and not for other channels, audio on 10 included.
TEST_F(SinkTest, EveryChannelZeroFrameIsCountedAsHeartbeat) {
  ctx_.s32ReqOutputSource.store(3);
  ctx_.s32CurOutputSource.store(3);  // channel 0 frames are dropped
  struct Case {
    int chn;
    int counted;
  };
  for (Case c : {Case{0, 1}, Case{1, 0}, Case{8, 0}, Case{10, 0}, Case{241, 0}, Case{0, 1}}) {
    int before = ctx_.s32MainFrameCount.load();
    // Channel 10 gets kind 'S', as on the audio path.
    std::vector<uint8_t> v = Packet(H264P(), false, 5, c.chn == 10 ? 'S' : 0);
    EXPECT_EQ(0, Sink(c.chn, v));
    EXPECT_EQ(before + c.counted, ctx_.s32MainFrameCount.load()) << c.chn;
  }
  // Many threads counting at once lose nothing.
  ctx_.s32MainFrameCount.store(0);
  ctx_.s32CurOutputSource.store(0);
  ctx_.s32ReqOutputSource.store(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      std::vector<uint8_t> v = Packet(H264P(10), false, 5);
      for (int i = 0; i < 500; ++i) {
        // A fresh copy each time, since the sink rewrites the header of the buffer it is given.
        std::vector<uint8_t> copy = v;
        Sink(0, copy);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads × 500 frames = 2000: no increment may be lost.
  EXPECT_EQ(2000, ctx_.s32MainFrameCount.load());
}

// Of the payload values tried, only 96 yields 'Q'; 265, 1002 and 0 all yield 'U'.
TEST_F(SinkTest, PacketsAreLabelledByTheChannelsPayload) {
  struct Case {
    int payload;
    uint8_t kind;
  };
  for (auto& f : ctx_.s32NdiSendFlag) f.store(1);
  for (Case c : {Case{96, 'Q'}, Case{265, 'U'}, Case{1002, 'U'}, Case{0, 'U'}}) {
    for (int chn = 0; chn < 4; ++chn) {
      SCOPED_TRACE(std::to_string(c.payload) + " chn " + std::to_string(chn));
      block_.stVenc[chn].s32Payload = c.payload;
      // Kind and stream bytes start at 0x7F so their overwrite with label and channel shows.
      std::vector<uint8_t> v = Packet(H264P(), true, 99, 0x7F, 0x7F);
      v[2] = 5;     // any non-zero key byte
      v[3] = 0x3C;  // reserved byte: left alone
      Sink(chn, v);
      std::string out = NextNdi();
      ASSERT_EQ(v.size(), out.size());
      // Expected header: label, channel, key byte normalised to 1 and the reserved byte unchanged.
      EXPECT_EQ(std::string({static_cast<char>(c.kind), static_cast<char>(chn), 1, 0x3C}), out.substr(0, 4));
      EXPECT_EQ(99u, PtsOf(out));
      // The payload after the 12-byte header is unchanged.
      EXPECT_EQ(0, memcmp(out.data() + 12, v.data() + 12, v.size() - 12));
    }
  }
}

// Only streams 1 and 3 have their flag set; 0, 2 and audio channel 10 must not reach the ring.
TEST_F(SinkTest, NdiRingGetsOnlyTheStreamsHxlinkAskedFor) {
  ctx_.s32NdiSendFlag[1].store(1);
  ctx_.s32NdiSendFlag[3].store(1);
  for (int chn : {0, 1, 2, 3, 10}) {
    std::vector<uint8_t> v = Packet(H264P(), false, 1, chn == 10 ? 'S' : 0);
    Sink(chn, v);
  }
  // Ring order follows the calls: stream 1, then 3.
  EXPECT_EQ(1, NextNdi()[1]);
  EXPECT_EQ(3, NextNdi()[1]);
  EXPECT_EQ("", NextNdi());

  // Without a producer (NDI off) the packets go on without it.
  delete ctx_.pNdiRing;
  ctx_.pNdiRing = nullptr;
  std::vector<uint8_t> v = Packet(H264P(), false, 1);
  EXPECT_EQ(0, Sink(1, v));
  // Too short to be a packet: ignored.
  std::vector<uint8_t> tiny(11, 0);
  EXPECT_EQ(0, Sink(0, tiny));
  EXPECT_EQ(0, StreamSinkCB(0, nullptr, 100));
}

// Audio keeps its header bytes, never enters the NDI ring even with every flag on, and once
// started goes to RTMP as source -1 with 312 = 300 + 12 bytes and out as '$' plus the whole
// packet.
TEST_F(SinkTest, AudioPassesUntouchedAndOnlyToTheNetworkSide) {
  for (auto& f : ctx_.s32NdiSendFlag) f.store(1);
  std::vector<uint8_t> v = Packet(std::vector<uint8_t>(300, 0x5A), false, 777, 'S');
  std::vector<uint8_t> before = v;
  Sink(10, v);
  EXPECT_EQ(before, v);
  EXPECT_EQ("", NextNdi());
  EXPECT_TRUE(Calls().empty());  // network side not started yet
  StartNetworkSide();
  Sink(10, v);
  EXPECT_EQ(std::vector<std::string>{Fmt("rtmp", -1, 'S', 312)}, Calls());
  std::string d = NextDatagram();
  EXPECT_EQ("$" + std::string(before.begin(), before.end()), d);
}

// The "alg" record shows the stream and key bytes the tracking callback saw and its flag; the NDI
// ring shows the stream byte afterwards.
TEST_F(SinkTest, TrackingLibraryGetsTheStreamOfItsVariant) {
  struct Case {
    const char* name;
    int variant;
    int deviceType;
    int applied;
    int chn;
    bool key;
    // Payload value set for stream 3 in the case.
    int payload3;
    std::vector<std::string> alg;
    int ndiStream;  // -1 none
  };
  // Under variant 53 with DEVICE_TYPE_QNE stream 0 reaches the callback as 4 yet is published as
  // 0; stream 3 goes to the callback but never to the NDI ring, and with payload 1002 its P frame
  // is marked key (key byte and flag 1).
  const Case cases[] = {
      {"device type 2 analyses stream 0", kCustomerVariant, DEVICE_TYPE_PWO, 0, 0, true, 96,
       {Fmt("alg", 0, 1, 1)}, 0},
      {"other streams are not analysed", kCustomerVariant, DEVICE_TYPE_PWO, 0, 1, true, 96, {}, 1},
      {"other device types feed nothing", kCustomerVariant, DEVICE_TYPE_QNE, 0, 0, false, 96, {}, 0},
      {"variant 53, device type 1: stream 0 as 4", 53, DEVICE_TYPE_QNE, 0, 0, false, 96,
       {Fmt("alg", 4, 0, 0)}, 0},
      {"variant 53, device type 1: composed stream as 241", 53, DEVICE_TYPE_QNE, 17, 241, true, 96,
       {Fmt("alg", 241, 1, 1)}, 0},
      {"variant 53: MJPEG stream 3 marked key and kept", 53, DEVICE_TYPE_QNE, 0, 3, false, 1002,
       {Fmt("alg", 3, 1, 1)}, -1},
      {"variant 53: stream 3 kept by the library", 53, DEVICE_TYPE_PWO, 0, 3, false, 96,
       {Fmt("alg", 3, 0, 1)}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSinkReset();
    Calls().clear();
    ctx_.s32CustomerVariant = c.variant;
    ctx_.s32DeviceType = c.deviceType;
    ctx_.s32ReqOutputSource.store(c.applied);
    ctx_.s32CurOutputSource.store(c.applied);
    block_.stVenc[3].s32Payload = c.payload3;
    for (auto& f : ctx_.s32NdiSendFlag) f.store(1);
    std::vector<uint8_t> v = Packet(H264P(), c.key, 10);
    Sink(c.chn, v);
    std::vector<std::string> expected;
    // The callback record ends with the whole packet length, header included.
    for (const std::string& a : c.alg) expected.push_back(a + ":" + std::to_string(v.size()));
    EXPECT_EQ(expected, Calls());
    std::string out = NextNdi();
    if (c.ndiStream < 0) {
      EXPECT_EQ("", out);
    } else {
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(c.ndiStream, out[1]);  // the stream byte is restored after the feed
    }
  }
}

// The callback clears s32ReplyFlag, then waits for it to become 1 again before copying the
// positions; the threads below answer in its place.
TEST_F(SinkTest, PtzRequestWaitsForTheAnswerBoundedly) {
  // The send function only returns 0, so answers come only from the threads.
  CMcuLink link([](int, const uint8_t*, int) { return 0; });  // no camera service behind it
  ctx_.pMcuLink = &link;
  ViscaCmdParam cmd = {};
  // Keeps the callback's output off the test log; it is discarded at the end.
  testing::internal::CaptureStdout();

  // The answer arrives: the callee clears the flag first, the answer sets it.
  link.s32ReplyFlag.store(1);
  std::thread mcu([&] {
    while (link.s32ReplyFlag.load() != 0) std::this_thread::yield();
    link.s32PanPos.store(-300);
    link.s32TiltPos.store(120);
    link.s32ZoomPos.store(0x4000);
    link.s32ReplyFlag.store(1);
  });
  int32_t reply[6] = {9, 9, 9, 9, 9, 9};
  PtzRequestCB(2, &cmd, reply);
  mcu.join();
  // Type 2 fills slots 3, 4 and 5 with pan, tilt and zoom and leaves slots 0 to 2 untouched.
  EXPECT_EQ((std::vector<int32_t>{9, 9, 9, -300, 120, 0x4000}), std::vector<int32_t>(reply, reply + 6));

  link.s32ReplyFlag.store(1);
  std::thread mcu1([&] {
    while (link.s32ReplyFlag.load() != 0) std::this_thread::yield();
    link.s32ReplyFlag.store(1);
  });
  int32_t zoomOnly[6] = {};
  PtzRequestCB(1, &cmd, zoomOnly);
  mcu1.join();
  // Type 1 writes only the zoom slot, although pan and tilt still hold the previous answer.
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0, 0, 0x4000}), std::vector<int32_t>(zoomOnly, zoomOnly + 6));

  // No answer: gives up after about a second and leaves the reply alone.
  int32_t none[6] = {1, 2, 3, 4, 5, 6};
  auto t0 = std::chrono::steady_clock::now();
  // No thread sets the flag again after the callback clears it, so this call must time out.
  PtzRequestCB(2, &cmd, none);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6}), std::vector<int32_t>(none, none + 6));
  // Bounds of 0.9 to 3 s allow scheduling slack around the one-second wait.
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 3.0);
}

// Without an audio frame the fetch returns 0, leaves the caller's pointer unchanged and accepts a
// null pointer.
TEST_F(SinkTest, PcmFetchWithoutAFrameReturnsZeroAndLeavesThePointer) {
  unsigned char marker = 0;
  unsigned char* p = &marker;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, PcmFetchCB(&p));
  EXPECT_EQ(0, PcmFetchCB(nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(&marker, p);
}

}  // namespace
}  // namespace sinktest
