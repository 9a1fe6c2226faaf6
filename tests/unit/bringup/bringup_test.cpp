// Media platform bring-up: pools, time-stamp base, callbacks, video input,
// video processing per camera, HDMI output with its register writes, and the
// ends of the fatal and the HDMI failure paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bringup/media_rig.h"
#include "net/stream_sink.h"
#include "platform/host/ptz_clock.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Adds to the shared rig a view of the register writes in the "hi_reg" journal, so a case can
// compare them whole and in order.
class BringUpTest : public MediaRig {
 protected:
  // The register writes, "address = value", in order.
  std::vector<std::string> RegWrites() const {
    std::vector<std::string> out;
    for (const std::string& l : Journal("hi_reg")) {
      // rfind at position 0 matches "write " only at the start, and substr(6) drops those six
      // characters. For example, "write 0x1214100c = 0x00000003" becomes "0x1214100c =
      // 0x00000003". Lines of any other kind are skipped.
      if (l.rfind("write ", 0) == 0) out.push_back(l.substr(6));
    }
    return out;
  }
};

// One camera setup and what bring-up must log for it. The fields up to viCount are written into
// the parameter block, context and device-type flag before the format is derived. The rest are
// expected pieces of the trace and the register list.
struct CameraCase {
  const char* name;
  int32_t picSize;
  int32_t frameRate;
  int32_t interlaced;
  int32_t variant;
  int32_t deviceType;
  int deviceType4;
  int32_t viCount;
  const char* crop;       // group 1's crop, nullptr: no group 1
  const char* chn1Size;   // group 0 channel 1 (the output's size)
  const char* voLayer;    // the output layer's rectangle and rate
  std::vector<std::string> regs;
};

TEST_F(BringUpTest, EachCameraGetsItsGroupsCropOutputAndRegisters) {
  // Each case differs from the 1080p30 QNE case in one way. Progressive 50 and 60 fps add an
  // earlier register write and change the last value. Interlaced 50 shows the layer at 25 fps. JOV
  // with variant 33 and PIM with variant 34 move group 1's crop. A single pipe drops group 1.
  const std::vector<CameraCase> cases = {
      {"1080p30 QNE", 17, 30, 0, 33, DEVICE_TYPE_QNE, 0, 2, "rect=(320,310,1280,720)", "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=30", {"0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"}},
      {"1080p60", 17, 60, 0, 33, DEVICE_TYPE_QNE, 0, 2, "rect=(320,310,1280,720)", "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=60",
       {"0x12150008 = 0x00000002", "0x1214100c = 0x00000003", "0x12010044 = 0x000007f4"}},
      {"1080p50", 17, 50, 0, 33, DEVICE_TYPE_PWO, 0, 2, "rect=(320,310,1280,720)", "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=50",
       {"0x12150008 = 0x00000002", "0x1214100c = 0x00000003", "0x12010044 = 0x000007f4"}},
      {"1080i50", 17, 50, 1, 33, DEVICE_TYPE_QNE, 0, 2, "rect=(320,310,1280,720)", "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=25", {"0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"}},
      {"720p60", 16, 60, 0, 33, DEVICE_TYPE_QNE, 0, 2, "rect=(320,310,1280,720)", "size=1280x720",
       "disp=(0,0,1280,720) image=1280x720 fps=60", {"0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"}},
      {"JOV of variant 33", 17, 30, 0, 33, DEVICE_TYPE_JOV, 0, 2, "rect=(320,210,1280,720)", "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=30", {"0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"}},
      {"PIM of variant 34", 17, 30, 0, 34, DEVICE_TYPE_PIM, 1, 2, "rect=(160,170,1600,900)", "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=30", {"0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"}},
      {"PIM of variant 33", 17, 30, 0, 33, DEVICE_TYPE_PIM, 1, 2, "rect=(320,310,1280,720)", "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=30", {"0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"}},
      {"one pipe", 17, 30, 0, 33, DEVICE_TYPE_QNE, 0, 1, nullptr, "size=1920x1080",
       "disp=(0,0,1920,1080) image=1920x1080 fps=30", {"0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"}},
  };
  for (const CameraCase& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown stops the video input if an earlier bring-up started it, and resets the platform
    // and register state. SetUp then rebuilds the default block and context, which the case fields
    // below overwrite.
    TearDown();
    SetUp();
    P()->s32PicSize = c.picSize;
    P()->s32FrameRate = c.frameRate;
    P()->s32Interlaced = c.interlaced;
    ctx_.s32CustomerVariant = c.variant;
    ctx_.s32DeviceType = c.deviceType;
    ctx_.s32ViCount = c.viCount;
    g_bDeviceType4 = c.deviceType4;
    // Must follow the field writes. The sync code and sensor rate are derived from the block's
    // size, rate and interlace flag, and SetUp's own derivation used the defaults.
    ApplyVideoFormat();
    BringUp(true);

    // Two pools of 1920x1088 pictures at two bytes a pixel whatever the rate.
    EXPECT_EQ(Lines("HI_MPI_VB_SetConf"),
              std::vector<std::string>{"HI_MPI_VB_SetConf max=128 pool0=4212480x10 pool1=4212480x10 -> 0"});
    // There is one processing group per video input, so two pipes give groups 0 and 1 and one pipe
    // only group 0. Every group is created with the same maximum size and format.
    EXPECT_EQ(Lines("HI_MPI_VPSS_CreateGrp").size(), static_cast<size_t>(c.viCount));
    for (const std::string& l : Lines("HI_MPI_VPSS_CreateGrp")) EXPECT_THAT(l, EndsWith("max=1920x1080 fmt=23 -> 0"));
    // Only a second pipe gets a group 1 crop and a 1280x720 channel 1.
    if (c.crop != nullptr) {
      ASSERT_EQ(Lines("HI_MPI_VPSS_SetGrpCrop").size(), 1u);
      EXPECT_THAT(Lines("HI_MPI_VPSS_SetGrpCrop")[0], HasSubstr(std::string("grp=1 enable=1 coor=1 ") + c.crop));
      EXPECT_TRUE(HasLine("HI_MPI_VPSS_SetChnMode grp=1 chn=1 mode=1 size=1280x720 fmt=23 -> 0"));
    } else {
      EXPECT_TRUE(Lines("HI_MPI_VPSS_SetGrpCrop").empty());
      // With one pipe, no trace line at all may mention group 1.
      EXPECT_FALSE(HasLine("grp=1"));
    }
    EXPECT_TRUE(HasLine(std::string("HI_MPI_VPSS_SetChnMode grp=0 chn=1 mode=1 ") + c.chn1Size + " fmt=23 -> 0"));
    EXPECT_TRUE(HasLine(std::string("HI_MPI_VPSS_SetExtChnAttr grp=0 chn=4 src=1 ") + c.chn1Size +
                        " fps=-1/-1 fmt=23 -> 0"));
    // Only group 0 gets the extended channel 4, fed from its channel 1 at the output's size.
    EXPECT_FALSE(HasLine("HI_MPI_VPSS_SetExtChnAttr grp=1"));
    // The expected sync code is read from the global that ApplyVideoFormat set, so this check
    // follows DeriveIntfSync instead of fixing a number per case.
    EXPECT_TRUE(HasLine("HI_MPI_VO_SetPubAttr dev=0 bg=0xff intf=0x10 sync=" + std::to_string(g_enIntfSync) +
                        " -> 0"));
    EXPECT_TRUE(HasLine(std::string("HI_MPI_VO_SetVideoLayerAttr layer=0 ") + c.voLayer + " fmt=23 -> 0"));
    EXPECT_TRUE(HasLine("HI_MPI_SYS_Bind src=(7,0,4) dst=(15,0,0) -> 0"));
    // Compared whole, so an extra, missing or reordered write fails the case.
    EXPECT_EQ(RegWrites(), c.regs);
    // The driver load is a substring check, so other commands may be logged around it.
    EXPECT_THAT(root_.Read("/sim/commands.log"), HasSubstr("insmod /mnt/app/ko/extdrv/sil9024.ko\n"));
  }
}

TEST_F(BringUpTest, StepsRunInOrderWithWallClockStampsAndTheNetworkCallbacks) {
  const int64_t before = PtzWallMicros();
  BringUp(true);
  const int64_t after = PtzWallMicros();
  const std::vector<std::string> order = {
      "HI_MPI_VB_SetConf",          "HI_MPI_VB_Init",
      "HI_MPI_SYS_Init",            "HI_MPI_SYS_InitPtsBase",
      "HI_MPI_VI_EnableDev dev=0",  "HI_MPI_VI_EnableChn chn=1",
      "HI_MPI_VPSS_CreateGrp grp=0", "HI_MPI_VPSS_StartGrp grp=1",
      "HI_MPI_SYS_Bind src=(16,0,0) dst=(7,0,0)", "HI_MPI_SYS_Bind src=(16,1,1) dst=(7,1,0)",
      "HI_MPI_VPSS_EnableChn grp=0 chn=1", "HI_MPI_VPSS_EnableChn grp=0 chn=4",
      "HI_MPI_VPSS_EnableChn grp=1 chn=1", "HI_MPI_VO_Enable dev=0",
      "HI_MPI_VO_EnableVideoLayer layer=0", "HI_MPI_VO_EnableChn layer=0 chn=0",
      "HI_MPI_SYS_Bind src=(7,0,4) dst=(15,0,0)",
  };
  // Starting at -1 makes a missing step fail: IndexOf then returns -1, which is not greater than
  // the previous index. Each step must appear after the first match of the step before it.
  int last = -1;
  for (const std::string& step : order) {
    int at = IndexOf(step);
    EXPECT_GT(at, last) << step;
    last = at;
  }
  // No encoder channel is made here: that is the encoder configuration's.
  EXPECT_TRUE(Lines("HI_MPI_VENC_CreateChn").empty());

  std::vector<std::string> base = Lines("HI_MPI_SYS_InitPtsBase");
  ASSERT_EQ(base.size(), 1u);
  // find locates the field, +5 skips "base=", and stoll reads the digits up to the following
  // space. For example, "base=123456 -> 0" gives 123456.
  const int64_t stamp = std::stoll(base[0].substr(base[0].find("base=") + 5));
  // The base must fall inside the window read around BringUp, on the same clock, with 1000 of
  // slack on each side.
  EXPECT_GE(stamp, before - 1000);
  EXPECT_LE(stamp, after + 1000);

  // Bring-up installs the stream, PCM fetch and PTZ request handlers in the media callback table.
  EXPECT_EQ(g_stMediaCallback.pfnStreamCallback, &StreamSinkCB);
  EXPECT_EQ(g_stMediaCallback.pfnPcmFetchCallback, &PcmFetchCB);
  EXPECT_EQ(g_stMediaCallback.pfnPtzRequestCallback, &PtzRequestCB);
  // The encoder stream thread is left marked as started, with a count of 4.
  EXPECT_EQ(g_stVencStreamTrd.bThreadStart.load(), 1);
  EXPECT_EQ(g_stVencStreamTrd.s32Cnt, 4);
}

TEST_F(BringUpTest, HdmiFailuresLeaveTheCameraRunningWithoutOutput) {
  struct Case {
    const char* call;
    std::vector<std::string> teardown;  // calls made to undo what was started
  };
  // Each later failure leaves more to undo. A failed layer enable disables the device. A failed
  // channel enable disables the layer and then the device.
  const std::vector<Case> cases = {
      {"HI_MPI_VO_Enable", {}},
      {"HI_MPI_VO_EnableVideoLayer", {"HI_MPI_VO_Disable"}},
      {"HI_MPI_VO_EnableChn", {"HI_MPI_VO_DisableVideoLayer", "HI_MPI_VO_Disable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TearDown();
    SetUp();
    P()->s32FrameRate = 60;  // timing 10: the first register is written before the device starts
    ApplyVideoFormat();
    // Bring-up without output, so the injected failure meets only the single InitVo call below.
    BringUp(false);
    // Clearing here makes Lines count only the calls made by the failing InitVo.
    MppTraceClear();
    // Only the named call fails, so every output step before it succeeds and has to be undone.
    MppInjectFailure(c.call, MPP_ERR(MPP_MOD_VO, MPP_EC_NOT_PERM), 1);
    InitVo(&ctx_, 0);
    // Each undo call must appear exactly once.
    for (const std::string& call : c.teardown) EXPECT_EQ(Lines(call).size(), 1u) << call;
    // No output binding is made after any of the three failures.
    EXPECT_FALSE(HasLine("HI_MPI_SYS_Bind src=(7,0,4) dst=(15,0,0)"));
    // Only the register write made ahead of the device start remains. The writes that would follow
    // a started output are absent in every case.
    EXPECT_EQ(RegWrites(), std::vector<std::string>{"0x12150008 = 0x00000002"});
    // An empty command log means no driver load was issued for the failed output.
    EXPECT_EQ(root_.Read("/sim/commands.log"), "");
  }
}

// A step that leaves the camera without video ends the process with a
// failure status after its message.
TEST_F(BringUpTest, FatalStepsEndTheProcessWithAFailureStatus) {
  // The threadsafe style runs each death-test child by re-executing the test binary, rather than
  // forking a process that already has running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* call;
    int32_t code;
    const char* message;
    bool beforeVo;  // fail the output's binding: the earlier steps run first
  };
  // Two cases fail HI_MPI_SYS_Bind. Without beforeVo, the first bind reached is the
  // input-to-processing one. The last case therefore brings the camera up first, so only the
  // output's bind fails. Messages are regular expressions, hence the escaped parentheses.
  const std::vector<Case> cases = {
      {"HI_MPI_VB_Init", MPP_ERR(MPP_MOD_VB, MPP_EC_NOMEM), "system init failed with -1!", false},
      {"HI_MPI_VI_EnableDev", MPP_ERR(MPP_MOD_VI, MPP_EC_NOT_PERM), "start vi failed!", false},
      {"HI_MPI_VPSS_CreateGrp", MPP_ERR(MPP_MOD_VPSS, MPP_EC_NOMEM), "Start Vpss failed!", false},
      {"HI_MPI_VPSS_EnableChn", MPP_ERR(MPP_MOD_VPSS, MPP_EC_NOT_PERM), "Enable vpss chn failed!", false},
      {"HI_MPI_SYS_Bind", MPP_ERR(MPP_MOD_SYS, MPP_EC_NOT_PERM), "Vi bind Vpss failed!", false},
      {"HI_MPI_SYS_Bind", MPP_ERR(MPP_MOD_SYS, MPP_EC_NOT_PERM),
       "SAMPLE_COMM_VO_BindVpss\\(vo:0\\)-\\(VpssChn:0\\) failed with", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the messages go to standard output
          if (c.beforeVo) {
            BringUp(false);
            // Injected after the earlier bring-up, so the single failure is spent on InitVo's
            // bind.
            MppInjectFailure(c.call, c.code, 1);
            InitVo(&ctx_, 0);
          } else {
            // Injected first, so the first call of that name during BringUp fails.
            MppInjectFailure(c.call, c.code, 1);
            BringUp(true);
          }
          fflush(nullptr);
          _exit(0);
        },
        ::testing::ExitedWithCode(kMediaFatalExitStatus), c.message);
  }
}

}  // namespace

// Rates 25 and 50 give norm 0, while 30 and 60 give norm 1. Two pipes set dual_sensor. With no
// parameter block the rate counts as 30, so norm is 1. Mode is 45 in every case.
TEST(MediaViConfigTest, StartAndStopShareTheCamerasVideoInputSettings) {
  struct {
    int32_t viCount;
    bool block;
    int32_t frameRate;
    int32_t norm, dual;
  } cases[] = {
      {2, true, 25, 0, 1}, {2, true, 30, 1, 1}, {1, true, 50, 0, 0}, {1, true, 60, 1, 0},
      {1, false, 0, 1, 0},  // no block: 30 frames per second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameRate);
    CaParam block = {};
    block.s32FrameRate = c.frameRate;
    CAppContext ctx;
    ctx.s32ViCount = c.viCount;
    ctx.pCaParam = c.block ? &block : nullptr;
    SampleViConfig vi = MediaViConfig(&ctx);
    EXPECT_EQ(vi.mode, 45);
    EXPECT_EQ(vi.norm, c.norm);
    EXPECT_EQ(vi.dual_sensor, c.dual);
  }
  // A null context yields norm 1 and dual_sensor 1.
  SampleViConfig none = MediaViConfig(nullptr);  // the exit of a camera that never started
  EXPECT_EQ(none.norm, 1);
  EXPECT_EQ(none.dual_sensor, 1);
}
