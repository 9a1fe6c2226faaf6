// The capture thread end to end: stand-in input -> "hi_AiProc" -> AAC ->
// stream sink, with the PCM slot, the loop-through and the power mode.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "audio_fixture.h"

namespace {

struct RateCase {
  int rateCode;
  int soundType;
  uint32_t rate;
  int channels;
};

class CaptureFormats : public AudioTest, public ::testing::WithParamInterface<RateCase> {};

// Every supported rate and channel count: ADTS AAC-LC packets of kind 'S' on
// channel 10 with rising time stamps, which a decoder reads at that rate and
// channel count and which carry the input's 1 kHz tone.
TEST_P(CaptureFormats, PacketsDecodeToTheInputTone) {
  const RateCase& c = GetParam();
  const size_t kPackets = 24;
  StartCamera(AudioCfgMake(c.soundType, 4, c.rateCode));
  auto limit = std::chrono::milliseconds(3000 + 2 * kPackets * 1024 * 1000 / c.rate);
  std::vector<SinkPacket> packets = PacketSink::Get().WaitFor(kPackets, limit);
  StopCamera();
  ASSERT_GE(packets.size(), kPackets);

  std::string aac;
  uint64_t prevPts = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const std::vector<uint8_t>& p = packets[i].bytes;
    SCOPED_TRACE("packet " + std::to_string(i));
    ASSERT_EQ(packets[i].chn, AUDIO_STREAM_CHN);
    ASSERT_GT(p.size(), static_cast<size_t>(ENC_FRAME_HEADER_LEN));
    ASSERT_LE(p.size(), static_cast<size_t>(ENC_FRAME_HEADER_LEN + AUDIO_AAC_MAX_BYTES));
    EXPECT_EQ(p[0], 'S');
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0);
    AdtsHeader h = ParseAdts(p.data() + ENC_FRAME_HEADER_LEN, p.size() - ENC_FRAME_HEADER_LEN);
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.profile, 1);
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(static_cast<size_t>(h.frameLength), p.size() - ENC_FRAME_HEADER_LEN);
    uint64_t pts = PacketPts(p);
    if (i > 0) {
      EXPECT_GT(pts, prevPts);
    }
    prevPts = pts;
    aac.append(reinterpret_cast<const char*>(p.data()) + ENC_FRAME_HEADER_LEN, p.size() - ENC_FRAME_HEADER_LEN);
  }
  // Time stamps advance by about one frame of samples per packet.
  double spacing = static_cast<double>(PacketPts(packets.back().bytes) - PacketPts(packets.front().bytes)) /
                   (packets.size() - 1);
  EXPECT_NEAR(spacing, 1024e6 / c.rate, 0.25 * 1024e6 / c.rate);

  std::string file = root_.Path() + "/audio.aac";
  std::ofstream(file, std::ios::binary) << aac;
  std::string probe = RunCommand("ffprobe -v error -f aac -show_entries stream=codec_name,profile,sample_rate,channels "
                                 "-of default=nw=1 " + file);
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  EXPECT_NE(probe.find("profile=LC"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=" + std::to_string(c.channels)), std::string::npos) << probe;

  std::string pcm = RunCommand("ffmpeg -v error -f aac -i " + file + " -f s16le -acodec pcm_s16le -");
  size_t frames = pcm.size() / (2 * c.channels);
  ASSERT_GT(frames, 8192u);
  for (int ch = 0; ch < c.channels; ++ch) {
    std::vector<int16_t> s(frames);
    for (size_t i = 0; i < frames; ++i) std::memcpy(&s[i], pcm.data() + 2 * (i * c.channels + ch), 2);
    EXPECT_NEAR(ToneFrequency(s, c.rate, 4096), PTZ_AUDIO_TONE_HZ, 10) << "channel " << ch;
    double sum = 0;
    for (size_t i = 4096; i < frames; ++i) sum += static_cast<double>(s[i]) * s[i];
    double rms = std::sqrt(sum / (frames - 4096));
    EXPECT_NEAR(rms, PTZ_AUDIO_TONE_AMPLITUDE / std::sqrt(2.0), 0.2 * PTZ_AUDIO_TONE_AMPLITUDE) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, CaptureFormats,
                         ::testing::Values(RateCase{0, 1, 16000, 1}, RateCase{0, 2, 16000, 2},
                                           RateCase{5, 1, 44100, 1}, RateCase{5, 2, 44100, 2},
                                           RateCase{6, 1, 48000, 1}, RateCase{6, 2, 48000, 2}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
                                  "ch";
                         });

using Capture = AudioTest;

TEST_F(Capture, StandbyReleasesFramesAndProducesNothing) {
  g_s32IspPowerMode.store(0);
  StartCamera(AudioCfgMake(2, 4, 6));
  PtzAudioAiCounts counts = WaitTaken(8, std::chrono::milliseconds(3000));
  EXPECT_GE(counts.taken, 8u);
  StopCamera();  // joins the thread: everything it took is back
  PtzAudioGetAiCounts(0, 0, &counts);
  EXPECT_EQ(counts.released, counts.taken);
  EXPECT_TRUE(PacketSink::Get().Packets().empty());
  EXPECT_EQ(PtzAudioGetAoFrames(0, 0), 0u);
  unsigned char* pcm = nullptr;
  EXPECT_EQ(AudioPcmSlotFetch(&pcm), 0);
}

TEST_F(Capture, LoopsEveryFrameThroughToTheOutput) {
  root_.Write("/sim/ao0.wav", "");  // ask the stand-in for a dump of the output
  StartCamera(AudioCfgMake(1, 4, 6));
  WaitTaken(6, std::chrono::milliseconds(3000));
  EXPECT_TRUE(ThreadExists("hi_AiProc"));
  SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0);
  EXPECT_FALSE(ThreadExists("hi_AiProc"));
  PtzAudioAiCounts counts;
  PtzAudioGetAiCounts(0, 0, &counts);
  EXPECT_EQ(PtzAudioGetAoFrames(0, 0), counts.taken);
  EXPECT_GE(counts.taken, 6u);
  std::string wav = root_.Read("/sim/ao0.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Stereo output: the frames' left and right channels, interleaved.
  EXPECT_EQ(wav.size() - 44, counts.taken * 1024 * 4);
  int16_t left0, right0;
  std::memcpy(&left0, wav.data() + 44 + 4 * 10, 2);
  std::memcpy(&right0, wav.data() + 44 + 4 * 10 + 2, 2);
  uint64_t first = counts.dropped * 1024;  // the first frame the thread took
  EXPECT_EQ(left0, PtzAudioToneSample(PTZ_AUDIO_TONE_HZ, 48000, first + 10));
  EXPECT_EQ(right0, PtzAudioToneSample(PTZ_AUDIO_TONE_RIGHT_HZ, 48000, first + 10));
  StopCamera();
}

// The slot keeps the first frame until someone fetches it; a fetch empties it
// and the next frame fills it again.
TEST_F(Capture, PcmSlotKeepsItsFrameUntilFetched) {
  StartCamera(AudioCfgMake(2, 4, 6));
  PtzAudioAiCounts counts = WaitTaken(5, std::chrono::milliseconds(3000));
  ASSERT_GE(counts.taken, 5u);
  unsigned char* pcm = nullptr;
  ASSERT_EQ(AudioPcmSlotFetch(&pcm), 2048);
  ASSERT_NE(pcm, nullptr);
  uint64_t first = counts.dropped * 1024;  // frames before the user queue was on were dropped
  for (int i = 0; i < 1024; ++i) {
    int16_t v;
    std::memcpy(&v, pcm + 2 * i, 2);
    ASSERT_EQ(v, PtzAudioToneSample(PTZ_AUDIO_TONE_HZ, 48000, first + i)) << "sample " << i;
  }
  EXPECT_EQ(AudioPcmSlotFetch(&pcm), 0);  // empty until the next frame
  WaitTaken(counts.taken + 2, std::chrono::milliseconds(3000));
  EXPECT_EQ(AudioPcmSlotFetch(&pcm), 2048);
  StopCamera();
}

// A fetched frame stays intact while the reader copies it, even when the
// capture thread refills the slot meanwhile.
TEST_F(Capture, FetchedFrameIsNotOverwrittenWhileTheReaderCopies) {
  StartCamera(AudioCfgMake(2, 4, 6));
  for (int round = 0; round < 3; ++round) {
    unsigned char* pcm = nullptr;
    int len = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((len = AudioPcmSlotFetch(&pcm)) == 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(len, 2048);
    std::vector<uint8_t> atFetch(pcm, pcm + len);
    PtzAudioAiCounts counts;
    PtzAudioGetAiCounts(0, 0, &counts);
    WaitTaken(counts.taken + 2, std::chrono::milliseconds(3000));  // the slot is refilled meanwhile
    EXPECT_EQ(std::memcmp(atFetch.data(), pcm, len), 0) << "round " << round;
  }
  StopCamera();
}

// An input stall is reported each second and capture goes on when frames
// come again.
TEST_F(Capture, RecoversFromAnInputStall) {
  StartCamera(AudioCfgMake(2, 4, 6));
  ASSERT_GE(PacketSink::Get().WaitFor(2, std::chrono::milliseconds(3000)).size(), 2u);
  testing::internal::CaptureStdout();
  PtzAudioSetStall(1);
  PtzAudioAiCounts counts;
  PtzAudioGetAiCounts(0, 0, &counts);
  uint64_t before = counts.produced;
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // the stall itself is the subject
  PtzAudioGetAiCounts(0, 0, &counts);
  EXPECT_LE(counts.produced, before + 1);
  size_t packetsAtStall = PacketSink::Get().Packets().size();
  PtzAudioSetStall(0);
  std::vector<SinkPacket> after = PacketSink::Get().WaitFor(packetsAtStall + 3, std::chrono::milliseconds(3000));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("AiProc: get ai frame select time out"), std::string::npos) << out;
  EXPECT_GE(after.size(), packetsAtStall + 3);
  EXPECT_EQ(g_astAudioCaptureTrd[0].s32Run.load(), 1);
  StopCamera();
}

// A failing loop-through ends the thread with the platform's error; the
// thread is still joined and a new one can start.
TEST_F(Capture, OutputFailureEndsTheThread) {
  MppInjectFailure("HI_MPI_AO_SendFrame", MPP_ERR(MPP_MOD_AO, MPP_EC_BUF_FULL), 1);
  testing::internal::CaptureStdout();
  StartCamera(AudioCfgMake(2, 4, 6));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (g_astAudioCaptureTrd[0].s32Run.load() != 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("AiProc: HI_MPI_AO_SendFrame(0, 0), failed with 0xa016800f!"), std::string::npos) << out;
  EXPECT_NE(out.find("Close aac enc thread"), std::string::npos);
  EXPECT_EQ(g_astAudioCaptureTrd[0].s32Run.load(), 0);
  size_t before = PacketSink::Get().Packets().size();
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAiTrd(0, 0, 0, 0, AudioCfgMake(2, 4, 6)), 0);
  EXPECT_GE(PacketSink::Get().WaitFor(before + 2, std::chrono::milliseconds(3000)).size(), before + 2);
  StopCamera();
}

}  // namespace
