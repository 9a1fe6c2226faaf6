// Encoder and decoder channels, bindings, G.711 and the further threads of
// the audio layer (offered to other users; the camera starts none of them).
#include <cstring>

#include "audio_fixture.h"
#include "test_time.h"

namespace {

// Decodes one 16-bit sample per A-law byte. The decoder must return twice the input length; an
// EXPECT is used so that a short decode is reported but the tone check still runs.
std::vector<int16_t> AlawToPcm(const std::string& bytes) {
  std::vector<int16_t> pcm(bytes.size());
  EXPECT_EQ(G711ADecodeBuffer(pcm.data(), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size())),
            static_cast<int>(2 * bytes.size()));
  return pcm;
}

class AudioLayer : public AudioTest {
 protected:
  // Input device 0 channel 0 and output device 0 channel 0 at the rate.
  void StartDevices(uint32_t rate) {
    AIO_ATTR_S attr = CameraAioAttr(rate);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &attr, rate, 0, nullptr, 0), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &attr, rate, 0, nullptr, 0), 0);
  }
};

TEST(G711, ExpandsEveryCodeToTheMiddleOfItsStep) {
  struct Case {
    uint8_t code;
    int16_t value;
  } cases[] = {{0xD5, 8}, {0x55, -8}, {0xD4, 24}, {0xC5, 264}, {0xAA, 32256}, {0x2A, -32256}};
  // The int() cast makes a failing code print as a number rather than as a character.
  for (const Case& c : cases) EXPECT_EQ(G711ADecodeSample(c.code), c.value) << int(c.code);
  // Codes 0x80..0xFF are the positive half, in rising order once the even
  // bits are restored; the negative half mirrors them.
  int16_t prev = 0;
  // k runs over all 128 magnitudes. (0x80 | k) ^ 0x55 builds a positive-half code and k ^ 0x55 the
  // matching negative one. Because prev starts at 0, the strict rise also shows that every
  // positive-half value is above zero.
  for (int k = 0; k < 128; ++k) {
    int16_t v = G711ADecodeSample(static_cast<uint8_t>((0x80 | k) ^ 0x55));
    EXPECT_GT(v, prev) << k;
    EXPECT_EQ(G711ADecodeSample(static_cast<uint8_t>(k ^ 0x55)), -v) << k;
    prev = v;
  }
}

// Input bound to an encoder channel, its streams written to a file and
// decoded on a decoder channel that plays on the output: the file holds the
// tone as A-law and the output plays every stream.
TEST_F(AudioLayer, InputThroughEncoderToFileAndDecoderToOutput) {
  StartDevices(16000);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAenc(1, 1024, AUDIO_PT_G711A), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAdec(0, AUDIO_PT_G711A), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_AencBindAi(0, 0, 0), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_AoBindAdec(0, 0, 0), 0);
  std::string file = root_.Path() + "/aenc.g711a";
  // The thread gets encoder 0, decoder 0 and the open file. The file is closed when the thread is
  // destroyed, so the read comes after the destroy.
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAencAdecTrd(0, 0, fopen(file.c_str(), "wb")), 0);
  EXPECT_TRUE(WaitFor([] { return PtzAudioGetAoFrames(0, 0) >= 12; }));
  ASSERT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(0), 0);  // closes the file
  std::string bytes = root_.Read("/aenc.g711a");
  // Each stream here is 1024 bytes, one byte per sample, so the file holds whole streams and at
  // least the 12 the wait asked for.
  ASSERT_GE(bytes.size(), 12u * 1024);
  EXPECT_EQ(bytes.size() % 1024, 0u);
  EXPECT_NEAR(ToneFrequency(AlawToPcm(bytes), 16000, 0), PTZ_AUDIO_TONE_HZ, 2);
  // Every stream written to the file was also played as one output frame, so after the destroy the
  // two counts match.
  EXPECT_EQ(PtzAudioGetAoFrames(0, 0), bytes.size() / 1024);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_AencUnbindAi(0, 0, 0), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_AoUnbindAdec(0, 0, 0), 0);
  EXPECT_TRUE(MppBoundDestinations(MppChn{MPP_MOD_AI, 0, 0}).empty());
  // A second unbind fails with the system module's not-exist code, which shows the first unbind
  // really removed the binding; the empty destination list above shows the same thing.
  EXPECT_EQ(SAMPLE_COMM_AUDIO_AencUnbindAi(0, 0, 0), MPP_ERR(MPP_MOD_SYS, MPP_EC_UNEXIST));
  EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAdec(0), 0);
  EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAenc(1), 0);
}

// The capture thread's encoder path: frames go to the encoder channel, not
// to AAC or the output.
TEST_F(AudioLayer, CaptureThreadFeedsAnEncoderChannel) {
  StartDevices(16000);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAenc(1, 1024, AUDIO_PT_G711A), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAiAencTrd(0, 0, 0), 0);
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    AUDIO_STREAM_S s;
    // Each stream is taken straight from encoder channel 0 and released at once. Four streams of
    // 1024 bytes give the 4096 bytes checked below.
    ASSERT_EQ(HI_MPI_AENC_GetStream(0, &s, TestScaled(3000)), 0);
    bytes.append(reinterpret_cast<const char*>(s.pStream), s.u32Len);
    EXPECT_EQ(HI_MPI_AENC_ReleaseStream(0, &s), 0);
  }
  EXPECT_EQ(bytes.size(), 4u * 1024);
  EXPECT_NEAR(ToneFrequency(AlawToPcm(bytes), 16000, 0), PTZ_AUDIO_TONE_HZ, 2);
  EXPECT_TRUE(PacketSink::Get().Packets().empty());
  EXPECT_EQ(PtzAudioGetAoFrames(0, 0), 0u);
  // A refused frame ends the thread.
  MppInjectFailure("HI_MPI_AENC_SendFrame", MPP_ERR(MPP_MOD_AENC, MPP_EC_BUF_FULL), 1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WaitFor([] { return g_astAudioCaptureTrd[0].s32Run.load() == 0; }));
  EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("AiProc: HI_MPI_AENC_SendFrame(0), failed with 0xa017800f!"), std::string::npos) << out;
}

TEST_F(AudioLayer, InputBoundToOutputPlaysWithoutAThread) {
  // The dump file starts empty, so its final size counts only the frames of this test.
  root_.Write("/sim/ao0.wav", "");
  StartDevices(48000);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_AoBindAi(0, 0, 0, 0), 0);
  EXPECT_TRUE(WaitFor([] { return PtzAudioGetAoFrames(0, 0) >= 3; }));
  ASSERT_EQ(SAMPLE_COMM_AUDIO_AoUnbindAi(0, 0, 0, 0), 0);
  // The count is read after the unbind so no new frame can arrive before the stop writes the dump.
  uint64_t frames = PtzAudioGetAoFrames(0, 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StopAo(0, 1, 0, 0), 0);
  std::string wav = root_.Read("/sim/ao0.wav");
  // The dump is a 44-byte header plus 1024 stereo 16-bit samples per frame, 4 bytes each; for
  // example 3 frames give 44 + 12288 bytes.
  ASSERT_EQ(wav.size(), 44 + frames * 1024 * 4);
  int16_t first[2];
  // Sample 5 sits 20 bytes after the header. Its left half must match the left tone and its right
  // half the right tone at sample index 5.
  std::memcpy(first, wav.data() + 44 + 4 * 5, 4);
  EXPECT_EQ(first[0], PtzAudioToneSample(PTZ_AUDIO_TONE_HZ, 48000, 5));
  EXPECT_EQ(first[1], PtzAudioToneSample(PTZ_AUDIO_TONE_RIGHT_HZ, 48000, 5));
}

// A file played over and over on a decoder channel, at the pace of the output.
TEST_F(AudioLayer, FileThreadLoopsTheFileIntoTheDecoder) {
  StartDevices(16000);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAdec(0, AUDIO_PT_LPCM), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_AoBindAdec(0, 0, 0), 0);
  std::string pcm(1600, '\0');  // 50 ms at 16 kHz
  root_.Write("/clip.pcm", pcm);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnFileAdecTrd(0, fopen(root_.File("/clip.pcm").c_str(), "rb")), 0);
  // The wait ends after 12 end-of-stream sends, one for each pass through the 50 ms clip.
  EXPECT_TRUE(WaitFor([this] { return Trace("HI_MPI_ADEC_SendEndOfStream").size() >= 12; }));
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(0), 0);
  // Twelve rounds of 50 ms, less what the decoder buffers (20 frames of 20 ms).
  EXPECT_GE(elapsed, std::chrono::milliseconds(12 * 50 - 400 - 20));
  EXPECT_GE(PtzAudioGetAoFrames(0, 0), 12u * 3);  // 640 + 640 + 320 bytes a round
  // A null file handle is refused with -1 by both spawn calls before any thread starts.
  EXPECT_EQ(SAMPLE_COMM_AUDIO_SpawnFileAdecTrd(0, nullptr), -1);
  EXPECT_EQ(SAMPLE_COMM_AUDIO_SpawnAencAdecTrd(0, 0, nullptr), -1);
}

// The LPCM encoder has nothing bound to it, so no stream ever arrives. The encoder thread's select
// times out, and the thread prints a message and ends by itself.
TEST_F(AudioLayer, EncoderThreadEndsWhenNoStreamComes) {
  StartDevices(16000);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAenc(1, 1024, AUDIO_PT_LPCM), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAdec(0, AUDIO_PT_LPCM), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAencAdecTrd(0, 0, fopen(root_.File("/out.pcm").c_str(), "wb")), 0);
  // Seeing the thread start first means the later wait cannot pass just because the thread never
  // ran.
  EXPECT_TRUE(WaitFor([] { return ThreadExists("hi_AencProc"); }));
  EXPECT_TRUE(WaitFor([] { return !ThreadExists("hi_AencProc"); }, 3000));  // ends by itself after 1 s
  EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(0), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("AencProc: get aenc stream select time out"), std::string::npos) << out;
}

TEST_F(AudioLayer, VolumeThreadStopsAtOnce) {
  StartDevices(16000);
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAoVolTrd(0), 0);
  EXPECT_TRUE(WaitFor([this] { return !Trace("HI_MPI_AO_SetVolume").empty(); }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(0), 0);
  // The destroy must come back within 1 s, so it cannot sit out a full sleep of the volume thread.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  testing::internal::GetCapturedStdout();
  // The first volume the thread set is 0 dB, and reading the device afterwards still gives 0.
  EXPECT_EQ(Trace("HI_MPI_AO_SetVolume")[0], "HI_MPI_AO_SetVolume dev=0 db=0 -> 0");
  int32_t db = -1;
  HI_MPI_AO_GetVolume(0, &db);
  EXPECT_EQ(db, 0);
}

// The three payload types LPCM, G711A and G711U create and destroy both an encoder and a decoder.
// G726 and ADPCMA get through the sample layer but the platform refuses them with not-support.
// Type 37 is refused by the sample layer before any platform call.
TEST_F(AudioLayer, ChannelPayloads) {
  struct Case {
    int32_t type;
    int result;
    const char* message;
  } cases[] = {
      {AUDIO_PT_G711A, 0, nullptr},
      {AUDIO_PT_G711U, 0, nullptr},
      {AUDIO_PT_LPCM, 0, nullptr},
      {AUDIO_PT_G726, MPP_ERR(MPP_MOD_AENC, MPP_EC_NOT_SUPPORT), "HI_MPI_AENC_CreateChn(0) failed with 0xa0178008!"},
      {AUDIO_PT_ADPCMA, MPP_ERR(MPP_MOD_AENC, MPP_EC_NOT_SUPPORT), "HI_MPI_AENC_CreateChn(0) failed with 0xa0178008!"},
      {37, -1, "SAMPLE_COMM_AUDIO_StartAenc: invalid aenc payload type:37"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    // The first argument is a channel count: 2 creates encoder channels 0 and 1, as the chn=1
    // trace at the end shows.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StartAenc(2, 320, c.type), c.result) << c.type;
    std::string out = testing::internal::GetCapturedStdout();
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    if (c.result == 0) {
      EXPECT_EQ(SAMPLE_COMM_AUDIO_StartAdec(5, c.type), 0);
      EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAdec(5), 0);
      EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAenc(2), 0);
    }
  }
  testing::internal::CaptureStdout();
  // StopAenc(1) destroys channel 0, which the loop has already destroyed, so it fails with
  // not-exist; the same happens for decoder channel 3, which was never created.
  EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAenc(1), MPP_ERR(MPP_MOD_AENC, MPP_EC_UNEXIST));
  EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAdec(3), MPP_ERR(MPP_MOD_ADEC, MPP_EC_UNEXIST));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SAMPLE_COMM_AUDIO_StopAenc: HI_MPI_AENC_DestroyChn(0) failed with 0xa0178005!"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("SAMPLE_COMM_AUDIO_StopAdec: HI_MPI_ADEC_DestroyChn(3) failed with 0xa0188005!"),
            std::string::npos)
      << out;
  // Both decoder lines show a buffer of 20, but the mode is 0 for type 23 and 1 for type 19. The
  // encoder line shows 320 points per frame and a buffer of 30.
  EXPECT_EQ(Trace("HI_MPI_ADEC_CreateChn chn=5 type=23")[0], "HI_MPI_ADEC_CreateChn chn=5 type=23 buf=20 mode=0 -> 0");
  EXPECT_EQ(Trace("HI_MPI_ADEC_CreateChn chn=5 type=19")[0], "HI_MPI_ADEC_CreateChn chn=5 type=19 buf=20 mode=1 -> 0");
  EXPECT_EQ(Trace("HI_MPI_AENC_CreateChn chn=1")[0], "HI_MPI_AENC_CreateChn chn=1 type=19 ptnum=320 buf=30 -> 0");
}

TEST_F(AudioLayer, StopAllThreads) {
  StartDevices(16000);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAdec(0, AUDIO_PT_LPCM), 0);
  root_.Write("/clip.pcm", std::string(3200, '\1'));
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAiTrd(0, 0, 0, 0, AudioCfgMake(1, 4, 0)), 0);
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnFileAdecTrd(0, fopen(root_.File("/clip.pcm").c_str(), "rb")), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAoVolTrd(0), 0);
  // Output is captured while the threads run and stop, so their prints do not reach the test log.
  // One call stops the capture, file and volume threads, and it must leave capture slot 0 neither
  // running nor joinable.
  EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryAllTrd(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_astAudioCaptureTrd[0].s32Run.load(), 0);
  EXPECT_EQ(g_astAudioCaptureTrd[0].s32Joinable, 0);
}

}  // namespace
