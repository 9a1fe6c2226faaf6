// The AAC encoder glue over vo-aacenc.
#include <cstring>

#include "audio_fixture.h"

namespace {

// One frame of 1024 samples per channel of the test tone, from sample `at`.
std::vector<uint8_t> ToneFrame(uint32_t rate, int channels, uint64_t at) {
  std::vector<uint8_t> pcm(1024 * 2 * channels);
  for (int i = 0; i < 1024; ++i) {
    int16_t v = PtzAudioToneSample(PTZ_AUDIO_TONE_HZ, rate, at + i);
    for (int c = 0; c < channels; ++c) std::memcpy(&pcm[2 * (i * channels + c)], &v, 2);
  }
  return pcm;
}

// Encodes n tone frames with a fresh encoder; returns every output.
std::vector<std::vector<uint8_t>> Encode(int32_t cfg, int n) {
  uint32_t rate = AudioSampleRateOfCode(AudioCfgSampleRateCode(cfg));
  int channels = AudioChannelsOfSoundType(AudioCfgSoundType(cfg));
  std::vector<std::vector<uint8_t>> out;
  EXPECT_EQ(AACEncodeOpen(1, cfg), 1);
  uint8_t buf[AUDIO_AAC_MAX_BYTES];
  for (int k = 0; k < n; ++k) {
    std::vector<uint8_t> pcm = ToneFrame(rate, channels, 1024ull * k);
    int len = AACEncodeFrame(pcm.data(), static_cast<int>(pcm.size()), buf);
    out.emplace_back(buf, buf + (len > 0 ? len : 0));
  }
  AACEncodeClose();
  return out;
}

class AacGlue : public ::testing::Test {
 protected:
  void SetUp() override { AACEncodeResetFirstOutput(); }
  void TearDown() override { AACEncodeClose(); }
};

TEST_F(AacGlue, FirstOutputOfTheProcessIsWithheldOnce) {
  std::vector<std::vector<uint8_t>> first = Encode(AudioCfgMake(2, 4, 6), 3);
  EXPECT_TRUE(first[0].empty());
  EXPECT_FALSE(first[1].empty());
  EXPECT_FALSE(first[2].empty());
  // A restarted encoder delivers its first frame.
  std::vector<std::vector<uint8_t>> again = Encode(AudioCfgMake(2, 4, 6), 1);
  EXPECT_FALSE(again[0].empty());
}

// The configuration bytes choose sample rate, channel count and bit rate;
// unknown codes fall back to 16000 Hz and 48000 bit/s.
TEST_F(AacGlue, ConfigurationBytesChooseTheStreamFormat) {
  struct Case {
    int soundType, bitRateIndex, rateCode;
    uint32_t rate;
    int channels;
  } cases[] = {
      {2, 4, 6, 48000, 2}, {1, 4, 5, 44100, 1}, {0, 4, 0, 16000, 1}, {2, 4, 7, 16000, 2}, {3, 4, 4, 16000, 1},
  };
  Encode(AudioCfgMake(1, 4, 6), 1);  // use up the withheld first output
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sound " << c.soundType << " rate code " << c.rateCode);
    std::vector<std::vector<uint8_t>> out = Encode(AudioCfgMake(c.soundType, c.bitRateIndex, c.rateCode), 2);
    ASSERT_FALSE(out[1].empty());
    AdtsHeader h = ParseAdts(out[1].data(), out[1].size());
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.profile, 1);
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(static_cast<size_t>(h.frameLength), out[1].size());
  }
}

// Bit-rate indexes outside 1..8 encode at 48000 bit/s: the same stream as
// index 3, unlike index 4 (64000 bit/s).
TEST_F(AacGlue, UnknownBitRateIndexEncodesAt48k) {
  Encode(AudioCfgMake(2, 3, 6), 1);
  std::vector<std::vector<uint8_t>> at48 = Encode(AudioCfgMake(2, 3, 6), 20);
  EXPECT_EQ(Encode(AudioCfgMake(2, 0, 6), 20), at48);
  EXPECT_EQ(Encode(AudioCfgMake(2, 9, 6), 20), at48);
  EXPECT_NE(Encode(AudioCfgMake(2, 4, 6), 20), at48);
  size_t bytes = 0;
  for (const auto& f : at48) bytes += f.size();
  double bitRate = bytes * 8.0 * 48000 / (1024.0 * at48.size());
  EXPECT_NEAR(bitRate, 48000, 12000);
}

// An encoder error gives no frame, even right after a frame that had one.
TEST_F(AacGlue, EncoderErrorGivesNoOutput) {
  ASSERT_EQ(AACEncodeOpen(1, AudioCfgMake(2, 4, 6)), 1);
  uint8_t out[AUDIO_AAC_MAX_BYTES];
  std::vector<uint8_t> pcm = ToneFrame(48000, 2, 0);
  AACEncodeFrame(pcm.data(), static_cast<int>(pcm.size()), out);
  ASSERT_GT(AACEncodeFrame(pcm.data(), static_cast<int>(pcm.size()), out), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(AACEncodeFrame(pcm.data(), 100, out), 0);  // short input: the encoder asks for more
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("VO_ERR_INPUT_BUFFER_SMALL"), std::string::npos) << log;
}

TEST_F(AacGlue, ClosedOrDisabledEncoderGivesNoOutput) {
  uint8_t out[AUDIO_AAC_MAX_BYTES];
  std::vector<uint8_t> pcm = ToneFrame(48000, 2, 0);
  EXPECT_EQ(AACEncodeOpen(0, AudioCfgMake(2, 4, 6)), 0);
  EXPECT_EQ(AACEncodeFrame(pcm.data(), static_cast<int>(pcm.size()), out), 0);
  ASSERT_EQ(AACEncodeOpen(1, AudioCfgMake(2, 4, 6)), 1);
  AACEncodeClose();
  EXPECT_EQ(AACEncodeFrame(pcm.data(), static_cast<int>(pcm.size()), out), 0);
}

}  // namespace
