// Frames along the started pipeline: video input of both sensors, VPSS
// groups with their crop and channels, regions, user picture and output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <list>

#include "media/media_fixture.h"
#include "media/media_isp.h"
#include "media/media_sys.h"
#include "media/media_vi.h"
#include "media/media_vpss_vo.h"
#include "platform/mpp/mpp_rgn.h"
#include "platform/mpp/mpp_sim.h"

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

// The picture source's ramp at (x, y), the same in every frame (away from
// its features).
uint8_t RampY(uint32_t x, uint32_t y) { return static_cast<uint8_t>(48 + (((y & 255) + x) & 255) * 142 / 255); }

uint8_t Y(const MppVideoFrameInfo& f, uint32_t x, uint32_t y) {
  return static_cast<const uint8_t*>(f.frame.virAddr[0])[y * f.frame.stride[0] + x];
}
// V and U of the 2x2 block holding (x, y).
std::pair<uint8_t, uint8_t> VU(const MppVideoFrameInfo& f, uint32_t x, uint32_t y) {
  const uint8_t* c = static_cast<const uint8_t*>(f.frame.virAddr[1]) + (y / 2) * f.frame.stride[1] + (x & ~1u);
  return {c[0], c[1]};
}

class Pipeline : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    cfg_ = SampleViConfig{45, 0, 0, 0, 0, 0, 1};
    ASSERT_NO_FATAL_FAILURE(StartSystemAndVi(&cfg_));
    for (int32_t g = 0; g < 2; ++g) {
      VpssGrpAttr attr{};
      attr.maxWidth = kW;
      attr.maxHeight = kH;
      attr.pixFormat = MPP_PIXEL_YUV_SP420;
      if (g == 1) {
        VpssCropInfo crop{1, VPSS_CROP_ABS_COOR, {320, 310, 1280, 720}};
        ASSERT_EQ(SAMPLE_COMM_VPSS_StartGroupEx(g, &attr, &crop), 0);
      } else {
        ASSERT_EQ(SAMPLE_COMM_VPSS_StartGroup(g, &attr), 0);
      }
    }
    ASSERT_EQ(SAMPLE_COMM_VI_BindVpss(45), 0);
    VpssChnAttr chn{};
    chn.srcFrameRate = chn.dstFrameRate = -1;
    VpssChnMode full{VPSS_CHN_MODE_USER, kW, kH, 0, MPP_PIXEL_YUV_SP420, 1};
    VpssChnMode small{VPSS_CHN_MODE_USER, 1280, 720, 0, MPP_PIXEL_YUV_SP420, 1};
    VpssExtChnAttr ext{1, 640, 360, -1, -1, MPP_PIXEL_YUV_SP420, 1};
    ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, 1, &chn, &full, nullptr), 0);
    ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, 4, nullptr, nullptr, &ext), 0);
    ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(1, 1, &chn, &small, nullptr), 0);
    for (auto gc : {std::pair{0, 1}, std::pair{0, 4}, std::pair{1, 1}}) {
      ASSERT_EQ(HI_MPI_VPSS_SetDepth(gc.first, gc.second, 2), 0);
    }
  }
  void TearDown() override {
    for (auto& h : held_) HI_MPI_VPSS_ReleaseChnFrame(h.first.first, h.first.second, &h.second);
    held_.clear();
    SAMPLE_COMM_VI_StopVi(&cfg_);
    MediaTest::TearDown();
  }

  // Takes a frame and keeps it until the test ends (or Release()).
  const MppVideoFrameInfo* Get(int32_t g, int32_t c, int32_t timeoutMs = 1000) {
    MppVideoFrameInfo f;
    if (HI_MPI_VPSS_GetChnFrame(g, c, &f, timeoutMs * PTZ_TIME_SCALE) != 0) return nullptr;
    held_.push_back({{g, c}, f});
    return &held_.back().second;
  }
  void ReleaseAll() {
    for (auto& h : held_) EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(h.first.first, h.first.second, &h.second), 0);
    held_.clear();
  }
  // The first frame (of up to 30) of a channel for which pred holds.
  const MppVideoFrameInfo* WaitFrame(int32_t g, int32_t c, const std::function<bool(const MppVideoFrameInfo&)>& pred) {
    for (int i = 0; i < 30; ++i) {
      const MppVideoFrameInfo* f = Get(g, c);
      if (f == nullptr) return nullptr;
      if (pred(*f)) return f;
      ReleaseAll();
    }
    return nullptr;
  }

  SampleViConfig cfg_{};
  std::list<std::pair<std::pair<int32_t, int32_t>, MppVideoFrameInfo>> held_;
};

TEST_F(Pipeline, FramesArriveAtTheSensorRateWithRisingTimeStamps) {
  const int kFrames = 12;
  std::vector<uint64_t> pts;
  std::vector<uint32_t> refs;
  std::vector<int64_t> counters;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    const MppVideoFrameInfo* f = Get(0, 1);
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(f->frame.width, kW);
    EXPECT_EQ(f->frame.height, kH);
    EXPECT_EQ(f->frame.pixelFormat, MPP_PIXEL_YUV_SP420);
    EXPECT_GE(f->frame.stride[0], kW);
    pts.push_back(f->frame.pts);
    refs.push_back(f->frame.timeRef);
    counters.push_back(MppPictureReadCounter(f->frame));
    ReleaseAll();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int i = 1; i < kFrames; ++i) {
    EXPECT_GT(pts[i], pts[i - 1]);
    EXPECT_GT(counters[i], counters[i - 1]);
  }
  // Paced in real time: twelve frames cannot come out much faster than the
  // sensor rate allows.  (Frames made late are caught up at once, so the
  // spacing of single stamps says nothing on a loaded machine; how fast the
  // source runs is measured in bench_picture_source, not here.)
  EXPECT_GT(seconds, 0.5 * (kFrames - 3) / 30.0);
  EXPECT_GT(refs.back(), refs.front());
  // Each pipe's tint tells the sensor apart: group 0 is pipe 0, group 1 pipe 1.
  const MppVideoFrameInfo* a = Get(0, 1);
  const MppVideoFrameInfo* b = Get(1, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->frame.width, 1280u);
  EXPECT_EQ(b->frame.height, 720u);
  EXPECT_EQ(VU(*a, 1000, 300), (std::pair<uint8_t, uint8_t>{150, 100}));
  EXPECT_EQ(VU(*b, 600, 100), (std::pair<uint8_t, uint8_t>{100, 160}));
  // The extended channel scales channel 1's picture.
  const MppVideoFrameInfo* e = Get(0, 4);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->frame.width, 640u);
  EXPECT_EQ(e->frame.height, 360u);
  EXPECT_GE(MppPictureReadCounter(e->frame), 0);
}

TEST_F(Pipeline, GroupCropCutsTheSensorPicture) {
  const MppVideoFrameInfo* f = Get(1, 1);
  ASSERT_NE(f, nullptr);
  // Rows above the moving box and below the counter: the ramp, shifted by the crop.
  for (uint32_t y : {0u, 40u, 150u, 250u}) {
    for (uint32_t x : {0u, 333u, 1000u, 1279u}) {
      EXPECT_EQ(Y(*f, x, y), RampY(x + 320, y + 310)) << x << "," << y;
    }
  }
  EXPECT_EQ(MppPictureReadCounter(f->frame), -1);  // the counter lies outside the crop
}

TEST_F(Pipeline, MirrorAndFlipMoveTheMarker) {
  MppRect m = MppPictureMarker(kW, kH);
  uint32_t mx = m.x + m.width / 2, my = m.y + m.height / 2;
  const struct {
    int32_t mirror, flip;
  } cases[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mirror) + "/" + std::to_string(c.flip));
    ViChnAttr attr;
    ASSERT_EQ(HI_MPI_VI_GetChnAttr(0, &attr), 0);
    attr.mirror = c.mirror;
    attr.flip = c.flip;
    ASSERT_EQ(HI_MPI_VI_SetChnAttr(0, &attr), 0);
    uint32_t x = c.mirror ? kW - 1 - mx : mx, y = c.flip ? kH - 1 - my : my;
    const MppVideoFrameInfo* f = WaitFrame(0, 1, [&](const MppVideoFrameInfo& fr) { return Y(fr, x, y) <= 20; });
    ASSERT_NE(f, nullptr);
    for (int o = 0; o < 4; ++o) {
      bool om = o & 1, of = o & 2;
      if (om == (c.mirror != 0) && of == (c.flip != 0)) continue;
      EXPECT_GT(Y(*f, om ? kW - 1 - mx : mx, of ? kH - 1 - my : my), 20) << "orientation " << o;
    }
    EXPECT_EQ(MppPictureReadCounter(f->frame), f->frame.timeRef / 2);
    ReleaseAll();
  }
}

TEST_F(Pipeline, OverlayBitmapShowsInTheChannelAndAsPng) {
  RgnAttr attr{};
  attr.type = RGN_OVERLAYEX;
  attr.overlay = {MPP_PIXEL_ARGB1555, 0x1000, {kW, kH}, 0};
  ASSERT_EQ(HI_MPI_RGN_Create(0, &attr), 0);
  RgnChnAttr chn{};
  chn.show = 1;
  chn.type = RGN_OVERLAYEX;
  chn.overlay = {{0, 0}, 255, 0, 0};
  MppChn vi{MPP_MOD_VI, 0, 0};
  ASSERT_EQ(HI_MPI_RGN_AttachToChn(0, &vi, &chn), 0);
  std::vector<uint16_t> px(static_cast<size_t>(kW) * kH, 0x7fff);  // white, but transparent
  for (uint32_t y = 400; y < 500; ++y) {
    for (uint32_t x = 600; x < 700; ++x) px[y * kW + x] = 0x8000 | (31 << 10);  // opaque red
  }
  RgnBitmap bmp{MPP_PIXEL_ARGB1555, kW, kH, px.data()};
  ASSERT_EQ(HI_MPI_RGN_SetBitMap(0, &bmp), 0);
  uint8_t ry, ru, rv;
  MppRgbToYuv(0xFF0000, &ry, &ru, &rv);
  const MppVideoFrameInfo* f = WaitFrame(0, 1, [&](const MppVideoFrameInfo& fr) { return Y(fr, 650, 450) == ry; });
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Y(*f, 600, 400), ry);
  EXPECT_EQ(Y(*f, 699, 499), ry);
  EXPECT_EQ(VU(*f, 650, 450), (std::pair<uint8_t, uint8_t>{rv, ru}));
  EXPECT_EQ(Y(*f, 599, 450), RampY(599, 450));  // transparent pixels leave the picture
  EXPECT_EQ(Y(*f, 700, 450), RampY(700, 450));
  EXPECT_EQ(VU(*f, 800, 450), (std::pair<uint8_t, uint8_t>{150, 100}));
  // The other sensor's picture has no overlay.
  const MppVideoFrameInfo* g1 = Get(1, 1);
  ASSERT_NE(g1, nullptr);
  EXPECT_NE(Y(*g1, 650 - 320, 450 - 310), ry);

  MppRgnFlushPng();
  std::string png = root_.Read("/sim/osd-region0.png");
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&png](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
           static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), kW);
  EXPECT_EQ(be32(20), kH);
  // The picture's journal names the bitmap it shows, as SetBitMap's trace
  // line numbers it.
  std::string seq;
  for (const std::string& l : MppTraceLines()) {
    size_t at = l.rfind(" seq=");
    if (l.rfind("HI_MPI_RGN_SetBitMap handle=0 ", 0) == 0 && at != std::string::npos) {
      seq = l.substr(at + 5, l.find(' ', at + 1) - at - 5);
    }
  }
  ASSERT_FALSE(seq.empty());
  EXPECT_NE(root_.Read("/sim/osd-region.log").find("handle=0 seq=" + seq + " written\n"), std::string::npos);

  // Detached, the square is gone.
  ASSERT_EQ(HI_MPI_RGN_DetachFromChn(0, &vi), 0);
  ReleaseAll();
  EXPECT_NE(WaitFrame(0, 1, [&](const MppVideoFrameInfo& fr) { return Y(fr, 650, 450) != ry; }), nullptr);
  // Destroyed, the region's picture goes too: nothing shows it any more.
  EXPECT_EQ(HI_MPI_RGN_Destroy(0), 0);
  MppRgnFlushPng();
  EXPECT_FALSE(std::filesystem::exists(root_.File("/sim/osd-region0.png")));
  EXPECT_NE(root_.Read("/sim/osd-region.log").find("handle=0 removed\n"), std::string::npos);
}

// Cover region `handle` made and attached to dst: the outline of the quad
// in the colour, 2 pixels wide.
RgnChnAttr AttachCover(int32_t handle, const MppChn& dst, const RgnQuad& quad, uint32_t color) {
  RgnAttr attr{};
  attr.type = RGN_COVEREX;
  EXPECT_EQ(HI_MPI_RGN_Create(handle, &attr), 0);
  RgnChnAttr box{};
  box.show = 1;
  box.type = RGN_COVEREX;
  box.cover.coverType = RGN_COVER_QUAD;
  box.cover.quad = quad;
  box.cover.color = color;
  box.cover.layer = 2;
  EXPECT_EQ(HI_MPI_RGN_AttachToChn(handle, &dst, &box), 0);
  return box;
}

TEST_F(Pipeline, CoverBoxIsDrawnOnItsChannel) {
  MppChn dst{MPP_MOD_VPSS, 1, 1};
  RgnChnAttr box = AttachCover(2, dst, {0, 2, {{100, 50}, {100, 150}, {300, 50}, {300, 150}}}, 0x00FF00);
  uint8_t gy, gu, gv;
  MppRgbToYuv(0x00FF00, &gy, &gu, &gv);
  const MppVideoFrameInfo* f = WaitFrame(1, 1, [&](const MppVideoFrameInfo& fr) { return Y(fr, 100, 100) == gy; });
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Y(*f, 200, 50), gy);   // top edge
  EXPECT_EQ(Y(*f, 301, 120), gy);  // right edge, 2 wide
  EXPECT_EQ(Y(*f, 200, 151), gy);  // bottom edge
  EXPECT_EQ(Y(*f, 200, 100), RampY(200 + 320, 100 + 310));  // an outline: the inside stays
  // Group 0's channel has no box.
  const MppVideoFrameInfo* g0 = Get(0, 1);
  ASSERT_NE(g0, nullptr);
  EXPECT_EQ(Y(*g0, 100, 300), RampY(100, 300));
  // Hidden, the box is gone from the next pictures.
  box.show = 0;
  ASSERT_EQ(HI_MPI_RGN_SetDisplayAttr(2, &dst, &box), 0);
  ReleaseAll();
  EXPECT_NE(WaitFrame(1, 1, [&](const MppVideoFrameInfo& fr) { return Y(fr, 100, 100) != gy; }), nullptr);
  EXPECT_EQ(HI_MPI_RGN_Destroy(2), 0);
}

// Channels that make the same picture of one frame share it; a channel of
// its own size, or with a region on it, gets its own.
TEST_F(Pipeline, ChannelsOfOneSizeShareTheirPicture) {
  AttachCover(3, MppChn{MPP_MOD_VPSS, 0, 7}, {0, 2, {{10, 10}, {10, 50}, {50, 10}, {50, 50}}}, 0);
  const struct {
    int32_t chn;
    uint32_t w, h;
    bool shares;  // the picture of channel 4 (640x360 of channel 1)
  } cases[] = {{5, 640, 360, true}, {6, 320, 180, false}, {7, 640, 360, false}};
  for (const auto& c : cases) {
    VpssExtChnAttr ext{1, c.w, c.h, -1, -1, MPP_PIXEL_YUV_SP420, 1};
    ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, c.chn, nullptr, nullptr, &ext), 0);
    ASSERT_EQ(HI_MPI_VPSS_SetDepth(0, c.chn, 2), 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chn);
    // A frame of the channel and channel 4's picture of the same frame,
    // both held: the queue that lies behind moves on until they meet.
    MppVideoFrameInfo got[2];
    const int32_t chns[2] = {c.chn, 4};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, chns[i], &got[i], 1000 * PTZ_TIME_SCALE), 0);
    for (int k = 0; k < 20 && got[0].frame.timeRef != got[1].frame.timeRef; ++k) {
      const int behind = got[0].frame.timeRef < got[1].frame.timeRef ? 0 : 1;
      ASSERT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, chns[behind], &got[behind]), 0);
      ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, chns[behind], &got[behind], 1000 * PTZ_TIME_SCALE), 0);
    }
    for (int i = 0; i < 2; ++i) held_.push_back({{0, chns[i]}, got[i]});
    const MppVideoFrameInfo* f = &got[0];
    const MppVideoFrameInfo* base = got[0].frame.timeRef == got[1].frame.timeRef ? &got[1] : nullptr;
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(f->frame.width, c.w);
    EXPECT_EQ(base->frame.phyAddr[0] == f->frame.phyAddr[0], c.shares);
    ReleaseAll();
  }
  EXPECT_EQ(HI_MPI_RGN_Destroy(3), 0);
}

TEST_F(Pipeline, UserPictureIsBlackUntilDisabled) {
  for (int32_t chn : {0, 1}) {
    ViUserPic pic{};
    pic.pub = 1;
    pic.mode = VI_USERPIC_MODE_BGC;
    pic.bgColor = 0;
    ASSERT_EQ(HI_MPI_VI_SetUserPic(chn, &pic), 0);
    ASSERT_EQ(HI_MPI_VI_EnableUserPic(chn), 0);
  }
  auto black = [](const MppVideoFrameInfo& f) {
    return Y(f, 10, 10) == 16 && Y(f, f.frame.width / 2, f.frame.height / 2) == 16 &&
           VU(f, f.frame.width / 2, f.frame.height / 2) == std::pair<uint8_t, uint8_t>{128, 128};
  };
  EXPECT_NE(WaitFrame(0, 1, black), nullptr);
  EXPECT_NE(WaitFrame(1, 1, black), nullptr);
  ASSERT_EQ(HI_MPI_VI_DisableUserPic(0), 0);
  ReleaseAll();
  EXPECT_NE(WaitFrame(0, 1, [](const MppVideoFrameInfo& f) { return MppPictureReadCounter(f.frame) >= 0; }),
            nullptr);
}

TEST_F(Pipeline, OutputShowsGroupZeroAndReceiverMismatchStopsVideo) {
  VoPubAttr pub{0xFF, 0x10, 9};
  ASSERT_EQ(SAMPLE_COMM_VO_StartDev(0, &pub), 0);
  VoVideoLayerAttr layer{{0, 0, kW, kH}, {kW, kH}, 50, MPP_PIXEL_YUV_SP420, 0, 0};
  ASSERT_EQ(SAMPLE_COMM_VO_StartLayer(0, &layer, 1), 0);
  ASSERT_EQ(SAMPLE_COMM_VO_StartChn(0, 0), 0);
  ASSERT_EQ(SAMPLE_COMM_VO_BindVpss(0, 0, 0, 4), 0);
  EXPECT_TRUE(WaitFor([] { return MppVoFrameCount(0, 0) >= 3; }));

  // Receiver 1 reprogrammed with the sub-LVDS block: VI device 1 (MIPI)
  // gets nothing.
  g_s32CurViPipe = 0;
  SampleViConfig cfg = cfg_;
  ASSERT_EQ(SAMPLE_COMM_VI_SetMipiAttr(1, &cfg), 0);
  uint64_t before = MppViChnStats(1).frames;
  EXPECT_TRUE(WaitFor([] { return MppViChnStats(0).frames >= 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // several frame periods of pipe 1
  EXPECT_LE(MppViChnStats(1).frames, before + 1);
  // The right block brings the video back.
  g_s32CurViPipe = 1;
  ASSERT_EQ(SAMPLE_COMM_VI_SetMipiAttr(1, &cfg), 0);
  EXPECT_TRUE(WaitFor([before] { return MppViChnStats(1).frames > before + 3; }));
}

TEST_F(Pipeline, FrameGetAndReleaseErrors) {
  MppVideoFrameInfo f;
  EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(0, 2, &f, 10), MPP_ERR(MPP_MOD_VPSS, MPP_EC_NOT_PERM));  // not enabled
  EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(5, 1, &f, 10), MPP_ERR(MPP_MOD_VPSS, MPP_EC_UNEXIST));
  ASSERT_EQ(HI_MPI_VPSS_SetDepth(1, 1, 0), 0);
  EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(1, 1, &f, 100), MPP_ERR(MPP_MOD_VPSS, MPP_EC_BUF_EMPTY));  // nothing kept
  ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(0, 1, &f, 1000 * PTZ_TIME_SCALE), 0);
  ASSERT_NE(HI_MPI_SYS_Mmap(f.frame.phyAddr[0], f.frame.stride[0] * f.frame.height * 3 / 2), nullptr);
  EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 1, &f), 0);
  EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(0, 1, &f), MPP_ERR(MPP_MOD_VPSS, MPP_EC_ILLEGAL_PARAM));
}

}  // namespace
