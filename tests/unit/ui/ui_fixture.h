// Shared fixture of the toolkit tests: a fresh root, the kernel layer
// initialised and the log level at 0.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "test_root.h"
#include "test_time.h"
#include "ui/ui.h"

// How long a test waits for something that the toolkit's threads do: far
// past the usual milliseconds, since a busy host can hold a thread back for
// seconds, and within CTest's limit of the test.
inline constexpr auto kEventDeadline = TestScaled(std::chrono::seconds(60));

// Waits until thread tid of this process sleeps in a pause (a sender that
// tries again after a pause while a queue is full): true, or false once done
// is set or at the deadline.
inline bool WaitForPause(const std::atomic<pid_t>& tid, const std::atomic<bool>& done) {
  const auto until = std::chrono::steady_clock::now() + kEventDeadline;
  while (!done && std::chrono::steady_clock::now() < until) {
    if (tid != 0) {
      char path[64];
      snprintf(path, sizeof(path), "/proc/self/task/%d/syscall", static_cast<int>(tid));
      FILE* f = fopen(path, "r");
      long nr = -1;
      if (f != nullptr) {
        if (fscanf(f, "%ld", &nr) != 1) nr = -1;
        fclose(f);
      }
      if (nr == SYS_nanosleep || nr == SYS_clock_nanosleep) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class UiTest : public RootedTest {
 protected:
  void SetUp() override {
    ui_kernel_init();
    __ui_print_log = 0;
  }
  void TearDown() override { __ui_print_log = 0; }
};

// Standard output printed while fn runs.
template <typename Fn>
std::string CaptureOut(Fn fn) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The log prefix "[%08u:%03u]" as a regular expression.
#define UI_PREFIX_RE "\\[[0-9]{8,}:[0-9]{3}\\]"
