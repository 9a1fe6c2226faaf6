// Tracking boxes: drawn once while they stay, moved and hidden as they
// change, the main box of device type 1 apart, and counts beyond the eight
// boxes of the record.
#include <gtest/gtest.h>

#include "app/alg_link.h"
#include "app/osd_region.h"
#include "media/media_fixture.h"
#include "platform/mpp/mpp_rgn.h"

namespace {

class AlgOsd : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    MppVbConf conf{};
    conf.maxPoolCnt = 16;
    conf.commPool[0] = {1u << 20, 2, ""};
    ASSERT_EQ(HI_MPI_VB_SetConf(&conf), 0);
    ASSERT_EQ(HI_MPI_VB_Init(), 0);
    MppSysConf sys{16};
    ASSERT_EQ(HI_MPI_SYS_SetConf(&sys), 0);
    ASSERT_EQ(HI_MPI_SYS_Init(), 0);
    OsdResetState();
    AlgLinkResetState();
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    saved_ = g_pAppContext;
    g_pAppContext = &ctx_;
    MppTraceClear();
  }
  void TearDown() override {
    g_pAppContext = saved_;
    OsdResetState();
    AlgLinkResetState();
    MppTraceClear();
    MediaTest::TearDown();
  }
  // Boxes shown, moved or hidden since the last look.
  std::vector<std::string> Drawn() {
    std::vector<std::string> out = Lines("HI_MPI_RGN_SetDisplayAttr");
    MppTraceClear();
    return out;
  }
  static _ALG_OSD_PARAM_S_ Boxes(int n, int shift = 0) {
    _ALG_OSD_PARAM_S_ r = {};
    for (int i = 0; i < n; ++i) {
      r.s32Class[i] = 1 + i % 3;
      r.s32X[i] = 100 * i + shift;
      r.s32Y[i] = 50;
      r.s32Width[i] = 40;
      r.s32Height[i] = 30;
    }
    return r;
  }
  CAppContext ctx_;
  CAppContext* saved_ = nullptr;
};

TEST_F(AlgOsd, SameBoxesTwiceDrawOnce) {
  _ALG_OSD_PARAM_S_ r = Boxes(3);
  EXPECT_EQ(0, AlgOsdRectCB(3, &r));
  std::vector<std::string> first = Drawn();
  EXPECT_EQ(3u, first.size());  // main box 0, boxes 1 and 2
  EXPECT_EQ(0, AlgOsdRectCB(3, &r));
  EXPECT_TRUE(Drawn().empty());

  // Box 2 moves: only it is drawn again.  Count 1: boxes 1 and 2 hide.
  r.s32X[2] += 8;
  EXPECT_EQ(0, AlgOsdRectCB(3, &r));
  EXPECT_EQ(1u, Drawn().size());
  EXPECT_EQ(0, AlgOsdRectCB(1, &r));
  EXPECT_EQ(2u, Drawn().size());
  RgnChnAttr attr;
  MppChn vpss1 = {MPP_MOD_VPSS, 1, 1};
  ASSERT_EQ(0, HI_MPI_RGN_GetDisplayAttr(4, &vpss1, &attr));
  EXPECT_EQ(0, attr.show);
  // Box 0 of class 0 hides the main box once.
  r.s32Class[0] = 0;
  EXPECT_EQ(0, AlgOsdRectCB(1, &r));
  MppChn vpss0 = {MPP_MOD_VPSS, 0, 1};
  ASSERT_EQ(0, HI_MPI_RGN_GetDisplayAttr(2, &vpss0, &attr));
  EXPECT_EQ(0, attr.show);
  Drawn();
  EXPECT_EQ(0, AlgOsdRectCB(1, &r));
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(AlgOsd, CountsBeyondTheRecordAreBounded) {
  ctx_.s32DeviceType = DEVICE_TYPE_PWO;
  _ALG_OSD_PARAM_S_ r = Boxes(8);
  EXPECT_EQ(0, AlgOsdRectCB(1000000, &r));
  EXPECT_EQ(8u, Drawn().size());
  EXPECT_EQ(0, AlgOsdRectCB(-7, &r));  // none: all eight hide
  EXPECT_EQ(8u, Drawn().size());
  EXPECT_EQ(0, AlgOsdRectCB(3, nullptr));
  EXPECT_TRUE(Drawn().empty());

  // The record form compares each box with its own saved copy.
  _ALG_OSD_PARAMEX_S_ ex = {};
  for (int i = 0; i < 2; ++i) ex.stBox[i] = {2, 200 * i, 100, 60, 40};
  EXPECT_EQ(0, AlgOsdRectExCB(99, &ex, 0));
  EXPECT_EQ(2u, Drawn().size());  // six boxes of zero size are refused before the platform
  EXPECT_EQ(0, AlgOsdRectExCB(2, &ex, 0));
  EXPECT_EQ(6u, Drawn().size());  // boxes 2..7 hide
  EXPECT_EQ(0, AlgOsdRectExCB(2, &ex, 0));
  EXPECT_TRUE(Drawn().empty());
}

}  // namespace
