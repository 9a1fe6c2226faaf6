// Start-up of the tracking library and its stand-in: the calls in order,
// the bounded relink on a variant mismatch, and the control lines that call
// the camera's callbacks (through the FIFO too, on the library's thread).
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/alg_link.h"
#include "mcu/mcu_fixture.h"
#include "platform/alg/alg_sim.h"

namespace {

using testing::HasSubstr;

// The work threads InitAlgorithm starts never end: they get a context that
// outlives every test, with both windows disabled.
CAppContext& ThreadContext() {
  static CAppContext* ctx = new CAppContext;
  return *ctx;
}

class AlgInit : public McuTest {
 protected:
  void SetUp() override {
    McuTest::SetUp();
    At(ETC_ADDR_BAUD) = 1;  // camera address 1: replies start 90
    AlgSimReset();
    AlgLinkResetState();
    Root().Write("/sim/alg.conf", "winA 0 0 0 448 224 448 224\nwinB 0 0 0 448 224 448 224\n");
    block.s32PicSize = 17;
  }
  void TearDown() override {
    AlgSimReset();
    McuTest::TearDown();
  }
  // Runs start-up for a device type with this fixture's block and link.
  void Start(int type) {
    CAppContext& c = ThreadContext();
    c.s32DeviceType = type;
    c.s32CustomerVariant = 33;
    c.pCaParam = &block;
    c.pMcuLink = link;
    g_pAppContext = &c;
    InitAlgorithm(&c);
    g_pAppContext = &ctx;
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const std::string& l : AlgSimLines()) {
      if (l.rfind("ctl ", 0) != 0) out.push_back(l.substr(0, l.find(" winA")));
    }
    return out;
  }
  int Relinks() {
    int n = 0;
    std::istringstream in(Root().Read("/sim/commands.log"));
    std::string line;
    while (std::getline(in, line)) n += line.find("libzembrabig_qne.so") != std::string::npos;
    return n;
  }
};

TEST_F(AlgInit, StartUpCallsInOrder) {
  Start(DEVICE_TYPE_QNE);
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(6u, calls.size());
  EXPECT_EQ("AlgorithmInitWithPtz type=1", calls[0]);
  EXPECT_EQ("AlgorithmInit -> 1", calls[1]);
  EXPECT_EQ("AlgSetEtcTmpParam key=3 value=1", calls[2]);
  EXPECT_EQ("AlgSetEtcTmpParam key=5 value=3", calls[3]);
  EXPECT_EQ("AlgSendRspFromSer source=0 length=1 [21]", calls[4]);
  EXPECT_THAT(calls[5], HasSubstr("AlgSetEtcParam sum="));
  EXPECT_EQ(0, Relinks());
  EXPECT_EQ(0, ThreadContext().stFrameRes.stWinA.s32Enable);

  AlgSimReset();
  unlink(Root().File("/sim/alg.log").c_str());
  Start(DEVICE_TYPE_JOV);
  EXPECT_EQ("AlgorithmInitMeeting type=3 word=1", Calls().at(0));
}

TEST_F(AlgInit, MismatchedVariantRelinksABoundedNumberOfTimes) {
  Root().Write("/sim/alg.conf", "variant 2\nwinA 0 0 0 0 0 0 0\nwinB 0 0 0 0 0 0 0\n");
  for (int i = 0; i < kAlgRelinkAttempts + 2; ++i) Start(DEVICE_TYPE_QNE);
  EXPECT_EQ(kAlgRelinkAttempts, Relinks());
  EXPECT_EQ(kAlgRelinkAttempts, reboots);
  EXPECT_THAT(Root().Read("/sim/commands.log"),
              HasSubstr("ln -sf /mnt/app/libzembrabig_qne.so /usr/lib/libzembrabig.so.new ; "
                        "mv -T /usr/lib/libzembrabig.so.new /usr/lib/libzembrabig.so ; sync ; reboot"));
  // A library that matches again starts the count afresh.
  Root().Write("/sim/alg.conf", "winA 0 0 0 0 0 0 0\nwinB 0 0 0 0 0 0 0\n");
  Start(DEVICE_TYPE_QNE);
  EXPECT_FALSE(std::ifstream(Root().File(kAlgRelinkCountFile)).good());
}

TEST_F(AlgInit, ControlLinesCallTheCallbacks) {
  Start(DEVICE_TYPE_QNE);
  g_pAppContext = &ThreadContext();
  sent.clear();
  EXPECT_EQ("0 answer -1 -1 -1 -1", AlgSimExecute("ptz 3 0 0 0 0 10 -9 0"));
  EXPECT_EQ((std::vector<std::string>{"81 01 06 01 0A 09 02 02 FF", "81 01 04 07 00 FF"}), Frames());
  EXPECT_EQ("0", AlgSimExecute("info 0 05"));
  EXPECT_EQ(5, ThreadContext().s32LinkState.load());
  sent.clear();
  EXPECT_EQ("0", AlgSimExecute("tomcu 81 01 04 07 00 FF"));
  EXPECT_EQ((std::vector<std::string>{"81 01 04 07 00 FF"}), Frames(1));
  answer = [this](int, const std::string& f) {
    if (f == "8F 02 09 04 47 FF") Feed("9F 02 50 01 02 03 04 FF");
  };
  EXPECT_THAT(AlgSimExecute("mcu 81 09 04 47 FF"), HasSubstr("0 reply 7 [90 50 01 02 03 04 FF]"));
  EXPECT_EQ("unknown command", AlgSimExecute("dance"));

  // Through the FIFO the library's own thread calls back.
  int fd = open(Root().File("/sim/alg.ctl").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const char line[] = "info 2 01\n";
  ASSERT_EQ(static_cast<ssize_t>(sizeof line - 1), write(fd, line, sizeof line - 1));
  close(fd);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadContext().s32TrackState.load() != 1 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(1, ThreadContext().s32TrackState.load());
  g_pAppContext = &ctx;
}

TEST_F(AlgInit, StandInCountsStreamsAndAnswersTheConfiguredWindows) {
  std::vector<uint8_t> packet(20, 0);
  packet[1] = 3;
  for (int i = 0; i < 150; ++i) EXPECT_EQ(0, AlgSendStream(packet.data(), 20, 1));
  EXPECT_EQ(-1, AlgSendStream(packet.data(), 11, 1));
  EXPECT_EQ(150, AlgSimStreamCount(3));
  int lines = 0;
  for (const std::string& l : AlgSimLines()) lines += l.rfind("AlgSendStream stream=3", 0) == 0;
  EXPECT_EQ(2, lines);  // the first and the hundredth

  Root().Write("/sim/alg.conf", "winA 1 4 8 640 360 320 180\n");
  _EtcParamFromNetWork_S_ etc = {};
  _ALG_FRAME_RES_S_ res = {};
  EXPECT_EQ(0, AlgSetEtcParam(&etc, &res));
  EXPECT_EQ(640, res.stWinA.s32Width);
  EXPECT_EQ(180, res.stWinA.s32OutHeight);
  EXPECT_EQ(448, res.stWinB.s32Width);  // the default
  EXPECT_EQ(-1, AlgSetEtcParam(nullptr, &res));
}

// A line per analysed picture adds up: before a line would take the journal
// past the cap, its older part moves to alg.log.1, and the journal goes on
// from nothing.
TEST_F(AlgInit, JournalIsCapped) {
  const std::string log = Root().File("/sim/alg.log");
  AlgSimExecute("info 0 05");  // one journal line, to learn its length
  const std::string journal = Root().Read("/sim/alg.log");
  const size_t bytes = journal.size() - journal.rfind("ctl ");
  std::remove(log.c_str());
  setenv("PTZ_ALG_LOG_MAX", "4096", 1);
  const size_t lines = 4096 / bytes + 10;
  for (size_t i = 0; i < lines; ++i) AlgSimExecute("info 0 05");
  unsetenv("PTZ_ALG_LOG_MAX");
  const std::string older = Root().Read("/sim/alg.log.1");
  const std::string newer = Root().Read("/sim/alg.log");
  EXPECT_LE(older.size(), 4096u);
  EXPECT_GT(older.size() + bytes, 4096u);
  EXPECT_EQ(0u, older.size() % bytes);  // whole lines
  EXPECT_EQ(lines * bytes, older.size() + newer.size());
}

}  // namespace
