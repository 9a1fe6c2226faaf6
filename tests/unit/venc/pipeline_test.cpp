// The whole road of a frame on the stand-in platform: sensor picture -> VI ->
// VPSS -> encoder channel -> encoder stream thread -> stream sink, with the
// processing layout of the media bring-up (group 0: channel 1 full size,
// channel 4 extended from it).
#include <condition_variable>
#include <mutex>

#include "media/media_fixture.h"
#include "media/media_sys.h"
#include "media/media_vi.h"
#include "media/media_vpss_vo.h"
#include "media/sample_comm_venc_stream.h"
#include "venc_fixture.h"
#include "test_time.h"

namespace {

// Shared between the sink, which runs on the stream thread, and the test thread. Every access
// takes the lock, and each packet appended wakes the waiter.
struct Collected {
  std::mutex lock;
  std::condition_variable cv;
  std::map<int, std::vector<std::vector<uint8_t>>> packets;  // by channel
} g_collected;

// Copies len bytes, the header included, into the channel's list while holding the lock, then
// wakes waiters. The stream thread gets 0 back.
int Collect(int chn, ENC_H26x_FRAME_INFO* pkt, int len) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pkt);
  std::lock_guard<std::mutex> g(g_collected.lock);
  g_collected.packets[chn].emplace_back(p, p + len);
  g_collected.cv.notify_all();
  return 0;
}

class EncodePipeline : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // The same 45 is passed to SAMPLE_COMM_VI_BindVpss below. cfg_ is kept so TearDown can stop VI
    // with it.
    cfg_ = SampleViConfig{45, 0, 0, 0, 0, 0, 0};
    ASSERT_NO_FATAL_FAILURE(StartSystemAndVi(&cfg_));
    VpssGrpAttr attr{};
    attr.maxWidth = 1920;
    attr.maxHeight = 1080;
    attr.pixFormat = MPP_PIXEL_YUV_SP420;
    ASSERT_EQ(SAMPLE_COMM_VPSS_StartGroup(0, &attr), 0);
    ASSERT_EQ(SAMPLE_COMM_VI_BindVpss(45), 0);
    VpssChnAttr chn{};
    chn.srcFrameRate = chn.dstFrameRate = -1;
    VpssChnMode full{VPSS_CHN_MODE_USER, 1920, 1080, 0, MPP_PIXEL_YUV_SP420, 1};
    VpssExtChnAttr ext{1, 1920, 1080, -1, -1, MPP_PIXEL_YUV_SP420, 1};
    // Channel 1 is enabled before channel 4 because channel 4 is extended from it.
    ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, 1, &chn, &full, nullptr), 0);
    ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, 4, nullptr, nullptr, &ext), 0);
    // Packets left from an earlier test are cleared under the lock before the sink is registered.
    std::lock_guard<std::mutex> g(g_collected.lock);
    g_collected.packets.clear();
    SAMPLE_COMM_SetMediaCallback(Collect, nullptr, nullptr);
  }
  void TearDown() override {
    // The stream thread is halted first, so it is no longer running while the started flags and
    // the callback are reset.
    SAMPLE_COMM_VENC_HaltStreamTrd();
    for (auto& f : g_abVencChnStarted) f = 0;
    SAMPLE_COMM_SetMediaCallback(nullptr, nullptr, nullptr);
    SAMPLE_COMM_VI_StopVi(&cfg_);
    MediaTest::TearDown();
  }

  // Creates the channel, starts reception, binds the processing channel to it and marks it started
  // so the stream thread serves it. An ASSERT failing here returns only from this helper, which is
  // why callers wrap it.
  static void StartEncoder(int chn, const MppVencChnAttr& attr, int grp, int vpssChn) {
    ASSERT_EQ(HI_MPI_VENC_CreateChn(chn, &attr), 0);
    ASSERT_EQ(HI_MPI_VENC_StartRecvPic(chn), 0);
    MppChn src{MPP_MOD_VPSS, grp, vpssChn}, dst{MPP_MOD_VENC, 0, chn};
    ASSERT_EQ(HI_MPI_SYS_Bind(&src, &dst), 0);
    g_abVencChnStarted[chn] = 1;
  }

  SampleViConfig cfg_{};
};

// Channel 0 (H.264 1080p) and channel 2 (H.265 640x360, scaled from the
// same processing channel) deliver packets whose first is a key frame
// starting with the parameter sets; each stream decodes at its size and
// frame rate; a snapshot channel on processing channel 1 gives one JPEG.
TEST_F(EncodePipeline, CameraStreamsAndSnapshotDecode) {
  StartEncoder(0, H26xAttr(MPP_PT_H264, 1920, 1080, 0, 30, 30, 2000), 0, 4);
  // Source rate 30 with destination 15, so this channel takes one of every two pictures arriving
  // on processing channel 4.
  StartEncoder(2, H26xAttr(MPP_PT_H265, 640, 360, 0, 15, 15, 1000, 30), 0, 4);
  ASSERT_EQ(SAMPLE_COMM_VENC_LaunchStreamTrd(4), 0);
  const size_t kFrames = 8;
  {
    std::unique_lock<std::mutex> g(g_collected.lock);
    // The predicate is checked under the lock. The test fails if either channel has fewer than
    // kFrames packets when the scaled 20 s runs out.
    ASSERT_TRUE(g_collected.cv.wait_for(g, TestScaled(std::chrono::seconds(20)), [&] {
      return g_collected.packets[0].size() >= kFrames && g_collected.packets[2].size() >= kFrames;
    }));
  }
  SAMPLE_COMM_VENC_HaltStreamTrd();
  struct {
    int chn;
    const char* format;
    int w, h;
    const char* rate;
    int firstType;
  } streams[] = {{0, "h264", 1920, 1080, "30/1", 7}, {2, "hevc", 640, 360, "15/1", 32}};
  for (auto& s : streams) {
    std::vector<std::vector<uint8_t>> pk;
    {
      std::lock_guard<std::mutex> g(g_collected.lock);
      pk = g_collected.packets[s.chn];
    }
    ASSERT_GE(pk.size(), kFrames);
    // Byte 2 of the 12-byte header is the key flag.
    EXPECT_EQ(pk[0][2], 1) << s.chn;
    EXPECT_EQ(NalTypeAt(pk[0].data() + 12, s.chn == 2), s.firstType);
    std::vector<uint8_t> stream;
    uint64_t last = 0;
    for (auto& p : pk) {
      const uint64_t pts = EncFrameGetPts(reinterpret_cast<const ENC_H26x_FRAME_INFO*>(p.data()));
      // last starts at 0, so the first time stamp must be above 0 and each later one above the one
      // before.
      EXPECT_GT(pts, last) << s.chn;
      last = pts;
      // The payloads, without their headers, are joined into one elementary stream so the probe
      // can decode it.
      stream.insert(stream.end(), p.begin() + 12, p.end());
    }
    ProbeResult r = ProbeBytes(stream, s.format);
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(r.width, s.w);
    EXPECT_EQ(r.height, s.h);
    EXPECT_EQ(r.frames, static_cast<int>(pk.size()));
    EXPECT_EQ(r.frameRate, s.rate);
  }

  // Snapshot: one picture from processing channel 1, got waiting without limit.
  MppVencChnAttr jpeg = JpegAttr(1920, 1080, false);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(4, &jpeg), 0);
  MppChn src{MPP_MOD_VPSS, 0, 1}, dst{MPP_MOD_VENC, 0, 4};
  ASSERT_EQ(HI_MPI_SYS_Bind(&src, &dst), 0);
  // A limited start takes exactly one picture and then stops receiving by itself.
  MppVencRecvPicParam one = {1};
  ASSERT_EQ(HI_MPI_VENC_StartRecvPicEx(4, &one), 0);
  // Returns 1 only when the descriptor becomes readable, meaning a frame is waiting, within 2000
  // ms.
  struct pollfd pfd = {HI_MPI_VENC_GetFd(4), POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 2000), 1);
  MppVencChnStat st;
  ASSERT_EQ(HI_MPI_VENC_Query(4, &st), 0);
  // The pack array is sized from Query. Because poll has already seen a frame, the unlimited wait
  // in GetStream returns straight away.
  std::vector<MppVencPack> packs(st.curPacks);
  MppVencStream s = {packs.data(), st.curPacks, 0, 0, 0, 0};
  ASSERT_EQ(HI_MPI_VENC_GetStream(4, &s, -1), 0);
  std::vector<uint8_t> picture;
  // Each pack is copied from addr + offset up to len, which leaves out its data offset.
  for (uint32_t i = 0; i < s.packCount; ++i) picture.insert(picture.end(), packs[i].addr + packs[i].offset, packs[i].addr + packs[i].len);
  ASSERT_EQ(HI_MPI_VENC_ReleaseStream(4, &s), 0);
  ASSERT_EQ(HI_MPI_VENC_StopRecvPic(4), 0);
  ASSERT_EQ(HI_MPI_VENC_DestroyChn(4), 0);
  ProbeResult r = ProbeBytes(picture, "jpeg_pipe");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.height, 1080);
}

}  // namespace
