// V4L2 capture helpers and the watchdog helper against the simulated nodes:
// the whole set-up and teardown, and each failure code.
#include <gtest/gtest.h>
#include <linux/watchdog.h>

#include <cstdio>
#include <string>

#include "app/v4l2_capture.h"
#include "platform/gadget/gadget_sim.h"
#include "platform/host/ptz_devio.h"
#include "test_root.h"

namespace {

class CaptureTest : public RootedTest {
 protected:
  // open_init_start_camera sets the global buffer count, so each test starts it at 0.
  void SetUp() override {
    GadgetSimReset();
    g_camera_buffers = 0;
  }
  void TearDown() override { GadgetSimReset(); }
  // A 1920x1080 camera record whose fd is -1, the closed value that teardown also leaves.
  camera_t Cam(const char* path = "/dev/video2") {
    camera_t c{};
    c.device_name = path;
    c.fd = -1;
    c.width = 1920;
    c.height = 1080;
    return c;
  }
};

TEST_F(CaptureTest, OpensMapsStartsAndTearsDown) {
  // The node's text chooses the kind of device: "capture" is a streaming capture node, while the
  // table below also uses "uvc" (not a capture device) and "capture-read" (no streaming).
  root_.Write("/dev/video2", "capture\n");
  camera_t cam = Cam();
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, open_init_start_camera(&cam));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("driver: gadget-sim\n"));
  GadgetSimStats s = GadgetSimGetStats("video2");
  EXPECT_TRUE(s.streaming);
  // Four MMAP buffers are requested, and all four are queued before streaming starts.
  EXPECT_EQ(4, s.queued);
  ASSERT_TRUE(s.haveFormat);
  EXPECT_EQ(static_cast<uint32_t>(V4L2_PIX_FMT_H264), s.lastFormat.fmt.pix.pixelformat);
  EXPECT_EQ(1920u, s.lastFormat.fmt.pix.width);
  EXPECT_EQ(std::vector<uint32_t>{4}, s.reqbufs);
  EXPECT_EQ(std::vector<uint32_t>{V4L2_MEMORY_MMAP}, s.reqbufsMemory);
  EXPECT_EQ(1u, s.privateRequests.size());
  ASSERT_EQ(4u, g_camera_buffers);
  for (unsigned i = 0; i < 4; ++i) {
    ASSERT_EQ(65536u, cam.buffers[i].length);
    // Writing each buffer's last byte shows that all 65536 bytes are mapped and writable.
    static_cast<uint8_t*>(cam.buffers[i].start)[65535] = 1;  // mapped read-write
  }
  // Mode 0 stops streaming, unmaps and closes: one stream-off, no open files, fd -1 and no
  // buffers.
  teardown_camera(&cam, 0);
  s = GadgetSimGetStats("video2");
  EXPECT_EQ(1, s.streamOff);
  EXPECT_EQ(0, s.openFiles);
  EXPECT_EQ(-1, cam.fd);
  EXPECT_EQ(nullptr, cam.buffers);
}

TEST_F(CaptureTest, EachFailureHasItsCode) {
  struct Case {
    const char* name;
    const char* marker;   // null: no node
    std::string fault;    // on video2
    int err;
    unsigned grant;
    int code;
    const char* line;
  } cases[] = {
      {"missing", nullptr, "", 0, 0, -1, "Cannot identify '/dev/video2': 2, No such file or directory\n"},
      {"open", "capture", "open", EACCES, 0, -3, "Cannot open '/dev/video2': 13, Permission denied\n"},
      {"querycap", "capture", PtzIoctlOpName(VIDIOC_QUERYCAP), EINVAL, 0, -4, "/dev/video2 is no V4L2 device\n"},
      {"querycap-io", "capture", PtzIoctlOpName(VIDIOC_QUERYCAP), EIO, 0, -4, "VIDIOC_QUERYCAP error 5, Input/output error\n"},
      {"output", "uvc", "", 0, 0, -5, "/dev/video2 is no video capture device\n"},
      {"nostream", "capture-read", "", 0, 0, -6, "/dev/video2 does not support streaming i/o\n"},
      {"fmt", "capture", PtzIoctlOpName(VIDIOC_S_FMT), EINVAL, 0, -7, "VIDIOC_S_FMT error 22, Invalid argument\n"},
      {"reqbufs", "capture", PtzIoctlOpName(VIDIOC_REQBUFS), EINVAL, 0, -8, "/dev/video2 does not support memory mapping\n"},
      {"few", "capture", "", 0, 1, -8, "Insufficient buffer memory on /dev/video2\n"},
      {"querybuf", "capture", PtzIoctlOpName(VIDIOC_QUERYBUF), EINVAL, 0, -8, "VIDIOC_QUERYBUF error 22"},
      {"mmap", "capture", "mmap", ENOMEM, 0, -8, "mmap error 12"},
      {"qbuf", "capture", PtzIoctlOpName(VIDIOC_QBUF), EIO, 0, -9, "VIDIOC_QBUF error 5, Input/output error\n"},
  };
  // Each case starts from a clean state: the node is removed and then written only if the case has
  // a marker, so a null marker leaves no node and gives -1.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    GadgetSimReset();
    std::remove(root_.File("/dev/video2").c_str());
    if (c.marker) root_.Write("/dev/video2", c.marker);
    if (!c.fault.empty()) GadgetSimFault("video2", c.fault, c.err, -1);
    // A grant of 1 gives fewer buffers than the 4 requested, which fails with -8.
    if (c.grant) GadgetSimSetGrant("video2", c.grant);
    camera_t cam = Cam();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The codes are -1 for no node, -3 for open, -4 for querycap, -5 for not a capture device, -6
    // for no streaming, -7 for format, -8 for buffer set-up and -9 for queueing.
    EXPECT_EQ(c.code, open_init_start_camera(&cam));
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // The search is a substring match, so the QUERYBUF and mmap lines are checked without their
    // tails.
    EXPECT_NE(std::string::npos, err.find(c.line)) << err;
    EXPECT_EQ(-1, cam.fd);  // undone: nothing left open or mapped
    EXPECT_EQ(nullptr, cam.buffers);
    EXPECT_EQ(0, GadgetSimGetStats("video2").openFiles);
  }
  // A regular file is no device.
  root_.Write("/var/plain", "x");
  camera_t cam = Cam("/var/plain");
  testing::internal::CaptureStderr();
  // open_camera on its own refuses a regular file with -2.
  EXPECT_EQ(-2, open_camera(&cam));
  EXPECT_EQ("/var/plain is no device\n", testing::internal::GetCapturedStderr());
}

TEST_F(CaptureTest, TeardownModesReleaseWhatTheyName) {
  root_.Write("/dev/video2", "capture\n");
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    GadgetSimReset();
    root_.Write("/dev/video2", "capture\n");
    camera_t cam = Cam();
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, open_init_start_camera(&cam));
    testing::internal::GetCapturedStdout();
    // Mode 0 releases everything, and mode 1 also keeps streaming on. Mode 2 keeps streaming and
    // the mappings but closes the file, and mode 3 releases nothing.
    teardown_camera(&cam, mode);
    GadgetSimStats s = GadgetSimGetStats("video2");
    EXPECT_EQ(mode == 0 ? 1 : 0, s.streamOff);
    EXPECT_EQ(mode <= 1, cam.buffers == nullptr);
    EXPECT_EQ(mode <= 2 ? 0 : 1, s.openFiles);
    // What modes 2 and 3 kept is released by hand here, so the next round starts clean.
    if (mode >= 2) uninit_mmap(&cam);
    if (mode == 3) close_camera(&cam);
  }
}

TEST(Watchdog, KeepAliveReopensAndFailsAsTheDriverDoes) {
  TestRoot root;
  auto dev = PtzSimFind("/dev/watchdog");
  ASSERT_TRUE(dev);
  dev->ClearFailures();
  // Init sets a timeout of 15 and sends one keep-alive, as the journal shows.
  ASSERT_EQ(0, InitWatchDog());
  std::string log = root.Read("/sim/watchdog.log");
  EXPECT_NE(std::string::npos, log.find("settimeout 15"));
  EXPECT_NE(std::string::npos, log.find("keepalive 1"));
  EXPECT_EQ(0, FeedWatchDog());
  dev->InjectFailure(PtzIoctlOpName(WDIOC_KEEPALIVE), EIO, 1);
  testing::internal::CaptureStderr();
  // A failed keep-alive closes the device and returns -1, so the next feed has to reopen it.
  EXPECT_EQ(-1, FeedWatchDog());  // the device is closed
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("WDIOC_KEEPALIVE error 5"));
  // With the open failing once, that feed fails and prints to stdout; the feed after it reopens
  // the device and succeeds.
  dev->InjectFailure("open", ENOENT, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, FeedWatchDog());
  EXPECT_EQ("open WatchDog failed\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, FeedWatchDog());  // reopened
  CloseWatchDog();
}

}  // namespace
