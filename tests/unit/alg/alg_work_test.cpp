// The work threads' passes on the running pipeline: crop windows on channel
// 3 of both groups, pictures handed to the library per device type, the
// classification thread's halving above 30 frames a second, and a disabled
// window told once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/alg_link.h"
#include "media/media_fixture.h"
#include "media/media_vpss_vo.h"
#include "platform/alg/alg_sim.h"
#include "platform/mpp/mpp_vpss.h"

namespace {

using testing::HasSubstr;

// Enabled window whose fields (enable, x, y, width, height, output width, output height) are
// already multiples of four, so the channel takes it unchanged.
constexpr AlgFrameWindow kWin448 = {1, 0, 0, 448, 224, 448, 224};

class AlgWork : public MediaTest {
 protected:
  // Starts the system and VI, then VPSS groups 0 and 1 at up to 1920x1080 SP420 bound to the VI,
  // and points the global context at ctx_ so the work steps read this fixture's device type and
  // window state.
  void SetUp() override {
    MediaTest::SetUp();
    AlgSimReset();
    AlgLinkResetState();
    cfg_ = SampleViConfig{45, 0, 0, 0, 0, 0, 1};
    ASSERT_NO_FATAL_FAILURE(StartSystemAndVi(&cfg_));
    for (int32_t g = 0; g < 2; ++g) {
      VpssGrpAttr attr{};
      attr.maxWidth = 1920;
      attr.maxHeight = 1080;
      attr.pixFormat = MPP_PIXEL_YUV_SP420;
      ASSERT_EQ(SAMPLE_COMM_VPSS_StartGroup(g, &attr), 0);
    }
    ASSERT_EQ(SAMPLE_COMM_VI_BindVpss(45), 0);
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    ctx_.s32CustomerVariant = 33;
    saved_ = g_pAppContext;
    g_pAppContext = &ctx_;
  }
  // The saved global is restored before the pipeline stops, so no later test sees the fixture's
  // context.
  void TearDown() override {
    g_pAppContext = saved_;
    SAMPLE_COMM_VI_StopVi(&cfg_);
    AlgLinkResetState();
    AlgSimReset();
    MediaTest::TearDown();
  }
  // Window A goes first and window B second; AlgSetFrameInf returning 0 is checked on every apply.
  void Apply(const AlgFrameWindow& a, const AlgFrameWindow& b) {
    _ALG_FRAME_RES_S_ res = {a, b};
    EXPECT_EQ(0, AlgSetFrameInf(&ctx_, &res));
  }
  // Matching the call name plus a space keeps lines of other calls that merely start with the same
  // letters out of the list.
  std::vector<std::string> WorkLines(const std::string& call) {
    std::vector<std::string> out;
    for (const std::string& l : AlgSimLines()) {
      if (l.rfind(call + " ", 0) == 0) out.push_back(l);
    }
    return out;
  }

  SampleViConfig cfg_{};
  CAppContext ctx_;
  CAppContext* saved_ = nullptr;
};

// Window A drives group 1, channel 3. Each value is rounded down to a multiple of four: x 10→8, y
// 22→20, width 450→448, height 227→224, output 450x226→448x224. Depth is set to 2. ctx_ keeps the
// unrounded 450, which is what the repeated apply below is compared against.
TEST_F(AlgWork, WindowsSetChannelThreeInMultiplesOfFour) {
  Apply({1, 10, 22, 450, 227, 450, 226}, {0, 0, 0, 0, 0, 0, 0});
  VpssChnMode mode{};
  ASSERT_EQ(0, HI_MPI_VPSS_GetChnMode(1, 3, &mode));
  EXPECT_EQ(VPSS_CHN_MODE_USER, mode.mode);
  EXPECT_EQ(448u, mode.width);
  EXPECT_EQ(224u, mode.height);
  VpssCropInfo crop{};
  ASSERT_EQ(0, HI_MPI_VPSS_GetChnCrop(1, 3, &crop));
  EXPECT_EQ(1, crop.enable);
  EXPECT_EQ(VPSS_CROP_ABS_COOR, crop.coordinate);
  EXPECT_EQ(8, crop.rect.x);
  EXPECT_EQ(20, crop.rect.y);
  EXPECT_EQ(448u, crop.rect.width);
  EXPECT_EQ(224u, crop.rect.height);
  uint32_t depth = 0;
  ASSERT_EQ(0, HI_MPI_VPSS_GetDepth(1, 3, &depth));
  EXPECT_EQ(2u, depth);
  EXPECT_EQ(450, ctx_.stFrameRes.stWinA.s32Width);

  // The same result again changes nothing; a moved window sets only the
  // mode and crop; disabling and enabling again brings the channel back.
  MppTraceClear();
  // An identical result reaches no platform call, and a moved window only resets mode and crop.
  Apply({1, 10, 22, 450, 227, 450, 226}, {0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(Calls().empty());
  Apply({1, 0, 0, 448, 224, 448, 224}, {0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ((std::vector<std::string>{"HI_MPI_VPSS_SetChnMode", "HI_MPI_VPSS_SetChnCrop"}), Calls());
  MppTraceClear();
  // Disabling and enabling again must disable and re-enable the channel; the frame taken
  // afterwards shows 448 wide output flowing again and is released before the test ends.
  Apply({0, 0, 0, 448, 224, 448, 224}, {0, 0, 0, 0, 0, 0, 0});
  Apply({1, 0, 0, 448, 224, 448, 224}, {0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(Traced("HI_MPI_VPSS_DisableChn"));
  EXPECT_TRUE(Traced("HI_MPI_VPSS_EnableChn"));
  MppVideoFrameInfo f;
  ASSERT_EQ(0, HI_MPI_VPSS_GetChnFrame(1, 3, &f, 2000 * PTZ_TIME_SCALE));
  EXPECT_EQ(448u, f.frame.width);
  HI_MPI_VPSS_ReleaseChnFrame(1, 3, &f);
}

TEST_F(AlgWork, PicturesPerDeviceType) {
  struct Row {
    int type;
    const char* call;
    const char* shape;
  } rows[] = {
      {DEVICE_TYPE_QNE, "AlgWork", "AlgWork chn=1 448x224 stride=448,448,448 stride2=448,448,448 src=448x224 rgb"},
      {DEVICE_TYPE_PWO, "AlgorithWork", "AlgorithWork chn=1 960x544 stride=448,448,448 stride2=960,960,960 src=448x224 rgb"},
      {DEVICE_TYPE_JOV, "AlgorithWork", "AlgorithWork chn=1 448x224 stride=448,448,448 stride2=448,448,448 src=448x224 rgb"},
      {DEVICE_TYPE_PIM, "AlgorithWork", "AlgorithWork chn=1 448x224 stride=448,448,448 stride2=448,448,448 src=448x224 yuv"},
  };
  Apply(kWin448, {0, 0, 0, 0, 0, 0, 0});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    ctx_.s32DeviceType = r.type;
    const long before = AlgSimWorkCount(r.call, 1);
    // A step returns 1 when it hands over a picture; 100 tries bound the wait for three pictures
    // so a stalled channel fails the test instead of hanging it.
    for (int taken = 0, i = 0; taken < 3 && i < 100; ++i) taken += AlgPanWorkStep(&ctx_);
    EXPECT_EQ(before + 3, AlgSimWorkCount(r.call, 1));
    std::vector<std::string> lines = WorkLines(r.call);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), HasSubstr(r.shape));
  }
  // Device type 3 in variant 33 hands each picture to both calls.
  EXPECT_EQ(3, AlgSimWorkCount("AlgWork", 1) - 3);
}

// counter persists across steps. At 30 fps all 4 pictures taken are handed over; at 60 fps only 3
// of the next 6 are (count 4→7), which is every second frame.
TEST_F(AlgWork, ClassificationTakesEverySecondFrameAboveThirtyFrames) {
  Apply({0, 0, 0, 0, 0, 0, 0}, kWin448);
  uint32_t counter = 0;
  g_u32SensorFps = 30;
  for (int taken = 0, i = 0; taken < 4 && i < 100; ++i) taken += AlgClsWorkStep(&ctx_, &counter);
  EXPECT_EQ(4, AlgSimWorkCount("AlgorithWork", 2));
  g_u32SensorFps = 60;
  for (int taken = 0, i = 0; taken < 6 && i < 100; ++i) taken += AlgClsWorkStep(&ctx_, &counter);
  EXPECT_EQ(7, AlgSimWorkCount("AlgorithWork", 2));
  g_u32SensorFps = 30;
  std::vector<std::string> lines = WorkLines("AlgorithWork");
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), HasSubstr("448x224 stride=448,448,448 stride2=448,448,448 src=448x224 rgb small=448x224 "
                                      "stride=448,448,448"));
}

// With both windows disabled, a pan step returns 0 each time but prints its thread-body message
// only on the first call, and no picture reaches AlgWork.
TEST_F(AlgWork, DisabledWindowIsToldOnce) {
  Apply({0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, AlgPanWorkStep(&ctx_));
  EXPECT_EQ(0, AlgPanWorkStep(&ctx_));
  std::string out = testing::internal::GetCapturedStdout();
  size_t first = out.find("AlgPanWorkThreadBody");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, out.find("AlgPanWorkThreadBody", first + 1));
  EXPECT_EQ(0, AlgSimWorkCount("AlgWork", 1));
}

}  // namespace
