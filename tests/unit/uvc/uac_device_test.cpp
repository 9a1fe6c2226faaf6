// The UAC device and its audio source against the simulated UAC node, with
// the test as the USB host and as the capture thread (the PCM fetch):
// events, buffer flow, the node fallback, the idle reopen cycle, PCM sizes
// and the hand-over from the capture slot.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/audio.h"
#include "media/sample_comm_venc_stream.h"
#include "net/stream_sink.h"
#include "platform/gadget/gadget_sim.h"
#include "platform/host/ptz_devio.h"
#include "test_root.h"
#include "test_time.h"
#include "uvc/frame_cache.h"
#include "uvc/uac_device.h"
#include "uvc/uac_source.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scripted capture: each fetch hands out the next frame of the script
// (0 when none is left).
std::mutex g_scriptLock;
std::vector<std::vector<uint8_t>> g_script;
std::vector<uint8_t> g_fetched;
std::atomic<int> g_fetches{0};

int ScriptedFetch(unsigned char** data) {
  ++g_fetches;
  std::lock_guard<std::mutex> lock(g_scriptLock);
  if (g_script.empty()) return 0;
  g_fetched = std::move(g_script.front());
  g_script.erase(g_script.begin());
  *data = g_fetched.data();
  return static_cast<int>(g_fetched.size());
}

class UacDeviceTest : public RootedTest {
 protected:
  void SetUp() override {
    GadgetSimReset();
    root_.Write("/dev/video1", "uac\n");
    ASSERT_EQ(0, uac_cache_create());
    SAMPLE_COMM_SetMediaCallback(nullptr, ScriptedFetch, nullptr);
    {
      std::lock_guard<std::mutex> lock(g_scriptLock);
      g_script.clear();
    }
    uac_device_set_timing(2000, 1000);
    g_fetches = 0;
  }
  void TearDown() override {
    Stop();
    uac_source_close();
    SAMPLE_COMM_SetMediaCallback(nullptr, nullptr, nullptr);
    auto cache = uac_cache_get();
    if (cache) { EXPECT_EQ(6, cache->free_queue->count + cache->ok_queue->count) << "a node leaked"; }
    cache.reset();
    uac_cache_destroy();
    uac_device_set_timing(2000, 1000);
    GadgetSimReset();
  }

  void Run() {
    testing::internal::CaptureStdout();
    capturing_ = true;
    run_ = std::thread([this] { result_ = uac_device_run(); });
    WaitSubscribed("video1");
  }
  // Waits until the device has opened the node and subscribed its events.
  void WaitSubscribed(const char* node, int opens = 1) {
    auto end = Clock::now() + TestScaled(std::chrono::seconds(5));
    while (Subscriptions(node) < 5 * opens && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Ends the device thread (a failing wait) and returns what it printed.
  std::string Stop() {
    if (run_.joinable()) {
      for (const char* node : {"video0", "video1"}) {
        GadgetSimFault(node, "wait", EIO, -1);
        GadgetSimEvent(node, UAC_EVENT_CONNECT, nullptr);  // ends the wait in progress
      }
      run_.join();
    }
    std::string out;
    if (capturing_) out = testing::internal::GetCapturedStdout();
    capturing_ = false;
    // Failures reported while standard output was captured went there.
    if (HasFailure()) fprintf(stderr, "standard output of the test:\n%s", out.c_str());
    return out;
  }
  int Event(uint32_t type, const std::vector<uint8_t>& payload = {}) {
    uint8_t p[64] = {};
    std::copy(payload.begin(), payload.end(), p);
    return GadgetSimEvent("video1", type, p);
  }
  template <typename P>
  GadgetSimStats WaitStats(P pred, const char* node = "video1", int ms = 5000) {
    auto end = Clock::now() + TestScaled(std::chrono::milliseconds(ms));
    GadgetSimStats s;
    while (!pred(s = GadgetSimGetStats(node)) && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return s;
  }
  GadgetSimStats StreamOn(int count = 1) {
    Event(UAC_EVENT_STREAMON);
    return WaitStats([count](const GadgetSimStats& s) { return s.streamOn >= count && s.streaming; });
  }
  void Script(std::vector<std::vector<uint8_t>> frames) {
    std::lock_guard<std::mutex> lock(g_scriptLock);
    for (auto& f : frames) g_script.push_back(std::move(f));
  }
  // Takes buffers until one carries data.
  GadgetFrame TakeFilled(int ms = 3000) {
    auto end = Clock::now() + TestScaled(std::chrono::milliseconds(ms));
    GadgetFrame f;
    while (Clock::now() < end) {
      if (GadgetSimTake("video1", 200, &f) == 1 && f.bytesused > 0) return f;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return GadgetFrame{};
  }
  int Subscriptions(const char* node = "video1") {
    std::ifstream in(root_.File(std::string("/sim/") + node + ".log"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find("SUBSCRIBE_EVENT") != std::string::npos;
    return n;
  }

  std::thread run_;
  int result_ = -1;
  bool capturing_ = false;
};

TEST_F(UacDeviceTest, EventTable) {
  Run();
  // The five subscribed events reach the device; event 4 does not.
  EXPECT_EQ(5, Subscriptions());
  EXPECT_EQ(0, Event(V4L2_EVENT_PRIVATE_START + 4));
  // Connect and disconnect: nothing.
  EXPECT_EQ(1, Event(UAC_EVENT_CONNECT));
  EXPECT_EQ(1, Event(UAC_EVENT_DISCONNECT));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(GadgetSimGetStats("video1").reqbufs.empty());
  EXPECT_EQ(0, g_fetches.exchange(0));
  // Stream on: four user-pointer buffers queued, the source polls.
  GadgetSimStats s = StreamOn();
  EXPECT_EQ(std::vector<uint32_t>{4}, s.reqbufs);
  EXPECT_EQ(V4L2_MEMORY_USERPTR, s.reqbufsMemory[0]);
  EXPECT_EQ(4, s.queued);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_GT(g_fetches.load(), 0);
  // A second stream on restarts the stream and keeps the one source.
  EXPECT_EQ(-1, uac_source_open());
  s = StreamOn(2);
  EXPECT_EQ(2, s.streamOn);
  // Rate 48000: source and stream start afresh.
  int offs = s.streamOff;
  Event(UAC_EVENT_DATA, {3, 0, 0, 0, 0x80, 0xBB, 0x00});
  s = WaitStats([](const GadgetSimStats& s) { return s.streamOn >= 3 && s.streaming; });
  EXPECT_GT(s.streamOff, offs);
  EXPECT_EQ(3u, s.reqbufs.size());
  // Stream off: the stream stops and the source with it.
  Event(UAC_EVENT_STREAMOFF);
  s = WaitStats([](const GadgetSimStats& s) { return !s.streaming; });
  EXPECT_FALSE(s.streaming);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_fetches = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(0, g_fetches.load());
  EXPECT_EQ(0, uac_source_open());  // closed by the stream off
  EXPECT_EQ(0, uac_source_close());
  EXPECT_EQ(-1, uac_source_close());
  std::string out = Stop();
  EXPECT_EQ(0, result_);
  EXPECT_EQ(0, GadgetSimGetStats("video1").openFiles);
  EXPECT_EQ(std::string::npos, out.find("Unknow command"));
}

TEST_F(UacDeviceTest, PcmBlocksReachTheHostAsCaptured) {
  struct {
    size_t size;
    uint32_t delivered;
    const char* message;
  } cases[] = {
      {2048, 2048, nullptr},
      {4096, 4096, nullptr},
      {4100, 4096, "data too long 4100 4096 \n"},
  };
  Run();
  StreamOn();
  for (auto& c : cases) {
    std::vector<uint8_t> frame(c.size);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + c.size);
    Script({frame});
    GadgetFrame got = TakeFilled();
    ASSERT_EQ(c.delivered, got.bytesused) << c.size;
    EXPECT_TRUE(std::equal(got.data.begin(), got.data.end(), frame.begin())) << c.size;
  }
  std::string out = Stop();
  EXPECT_EQ(1u, [&] {
    size_t n = 0;
    for (size_t at = out.find("data too long"); at != std::string::npos; at = out.find("data too long", at + 1)) ++n;
    return n;
  }());
  EXPECT_NE(std::string::npos, out.find(cases[2].message));
}

TEST_F(UacDeviceTest, WithoutPcmEveryBufferGoesBackEmpty) {
  Run();
  StreamOn();
  for (int i = 0; i < 8; ++i) {
    GadgetFrame f;
    ASSERT_EQ(1, GadgetSimTake("video1", 1000, &f));
    EXPECT_EQ(0u, f.bytesused);
  }
  GadgetSimStats s = GadgetSimGetStats("video1");
  EXPECT_EQ(8u, s.takenEmpty);
  EXPECT_EQ(0, s.qbufErrors);
  Stop();
}

TEST_F(UacDeviceTest, BufferCountAfterRequestFailureAndOverGrant) {
  Run();
  StreamOn();
  Event(UAC_EVENT_STREAMOFF);
  WaitStats([](const GadgetSimStats& s) { return !s.streaming; });
  // A failed request leaves no buffer to queue (not the four of before).
  GadgetSimFault("video1", PtzIoctlOpName(VIDIOC_REQBUFS), ENOMEM, 1);
  GadgetSimStats s = StreamOn(2);
  EXPECT_EQ(0, s.queued);
  EXPECT_EQ(0, s.qbufErrors);
  Event(UAC_EVENT_STREAMOFF);
  WaitStats([](const GadgetSimStats& s) { return !s.streaming; });
  // A driver that grants eight: four are used.
  GadgetSimSetGrant("video1", 8);
  s = StreamOn(3);
  EXPECT_EQ(8u, s.granted);
  EXPECT_EQ(4, s.queued);
  // A buffer that cannot be queued at start stops the queueing there.
  Event(UAC_EVENT_STREAMOFF);
  WaitStats([](const GadgetSimStats& s) { return !s.streaming; });
  GadgetSimFault("video1", "qbuf:2", EINVAL, 1);
  s = StreamOn(4);
  EXPECT_EQ(2, s.queued);
  std::string out = Stop();
  EXPECT_NE(std::string::npos, out.find("Unable to allocate buffers: Cannot allocate memory (12).\n"));
  EXPECT_NE(std::string::npos, out.find("Unable to queue buffer(2): Invalid argument (22).\n"));
}

TEST_F(UacDeviceTest, NodeFallbackAndNoNode) {
  // Without video1 the device takes video0.
  std::remove(root_.File("/dev/video1").c_str());
  root_.Write("/dev/video0", "uac\n");
  testing::internal::CaptureStdout();
  capturing_ = true;
  run_ = std::thread([this] { result_ = uac_device_run(); });
  WaitSubscribed("video0");
  EXPECT_EQ(5, Subscriptions("video0"));
  EXPECT_EQ(1, GadgetSimGetStats("video0").openFiles);
  Stop();
  // A video0 without the audio capability, and no node at all: run returns at once.
  for (const char* marker : {"uvc\n", ""}) {
    if (*marker) {
      root_.Write("/dev/video0", marker);
    } else {
      std::remove(root_.File("/dev/video0").c_str());
    }
    auto t0 = Clock::now();
    EXPECT_EQ(0, uac_device_run());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(0, GadgetSimGetStats("video0").openFiles);
  }
}

TEST_F(UacDeviceTest, IdleNodeIsClosedAndReopened) {
  uac_device_set_timing(40, 20);
  Run();
  // Two idle waits and a pause later the node is opened afresh and subscribed again.
  auto end = Clock::now() + TestScaled(std::chrono::seconds(5));
  while (Subscriptions() < 15 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(Subscriptions(), 15);
  // A reopen that fails ends the device thread with its message.
  std::remove(root_.File("/dev/video1").c_str());
  run_.join();
  std::string out = Stop();
  EXPECT_EQ(0, result_);
  EXPECT_NE(std::string::npos, out.find("failed to open the dev\n"));
}

TEST_F(UacDeviceTest, CaptureSlotHandsOverWholeFrames) {
  // The real hand-over: a capture thread fills the slot with frames of one
  // repeated byte while the source fetches and the host takes.
  SAMPLE_COMM_SetMediaCallback(nullptr, PcmFetchCB, nullptr);
  Run();
  StreamOn();
  std::atomic<bool> capture{true};
  std::thread capturer([&] {
    std::vector<uint8_t> frame(2048);
    for (uint8_t n = 1; capture; ++n) {
      std::fill(frame.begin(), frame.end(), n);
      AudioPcmSlotFill(frame.data(), static_cast<int32_t>(frame.size()));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  int whole = 0;
  for (int i = 0; i < 20; ++i) {
    GadgetFrame f = TakeFilled();
    ASSERT_EQ(2048u, f.bytesused);
    whole += std::all_of(f.data.begin(), f.data.end(), [&](uint8_t b) { return b == f.data[0]; });
  }
  capture = false;
  capturer.join();
  EXPECT_EQ(20, whole);
  Stop();
  unsigned char* rest = nullptr;
  AudioPcmSlotFetch(&rest);  // leaves the slot empty for the next test
}

}  // namespace
