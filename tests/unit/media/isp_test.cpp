// ISP bring-up: sensor registration, public attributes, the set-up order,
// the run threads and their teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include "media/media_fixture.h"
#include "media/media_isp.h"
#include "media/media_vi.h"
#include "media/sensor_gc2033.h"
#include "platform/host/ptz_thread.h"

using testing::HasSubstr;

namespace {

// Teardown stops any ISP threads before restoring the globals, so no running loop reads them
// half-reset. Sensor ids 0 and 1 and 30 fps are the values the cases assume at start.
class IspBringUp : public MediaTest {
 protected:
  void TearDown() override {
    SAMPLE_COMM_ISP_StopAll();
    g_s32CurViPipe = 0;
    g_u32SensorFps = 30;
    g_as32SensorId[0] = 0;
    g_as32SensorId[1] = 1;
    MediaTest::TearDown();
  }
  // The start order of the video input: register all, init all, run all.
  void StartBoth() {
    for (int pipe = 0; pipe < 2; ++pipe) {
      // The public attributes read g_s32CurViPipe, so it must name the pipe being set up. An
      // ASSERT failure here returns only from this helper, and the calling case goes on.
      g_s32CurViPipe = pipe;
      ASSERT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(pipe, pipe), 0);
      ASSERT_EQ(SAMPLE_COMM_ISP_Init(pipe, 0, 0, 1), 0);
    }
    for (int pipe = 0; pipe < 2; ++pipe) {
      g_s32CurViPipe = pipe;
      ASSERT_EQ(SAMPLE_COMM_ISP_Run(pipe), 0);
    }
  }
};

// Each of the ids 2, 7 and -1 gives -1 and a message naming it. Afterwards, slot 0 still holds 0,
// the simulator reports no sensor and no platform call was traced.
TEST_F(IspBringUp, InvalidSensorIdStoresNothing) {
  for (int32_t id : {2, 7, -1}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(0, id), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SAMPLE_COMM_ISP_Sensor_Regiter_callback: invalid sensor id: " + std::to_string(id) + "\n");
  }
  EXPECT_EQ(g_as32SensorId[0], 0);
  EXPECT_FALSE(IspSimQuery(0).sensorRegistered);
  EXPECT_TRUE(MppTraceLines().empty());
}

// Pipe 0 keeps the sensor rate with bayer 1. Pipe 1 uses bayer 0 and halves 60 and 50 to 30 and
// 25, keeps 25 and 30 as they are, and halves 31 to 15.
TEST_F(IspBringUp, PublicAttributesByPipeAndSensorRate) {
  const struct {
    uint32_t fps;
    int32_t pipe;
    float rate;
    int32_t bayer;
  } cases[] = {{60, 0, 60, 1}, {60, 1, 30, 0}, {50, 0, 50, 1}, {50, 1, 25, 0},
               {25, 1, 25, 0}, {30, 1, 30, 0}, {31, 1, 15, 0}};
  for (const auto& c : cases) {
    g_u32SensorFps = c.fps;
    g_s32CurViPipe = c.pipe;
    IspPubAttr a;
    SAMPLE_COMM_ISP_FillPubAttr(&a);
    EXPECT_EQ(a.frameRate, c.rate) << c.fps << " pipe " << c.pipe;
    EXPECT_EQ(a.bayer, c.bayer);
    EXPECT_EQ(a.wndRect.width, 1920u);
    EXPECT_EQ(a.snsSize.height, 1080u);
  }
}

// The platform is reset each round, so the second round starts without the first round's ISP
// state. Removing element 4 drops HI_MPI_ISP_SetMode, which is called only when the dual argument
// is 1.
TEST_F(IspBringUp, InitOrderAndTheDualSensorMode) {
  for (int32_t dual : {1, 0}) {
    SCOPED_TRACE(dual);
    ResetPlatform();
    ASSERT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(0, 0), 0);
    MppTraceClear();
    ASSERT_EQ(SAMPLE_COMM_ISP_Init(0, 0, 25, dual), 0);
    std::vector<std::string> want = {"HI_MPI_AE_Register",  "HI_MPI_AWB_Register",   "HI_MPI_AF_Register",
                                     "HI_MPI_ISP_MemInit",  "HI_MPI_ISP_SetMode",    "HI_MPI_ISP_SetWDRMode",
                                     "HI_MPI_ISP_SetPubAttr", "HI_MPI_ISP_Init"};
    if (dual != 1) want.erase(want.begin() + 4);
    EXPECT_EQ(Calls(), want);
    // A frame-rate argument replaces the sensor rate.
    EXPECT_THAT(Lines("HI_MPI_ISP_SetPubAttr")[0], HasSubstr("fps=25 bayer=1"));
    IspSimInfo info = IspSimQuery(0);
    EXPECT_EQ(info.aeLib, "hisi_ae_lib");
    EXPECT_EQ(info.awbLib, "hisi_awb_lib");
    EXPECT_EQ(info.afLib, "hisi_af_lib");
    EXPECT_TRUE(info.inited);
    HI_MPI_ISP_Exit(0);
  }
}

// Each case clears the trace first, so Calls().back() refers only to that attempt.
TEST_F(IspBringUp, FailuresReportTheirStep) {
  ASSERT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(0, 0), 0);
  // A failed AWB registration passes the platform code back, and neither memory init nor exit
  // runs.
  const int32_t code = MPP_ERR(MPP_MOD_ISP, MPP_EC_NOMEM);
  // A 3A registration failure returns the platform's code and undoes nothing.
  MppInjectFailure("HI_MPI_AWB_Register", code, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_ISP_Init(0, 0, 0, 1), code);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("\33[0;31mawblib register call back failed at SAMPLE_COMM_ISP_Awblib_Callback"));
  EXPECT_THAT(out, HasSubstr("\33[0;31mawblib call back failed at SAMPLE_COMM_ISP_Init"));
  EXPECT_FALSE(Traced("HI_MPI_ISP_MemInit"));
  EXPECT_FALSE(Traced("HI_MPI_ISP_Exit"));
  // Later steps give -1 and shut the ISP down again.
  const struct {
    const char* call;
    const char* message;
  } cases[] = {{"HI_MPI_ISP_MemInit", "Init Ext memory failed"},
               {"HI_MPI_ISP_SetMode", "Set ISP Mode failed"},
               {"HI_MPI_ISP_SetWDRMode", "Set WDR Mode failed"},
               {"HI_MPI_ISP_SetPubAttr", "SetPubAttr failed"},
               {"HI_MPI_ISP_Init", "ISP Init failed"}};
  // After memory init, any failing step gives -1, prints its own message and ends with
  // HI_MPI_ISP_Exit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    MppTraceClear();
    MppInjectFailure(c.call, code, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_ISP_Init(0, 0, 0, 1), -1);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message));
    EXPECT_EQ(Calls().back(), "HI_MPI_ISP_Exit");
  }
}

// Running two rounds checks that a stop leaves nothing that blocks the next start: both thread
// handles return to 0 and the simulator forgets the sensor and the 3A libraries.
TEST_F(IspBringUp, BothPipesRunAndStopTwiceWithoutLeftovers) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    g_u32SensorFps = 30;
    StartBoth();
    EXPECT_EQ(g_as32SensorId[0], 0);
    EXPECT_EQ(g_as32SensorId[1], 1);
    ASSERT_NE(g_astIspThread[0], 0u);
    ASSERT_NE(g_astIspThread[1], 0u);
    EXPECT_TRUE(WaitFor([] { return IspSimQuery(0).frames >= 3 && IspSimQuery(1).frames >= 3; }));
    // Pipe 0's thread asked for FIFO 97; pipe 1's runs with default scheduling.
    int policy = -1;
    sched_param sp{};
    ASSERT_EQ(pthread_getschedparam(g_astIspThread[1], &policy, &sp), 0);
    EXPECT_EQ(policy, SCHED_OTHER);
    ASSERT_EQ(pthread_getschedparam(g_astIspThread[0], &policy, &sp), 0);
    // The host may refuse FIFO scheduling, so the priority is checked only when it was granted.
    if (policy == SCHED_FIFO) {
      EXPECT_EQ(sp.sched_priority, 97);
    }
    // What the code asked for, whether the host granted it or not.
    int priority = -1;
    ASSERT_EQ(PtzThreadRequestedScheduling(g_astIspThread[0], &policy, &priority), 0);
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(priority, 97);
    ASSERT_EQ(PtzThreadRequestedScheduling(g_astIspThread[1], &policy, &priority), 0);
    EXPECT_EQ(policy, SCHED_OTHER);

    EXPECT_EQ(SAMPLE_COMM_ISP_StopAll(), 0);
    EXPECT_EQ(g_astIspThread[0], 0u);
    EXPECT_EQ(g_astIspThread[1], 0u);
    for (int dev = 0; dev < 2; ++dev) {
      IspSimInfo info = IspSimQuery(dev);
      EXPECT_FALSE(info.running);
      EXPECT_FALSE(info.sensorRegistered);
      EXPECT_EQ(info.aeLib, "");
      EXPECT_EQ(info.afLib, "");
    }
    // A second stop finds nothing to do.
    MppTraceClear();
    // With no threads left, a second stop still returns 0 and makes no platform call.
    EXPECT_EQ(SAMPLE_COMM_ISP_StopAll(), 0);
    EXPECT_TRUE(MppTraceLines().empty());
  }
}

// At 30 fps, 15 frames take about half a second; the 0.3 s bound leaves room for timing slack.
// Pipe 0, at 60 fps, should pass 20 frames in that time. The settled exposure must lie between the
// two-line minimum and 1120, the 30 fps maximum from the frame-rate table.
TEST_F(IspBringUp, RunLoopPacesAtTheFrameRateAndSettlesTheExposure) {
  g_u32SensorFps = 60;  // pipe 0 at 60, pipe 1 at 30
  StartBoth();
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([] { return IspSimQuery(1).frames >= 15; }));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint64_t fast = IspSimQuery(0).frames;
  EXPECT_GE(seconds, 0.3);       // 15 frames at 30 fps take half a second
  EXPECT_GT(fast, 15u + 5u);     // pipe 0 runs twice as often
  IspSimInfo info = IspSimQuery(1);
  EXPECT_NEAR(static_cast<double>(info.luma), 56.0, 6.0);
  EXPECT_GE(info.intTime, 2u);
  EXPECT_LE(info.intTime, 1120u);
}

// After exit, running the ISP fails. Unregistering succeeds once, and a second unregister gives
// the illegal-parameter code.
TEST_F(IspBringUp, ExitWithoutRunningThreadReturnsAtOnce) {
  ASSERT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(1, 1), 0);
  ASSERT_EQ(SAMPLE_COMM_ISP_Init(1, 0, 0, 1), 0);
  EXPECT_EQ(HI_MPI_ISP_Exit(1), 0);
  EXPECT_NE(HI_MPI_ISP_Run(1), 0);  // the ISP is no longer set up: nothing to run
  EXPECT_EQ(SAMPLE_COMM_Sensor_UnRegiter_callback(1), 0);
  EXPECT_EQ(SAMPLE_COMM_Sensor_UnRegiter_callback(1), static_cast<int32_t>(MPP_ERR(MPP_MOD_ISP, MPP_EC_ILLEGAL_PARAM)));
}

}  // namespace
