// Encoder configuration: which channels start, with which corrected and
// clamped settings, from which video processing channel; the restart of a
// changed channel; the restart request to hxlink; failed starts; and frames
// of the running channels reaching the stream sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "bringup/media_rig.h"
#include "hxlink/share_memory.h"
#include "video_probe.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Only the media system is started here and the trace is then cleared, so each test sees just the
// calls that VencSetConfig and its own helpers make.
class VencConfigTest : public MediaRig {
 protected:
  void SetUp() override {
    MediaRig::SetUp();
    SystemOnly();
    MppTraceClear();
  }
  // Channels 0 to 3 are destroyed whether or not a test created them. An attached ring is released
  // first, then the segment under its key is removed, since System V shared memory outlives the
  // process until IPC_RMID. The context's pointer is cleared so it no longer points at the freed
  // object.
  void TearDown() override {
    for (int c = 0; c < 4; ++c) HI_MPI_VENC_DestroyChn(c);
    if (ring_) {
      ring_.reset();
      // shmget with size 0 and no flags only looks up an existing segment. A negative id means
      // there is nothing to remove.
      int id = shmget(ringKey_, 0, 0);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
      ctx_.pNdiRing = nullptr;
    }
    MediaRig::TearDown();
  }

  // Only channel i changed (the start-up marks every enabled one).
  void OnlyChannel(int i) {
    // Enabled and changed are set together, so one call of VencSetConfig starts just channel i and
    // leaves the others untouched.
    for (int c = 0; c < 4; ++c) {
      P()->s32ChnChanged[c] = c == i ? 1 : 0;
      P()->s32ChnEnabled[c] = c == i ? 1 : 0;
    }
  }

  std::string CreateLine(int chn) {
    for (const std::string& l : Lines("HI_MPI_VENC_CreateChn")) {
      // The prefix ends in a space, so "chn=1" cannot match a longer channel number. The first
      // matching creation line is returned, or "" if the channel was never created.
      if (l.rfind("HI_MPI_VENC_CreateChn chn=" + std::to_string(chn) + " ", 0) == 0) return l;
    }
    return "";
  }

  // An NDI ring of this test alone.
  void AttachRing() {
    // The low 16 bits of the process id go into bits 8 to 23, so concurrent test processes use
    // different segments. For pid 0x1234 the key is 0x5b123439.
    ringKey_ = static_cast<key_t>(0x5b000000 | ((getpid() & 0xffff) << 8) | 0x39);
    // A producer-side segment of 0x10000 bytes. The context gets a raw pointer, while ring_ keeps
    // ownership.
    ring_ = std::make_unique<CShareMemory>(CShareMemory::kProducer, ringKey_, 0x10000);
    ASSERT_TRUE(ring_->IsAttached());
    ctx_.pNdiRing = ring_.get();
  }
  std::vector<std::vector<uint8_t>> TakePackets() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t buf[64];
    int n;
    while ((n = ring_->Ring()->GetPacket(buf, sizeof buf)) > 0) out.emplace_back(buf, buf + n);
    return out;
  }

  std::unique_ptr<CShareMemory> ring_;
  key_t ringKey_ = 0;
};

TEST_F(VencConfigTest, DefaultsStartTheThreeStreamsOfATwoPipeNdiCamera) {
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  // With NDI and two pipes, the defaults create channels 0 to 2 and leave channel 3 uncreated.
  EXPECT_THAT(CreateLine(0), EndsWith("payload=96 w=1920 h=1080 rc=1 gop=30 src=30 dst=30 br=2000 prof=0 -> 0"));
  EXPECT_THAT(CreateLine(1), EndsWith("payload=96 w=720 h=480 rc=1 gop=30 src=30 dst=30 br=1000 prof=0 -> 0"));
  EXPECT_THAT(CreateLine(2), EndsWith("payload=96 w=640 h=360 rc=1 gop=30 src=30 dst=30 br=2000 prof=0 -> 0"));
  EXPECT_EQ(CreateLine(3), "");
  // Channels 0 and 2 are fed from (7,0,4) and channel 1 from (7,1,1), bound in channel order.
  EXPECT_EQ(Lines("HI_MPI_SYS_Bind"), (std::vector<std::string>{
                                          "HI_MPI_SYS_Bind src=(7,0,4) dst=(8,0,0) -> 0",
                                          "HI_MPI_SYS_Bind src=(7,1,1) dst=(8,0,1) -> 0",
                                          "HI_MPI_SYS_Bind src=(7,0,4) dst=(8,0,2) -> 0",
                                      }));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(P()->s32ChnRunning[i], i < 3 ? 1 : 0) << i;
    EXPECT_EQ(P()->s32ChnChanged[i], 0) << i;
    EXPECT_EQ(g_abVencChnStarted[i].load(), i < 3 ? 1 : 0) << i;
  }
  EXPECT_EQ(V(2).s32PicSize, 2) << "the sub stream's size is written back";
  // stEncStream holds the parameters published for streams 0 and 2, and comparing the raw bytes
  // checks every field at once.
  const EncStreamParam main = {1920, 1080, 30, 30, 264};
  const EncStreamParam sub = {640, 360, 30, 30, 264};
  EXPECT_EQ(memcmp(&ctx_.stEncStream[0], &main, sizeof main), 0);
  EXPECT_EQ(memcmp(&ctx_.stEncStream[2], &sub, sizeof sub), 0);
  EXPECT_EQ(g_s32VencSrcFrmRate, 30);

  // Nothing changed: nothing is touched.
  MppTraceClear();
  // A successful start clears the changed flags, so a second call with nothing new makes no
  // platform calls at all.
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(VencConfigTest, StoredSettingsAreCorrectedClampedAndWrittenBack) {
  struct Case {
    const char* name;
    int chn;
    std::function<void()> setup;
    const char* created;        // substring of the channel's creation line
    std::vector<int32_t> after; // stored picture size, frame rate, bit rate, payload, GOP, mode, profile
  };
  // set returns a closure holding a copy of the settings. It runs only after SetUp, because SetUp
  // replaces the parameter block and V(i) must write into the new one.
  auto set = [this](int i, VencParam v) { return [this, i, v] { V(i) = v; }; };
  // In the first case, GOP 3 at 25 fps is out of range, so the channel is created with gop=25
  // while the stored GOP stays 3. Bit rate 20000 is created and stored as 12000. A rate of 50 or 0
  // against 30 fps video becomes 30 in both places. Payload 100 is created as 96 but kept as 100.
  // Profile codes change only the created settings.
  const std::vector<Case> cases = {
      {"GOP out of range becomes the frame rate, stored GOP kept", 0, set(0, {17, 25, 2000, 96, 3, 0, 0}),
       "w=1920 h=1080 rc=1 gop=25 src=30 dst=25 br=2000", {17, 25, 2000, 96, 3, 0, 0}},
      {"GOP above 500", 0, set(0, {17, 30, 2000, 96, 501, 0, 0}), "gop=30 src=30 dst=30",
       {17, 30, 2000, 96, 501, 0, 0}},
      {"bit rate capped", 0, set(0, {17, 30, 20000, 265, 60, 1, 0}), "payload=265 w=1920 h=1080 rc=11 gop=60 src=30 dst=30 br=12000",
       {17, 30, 12000, 265, 60, 1, 0}},
      {"unknown payload, mode and profile", 0, set(0, {17, 30, 2000, 100, 60, 5, 9}),
       "payload=96 w=1920 h=1080 rc=1 gop=60 src=30 dst=30 br=2000 prof=0", {17, 30, 2000, 100, 60, 5, 9}},
      {"frame rate above the video's, size above the video's", 0, set(0, {23, 50, 2000, 96, 60, 0, 2}),
       "w=1920 h=1080 rc=1 gop=60 src=30 dst=30 br=2000 prof=2", {17, 30, 2000, 96, 60, 0, 2}},
      {"frame rate 0", 0, set(0, {17, 0, 2000, 96, 60, 0, 0}), "dst=30", {17, 30, 2000, 96, 60, 0, 0}},
      {"frame rate 0 and GOP out of range: the GOP is the clamped rate", 0, set(0, {17, 0, 2000, 96, 0, 0, 0}),
       "gop=30 src=30 dst=30", {17, 30, 2000, 96, 0, 0, 0}},
      {"frame rate above the video's and GOP out of range", 0, set(0, {17, 50, 2000, 96, 3, 0, 0}),
       "gop=30 src=30 dst=30", {17, 30, 2000, 96, 3, 0, 0}},
      {"sub stream of group 1 at 60 fps runs from a halved source", 1,
       [this] {
         P()->s32FrameRate = 60;
         V(1) = {16, 60, 3000, 96, 60, 0, 0};
       },
       "w=1280 h=720 rc=1 gop=60 src=30 dst=30 br=3000", {16, 30, 3000, 96, 60, 0, 0}},
      {"channel 0 at 60 fps keeps the full rate", 0,
       [this] {
         P()->s32FrameRate = 60;
         V(0) = {17, 60, 8000, 96, 120, 0, 0};
       },
       "gop=120 src=60 dst=60 br=8000", {17, 60, 8000, 96, 120, 0, 0}},
      {"variant 53: any payload, no cap, at least 100", 0,
       [this] {
         ctx_.s32CustomerVariant = 53;
         V(0) = {16, 30, 50, 1002, 30, 0, 0};
       },
       "payload=1002 w=1280 h=720 rc=7 gop=1 src=30 dst=30 br=100", {16, 30, 100, 1002, 30, 0, 0}},
      {"variant 53: above the cap", 0,
       [this] {
         ctx_.s32CustomerVariant = 53;
         V(0) = {17, 30, 20000, 96, 30, 0, 0};
       },
       "br=20000", {17, 30, 20000, 96, 30, 0, 0}},
      {"without NDI the sub stream keeps its size", 2,
       [this] {
         ctx_.s32NdiEnabled = 0;
         V(2) = {16, 30, 2000, 96, 30, 0, 0};
       },
       "w=1280 h=720", {16, 30, 2000, 96, 30, 0, 0}},
      {"main stream profile 1", 0,
       [this] {
         P()->s32StreamProfile = 0x55AA01;
         V(0) = {16, 25, 2000, 265, 50, 1, 0};
       },
       "payload=265 w=1920 h=1080 rc=10 gop=120 src=30 dst=30 br=12288", {16, 25, 2000, 265, 50, 1, 0}},
      {"main stream profile 3 at 60 fps", 0,
       [this] {
         P()->s32FrameRate = 60;
         P()->s32StreamProfile = 0x55AA03;
       },
       "payload=96 w=1280 h=720 rc=1 gop=120 src=60 dst=60 br=6144", {17, 30, 2000, 96, 30, 0, 0}},
      {"sub stream profile", 2,
       [this] {
         P()->s32StreamProfile = 0x55AA02;
         V(2) = {17, 25, 900, 96, 25, 0, 0};
       },
       "w=640 h=360 rc=1 gop=60 src=30 dst=30 br=2048", {17, 25, 900, 96, 25, 0, 0}},
      {"profile code outside 1..3", 0, [this] { P()->s32StreamProfile = 0x55AA04; },
       "w=1920 h=1080 rc=1 gop=30 src=30 dst=30 br=2000", {17, 30, 2000, 96, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh block and context, so variant, NDI and profile edits do not
    // reach the next case.
    TearDown();
    SetUp();
    c.setup();
    // Runs after setup, so only the case's channel is enabled and changed.
    OnlyChannel(c.chn);
    ASSERT_EQ(VencSetConfig(&ctx_), 0);
    EXPECT_THAT(CreateLine(c.chn), HasSubstr(c.created));
    // Every case must create its channel successfully and leave it running.
    EXPECT_THAT(CreateLine(c.chn), EndsWith("-> 0"));
    const VencParam& v = V(c.chn);
    EXPECT_EQ((std::vector<int32_t>{v.s32PicSize, v.s32FrameRate, v.s32BitRate, v.s32Payload, v.s32Gop, v.s32RcMode,
                                    v.s32Profile}),
              c.after);
    EXPECT_EQ(P()->s32ChnRunning[c.chn], 1);
  }
}

TEST_F(VencConfigTest, OnePipeCameraFeedsChannelOneFromGroupZero) {
  ctx_.s32ViCount = 1;
  P()->s32FrameRate = 60;
  V(1) = {16, 60, 3000, 96, 60, 0, 0};
  // All four channels are marked enabled and changed.
  for (int c = 0; c < 4; ++c) P()->s32ChnChanged[c] = P()->s32ChnEnabled[c] = 1;
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  // With one pipe, channel 1 takes group 0's channel at the full 60 fps. With two pipes, group 1's
  // source is halved to 30.
  EXPECT_THAT(CreateLine(1), HasSubstr("src=60 dst=60"));
  EXPECT_TRUE(HasLine("HI_MPI_SYS_Bind src=(7,0,4) dst=(8,0,1) -> 0"));
  // Two channels only: channels 2 and 3 stay as they are.
  EXPECT_EQ(CreateLine(2), "");
  EXPECT_EQ(CreateLine(3), "");
  // Channel 2's changed flag is left at 1, so it was not consumed.
  EXPECT_EQ(P()->s32ChnChanged[2], 1);
}

TEST_F(VencConfigTest, AChangedRunningChannelIsUnboundStoppedAndStartedAgain) {
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  MppTraceClear();
  V(0).s32BitRate = 4000;
  MarkChanged(0);
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  // The restart runs unbind, stop receiving, destroy, create, start receiving, bind. The size
  // check forbids any other call around them.
  const std::vector<std::string> order = {
      "HI_MPI_SYS_UnBind src=(7,0,4) dst=(8,0,0) -> 0", "HI_MPI_VENC_StopRecvPic chn=0 -> 0",
      "HI_MPI_VENC_DestroyChn chn=0 -> 0",              "HI_MPI_VENC_CreateChn chn=0",
      "HI_MPI_VENC_StartRecvPic chn=0 -> 0",            "HI_MPI_SYS_Bind src=(7,0,4) dst=(8,0,0) -> 0",
  };
  std::vector<std::string> lines = Trace();
  ASSERT_EQ(lines.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(order[i]));
  EXPECT_THAT(CreateLine(0), HasSubstr("br=4000"));
  EXPECT_EQ(P()->s32ChnRunning[0], 1);

  // Disabled: stopped and left so.
  MppTraceClear();
  // Disabling a running channel destroys it without creating it again, and clears both its running
  // flag and its started flag.
  P()->s32ChnEnabled[1] = 0;
  MarkChanged(1);
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  EXPECT_EQ(Lines("HI_MPI_VENC_DestroyChn"), std::vector<std::string>{"HI_MPI_VENC_DestroyChn chn=1 -> 0"});
  EXPECT_TRUE(Lines("HI_MPI_VENC_CreateChn").empty());
  EXPECT_EQ(P()->s32ChnRunning[1], 0);
  EXPECT_EQ(g_abVencChnStarted[1].load(), 0);
}

TEST_F(VencConfigTest, RestartRequestGoesToHxlinkOnlyWhenStreamZeroOrTwoChanges) {
  AttachRing();
  const std::vector<uint8_t> request = {0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  // The first starts of channels 0 and 2 each send one request.
  EXPECT_EQ(TakePackets(), (std::vector<std::vector<uint8_t>>{request, request})) << "first start of 0 and 2";

  struct Step {
    const char* name;
    int chn;
    std::function<void(VencParam&)> edit;
    size_t requests;
  };
  // Steps are cumulative, each editing the block the previous step left. Stream 0 sends a request
  // only for its frame rate, not for bit rate or mode. Stream 1 never sends one. Stream 2 sends
  // for GOP and codec, but not for a size that NDI overrides.
  const std::vector<Step> steps = {
      {"bit rate of stream 0", 0, [](VencParam& v) { v.s32BitRate = 6000; }, 0},
      {"frame rate of stream 0", 0, [](VencParam& v) { v.s32FrameRate = 25; }, 1},
      {"frame rate of stream 1", 1, [](VencParam& v) { v.s32FrameRate = 15; }, 0},
      {"size of stream 1", 1, [](VencParam& v) { v.s32PicSize = 16; }, 0},
      {"GOP of stream 2", 2, [](VencParam& v) { v.s32Gop = 90; }, 1},
      {"codec of stream 2", 2, [](VencParam& v) { v.s32Payload = 265; }, 1},
      {"size of stream 2 while NDI forces it", 2, [](VencParam& v) { v.s32PicSize = 17; }, 0},
      {"mode of stream 0", 0, [](VencParam& v) { v.s32RcMode = 1; }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.edit(V(s.chn));
    MarkChanged(s.chn);
    ASSERT_EQ(VencSetConfig(&ctx_), 0);
    EXPECT_EQ(P()->s32ChnRunning[s.chn], 1);
    // Expects zero or one copy of the request, as the step says.
    EXPECT_EQ(TakePackets(), std::vector<std::vector<uint8_t>>(s.requests, request));
  }
  // The published parameters hold the last values sent: codec 265 and GOP 90 for stream 2, and 25
  // fps for stream 0.
  EXPECT_EQ(ctx_.stEncStream[2].s32Codec, 265);
  EXPECT_EQ(ctx_.stEncStream[2].s32Gop, 90);
  EXPECT_EQ(ctx_.stEncStream[0].s32FrameRate, 25);
}

TEST_F(VencConfigTest, AFailedStartIsNotRunningAndIsTriedAgainABoundedNumberOfTimes) {
  AttachRing();
  OnlyChannel(0);
  // A count of 1 fails only the first creation.
  MppInjectFailure("HI_MPI_VENC_CreateChn", MPP_ERR(MPP_MOD_VENC, MPP_EC_NOMEM), 1);
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  EXPECT_EQ(P()->s32ChnRunning[0], 0);
  EXPECT_EQ(g_abVencChnStarted[0].load(), 0);
  EXPECT_EQ(P()->s32ChnChanged[0], 1) << "kept for another attempt";
  EXPECT_TRUE(Lines("HI_MPI_SYS_Bind").empty());
  // Parameters are published only for a started stream, so no request is sent and the width stays
  // 0.
  EXPECT_TRUE(TakePackets().empty()) << "no stream parameters for a stream that is not there";
  EXPECT_EQ(ctx_.stEncStream[0].s32Width, 0);

  // The retry succeeds, clears the changed flag and sends one request.
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  EXPECT_EQ(P()->s32ChnRunning[0], 1);
  EXPECT_EQ(P()->s32ChnChanged[0], 0);
  EXPECT_EQ(TakePackets().size(), 1u);

  // A start that never succeeds is given up after the attempts.
  MppTraceClear();
  // -1 makes every StartRecvPic fail until MppClearFailures.
  MppInjectFailure("HI_MPI_VENC_StartRecvPic", MPP_ERR(MPP_MOD_VENC, MPP_EC_NOT_PERM), -1);
  V(0).s32FrameRate = 15;
  MarkChanged(0);
  testing::internal::CaptureStdout();
  // Calls beyond the attempt limit must not create again, because giving up clears the changed
  // flag.
  for (int k = 0; k < kVencStartAttempts + 2; ++k) ASSERT_EQ(VencSetConfig(&ctx_), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Lines("HI_MPI_VENC_CreateChn").size(), static_cast<size_t>(kVencStartAttempts));
  // Each attempt that created the channel took it down again.
  EXPECT_EQ(Lines("HI_MPI_VENC_DestroyChn").size(), static_cast<size_t>(kVencStartAttempts) + 1);
  EXPECT_THAT(out, HasSubstr("venc chn 0 start failed 3 times, left stopped"));
  EXPECT_EQ(P()->s32ChnRunning[0], 0);
  EXPECT_EQ(P()->s32ChnChanged[0], 0);
  EXPECT_EQ(g_abVencChnStarted[0].load(), 0);
  EXPECT_TRUE(TakePackets().empty());

  // The next change of the user starts it.
  MppClearFailures();
  MarkChanged(0);
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  EXPECT_EQ(P()->s32ChnRunning[0], 1);
}

TEST_F(VencConfigTest, AChannelThatCannotBeBoundIsStoppedAndTriedAgain) {
  AttachRing();
  OnlyChannel(2);
  // Only the first bind fails.
  MppInjectFailure("HI_MPI_SYS_Bind", MPP_ERR(MPP_MOD_SYS, MPP_EC_NOT_PERM), 1);
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  // The channel created before the failed bind is destroyed, so it is neither running nor marked
  // started.
  EXPECT_EQ(Lines("HI_MPI_VENC_DestroyChn"), std::vector<std::string>{"HI_MPI_VENC_DestroyChn chn=2 -> 0"});
  EXPECT_EQ(P()->s32ChnRunning[2], 0);
  EXPECT_EQ(g_abVencChnStarted[2].load(), 0);
  // The restart request is put before the bind, so that it is in the ring
  // ahead of every frame of the channel.
  EXPECT_EQ(TakePackets().size(), 1u);
  // The changed flag stays set, so the next call creates and binds the channel again.
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  EXPECT_EQ(P()->s32ChnRunning[2], 1);
  EXPECT_TRUE(HasLine("HI_MPI_SYS_Bind src=(7,0,4) dst=(8,0,2) -> 0"));
  EXPECT_TRUE(TakePackets().empty()) << "the parameters did not change";
}

// ---- frames of the started channels reach the stream sink --------------------

std::mutex g_sinkLock;
// Written by TestSink on the stream thread and read by the test body, so every access holds
// g_sinkLock.
std::map<int, std::vector<uint8_t>> g_sinkBytes;
std::map<int, int> g_sinkKeys;

// Appends the bytes from EncFrameData(pkt) up to len bytes past the start of pkt, so len counts
// the header too. Also counts key frames per channel and returns 0 for every packet.
int TestSink(int chn, ENC_H26x_FRAME_INFO* pkt, int len) {
  std::lock_guard<std::mutex> lock(g_sinkLock);
  std::vector<uint8_t>& b = g_sinkBytes[chn];
  b.insert(b.end(), EncFrameData(pkt), reinterpret_cast<uint8_t*>(pkt) + len);
  if (pkt->u8KeyFrame) ++g_sinkKeys[chn];
  return 0;
}

class VencFramesTest : public MediaRig {};

TEST_F(VencFramesTest, EveryStartedStreamReachesTheSinkAtItsSize) {
  // Bring-up without output. The encoder channels come from VencSetConfig below.
  BringUp();
  {
    // Cleared before the callback is installed, so only this test's frames are counted.
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sinkBytes.clear();
    g_sinkKeys.clear();
  }
  SAMPLE_COMM_SetMediaCallback(TestSink, nullptr, nullptr);
  ASSERT_EQ(VencSetConfig(&ctx_), 0);
  // Waits until channels 0 to 2 each hold at least 20000 bytes, with 10000 as WaitFor's limit.
  ASSERT_TRUE(WaitFor([] {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    for (int c = 0; c < 3; ++c) {
      if (g_sinkBytes[c].size() < 20000) return false;
    }
    return true;
  }, 10000));
  // The stream thread is halted before the maps are read, so no writes arrive during the checks.
  SAMPLE_COMM_VENC_HaltStreamTrd();
  std::lock_guard<std::mutex> lock(g_sinkLock);
  const std::pair<int, int> sizes[3] = {{1920, 1080}, {720, 480}, {640, 360}};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GE(g_sinkKeys[c], 1);
    // Each channel's bytes must probe as H.264 at the size its stream was created with.
    ProbeResult r = ProbeBytes(g_sinkBytes[c], "h264");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(r.codec, "h264");
    EXPECT_EQ(r.width, sizes[c].first);
    EXPECT_EQ(r.height, sizes[c].second);
  }
  // Channel 3 was never started, and operator[] touched only channels 0 to 2, so an entry for 3
  // exists only if a frame arrived for it.
  EXPECT_EQ(g_sinkBytes.count(3), 0u);
}

}  // namespace
