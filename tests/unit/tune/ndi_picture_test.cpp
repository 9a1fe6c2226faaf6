// An NDI receiver's picture adjustment, as the queue server gets it, reaches
// the image-tuning library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "app/app_context.h"
#include "app/isp_tune.h"
#include "app/ndi_link.h"
#include "platform/tune/tune_sim.h"
#include "test_root.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// After each setter on pipe 0, the library receives this commit.
const char kUpdate[] = "WVD_UpdateParam 0";

class NdiPicture : public RootedTest {
 protected:
  void SetUp() override {
    TuneSimReset();
    isp_attr_init();
  }
  CAppContext ctx;
};

TEST_F(NdiPicture, PictureAdjustmentOfAnNdiReceiverReachesTheLibrary) {
  MasterMsg msg{};
  msg.type = MSG_CLIENT_PICTURE;
  // The message text carries two int32 words: 0, then the brightness 9.
  int32_t words[2] = {0, 9};  // brightness 9
  memcpy(msg.text, words, sizeof words);
  NdiServeMessage(&ctx, &msg, g_stNdiLinkOps);
  EXPECT_THAT(TuneSimLines(), ElementsAre("WVD_SetBrightness 0 9", kUpdate));
  EXPECT_EQ(TuneSimCommitted(0, "WVD_SetBrightness"), 9);
  std::string log = root_.Read("/sim/log/tune.log");
  EXPECT_THAT(log, HasSubstr("WVD_SetBrightness 0 9\nWVD_UpdateParam 0\n"));
}

}  // namespace
