// Start-up tables: device types, output timing, encoder clamp, USB scripts,
// and the audio step of the supervision loop.
#include <gtest/gtest.h>

#include <string>

#include "app/main_thread.h"
#include "app/startup.h"
#include "media/audio.h"

namespace {

// Only the four exact lowercase words map to types 1 to 4 with their start line. Other case, a
// trailing space, a prefix, the empty string and null all give 5 and a null line.
TEST(Startup, DeviceTypeWords) {
  const struct {
    const char* word;
    int type;
    const char* line;
  } cases[] = {
      {"ca_qne", 1, "Now Running QNE Start !"},   {"ca_pwo", 2, "Now Running PWO Start !"},
      {"ca_jov", 3, "Now Running ZEVI Start !"},  {"ca_pim", 4, "Now Running DIZEDIVE Start !"},
      {"CA_QNE", 5, nullptr},                     {"ca_qne ", 5, nullptr},
      {"ca_qn", 5, nullptr},                      {"", 5, nullptr},
      {nullptr, 5, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "(null)");
    // The "unset" starting value shows that line is written on every path, the null word included.
    const char* line = "unset";
    EXPECT_EQ(ParseDeviceType(c.word, &line), c.type);
    if (c.line) {
      EXPECT_STREQ(line, c.line);
    } else {
      EXPECT_EQ(line, nullptr);
    }
  }
}

TEST(Startup, OutputTimingFromTheVideoFormat) {
  const struct {
    int picSize, rate, interlaced, sync;
  } cases[] = {
      {17, 30, 0, 4}, {17, 50, 1, 7}, {17, 50, 0, 9}, {17, 60, 1, 8}, {17, 60, 0, 10},
      {17, 25, 0, 3}, {17, 24, 1, 3}, {16, 60, 0, 6}, {16, 50, 0, 5}, {16, 60, 1, 6}, {4, 30, 0, 5},
  };
  // For size 17 at 50 and 60 fps, interlaced and progressive get different syncs. At 24, 25 and 30
  // fps interlacing makes no difference in these cases. Size 16 at 60 fps ignores it too.
  for (auto& c : cases) {
    // The block starts zeroed, so only the three fields set below affect the result.
    CaParam block = {};
    block.s32PicSize = c.picSize;
    block.s32FrameRate = c.rate;
    block.s32Interlaced = c.interlaced;
    EXPECT_EQ(DeriveIntfSync(&block), c.sync) << c.picSize << "/" << c.rate << "/" << c.interlaced;
  }
}

TEST(Startup, EncoderChannelsZeroAndOneAreClampedToTheVideo) {
  CaParam block = {};
  block.s32PicSize = 16;
  block.s32FrameRate = 30;
  // The video runs at size 16 and 30 fps. Channel 0 asks for more on both and is lowered to the
  // video's values. Channel 1 already asks for less and keeps its own.
  block.stVenc[0] = {17, 60, 2000, 96, 30, 0, 0};
  block.stVenc[1] = {4, 25, 1000, 96, 30, 0, 0};
  block.stVenc[2] = {17, 60, 2000, 96, 30, 0, 0};
  ClampEncoderChannels(&block);
  EXPECT_EQ(block.stVenc[0].s32FrameRate, 30);
  EXPECT_EQ(block.stVenc[0].s32PicSize, 16);
  EXPECT_EQ(block.stVenc[1].s32FrameRate, 25);
  EXPECT_EQ(block.stVenc[1].s32PicSize, 4);
  EXPECT_EQ(block.stVenc[2].s32FrameRate, 60) << "channel 2 is not clamped";
  EXPECT_EQ(block.stVenc[2].s32PicSize, 17);
}

TEST(Startup, UsbModuleScripts) {
  const struct {
    int type, variant;
    const char* script;
  } cases[] = {
      {3, 33, "cd /mnt/app/uvc_ko;./bulk_jov_zpl.sh"}, {1, 33, "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh"},
      {5, 33, "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh"}, {4, 33, "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh"},
      {1, 34, "cd /mnt/app/uvc_ko;./bulk.sh"},         {2, 35, "cd /mnt/app/uvc_ko;./bulk.sh"},
      {3, 57, "cd /mnt/app/uvc_ko;./bulk.sh"},         {5, 34, nullptr},
      {4, 34, "cd /mnt/app/uvc_ko;./lso.sh"},
  };
  // Variant 33 picks the zpl scripts, with a separate one for type 3. Other variants use bulk.sh,
  // except type 4, which gets lso.sh, and type 5 with variant 34, which gets no script.
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.variant);
    const char* s = UvcScriptFor(c.type, c.variant);
    if (c.script) {
      EXPECT_STREQ(s, c.script);
    } else {
      EXPECT_EQ(s, nullptr);
    }
  }
}

TEST(Startup, AudioStepRunsOnlyWhenAudioChanged) {
  const struct {
    int rateCode, soundType, volume, bitRate;
    const char* line;
    int micin;
    const char* rtmp;  // the RTMP audio settings: all channels, AAC, rate, 16-bit, sound type
  } cases[] = {
      {5, 2, 80, 128, "AudioParam rate:44100 , soundType:1(strip:1) audiovaule:80  bitrate:128", 25,
       "SetRtmpAudioParam(-1, 10, 44100, 1, 1)\n"},
      {6, 1, 30, 64, "AudioParam rate:48000 , soundType:0(strip:1) audiovaule:30  bitrate:64", 0,
       "SetRtmpAudioParam(-1, 10, 48000, 1, 0)\n"},
      {0, 0, 0, 0, "AudioParam rate:16000 , soundType:0(strip:1) audiovaule:0  bitrate:0", -15,
       "SetRtmpAudioParam(-1, 10, 16000, 1, 0)\n"},
  };
  // Rate codes 5, 6 and 0 become 44100, 48000 and 16000. The printed sound type is 1 only for
  // input 2. The mic-in volumes 25, 0 and −15 fit volume / 2 − 15.
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    CaParam block = {};
    CAppContext ctx;
    ctx.pCaParam = &block;
    block.stAudio.s32SampleRate = c.rateCode;
    block.stAudio.s32SoundType = c.soundType;
    block.stAudio.s32Volume = c.volume;
    block.stAudio.s32BitRate = c.bitRate;
    // Starting at 10 shows that the first call, made with no change flagged, leaves the volume
    // alone.
    g_s32MicinVolume = 10;
    testing::internal::CaptureStdout();
    // A zeroed block has s32AudioChanged at 0, so this call returns 0 with no output.
    EXPECT_EQ(AudioSetConfg(&ctx), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_s32MicinVolume, 10) << "nothing changed";

    block.s32AudioChanged = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(AudioSetConfg(&ctx), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find(c.rtmp), std::string::npos) << out;
    EXPECT_EQ(g_s32MicinVolume, c.micin);
    // The step clears the flag, so it runs once for each flagged change.
    EXPECT_EQ(block.s32AudioChanged, 0);
  }
}

}  // namespace
