// Fixture of the bring-up, encoder configuration and snapshot tests: a fresh
// root, a camera context with the default parameter block, the platform
// stand-in reset before and after, and helpers over its call trace.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/startup.h"
#include "app/sysreg/hi_reg_access.h"
#include "media/media_bringup.h"
#include "media/media_vi.h"
#include "media/media_venc.h"
#include "media/sample_comm_venc_stream.h"
#include "media/media_fixture.h"
#include "media/venc_config.h"

class MediaRig : public MediaTest {
 protected:
  void SetUp() override {
    ResetPlatform();
    HiRegAccessReset();
    for (const char* log : {"/sim/hi_reg.log", "/sim/commands.log", "/sim/mpp.log"}) {
      std::remove(root_.File(log).c_str());
    }
    param_ = std::make_unique<CaParam>();
    memset(param_.get(), 0, sizeof(CaParam));
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    ctx_.s32CustomerVariant = kCustomerVariant;
    ctx_.s32NdiEnabled = 1;
    ctx_.s32ViCount = 2;
    ctx_.pCaParam = param_.get();
    SetDefaultCaParam(param_.get());
    ResetCaParamTail(&ctx_, param_.get());
    ApplyVideoFormat();
  }

  void TearDown() override {
    SAMPLE_COMM_VENC_HaltStreamTrd();
    if (viStarted_) {
      SampleViConfig vi = {45, MediaNormOf(param_->s32FrameRate), 0, 0, 0, 0, ctx_.s32ViCount != 1 ? 1 : 0};
      SAMPLE_COMM_VI_StopVi(&vi);
    }
    ResetPlatform();
    HiRegAccessReset();
    g_bDeviceType4 = 0;
  }

  static void ResetPlatform() {
    MediaTest::ResetPlatform();
    for (auto& f : g_abVencChnStarted) f.store(0);
  }

  // The timing code and sensor rate of the block's video format, as the
  // start-up derives them.
  void ApplyVideoFormat() {
    g_enIntfSync = DeriveIntfSync(param_.get());
    g_u32SensorFps = static_cast<uint32_t>(param_->s32FrameRate);
  }

  // The start-up's media steps up to the encoder stream thread.
  void BringUp(bool withVo = false) {
    InitMppSystem(&ctx_);
    InitVi(&ctx_);
    viStarted_ = true;
    InitVpss(&ctx_);
    if (withVo) InitVo(&ctx_, 0);
    InitEncoder(&ctx_);
  }
  // The system alone, for tests that feed the encoder channels by hand.
  void SystemOnly() { InitMppSystem(&ctx_); }

  // Trace lines without their time prefix.
  static std::vector<std::string> Trace() { return MppTraceLines(); }
  static bool HasLine(const std::string& text) {
    for (const std::string& l : MppTraceLines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Index of the first trace line containing text, -1 when none.
  static int IndexOf(const std::string& text) {
    std::vector<std::string> lines = MppTraceLines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  CaParam* P() { return param_.get(); }
  VencParam& V(int i) { return param_->stVenc[i]; }
  void MarkChanged(int i) { param_->s32ChnChanged[i] = 1; }

  CAppContext ctx_;
  std::unique_ptr<CaParam> param_;
  bool viStarted_ = false;
};
