// Video input layer: receivers, the start and stop sequences, device
// attributes and the bindings to VPSS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/media_fixture.h"
#include "media/media_isp.h"
#include "media/media_sys.h"
#include "media/media_vi.h"

using testing::HasSubstr;

namespace {

class ViLayer : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    MppVbConf conf{};
    conf.maxPoolCnt = 128;
    conf.commPool[0] = {4212480, 10, ""};
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
    MppTraceClear();
  }
  void TearDown() override {
    SAMPLE_COMM_ISP_StopAll();
    g_s32CurViPipe = 0;
    MediaTest::TearDown();
  }
  static SampleViConfig Config(int32_t dual) { return SampleViConfig{45, 0, 0, 0, 0, 0, dual}; }
  std::vector<std::string> MipiAttrLines() const {
    std::vector<std::string> out;
    for (const std::string& l : Journal("hi_mipi")) {
      if (l.rfind("set attr", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST_F(ViLayer, DualSensorStartProgramsBothPipes) {
  SampleViConfig cfg = Config(1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("vi_vpss mode"), std::string::npos);  // rotate 0 asks nothing
  std::vector<std::string> mipi = MipiAttrLines();
  ASSERT_EQ(mipi.size(), 2u);
  EXPECT_EQ(mipi[0], "set attr dev=0 intf=1 crop=(0,28,1920,1108) raw=2 wdr=0 mipi_lanes=0,0,0,0,0,0,0,0 "
                     "lvds_lanes=0,2,1,3");
  EXPECT_EQ(mipi[1], "set attr dev=1 intf=0 crop=(0,0,1920,1080) raw=1 wdr=0 mipi_lanes=0,1 lvds_lanes=0,0,0,0,0,0,0,0,0,0,0,0");
  // The receiver requests around the attributes, in order.
  std::vector<std::string> dev0;
  for (const std::string& l : Journal("hi_mipi")) {
    if (l.find("dev=0") != std::string::npos && l.rfind("sync", 0) != 0) dev0.push_back(l.substr(0, l.find(" dev")));
  }
  EXPECT_EQ(dev0, (std::vector<std::string>{"ioctl 0x40046d07", "ioctl 0x40046d05", "set attr", "ioctl 0x40046d08",
                                            "ioctl 0x40046d06"}));
  uint32_t block[118];
  ASSERT_EQ(PtzMipiReceiverBlock(0, block), 0);
  const auto* codes = reinterpret_cast<const uint16_t*>(&block[22]);
  EXPECT_EQ(std::vector<uint16_t>(codes + 3 * 16, codes + 3 * 16 + 4), (std::vector<uint16_t>{0x016, 0x017, 0x014, 0x015}));
  EXPECT_EQ(std::vector<uint16_t>(codes + 16, codes + 24),
            (std::vector<uint16_t>{0x012, 0x013, 0x010, 0x011, 0x212, 0x213, 0x210, 0x211}));
  EXPECT_EQ(codes[4 * 16], 0);  // lanes 4..11 unused

  EXPECT_EQ(IspSimQuery(0).sensorId, 34220u);
  EXPECT_EQ(IspSimQuery(1).sensorId, 2033u);
  EXPECT_THAT(Lines("HI_MPI_VI_SetDevAttr")[0], HasSubstr("dev=0 intf=6 rect=(0,0,1920,1080) bas=1920x1080"));
  EXPECT_THAT(Lines("HI_MPI_VI_SetDevAttr")[1], HasSubstr("dev=1 intf=5 rect=(0,0,1920,1080) bas=1920x1080"));
  std::vector<std::string> chn = Lines("HI_MPI_VI_SetChnAttr");
  ASSERT_EQ(chn.size(), 2u);
  EXPECT_THAT(chn[0], HasSubstr("chn=0 cap=(0,0,1920,1080) dest=1920x1080 fmt=23 mirror=0 flip=0"));
  EXPECT_THAT(chn[1], HasSubstr("chn=1 cap=(0,0,1920,1080)"));
  // Registration of all pipes, then all ISP runs, then devices, then channels.
  std::vector<std::string> calls = Calls();
  auto pos = [&calls](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  EXPECT_LT(pos("HI_MPI_ISP_Init"), pos("HI_MPI_VI_SetDevAttr"));
  EXPECT_LT(pos("HI_MPI_VI_EnableDev"), pos("HI_MPI_VI_SetChnAttr"));
  EXPECT_EQ(g_s32CurViPipe, 1);

  // Stop with the same configuration: channels, devices, then both ISPs.
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VI_StopVi(&cfg), 0);
  std::vector<std::string> stop = Calls();
  EXPECT_EQ(std::vector<std::string>(stop.begin(), stop.begin() + 5),
            (std::vector<std::string>{"HI_MPI_VI_DisableChn", "HI_MPI_VI_DisableChn", "HI_MPI_VI_DisableDev",
                                      "HI_MPI_VI_DisableDev", "HI_MPI_ISP_Exit"}));
  EXPECT_EQ(g_astIspThread[0], 0u);
  EXPECT_EQ(g_astIspThread[1], 0u);
}

TEST_F(ViLayer, SingleSensorStartsPipeZeroOnly) {
  SampleViConfig cfg = Config(0);
  ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
  EXPECT_EQ(MipiAttrLines().size(), 1u);
  for (const std::string& l : MppTraceLines()) EXPECT_EQ(l.find("dev=1"), std::string::npos) << l;
  EXPECT_EQ(Lines("HI_MPI_VI_EnableChn").size(), 1u);
  EXPECT_NE(g_astIspThread[0], 0u);
  EXPECT_EQ(g_astIspThread[1], 0u);
  // An all-zero configuration (as the USB gadget passes) stops channel 0 and
  // device 0, then every running ISP.
  SampleViConfig zero{};
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VI_StopVi(&zero), 0);
  EXPECT_EQ(Lines("HI_MPI_VI_DisableChn"), (std::vector<std::string>{"HI_MPI_VI_DisableChn chn=0 -> 0"}));
  EXPECT_EQ(Lines("HI_MPI_VI_DisableDev"), (std::vector<std::string>{"HI_MPI_VI_DisableDev dev=0 -> 0"}));
  EXPECT_EQ(g_astIspThread[0], 0u);
}

TEST_F(ViLayer, RefusedConfigurations) {
  const struct {
    SampleViConfig cfg;
    const char* message;
  } cases[] = {
      {{2, 0, 0, 0, 0, 0, 0}, "error, not support enViMode: 2"},
      {{36, 0, 0, 0, 0, 0, 1}, "error, not support enViMode: 36"},
  };
  for (const auto& c : cases) {
    SampleViConfig cfg = c.cfg;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr(c.message));
    EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StartMIPI: mipi 0 init failed!"));
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_StartVi(nullptr), -1);
  EXPECT_EQ(SAMPLE_COMM_VI_StopVi(nullptr), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[SAMPLE_COMM_VI_StartVi]-"));
  EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StartVi: null ptr\n"));
  EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StopVi: null ptr\n"));
}

TEST_F(ViLayer, FailedDeviceStartStopsTheIsps) {
  MppInjectFailure("HI_MPI_VI_EnableDev", MPP_ERR(MPP_MOD_VI, MPP_EC_BUSY), 1);
  SampleViConfig cfg = Config(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("HI_MPI_VI_EnableDev failed with 0xa0108012!"));
  EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StartIspAndVi: start vi dev[0] failed!"));
  EXPECT_EQ(g_astIspThread[0], 0u);
  EXPECT_EQ(g_astIspThread[1], 0u);
  EXPECT_FALSE(IspSimQuery(0).running);
}

TEST_F(ViLayer, BindingsOfTheMode) {
  ASSERT_EQ(SAMPLE_COMM_VI_BindVpss(45), 0);
  EXPECT_EQ(MppBoundDestinations(MppChn{MPP_MOD_VI, 0, 0}).size(), 1u);
  std::vector<MppChn> d1 = MppBoundDestinations(MppChn{MPP_MOD_VI, 1, 1});
  ASSERT_EQ(d1.size(), 1u);
  EXPECT_EQ(d1[0].modId, MPP_MOD_VPSS);
  EXPECT_EQ(d1[0].devId, 1);
  EXPECT_EQ(d1[0].chnId, 0);
  ASSERT_EQ(SAMPLE_COMM_VI_UnBindVpss(45), 0);
  EXPECT_TRUE(MppBoundDestinations(MppChn{MPP_MOD_VI, 0, 0}).empty());
  EXPECT_TRUE(MppBoundDestinations(MppChn{MPP_MOD_VI, 1, 1}).empty());
  ASSERT_EQ(SAMPLE_COMM_VI_BindVpss(45), 0);
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VI_UnBindVpss(0), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"HI_MPI_SYS_UnBind"}));
  EXPECT_EQ(MppBoundDestinations(MppChn{MPP_MOD_VI, 1, 1}).size(), 1u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_UnBindVpss(0), -1);  // already gone
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("failed with 0xa0028005!"));
}

TEST(ViTables, ModeParametersDevicesAndRectangles) {
  const struct {
    int32_t mode, devCnt, chnCnt;
    uint32_t w, h;
    bool sensor;
  } cases[] = {{45, 2, 2, 1920, 1080, true}, {46, 2, 2, 1920, 1080, true}, {13, 1, 1, 1920, 1080, true},
               {0, 1, 1, 1280, 720, true},   {17, 1, 1, 3840, 2160, true}, {32, 1, 1, 4608, 3456, true},
               {5, 1, 1, 1920, 1080, false}, {43, 1, 1, 2688, 1944, true}};
  for (const auto& c : cases) {
    SampleViParam p;
    ASSERT_EQ(SAMPLE_COMM_VI_Mode2Param(c.mode, &p), 0);
    EXPECT_EQ(p.devCnt, c.devCnt) << c.mode;
    EXPECT_EQ(p.chnCnt, c.chnCnt) << c.mode;
    MppRect r;
    ASSERT_EQ(SAMPLE_COMM_VI_ModeCaptureRect(c.mode, &r), 0);
    EXPECT_EQ(r.width, c.w) << c.mode;
    EXPECT_EQ(r.height, c.h) << c.mode;
    EXPECT_EQ(SAMPLE_COMM_VI_IsSensorInput(c.mode), c.sensor) << c.mode;
  }
  EXPECT_EQ(SAMPLE_COMM_VI_GetDev(45, 1), 1);
  EXPECT_EQ(SAMPLE_COMM_VI_GetDev(13, 0), 0);
}

TEST(ViTables, DeviceAttributeTemplates) {
  const struct {
    int32_t mode, pipe, intf;
  } cases[] = {{45, 0, VI_INTF_LVDS}, {45, 1, VI_INTF_MIPI}, {46, 0, VI_INTF_MIPI}, {46, 1, VI_INTF_MIPI}};
  for (const auto& c : cases) {
    g_s32CurViPipe = c.pipe;
    ViDevAttr a;
    ASSERT_EQ(SAMPLE_COMM_VI_GetDevAttr(c.mode, &a), 0);
    const auto* w = reinterpret_cast<const int32_t*>(&a);
    EXPECT_EQ(w[0], c.intf) << c.mode << "/" << c.pipe;
    EXPECT_EQ(static_cast<uint32_t>(w[2]), 0xFFF00000u);
    EXPECT_EQ(w[4], 1);
    EXPECT_EQ(w[5], -1);
    EXPECT_EQ(w[9], 4);
    EXPECT_EQ(w[17], 1280);
    EXPECT_EQ(w[20], 720);
    EXPECT_EQ(w[25], 1);
    EXPECT_EQ(std::vector<int32_t>(w + 28, w + 35), (std::vector<int32_t>{0, 0, 1920, 1080, 1920, 1080, 0}));
  }
  g_s32CurViPipe = 0;
  ViDevAttr a;
  SAMPLE_COMM_VI_GetDevAttr(1, &a);  // outside 2..46: template A as it stands
  EXPECT_EQ(a.intfMode, VI_INTF_LVDS);
  EXPECT_EQ(a.devRect.width, 1920u);
}

}  // namespace

// A planar YUV 4:2:0 picture from a file becomes a frame of pixel format 23
// in a pool block: luma rows at the stride, chroma interleaved V first.
TEST_F(ViLayer, FrameFromAPlanarYuvFile) {
  const uint32_t w = 64, h = 32, stride = 80;
  std::string yuv;
  for (uint32_t i = 0; i < w * h; ++i) yuv += static_cast<char>(i % 251);
  yuv += std::string(w * h / 4, 'u');
  yuv += std::string(w * h / 4, 'v');
  root_.Write("/pic.yuv", yuv);

  MppVideoFrameInfo info{};
  FILE* f = fopen(root_.File("/pic.yuv").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  MppVbConf conf = TwoPools();
  ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_GetVFrameFromYUV(f, 4096, 4096, 4096, &info), -1);  // larger than any block
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "HI_MPI_VB_GetBlock err! size:25165824\n");

  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_VI_GetVFrameFromYUV(f, w, h, stride, &info), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::StartsWith("pool id :0, phyAddr:"));
  const MppVideoFrame& fr = info.frame;
  EXPECT_EQ(fr.pixelFormat, MPP_PIXEL_YUV_SP420);
  EXPECT_EQ(fr.width, w);
  EXPECT_EQ(fr.height, h);
  EXPECT_EQ(fr.stride[0], stride);
  EXPECT_EQ(fr.phyAddr[1], fr.phyAddr[0] + stride * h);
  const uint8_t* y = static_cast<const uint8_t*>(fr.virAddr[0]);
  const uint8_t* vu = static_cast<const uint8_t*>(fr.virAddr[1]);
  for (uint32_t row : {0u, 7u, h - 1}) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(y + row * stride), w), yuv.substr(row * w, w)) << row;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vu), 4), "vuvu");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vu + (h / 2 - 1) * stride + w - 2), 2), "vu");

  // A short file gives the block back.
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_GetVFrameFromYUV(f, w, h, stride, &info), -1);  // at its end
  testing::internal::GetCapturedStdout();
  fclose(f);
}
