// The image-tuning glue and control dispatcher against the image-tuning and
// media stand-ins: which tuning calls each setting makes, lens positions,
// the white-balance file, power mode, mount/mirror/flip, the OSD overlay and
// the tracking boxes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/isp_tune.h"
#include "app/osd_region.h"
#include "app/alg_link.h"
#include "app/isp_tune.h"
#include "app/mcu_link.h"
#include "app/osd_region.h"
#include "app/snapshot.h"
#include "media/audio.h"
#include "media/media_fixture.h"
#include "platform/mpp/mpp_rgn.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/mpp/mpp_vi.h"
#include "platform/tune/tune_sim.h"
#include "src/cam_api.h"
#include "ui/ui.h"

using testing::ElementsAre;
using testing::HasSubstr;
using CallList = std::vector<std::string>;

namespace {

const std::string kUpdate = "WVD_UpdateParam 0";

class TuneGlue : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    ctx_.s32ViCount = 2;
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    ctx_.s32CustomerVariant = 0;
    saved_ = g_pAppContext;
    g_pAppContext = &ctx_;
    TuneSimReset();
    IspTuneResetState();
    OsdResetState();
    isp_attr_init();
    IspModuleInit();
    TuneSimClear();
  }
  void TearDown() override {
    g_pAppContext = saved_;
    IspTuneResetState();
    OsdResetState();
    MediaTest::TearDown();
  }

  static int32_t Write(int32_t id, int32_t value) {
    cam_control_value item = {id, value};
    return IspControlDispatch(&item, CAM_HOST_OP_SET);
  }
  static int32_t Read(int32_t id, int32_t* value) {
    cam_control_value item = {id, *value};
    int32_t rc = IspControlDispatch(&item, CAM_HOST_OP_GET);
    *value = item.value;
    return rc;
  }

  // The media system with two video input channels whose attributes are set.
  static void StartVi() {
    MppVbConf conf{};
    conf.maxPoolCnt = 16;
    conf.commPool[0] = {1u << 20, 2, ""};
    ASSERT_EQ(HI_MPI_VB_SetConf(&conf), 0);
    ASSERT_EQ(HI_MPI_VB_Init(), 0);
    MppSysConf sys{16};
    ASSERT_EQ(HI_MPI_SYS_SetConf(&sys), 0);
    ASSERT_EQ(HI_MPI_SYS_Init(), 0);
    ViChnAttr attr{};
    attr.capRect = {0, 0, 1920, 1080};
    attr.destSize = {1920, 1080};
    attr.pixFormat = MPP_PIXEL_YUV_SP420;
    attr.srcFrameRate = attr.dstFrameRate = -1;
    ASSERT_EQ(HI_MPI_VI_SetChnAttr(0, &attr), 0);
    ASSERT_EQ(HI_MPI_VI_SetChnAttr(1, &attr), 0);
  }
  static std::pair<int, int> MirrorFlip(int chn) {
    ViChnAttr attr{};
    EXPECT_EQ(HI_MPI_VI_GetChnAttr(chn, &attr), 0);
    return {attr.mirror, attr.flip};
  }

  CAppContext ctx_;
  CAppContext* saved_ = nullptr;
};

TEST_F(TuneGlue, StartUpRecordsAndOrder) {
  TuneSimReset();
  ctx_.s32DeviceType = DEVICE_TYPE_PIM;
  isp_attr_init();
  IspModuleInit();
  CallList lines = TuneSimLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "WVD_SetRemoveCur 0 0");
  EXPECT_THAT(lines[1], HasSubstr("Morvant_ISP_Module_Init 0 1 4 0"));
  EXPECT_THAT(lines[2], HasSubstr("Morvant_ISP_Module_Init 1 2 4 1 84"));
  EXPECT_EQ(lines[3], "WVD_SetBWImgFlag 1 1");
  EXPECT_EQ(lines[4], "WVD_SetKernelIn 0 1");
  EXPECT_EQ(lines[5], "WVD_GetISPVersion 0 -> 0");
  EXPECT_STREQ(cam_get_isp_version(), "V1.0.0");
  EXPECT_STRNE(cam_get_isp_build(), "");
  const IspModuleAttr* p1 = IspModuleAttrOfPipe(1);
  EXPECT_EQ(p1->u32Word[76], 5u);
  EXPECT_EQ(p1->u32Word[77], 12u);
  EXPECT_EQ(IspModuleAttrOfPipe(2), nullptr);
}

TEST_F(TuneGlue, WritesMakeTheirTuningCalls) {
  struct Case {
    int32_t id;
    int32_t value;
    CallList calls;
  };
  const Case cases[] = {
      {21, 0x105, {"WVD_SetSharpness 0 5", kUpdate}},
      {25, 9, {"WVD_SetHue 0 9", kUpdate}},
      {39, 1, {"WVD_SetAntiFlicker 0 1", "WVD_SetAntiFlicker 1 1", "WVD_UpdateParam 1", kUpdate}},
      {41, 300, {"WVD_SetManualRGain 0 300", kUpdate}},
      {84, 0x107, {"WVD_SetBrightness 1 7", "WVD_UpdateParam 1", kUpdate}},
      {163, 0x12345, {"WVD_SetOPRGain 0 9029", kUpdate}},
      {196, 0x305, {"WVD_SetZoomAct 0 2 6", kUpdate}},
      {196, 0x3FF, {"WVD_SetZoomAct 0 2 0", kUpdate}},  // speed wraps to 0, as the protocol defines
      {196, 0x205, {"WVD_SetZoomAct 0 3 6", kUpdate}},
      {196, 0x100, {"WVD_SetZoomAct 0 0 0", kUpdate}},
      {202, 0x301, {"WVD_SetFocusAct 0 2 2", kUpdate}},
      {203, 0x2FF, {"WVD_SetFocusAct 0 3 0", kUpdate}},
      {207, static_cast<int32_t>(0xFFF0FFF1u), {"WVD_SetZoomFocusPos 0 -16 8 -15", kUpdate}},
      {73, 5, {"WVD_SetAFRange 0 3", kUpdate}},
      {73, 21, {"WVD_SetAFRange 0 4", kUpdate}},
      {73, 6, {"WVD_SetAFRange 0 1", kUpdate}},
      {71, 0, {"WVD_SetFocusMode 0 3", kUpdate}},
      {71, 1, {"WVD_SetFocusMode 0 2", kUpdate}},
      {71, 7, {kUpdate}},
      {76, 1, {"WVD_SetDigitalZoomMode 0 1", kUpdate}},
      {76, 2, {"WVD_SetDigitalZoomMode 0 0", kUpdate}},
      {195, 1000, {"WVD_SetZoomPos 0 1000 8", kUpdate}},
      {197, 0xFE, {"WVD_SetAFExpMin 0 -2", kUpdate}},
      {199, 4, {"WVD_SetCradleState 0 1", kUpdate}},
      {199, 2, {"WVD_SetCradleState 0 0", kUpdate}},
      {201, 1, {"WVD_SetZoomAct 0 0 0", kUpdate}},
      {206, 1, {"WVD_SetOPTFocus 0 2", kUpdate}},
      {240, 0x020100, {"WVD_SetZoomPos 0 256 3", kUpdate}},
      {240, 0xFF0010, {"WVD_SetZoomPos 0 16 0", kUpdate}},
      {40, 3, {"WVD_SetWbMode 0 0", kUpdate}},  // no calibration file
      {40, 1, {"WVD_SetWbMode 0 1", kUpdate}},
      {7, 3, {kUpdate}},
      {999, 1, {kUpdate}},
      {208, 2, {"WVD_SetCorrectionState 0 2 1"}},
      {208, 7, {}},
      {19, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.value);
    TuneSimClear();
    EXPECT_EQ(Write(c.id, c.value), 0);
    EXPECT_EQ(TuneSimLines(), c.calls);
  }
  EXPECT_EQ(TuneSimCommitted(0, "WVD_SetSharpness"), 5);
}

TEST_F(TuneGlue, LdcLevelAndAFailedTuningCall) {
  EXPECT_EQ(Write(134, 0x103), 0);
  EXPECT_EQ(ldc_level.load(), 3);
  TuneSimInjectFailure("WVD_SetGamma", -5, 1);
  TuneSimClear();
  EXPECT_EQ(Write(88, 2), -5);
  EXPECT_THAT(TuneSimLines(), ElementsAre("WVD_SetGamma 0 2", kUpdate));
}

TEST_F(TuneGlue, ReadsAnswerFromTheLibrary) {
  int32_t v = 1234;
  EXPECT_EQ(Read(21, &v), -1);  // not a read the dispatcher serves
  EXPECT_EQ(v, 1234);
  Write(163, 300);
  Write(167, 260);
  Write(164, 310);
  for (auto [id, want] : {std::pair{163, 300}, {167, 260}, {164, 310}}) {
    ASSERT_EQ(Read(id, &v), 0);
    EXPECT_EQ(v, want) << id;
  }
  // A setter without its commit does not take effect.
  WVD_SetOPRGain(IspModuleAttrOfPipe(0), 77);
  ASSERT_EQ(Read(163, &v), 0);
  EXPECT_EQ(v, 300);
}

TEST_F(TuneGlue, LensPositionsTravelToTheirTargets) {
  const int kZoom = 4000, kFocus = 1500;
  Write(207, kZoom << 16 | kFocus);
  int32_t zoom = 0, focus = 0, both = 0, zoomMoving = -1, focusMoving = -1;
  ASSERT_EQ(Read(195, &zoom), 0);
  EXPECT_LT(zoom, kZoom);  // a lens takes time to get there
  // Zoom Stop and Focus Stop read the moving flags, as targets poll them.
  ASSERT_EQ(Read(201, &zoomMoving), 0);
  ASSERT_EQ(Read(204, &focusMoving), 0);
  EXPECT_EQ(zoomMoving, 1);
  EXPECT_EQ(focusMoving, 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((zoomMoving != 0 || focusMoving != 0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Read(201, &zoomMoving);
    Read(204, &focusMoving);
  }
  // Standing means arrived.
  Read(195, &zoom);
  Read(205, &focus);
  EXPECT_EQ(zoom, kZoom);
  EXPECT_EQ(focus, kFocus);
  ASSERT_EQ(Read(207, &both), 0);
  EXPECT_EQ(both, kZoom << 16 | kFocus);
  // Zooming wide, then stopping, leaves it between the ends.
  Write(196, 0x207);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Write(201, 0);
  Read(195, &zoom);
  EXPECT_LT(zoom, kZoom);
  Read(201, &zoomMoving);
  EXPECT_EQ(zoomMoving, 0);
  int32_t later = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Read(195, &later);
  EXPECT_EQ(later, zoom);
}

TEST_F(TuneGlue, OnePushCalibrationRoundTripsThroughTheFile) {
  Write(43, 1);   // measure
  Write(43, 0);   // done: the measured gains become the calibration
  std::string file = root_.Read(kWbFile);
  ASSERT_EQ(file.size(), 32u);
  WbFileRecord saved;
  memcpy(&saved, file.data(), sizeof saved);
  EXPECT_EQ(saved.u16RGain, 0x1A0);
  EXPECT_EQ(saved.u16GGain, 0x100);
  EXPECT_EQ(saved.u16G2Gain, 0x100);
  EXPECT_EQ(saved.u16BGain, 0x1C0);
  EXPECT_EQ(saved.u16Ccm[0], 0x1C0);

  // A fresh library: mode 3 loads the calibration before the mode.
  TuneSimReset();
  isp_attr_init();
  IspModuleInit();
  TuneSimClear();
  Write(40, 3);
  CallList lines = TuneSimLines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "WVD_SetOPRGain 0 416");
  EXPECT_EQ(lines[1], "WVD_SetOPGGain 0 256");
  EXPECT_EQ(lines[2], "WVD_SetOPGGain 0 256");
  EXPECT_EQ(lines[3], "WVD_SetOPBGain 0 448");
  EXPECT_THAT(lines[4], HasSubstr("WVD_SetOPCCM 0 448 "));
  EXPECT_EQ(lines[5], "WVD_SetWbMode 0 3");
  int32_t r = 0;
  Read(163, &r);
  EXPECT_EQ(r, 0x1A0);

  // "Factory Default" removes it: mode 3 falls back to mode 0.
  EXPECT_EQ(Write(19, 1), 0);
  EXPECT_FALSE(std::filesystem::exists(root_.File(kWbFile)));
}

TEST_F(TuneGlue, ShortOrLongCalibrationFileFallsBack) {
  for (size_t size : {size_t{10}, size_t{33}}) {
    root_.Write(kWbFile, std::string(size, '\x01'));
    WbFileRecord r;
    EXPECT_EQ(LoadWbFile(&r), -1) << size;
    TuneSimClear();
    Write(40, 3);
    EXPECT_THAT(TuneSimLines(), ElementsAre("WVD_SetWbMode 0 0", kUpdate)) << size;
  }
}

TEST_F(TuneGlue, PowerModeReportsAndRetriesAFailure) {
  StartVi();
  EXPECT_EQ(Write(0, 1), 0);
  EXPECT_EQ(g_s32IspPowerMode.load(), 1);
  MppInjectFailure("HI_MPI_VI_EnableUserPic", 0x1234, 1);
  EXPECT_EQ(Write(0, 0), 0x1234);
  EXPECT_EQ(g_s32IspPowerMode.load(), 1);  // not applied, so not stored
  MppTraceClear();
  EXPECT_EQ(Write(0, 0), 0);  // the retry applies it
  EXPECT_EQ(g_s32IspPowerMode.load(), 0);
  CallList trace = MppTraceLines();
  int enables = 0;
  for (const std::string& l : trace) enables += l.rfind("HI_MPI_VI_EnableUserPic", 0) == 0;
  EXPECT_EQ(enables, 2);  // both pipes
  EXPECT_EQ(Write(0, 0), 0);
  EXPECT_EQ(Write(0, 2), -1);
  EXPECT_EQ(g_s32IspPowerMode.load(), 0);
}

TEST_F(TuneGlue, MountMirrorAndFlipReadBackFromTheVideoInput) {
  StartVi();
  EXPECT_EQ(Write(5, 1), 0);
  EXPECT_EQ(MirrorFlip(0), std::make_pair(1, 1));
  EXPECT_EQ(MirrorFlip(1), std::make_pair(1, 1));
  EXPECT_EQ(Write(5, 1), 0);  // same mode: the mirror flag stays
  EXPECT_EQ(MirrorFlip(0), std::make_pair(1, 1));
  EXPECT_EQ(Write(5, 0), 0);
  EXPECT_EQ(MirrorFlip(0), std::make_pair(0, 0));
  // Alternating mirror modes invert the flag every time; flip stays.
  EXPECT_EQ(Write(132, 1), 0);
  EXPECT_EQ(MirrorFlip(1), std::make_pair(0, 1));
  for (int mode : {1, 0, 1}) {
    int before = MirrorFlip(0).first;
    EXPECT_EQ(Write(129, mode), 0);
    EXPECT_EQ(MirrorFlip(0), std::make_pair(!before ? 1 : 0, 1));
  }
  MppInjectFailure("HI_MPI_VI_GetChnAttr", 0x99, 1);
  EXPECT_EQ(Write(132, 0), -1);
}

// ---- OSD overlay and tracking boxes ---------------------------------------------

class Osd : public TuneGlue {
 protected:
  void SetUp() override {
    TuneGlue::SetUp();
    StartVi();
    InitOsdSurface(1920, 1080);
    MppTraceClear();
  }
  static bool RegionExists(uint32_t handle) {
    RgnAttr attr;
    return HI_MPI_RGN_GetAttr(handle, &attr) == 0;
  }
};

// Menu Mode on pauses tracking only when it runs, and off resumes only
// what the menu paused.
std::vector<std::pair<int, int>> g_trackCalls;
int WatchTrackParam(int key, int value) {
  g_trackCalls.emplace_back(key, value);
  return 0;
}

TEST_F(Osd, MenuModePausesAndResumesTracking) {
  g_pfnMenuTrackParam = WatchTrackParam;
  g_trackCalls.clear();
  using Calls = std::vector<std::pair<int, int>>;
  ctx_.s32TrackState = 1;
  EXPECT_EQ(Write(1, 1), 0);
  EXPECT_EQ(g_trackCalls, (Calls{{1, 0}}));
  EXPECT_EQ(Write(1, 0), 0);
  EXPECT_EQ(g_trackCalls, (Calls{{1, 0}, {1, 1}}));
  EXPECT_EQ(Write(1, 0), 0);  // nothing paused any more
  EXPECT_EQ(g_trackCalls.size(), 2u);
  // Tracking off: the menu neither pauses nor later resumes it.
  ctx_.s32TrackState = 0;
  EXPECT_EQ(Write(1, 1), 0);
  ctx_.s32TrackState = 1;
  EXPECT_EQ(Write(1, 0), 0);
  EXPECT_EQ(g_trackCalls.size(), 2u);
  g_pfnMenuTrackParam = AlgSetEtcTmpParam;
}

TEST_F(Osd, SurfaceOperationsFollowTheOsdSwitch) {
  std::vector<uint16_t> pixels(1920 * 1080, 0);
  ui_surface* s = GetOsdSurface();
  EXPECT_EQ(s->format, 6);
  EXPECT_EQ(s->ops->create(s), 0);  // off: nothing made
  EXPECT_EQ(s->ops->set_bitmap(s, 0, pixels.data()), 0);
  EXPECT_FALSE(RegionExists(0));
  EXPECT_TRUE(MppTraceLines().empty());

  EXPECT_EQ(Write(1, 1), 0);  // "Menu Mode" on
  ASSERT_TRUE(RegionExists(0));
  RgnChnAttr attr;
  MppChn vi = {MPP_MOD_VI, 0, 0};
  ASSERT_EQ(HI_MPI_RGN_GetDisplayAttr(0, &vi, &attr), 0);
  EXPECT_EQ(attr.overlay.fgAlpha, 255u);
  MppTraceClear();
  EXPECT_EQ(s->ops->set_bitmap(s, 1, pixels.data()), 0);  // only index 0 is shown
  EXPECT_TRUE(MppTraceLines().empty());
  for (int x = 10; x < 20; ++x) pixels[5 * 1920 + x] = 0xFC00;  // opaque red
  EXPECT_EQ(s->ops->set_bitmap(s, 0, pixels.data()), 0);
  MppRgnFlushPng();
  EXPECT_TRUE(std::filesystem::exists(root_.File("/sim/osd-region0.png")));

  EXPECT_EQ(Write(1, 0), 0);  // off, "Test Mode" not 3
  EXPECT_FALSE(RegionExists(0));
  EXPECT_EQ(s->ops->set_bitmap(s, 0, pixels.data()), 0);
}

// At exit the OSD is closed while the media system still has its region:
// the region goes then, and nothing makes it again, so the later display
// teardown finds nothing to destroy (no error once the media system is gone).
TEST_F(Osd, CloseAtExitDestroysTheRegionForGood) {
  std::vector<uint16_t> pixels(1920 * 1080, 0);
  ui_surface* s = GetOsdSurface();
  EXPECT_EQ(Write(1, 1), 0);  // the menu is open
  ASSERT_TRUE(RegionExists(0));
  EXPECT_EQ(OsdSurfaceClose(), 0);
  EXPECT_FALSE(RegionExists(0));
  MppTraceClear();
  EXPECT_EQ(Write(1, 1), 0);  // a late Menu Mode on
  EXPECT_EQ(s->ops->set_bitmap(s, 0, pixels.data()), 0);
  EXPECT_EQ(s->ops->destroy(s), 0);
  EXPECT_FALSE(RegionExists(0));
  EXPECT_TRUE(MppTraceLines().empty());
}

TEST_F(Osd, TrackBoxIsAnEvenQuadrangleOnVideoProcessing) {
  EXPECT_EQ(DrawTrackBox(1, 2, 101, 51, 201, 101, 0xFF0000), 0);
  MppChn vpss = {MPP_MOD_VPSS, 1, 1};
  RgnChnAttr attr;
  ASSERT_EQ(HI_MPI_RGN_GetDisplayAttr(2, &vpss, &attr), 0);
  EXPECT_EQ(attr.show, 1);
  EXPECT_EQ(attr.cover.quad.thick, 2u);
  const MppPoint want[4] = {{100, 50}, {100, 150}, {300, 50}, {300, 150}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(attr.cover.quad.point[i].x, want[i].x) << i;
    EXPECT_EQ(attr.cover.quad.point[i].y, want[i].y) << i;
  }
  // The outline lands in the frames of the channel; the inside stays.
  const uint32_t w = 640, h = 360;
  std::vector<uint8_t> luma(w * h, 16), chroma(w * h / 2, 128);
  MppVideoFrame frame{};
  frame.width = w;
  frame.height = h;
  frame.pixelFormat = MPP_PIXEL_YUV_SP420;
  frame.virAddr[0] = luma.data();
  frame.virAddr[1] = chroma.data();
  frame.stride[0] = frame.stride[1] = w;
  MppRgnApply(vpss, &frame);
  uint8_t redY, redU, redV;
  MppRgbToYuv(0xFF0000, &redY, &redU, &redV);
  EXPECT_EQ(luma[100 * w + 100], redY);  // left edge
  EXPECT_EQ(luma[50 * w + 200], redY);   // top edge
  EXPECT_EQ(luma[100 * w + 200], 16);    // inside

  // Moving it only changes its display attributes.
  MppTraceClear();
  EXPECT_EQ(DrawTrackBox(1, 2, 10, 10, 20, 20, 0x00FF00), 0);
  CallList trace = MppTraceLines();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_THAT(trace[0], HasSubstr("HI_MPI_RGN_SetDisplayAttr handle=2"));
}

TEST_F(Osd, BoxesOutOfRangeAreRefusedBeforeThePlatform) {
  struct Case {
    int show, handle, x, y, w, h;
    bool main;
  };
  const Case refused[] = {
      {1, 13, 0, 0, 10, 10, false}, {0, 13, 0, 0, 10, 10, false}, {1, 2, 1800, 0, 122, 10, false},
      {1, 2, 0, 1000, 10, 82, false}, {1, 2, 0, 0, 0, 10, false}, {1, 0, 0, 0, 10, 10, false},
      {1, 1, 0, 0, 10, 10, false},  {1, 2, -4, 0, 10, 10, false}, {1, 2, 0, -2, 10, 10, true},
      {1, 2, 0, 0, 10, 1, true},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << c.handle << " " << c.x << "," << c.y << " " << c.w << "x" << c.h);
    int rc = c.main ? DrawTrackBoxMain(c.show, c.handle, c.x, c.y, c.w, c.h, 0xFF)
                    : DrawTrackBox(c.show, c.handle, c.x, c.y, c.w, c.h, 0xFF);
    EXPECT_EQ(rc, 1);
  }
  EXPECT_TRUE(MppTraceLines().empty());
  EXPECT_FALSE(RegionExists(0));
  // Hiding a box never drawn still makes its region, hidden; the main
  // picture's boxes sit on group 0.
  EXPECT_EQ(DrawTrackBox(0, 5, 0, 0, 0, 0, 0xFF), 0);
  MppChn vpss1 = {MPP_MOD_VPSS, 1, 1}, vpss0 = {MPP_MOD_VPSS, 0, 1};
  RgnChnAttr attr;
  ASSERT_EQ(HI_MPI_RGN_GetDisplayAttr(5, &vpss1, &attr), 0);
  EXPECT_EQ(attr.show, 0);
  EXPECT_EQ(DrawTrackBoxMain(1, 6, 2, 2, 10, 10, TrackBoxColor(4)), 0);
  ASSERT_EQ(HI_MPI_RGN_GetDisplayAttr(6, &vpss0, &attr), 0);
  EXPECT_EQ(attr.cover.color, 0xFFFFFFu);
}

// A display surface whose first flush is held until the surface is
// destroyed or half a second has passed; it records whether the surface
// went away while a flush still used it.
struct HeldFlush {
  std::mutex lock;
  std::condition_variable changed;
  int flushes = 0;
  bool flushing = false;
  bool destroyed = false;
  bool freed_under_flush = false;
};
HeldFlush g_held;
int HeldCreate(ui_surface*) { return 0; }
int HeldDestroy(ui_surface*) {
  std::lock_guard<std::mutex> l(g_held.lock);
  g_held.destroyed = true;
  g_held.changed.notify_all();
  return 0;
}
int HeldSetBitmap(ui_surface*, int, void* pixels) {
  std::unique_lock<std::mutex> l(g_held.lock);
  g_held.flushing = true;
  if (++g_held.flushes == 1) {
    g_held.changed.notify_all();
    g_held.changed.wait_for(l, std::chrono::milliseconds(500), [] { return g_held.destroyed; });
  }
  if (g_held.destroyed) g_held.freed_under_flush = true;
  volatile uint8_t first = *static_cast<uint8_t*>(pixels);  // the frame buffer is still there
  (void)first;
  g_held.flushing = false;
  g_held.changed.notify_all();
  return 0;
}
const ui_surface_ops kHeldOps = {HeldCreate, HeldDestroy, HeldSetBitmap};

TEST_F(Osd, ExitUiEndsTheUiServersFlushesBeforeFreeingTheDisplay) {
  g_held.flushes = 0;
  g_held.destroyed = g_held.freed_under_flush = false;
  ui_kernel_init();
  ASSERT_EQ(ui_server_start(), 0);
  ui_surface surface = {6, 64, 32, &kHeldOps};
  ASSERT_EQ(ui_surface_device_create(&surface), 0);
  ui_event flush = {};
  flush.code = UI_EVENT_UPDATE;
  flush.rect = {0, 0, 64, 32};
  ASSERT_EQ(ui_server_post_event(&flush, UI_EVENT_LEN), 0);
  ASSERT_EQ(ui_server_post_event(&flush, UI_EVENT_LEN), 0);
  {
    std::unique_lock<std::mutex> l(g_held.lock);
    g_held.changed.wait(l, [] { return g_held.flushes > 0; });
  }
  // The teardown starts while the server is inside the first flush.
  EXPECT_EQ(ExitUi(&ctx_), 0);
  std::unique_lock<std::mutex> l(g_held.lock);
  g_held.changed.wait_for(l, std::chrono::seconds(5), [] { return !g_held.flushing; });
  EXPECT_FALSE(g_held.freed_under_flush);
  EXPECT_TRUE(g_held.destroyed);
  EXPECT_EQ(g_held.flushes, 2);  // what was queued before the teardown is flushed
  EXPECT_EQ(ui_server_get_app(), nullptr);
  EXPECT_EQ(ui_display_get_device(), nullptr);
}

}  // namespace
