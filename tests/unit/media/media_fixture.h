// Fixture of the media tests: a fresh root and a platform stand-in with no
// state left over from an earlier case.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/media_sys.h"
#include "media/media_vi.h"
#include "platform/isp/isp_sim.h"
#include "platform/mpp/mpp_graph.h"
#include "test_root.h"
#include "test_time.h"

class MediaTest : public RootedTest {
 protected:
  void SetUp() override { ResetPlatform(); }
  void TearDown() override { ResetPlatform(); }

  static void ResetPlatform() {
    MppClearFailures();
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    IspSimReset();
    MppTraceClear();
  }

  // Two common pools of ten 1080p pictures each.
  static MppVbConf TwoPools() {
    MppVbConf conf{};
    conf.maxPoolCnt = 128;
    for (int i = 0; i < 2; ++i) {
      conf.commPool[i].blkSize = SAMPLE_COMM_SYS_CalcPicVbBlkSize(0, 17, 22, 64);
      conf.commPool[i].blkCnt = 10;
    }
    return conf;
  }

  // The media system on TwoPools() and the video input of cfg, the sensor at
  // 30 frames a second.
  static void StartSystemAndVi(SampleViConfig* cfg) {
    g_u32SensorFps = 30;
    MppVbConf conf = TwoPools();
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(cfg), 0);
  }

  // The calls in order (first word of every call line; event lines have no result).
  static std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const std::string& line : MppTraceLines()) {
      if (line.find(" -> ") != std::string::npos) out.push_back(line.substr(0, line.find(' ')));
    }
    return out;
  }
  static bool Traced(const std::string& call) {
    for (const std::string& c : Calls()) {
      if (c == call) return true;
    }
    return false;
  }
  // Trace lines that start with call.
  static std::vector<std::string> Lines(const std::string& call) {
    std::vector<std::string> out;
    for (const std::string& line : MppTraceLines()) {
      if (line.rfind(call + " ", 0) == 0) out.push_back(line);
    }
    return out;
  }

  // Journal lines of a simulated device, without their time prefix.
  std::vector<std::string> Journal(const std::string& device) const {
    std::ifstream in(root_.Path() + "/sim/" + device + ".log");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }

  // Waits (polling a condition, up to a deadline) until pred holds.
  static bool WaitFor(const std::function<bool()>& pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + TestScaled(std::chrono::milliseconds(ms));
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};
