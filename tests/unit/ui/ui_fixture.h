// Shared fixture of the toolkit tests: a fresh root, the kernel layer
// initialised and the log level at 0.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "test_root.h"
#include "ui/ui.h"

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
