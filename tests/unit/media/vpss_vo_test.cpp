// VPSS and video output layers: argument checks, call order and window layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/media_fixture.h"
#include "media/media_sys.h"
#include "media/media_vpss_vo.h"

using testing::HasSubstr;

namespace {

// Fixture that brings the media system up before each test, then clears the platform call trace so
// Calls() and Lines() list only the calls the test itself makes.
class VpssVoLayer : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    MppVbConf conf{};
    conf.maxPoolCnt = 16;
    // One common pool of 4 blocks, each 4212480 bytes, with room for up to 16 pools.
    conf.commPool[0] = {4212480, 4, ""};
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
    // Clearing after init keeps the system bring-up calls out of every test's trace.
    MppTraceClear();
  }
  // Group attributes for 1920x1080 YUV semi-planar 4:2:0, shared by the VPSS tests below.
  static VpssGrpAttr GroupAttr() {
    VpssGrpAttr a{};
    a.maxWidth = 1920;
    a.maxHeight = 1080;
    a.pixFormat = MPP_PIXEL_YUV_SP420;
    return a;
  }
};

TEST_F(VpssVoLayer, ExtendedChannelTakesExtendedAttributesOnly) {
  VpssGrpAttr g = GroupAttr();
  ASSERT_EQ(SAMPLE_COMM_VPSS_StartGroup(0, &g), 0);
  VpssChnAttr attr{};
  attr.srcFrameRate = attr.dstFrameRate = -1;
  VpssChnMode mode{VPSS_CHN_MODE_USER, 1280, 720, 0, MPP_PIXEL_YUV_SP420, 0};
  VpssExtChnAttr ext{1, 640, 360, -1, -1, MPP_PIXEL_YUV_SP420, 0};
  // Channel 1 gets a mode and no extended attributes; its calls are cleared before the checked
  // call.
  ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, 1, &attr, &mode, nullptr), 0);
  MppTraceClear();
  // Channel 5 receives a mode and extended attributes, yet the trace holds only SetExtChnAttr and
  // EnableChn, so the mode is not applied to it.
  ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, 5, &attr, &mode, &ext), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"HI_MPI_VPSS_SetExtChnAttr", "HI_MPI_VPSS_EnableChn"}));
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(0, 2, &attr, nullptr, nullptr), 0);  // no mode: none set
  EXPECT_EQ(Calls(), (std::vector<std::string>{"HI_MPI_VPSS_SetChnAttr", "HI_MPI_VPSS_EnableChn"}));
}

TEST_F(VpssVoLayer, RangeChecksComeBeforeThePlatform) {
  VpssChnAttr attr{};
  VpssGrpAttr g = GroupAttr();
  const struct {
    std::function<int32_t()> call;
    const char* message;
  } cases[] = {
      {[&] { return SAMPLE_COMM_VPSS_EnableChn(0, 13, &attr, nullptr, nullptr); }, "VpssChn13 is out of rang[0,12]. \n"},
      {[&] { return SAMPLE_COMM_VPSS_EnableChn(129, 1, &attr, nullptr, nullptr); }, "VpssGrp129 is out of rang[0,128]. \n"},
      {[&] { return SAMPLE_COMM_VPSS_EnableChn(0, 1, nullptr, nullptr, nullptr); }, "null ptr,line"},
      {[&] { return SAMPLE_COMM_VPSS_DisableChn(0, -1); }, "VpssChn-1 is out of rang[0,12]. \n"},
      {[&] { return SAMPLE_COMM_VPSS_StopGroup(200); }, "VpssGrp200 is out of rang[0,128]. \n"},
      {[&] { return SAMPLE_COMM_VPSS_StartGroup(-1, &g); }, "VpssGrp-1 is out of rang. \n"},
      {[&] { return SAMPLE_COMM_VPSS_StartGroup(0, nullptr); }, "null ptr,line"},
  };
  // Each case must return -1, print its message and leave the trace empty, which shows no platform
  // call was made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.call(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr(c.message));
    EXPECT_EQ(out.find("[SAMPLE"), std::string::npos);  // printed without the prefix
    EXPECT_TRUE(MppTraceLines().empty());
  }
  // Channel 12 and group 128 pass the layer; the platform answers for them.
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VPSS_EnableChn(128, 12, &attr, nullptr, nullptr), -1);
  // The layer prints the platform's error code and returns -1 rather than the code itself.
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("SAMPLE_COMM_VPSS_EnableChn failed with 0xa0078006"));
  EXPECT_FALSE(MppTraceLines().empty());
}

TEST_F(VpssVoLayer, StopGroupWithEnabledChannelsStopsAndDestroys) {
  VpssGrpAttr g = GroupAttr();
  // Crop in absolute coordinates: origin (320,310), size 1280x720, passed to SetGrpCrop unchanged.
  VpssCropInfo crop{1, VPSS_CROP_ABS_COOR, {320, 310, 1280, 720}};
  ASSERT_EQ(SAMPLE_COMM_VPSS_StartGroupEx(1, &g, &crop), 0);
  EXPECT_THAT(Lines("HI_MPI_VPSS_SetGrpCrop")[0], HasSubstr("rect=(320,310,1280,720)"));
  VpssChnAttr attr{};
  ASSERT_EQ(SAMPLE_COMM_VPSS_EnableChn(1, 1, &attr, nullptr, nullptr), 0);
  MppTraceClear();
  // Channel 1 is still enabled, yet stopping the group calls only StopGrp then DestroyGrp, with no
  // channel disable first.
  ASSERT_EQ(SAMPLE_COMM_VPSS_StopGroup(1), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"HI_MPI_VPSS_StopGrp", "HI_MPI_VPSS_DestroyGrp"}));
  // A failing stop leaves the group undestroyed.
  ASSERT_EQ(SAMPLE_COMM_VPSS_StartGroup(1, &g), 0);
  // StopGrp is made to fail with a busy error; the printed 0xa0078012 is that injected code.
  MppInjectFailure("HI_MPI_VPSS_StopGrp", MPP_ERR(MPP_MOD_VPSS, MPP_EC_BUSY), 1);
  MppTraceClear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VPSS_StopGroup(1), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("SAMPLE_COMM_VPSS_StopGroup failed with 0xa0078012"));
  EXPECT_FALSE(Traced("HI_MPI_VPSS_DestroyGrp"));
}

// Each interface sync code maps to width, height and frame rate; codes 22, -1 and 30 have no
// entry, while 31 does, so the supported codes are not one contiguous range.
TEST(VoLayerTiming, GetWhTable) {
  const struct {
    int32_t code;
    bool ok;
    uint32_t w, h, fps;
  } cases[] = {{9, true, 1920, 1080, 50}, {10, true, 1920, 1080, 60}, {0, true, 720, 576, 25},
               {5, true, 1280, 720, 50},  {21, true, 1920, 1200, 60}, {31, true, 720, 576, 25},
               {22, false, 0, 0, 0},      {-1, false, 0, 0, 0},       {30, false, 0, 0, 0}};
  for (const auto& c : cases) {
    uint32_t w = 0, h = 0, fps = 0;
    testing::internal::CaptureStdout();
    int32_t rc = SAMPLE_COMM_VO_GetWH(c.code, &w, &h, &fps);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.ok ? 0 : -1) << c.code;
    if (c.ok) {
      EXPECT_EQ(w, c.w) << c.code;
      EXPECT_EQ(h, c.h) << c.code;
      EXPECT_EQ(fps, c.fps) << c.code;
    } else {
      EXPECT_THAT(out, HasSubstr("vo enIntfSync not support!"));
    }
  }
}

TEST_F(VpssVoLayer, OutputBringUpLaysOutWindows) {
  VoPubAttr pub{0xFF, 0x10, 9};
  ASSERT_EQ(SAMPLE_COMM_VO_StartDev(0, &pub), 0);
  VoVideoLayerAttr layer{{0, 0, 1920, 1080}, {1920, 1080}, 50, MPP_PIXEL_YUV_SP420, 0, 0};
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VO_StartLayer(0, &layer, 1), 0);
  EXPECT_FALSE(Traced("HI_MPI_VO_SetDispBufLen"));  // kept at the platform's default
  MppTraceClear();
  testing::internal::CaptureStdout();
  // The printed square of 2 gives windows of 1920/2 = 960 by 1080/2 = 540, so channel 0 sits at x
  // 0 and channel 1 at x 960; only two SetChnAttr calls are traced.
  ASSERT_EQ(SAMPLE_COMM_VO_StartChn(0, 1), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("u32Width:1920, u32Square:2"));
  std::vector<std::string> chn = Lines("HI_MPI_VO_SetChnAttr");
  ASSERT_EQ(chn.size(), 2u);
  EXPECT_THAT(chn[0], HasSubstr("chn=0 rect=(0,0,960,540)"));
  EXPECT_THAT(chn[1], HasSubstr("chn=1 rect=(960,0,960,540)"));
  testing::internal::CaptureStdout();
  // Mode 2 is refused with -1, and the printed failure reports 0.
  EXPECT_EQ(SAMPLE_COMM_VO_StartChn(0, 2), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("failed with 0!"));
  ASSERT_EQ(SAMPLE_COMM_VO_StopLayer(0), 0);
  // With the flag 0 the display buffer length is set to 3 first.
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VO_StartLayer(0, &layer, 0), 0);
  EXPECT_THAT(Lines("HI_MPI_VO_SetDispBufLen")[0], HasSubstr("len=3"));
  // SetDispBufLen comes before every other layer call.
  EXPECT_EQ(Calls().front(), "HI_MPI_VO_SetDispBufLen");
}

}  // namespace
