// Heartbeats to the update process over its FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "app/main_thread.h"
#include "test_root.h"

namespace {

class UpdateFifoTest : public RootedTest {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ResetPtzUpdateFifo();
    path_ = root_.File("/var/fifo_PtzUpdateR");
    mkdir(root_.File("/var").c_str(), 0755);
  }
  void TearDown() override { ResetPtzUpdateFifo(); }
  int OpenReader() { return open(path_.c_str(), O_RDONLY | O_NONBLOCK); }
  std::vector<int32_t> Drain(int fd) {
    std::vector<int32_t> codes;
    int32_t v;
    while (read(fd, &v, sizeof v) == static_cast<ssize_t>(sizeof v)) codes.push_back(v);
    return codes;
  }
  std::string path_;
  CAppContext ctx_;
};

TEST_F(UpdateFifoTest, CodesReachAReaderAndAMissingReaderIsRetried) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(SendMsgToPtzUpdateR(&ctx_, 1), 0);  // no FIFO at all
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(SendMsgToPtzUpdateR(&ctx_, 1), 0);  // FIFO but no reader yet
  int reader = OpenReader();
  ASSERT_GE(reader, 0);
  EXPECT_EQ(SendMsgToPtzUpdateR(&ctx_, 1), 0);
  EXPECT_EQ(SendMsgToPtzUpdateR(&ctx_, 99), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Drain(reader), (std::vector<int32_t>{1, 99}));
  close(reader);
  // One debug line per open attempt, the last with a real descriptor.
  EXPECT_NE(out.find("<SendMsgToPtzUpdateR>"), std::string::npos);
  EXPECT_NE(out.find("fifo fd -1"), std::string::npos);
}

TEST_F(UpdateFifoTest, ARestartedReaderGetsTheNextHeartbeats) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  int reader = OpenReader();
  testing::internal::CaptureStdout();
  SendMsgToPtzUpdateR(&ctx_, 1);
  EXPECT_EQ(Drain(reader), std::vector<int32_t>{1});
  close(reader);                  // the update process went away
  SendMsgToPtzUpdateR(&ctx_, 1);  // EPIPE: dropped
  reader = OpenReader();          // and came back
  SendMsgToPtzUpdateR(&ctx_, 1);  // reopened here
  SendMsgToPtzUpdateR(&ctx_, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Drain(reader), (std::vector<int32_t>{1, 1}));
  close(reader);
}

}  // namespace
