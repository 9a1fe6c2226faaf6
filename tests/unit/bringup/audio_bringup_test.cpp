// Audio bring-up: the interface attributes per rate and video format, the
// restart on a change, and a failed step that leaves the camera running
// without audio until the next change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bringup/media_rig.h"
#include "media/audio.h"
#include "platform/audio/audio_sim.h"

namespace {

using ::testing::HasSubstr;

// Starts each test with only the media system up, an empty trace and the started flag cleared.
// Teardown exits the media system through ctx_ and clears the flag and the audio state again, so
// no audio outlives the test.
class AudioBringUpTest : public MediaRig {
 protected:
  void SetUp() override {
    MediaRig::SetUp();
    PtzAudioReset();
    SystemOnly();
    MppTraceClear();
    g_bAudioStarted = 0;
  }
  void TearDown() override {
    ExitMppSystem(&ctx_, 1);
    g_bAudioStarted = 0;
    PtzAudioReset();
    MediaRig::TearDown();
  }
  // The capture thread in slot 0 runs only while audio is started, and these tests use its run
  // flag as that signal.
  static bool CaptureRunning() { return g_astAudioCaptureTrd[0].s32Run.load() != 0; }
};

// Rate code 5 gives 44100, code 6 gives 48000, and codes 0 and 7 give 16000. The frame field
// follows the video rate: 30 and 60 give 30, and 25 and 50 give 25.
TEST_F(AudioBringUpTest, InterfaceAttributesByRateCodeAndVideoFormat) {
  struct Case {
    int32_t rateCode;
    int32_t videoRate;
    const char* attr;
  };
  const std::vector<Case> cases = {
      {5, 30, "rate=44100 width=1 mode=0 sound=1 ext=0 frm=30 ptnum=1024 chn=2 clk=0"},
      {6, 25, "rate=48000 width=1 mode=0 sound=1 ext=0 frm=25 ptnum=1024 chn=2 clk=0"},
      {0, 60, "rate=16000 width=1 mode=0 sound=1 ext=0 frm=30 ptnum=1024 chn=2 clk=0"},
      {7, 50, "rate=16000 width=1 mode=0 sound=1 ext=0 frm=25 ptnum=1024 chn=2 clk=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    MppTraceClear();
    P()->stAudio.s32SampleRate = c.rateCode;
    P()->s32FrameRate = c.videoRate;
    testing::internal::CaptureStdout();
    InitAudio(&ctx_);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("ai(0,0) bind to ao(0,0) ok\n"));
    EXPECT_EQ(g_bAudioStarted, 1);
    EXPECT_TRUE(CaptureRunning());
    EXPECT_EQ(Lines("HI_MPI_AI_SetPubAttr"), std::vector<std::string>{std::string("HI_MPI_AI_SetPubAttr dev=0 ") +
                                                                      c.attr + " -> 0"});
    EXPECT_EQ(Lines("HI_MPI_AO_SetPubAttr"), std::vector<std::string>{std::string("HI_MPI_AO_SetPubAttr dev=0 ") +
                                                                      c.attr + " -> 0"});
    // One channel each: the stereo interface's two channels shifted by the sound mode.
    EXPECT_EQ(Lines("HI_MPI_AI_EnableChn").size(), 1u);
    EXPECT_EQ(Lines("HI_MPI_AO_EnableChn").size(), 1u);
  }
}

TEST_F(AudioBringUpTest, AChangeStopsTheRunningAudioFirst) {
  InitAudio(&ctx_);
  ASSERT_EQ(g_bAudioStarted, 1);
  MppTraceClear();
  P()->stAudio.s32SampleRate = 6;
  // A second InitAudio with a new rate code must stop input and output before it writes the 48000
  // attributes.
  InitAudio(&ctx_);
  EXPECT_EQ(g_bAudioStarted, 1);
  EXPECT_TRUE(CaptureRunning());
  const int stopAi = IndexOf("HI_MPI_AI_DisableChn");
  const int stopAo = IndexOf("HI_MPI_AO_DisableChn");
  const int start = IndexOf("HI_MPI_AI_SetPubAttr dev=0 rate=48000");
  ASSERT_GE(stopAi, 0);
  ASSERT_GE(stopAo, 0);
  EXPECT_LT(stopAi, start);
  EXPECT_LT(stopAo, start);
}

TEST_F(AudioBringUpTest, AFailedStepLeavesTheCameraWithoutAudioUntilTheNextChange) {
  struct Case {
    const char* call;
    const char* step;
  };
  const std::vector<Case> cases = {
      {"HI_MPI_AI_Enable", "SAMPLE_COMM_AUDIO_StartAi"},
      {"HI_MPI_AO_EnableChn", "SAMPLE_COMM_AUDIO_StartAo"},
      {"HI_MPI_AO_SetPubAttr", "SAMPLE_COMM_AUDIO_StartAo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    InitAudio(&ctx_);
    ASSERT_EQ(g_bAudioStarted, 1);
    // The failure is injected only after a good start, so it hits the restart. The message names
    // the step that failed, and InitAudio returns normally.
    MppInjectFailure(c.call, MPP_ERR(MPP_MOD_AI, MPP_EC_NOT_PERM), 1);
    testing::internal::CaptureStdout();
    InitAudio(&ctx_);  // the process goes on
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr(std::string(c.step) + " failed, no audio until its parameters change!"));
    EXPECT_EQ(g_bAudioStarted, 0);
    EXPECT_FALSE(CaptureRunning());
    // Nothing was left half started: the next change starts audio cleanly.
    InitAudio(&ctx_);
    EXPECT_EQ(g_bAudioStarted, 1);
    EXPECT_TRUE(CaptureRunning());
  }
}

TEST_F(AudioBringUpTest, WithoutTheCodecDeviceThereIsNoAudio) {
  // The injection file makes the open of the codec device fail. Audio then stops at the codec
  // step, before any interface attributes are set, and starts once the file is removed.
  root_.Write("/sim/inject/acodec", "open 2\n");
  testing::internal::CaptureStdout();
  InitAudio(&ctx_);
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              HasSubstr("SAMPLE_COMM_AUDIO_CfgAcodec failed, no audio until its parameters change!"));
  EXPECT_EQ(g_bAudioStarted, 0);
  EXPECT_TRUE(Lines("HI_MPI_AI_SetPubAttr").empty());
  std::remove(root_.File("/sim/inject/acodec").c_str());
  InitAudio(&ctx_);
  EXPECT_EQ(g_bAudioStarted, 1);
}

}  // namespace
