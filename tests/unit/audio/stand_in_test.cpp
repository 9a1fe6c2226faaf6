// The audio input and output of the platform stand-in.
#include <poll.h>

#include <cstring>

#include "audio_fixture.h"

namespace {

class AudioStandIn : public AudioTest {
 protected:
  // Enables input device 0 channel 0 with the camera's attributes and a
  // user queue of `depth` frames.
  void EnableInput(uint32_t rate, uint32_t depth) {
    AIO_ATTR_S attr = CameraAioAttr(rate);
    ASSERT_EQ(HI_MPI_AI_SetPubAttr(0, &attr), 0);
    ASSERT_EQ(HI_MPI_AI_Enable(0), 0);
    ASSERT_EQ(HI_MPI_AI_EnableChn(0, 0), 0);
    AI_CHN_PARAM_S param = {depth};
    ASSERT_EQ(HI_MPI_AI_SetChnParam(0, 0, &param), 0);
  }
  // Waits (poll on the channel's descriptor) and takes one frame.
  int32_t TakeFrame(AUDIO_FRAME_S* frame, int waitMs = 2000) {
    // A poll timeout returns -1. Otherwise poll has already said a frame is waiting, so GetFrame
    // is called with a wait of 0.
    struct pollfd p = {HI_MPI_AI_GetFd(0, 0), POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1) return -1;
    AEC_FRAME_S aec;
    return HI_MPI_AI_GetFrame(0, 0, frame, &aec, 0);
  }
};

// Each case changes one field of the camera's 48000 attributes. Mono with one channel is accepted,
// but stereo with one channel is refused, and so are zero channels, 4096 points per frame, a rate
// of 11000 and 24-bit samples.
TEST_F(AudioStandIn, InterfaceAttributesAreChecked) {
  struct Case {
    const char* what;
    void (*change)(AIO_ATTR_S&);
    int32_t err;
  } cases[] = {
      {"camera attributes", [](AIO_ATTR_S&) {}, 0},
      {"mono, one channel", [](AIO_ATTR_S& a) { a.u32SoundMode = 0; a.u32ChnCnt = 1; }, 0},
      {"rate 11000", [](AIO_ATTR_S& a) { a.u32SampleRate = 11000; }, MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM)},
      {"24-bit samples", [](AIO_ATTR_S& a) { a.u32BitWidth = 2; }, MPP_ERR(MPP_MOD_AI, MPP_EC_NOT_SUPPORT)},
      {"4096 samples", [](AIO_ATTR_S& a) { a.u32PtNumPerFrm = 4096; }, MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM)},
      {"odd stereo", [](AIO_ATTR_S& a) { a.u32ChnCnt = 1; }, MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM)},
      {"no channels", [](AIO_ATTR_S& a) { a.u32ChnCnt = 0; }, MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM)},
  };
  for (const Case& c : cases) {
    AIO_ATTR_S a = CameraAioAttr(48000);
    c.change(a);
    EXPECT_EQ(HI_MPI_AI_SetPubAttr(0, &a), c.err) << c.what;
  }
  // Device 1 is refused as invalid even with a null attribute pointer.
  EXPECT_EQ(HI_MPI_AI_SetPubAttr(1, nullptr), MPP_ERR(MPP_MOD_AI, MPP_EC_INVALID_DEVID));
  PtzAudioReset();
  // After a reset, no attributes are set, so Enable fails with not-configured.
  EXPECT_EQ(HI_MPI_AI_Enable(0), MPP_ERR(MPP_MOD_AI, MPP_EC_NOT_CONFIG));
  // Devices need the media system.
  AIO_ATTR_S a = CameraAioAttr(48000);
  ASSERT_EQ(HI_MPI_AI_SetPubAttr(0, &a), 0);
  HI_MPI_SYS_Exit();
  // The attributes were accepted, but with the media system gone Enable fails with
  // system-not-ready.
  EXPECT_EQ(HI_MPI_AI_Enable(0), MPP_ERR(MPP_MOD_AI, MPP_EC_SYS_NOTREADY));
}

// Frames come at the configured pace through a pollable descriptor, carry
// the test tone (left 1 kHz, right 500 Hz) with continuous phase, and rising
// time stamps one frame apart.
TEST_F(AudioStandIn, FramesCarryTheToneAtTheConfiguredPace) {
  const uint64_t kBase = 1700000000000000ull;  // the media time base, as the camera sets it
  ASSERT_EQ(HI_MPI_SYS_InitPtsBase(kBase), 0);
  EnableInput(16000, 30);
  AUDIO_FRAME_S f[3];
  auto start = std::chrono::steady_clock::now();
  for (AUDIO_FRAME_S& frame : f) ASSERT_EQ(TakeFrame(&frame), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // 1024 samples at 16 kHz take 64 ms. The first frame may already be nearly due, so three frames
  // only promise two full intervals, less 10 ms of slack.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2 * 64 - 10));  // three frames of 64 ms
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // 2048 bytes are 1024 16-bit samples on each side.
    EXPECT_EQ(f[k].u32Len, 2048u);
    EXPECT_EQ(f[k].u32BitWidth, static_cast<uint32_t>(AUDIO_BIT_WIDTH_16));
    EXPECT_EQ(f[k].u32SoundMode, static_cast<uint32_t>(AUDIO_SOUND_MODE_STEREO));
    ASSERT_NE(f[k].pVirAddr[1], nullptr);
    // The sample position comes from the sequence number times 1024, so a match on every frame
    // shows the phase carries on across frames.
    uint64_t at = 1024ull * f[k].u32Seq;
    const int16_t* l = static_cast<const int16_t*>(f[k].pVirAddr[0]);
    const int16_t* r = static_cast<const int16_t*>(f[k].pVirAddr[1]);
    // A step of 97 checks 11 points on each side of the frame: 0, 97 and so on up to 970.
    for (int i = 0; i < 1024; i += 97) {
      EXPECT_EQ(l[i], PtzAudioToneSample(PTZ_AUDIO_TONE_HZ, 16000, at + i));
      EXPECT_EQ(r[i], PtzAudioToneSample(PTZ_AUDIO_TONE_RIGHT_HZ, 16000, at + i));
    }
    if (k > 0) {
      EXPECT_EQ(f[k].u32Seq, f[k - 1].u32Seq + 1);
      EXPECT_GT(f[k].u64TimeStamp, f[k - 1].u64TimeStamp);
    }
  }
  // Stamped on the sample clock: exactly two frames apart, however late the
  // producer ran on a busy host.
  EXPECT_EQ(f[2].u64TimeStamp - f[0].u64TimeStamp, 2u * 64000u);
  // On the media time base, as video frames are.
  EXPECT_GT(f[0].u64TimeStamp, kBase);
  // 5000000 microseconds is 5 s after the base.
  EXPECT_LT(f[2].u64TimeStamp, kBase + 5000000);
  for (AUDIO_FRAME_S& frame : f) EXPECT_EQ(HI_MPI_AI_ReleaseFrame(0, 0, &frame, nullptr), 0);
  // The first release already returned f[0], so a second release of the same frame is refused.
  EXPECT_EQ(HI_MPI_AI_ReleaseFrame(0, 0, &f[0], nullptr), MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM));
  PtzAudioAiCounts counts;
  ASSERT_EQ(PtzAudioGetAiCounts(0, 0, &counts), 0);
  EXPECT_EQ(counts.taken, 3u);
  EXPECT_EQ(counts.released, 3u);
}

TEST_F(AudioStandIn, GetFrameNeedsAUserQueueAndAFrame) {
  EnableInput(48000, 0);
  AUDIO_FRAME_S f;
  AEC_FRAME_S aec;
  EXPECT_EQ(HI_MPI_AI_GetFrame(0, 0, &f, &aec, 100), MPP_ERR(MPP_MOD_AI, MPP_EC_NOT_PERM));
  // 31 is refused and 30 is accepted as the user queue depth.
  AI_CHN_PARAM_S param = {31};
  EXPECT_EQ(HI_MPI_AI_SetChnParam(0, 0, &param), MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM));
  param.u32UsrFrmDepth = 30;
  ASSERT_EQ(HI_MPI_AI_SetChnParam(0, 0, &param), 0);
  // Right after the queue opens nothing waits yet.
  EXPECT_EQ(HI_MPI_AI_GetFrame(0, 0, &f, &aec, 0), MPP_ERR(MPP_MOD_AI, MPP_EC_BUF_EMPTY));
  // A wait of -1 blocks until the next frame arrives.
  EXPECT_EQ(HI_MPI_AI_GetFrame(0, 0, &f, &aec, -1), 0);  // waits for the next one
  // These frames carry no echo-cancellation data.
  EXPECT_EQ(aec.bValid, 0);
  EXPECT_EQ(HI_MPI_AI_ReleaseFrame(0, 0, &f, &aec), 0);
  // A stereo pair is one channel.
  EXPECT_EQ(HI_MPI_AI_EnableChn(0, 1), MPP_ERR(MPP_MOD_AI, MPP_EC_INVALID_CHNID));
  EXPECT_LT(HI_MPI_AI_GetFd(0, 1), 0);
}

// A full user queue drops its oldest frame; the descriptor stays readable
// exactly while frames wait.
TEST_F(AudioStandIn, FullQueueKeepsTheNewestFrames) {
  // With a depth of 2, the test waits up to 3 s for six produced frames, so at least four must
  // have been dropped.
  EnableInput(48000, 2);
  PtzAudioAiCounts counts = {};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (counts.produced < 6 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PtzAudioGetAiCounts(0, 0, &counts);
  }
  PtzAudioSetStall(1);  // hold the queue still
  // The counts are read after the stall, so produced and dropped are final and match what is still
  // queued.
  PtzAudioGetAiCounts(0, 0, &counts);
  AUDIO_FRAME_S a, b, c;
  AEC_FRAME_S aec;
  ASSERT_EQ(HI_MPI_AI_GetFrame(0, 0, &a, &aec, 0), 0);
  ASSERT_EQ(HI_MPI_AI_GetFrame(0, 0, &b, &aec, 0), 0);
  // Sequence numbers start at 0, so the two frames left are numbers produced - 2 and produced - 1.
  EXPECT_EQ(b.u32Seq, counts.produced - 1);
  EXPECT_EQ(a.u32Seq, counts.produced - 2);
  struct pollfd p = {HI_MPI_AI_GetFd(0, 0), POLLIN, 0};
  // With both frames taken the descriptor no longer polls readable, and GetFrame reports an empty
  // buffer.
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_EQ(HI_MPI_AI_GetFrame(0, 0, &c, &aec, 0), MPP_ERR(MPP_MOD_AI, MPP_EC_BUF_EMPTY));
  EXPECT_EQ(counts.dropped, counts.produced - 2);
}

TEST_F(AudioStandIn, StallSwitchFromOutsideStopsFrames) {
  EnableInput(48000, 30);
  AUDIO_FRAME_S f;
  ASSERT_EQ(TakeFrame(&f), 0);
  HI_MPI_AI_ReleaseFrame(0, 0, &f, nullptr);
  // While the file /sim/inject/ai_stall exists no new frames come, and removing it lets frames
  // flow again.
  root_.Write("/sim/inject/ai_stall", "");
  AEC_FRAME_S aec;  // frames captured before the switch may still wait
  while (HI_MPI_AI_GetFrame(0, 0, &f, &aec, 0) == 0) HI_MPI_AI_ReleaseFrame(0, 0, &f, &aec);
  // After the drain, no frame arrives within 300 ms.
  EXPECT_EQ(TakeFrame(&f, 300), -1);
  std::remove(root_.File("/sim/inject/ai_stall").c_str());
  EXPECT_EQ(TakeFrame(&f), 0);
}

TEST_F(AudioStandIn, FailuresInjectedFromOutside) {
  // The file names a call and the code it should return. MppInjectFileChanged makes the file be
  // read again after each write or removal. The value written equals AI busy, as the next check
  // shows.
  root_.Write("/sim/inject/mpp", "HI_MPI_AI_Enable 0xa0158012\n");
  MppInjectFileChanged();
  AIO_ATTR_S attr = CameraAioAttr(48000);
  ASSERT_EQ(HI_MPI_AI_SetPubAttr(0, &attr), 0);
  EXPECT_EQ(HI_MPI_AI_Enable(0), MPP_ERR(MPP_MOD_AI, MPP_EC_BUSY));
  std::remove(root_.File("/sim/inject/mpp").c_str());
  MppInjectFileChanged();
  EXPECT_EQ(HI_MPI_AI_Enable(0), 0);
  // The trace marks the injected result, so a reader can tell it from a real one.
  EXPECT_EQ(Trace("HI_MPI_AI_Enable"), (std::vector<std::string>{"HI_MPI_AI_Enable dev=0 -> 0xa0158012 (injected)",
                                                                  "HI_MPI_AI_Enable dev=0 -> 0"}));
}

TEST_F(AudioStandIn, OutputDumpsMonoFramesAsWav) {
  root_.Write("/sim/ao0.wav", "");
  AIO_ATTR_S attr = CameraAioAttr(16000);
  attr.u32SoundMode = AUDIO_SOUND_MODE_MONO;
  attr.u32ChnCnt = 1;
  ASSERT_EQ(HI_MPI_AO_SetPubAttr(0, &attr), 0);
  ASSERT_EQ(HI_MPI_AO_Enable(0), 0);
  AUDIO_FRAME_S f = {};
  int16_t pcm[320];
  // i * 7 - 1000 gives 320 distinct values, from -1000 to 1233, so any reordering or truncation
  // would show in the comparison.
  for (int i = 0; i < 320; ++i) pcm[i] = static_cast<int16_t>(i * 7 - 1000);
  f.u32BitWidth = AUDIO_BIT_WIDTH_16;
  f.pVirAddr[0] = pcm;
  f.u32Len = sizeof pcm;
  // Sending before channel 0 is enabled fails with not-exist and is not counted.
  EXPECT_EQ(HI_MPI_AO_SendFrame(0, 0, &f, 1000), MPP_ERR(MPP_MOD_AO, MPP_EC_UNEXIST));
  ASSERT_EQ(HI_MPI_AO_EnableChn(0, 0), 0);
  ASSERT_EQ(HI_MPI_AO_SendFrame(0, 0, &f, 1000), 0);
  ASSERT_EQ(HI_MPI_AO_SendFrame(0, 0, &f, 1000), 0);
  f.u32Len = 0;
  // A zero-length frame is refused and does not count, so the count stays at 2.
  EXPECT_EQ(HI_MPI_AO_SendFrame(0, 0, &f, 1000), MPP_ERR(MPP_MOD_AO, MPP_EC_ILLEGAL_PARAM));
  EXPECT_EQ(PtzAudioGetAoFrames(0, 0), 2u);
  // The WAV file is read only after Disable.
  ASSERT_EQ(HI_MPI_AO_Disable(0), 0);
  std::string wav = root_.Read("/sim/ao0.wav");
  ASSERT_EQ(wav.size(), 44 + 2 * sizeof pcm);
  auto u32 = [&wav](size_t off) {
    uint32_t v;
    std::memcpy(&v, wav.data() + off, 4);
    return v;
  };
  auto u16 = [&wav](size_t off) {
    uint16_t v;
    std::memcpy(&v, wav.data() + off, 2);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  // The RIFF size is 36 plus the data size; the data size, 640 bytes for each of the 2 frames, is
  // stored at offset 40.
  EXPECT_EQ(u32(4), 36 + 2 * sizeof pcm);
  EXPECT_EQ(u16(22), 1);        // channels
  EXPECT_EQ(u32(24), 16000u);   // rate
  EXPECT_EQ(u32(40), 2 * sizeof pcm);
  // The second frame is copied byte for byte into the data that starts at 44 + 640.
  EXPECT_EQ(std::memcmp(wav.data() + 44 + sizeof pcm, pcm, sizeof pcm), 0);
}

}  // namespace
