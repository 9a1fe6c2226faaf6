// SoC register access over the simulated register device.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "app/sysreg/hi_reg_access.h"
#include "platform/host/ptz_devio.h"
#include "test_root.h"

namespace {

// Counts occurrences of part in text, and because the search restarts one character past each hit,
// overlapping ones count too: "aaa" holds "aa" twice.
int CountLines(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

class CommonRegAccess : public RootedTest {
 protected:
  // Each test starts from a reset access layer, so the next register call opens the device again
  // and the per-test open counts below start at zero.
  void SetUp() override {
    device_ = PtzSimFind("/dev/hi_reg");
    ASSERT_NE(device_, nullptr);
    HiRegAccessReset();
  }
  void TearDown() override {
    // Drops any injected failure a test armed but never used, so it cannot leak into the next
    // test.
    device_->ClearFailures();
    // Registers the device again because some tests unregister it; the same object is used, so its
    // registers and log carry over.
    PtzSimRegister("/dev/hi_reg", device_);
    HiRegAccessReset();
  }
  // Kept as a shared pointer so the device can be registered again after the path was
  // unregistered.
  std::shared_ptr<SimDevice> device_;
};

TEST_F(CommonRegAccess, WriteThenReadBack) {
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x120F0010, 0xDEADBEEF), 0);
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x120F0014, 0x1), 0);
  uint32_t value = 0;
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x120F0010, &value), 0);
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x120F0014, &value), 0);
  EXPECT_EQ(value, 1u);
  value = 77;
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x120F0018, &value), 0);
  EXPECT_EQ(value, 0u) << "an unwritten register reads 0";

  std::string log = root_.Read("/sim/hi_reg.log");
  EXPECT_NE(log.find("write 0x120f0010 = 0xdeadbeef"), std::string::npos) << log;
  EXPECT_NE(log.find("read 0x120f0010 -> 0xdeadbeef"), std::string::npos) << log;
  // The access layer keeps its descriptor after the first open, so three calls give one open line
  // in the log.
  EXPECT_EQ(CountLines(log, "open /dev/hi_reg"), 1) << "the device is opened once and kept";
}

TEST_F(CommonRegAccess, DriverFailureIsReturnedAndTheValueKept) {
  // The failure is armed for one call only, so the register call right after the failed set goes
  // through on the same descriptor.
  device_->InjectFailure("ioctl:0x40105201", EIO, 1);
  uint32_t value = 1234;
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x12040000, &value), -1);
  // A failed read leaves the caller's variable untouched instead of writing zero.
  EXPECT_EQ(value, 1234u);
  device_->InjectFailure("ioctl:0x40105202", EIO, 1);
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x12040000, 5), -1);
  // The descriptor stays usable.
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x12040000, 5), 0);
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x12040000, &value), 0);
  EXPECT_EQ(value, 5u);
}

TEST_F(CommonRegAccess, MissingDeviceFailsEveryCallUntilItAppears) {
  PtzSimUnregister("/dev/hi_reg");
  uint32_t value = 99;
  testing::internal::CaptureStdout();
  // The open is tried again on each call rather than failing once and remembering it, so each of
  // the three calls prints its own message.
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x12040000, &value), -14);
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x12040000, 1), -14);
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x12040000, &value), -14);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountLines(out, "open \"/dev/hi_reg\" failed!\n"), 3) << out;
  EXPECT_EQ(value, 99u);

  // A failed open is tried again on the next call.
  PtzSimRegister("/dev/hi_reg", device_);
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x12040000, 7), 0);
  EXPECT_EQ(HI_MPI_SYS_GetReg(0x12040000, &value), 0);
  EXPECT_EQ(value, 7u);

  // An injected open failure behaves the same.
  HiRegAccessReset();
  // After the reset, this open failure hits the first set, and the second set opens and succeeds.
  device_->InjectFailure("open", ENODEV, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x12040000, 8), -14);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(HI_MPI_SYS_SetReg(0x12040000, 8), 0);
}

TEST_F(CommonRegAccess, ConcurrentFirstUseOpensOnce) {
  constexpr int kThreads = 8;
  // The barrier releases all eight threads together so their first calls race to open the device,
  // and the log check after the joins expects one open.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  std::vector<int> results(kThreads, -100);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = HI_MPI_SYS_SetReg(0x12050000 + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(i));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], 0) << i;
    uint32_t value = 99;
    EXPECT_EQ(HI_MPI_SYS_GetReg(0x12050000 + 4 * static_cast<uint32_t>(i), &value), 0);
    EXPECT_EQ(value, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(CountLines(root_.Read("/sim/hi_reg.log"), "open /dev/hi_reg"), 1);
}

}  // namespace
