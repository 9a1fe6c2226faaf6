// The UVC gadget device against the simulated UVC node, with the test as the
// USB host: streaming requests, probe/commit negotiation, stream start and
// stop in bulk and isochronous mode, the buffer flow and each failure row.
#include <gtest/gtest.h>
#include <linux/usb/video.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gadget/gadget_sim.h"
#include "platform/host/ptz_devio.h"
#include "test_root.h"
#include "test_time.h"
#include "uvc/frame_cache.h"
#include "uvc/gadget_app.h"
#include "uvc/uvc_config.h"
#include "uvc/uvc_device.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

Bytes ProbeData(int format, int frame, uint32_t interval) {
  Bytes d(34, 0);
  d[0] = 1;
  d[2] = static_cast<uint8_t>(format);
  d[3] = static_cast<uint8_t>(frame);
  for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(interval >> (8 * i));
  return d;
}

class UvcDeviceTest : public RootedTest {
 protected:
  void Start(bool bulk) {
    GadgetSimReset();
    root_.Write("/dev/video0", "uvc\n");
    testing::internal::CaptureStderr();  // the missing configuration's lines
    ASSERT_EQ(0, create_config_svc((root_.Path() + "/uvc_app.conf").c_str()));
    ASSERT_EQ(0, uvc_cache_create());
    uvc_device_set_bulk(bulk ? 1 : 0);
    uvc_device_set_timing(61, 5000, 10);
    ASSERT_EQ(0, uvc_device_open("/dev/video0"));
    testing::internal::GetCapturedStderr();
    uvc_streaming = 0;
    run_ = std::thread([] { uvc_device_run(); });
  }
  void TearDown() override {
    StopProducer();
    if (run_.joinable()) {
      // A failed wait closes the node; it cannot be opened again: the loop ends.
      GadgetSimFault("video0", "open", ENOENT, -1);
      GadgetSimFault("video0", "wait", EIO, -1);
      testing::internal::CaptureStderr();
      run_.join();
      testing::internal::GetCapturedStderr();
    }
    uvc_device_close();
    auto cache = uvc_cache_get();
    if (cache) { EXPECT_EQ(nodes_, cache->free_queue->count + cache->ok_queue->count) << "a node leaked"; }
    cache.reset();
    uvc_cache_destroy();
    config_svc_release();
    GadgetSimReset();
  }

  // A control transfer; false on a stall.
  bool Setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length, const Bytes& out = {},
             Bytes* in = nullptr) {
    usb_ctrlrequest req{type, request, value, index, length};
    Bytes got;
    int rc = GadgetSimSetup("video0", req, out.data(), out.size(), &got);
    if (in) *in = got;
    return rc == 0;
  }
  Bytes Get(uint8_t request, uint8_t selector, uint16_t index = 0x0001, uint16_t length = 34) {
    Bytes in;
    EXPECT_TRUE(Setup(0xA1, request, static_cast<uint16_t>(selector << 8), index, length, {}, &in));
    return in;
  }
  void SetCur(uint8_t selector, const Bytes& data, uint16_t index = 0x0001) {
    EXPECT_TRUE(Setup(0x21, UVC_SET_CUR, static_cast<uint16_t>(selector << 8), index, 34, data));
  }
  // The host's negotiation; returns the probe the device answered.
  Bytes Negotiate(int format, int frame, uint32_t interval, bool getMax = true) {
    SetCur(UVC_VS_PROBE_CONTROL, ProbeData(format, frame, interval));
    Bytes probe = Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
    Get(UVC_GET_MIN, UVC_VS_PROBE_CONTROL);
    if (getMax) Get(UVC_GET_MAX, UVC_VS_PROBE_CONTROL);
    SetCur(UVC_VS_COMMIT_CONTROL, probe);
    return probe;
  }
  // Waits until the node's recorded state satisfies pred.
  template <typename P>
  GadgetSimStats WaitStats(P pred, int ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    GadgetSimStats s;
    while (!pred(s = GadgetSimGetStats("video0")) && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return s;
  }
  GadgetSimStats WaitStreaming(int streamOn) {
    return WaitStats([&](const GadgetSimStats& s) { return s.streamOn >= streamOn && s.streaming && s.queued > 0; });
  }
  // A producer that writes numbered frames of size bytes while it runs.
  void StartProducer(uint32_t size) {
    produce_ = true;
    producer_ = std::thread([this, size] {
      uint32_t seq = 0;
      while (produce_) {
        auto cache = uvc_cache_get();
        frame_node_t* n = nullptr;
        if (cache && frame_queue_get(cache->free_queue, &n) == 0) {
          uvc_cache_fit(n);  // as the video source does
          memset(n->mem, static_cast<int>(seq & 0xFF), size);
          memcpy(n->mem, &seq, sizeof seq);
          n->used = size;
          frame_queue_put(cache->ok_queue, n);
          ++seq;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  void StopProducer() {
    produce_ = false;
    if (producer_.joinable()) producer_.join();
  }

  std::thread run_, producer_;
  std::atomic<bool> produce_{false};
  int nodes_ = 6;  // of uvc_cache ("uvc:cache_count")
};

class UvcDeviceModeTest : public UvcDeviceTest, public testing::WithParamInterface<bool> {};

TEST_P(UvcDeviceModeTest, ControlsAtOpenAndSubscriptions) {
  Start(GetParam());
  Bytes probe = Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
  ASSERT_EQ(34u, probe.size());
  Bytes want = {1, 0, 1, 1, 0x15, 0x16, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xC6, 0, 0};
  uint32_t payload = GetParam() ? 1843200 : 1024;
  for (int i = 0; i < 4; ++i) want.push_back(static_cast<uint8_t>(payload >> (8 * i)));
  want.insert(want.end(), {0, 0, 0, 0, 3, 1, 0, 1});
  EXPECT_EQ(want, probe);
  EXPECT_EQ(probe, Get(UVC_GET_CUR, UVC_VS_COMMIT_CONTROL));
  // CONNECT and DISCONNECT are not subscribed: the events reach no file.
  EXPECT_EQ(0, GadgetSimEvent("video0", UVC_EVENT_CONNECT, nullptr));
  EXPECT_EQ(0, GadgetSimEvent("video0", UVC_EVENT_DISCONNECT, nullptr));
}

TEST_P(UvcDeviceModeTest, StreamEventsAndCommitsFollowTheMode) {
  bool bulk = GetParam();
  Start(bulk);
  StartProducer(1000);
  Negotiate(2, 4, 333333);  // MJPG 640x480
  GadgetSimStats s = WaitStats([](const GadgetSimStats& st) { return st.haveFormat; });
  ASSERT_TRUE(s.haveFormat);
  EXPECT_EQ(static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG), s.lastFormat.fmt.pix.pixelformat);
  EXPECT_EQ(640u, s.lastFormat.fmt.pix.width);
  EXPECT_EQ(480u, s.lastFormat.fmt.pix.height);
  EXPECT_EQ(1843200u, s.lastFormat.fmt.pix.sizeimage);
  if (bulk) {
    s = WaitStreaming(1);
    EXPECT_EQ(std::vector<uint32_t>{4}, s.reqbufs);
    EXPECT_EQ(std::vector<uint32_t>{V4L2_MEMORY_USERPTR}, s.reqbufsMemory);
    EXPECT_EQ(1, uvc_streaming.load());
    GadgetSimEvent("video0", UVC_EVENT_STREAMOFF, nullptr);  // ignored in bulk mode
    GadgetSimEvent("video0", UVC_EVENT_STREAMON, nullptr);
    Get(UVC_GET_INFO, UVC_VS_PROBE_CONTROL, 0x0001, 1);  // the events were handled before this
    s = GadgetSimGetStats("video0");
    EXPECT_TRUE(s.streaming);
    EXPECT_EQ(1, s.streamOn);
    Negotiate(2, 5, 333333);  // a second commit stops and restarts
    s = WaitStreaming(2);
    EXPECT_EQ(2, s.streamOn);
    EXPECT_GE(s.streamOff, 2);
  } else {
    Get(UVC_GET_INFO, UVC_VS_PROBE_CONTROL, 0x0001, 1);
    s = GadgetSimGetStats("video0");
    EXPECT_EQ(0, s.streamOn);  // a commit only sets the format
    GadgetSimEvent("video0", UVC_EVENT_STREAMON, nullptr);
    s = WaitStreaming(1);
    EXPECT_EQ(1, s.streamOn);
    int offs = s.streamOff;
    GadgetSimEvent("video0", UVC_EVENT_STREAMOFF, nullptr);
    s = WaitStats([&](const GadgetSimStats& st) { return st.streamOff > offs; });
    EXPECT_FALSE(s.streaming);
  }
}

INSTANTIATE_TEST_SUITE_P(BulkAndIso, UvcDeviceModeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Bulk" : "Iso"; });

TEST_F(UvcDeviceTest, NegotiationClampsToTheFormatTable) {
  Start(true);
  struct {
    int format, frame;
    uint32_t interval;
    int outFormat, outFrame;
    uint32_t outInterval, maxFrame;
  } cases[] = {
      {5, 9, 1, 3, 5, 333333, 1843200},        // H264 1920x1080
      {2, 4, 450000, 2, 4, 500000, 1843200},   // first interval not less
      {2, 4, 3000000, 2, 4, 2000000, 1843200}, // none: the last
      {1, 6, 333333, 1, 6, 333333, 4147200},   // YUYV 1920x1080: w x h x 2
      {2, 6, 333333, 2, 6, 333333, 1843200},
      {0, 0, 0, 1, 1, 333333, 50688},
      {3, 0, 666666, 3, 1, 666666, 1843200},
      {1, 4, 2000000, 1, 4, 333333, 614400},   // YUYV has one interval
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.format * 100 + c.frame);
    Bytes before = Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
    Bytes asked = ProbeData(c.format, c.frame, c.interval);
    asked[8] = 0x55;  // a host value for wKeyFrameRate is ignored
    SetCur(UVC_VS_PROBE_CONTROL, asked);
    Bytes probe = Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
    ASSERT_EQ(34u, probe.size());
    EXPECT_EQ(c.outFormat, probe[2]);
    EXPECT_EQ(c.outFrame, probe[3]);
    EXPECT_EQ(c.outInterval, Le32(probe, 4));
    EXPECT_EQ(c.maxFrame, Le32(probe, 18));
    EXPECT_EQ(0, probe[8]);
    EXPECT_EQ(Bytes(before.begin() + 22, before.end()), Bytes(probe.begin() + 22, probe.end()));
  }
}

TEST_F(UvcDeviceTest, StreamingRequestTable) {
  Start(true);
  Bytes def = Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
  SetCur(UVC_VS_PROBE_CONTROL, ProbeData(2, 5, 333333));
  struct {
    uint8_t type, request, selector;
    uint16_t index, length;
    Bytes want;  // empty: the default control
  } cases[] = {
      {0xA1, UVC_GET_LEN, 1, 0x0001, 2, {0x22, 0x00}},
      {0xA1, UVC_GET_INFO, 1, 0x0001, 1, {0x03}},
      {0xA1, UVC_GET_INFO, 2, 0x0001, 8, {0x03}},          // at most the response's length
      {0xA1, UVC_GET_RES, 1, 0x0001, 34, Bytes(34, 0)},
      {0xA1, 0x8F, 1, 0x0001, 34, Bytes(34, 0)},           // unknown request
      {0xA1, UVC_GET_MIN, 1, 0x0001, 34, {}},
      {0xA1, UVC_GET_MAX, 1, 0x0001, 34, {}},
      {0xA1, UVC_GET_DEF, 2, 0x0001, 34, {}},
      {0xA1, UVC_GET_CUR, 3, 0x0001, 60, Bytes(32, 0)},   // other selector: the prepared response
      {0xA1, UVC_GET_CUR, 1, 0x0002, 60, Bytes(32, 0)},   // other interface
      {0xA0, UVC_GET_CUR, 1, 0x0001, 60, Bytes(32, 0)},   // device
      {0xA2, UVC_GET_CUR, 1, 0x0001, 60, Bytes(32, 0)},   // endpoint
      {0xA3, UVC_GET_CUR, 1, 0x0001, 60, Bytes(32, 0)},   // other
      {0x80, 0x00, 0, 0x0000, 2, Bytes(2, 0)},           // standard GET_STATUS
      {0xC1, 0x01, 1, 0x0001, 60, Bytes(32, 0)},          // vendor
      {0xA1, UVC_GET_CUR, 1, 0x0001, 10, {}},             // the host asked 10 bytes
  };
  testing::internal::CaptureStderr();
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.request) + "/" + std::to_string(c.selector));
    Bytes in;
    ASSERT_TRUE(Setup(c.type, c.request, static_cast<uint16_t>(c.selector << 8), c.index, c.length, {}, &in));
    if (c.want.empty() && c.length == 10) {
      EXPECT_EQ(10u, in.size());
      EXPECT_EQ(5, in[3]);  // the probe as set
    } else {
      EXPECT_EQ(c.want.empty() ? def : c.want, in);
    }
  }
  std::string err = testing::internal::GetCapturedStderr();
  for (const char* line : {"request type :DEVICE\n", "request type :ENDPOINT\n", "request type :OTHER\n",
                           "INFO:(uvc_events_process_standard:877): standard request\n"}) {
    EXPECT_NE(std::string::npos, err.find(line)) << line;
  }
}

TEST_F(UvcDeviceTest, CommitNeedsTheFourProbeRequestsOfTheStreamingInterface) {
  Start(true);
  testing::internal::CaptureStderr();
  Negotiate(2, 3, 333333, /*getMax=*/false);
  SetCur(UVC_VS_COMMIT_CONTROL, ProbeData(2, 3, 333333));  // the flags were cleared
  // Probe requests to the camera terminal (interface 0, entity 2) do not count.
  SetCur(UVC_VS_PROBE_CONTROL, ProbeData(2, 3, 333333));
  Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
  Get(UVC_GET_MIN, UVC_VS_PROBE_CONTROL);
  Get(UVC_GET_MAX, UVC_VS_PROBE_CONTROL, 0x0200);
  SetCur(UVC_VS_COMMIT_CONTROL, ProbeData(2, 3, 333333));
  Bytes commit = Get(UVC_GET_CUR, UVC_VS_COMMIT_CONTROL);
  std::string err = testing::internal::GetCapturedStderr();
  std::string line = "\33[;31mthe probe status is not correct...\n\33[0m\n";
  size_t n = 0;
  for (size_t p = 0; (p = err.find(line, p)) != std::string::npos; p += line.size()) ++n;
  EXPECT_EQ(3u, n);
  EXPECT_FALSE(GadgetSimGetStats("video0").haveFormat);
  EXPECT_EQ(3, commit[3]);  // the commit control itself follows the data
}

TEST_F(UvcDeviceTest, DataIsForTheStreamingInterfaceAndAWholeControl) {
  Start(true);
  Bytes before = Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
  // Video-control interface, entity 0, selector 1: not the probe.
  SetCur(UVC_VS_PROBE_CONTROL, ProbeData(3, 2, 333333), 0x0000);
  // A short SET_CUR (the host sends 20 bytes).
  EXPECT_TRUE(Setup(0x21, UVC_SET_CUR, 0x0100, 0x0001, 20, ProbeData(3, 2, 333333)));
  EXPECT_EQ(before, Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL));
  EXPECT_TRUE(Setup(0x21, UVC_SET_CUR, 0x0100, 0x0001, 26, ProbeData(3, 2, 333333)));
  EXPECT_EQ(2, Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL)[3]);
}

TEST_F(UvcDeviceTest, FramesReachTheHostInOrderAndNoNodeLeaks) {
  Start(true);
  StartProducer(5000);
  Negotiate(2, 1, 333333);
  WaitStreaming(1);
  uint32_t last = 0;
  bool first = true;
  int frames = 0;
  while (frames < 60) {
    GadgetFrame f;
    ASSERT_EQ(1, GadgetSimTake("video0", 3000, &f));
    if (f.bytesused == 0) continue;
    ASSERT_EQ(5000u, f.bytesused);
    uint32_t seq;
    memcpy(&seq, f.data.data(), sizeof seq);
    EXPECT_EQ(static_cast<uint8_t>(seq), f.data[4999]);  // the whole frame, not a later one's bytes
    if (!first) { EXPECT_GT(seq, last); }
    first = false;
    last = seq;
    ++frames;
  }
  EXPECT_EQ(0, GadgetSimGetStats("video0").qbufErrors);
}

TEST_F(UvcDeviceTest, AnEmptySourceRequeuesAfterTheLoadAttempts) {
  Start(true);
  Negotiate(1, 1, 333333);
  GadgetSimStats s = WaitStreaming(1);
  ASSERT_EQ(4u, s.granted);
  GadgetFrame f;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(1, GadgetSimTake("video0", 100, &f));
    EXPECT_EQ(0u, f.bytesused);
  }
  auto t0 = Clock::now();
  ASSERT_EQ(1, GadgetSimTake("video0", 5000, &f));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_EQ(0u, f.bytesused);
  EXPECT_GE(ms, 250);
  EXPECT_LE(ms, 2500);
  EXPECT_EQ(0, GadgetSimGetStats("video0").qbufErrors);
}

TEST_F(UvcDeviceTest, FailureRows) {
  struct Case {
    const char* name;
    std::string fault;
    int count;
    unsigned grant;
    const char* line;
  } cases[] = {
      {"dqevent", PtzIoctlOpName(VIDIOC_DQEVENT), 1, 0, "VIDIOC_DQEVENT failed: Input/output error (5)\n"},
      {"response", PtzIoctlOpName(UVCIOC_SEND_RESPONSE), 1, 0, "UVCIOC_S_EVENT failed: Input/output error (5)\n"},
      {"fmt", PtzIoctlOpName(VIDIOC_S_FMT), -1, 0, "Unable to set format: Input/output error (5).\n"},
      {"reqbufs", PtzIoctlOpName(VIDIOC_REQBUFS), -1, 0,
       "INFO:(uvc_video_reqbufs_userptr:615): Unable to allocate buffers: Input/output error (5).\n"},
      {"qbuf", "qbuf:2", 1, 0, "INFO:(uvc_video_stream_userptr:648): Unable to queue buffer(2): Input/output error (5).\n"},
      {"five", "", 0, 5, nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(true);
    if (c.grant) GadgetSimSetGrant("video0", c.grant);
    StartProducer(100);
    testing::internal::CaptureStderr();
    if (std::string(c.name) == "dqevent" || std::string(c.name) == "response") {
      GadgetSimFault("video0", c.fault, EIO, c.count);
      Bytes in;
      bool answered = Setup(0xA1, UVC_GET_LEN, 0x0100, 0x0001, 2, {}, &in);
      EXPECT_EQ(std::string(c.name) == "dqevent", answered);  // the event stays pending; a lost response stalls
      EXPECT_EQ(Bytes({0x22, 0x00}), Get(UVC_GET_LEN, 1, 0x0001, 2));  // unchanged afterwards
    } else {
      if (!c.fault.empty()) GadgetSimFault("video0", c.fault, EIO, c.count);
      Negotiate(2, 2, 333333);
      GadgetSimStats s = WaitStats([](const GadgetSimStats& st) { return st.streamOn >= 1; });
      EXPECT_EQ(1, s.streamOn);  // the stream goes on in every row
      if (std::string(c.name) == "reqbufs") { EXPECT_EQ(0, s.queued + s.done); }
      if (std::string(c.name) == "qbuf") { EXPECT_EQ(2, s.queued + s.done + static_cast<int>(s.taken)); }
      if (c.grant) {
        EXPECT_EQ(5u, s.granted);
        EXPECT_EQ(4, s.queued + s.done);  // the slot table holds four
      }
    }
    std::string err = testing::internal::GetCapturedStderr();
    if (c.line) { EXPECT_NE(std::string::npos, err.find(c.line)) << err; }
    TearDown();
  }
}

// Only a SET_CUR carries data: any other OUT request of the class stalls
// and its data goes nowhere.
TEST_F(UvcDeviceTest, OutRequestsOtherThanSetCurStallAndChangeNothing) {
  Start(true);
  SetCur(UVC_VS_PROBE_CONTROL, ProbeData(2, 3, 333333));
  Bytes probe = Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL);
  Get(UVC_GET_MIN, UVC_VS_PROBE_CONTROL);
  Get(UVC_GET_MAX, UVC_VS_PROBE_CONTROL);
  for (int request : {UVC_GET_CUR, UVC_GET_DEF, 0x00, 0x42}) {
    SCOPED_TRACE(request);
    EXPECT_FALSE(Setup(0x21, static_cast<uint8_t>(request), 0x0200, 0x0001, 34, probe));
  }
  EXPECT_FALSE(Setup(0x21, UVC_GET_CUR, 0x0100, 0x0001, 34, ProbeData(3, 1, 333333)));
  EXPECT_EQ(probe, Get(UVC_GET_CUR, UVC_VS_PROBE_CONTROL)) << "the probe is as it was";
  GadgetSimStats s = GadgetSimGetStats("video0");
  EXPECT_FALSE(s.haveFormat);
  EXPECT_EQ(0, s.streamOn);
  // The probe requests still count: the commit that follows is taken.
  SetCur(UVC_VS_COMMIT_CONTROL, probe);
  EXPECT_EQ(1, WaitStreaming(1).streamOn);
}

// A failed wait on the node: the stream stops, the node is closed and
// opened afresh, and the host's next negotiation streams again.
TEST_F(UvcDeviceTest, AFailedWaitReopensTheNodeAndTheNextCommitStreams) {
  Start(true);
  StartProducer(1000);
  Negotiate(2, 2, 333333);
  WaitStreaming(1);
  testing::internal::CaptureStderr();
  GadgetSimFault("video0", "wait", EIO, 4);
  GadgetSimStats s = WaitStats([](const GadgetSimStats& st) { return !st.streaming && st.streamOff >= 1; });
  EXPECT_FALSE(s.streaming);
  // Reopened: subscribed again, answering.
  Bytes info;
  auto end = Clock::now() + std::chrono::seconds(10);
  while (!Setup(0xA1, UVC_GET_INFO, 0x0100, 0x0001, 1, {}, &info) && Clock::now() < end) {
  }
  EXPECT_EQ(Bytes({0x03}), info);
  Negotiate(2, 2, 333333);
  s = WaitStreaming(2);
  EXPECT_TRUE(s.streaming);
  int frames = 0;
  for (int i = 0; i < 40 && frames < 3; ++i) {
    GadgetFrame f;
    if (GadgetSimTake("video0", 3000, &f) == 1 && f.bytesused == 1000) ++frames;
  }
  EXPECT_EQ(3, frames);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("uvc event wait failed: Input/output error (5)"));
}

// YUYV 1920x1080 with the default node size (1843200): the nodes grow to
// the frame, which reaches the host whole.
TEST_F(UvcDeviceTest, AFullHdYuyvFrameReachesTheHostWhole) {
  Start(true);
  Bytes probe = Negotiate(1, 6, 333333);
  EXPECT_EQ(4147200u, Le32(probe, 18));
  WaitStreaming(1);
  StartProducer(4147200);
  GadgetFrame f;
  for (int i = 0; i < 40 && f.bytesused == 0; ++i) ASSERT_EQ(1, GadgetSimTake("video0", 3000, &f));
  EXPECT_EQ(4147200u, f.bytesused);
  EXPECT_EQ(4147200u, f.data.size());
}

// A stream start queues its four buffers at once, empty, lending nodes of
// the free queue; the driver refuses a user buffer shorter than the format's
// image size.  Whatever format came before, every buffer is queued and holds
// the committed format's largest frame.
TEST_F(UvcDeviceTest, AStreamStartQueuesBuffersThatHoldTheCommittedFormat) {
  Start(true);
  struct {
    int format, frame;
    uint32_t image;
  } steps[] = {
      {2, 4, 1843200},  // MJPG 640x480: the configured size
      {1, 6, 4147200},  // YUYV 1920x1080 right after it
      {1, 1, 50688},    // YUYV 176x144
      {1, 6, 4147200},
      {3, 5, 1843200},  // H264 1920x1080: nodes back to the configured size
      {1, 6, 4147200},
  };
  int starts = 0;
  for (auto& st : steps) {
    SCOPED_TRACE(std::to_string(st.format) + "/" + std::to_string(st.frame));
    Negotiate(st.format, st.frame, 333333);
    GadgetSimStats s = WaitStats([&](const GadgetSimStats& x) { return x.streamOn > starts && x.queued == 4; });
    ++starts;
    EXPECT_EQ(st.image, s.lastFormat.fmt.pix.sizeimage);
    EXPECT_EQ(0, s.qbufErrors);
    EXPECT_EQ(4, s.queued);
    std::string journal = root_.Read("/sim/video0.log");
    EXPECT_EQ(std::string::npos, journal.find("below the image size")) << journal;
  }
}

// A cache with fewer nodes than the four buffers: a start queues only the
// buffers it can lend a node (the driver refuses one without memory) and
// says so.
TEST_F(UvcDeviceTest, AStartQueuesOnlyTheBuffersItCanLendANode) {
  struct {
    int nodes;
    const char* line;
  } cases[] = {
      {3, "No frame node for buffer(3): 3 of 4 buffers queued.\n"},
      {0, "No frame node for buffer(0): 0 of 4 buffers queued.\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.nodes);
    nodes_ = c.nodes;
    root_.Write("/uvc_app.conf", "[uvc]\ncache_count = " + std::to_string(c.nodes) + "\n");
    Start(true);
    testing::internal::CaptureStderr();
    Negotiate(2, 2, 333333);
    GadgetSimStats s = WaitStats([](const GadgetSimStats& st) { return st.streamOn >= 1; });
    EXPECT_EQ(1, s.streamOn);
    EXPECT_EQ(c.nodes, s.queued);  // the queue is filled before STREAMON
    EXPECT_EQ(0, s.qbufErrors);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.line)) << err;
    EXPECT_EQ(std::string::npos, root_.Read("/sim/video0.log").find("below the image size"));
    TearDown();
  }
}

// A failed wait on a node that opens again but never works: the pause
// before each reopen doubles, up to 16 times the first, and a wait that
// works brings it back to the first.  The journal's stamps show each pause
// taken, at least as long as the line says (a busy host only lengthens it).
TEST_F(UvcDeviceTest, TheReopenPauseGrowsWhileTheWaitsKeepFailing) {
  Start(true);  // first pause 10 ms
  testing::internal::CaptureStderr();
  // Without a stream only the event thread waits: each failure is its own.
  GadgetSimFault("video0", "wait", EIO, 7);
  const std::vector<int> grown = {10, 20, 40, 80, 160, 160, 160};
  auto reopens = [this] {
    std::vector<std::pair<double, std::string>> out;  // (stamp, line) of each close and open
    std::istringstream in(root_.Read("/sim/video0.log"));
    for (std::string line; std::getline(in, line);) {
      if (line.find(" close fd ") != std::string::npos || line.find(" open /dev/video0 ") != std::string::npos) {
        out.emplace_back(std::stod(line), line);
      }
    }
    return out;
  };
  // The eighth open comes after the seventh failure's pause; a wait that
  // works follows it (the node answers again).
  auto end = Clock::now() + TestScaled(std::chrono::seconds(60));
  while (reopens().size() < 1 + 2 * grown.size() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Bytes info;
  while (!Setup(0xA1, UVC_GET_INFO, 0x0100, 0x0001, 1, {}, &info) && Clock::now() < end) {
  }
  EXPECT_EQ(Bytes({0x03}), info);
  // Back to the first pause once a wait worked: the next failure's.
  GadgetSimFault("video0", "wait", EIO, 1);
  while (reopens().size() < 3 + 2 * grown.size() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<int> said;
  const std::string line = "uvc event wait failed: Input/output error (5), reopening /dev/video0 in ";
  for (size_t p = 0; (p = err.find(line, p)) != std::string::npos; p += line.size()) {
    said.push_back(std::stoi(err.substr(p + line.size())));
  }
  std::vector<int> want = grown;
  want.push_back(10);
  EXPECT_EQ(want, said) << err;
  auto marks = reopens();  // open, then a close and an open per failure
  ASSERT_EQ(1 + 2 * want.size(), marks.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& closed = marks[1 + 2 * i];
    const auto& opened = marks[2 + 2 * i];
    ASSERT_NE(std::string::npos, closed.second.find(" close fd "));
    ASSERT_NE(std::string::npos, opened.second.find(" open /dev/video0 "));
    // Stamps in whole milliseconds: a pause may read 1 ms short.
    EXPECT_GE(std::lround((opened.first - closed.first) * 1000), want[i] - 1) << opened.second;
  }
}

TEST_F(UvcDeviceTest, AFailedRequeueTakesThatBufferOutOfTheRotation) {
  Start(true);
  StartProducer(100);
  Negotiate(2, 2, 333333);
  WaitStreaming(1);
  GadgetSimFault("video0", "qbuf:0", EIO, -1);
  testing::internal::CaptureStderr();
  GadgetFrame f;
  for (int i = 0; i < 12; ++i) ASSERT_EQ(1, GadgetSimTake("video0", 3000, &f));
  EXPECT_NE(f.index, 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Unable to requeue buffer: Input/output error (5).\n"));
}

// Many commits while frames flow: the event thread's start and stop and the
// sender's refills share the slots (ASan and TSan builds check this).
TEST_F(UvcDeviceTest, CommitAndTakeCycles) {
  Start(true);
  StartProducer(3000);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    int format = 2 + cycle % 2;
    Negotiate(format, 1 + cycle % 4, 333333);
    GadgetFrame f;
    GadgetSimTake("video0", 50, &f);
  }
  GadgetSimStats s = WaitStats([](const GadgetSimStats& st) { return st.streamOn >= 1000; });
  EXPECT_GE(s.streamOn, 1000);
  EXPECT_EQ(0, s.qbufErrors);
  EXPECT_EQ(0, s.stalls);
}

}  // namespace
