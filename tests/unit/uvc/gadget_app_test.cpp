// The gadget application: the UAC interface tables and main_uvc's paths
// through its steps against the simulated nodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/gadget/gadget_sim.h"
#include "test_root.h"
#include "test_time.h"
#include "uvc/gadget_app.h"

namespace {

// Return values that are easy to tell apart, so a test can see which slot of a table a call
// reached.
int Zero() { return 0; }
int Seven() { return 7; }

// After a reset no table is registered, and every forwarded operation returns -1.
TEST(UacInterfaces, ForwardOnlyToARegisteredTable) {
  uac_interfaces_reset();
  EXPECT_EQ(-1, uac_device_iface.ops.init());
  EXPECT_EQ(-1, uac_device_iface.ops.run());
  EXPECT_EQ(-1, audio_source_iface.ops.open());
  static const gadget_ops full = {Zero, Seven, Zero, Zero};
  EXPECT_EQ(0, uac_device_iface.register_impl(&full));
  EXPECT_EQ(7, uac_device_iface.ops.open());
  // A table with a missing operation is refused but stored; the missing
  // operation forwards as unregistered.
  static const audio_source_ops_t partial = {Zero, Seven, nullptr, Zero};
  EXPECT_EQ(-1, audio_source_iface.register_impl(&partial));
  EXPECT_EQ(7, audio_source_iface.ops.open());
  EXPECT_EQ(-1, audio_source_iface.ops.close());
  // Cleared again so no later test inherits a registered table.
  uac_interfaces_reset();
}

// main_uvc in the test's root as working directory (./uvc_app.conf).
class MainUvcTest : public RootedTest {
 protected:
  // main_uvc opens its config relative to the working directory. Moving into the root makes that
  // the root's file, which is absent unless a test writes it.
  void SetUp() override {
    GadgetSimReset();
    ASSERT_NE(nullptr, getcwd(cwd_, sizeof cwd_));
    ASSERT_EQ(0, chdir(root_.Path().c_str()));
  }
  void TearDown() override {
    // The saved directory is restored first, so a failing test does not leave later tests running
    // inside its root.
    ASSERT_EQ(0, chdir(cwd_));
    GadgetSimReset();
  }
  char cwd_[4096];
};

TEST_F(MainUvcTest, WithoutTheNodeItReportsAndTakesTheClosePath) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, main_uvc(1, 0));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // With no config file, each read logs its default: 0, 1843200 and 6.
  EXPECT_NE(std::string::npos, err.find("open config file failuer[./uvc_app.conf], returen default value:0\n"));
  EXPECT_NE(std::string::npos, err.find("open config file failuer[./uvc_app.conf], returen default value:1843200\n"));
  EXPECT_NE(std::string::npos, err.find("open config file failuer[./uvc_app.conf], returen default value:6\n"));
  EXPECT_NE(std::string::npos, err.find("v4l2 open failed(/dev/video0): No such file or directory (2)\n"));
  // The failure path prints this line before the normal exit line. "SAMPLE EXIT" appears only
  // after a run that got going, as the last test shows.
  size_t fail = out.find("kvell_now >>>>>>>>>>>>> <main_uvc>:(90), \n");
  ASSERT_NE(std::string::npos, fail);
  EXPECT_LT(fail, out.find("exit app normally\n"));
  EXPECT_EQ(std::string::npos, out.find("SAMPLE EXIT"));
}

TEST_F(MainUvcTest, NodeThatIsNoVideoOutputOrFailsItsQuery) {
  struct {
    const char* marker;
    const char* fault;
    const char* err;
  } cases[] = {
      {"uac\n", nullptr, nullptr},
      {"uvc\n", "ioctl:0x80685600", "unable to query device: Input/output error (5)\n"},
  };
  for (auto& c : cases) {
    GadgetSimReset();
    root_.Write("/dev/video0", c.marker);
    if (c.fault) GadgetSimFault("video0", c.fault, EIO, -1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, main_uvc(1, 0));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, out.find("kvell_now >>>>>>>>>>>>> <main_uvc>:(90), \n")) << c.marker;
    if (c.err) { EXPECT_NE(std::string::npos, err.find(c.err)); }
    // Either way, the node is closed again before main_uvc returns.
    EXPECT_EQ(0, GadgetSimGetStats("video0").openFiles);
  }
}

TEST_F(MainUvcTest, RunsUntilTheNodeCannotBeOpenedAgain) {
  root_.Write("/dev/video0", "uvc\n");
  testing::internal::CaptureStdout();
  // main_uvc blocks while the gadget runs, so it runs on its own thread.
  auto done = std::async(std::launch::async, [] { return main_uvc(1, 0); });
  // Running: the UVC device waits for events; the UAC thread has ended.
  EXPECT_EQ(std::future_status::timeout, done.wait_for(std::chrono::milliseconds(300)));
  GadgetSimStats s = GadgetSimGetStats("video0");
  EXPECT_EQ(1, s.openFiles);
  // A failed wait: the node is closed and opened again, and the gadget runs on.
  testing::internal::CaptureStderr();
  // A count of 1 fails one wait only. The later faults with -1 keep failing.
  GadgetSimFault("video0", "wait", EIO, 1);
  // The close stops the stream (STREAMOFF); then the node is opened again.
  auto reopened = [] {
    GadgetSimStats st = GadgetSimGetStats("video0");
    return st.streamOff >= 1 && st.openFiles == 1;
  };
  // The reopen is polled for up to a scaled ten seconds; the close counts a STREAMOFF first.
  for (auto end = std::chrono::steady_clock::now() + TestScaled(std::chrono::seconds(10));
       !reopened() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reopened());
  EXPECT_EQ(std::future_status::timeout, done.wait_for(std::chrono::milliseconds(0))) << "still running";
  // One that cannot be opened again ends it.
  GadgetSimFault("video0", "open", ENOENT, -1);
  GadgetSimFault("video0", "wait", EIO, -1);
  ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(0, done.get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("uvc event wait failed: Input/output error (5), reopening /dev/video0 in "));
  std::string out = testing::internal::GetCapturedStdout();
  size_t exitLine = out.find("SAMPLE EXIT !!!!!!!!!!!!!!!!!!!!\n");
  ASSERT_NE(std::string::npos, exitLine);
  EXPECT_LT(exitLine, out.find("exit app normally\n"));
  // The node is left closed on the way out.
  EXPECT_EQ(0, GadgetSimGetStats("video0").openFiles);
}

}  // namespace
