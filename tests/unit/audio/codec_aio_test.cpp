// The audio codec set-up over /dev/acodec and the start and stop of audio
// input and output.
#include <cerrno>
#include <memory>

#include "audio_fixture.h"
#include "platform/host/ptz_devio.h"

namespace {

// Adds two things to the audio fixture: a view of the codec journal that keeps only requests, and
// a teardown that clears the failures injected on /dev/acodec before the base teardown runs, so no
// injected failure stays on the device after the test.
class Acodec : public AudioTest {
 protected:
  // The codec's requests (its journal without opens and closes).
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const std::string& line : Journal("acodec")) {
      // rfind(prefix, 0) == 0 is a prefix test, so lines that begin with "open " or "close " are
      // dropped and the other lines keep their journal order.
      if (line.rfind("open ", 0) != 0 && line.rfind("close ", 0) != 0) out.push_back(line);
    }
    return out;
  }
  void TearDown() override {
    PtzSimFind("/dev/acodec")->ClearFailures();
    AudioTest::TearDown();
  }
};

// Each rate maps to a sample-rate group: 8000 and 12000 give 24, 16000 and 24000 give 25, 44100
// and 48000 give 26, and 96000 gives 27. Setting the volume to group - 40 gives every case a
// different expected volume line; for example 44100 expects "sample rate group 26" and then "micin
// volume -14".
TEST_F(Acodec, RateGroupsAndVolumeReachTheCodec) {
  struct Case {
    uint32_t rate;
    int group;
  } cases[] = {{8000, 24}, {12000, 24}, {16000, 25}, {24000, 25}, {44100, 26}, {48000, 26}, {96000, 27}};
  for (const Case& c : cases) {
    // Emptying the journal file makes Requests() return only this case's four requests.
    root_.Write("/sim/acodec.log", "");
    // The volume is read from this global by the codec set-up, and the journal shows it in the
    // last request.
    g_s32MicinVolume.store(c.group - 40);
    EXPECT_EQ(SAMPLE_INNER_CODEC_CfgAudio(c.rate), 0) << c.rate;
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"reset", "sample rate group " + std::to_string(c.group), "input mode 0",
                                        "micin volume " + std::to_string(c.group - 40)}))
        << c.rate;
  }
}

// 11000 has no group, so the sample-rate request is skipped while the reset, the input mode and
// the volume still go out; the -1 only comes back after those steps.
TEST_F(Acodec, UnsupportedRateFailsAfterTheRemainingSteps) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_INNER_CODEC_CfgAudio(11000), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SAMPLE_INNER_CODEC_CfgAudio: not support enSample:11000"), std::string::npos) << out;
  EXPECT_EQ(Requests(), (std::vector<std::string>{"reset", "input mode 0", "micin volume 10"}));
}

// Each case fails one step with EIO. A failed open or a failed set request makes the set-up return
// -1 and print "SAMPLE_INNER_CODEC_CfgAudio failed". A failed reset is only printed, and the
// set-up returns 0. The last check in the loop needs the outer failure line exactly when the
// result is nonzero.
TEST_F(Acodec, FailedRequestsFailTheSetUp) {
  struct Case {
    const char* op;
    int result;
    const char* message;
  } cases[] = {
      {"open", -1, "SAMPLE_INNER_CODEC_CfgAudio: can't open Acodec,/dev/acodec"},
      {"ioctl:0x4100", 0, "Reset audio codec error"},
      {"ioctl:0xc0044105", -1, "SAMPLE_INNER_CODEC_CfgAudio: set acodec sample rate failed"},
      {"ioctl:0xc0044106", -1, "SAMPLE_INNER_CODEC_CfgAudio: select acodec input_mode failed"},
      {"ioctl:0xc0044101", -1, "SAMPLE_INNER_CODEC_CfgAudio: set acodec micin volume failed"},
  };
  std::shared_ptr<SimDevice> dev = PtzSimFind("/dev/acodec");
  ASSERT_NE(dev, nullptr);
  for (const Case& c : cases) {
    // Clearing first leaves only this case's operation failing, so an earlier injection cannot end
    // the set-up early.
    dev->ClearFailures();
    dev->InjectFailure(c.op, EIO);
    // 48000 is a supported rate, so only the injected failure can fail this case.
    AIO_ATTR_S attr = CameraAioAttr(48000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_AUDIO_CfgAcodec(&attr), c.result) << c.op;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.op << ": " << out;
    EXPECT_EQ(out.find("SAMPLE_INNER_CODEC_CfgAudio failed") != std::string::npos, c.result != 0) << c.op;
  }
}

using Aio = AudioTest;

// Start runs in this order: attributes, then device enable, then channel 0 enable. Stop runs the
// other way round, channel first and then device. Output stops before input. Filtering on the
// "HI_MPI_A" prefix keeps both the AI and the AO calls in a single ordered list.
TEST_F(Aio, StartAndStopFollowThePlatformOrder) {
  AIO_ATTR_S attr = CameraAioAttr(44100);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &attr, 44100, 0, nullptr, 0), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &attr, 44100, 0, nullptr, 0), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StopAo(0, 1, 0, 0), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, 0, 0), 0);
  // Both starts use the same attribute struct, so the input and the output log the same attribute
  // text.
  const std::string pub = " rate=44100 width=1 mode=0 sound=1 ext=0 frm=25 ptnum=1024 chn=2 clk=0 -> 0";
  EXPECT_EQ(Trace("HI_MPI_A"),
            (std::vector<std::string>{"HI_MPI_AI_SetPubAttr dev=0" + pub, "HI_MPI_AI_Enable dev=0 -> 0",
                                      "HI_MPI_AI_EnableChn dev=0 chn=0 -> 0", "HI_MPI_AO_SetPubAttr dev=0" + pub,
                                      "HI_MPI_AO_Enable dev=0 -> 0", "HI_MPI_AO_EnableChn dev=0 chn=0 -> 0",
                                      "HI_MPI_AO_DisableChn dev=0 chn=0 -> 0", "HI_MPI_AO_Disable dev=0 -> 0",
                                      "HI_MPI_AI_DisableChn dev=0 chn=0 -> 0", "HI_MPI_AI_Disable dev=0 -> 0"}));
}

// The device runs at 48000 and the requested rate is 16000, with resampling and voice-quality type
// 1 switched on. Input enables resampling and then voice quality. Output first disables
// resampling, then enables it, then enables voice quality. Each stop disables resampling before
// voice quality.
TEST_F(Aio, ResampleAndVoiceQualityStepsWhenAsked) {
  AIO_ATTR_S attr = CameraAioAttr(48000);
  int vqe = 1;  // the stand-in takes the attributes as opaque
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &attr, 16000, 1, &vqe, 1), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &attr, 16000, 1, &vqe, 1), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StopAo(0, 1, 1, 1), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, 1, 1), 0);
  std::vector<std::string> want = {
      "HI_MPI_AI_EnableReSmp dev=0 chn=0 rate=16000 -> 0", "HI_MPI_AI_SetVqeAttr dev=0 chn=0 ao=(0,0) type=1 -> 0",
      "HI_MPI_AI_EnableVqe dev=0 chn=0 -> 0",              "HI_MPI_AO_DisableReSmp dev=0 chn=0 -> 0",
      "HI_MPI_AO_EnableReSmp dev=0 chn=0 rate=16000 -> 0", "HI_MPI_AO_SetVqeAttr dev=0 chn=0 type=1 -> 0",
      "HI_MPI_AO_EnableVqe dev=0 chn=0 -> 0",              "HI_MPI_AO_DisableReSmp dev=0 chn=0 -> 0",
      "HI_MPI_AO_DisableVqe dev=0 chn=0 -> 0",             "HI_MPI_AI_DisableReSmp dev=0 chn=0 -> 0",
      "HI_MPI_AI_DisableVqe dev=0 chn=0 -> 0"};
  std::vector<std::string> got;
  for (const std::string& l : Trace("HI_MPI_A")) {
    // Only the resample and voice-quality lines are kept, so the plain enable and disable calls do
    // not shift the expected list.
    if (l.find("ReSmp") != std::string::npos || l.find("Vqe") != std::string::npos) got.push_back(l);
  }
  EXPECT_EQ(got, want);
  // An unknown voice-quality type fails the input start.
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, 0, 0), 0);
  testing::internal::CaptureStdout();
  // A type of 4 with a voice-quality pointer makes the input start return -1. The log prints that
  // -1 as the 32-bit value 0xffffffff.
  EXPECT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &attr, 48000, 0, &vqe, 4), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SAMPLE_COMM_AUDIO_StartAi: SetAiVqe4(0,0) failed with 0xffffffff"), std::string::npos) << out;
}

// The first failing platform call ends the start: input returns the
// platform's error, output returns -1; both say which call failed.
TEST_F(Aio, StartFailuresNameTheCall) {
  struct Case {
    const char* call;
    bool input;
    const char* message;
  } cases[] = {
      {"HI_MPI_AI_SetPubAttr", true, "SAMPLE_COMM_AUDIO_StartAi: HI_MPI_AI_SetPubAttr(0) failed with 0xa0158003"},
      {"HI_MPI_AI_Enable", true, "SAMPLE_COMM_AUDIO_StartAi: HI_MPI_AI_Enable(0) failed with 0xa0158003"},
      {"HI_MPI_AI_EnableChn", true, "SAMPLE_COMM_AUDIO_StartAi: HI_MPI_AI_EnableChn(0,0) failed with 0xa0158003"},
      {"HI_MPI_AO_SetPubAttr", false, "SAMPLE_COMM_AUDIO_StartAo: HI_MPI_AO_SetPubAttr(0) failed with 0xa0158003!"},
      {"HI_MPI_AO_Enable", false, "SAMPLE_COMM_AUDIO_StartAo: HI_MPI_AO_Enable(0) failed with 0xa0158003!"},
      {"HI_MPI_AO_EnableChn", false, "SAMPLE_COMM_AUDIO_StartAo: HI_MPI_AO_EnableChn(0) failed with 0xa0158003!"},
  };
  // The same AI error code is injected into the AO calls too. Input passes it back as it is,
  // output turns it into -1, and both messages print the injected value.
  const int32_t err = MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM);
  for (const Case& c : cases) {
    // Both stops run before each case, and their results are ignored, so every start begins from
    // disabled devices whatever the last case left half started.
    SAMPLE_COMM_AUDIO_StopAi(0, 1, 0, 0);
    SAMPLE_COMM_AUDIO_StopAo(0, 1, 0, 0);
    MppInjectFailure(c.call, err, 1);
    AIO_ATTR_S attr = CameraAioAttr(16000);
    testing::internal::CaptureStdout();
    int rc = c.input ? SAMPLE_COMM_AUDIO_StartAi(0, 1, &attr, 16000, 0, nullptr, 0)
                     : SAMPLE_COMM_AUDIO_StartAo(0, 1, &attr, 16000, 0, nullptr, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.input ? err : -1) << c.call;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.call << ": " << out;
  }
}

// A failed disable comes back from either stop as the injected code. The input stop only prints a
// function and line prefix, so only that prefix is checked, while the output stop names the call.
TEST_F(Aio, StopFailuresReturnThePlatformError) {
  struct Case {
    const char* call;
    bool input;
    const char* message;
  } cases[] = {
      {"HI_MPI_AI_DisableChn", true, "[Func]:SAMPLE_COMM_AUDIO_StopAi [Line]:"},
      {"HI_MPI_AI_Disable", true, "[Func]:SAMPLE_COMM_AUDIO_StopAi [Line]:"},
      {"HI_MPI_AO_DisableChn", false, "SAMPLE_COMM_AUDIO_StopAo: HI_MPI_AO_DisableChn failed with 0xa0168012!"},
      {"HI_MPI_AO_Disable", false, "SAMPLE_COMM_AUDIO_StopAo: HI_MPI_AO_Disable failed with 0xa0168012!"},
  };
  const int32_t err = MPP_ERR(MPP_MOD_AO, MPP_EC_BUSY);
  for (const Case& c : cases) {
    SAMPLE_COMM_AUDIO_StopAi(0, 1, 0, 0);
    SAMPLE_COMM_AUDIO_StopAo(0, 1, 0, 0);
    AIO_ATTR_S attr = CameraAioAttr(16000);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &attr, 16000, 0, nullptr, 0), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &attr, 16000, 0, nullptr, 0), 0);
    // The failure is injected only after both starts succeed, so it can only hit the stop.
    MppInjectFailure(c.call, err, 1);
    testing::internal::CaptureStdout();
    int rc = c.input ? SAMPLE_COMM_AUDIO_StopAi(0, 1, 0, 0) : SAMPLE_COMM_AUDIO_StopAo(0, 1, 0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, err) << c.call;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.call << ": " << out;
  }
}

}  // namespace
