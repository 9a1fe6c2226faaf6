// System core of the media platform stand-in: trace, failure injection,
// pools, physical memory and the bind graph.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "media/media_fixture.h"

using testing::HasSubstr;

namespace {

class MppCore : public MediaTest {
 protected:
  // Two pools: 4 blocks of 1 MiB and 2 blocks of 4 MiB.
  static void InitSystem(uint32_t align = 16) {
    MppVbConf conf{};
    conf.maxPoolCnt = 16;
    conf.commPool[0] = {4u << 20, 2, ""};
    conf.commPool[1] = {1u << 20, 4, ""};
    ASSERT_EQ(HI_MPI_VB_SetConf(&conf), 0);
    ASSERT_EQ(HI_MPI_VB_Init(), 0);
    MppSysConf sys{align};
    ASSERT_EQ(HI_MPI_SYS_SetConf(&sys), 0);
    ASSERT_EQ(HI_MPI_SYS_Init(), 0);
  }
};

// A destination module that records what reaches it.
class Recorder : public MppModule {
 public:
  void OnFrame(const MppChn& dst, const MppFramePtr& frame) override {
    std::lock_guard<std::mutex> lock(lock_);
    got.emplace_back(dst, frame);
  }
  void OnSystemExit() override { exits++; }
  bool PictureSize(const MppChn& dst, MppSize* size) override {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = sizes.find(dst.chnId);
    if (it == sizes.end()) return false;
    *size = it->second;
    return true;
  }
  std::mutex lock_;
  std::vector<std::pair<MppChn, MppFramePtr>> got;
  std::map<int, MppSize> sizes;  // picture size each channel asks for
  int exits = 0;
};
// Module number 30 is unused by the platform: the test's own destination.
Recorder g_recorder;
struct RegisterRecorder {
  RegisterRecorder() { MppRegisterModule(30, &g_recorder); }
} g_registerRecorder;

TEST_F(MppCore, TraceFileAndInjectionFromOutside) {
  InitSystem();
  std::string log = root_.Read("/sim/mpp.log");
  EXPECT_THAT(log, HasSubstr("HI_MPI_VB_Init -> 0\n"));
  EXPECT_THAT(log, HasSubstr("HI_MPI_SYS_SetConf align=16 -> 0\n"));
  root_.Write("/sim/inject/mpp", "HI_MPI_SYS_Bind 0xa0028012\n");
  MppInjectFileChanged();
  MppChn src{MPP_MOD_VI, 0, 0}, dst{MPP_MOD_VPSS, 0, 0};
  EXPECT_EQ(static_cast<uint32_t>(HI_MPI_SYS_Bind(&src, &dst)), 0xa0028012u);
  EXPECT_THAT(MppTraceLines().back(), "HI_MPI_SYS_Bind src=(16,0,0) dst=(7,0,0) -> 0xa0028012 (injected)");
  root_.Write("/sim/inject/mpp", "");
  MppInjectFileChanged();
  EXPECT_EQ(HI_MPI_SYS_Bind(&src, &dst), 0);
  // In-process injection with a count.
  MppInjectFailure("HI_MPI_SYS_GetCurPts", 5, 1);
  uint64_t pts;
  EXPECT_EQ(HI_MPI_SYS_GetCurPts(&pts), 5);
  EXPECT_EQ(HI_MPI_SYS_GetCurPts(&pts), 0);
  EXPECT_EQ(static_cast<uint32_t>(HI_MPI_SYS_GetCurPts(nullptr)), 0xA0028006u);
}

TEST_F(MppCore, OrderOfBringUpIsEnforced) {
  MppSysConf sys{64};
  EXPECT_EQ(HI_MPI_SYS_SetConf(&sys), 0);
  EXPECT_NE(HI_MPI_SYS_Init(), 0);  // no buffer pools yet
  EXPECT_EQ(HI_MPI_VB_Init(), MPP_ERR(MPP_MOD_VB, MPP_EC_NOT_CONFIG));
  MppChn a{MPP_MOD_VI, 0, 0}, b{MPP_MOD_VPSS, 0, 0};
  EXPECT_EQ(HI_MPI_SYS_Bind(&a, &b), MPP_ERR(MPP_MOD_SYS, MPP_EC_SYS_NOTREADY));
  EXPECT_TRUE(MppNewFrame(64, 64) == nullptr);
  sys.alignWidth = 48;
  EXPECT_EQ(HI_MPI_SYS_SetConf(&sys), MPP_ERR(MPP_MOD_SYS, MPP_EC_ILLEGAL_PARAM));
}

TEST_F(MppCore, FramesComeFromTheSmallestFittingPoolUntilItIsEmpty) {
  InitSystem(64);
  // 720x480 NV21 at stride 768: 552960 bytes, so the 1 MiB pool.
  std::vector<MppFramePtr> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(MppNewFrame(720, 480));
    ASSERT_TRUE(held.back());
    EXPECT_EQ(held.back()->info.frame.stride[0], 768u);
    EXPECT_EQ(held.back()->info.poolId, 1u);
  }
  // The small pool is used up: the next frame takes a large block.
  MppFramePtr big = MppNewFrame(720, 480);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->info.poolId, 0u);
  MppFramePtr big2 = MppNewFrame(1920, 1080);
  ASSERT_TRUE(big2);
  EXPECT_TRUE(MppNewFrame(1920, 1080) == nullptr);  // every block in use
  held.pop_back();
  MppFramePtr again = MppNewFrame(720, 480);  // a released block comes back
  ASSERT_TRUE(again);
  EXPECT_EQ(again->info.poolId, 1u);
  // Frames outliving the pools are freed when released, without deadlock.
  HI_MPI_SYS_Exit();
  HI_MPI_VB_Exit();
  held.clear();
  big.reset();
}

TEST_F(MppCore, PhysicalAddressesMapToTheSameBytes) {
  InitSystem();
  MppFramePtr f = MppNewFrame(64, 32);
  ASSERT_TRUE(f);
  MppVideoFrame& v = f->info.frame;
  std::memset(v.virAddr[0], 0x5a, 64 * 32);
  EXPECT_EQ(v.phyAddr[1], v.phyAddr[0] + v.stride[0] * 32);
  auto* m = static_cast<uint8_t*>(HI_MPI_SYS_Mmap(v.phyAddr[0] + 100, 8));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[0], 0x5a);
  EXPECT_EQ(HI_MPI_SYS_Munmap(m, 8), 0);
  EXPECT_EQ(HI_MPI_SYS_Mmap(v.phyAddr[0], 2u << 20), nullptr);  // past the 1 MiB block's end

  uint32_t phy = 0;
  void* vir = nullptr;
  ASSERT_EQ(HI_MPI_SYS_MmzAlloc_Cached(&phy, &vir, "conv", "User", 1000), 0);
  static_cast<uint8_t*>(vir)[999] = 7;
  EXPECT_EQ(static_cast<uint8_t*>(HI_MPI_SYS_Mmap(phy + 999, 1))[0], 7);
  EXPECT_EQ(HI_MPI_SYS_MmzFree(phy, vir), 0);
  EXPECT_EQ(HI_MPI_SYS_MmzFree(phy, vir), MPP_ERR(MPP_MOD_SYS, MPP_EC_ILLEGAL_PARAM));

  // SoC registers keep what was written until the process ends.
  auto* reg = static_cast<uint32_t*>(HI_MPI_SYS_Mmap(0x120D0400, 4));
  ASSERT_NE(reg, nullptr);
  *reg = 0x44;
  EXPECT_EQ(*static_cast<uint32_t*>(HI_MPI_SYS_Mmap(0x120D0400, 4)), 0x44u);
}

TEST_F(MppCore, UserPoolsHandOutBlocksByHandle) {
  InitSystem();
  MppVbPool pool = HI_MPI_VB_CreatePool(3000, 1, nullptr);
  ASSERT_NE(pool, MPP_VB_INVALID_POOLID);
  MppVbBlk blk = HI_MPI_VB_GetBlock(pool, 3000, nullptr);
  ASSERT_NE(blk, MPP_VB_INVALID_HANDLE);
  EXPECT_EQ(HI_MPI_VB_GetBlock(pool, 3000, nullptr), MPP_VB_INVALID_HANDLE);
  uint32_t phy = HI_MPI_VB_Handle2PhysAddr(blk);
  EXPECT_NE(HI_MPI_SYS_Mmap(phy, 3000), nullptr);
  EXPECT_EQ(HI_MPI_VB_Handle2PoolId(blk), pool);
  EXPECT_EQ(HI_MPI_VB_ReleaseBlock(blk), 0);
  EXPECT_NE(HI_MPI_VB_ReleaseBlock(blk), 0);
  EXPECT_EQ(HI_MPI_VB_DestroyPool(pool), 0);
  EXPECT_NE(HI_MPI_VB_DestroyPool(0), 0);  // a common pool is not the caller's to destroy
}

TEST_F(MppCore, BindGraphCarriesFramesAndSystemExitResetsIt) {
  InitSystem();
  MppChn src{MPP_MOD_VPSS, 0, 4};
  MppChn d1{30, 0, 1}, d2{30, 0, 2}, other{30, 0, 3};
  ASSERT_EQ(HI_MPI_SYS_Bind(&src, &d1), 0);
  ASSERT_EQ(HI_MPI_SYS_Bind(&src, &d2), 0);
  EXPECT_EQ(HI_MPI_SYS_Bind(&src, &d2), MPP_ERR(MPP_MOD_SYS, MPP_EC_EXIST));  // one source per destination
  MppChn back;
  ASSERT_EQ(HI_MPI_SYS_GetBindbyDest(&d2, &back), 0);
  EXPECT_EQ(back.chnId, 4);
  EXPECT_EQ(HI_MPI_SYS_UnBind(&src, &other), MPP_ERR(MPP_MOD_SYS, MPP_EC_UNEXIST));

  g_recorder.got.clear();
  MppFramePtr f = MppNewFrame(32, 32);
  MppSendFrame(src, f);
  MppSendFrame(MppChn{MPP_MOD_VPSS, 0, 1}, f);  // nothing bound there
  ASSERT_EQ(g_recorder.got.size(), 2u);
  EXPECT_EQ(g_recorder.got[0].first.chnId, 1);
  EXPECT_EQ(g_recorder.got[1].first.chnId, 2);
  EXPECT_EQ(g_recorder.got[0].second, f);  // the same frame, not a copy

  ASSERT_EQ(HI_MPI_SYS_UnBind(&src, &d1), 0);
  int exits = g_recorder.exits;
  HI_MPI_SYS_Exit();
  EXPECT_EQ(g_recorder.exits, exits + 1);
  EXPECT_TRUE(MppBoundDestinations(src).empty());
  g_recorder.got.clear();
}

// Destinations that ask for another picture size get the frame scaled, each
// size made once and shared; the rest, odd sizes included, get the frame
// itself; with no free block every destination gets the frame itself.
TEST_F(MppCore, SendFrameMakesEachAskedSizeOnce) {
  InitSystem();
  MppChn src{MPP_MOD_VPSS, 0, 4};
  struct {
    int chn;
    uint32_t w, h;  // 0x0: asks for no size
  } dests[] = {{1, 16, 8}, {2, 16, 8}, {3, 0, 0}, {4, 32, 32}, {5, 15, 8}, {6, 8, 16}};
  for (auto& d : dests) {
    MppChn to{30, 0, d.chn};
    ASSERT_EQ(HI_MPI_SYS_Bind(&src, &to), 0);
    if (d.w != 0) g_recorder.sizes[d.chn] = MppSize{d.w, d.h};
  }
  MppFramePtr f = MppNewFrame(32, 32);
  MppVideoFrame& v = f->info.frame;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) static_cast<uint8_t*>(v.virAddr[0])[y * v.stride[0] + x] = x < 16 ? 40 : 200;
    if (y < 16) memset(static_cast<uint8_t*>(v.virAddr[1]) + y * v.stride[1], 128, 32);
  }
  v.pts = 1234;
  g_recorder.got.clear();
  MppSendFrame(src, f);
  ASSERT_EQ(g_recorder.got.size(), 6u);
  std::map<int, MppFramePtr> got;
  for (auto& g : g_recorder.got) got[g.first.chnId] = g.second;
  ASSERT_NE(got[1], f);
  EXPECT_EQ(got[1], got[2]);  // one picture for both
  EXPECT_EQ(got[1]->info.frame.width, 16u);
  EXPECT_EQ(got[1]->info.frame.height, 8u);
  EXPECT_EQ(got[1]->info.frame.pts, 1234u);
  EXPECT_EQ(static_cast<uint8_t*>(got[1]->info.frame.virAddr[0])[0], 40);
  EXPECT_EQ(static_cast<uint8_t*>(got[1]->info.frame.virAddr[0])[15], 200);
  EXPECT_EQ(got[3], f);
  EXPECT_EQ(got[4], f);
  EXPECT_EQ(got[5], f);  // odd sizes are left to the destination
  EXPECT_EQ(got[6]->info.frame.width, 8u);
  EXPECT_EQ(got[6]->info.frame.height, 16u);

  // Every block taken: the frame as it is.
  g_recorder.got.clear();
  got.clear();
  std::vector<MppFramePtr> all;
  while (MppFramePtr b = MppNewFrame(32, 32)) all.push_back(b);
  MppSendFrame(src, f);
  ASSERT_EQ(g_recorder.got.size(), 6u);
  for (auto& g : g_recorder.got) EXPECT_EQ(g.second, f) << g.first.chnId;
  g_recorder.got.clear();
  g_recorder.sizes.clear();
}

TEST_F(MppCore, ScalerAveragesWhenShrinkingAndCopiesAtEqualSize) {
  InitSystem();
  MppFramePtr src = MppNewFrame(64, 32);
  MppVideoFrame& s = src->info.frame;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) static_cast<uint8_t*>(s.virAddr[0])[y * s.stride[0] + x] = x < 32 ? 20 : 220;
  }
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      static_cast<uint8_t*>(s.virAddr[1])[y * s.stride[1] + 2 * x] = 100;     // V
      static_cast<uint8_t*>(s.virAddr[1])[y * s.stride[1] + 2 * x + 1] = 150;  // U
    }
  }
  MppFramePtr half = MppNewFrame(32, 16);
  MppScaleFrame(s, MppRect{0, 0, 64, 32}, &half->info.frame);
  auto* y = static_cast<uint8_t*>(half->info.frame.virAddr[0]);
  auto* c = static_cast<uint8_t*>(half->info.frame.virAddr[1]);
  EXPECT_EQ(y[0], 20);
  EXPECT_EQ(y[31], 220);
  EXPECT_EQ(c[0], 100);
  EXPECT_EQ(c[1], 150);
  // A crop of the right half at the same size is a plain copy.
  MppFramePtr crop = MppNewFrame(32, 32);
  MppScaleFrame(s, MppRect{32, 0, 32, 32}, &crop->info.frame);
  EXPECT_EQ(static_cast<uint8_t*>(crop->info.frame.virAddr[0])[0], 220);
}

}  // namespace
