// The encoder stream thread: frame packets from encoder channels to the
// registered stream sink, and the media callback registry.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/sample_comm_venc_stream.h"
#include "venc_fixture.h"
#include "test_time.h"

namespace {

struct Packet {
  int chn;
  std::vector<uint8_t> bytes;  // header and data as handed to the sink
};

// The sink copies every packet (the thread reuses its buffer at once).
struct Sink {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<Packet> packets;
} g_sink;

int CollectingSink(int chn, ENC_H26x_FRAME_INFO* pkt, int len) {
  std::lock_guard<std::mutex> g(g_sink.lock);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pkt);
  g_sink.packets.push_back(Packet{chn, std::vector<uint8_t>(p, p + len)});
  g_sink.cv.notify_all();
  return -5;  // the result is ignored
}

class StreamThreadTest : public VencTest {
 protected:
  void SetUp() override {
    VencTest::SetUp();
    std::lock_guard<std::mutex> g(g_sink.lock);
    g_sink.packets.clear();
    SAMPLE_COMM_SetMediaCallback(CollectingSink, nullptr, nullptr);
  }
  void TearDown() override {
    SAMPLE_COMM_VENC_HaltStreamTrd();
    for (auto& f : g_abVencChnStarted) f = 0;
    SAMPLE_COMM_SetMediaCallback(nullptr, nullptr, nullptr);
    VencTest::TearDown();
  }

  // Creates channel chn and marks it started, as the encoder start does.
  void StartChannel(int chn, const MppVencChnAttr& attr) {
    ASSERT_EQ(HI_MPI_VENC_CreateChn(chn, &attr), 0);
    ASSERT_EQ(HI_MPI_VENC_StartRecvPic(chn), 0);
    SAMPLE_COMM_VENC_SetChnStarted(chn, 1);
  }

  // Waits until the sink holds n packets; a copy of them.
  std::vector<Packet> WaitPackets(size_t n, int ms = 5000) {
    std::unique_lock<std::mutex> g(g_sink.lock);
    g_sink.cv.wait_for(g, TestScaled(std::chrono::milliseconds(ms)), [&] { return g_sink.packets.size() >= n; });
    return g_sink.packets;
  }
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Each frame arrives as one packet: its packs concatenated from their data
// offsets behind the 12-byte header, key flag set exactly when a sequence
// parameter set (H.264 7, H.265 33) is among the packs, the first pack's time
// stamp little-endian at byte 4.
TEST_F(StreamThreadTest, PacketsFromCannedFrames) {
  StartChannel(0, H26xAttr(MPP_PT_H264, 320, 180));
  StartChannel(2, H26xAttr(MPP_PT_H265, 320, 180));
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  struct Case {
    int chn;
    ptzcodec::EncodedFrame frame;
    std::vector<uint8_t> data;
    uint8_t key;
  } cases[] = {
      {0, Canned({{7, Nal(7, 9)}, {8, Nal(8, 4)}, {6, Nal(6, 7)}, {5, Nal(5, 900)}}, 0x0102030405060708ull, true, 5),
       Concat({Nal(7, 9), Nal(8, 4), Nal(6, 7), Nal(5, 900)}), 1},
      {0, Canned({{1, Nal(1, 300)}}, 0x0102030405060709ull, false, 3), Nal(1, 300), 0},
      {2, Canned({{32, Nal(32, 20, true)}, {33, Nal(33, 30, true)}, {34, Nal(34, 5, true)}, {19, Nal(19, 700, true)}},
                 77, true),
       Concat({Nal(32, 20, true), Nal(33, 30, true), Nal(34, 5, true), Nal(19, 700, true)}), 1},
      {2, Canned({{1, Nal(1, 50, true)}}, 78, false), Nal(1, 50, true), 0},
      // An IDR slice without parameter sets is not flagged: the flag means "carries an SPS".
      {0, Canned({{5, Nal(5, 40)}}, 79, true), Nal(5, 40), 0},
  };
  size_t n = 0;
  for (auto& c : cases) {
    ASSERT_EQ(PtzVencPutFrame(c.chn, c.frame), 0);
    std::vector<Packet> got = WaitPackets(++n);
    ASSERT_EQ(got.size(), n);
    const Packet& p = got.back();
    EXPECT_EQ(p.chn, c.chn);
    ASSERT_EQ(p.bytes.size(), 12 + c.data.size());
    EXPECT_EQ(p.bytes[2], c.key);
    EXPECT_EQ(p.bytes[3], 0);
    uint64_t pts = 0;
    for (int i = 7; i >= 0; --i) pts = (pts << 8) | p.bytes[4 + i];
    EXPECT_EQ(pts, c.frame.ptsUs);
    EXPECT_EQ(EncFrameGetPts(reinterpret_cast<const ENC_H26x_FRAME_INFO*>(p.bytes.data())), c.frame.ptsUs);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), p.bytes.begin() + 12));
  }
  EXPECT_FALSE(Readable(0));  // every frame released
  EXPECT_FALSE(Readable(2));
}

// A frame that does not fit the 524288-byte packet is never handed on cut
// short: it is dropped, a key frame is requested, and the next frame goes on
// as usual.  A frame that fills the packet exactly is delivered.
TEST_F(StreamThreadTest, OversizedFrameDroppedAndKeyFrameRequested) {
  StartChannel(0, H26xAttr(MPP_PT_H264, 1920, 1080));
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  const size_t room = ENC_FRAME_MAX_LEN - 12;
  struct {
    const char* what;
    size_t bytes;  // payload of the frame, in two slices
    bool delivered;
  } cases[] = {
      {"600000 bytes", 600000, false},
      {"exactly full", room, true},
      {"one byte over", room + 1, false},
  };
  size_t n = 0;
  for (auto& c : cases) {
    const uint64_t idrBefore = PtzVencGetCounters(0).idrForced;
    const size_t half = c.bytes / 2;
    // Packs: SPS, then two slices; their bytes add up to c.bytes.
    auto frame = Canned({{7, Nal(7, 5)}, {5, Nal(5, half - 5 - 10)}, {5, Nal(5, c.bytes - half - 5)}}, 1, true, 4);
    ASSERT_EQ(frame.PayloadBytes(), c.bytes);
    ASSERT_EQ(PtzVencPutFrame(0, frame), 0);
    ASSERT_EQ(PtzVencPutFrame(0, Canned({{1, Nal(1, 100)}}, 2, false)), 0);
    n += c.delivered ? 2 : 1;
    std::vector<Packet> got = WaitPackets(n);
    ASSERT_EQ(got.size(), n) << c.what;
    EXPECT_EQ(got.back().bytes.size(), 12u + 105) << c.what;  // the next frame
    if (c.delivered) {
      EXPECT_EQ(got[n - 2].bytes.size(), ENC_FRAME_MAX_LEN) << c.what;
      EXPECT_EQ(PtzVencGetCounters(0).idrForced, idrBefore) << c.what;
    } else {
      EXPECT_EQ(PtzVencGetCounters(0).idrForced, idrBefore + 1) << c.what;
    }
  }
}

// With no sink registered the frames are still read and released (a frame
// got and never released would keep its place: the channel has room for 32).
TEST_F(StreamThreadTest, NoSinkFramesReleased) {
  SAMPLE_COMM_SetMediaCallback(nullptr, nullptr, nullptr);
  StartChannel(1, H26xAttr(MPP_PT_H264, 320, 180));
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(PtzVencPutFrame(1, Canned({{1, Nal(1, 100)}}, round * 6 + i, i == 0)), 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + TestScaled(std::chrono::seconds(5));
    while (Readable(1) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    MppVencChnStat st;
    ASSERT_EQ(HI_MPI_VENC_Query(1, &st), 0);
    EXPECT_EQ(st.leftStreamFrames, 0u);
  }
  EXPECT_EQ(PtzVencGetCounters(1).dropped, 0u);
}

// With no channel started the thread reports a time-out every cycle and
// keeps running; a channel started later is served.  A descriptor the
// platform refuses at start is taken again in a later cycle instead of
// ending the thread.
TEST_F(StreamThreadTest, TimeOutsAndLateChannelsDoNotEndTheThread) {
  MppInjectFailure("HI_MPI_VENC_GetFd", MPP_ERR(MPP_MOD_VENC, MPP_EC_NOMEM), 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  EXPECT_NE(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);  // one stream thread at a time
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // one select time-out
  StartChannel(3, H26xAttr(MPP_PT_H264, 320, 180));
  ASSERT_EQ(PtzVencPutFrame(3, Canned({{7, Nal(7, 3)}, {5, Nal(5, 10)}}, 5, true)), 0);
  std::vector<Packet> got = WaitPackets(1, 6000);
  SAMPLE_COMM_VENC_HaltStreamTrd();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].chn, 3);
  EXPECT_NE(out.find("HI_MPI_VENC_GetFd failed with 0xa0088"), std::string::npos) << out;
  EXPECT_NE(out.find("get venc stream time out, exit thread"), std::string::npos) << out;
  // Halted, it can be started again.
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  ASSERT_EQ(PtzVencPutFrame(3, Canned({{1, Nal(1, 10)}}, 6, false)), 0);
  EXPECT_EQ(WaitPackets(2).size(), 2u);
}

// A channel started while the thread waits is served at once, not when the
// 2 s wait runs out (its first frames, the key frame among them, would be
// dropped by then on a running camera).
TEST_F(StreamThreadTest, AChannelStartedDuringTheWaitIsServedAtOnce) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread waits, no channel started
  StartChannel(2, H26xAttr(MPP_PT_H264, 320, 180));
  ASSERT_EQ(PtzVencPutFrame(2, Canned({{7, Nal(7, 3)}, {5, Nal(5, 10)}}, 5, true)), 0);
  std::vector<Packet> got = WaitPackets(1, 6000);
  SAMPLE_COMM_VENC_HaltStreamTrd();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].chn, 2);
  EXPECT_EQ(out.find("get venc stream time out"), std::string::npos) << "served only after the wait ran out";
}

// The temporal-layer variant writes every frame of every channel, each pack
// from its data offset, to "Tid<channel + layer><suffix>" in the working
// folder (base-layer frames to all three files).
TEST_F(StreamThreadTest, LayerVariantWritesTidFiles) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root_.Path().c_str()), 0);
  StartChannel(0, H26xAttr(MPP_PT_H265, 320, 180));
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchSvcStreamTrd(1), 0);
  ASSERT_EQ(PtzVencPutFrame(0, Canned({{32, Nal(32, 4, true)}, {19, Nal(19, 30, true)}}, 1, true, 2)), 0);
  ASSERT_EQ(PtzVencPutFrame(0, Canned({{1, Nal(1, 20, true)}}, 2, false, 2)), 0);
  const std::vector<uint8_t> expected = Concat({Nal(32, 4, true), Nal(19, 30, true), Nal(1, 20, true)});
  const auto deadline = std::chrono::steady_clock::now() + TestScaled(std::chrono::seconds(5));
  while (Readable(0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  SAMPLE_COMM_VENC_HaltStreamTrd();  // closes the files
  ASSERT_EQ(chdir(cwd), 0);
  for (const char* name : {"/Tid0.h265", "/Tid1.h265", "/Tid2.h265"}) {
    const std::string got = root_.Read(name);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), expected) << name;
  }
}

struct RealCase {
  const char* name;
  int payload;
  int w, h, fps, frames;
  const char* format;
};

class StreamThreadReal : public StreamThreadTest, public ::testing::WithParamInterface<RealCase> {};

// Channel 0 bound behind the processing channel that feeds it: the sink gets
// packets whose first is a key frame starting with the parameter sets, and
// their data together decode at the channel's size and frame rate.
TEST_P(StreamThreadReal, SinkGetsDecodableStream) {
  const RealCase& c = GetParam();
  const bool hevc = c.payload == MPP_PT_H265;
  StartBound(0, H26xAttr(c.payload, c.w, c.h, 0, c.fps, c.fps), VpssChn(0, 4));
  g_abVencChnStarted[0] = 1;
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  const uint64_t base = 1700000000000000ull;
  for (int i = 0; i < c.frames; ++i) Feed(VpssChn(0, 4), 0, 1920, 1080, i, base + i * 1000000ull / c.fps);
  std::vector<Packet> got = WaitPackets(c.frames, 10000);
  ASSERT_EQ(got.size(), static_cast<size_t>(c.frames));
  std::vector<uint8_t> stream;
  for (int i = 0; i < c.frames; ++i) {
    const Packet& p = got[i];
    EXPECT_EQ(p.chn, 0);
    EXPECT_EQ(p.bytes[2], i == 0 ? 1 : 0) << i;
    EXPECT_EQ(EncFrameGetPts(reinterpret_cast<const ENC_H26x_FRAME_INFO*>(p.bytes.data())),
              base + i * 1000000ull / c.fps);
    stream.insert(stream.end(), p.bytes.begin() + 12, p.bytes.end());
  }
  ASSERT_GT(got[0].bytes.size(), 17u);
  EXPECT_EQ(0, memcmp(got[0].bytes.data() + 12, "\0\0\0\1", 4));
  EXPECT_EQ(NalTypeAt(got[0].bytes.data() + 12, hevc), hevc ? 32 : 7);  // VPS first for H.265, then SPS
  ProbeResult r = ProbeBytes(stream, c.format);
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.width, c.w);
  EXPECT_EQ(r.height, c.h);
  EXPECT_EQ(r.frames, c.frames);
  EXPECT_EQ(r.frameRate, std::to_string(c.fps) + "/1");
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamThreadReal,
                         ::testing::Values(RealCase{"h264_1080p", MPP_PT_H264, 1920, 1080, 25, 6, "h264"},
                                           RealCase{"h265_1080p", MPP_PT_H265, 1920, 1080, 30, 3, "hevc"},
                                           RealCase{"h264_360p", MPP_PT_H264, 640, 360, 30, 4, "h264"}),
                         [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

// The registry: calls without registered callbacks do nothing and return 0;
// registered ones get their arguments and (for the PCM fetch) pass the result on.
int g_ptzCmd = 0;
void* g_ptzArgs[2] = {nullptr, nullptr};
unsigned char g_pcm[8];
int PcmFetch(unsigned char** data) {
  *data = g_pcm;
  return sizeof g_pcm;
}
void PtzRequest(int cmd, void* a, void* b) {
  g_ptzCmd = cmd;
  g_ptzArgs[0] = a;
  g_ptzArgs[1] = b;
}

TEST(MediaCallbacks, Registry) {
  SAMPLE_COMM_SetMediaCallback(nullptr, nullptr, nullptr);
  unsigned char* data = nullptr;
  ENC_H26x_FRAME_INFO pkt = {};
  EXPECT_EQ(SAMPLE_COMM_CallPcmFetchCallback(&data), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(SAMPLE_COMM_CallStreamCallback(0, &pkt, 12), 0);
  EXPECT_EQ(SAMPLE_COMM_CallPtzRequestCallback(1, nullptr, nullptr), 0);

  SAMPLE_COMM_SetMediaCallback(CollectingSink, PcmFetch, PtzRequest);
  g_sink.packets.clear();
  EXPECT_EQ(SAMPLE_COMM_CallPcmFetchCallback(&data), 8);
  EXPECT_EQ(data, g_pcm);
  EncFrameSetPts(&pkt, 0x1122334455667788ull);
  EXPECT_EQ(SAMPLE_COMM_CallStreamCallback(10, &pkt, 12), 0);  // the sink's -5 is not passed on
  ASSERT_EQ(g_sink.packets.size(), 1u);
  EXPECT_EQ(g_sink.packets[0].chn, 10);
  EXPECT_EQ(g_sink.packets[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  int a, b;
  EXPECT_EQ(SAMPLE_COMM_CallPtzRequestCallback(2, &a, &b), 0);
  EXPECT_EQ(g_ptzCmd, 2);
  EXPECT_EQ(g_ptzArgs[0], &a);
  EXPECT_EQ(g_ptzArgs[1], &b);
  SAMPLE_COMM_SetMediaCallback(nullptr, nullptr, nullptr);
  g_sink.packets.clear();
}

}  // namespace
