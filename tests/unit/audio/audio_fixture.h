// Shared pieces of the audio tests: a stream sink that collects packets, the
// interface attributes the camera uses, an ADTS header reader and a
// frequency estimate of decoded PCM.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio.h"
#include "media/sample_comm_venc_stream.h"
#include "platform/audio/audio_sim.h"
#include "platform/mpp/mpp_graph.h"
#include "media/media_fixture.h"

struct SinkPacket {
  int chn;
  std::vector<uint8_t> bytes;
};

class PacketSink {
 public:
  static PacketSink& Get() {
    static PacketSink sink;
    return sink;
  }
  static int Callback(int chn, ENC_H26x_FRAME_INFO* packet, int len) {
    PacketSink& s = Get();
    std::lock_guard<std::mutex> lock(s.lock_);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(packet);
    s.packets_.push_back({chn, std::vector<uint8_t>(p, p + len)});
    s.cv_.notify_all();
    return 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    packets_.clear();
  }
  // Waits until n packets have come; returns what came.
  std::vector<SinkPacket> WaitFor(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait_for(lock, limit, [&] { return packets_.size() >= n; });
    return packets_;
  }
  std::vector<SinkPacket> Packets() {
    std::lock_guard<std::mutex> lock(lock_);
    return packets_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<SinkPacket> packets_;
};

// The interface attributes the camera starts audio with.
inline AIO_ATTR_S CameraAioAttr(uint32_t sampleRate) {
  AIO_ATTR_S a = {};
  a.u32SampleRate = sampleRate;
  a.u32BitWidth = AUDIO_BIT_WIDTH_16;
  a.u32WorkMode = 0;
  a.u32SoundMode = AUDIO_SOUND_MODE_STEREO;
  a.u32ExtFlag = 0;
  a.u32FrmNum = 25;
  a.u32PtNumPerFrm = 1024;
  a.u32ChnCnt = 2;
  a.u32ClkSel = 0;
  return a;
}

struct AdtsHeader {
  bool valid = false;
  int profile = -1;        // object type - 1: 1 = AAC LC
  uint32_t sampleRate = 0;
  int channels = 0;
  int frameLength = 0;     // header included
};

inline AdtsHeader ParseAdts(const uint8_t* p, size_t len) {
  static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000, 7350};
  AdtsHeader h;
  if (len < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return h;
  h.profile = (p[2] >> 6) & 3;
  int rateIndex = (p[2] >> 2) & 0xF;
  h.sampleRate = rateIndex < 13 ? kRates[rateIndex] : 0;
  h.channels = ((p[2] & 1) << 2) | (p[3] >> 6);
  h.frameLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
  h.valid = true;
  return h;
}

inline uint64_t PacketPts(const std::vector<uint8_t>& packet) {
  return EncFrameGetPts(reinterpret_cast<const ENC_H26x_FRAME_INFO*>(packet.data()));
}

// Frequency of a tone from its rising zero crossings (linear interpolation
// between samples), skipping the first `skip` samples.
inline double ToneFrequency(const std::vector<int16_t>& s, uint32_t rate, size_t skip) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = skip + 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      double t = (i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

// Whether a thread of this process carries the name.
inline bool ThreadExists(const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) return true;
  }
  return false;
}

inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// A fresh root, the media system up with a clean audio stand-in, the camera
// out of standby and the test sink registered; every audio thread and device
// is stopped afterwards.
class AudioTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    PtzAudioReset();
    MppVbConf vb = {};
    vb.maxPoolCnt = 16;
    vb.commPool[0] = {4096, 4, ""};
    MppSysConf sys = {64};
    ASSERT_EQ(HI_MPI_VB_SetConf(&vb), 0);
    ASSERT_EQ(HI_MPI_VB_Init(), 0);
    ASSERT_EQ(HI_MPI_SYS_SetConf(&sys), 0);
    ASSERT_EQ(HI_MPI_SYS_Init(), 0);
    MppTraceClear();
    AACEncodeResetFirstOutput();
    g_s32IspPowerMode.store(1);
    g_s32MicinVolume.store(10);
    PacketSink::Get().Clear();
    SAMPLE_COMM_SetMediaCallback(PacketSink::Callback, AudioPcmSlotFetch, nullptr);
  }
  void TearDown() override {
    SAMPLE_COMM_AUDIO_DestoryAllTrd();
    MediaTest::TearDown();
    PtzAudioReset();
    unsigned char* p = nullptr;
    AudioPcmSlotFetch(&p);  // leave the slot empty for the next test
    SAMPLE_COMM_SetMediaCallback(nullptr, nullptr, nullptr);
    g_s32IspPowerMode.store(0);
  }
  // Trace lines of the platform whose call starts with prefix.
  static std::vector<std::string> Trace(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : MppTraceLines()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  // Starts audio as the camera does: codec, input, output, capture thread.
  void StartCamera(int32_t cfg) {
    AIO_ATTR_S attr = CameraAioAttr(AudioSampleRateOfCode(AudioCfgSampleRateCode(cfg)));
    ASSERT_EQ(SAMPLE_COMM_AUDIO_CfgAcodec(&attr), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &attr, attr.u32SampleRate, 0, nullptr, 0), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &attr, attr.u32SampleRate, 0, nullptr, 0), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_SpawnAiTrd(0, 0, 0, 0, cfg), 0);
  }
  void StopCamera() {
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAo(0, 1, 0, 0), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, 0, 0), 0);
  }
  // Waits until the input channel has handed out n frames.
  PtzAudioAiCounts WaitTaken(uint64_t n, std::chrono::milliseconds limit) {
    PtzAudioAiCounts c = {};
    WaitFor(
        [&] {
          PtzAudioGetAiCounts(0, 0, &c);
          return c.taken >= n;
        },
        static_cast<int>(limit.count()));
    return c;
  }
};
