// The supervision pass under a fake clock, with the neighbours it calls
// replaced by recorders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ca_param.h"
#include "app/isp_tune.h"
#include "app/main_thread.h"
#include "platform/host/ptz_runner.h"
#include "test_root.h"
#include "uvc/usb_gadget.h"

namespace {

// The call keeps a copy of the parameters, so later checks do not depend on the caller's buffer.
struct McuCall {
  int cmd;
  ViscaCmdParam param;
};

// FakeOps fills these counters and logs. clockMs is the value the fake clock returns. saveResult
// and algEtcResult are returned by the save and tracking setters, and algEtcResult starts at −1 so
// the settings are refused unless a test sets 0.
struct Recorder {
  int64_t clockMs = 0;
  int saveResult = 0;
  int saves = 0;
  int algEtc = 0;
  int algEtcResult = -1;
  int frameInf = 0;
  int venc = 0;
  int audio = 0;
  int keepAlive = 0;
  int idle = 0;
  std::vector<int> updates;
  std::vector<McuCall> mcu;
  std::vector<std::pair<int, int>> tmp;
  std::vector<int> ldc;
  std::vector<unsigned> sleeps;
};
// The lambdas in FakeOps capture nothing and reach the recorder through this pointer. SetUp sets
// it and TearDown clears it.
Recorder* g_rec = nullptr;

SupervisorOps FakeOps() {
  SupervisorOps ops;
  ops.clockMs = [](CAppContext*) { return g_rec->clockMs; };
  // The comma operator counts the call and then returns 0.
  ops.vencSetConfig = [](CAppContext*) { return ++g_rec->venc, 0; };
  ops.audioSetConfig = [](CAppContext*) { return ++g_rec->audio, 0; };
  ops.saveParam = [](CAppContext*, CaParam*) { return ++g_rec->saves, g_rec->saveResult; };
  ops.algSetEtcParam = [](void*, _ALG_FRAME_RES_S_*) { return ++g_rec->algEtc, g_rec->algEtcResult; };
  ops.algSetFrameInf = [](CAppContext*, _ALG_FRAME_RES_S_*) { return ++g_rec->frameInf, 0; };
  ops.algSetEtcTmpParam = [](int key, int value) { return g_rec->tmp.emplace_back(key, value), 0; };
  ops.sendViscaCmd = [](CMcuLink*, int cmd, ViscaCmdParam* p) { g_rec->mcu.push_back({cmd, *p}); };
  ops.sdkKeepAlive = [] { return ++g_rec->keepAlive, 0; };
  ops.idleHook = [] { return ++g_rec->idle, 0; };
  ops.sendUpdate = [](CAppContext*, int code) { return g_rec->updates.push_back(code), 0; };
  ops.setLdcLevel = [](int level) { g_rec->ldc.push_back(level); };
  ops.sleepMs = [](unsigned ms) { return g_rec->sleeps.push_back(ms), 0; };
  return ops;
}

class SupervisorTest : public RootedTest {
 protected:
  void SetUp() override {
    g_rec = &rec_;
    ops_ = FakeOps();
    ctx_.pCaParam = &block_;
    ctx_.s32CustomerVariant = 33;
    // Instead of rebooting, the handler records the pass during which the reboot was asked for.
    PtzSetRebootHandler([this] { rebootPasses_.push_back(pass_); });
    // The restart command is only logged here.
    for (const char* p : {"killall", "date", "hxlink"}) {
      PtzRunnerSetHandler(p, [](const std::vector<std::string>&, std::string*) { return 0; });
    }
    // The USB mailbox globals outlive each test, so they are zeroed here to drop commands left by
    // earlier tests.
    uvc_xu_cmd.store(0);
    uvc_streaming.store(0);
    ldc_level.store(0);
    // Called with 0, it sends nothing and records the current settings as the baseline that
    // SetVideoMcuParamWith compares against.
    SetVideoMcuParam(&ctx_, 0);  // nothing changed yet
  }
  void TearDown() override {
    PtzSetRebootHandler(nullptr);
    for (const char* p : {"killall", "date", "hxlink"}) PtzRunnerClearHandler(p);
    g_rec = nullptr;
  }
  // A fresh loop and recorder for the next case of a table.
  void Restart() {
    // ops_ still reaches the new recorder, because g_rec keeps pointing at rec_.
    rec_ = Recorder();
    state_ = SupervisorState();
    pass_ = 0;
    rebootPasses_.clear();
    ctx_.s32ParamDirty.store(0);
  }
  // Runs passes up to pass number `last`; the fake clock reads 100 ms per pass.
  void RunTo(int last) {
    while (pass_ < last) {
      ++pass_;
      // Pass N reads N × 100 ms, so passes 10, 20, 30 and so on fall on whole seconds.
      rec_.clockMs = pass_ * 100;
      // beforePass_ lets a test change shared inputs just before a pass reads them.
      if (beforePass_) beforePass_(pass_);
      SupervisorPass(&ctx_, &state_, ops_);
    }
  }
  // The hxlink handlers only return 0, so restarts are counted from the lines of the command log.
  int RestartCount() const {
    int n = 0;
    std::istringstream in(root_.Read("/sim/commands.log"));
    for (std::string line; std::getline(in, line);) n += line == kHxlinkRestartCommand;
    return n;
  }

  CaParam block_ = {};
  CAppContext ctx_;
  SupervisorState state_;
  SupervisorOps ops_ = {};
  Recorder rec_;
  int pass_ = 0;
  std::vector<int> rebootPasses_;
  std::function<void(int)> beforePass_;
};

TEST_F(SupervisorTest, DirtyBlockIsSavedOnTheSecondAndRebootFollowsOnlyAGoodSave) {
  struct Case {
    const char* name;
    int dirty;
    int saveResult;
    int savesBy20;        // saves after 20 passes
    int dirtyAfter;       // dirty field after 20 passes
    bool reboots;
  };
  // Saves happen only on whole seconds, passes 10 and 20, never earlier. A failing save keeps the
  // mark and retries, which makes two attempts by pass 20. A reboot follows only a good save of a
  // block marked kParamDirtyReboot, and happens once.
  const Case cases[] = {
      {"clean block", 0, 0, 0, 0, false},
      {"dirty, good save", 1, 0, 1, 0, false},
      {"dirty 90, good save", kParamDirtyReboot, 0, 1, 0, true},
      {"dirty, failing save retries each second", 1, -1, 2, 1, false},
      {"dirty 90, failing save never reboots", kParamDirtyReboot, -1, 2, kParamDirtyReboot, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    rec_.saveResult = c.saveResult;
    ctx_.s32ParamDirty.store(c.dirty);
    RunTo(9);
    EXPECT_EQ(rec_.saves, 0);
    RunTo(20);
    EXPECT_EQ(rec_.saves, c.savesBy20);
    EXPECT_EQ(ctx_.s32ParamDirty.load(), c.dirtyAfter);
    // The tracking settings are handed over after every save attempt, good or failing.
    EXPECT_EQ(rec_.algEtc, c.savesBy20);  // after every save attempt
    EXPECT_EQ(rec_.frameInf, 0);  // the tracking library refused the settings
    if (c.reboots) {
      EXPECT_EQ(rebootPasses_, std::vector<int>{10});
    } else {
      EXPECT_TRUE(rebootPasses_.empty());
    }
  }
}

TEST_F(SupervisorTest, AcceptedTrackingSettingsApplyTheCropResult) {
  rec_.algEtcResult = 0;
  ctx_.s32ParamDirty.store(1);
  RunTo(10);
  EXPECT_EQ(rec_.algEtc, 1);
  EXPECT_EQ(rec_.frameInf, 1);
}

TEST_F(SupervisorTest, AMarkMadeDuringTheSaveIsNotLost) {
  ctx_.s32ParamDirty.store(1);
  // The first save marks the block dirty again while it runs. A second save at pass 20 and a clean
  // block afterwards show that the pass does not clear a mark made during the save.
  ops_.saveParam = [](CAppContext* ctx, CaParam*) {
    ++g_rec->saves;
    if (g_rec->saves == 1) ctx->s32ParamDirty.store(1);  // another writer marks it again
    return 0;
  };
  RunTo(20);
  EXPECT_EQ(rec_.saves, 2);
  EXPECT_EQ(ctx_.s32ParamDirty.load(), 0);
}

TEST_F(SupervisorTest, RebootRequestRebootsOnEverySecond) {
  ctx_.s32RebootRequest.store(1);
  RunTo(25);
  // The request stays set, so each whole second (10, then 20) reboots. Pass 25 comes after the
  // second one.
  EXPECT_EQ(rebootPasses_, (std::vector<int>{10, 20}));
}

TEST_F(SupervisorTest, EncoderHeartbeat) {
  struct Case {
    const char* name;
    std::function<int(int pass)> count;  // main-stream frame count before a pass
    std::vector<int> reboots;            // within 200 passes
  };
  // A zero count never reboots. The reboot passes fit a check every 40 passes that reboots when a
  // nonzero count has not moved since the previous check. For example, a count stuck from pass 100
  // is still seen moving at 120 and is then caught at 160.
  const Case cases[] = {
      {"no frame yet", [](int) { return 0; }, {}},
      {"frames keep coming", [](int p) { return p; }, {}},
      {"count stuck from the start", [](int) { return 5; }, {80, 120, 160, 200}},
      {"stops after 100 passes", [](int p) { return p < 100 ? p : 100; }, {160, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    beforePass_ = [&](int p) { ctx_.s32MainFrameCount.store(c.count(p)); };
    RunTo(200);
    EXPECT_EQ(rebootPasses_, c.reboots);
    // The keep-alive, idle hook and heartbeat each run five times in 20 s in every case, reboots
    // or not.
    EXPECT_EQ(rec_.keepAlive, 5);
    EXPECT_EQ(rec_.idle, 5);
    EXPECT_EQ(rec_.updates, std::vector<int>(5, PTZ_UPDATE_HEARTBEAT));
    // The lambda refers to the loop's case, so it is dropped before that case goes out of scope.
    beforePass_ = nullptr;
  }
}

TEST_F(SupervisorTest, EncoderAndAudioStepsRunEverySecond) {
  RunTo(35);
  // 35 passes cover the whole seconds at 10, 20 and 30, so each step ran three times.
  EXPECT_EQ(rec_.venc, 3);
  EXPECT_EQ(rec_.audio, 3);
}

TEST_F(SupervisorTest, MailboxCommandsRunOnceAndAreCleared) {
  struct Case {
    const char* name;
    int cmd;
    uint8_t value;
    int mcuCmd;     // -1: none
    int preset;
    int tmpValue;   // -1: no tracking call
  };
  // Preset commands go to the MCU with their number. Tracking goes to the tracking setter as key 1
  // with the requested value. Unknown command 2 is only cleared.
  const Case cases[] = {
      {"store preset 7", UVC_XU_CMD_PRESET_SET, 7, MCU_CMD_PRESET_SET, 7, -1},
      {"recall preset 9", UVC_XU_CMD_PRESET_CALL, 9, MCU_CMD_PRESET_CALL, 9, -1},
      {"tracking on", UVC_XU_CMD_TRACK, 1, -1, 0, 1},
      {"tracking off", UVC_XU_CMD_TRACK, 0, -1, 0, 0},
      {"unknown command", 2, 5, -1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.mcu.clear();
    rec_.tmp.clear();
    // Only the argument for the case's command is set and the others are zeroed, so a command
    // forwarded with the wrong value shows.
    uvc_xu_preset_set.store(c.cmd == UVC_XU_CMD_PRESET_SET ? c.value : 0);
    uvc_xu_preset_call.store(c.cmd == UVC_XU_CMD_PRESET_CALL ? c.value : 0);
    uvc_xu_track_state.store(c.cmd == UVC_XU_CMD_TRACK ? c.value : 0);
    // The command word is stored after its argument, so a pass that reads it finds the value
    // already in place.
    uvc_xu_cmd.store(c.cmd);
    // The case runs three passes from wherever the previous case stopped.
    RunTo(pass_ + 3);
    EXPECT_EQ(uvc_xu_cmd.load(), 0);
    if (c.mcuCmd < 0) {
      EXPECT_TRUE(rec_.mcu.empty());
    } else {
      ASSERT_EQ(rec_.mcu.size(), 1u);
      EXPECT_EQ(rec_.mcu[0].cmd, c.mcuCmd);
      EXPECT_EQ(rec_.mcu[0].param.s16PresetNum, c.preset);
    }
    if (c.tmpValue < 0) {
      EXPECT_TRUE(rec_.tmp.empty());
    } else {
      EXPECT_EQ(rec_.tmp, (std::vector<std::pair<int, int>>{{1, c.tmpValue}}));
    }
  }
}

TEST_F(SupervisorTest, TrackingReadBackEveryTwoSeconds) {
  struct Case {
    uint8_t byte584;
    int32_t trackState;
    uint8_t mode;
  };
  // The mode is 2 when the byte's lowest bit is set and 1 otherwise. The upper bits are ignored,
  // as 0xF2 shows. The track state is copied from ctx_.s32TrackState.
  const Case cases[] = {{0x02, 1, 1}, {0xF2, 0, 1}, {0x01, 1, 2}, {0x03, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte584);
    *CaParamByte(&block_, ETC_TRACK_MODE) = c.byte584;
    ctx_.s32TrackState.store(c.trackState);
    uvc_xu_track_mode.store(0);
    // 9 is a value no case expects, so the check after the mark shows the copy made by the pass.
    uvc_xu_track_state.store(9);
    // This runs to the pass just before the next multiple of 20. The first case runs to pass 19,
    // then the next to 39.
    RunTo((pass_ / 20) * 20 + 19);
    EXPECT_EQ(uvc_xu_track_mode.load(), 0);  // not before the 2 s mark
    RunTo(pass_ + 1);
    EXPECT_EQ(uvc_xu_track_mode.load(), c.mode);
    EXPECT_EQ(uvc_xu_track_state.load(), c.trackState);
  }
}

TEST_F(SupervisorTest, HxlinkWatchdogFiresOnceAfterTenSilentSecondsAndReArms) {
  std::vector<int64_t> restartsAt;
  ops_.clockMs = [](CAppContext*) { return g_rec->clockMs; };
  beforePass_ = [&](int p) {
    // Queue messages arrive at 5 s and 31 s. Restarts come at 15.1 s and 41.1 s, the first passes
    // more than 10 s after each message, because exactly 10 s does not trigger.
    if (p * 100 == 5000 || p * 100 == 31000) ctx_.s32LastQueueMsgMs.store(p * 100);
  };
  int seen = 0;
  for (int p = 1; p <= 500; ++p) {
    RunTo(p);
    // Checking after every pass ties each restart to the clock of the pass that made it.
    if (RestartCount() != seen) {
      seen = RestartCount();
      restartsAt.push_back(rec_.clockMs);
    }
  }
  EXPECT_EQ(restartsAt, (std::vector<int64_t>{15100, 41100}));
  // After firing, the watchdog resets the message time to 0. No further restart comes in the
  // remaining passes, so 0 is not watched until a new message arrives.
  EXPECT_EQ(ctx_.s32LastQueueMsgMs.load(), 0);
}

TEST_F(SupervisorTest, HxlinkWatchdogSurvivesAWrapAndAClockStepBack) {
  struct Case {
    const char* name;
    int64_t message;
    int64_t now;
    bool restarts;
  };
  // The limit is more than 10000 ms. Times are compared in 32 bits: 0xFFFFF000 is 4096 ms before
  // the wrap, so +7000 gives 11096 ms elapsed and a restart, while +100 gives 4196 ms and none. A
  // 500 ms step back does not count as silence.
  const Case cases[] = {
      {"just under the limit", 1000, 11000, false},
      {"just over the limit", 1000, 11001, true},
      {"across the 32-bit wrap", 0xFFFFF000LL, 0x100000000LL + 7000, true},
      {"inside the wrap", 0xFFFFF000LL, 0x100000000LL + 100, false},
      {"clock stepped back a little", 50000, 49500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int before = RestartCount();
    // Going through uint32 stores the low 32 bits, so 0xFFFFF000 lands in the int32 field as a
    // negative value.
    ctx_.s32LastQueueMsgMs.store(static_cast<int32_t>(static_cast<uint32_t>(c.message)));
    ops_.clockMs = [](CAppContext*) { return g_rec->clockMs; };
    rec_.clockMs = c.now;
    // A single direct pass, without RunTo, keeps the clock at exactly c.now.
    SupervisorPass(&ctx_, &state_, ops_);
    EXPECT_EQ(RestartCount() - before, c.restarts ? 1 : 0);
    ctx_.s32LastQueueMsgMs.store(0);
  }
}

TEST_F(SupervisorTest, OnlyChangedMcuSettingsAreSent) {
  struct Reg {
    int reg;
    int value;
    bool operator==(const Reg& o) const { return reg == o.reg && value == o.value; }
  };
  struct Case {
    const char* name;
    uint8_t b580;  // format index | protocol << 4
    uint8_t b581;  // address | baud << 4
    std::vector<Reg> sent;
  };
  // Recorded as sent: format 3 (1080p30), protocol 0, address 1.
  const Case cases[] = {
      {"nothing changed", 0x03, 0x01, {}},
      {"address only", 0x03, 0x02, {{1, 2}}},
      {"baud bits are not an MCU setting", 0x03, 0x31, {}},
      {"protocol only", 0x13, 0x01, {{2, 1}}},
      {"format 1080i60", 0x05, 0x01, {{0x72, 0x00}}},
      {"format 720p60 and protocol", 0x27, 0x01, {{0x72, 0x02}, {2, 2}}},
      {"all three, in order", 0x10, 0x05, {{0x72, 0x0F}, {2, 1}, {1, 5}}},
      {"format index without a register value", 0x09, 0x01, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *CaParamByte(&block_, ETC_VIDEO_FMT_PROTOCOL) = 0x03;
    *CaParamByte(&block_, ETC_ADDR_BAUD) = 0x01;
    // This records 0x03 and 0x01 as the baseline before the case changes the bytes.
    SetVideoMcuParam(&ctx_, 0);
    *CaParamByte(&block_, ETC_VIDEO_FMT_PROTOCOL) = c.b580;
    *CaParamByte(&block_, ETC_ADDR_BAUD) = c.b581;
    rec_.mcu.clear();
    EXPECT_EQ(SetVideoMcuParamWith(&ctx_, 1, ops_), 0);
    std::vector<Reg> sent;
    for (const McuCall& m : rec_.mcu) {
      EXPECT_EQ(m.cmd, MCU_CMD_REG_WRITE);
      sent.push_back({m.param.s16RegNum, m.param.s16RegValue});
    }
    EXPECT_EQ(sent, c.sent);
    rec_.mcu.clear();
    SetVideoMcuParamWith(&ctx_, 1, ops_);
    EXPECT_TRUE(rec_.mcu.empty()) << "a second call sends nothing";
  }
}

TEST_F(SupervisorTest, SavedChangeIsPushedToTheMcu) {
  // Pushed after the save attempt, whether the save went through or not.
  for (int saveResult : {0, -1}) {
    SCOPED_TRACE(saveResult);
    Restart();
    SetVideoMcuParam(&ctx_, 0);
    rec_.saveResult = saveResult;
    *CaParamByte(&block_, ETC_ADDR_BAUD) = saveResult == 0 ? 0x04 : 0x05;
    ctx_.s32ParamDirty.store(1);
    RunTo(10);
    ASSERT_EQ(rec_.mcu.size(), 1u);
    EXPECT_EQ(rec_.mcu[0].cmd, MCU_CMD_REG_WRITE);
    EXPECT_EQ(rec_.mcu[0].param.s16RegNum, 1);
    EXPECT_EQ(rec_.mcu[0].param.s16RegValue, saveResult == 0 ? 4 : 5);
  }
}

TEST_F(SupervisorTest, LdcLevelIsAppliedWhenItChanges) {
  RunTo(10);
  // The first whole second applies the current level 0. The change stored after pass 10 is applied
  // once, at a later whole second, and not again while it stays the same.
  EXPECT_EQ(rec_.ldc, std::vector<int>{0});
  ldc_level.store(9);
  RunTo(15);
  EXPECT_EQ(rec_.ldc, std::vector<int>{0});  // only on the second
  RunTo(40);
  EXPECT_EQ(rec_.ldc, (std::vector<int>{0, 9}));
}

TEST_F(SupervisorTest, Variant57FollowsTheUsbTrackingRequest) {
  // Streaming under variant 57 calls preset 0 and switches tracking on. When streaming stops, the
  // pass sends an absolute move home, sleeps 500 ms and switches tracking off.
  ctx_.s32CustomerVariant = 57;
  uvc_streaming.store(1);
  RunTo(1);
  ASSERT_EQ(rec_.mcu.size(), 1u);
  EXPECT_EQ(rec_.mcu[0].cmd, MCU_CMD_PRESET_CALL);
  EXPECT_EQ(rec_.mcu[0].param.s16PresetNum, 0);
  EXPECT_EQ(rec_.tmp, (std::vector<std::pair<int, int>>{{1, 1}}));
  RunTo(5);
  EXPECT_EQ(rec_.mcu.size(), 1u) << "no change, nothing sent";

  uvc_streaming.store(0);
  RunTo(6);
  ASSERT_EQ(rec_.mcu.size(), 2u);
  const ViscaCmdParam& home = rec_.mcu[1].param;
  EXPECT_EQ(rec_.mcu[1].cmd, MCU_CMD_PTZ_ABS);
  EXPECT_EQ(home.s16PanPos, 0);
  // The tilt value has its top bit set, so it is compared as uint16 instead of the negative int16.
  EXPECT_EQ(static_cast<uint16_t>(home.s16TiltPos), 0xFE50);
  EXPECT_EQ(home.s16ZoomPos, 0x4000);
  EXPECT_EQ(home.s16PanSpeed, 18);
  EXPECT_EQ(home.s16TiltSpeed, 18);
  EXPECT_EQ(home.s16ZoomSpeed, 7);
  EXPECT_EQ(rec_.sleeps, std::vector<unsigned>{500});
  EXPECT_EQ(rec_.tmp.back(), (std::pair<int, int>{1, 0}));
}

TEST_F(SupervisorTest, OtherVariantsIgnoreTheUsbTrackingRequest) {
  uvc_streaming.store(1);
  RunTo(5);
  EXPECT_TRUE(rec_.mcu.empty());
  // Under variant 33 streaming sends nothing to the MCU or the tracking setter.
  EXPECT_TRUE(rec_.tmp.empty());
}

}  // namespace
