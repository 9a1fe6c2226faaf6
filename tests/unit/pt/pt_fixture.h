// Fixture of the pan/tilt tests: the camera settings built over a fresh
// root, the motor pair opened on the stepper stand-in (reference
// configuration unless a test writes sim/stepper.ini first) and the
// stand-in's clock under the test's control.
#pragma once
#include <atomic>
#include <string>

#include "cam/cam_fixture.h"
#include "platform/host/devices/stepper_sim.h"
#include "platform/host/ptz_devio.h"
#include "src/cam_module.h"
#include "src/cam_option.h"
#include "src/pt_motor.h"

inline std::atomic<int64_t> g_pt_now{1000};
inline int64_t PtVirtualNow() { return g_pt_now.load(); }

class PtTest : public CamTest {
 protected:
  void SetUp() override {
    CamTest::SetUp();
    g_pt_now = 1000;
    StepperSimSetClock(PtVirtualNow);
    StepperSimReset();
    ctx_ = cam_get_context();
    cam_module_register_all();
    // The items again after the modules' registration: the service's own set goes first.
    cam_option_exit(ctx_);
    ASSERT_EQ(cam_option_init(ctx_), 0);
  }
  void TearDown() override {
    pt_motor_exit();
    cam_option_exit(ctx_);
    StepperSimSetClock(nullptr);
    StepperSimReset();
    PtzSimFind("/dev/pan")->ClearFailures();
    PtzSimFind("/dev/tlt")->ClearFailures();
    CamTest::TearDown();
  }
  // Opens the pair (after any stepper.ini the test wrote).
  void Open() { ASSERT_EQ(pt_motor_init(), 0); }
  void Set(int index, int32_t value) { ASSERT_EQ(option_item_set_value(cam_item(ctx_, index), value), 0) << index; }
  StepperSimState State(const char* axis) {
    StepperSimState st = {};
    EXPECT_TRUE(StepperSimGet(axis, &st));
    return st;
  }
  std::string Journal(const char* axis) { return root_.Read(std::string("/sim/") + axis + ".log"); }
  // The journal's last set-motion line.
  std::string LastSet(const char* axis) {
    std::string j = Journal(axis);
    size_t at = j.rfind("set cmd=");
    return at == std::string::npos ? "" : j.substr(at, j.find('\n', at) - at);
  }
  void Advance(int64_t ms) { g_pt_now += ms; }

  cam_context* ctx_ = nullptr;
};
