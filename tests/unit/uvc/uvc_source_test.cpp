// The UVC video source: format mapping, YUYV packing, source switching, and
// the three producers against the media stand-in brought up as at start-up
// (frames into uvc_cache, decoded at the committed size), their failure
// paths and the sharing of encoder channel 4 with the snapshot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "bringup/media_rig.h"
#include "media/media_snap.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/mpp/mpp_vgs.h"
#include "uvc/frame_cache.h"
#include "uvc/uvc_source.h"
#include "video_probe.h"

namespace {

using ::testing::HasSubstr;

constexpr uint32_t kYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kMjpg = V4L2_PIX_FMT_MJPEG;
constexpr uint32_t kH264 = V4L2_PIX_FMT_H264;

uvc_stream_format Format(uint32_t fcc, uint32_t w, uint32_t h, uint8_t fps = 30) { return {fcc, w, h, fps}; }

// ---- mapping ---------------------------------------------------------------------

TEST(UvcSourceMap, CommittedFormatsToThePlatform) {
  struct Case {
    uvc_stream_format f;
    int32_t payload, picSize, pixelFormat, rcMode, fps;
  } cases[] = {
      {Format(kYuyv, 176, 144), 1002, 0, MPP_PIXEL_YUV_SP422, 0, 30},
      {Format(kYuyv, 1920, 1080), 1002, 17, MPP_PIXEL_YUV_SP422, 0, 30},
      {Format(kMjpg, 320, 240, 25), 1002, 6, MPP_PIXEL_YUV_SP420, 0, 25},
      {Format(kMjpg, 352, 288), 1002, 1, MPP_PIXEL_YUV_SP420, 0, 30},
      {Format(kMjpg, 640, 480), 1002, 7, MPP_PIXEL_YUV_SP420, 0, 30},
      {Format(kH264, 1280, 720, 15), 96, 16, MPP_PIXEL_YUV_SP420, 2, 15},
      {Format(kH264, 1920, 1080, 5), 96, 17, MPP_PIXEL_YUV_SP420, 2, 5},
      {Format(kH264, 800, 600), 96, 16, MPP_PIXEL_YUV_SP420, 2, 30},  // any other width: code 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f.width) + "x" + std::to_string(c.f.height));
    uvc_source_mapping m;
    uvc_source_map(&c.f, &m);
    EXPECT_EQ(m.payload, c.payload);
    EXPECT_EQ(m.picSize, c.picSize);
    EXPECT_EQ(m.pixelFormat, c.pixelFormat);
    EXPECT_EQ(m.rcMode, c.rcMode);
    EXPECT_EQ(m.frameRate, c.fps);
    // Always the committed size (640x480 too, whose code 7 is 640x360).
    EXPECT_EQ(m.size.width, c.f.width);
    EXPECT_EQ(m.size.height, c.f.height);
  }
}

// ---- YUYV packing ------------------------------------------------------------------

TEST(UvcYuyvPack, CutsAtTheLastWholeGroupThatFits) {
  std::vector<uint8_t> y(8 * 2, 1), c(8 * 2, 2), out(64, 0xEE);
  EXPECT_EQ(uvc_pack_yuyv(y.data(), 8, c.data(), 8, 8, 2, out.data(), 64), 32u);
  EXPECT_EQ(uvc_pack_yuyv(y.data(), 8, c.data(), 8, 8, 2, out.data(), 23), 20u);
  EXPECT_EQ(uvc_pack_yuyv(y.data(), 8, c.data(), 8, 8, 2, out.data(), 3), 0u);
}

TEST(UvcYuyvPack, WideRowsAgreeWithThePixelRuleAtEveryCut) {
  // 36 pixels a row: two blocks of the 16-pixel path and a tail of 4.
  const uint32_t w = 36, h = 3, stride = 40;
  std::vector<uint8_t> y(stride * h), c(stride * h);
  for (size_t i = 0; i < y.size(); ++i) {
    y[i] = static_cast<uint8_t>(i * 7 + 1);
    c[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  std::vector<uint8_t> rule;
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t x = 0; x < w; x += 2) {
      const uint8_t* yr = &y[r * stride];
      const uint8_t* cr = &c[r * stride];
      rule.insert(rule.end(), {yr[x], cr[x + 1], yr[x + 1], cr[x]});
    }
  }
  for (uint32_t size : {300u, 216u, 147u, 64u, 30u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> out(size, 0xEE);
    const uint32_t n = uvc_pack_yuyv(y.data(), stride, c.data(), stride, w, h, out.data(), size);
    ASSERT_EQ(n, std::min<uint32_t>(size / 4 * 4, static_cast<uint32_t>(rule.size())));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), std::vector<uint8_t>(rule.begin(), rule.begin() + n));
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == 0xEE; })) << "nothing past the cut";
  }
}

// ---- the rest works on uvc_cache -----------------------------------------------------

class UvcCacheTest : public MediaRig {
 protected:
  void SetUp() override {
    MediaRig::SetUp();
    testing::internal::CaptureStderr();  // the configuration's defaults
    ASSERT_EQ(uvc_cache_create(), 0);
    testing::internal::GetCapturedStderr();
    uvc_ext_src_req = 0;
    uvc_ext_src_cur = 0;
  }
  void TearDown() override {
    uvc_source_stop();
    MppVpssSimMarkCompressed(0, 5, false);
    uvc_cache_destroy();
    uvc_ext_src_req = 0;
    uvc_ext_src_cur = 0;
    MediaRig::TearDown();
  }

  // The filled nodes' bytes, in order; the nodes go back to the free queue.
  static std::vector<std::vector<uint8_t>> Drain() {
    std::vector<std::vector<uint8_t>> out;
    std::shared_ptr<frame_cache> c = uvc_cache_get();
    frame_node_t* node = nullptr;
    while (frame_queue_get(c->ok_queue, &node) == 0) {
      const uint8_t* p = static_cast<const uint8_t*>(node->mem);
      out.emplace_back(p, p + node->used);
      node->used = 0;
      frame_queue_put(c->free_queue, node);
    }
    return out;
  }
  static int Filled() { return uvc_cache_get()->ok_queue->count; }

  // Waits for n filled nodes and takes them.
  static std::vector<std::vector<uint8_t>> Collect(size_t n, int ms = 10000) {
    std::vector<std::vector<uint8_t>> got;
    WaitFor(
        [&] {
          for (auto& f : Drain()) got.push_back(f);
          return got.size() >= n;
        },
        ms);
    return got;
  }
};

// Semi-planar 4:2:2 frame in media memory, its chroma plane away from the
// luma plane (a gap of one page), so only its own address finds it.
struct Nv16 {
  uint32_t phy = 0;
  uint8_t* mem = nullptr;
  MppVideoFrame f{};
  Nv16(uint32_t w, uint32_t h, uint32_t stride) {
    const uint32_t luma = stride * h, gap = 4096;
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&phy, reinterpret_cast<void**>(&mem), "nv16", nullptr, luma + gap + luma), 0);
    f.width = w;
    f.height = h;
    f.pixelFormat = MPP_PIXEL_YUV_SP422;
    f.stride[0] = f.stride[1] = stride;
    f.phyAddr[0] = phy;
    f.phyAddr[1] = phy + luma + gap;
    f.virAddr[0] = mem;
    f.virAddr[1] = mem + luma + gap;
    memset(mem + luma, 0xAA, gap);  // what a reader at stride x height would take
  }
  ~Nv16() { HI_MPI_SYS_MmzFree(phy, mem); }
  uint8_t* Y(uint32_t r) { return static_cast<uint8_t*>(f.virAddr[0]) + r * f.stride[0]; }
  uint8_t* C(uint32_t r) { return static_cast<uint8_t*>(f.virAddr[1]) + r * f.stride[1]; }
};

TEST_F(UvcCacheTest, GoldenYuyvOfAnEightByTwoFrame) {
  Nv16 pic(8, 2, 16);
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t x = 0; x < 8; ++x) {
      pic.Y(r)[x] = static_cast<uint8_t>(0x10 * r + x);         // Y: 00..07, 10..17
      pic.C(r)[x] = static_cast<uint8_t>(0x80 + 0x10 * r + x);  // V U pairs: 80 81 .., 90 91 ..
    }
  }
  uvc_yuv_to_yuyv(&pic.f);
  auto frames = Drain();
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t> golden = {
      0x00, 0x81, 0x01, 0x80, 0x02, 0x83, 0x03, 0x82, 0x04, 0x85, 0x05, 0x84, 0x06, 0x87, 0x07, 0x86,
      0x10, 0x91, 0x11, 0x90, 0x12, 0x93, 0x13, 0x92, 0x14, 0x95, 0x15, 0x94, 0x16, 0x97, 0x17, 0x96,
  };
  EXPECT_EQ(frames[0], golden);
}

TEST_F(UvcCacheTest, OtherFormatsQueueEmptyNodesAndUnmappedFramesNone) {
  Nv16 pic(320, 240, 320);
  MppVideoFrame nv21 = pic.f;
  nv21.pixelFormat = MPP_PIXEL_YUV_SP420;
  uvc_yuv_to_yuyv(&nv21);
  MppVideoFrame unmapped = pic.f;
  unmapped.phyAddr[1] = 0x7FFFFFF0;  // no memory there: nothing is produced
  uvc_yuv_to_yuyv(&unmapped);
  auto frames = Drain();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 0u);
}

// Each producer drops a frame larger than its node whole (a cut frame would
// reach the host as if it were whole) and takes one that fills it exactly;
// the first drop of a stream is said, with the sizes, and a new stream says
// its first again.  A node holds 1843200 bytes by default: 1280x720 YUYV
// exactly, 1920x1080 YUYV not.
TEST_F(UvcCacheTest, AFrameLargerThanItsNodeIsDroppedWholeAndSaidOnceAStream) {
  const uint32_t node = 1843200;
  Nv16 hd(1280, 720, 1280), fullHd(1920, 1080, 1920);
  std::vector<uint8_t> bytes(node + 1, 7);
  auto encoded = [&](uint32_t length) {
    // Two packs, the first with a data offset that is not sent.
    uint8_t head[] = {0xEE, 0xEE, 0xFF, 0xD8};
    MppVencPack packs[2] = {};
    packs[0].addr = head;
    packs[0].len = sizeof head;
    packs[0].offset = 2;
    packs[1].addr = bytes.data();
    packs[1].len = length - 2;
    MppVencStream st{};
    st.packs = packs;
    st.packCount = 2;
    uvc_put_enc_frame(MPP_PT_MJPEG, &st);
  };
  struct Case {
    const char* name;
    std::function<void()> put;
    uint32_t size;  // 0: dropped
  } cases[] = {
      {"encoded, one byte over", [&] { encoded(node + 1); }, 0},
      {"encoded, the node's size", [&] { encoded(node); }, node},
      {"external, one byte over", [&] { uvc_put_ext_frame(0, bytes.data(), node + 1, 1); }, 0},
      {"external, the node's size", [&] { uvc_put_ext_frame(0, bytes.data(), node, 1); }, node},
      {"YUYV 1920x1080", [&] { uvc_yuv_to_yuyv(&fullHd.f); }, 0},
      {"YUYV 1280x720", [&] { uvc_yuv_to_yuyv(&hd.f); }, node},
  };
  // A start begins a stream (its set-up fails here, without the media
  // pipeline, and the frames are put by hand).
  const uvc_stream_format f = Format(kYuyv, 1920, 1080);
  uvc_source_set_format(&f);
  testing::internal::CaptureStdout();
  uvc_source_start();
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put();
    auto frames = Drain();
    if (c.size == 0) {
      EXPECT_TRUE(frames.empty());
    } else {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].size(), c.size);
    }
    EXPECT_EQ(uvc_cache_get()->free_queue->count, 6) << "the node went back";
  }
  const std::string said = "uvc frame of 1843201 bytes dropped: a node holds 1843200\n";
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(out.find("dropped"), out.rfind("dropped")) << "one line for the stream: " << out;
  // The next stream says its first drop again.
  testing::internal::CaptureStdout();
  uvc_source_stop();
  uvc_source_start();
  uvc_yuv_to_yuyv(&fullHd.f);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("uvc frame of 4147200 bytes dropped: a node holds 1843200\n"), std::string::npos) << out;
  EXPECT_TRUE(Drain().empty());
  // Nodes sized for the committed format hold the whole frame.
  uvc_cache_set_node_size(1920 * 1080 * 2);
  uvc_yuv_to_yuyv(&fullHd.f);
  auto frames = Drain();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 4147200u);
  EXPECT_EQ(frames[0][4147200 - 1], fullHd.Y(1079)[1918]) << "the last row is there";
  uvc_cache_set_node_size(1843200);
}

// ---- switching ------------------------------------------------------------------------

TEST_F(UvcCacheTest, SourcesSwitchOnlyAtKeyFrames) {
  // Step: who offers a frame (0 the own encoder, else an external stream),
  // whether it is a key frame, the request in force; taken or dropped, and
  // the source in use after it.
  struct Step {
    int from;
    bool key;
    int req;
    bool taken;
    int cur;
  };
  auto run = [](int32_t payload, const std::vector<Step>& steps) {
    uvc_ext_src_req = 0;
    uvc_ext_src_cur = 0;
    Drain();
    int i = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE("step " + std::to_string(i++));
      uvc_select_ext_source(s.req);
      const uint8_t data[] = {1, 2, 3, 4};
      if (s.from == 0) {
        MppVencPack pack{};
        uint8_t nal[] = {0, 0, 0, 1, static_cast<uint8_t>(s.key ? 0x67 : 0x41), 9, 9};
        pack.addr = nal;
        pack.len = sizeof nal;
        pack.dataType = s.key ? 7 : 1;
        MppVencStream st{};
        st.packs = &pack;
        st.packCount = 1;
        uvc_put_enc_frame(payload, &st);
      } else {
        EXPECT_EQ(uvc_put_ext_frame(s.from, data, sizeof data, s.key), 0);
      }
      EXPECT_EQ(Drain().size(), s.taken ? 1u : 0u);
      EXPECT_EQ(uvc_ext_src_cur.load(), s.cur);
    }
  };
  SCOPED_TRACE("H.264");
  run(MPP_PT_H264, {
                       {0, false, 0, true, 0},    // own stream in use
                       {3, false, 0, false, 0},   // not requested
                       {3, false, 3, false, 0},   // requested, waits for its key frame
                       {0, false, 3, true, 0},    // own frames still go meanwhile
                       {3, true, 3, true, 3},     // taken over at the key frame
                       {0, true, 3, false, 3},    // own frames dropped now
                       {240, true, 3, false, 3},  // another stream: dropped
                       {3, false, 0, true, 3},    // request back to 0: still in use
                       {0, false, 0, false, 3},   // own P frame: dropped
                       {0, true, 0, true, 0},     // own SPS: back
                       {3, true, 0, false, 0},
                   });
  SCOPED_TRACE("MJPEG");
  run(MPP_PT_MJPEG, {
                        {240, true, 240, true, 240},
                        {0, false, 240, false, 240},
                        {0, false, 0, true, 0},  // every MJPEG picture is a key frame
                    });
}

TEST_F(UvcCacheTest, EncodedFrameSkipsDataOffsets) {
  std::vector<uint8_t> a = {0xEE, 0xEE, 0xFF, 0xD8, 1, 2}, b(100, 7);
  MppVencPack packs[2] = {};
  packs[0].addr = a.data();
  packs[0].len = a.size();
  packs[0].offset = 2;
  packs[1].addr = b.data();
  packs[1].len = b.size();
  MppVencStream st{};
  st.packs = packs;
  st.packCount = 2;
  uvc_put_enc_frame(MPP_PT_MJPEG, &st);
  auto frames = Drain();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].size(), 104u);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + 5), (std::vector<uint8_t>{0xFF, 0xD8, 1, 2, 7}));
}

// ---- producers on the media pipeline ---------------------------------------------------------

class UvcSourceTest : public UvcCacheTest {
 protected:
  void SetUp() override {
    UvcCacheTest::SetUp();
    BringUp();
    MppTraceClear();
  }
  void Start(const uvc_stream_format& f) {
    uvc_source_set_format(&f);
    ASSERT_EQ(uvc_source_start(), 0);
  }
  // Starts and collects n frames; when fewer come (a platform failure ends
  // a producer), the source is started again (as a host commits again),
  // with the trace cleared, up to 5 times.
  std::vector<std::vector<uint8_t>> StartAndCollect(const uvc_stream_format& f, size_t n) {
    std::vector<std::vector<uint8_t>> got;
    for (int attempt = 0; attempt < 5 && got.size() < n; ++attempt) {
      uvc_source_stop();
      Drain();
      MppTraceClear();
      Start(f);
      for (auto& frame : Collect(n - got.size(), 3000)) got.push_back(frame);
    }
    return got;
  }
  static size_t Count(const std::string& call) { return Lines(call).size(); }
  // Waits until n calls of call in all have returned an injected failure:
  // the producer has reached them (a fixed pause may end first on a busy host).
  static bool Injected(const std::string& call, uint64_t n) {
    return WaitFor([&] { return MppInjectedFailures(call) >= n; }, 60000);
  }
};

TEST_F(UvcSourceTest, EachFormatGivesFramesOfTheCommittedSize) {
  struct Case {
    uvc_stream_format f;
    const char* probeFormat;
    const char* codec;
  } cases[] = {
      {Format(kMjpg, 640, 480), "mjpeg", "mjpeg"},
      {Format(kH264, 1280, 720, 15), "h264", "h264"},
      {Format(kYuyv, 320, 240), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probeFormat ? c.probeFormat : "yuyv");
    auto frames = StartAndCollect(c.f, 8);
    ASSERT_GE(frames.size(), 8u);
    const std::string size = "size=" + std::to_string(c.f.width) + "x" + std::to_string(c.f.height);
    const int32_t fmt = c.f.fcc == kYuyv ? MPP_PIXEL_YUV_SP422 : MPP_PIXEL_YUV_SP420;
    EXPECT_THAT(Lines("HI_MPI_VPSS_SetExtChnAttr"),
                testing::ElementsAre(HasSubstr("grp=0 chn=5 src=1 " + size + " fps=-1/-1 fmt=" + std::to_string(fmt))));
    if (c.f.fcc == kYuyv) {
      EXPECT_THAT(Lines("HI_MPI_VPSS_SetDepth"), testing::ElementsAre("HI_MPI_VPSS_SetDepth grp=0 chn=5 depth=1 -> 0"));
      EXPECT_EQ(Count("HI_MPI_VENC_CreateChn"), 0u);
      for (auto& f : frames) ASSERT_EQ(f.size(), c.f.width * c.f.height * 2);
      EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_FREE);
    } else {
      const std::string payload = c.f.fcc == kH264 ? "96" : "1002";
      EXPECT_THAT(Lines("HI_MPI_VENC_CreateChn"),
                  testing::ElementsAre(HasSubstr("chn=4 payload=" + payload + " w=" + std::to_string(c.f.width) +
                                                 " h=" + std::to_string(c.f.height))));
      if (c.f.fcc == kH264) {
        EXPECT_THAT(Lines("HI_MPI_VENC_CreateChn")[0], HasSubstr("dst=15"));
      }
      EXPECT_THAT(Lines("HI_MPI_SYS_Bind"), testing::ElementsAre("HI_MPI_SYS_Bind src=(7,0,5) dst=(8,0,4) -> 0"));
      EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_UVC);
      std::vector<uint8_t> all;
      for (auto& f : frames) all.insert(all.end(), f.begin(), f.end());
      ProbeResult r = ProbeBytes(all, c.probeFormat);
      ASSERT_TRUE(r.ok) << r.errors;
      EXPECT_EQ(r.codec, c.codec);
      EXPECT_EQ(r.width, static_cast<int>(c.f.width));
      EXPECT_EQ(r.height, static_cast<int>(c.f.height));
    }
    MppTraceClear();
    EXPECT_EQ(uvc_source_stop(), 0);
    // Only what the source made is undone: VI, its binding and group 0 stay.
    std::vector<std::string> undo;
    for (const std::string& call : Calls()) {
      if (call != "HI_MPI_VENC_RequestIDR") undo.push_back(call);
    }
    if (c.f.fcc == kYuyv) {
      EXPECT_THAT(undo, testing::ElementsAre("HI_MPI_VPSS_DisableChn"));
    } else {
      EXPECT_THAT(undo, testing::ElementsAre("HI_MPI_SYS_UnBind", "HI_MPI_VENC_StopRecvPic", "HI_MPI_VENC_DestroyChn",
                                             "HI_MPI_VPSS_DisableChn"));
    }
    EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_FREE);
    EXPECT_EQ(uvc_source_stop(), 0) << "a second stop does nothing";
    Drain();
  }
}

TEST_F(UvcSourceTest, YuyvPicturePacksTheVpssFrame) {
  auto frames = StartAndCollect(Format(kYuyv, 176, 144), 2);
  ASSERT_GE(frames.size(), 2u);
  // Luma of the YUYV frame read back as a picture: the source's burned-in
  // counter is there, so the frame is whole and in order.
  MppFramePtr pic = MppNewFrame(176, 144);
  ASSERT_NE(pic, nullptr);
  MppVideoFrame& v = pic->info.frame;
  const std::vector<uint8_t>& f = frames.back();
  for (uint32_t r = 0; r < 144; ++r) {
    for (uint32_t x = 0; x < 176; ++x) static_cast<uint8_t*>(v.virAddr[0])[r * v.stride[0] + x] = f[(r * 176 + x) * 2];
  }
  EXPECT_GE(MppPictureReadCounter(v), 0);
}

TEST_F(UvcSourceTest, CompressedFramesGoThroughALinearCopy) {
  MppVpssSimMarkCompressed(0, 5, true);
  auto frames = StartAndCollect(Format(kYuyv, 320, 240), 3);
  ASSERT_GE(frames.size(), 3u);
  for (auto& f : frames) ASSERT_EQ(f.size(), 320u * 240 * 2);
  EXPECT_GE(Count("HI_MPI_VB_CreatePool"), 3u);
  EXPECT_THAT(Lines("HI_MPI_VB_CreatePool")[0], HasSubstr("size=" + std::to_string(320 * 240 * 2) + " count=1"));
  // The engine fails: the job is cancelled, the copy and the frame go back,
  // the thread ends and a stop still completes.
  const uint64_t failed = MppInjectedFailures("HI_MPI_VGS_EndJob");
  MppInjectFailure("HI_MPI_VGS_EndJob", MPP_ERR(MPP_MOD_VGS, MPP_EC_NOT_SUPPORT), -1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Injected("HI_MPI_VGS_EndJob", failed + 1));
  Drain();  // what was filled before the failure
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Filled(), 0) << "the thread has ended";
  EXPECT_EQ(uvc_source_stop(), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("HI_MPI_VGS_EndJob failed\n"));
  EXPECT_EQ(Count("HI_MPI_VB_CreatePool"), Count("HI_MPI_VB_DestroyPool"));
}

TEST_F(UvcSourceTest, YuyvThreadWaitsThroughLateFramesAndEndsOnAFailure) {
  ASSERT_GE(StartAndCollect(Format(kYuyv, 320, 240), 1).size(), 1u);
  // Frames late for a while (each wait times out): the stream goes on.
  const uint64_t failed = MppInjectedFailures("HI_MPI_VPSS_GetChnFrame");
  MppInjectFailure("HI_MPI_VPSS_GetChnFrame", MPP_ERR(MPP_MOD_VPSS, MPP_EC_BUF_EMPTY), 15);
  EXPECT_TRUE(Injected("HI_MPI_VPSS_GetChnFrame", failed + 15));
  Drain();
  EXPECT_GE(Collect(3).size(), 3u) << "frames again after the late ones";
  // Another failure ends the thread until the next start; a stop still completes.
  MppInjectFailure("HI_MPI_VPSS_GetChnFrame", MPP_ERR(MPP_MOD_VPSS, MPP_EC_NOT_PERM), 1);
  EXPECT_TRUE(Injected("HI_MPI_VPSS_GetChnFrame", failed + 16));
  Drain();  // what was filled before the failure
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Filled(), 0) << "no frames until the next start";
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(uvc_source_stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_GE(StartAndCollect(Format(kYuyv, 320, 240), 1).size(), 1u) << "the next start captures again";
}

TEST_F(UvcSourceTest, EncoderThreadEndsOnAPlatformErrorAndStopIsPrompt) {
  Start(Format(kMjpg, 352, 288));
  ASSERT_GE(Collect(1).size(), 1u);
  // A failed release ends the thread (its pack descriptors are freed).
  const uint64_t failed = MppInjectedFailures("HI_MPI_VENC_ReleaseStream");
  MppInjectFailure("HI_MPI_VENC_ReleaseStream", MPP_ERR(MPP_MOD_VENC, MPP_EC_NOT_PERM), 1);
  EXPECT_TRUE(Injected("HI_MPI_VENC_ReleaseStream", failed + 1));
  Drain();  // what was filled before the failure
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Filled(), 0);
  uvc_source_stop();
  // A running thread is not waited for through its 2 s wait.
  Start(Format(kMjpg, 352, 288));
  ASSERT_GE(Collect(1).size(), 1u);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(uvc_source_stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

TEST_F(UvcSourceTest, FailedSetUpUndoesItsStepsAndLeavesChannelFourAlone) {
  const int32_t err = MPP_ERR(MPP_MOD_VENC, MPP_EC_NOT_PERM);
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"HI_MPI_VPSS_EnableChn", "[__SAMPLE_VENC_NORMALP_CLASSIC]-265: Enable vpss chn failed!"},
      {"HI_MPI_VENC_CreateChn", "[__SAMPLE_VENC_NORMALP_CLASSIC]-289: Start Venc failed!"},
      {"HI_MPI_SYS_Bind", "[__SAMPLE_VENC_NORMALP_CLASSIC]-297: Start Venc failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    MppTraceClear();
    MppInjectFailure(c.call, err, 1);
    const uvc_stream_format f = Format(kMjpg, 640, 480);
    uvc_source_set_format(&f);
    testing::internal::CaptureStdout();
    EXPECT_NE(uvc_source_start(), 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message));
    MppClearFailures();
    EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_FREE);
    MppVencChnStat st;
    EXPECT_NE(HI_MPI_VENC_Query(4, &st), 0) << "channel 4 is gone";
    EXPECT_EQ(Count("HI_MPI_VPSS_EnableChn"), Count("HI_MPI_VPSS_DisableChn") + (c.call[7] == 'V' && c.call[8] == 'P'));
    // The stop after it touches nothing: a snapshot may hold channel 4 by then.
    ASSERT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_SNAPSHOT, 0), 0);
    MppTraceClear();
    EXPECT_EQ(uvc_source_stop(), 0);
    EXPECT_TRUE(Calls().empty()) << Calls()[0];
    SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_SNAPSHOT);
  }
  Start(Format(kMjpg, 640, 480));
  EXPECT_GE(Collect(1).size(), 1u) << "the next start works";
}

TEST_F(UvcSourceTest, SnapshotIsRefusedWhileChannelFourStreamsAndWorksAfter) {
  Start(Format(kH264, 640, 480));
  ASSERT_GE(Collect(1).size(), 1u);
  std::vector<uint8_t> buf(1 << 20);
  std::atomic<int> snapped{-1};
  testing::internal::CaptureStdout();
  std::thread snap([&] { snapped = CaptureSnapJpeg(&ctx_, 0, buf.data(), static_cast<int>(buf.size())); });
  auto during = Collect(5);
  snap.join();
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("venc chn 4 busy, snapshot refused"));
  EXPECT_EQ(snapped.load(), 0);
  EXPECT_GE(during.size(), 5u) << "the stream goes on";
  EXPECT_EQ(uvc_source_stop(), 0);
  ctx_.s32SnapSize = 480;
  int len = 0;
  for (int attempt = 0; attempt < 3 && len <= 0; ++attempt) {
    len = CaptureSnapJpeg(&ctx_, 0, buf.data(), static_cast<int>(buf.size()));
  }
  EXPECT_GT(len, 0);
}

}  // namespace
