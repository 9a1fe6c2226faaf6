// Picture sizes, block sizes and the media system's bring-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/media_fixture.h"
#include "media/media_sys.h"

using testing::HasSubstr;

namespace {

// One row of the picture-size table: the two arguments passed to SAMPLE_COMM_SYS_GetPicSize,
// whether the call should succeed, and the width and height it must then write.
struct PicCase {
  int32_t norm;
  int32_t code;
  bool ok;
  uint32_t width;
  uint32_t height;
};

// The rows cover codes that are refused (3, 27 and -1) and codes whose size depends on the first
// argument. For example, code 4 gives 720x576 with 0 but 720x480 with 1, while code 17 gives
// 1920x1080 with either.
TEST(MediaSysPicSize, TableOfCodes) {
  const PicCase cases[] = {
      {0, 3, false, 0, 0},      {0, 27, false, 0, 0},      {1, -1, false, 0, 0},     {0, 26, true, 4608, 3456},
      {0, 4, true, 720, 576},   {1, 4, true, 720, 480},    {0, 17, true, 1920, 1080}, {1, 17, true, 1920, 1080},
      {1, 0, true, 176, 120},   {0, 0, true, 176, 144},    {1, 5, true, 960, 480},    {0, 2, true, 640, 360},
      {0, 16, true, 1280, 720}, {0, 23, true, 3840, 2160}, {1, 12, true, 854, 480},
  };
  for (const PicCase& c : cases) {
    // The output starts at 7x7, a size no accepted row expects. A refused code can then be shown
    // to leave both fields unwritten.
    MppSize size = {7, 7};
    int32_t rc = SAMPLE_COMM_SYS_GetPicSize(c.norm, c.code, &size);
    SCOPED_TRACE("code " + std::to_string(c.code) + " family " + std::to_string(c.norm));
    if (c.ok) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(size.width, c.width);
      EXPECT_EQ(size.height, c.height);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(size.width, 7u);  // untouched
      EXPECT_EQ(size.height, 7u);
    }
  }
}

// One row for the block-size calculator: its four inputs, the expected size, and text that must
// appear in the printed output. An empty message matches any output, so the accepted rows check
// only the size.
struct BlockCase {
  int32_t norm;
  int32_t code;
  int32_t format;
  uint32_t align;
  uint32_t size;
  const char* message;
};

// Refusals return 0xFFFFFFFF and say which input failed: align 8, format 21, or size code 3
// rejected by the picture-size lookup. For the 720x576 format-23 row, 720 rounds up to 736 at
// align 32. That gives 736*576*3/2 = 635904, plus 576*24 = 13824, so 649728 in all.
TEST(MediaSysBlockSize, TableOfSizesAndRefusals) {
  const BlockCase cases[] = {
      {0, 17, 22, 64, 4212480, ""},
      {1, 17, 22, 64, 4212480, ""},
      {0, 16, 23, 16, 1399680, ""},
      {0, 4, 23, 32, 736 * 576 * 3 / 2 + 576 * 24, ""},  // 720 aligned up to 736
      {0, 17, 23, 8, 0xFFFFFFFFu, "system align width[8] input failed!"},
      {0, 17, 21, 64, 0xFFFFFFFFu, "pixel format[21] input failed!"},
      {0, 3, 22, 64, 0xFFFFFFFFu, "get picture size[3] failed!"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    // Output is captured around each call alone, so a refusal message is matched against the call
    // that printed it.
    testing::internal::CaptureStdout();
    uint32_t size = SAMPLE_COMM_SYS_CalcPicVbBlkSize(c.norm, c.code, c.format, c.align);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(size, c.size);
    EXPECT_THAT(out, HasSubstr(c.message));
  }
  MppSize s = {1920, 1080};
  // The size-based variant matches the code-17 row. The VI_COMM calculator gives only 1920*1088*2
  // = 4177920 for the same format and alignment, with the height rounded up to a multiple of 64.
  EXPECT_EQ(SAMPLE_COMM_SYS_CalcPicVbBlkSize2(&s, 22, 64), 4212480u);
  EXPECT_EQ(VI_COMM_SYS_CalcPicVbBlkSize(0, 1920, 1080, 22, 64), 1920u * 1088 * 2);
}

using MediaSysInit = MediaTest;

// Calls() lists the traced platform calls in order. Init opens with both exits, so whatever a
// previous run left is torn down before any pool is configured.
TEST_F(MediaSysInit, RunsTheEightStepsInOrder) {
  MppVbConf conf = TwoPools();
  ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"HI_MPI_SYS_Exit", "HI_MPI_VB_Exit", "HI_MPI_VB_SetConf",
                                               "HI_MPI_VB_GetSupplementConf", "HI_MPI_VB_SetSupplementConf",
                                               "HI_MPI_VB_Init", "HI_MPI_SYS_SetConf", "HI_MPI_SYS_Init"}));
  // The trace line shows the configuration from TwoPools as it reached the pool setup: at most 128
  // pools, two of ten 4212480-byte blocks each.
  EXPECT_THAT(Lines("HI_MPI_VB_SetConf")[0], HasSubstr("max=128 pool0=4212480x10 pool1=4212480x10"));
  EXPECT_THAT(Lines("HI_MPI_VB_SetSupplementConf")[0], HasSubstr("value=4"));
  EXPECT_THAT(Lines("HI_MPI_SYS_SetConf")[0], HasSubstr("align=64"));
  EXPECT_TRUE(MppSystemReady());
  // The pools serve frames at the configured alignment.
  MppFramePtr f = MppNewFrame(1920, 1080);
  ASSERT_TRUE(f);
  // 1920 is already a multiple of 64 (30*64), so the luma stride needs no padding.
  EXPECT_EQ(f->info.frame.stride[0], 1920u);

  // A second init clears the first run's state instead of failing on it.
  f.reset();
  MppTraceClear();
  // The trace was cleared, so Calls() now holds only the second init and the exit. Exit stops the
  // system before the pools, the reverse of init's last two steps.
  ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
  SAMPLE_COMM_SYS_Exit();
  EXPECT_FALSE(MppSystemReady());
  std::vector<std::string> calls = Calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"HI_MPI_SYS_Exit", "HI_MPI_VB_Exit"}));
}

TEST_F(MediaSysInit, EachFailingStepStopsWithItsMessage) {
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"HI_MPI_VB_SetConf", "HI_MPI_VB_SetConf failed!"},
      {"HI_MPI_VB_GetSupplementConf", "HI_MPI_VB_GetSupplementConf failed!"},
      {"HI_MPI_VB_SetSupplementConf", "HI_MPI_VB_SetSupplementConf failed!"},
      {"HI_MPI_VB_Init", "HI_MPI_VB_Init failed!"},
      {"HI_MPI_SYS_SetConf", "HI_MPI_SYS_SetConf failed"},
      {"HI_MPI_SYS_Init", "HI_MPI_SYS_Init failed!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Each case starts from a fresh platform, so pools and trace lines from the previous case
    // cannot hide where this one stopped.
    ResetPlatform();
    MppInjectFailure(c.call, MPP_ERR(MPP_MOD_SYS, MPP_EC_NOMEM), 1);
    MppVbConf conf = TwoPools();
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_SYS_Init(&conf), -1);
    std::string out = testing::internal::GetCapturedStdout();
    // Every init message carries the function name in brackets as its prefix.
    EXPECT_THAT(out, HasSubstr(std::string("[SAMPLE_COMM_SYS_Init]-")));
    EXPECT_THAT(out, HasSubstr(c.message));
    EXPECT_EQ(Calls().back(), c.call);  // nothing after the failing step
  }
}

// Even with a null configuration, init first runs its exits. The system the first init left ready
// is therefore gone when -1 comes back.
TEST_F(MediaSysInit, NullConfigurationClearsThePreviousRunFirst) {
  MppVbConf conf = TwoPools();
  ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_SYS_Init(nullptr), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("input parameter is null, it is invaild!"));
  EXPECT_FALSE(MppSystemReady());
}

// A write followed by a read at the same address round-trips the value through the mapping. A null
// output pointer makes the read return an error code instead of 0, and an address with no mapping
// makes the write return -1.
TEST_F(MediaSysInit, RegisterAccessGoesThroughAMapping) {
  EXPECT_EQ(SAMPLE_COMM_SYS_WriteReg32(0x12010044, 0x47F4), 0);
  uint32_t v = 0;
  EXPECT_EQ(SAMPLE_COMM_SYS_ReadReg32(0x12010044, &v), 0);
  EXPECT_EQ(v, 0x47F4u);
  EXPECT_EQ(static_cast<uint32_t>(SAMPLE_COMM_SYS_ReadReg32(0x12010044, nullptr)), 0xA0028006u);
  EXPECT_EQ(SAMPLE_COMM_SYS_WriteReg32(0xF8000000, 1), -1);  // nothing is mapped there

  char postfix[8] = "";
  // Payload 1002 maps to a four-character suffix that fits the 8-byte buffer; payload 265 has no
  // suffix and is refused.
  EXPECT_EQ(SAMPLE_COMM_SYS_Payload2FilePostfix(1002, postfix), 0);
  EXPECT_STREQ(postfix, ".mjp");
  EXPECT_EQ(SAMPLE_COMM_SYS_Payload2FilePostfix(265, postfix), -1);
}

}  // namespace
