// Parameter block: defaults, load and save of the parameter file, run-time
// tail, lens variant and LDC levels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/ca_param.h"
#include "platform/host/ptz_durable.h"
#include "platform/mpp/mpp_graph.h"
#include "test_root.h"

namespace {

// This writes v least significant byte first. For example, 17 at offset 8 gives the bytes 11 00 00
// 00. The string must already be long enough, because operator[] does no bounds check.
void PutLE32(std::string& img, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) img[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// It has the same layout for 16 bits, so 3840 (0x0F00) becomes the bytes 00 0F.
void PutLE16(std::string& img, size_t off, uint16_t v) {
  img[off] = static_cast<char>(v & 0xFF);
  img[off + 1] = static_cast<char>(v >> 8);
}

// The first save of a camera without a parameter file, built from the
// documented layout byte by byte.
std::string GoldenDefaultFile() {
  // The image is all zero except the fields set below, so every unlisted byte of a first save must
  // be zero.
  std::string img(1548, '\0');
  // The magic word takes bytes 0 to 3. Stored little-endian, its first byte is 0xAA, which the
  // load cases check.
  PutLE32(img, 0, 0x009655AA);
  PutLE32(img, 8, 17);
  PutLE32(img, 12, 30);
  PutLE32(img, 24, 17);
  PutLE32(img, 28, 30);
  // There are three encoder channels of seven 32-bit fields, 28 bytes apart from offset 60.
  // Channel 1 starts at 88, channel 2 at 116, and channel 2's last field ends at byte 144.
  const uint32_t venc[3][7] = {{17, 30, 2000, 96, 30, 0, 0}, {4, 30, 1000, 96, 30, 0, 0}, {17, 30, 2000, 96, 30, 0, 0}};
  for (int ch = 0; ch < 3; ++ch) {
    for (int f = 0; f < 7; ++f) PutLE32(img, 60 + 28 * ch + 4 * f, venc[ch][f]);
  }
  PutLE16(img, 614, 3840);
  PutLE16(img, 616, 2160);
  return img;
}

// Device type QNE selects /mnt/app/QneCaParamFile. InitCaParam allocates ctx_.pCaParam, and
// TearDown deletes it.
class ParamTest : public RootedTest {
 protected:
  void SetUp() override {
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    ctx_.s32CustomerVariant = 33;
  }
  void TearDown() override { delete ctx_.pCaParam; }
  std::string Init() {
    testing::internal::CaptureStdout();
    // InitCaParam reports its outcome only on stdout, so the text is captured and returned for
    // comparison.
    InitCaParam(&ctx_);
    return testing::internal::GetCapturedStdout();
  }
  std::string Stored() const {
    // Only the first kCaParamFileSize bytes form the stored image. Run-time fields after them are
    // left out, which lets a saved file be compared with this string.
    return std::string(reinterpret_cast<const char*>(ctx_.pCaParam), kCaParamFileSize);
  }
  CAppContext ctx_;
};

TEST_F(ParamTest, FirstBootSavesTheGoldenDefaultBlock) {
  // Without a file, the defaults are set in memory only, and the file appears only at the explicit
  // save.
  EXPECT_EQ(Init(), "Open /mnt/app/QneCaParamFile Failed!\n");
  EXPECT_NE(access(root_.File("/mnt/app/QneCaParamFile").c_str(), F_OK), 0) << "nothing written before a save";
  testing::internal::CaptureStdout();
  ASSERT_EQ(SaveCaParam(&ctx_, ctx_.pCaParam), 0);
  // Unlike the other messages, this one carries no newline.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save Param Success !");
  std::string file = root_.Read("/mnt/app/QneCaParamFile");
  ASSERT_EQ(file.size(), 1548u);
  std::string golden = GoldenDefaultFile();
  for (size_t i = 0; i < golden.size(); ++i) {
    // Comparing byte by byte lets a failure name the first differing offset.
    ASSERT_EQ(file[i], golden[i]) << "byte " << i;
  }
  struct stat st;
  ASSERT_EQ(stat(root_.File("/mnt/app/QneCaParamFile").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ParamTest, LoadOutcomes) {
  std::string good = GoldenDefaultFile();
  PutLE32(good, 12, 60);    // a stored frame rate
  PutLE32(good, 172 + 24, 80);  // a stored volume
  good[1000] = 0x5A;        // extended settings kept whole
  // Every byte is 0x11, so the magic check fails and any byte the defaults overwrite stands out.
  std::string badMagic(1548, '\x11');
  // The first 700 bytes keep a valid magic but fall short of the 1548-byte image.
  std::string shortGood = good.substr(0, 700);

  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    size_t length;
    std::string output;
    int frameRate;       // video frame rate after start-up
    uint8_t byte1000;    // untouched by the defaults
    uint16_t at614;
    uint8_t byte0;       // the magic's first byte as left in memory
  };
  // When a file is rejected, the in-memory magic is left as it was: 0 when there was no file, 0x11
  // from a bad-magic file. It reads 0xAA only after a whole load. Byte 1000 shows whether file
  // bytes beyond the defaults were kept.
  const Case cases[] = {
      {"no file", nullptr, 0, "Open /mnt/app/QneCaParamFile Failed!\n", 30, 0x00, 3840, 0x00},
      {"bad magic", badMagic.data(), badMagic.size(), " /mnt/app/QneCaParamFile Maigc Err!\n", 30, 0x11, 3840, 0x11},
      // A cut-off file is taken as absent: the defaults, none of its bytes.
      {"short file with the magic", shortGood.data(), shortGood.size(), "Read /mnt/app/QneCaParamFile Failed!\n", 30,
       0x00, 3840, 0x00},
      {"whole file", good.data(), good.size(), "Read Param From File Success iReadSize 1548 248\n", 60, 0x5A, 3840,
       0xAA},
      {"empty file", "", 0, "Read /mnt/app/QneCaParamFile Failed!\n", 30, 0x00, 3840, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes the previous case's file so "no file" really has none.
    unlink(root_.File("/mnt/app/QneCaParamFile").c_str());
    if (c.content) root_.Write("/mnt/app/QneCaParamFile", std::string(c.content, c.length));
    // The pointer is reset to null after the delete, so TearDown cannot free it again if an
    // assertion below stops the case.
    delete ctx_.pCaParam;
    ctx_.pCaParam = nullptr;
    EXPECT_EQ(Init(), c.output);
    CaParam* p = ctx_.pCaParam;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->s32FrameRate, c.frameRate);
    EXPECT_EQ(*CaParamByte(p, 1000), c.byte1000);
    uint16_t w = 0;
    memcpy(&w, CaParamByte(p, 614), 2);
    EXPECT_EQ(w, c.at614);
    EXPECT_EQ(*CaParamByte(p, 0), c.byte0);
    // The channel 0 bit rate is 2000 in both the defaults and the stored image, so every case ends
    // with it.
    EXPECT_EQ(p->stVenc[0].s32BitRate, 2000);
  }
  // Bad magic: only the listed defaults are written over the file's bytes.
  unlink(root_.File("/mnt/app/QneCaParamFile").c_str());
  root_.Write("/mnt/app/QneCaParamFile", badMagic);
  delete ctx_.pCaParam;
  ctx_.pCaParam = nullptr;
  Init();
  std::string golden = GoldenDefaultFile();
  std::string stored = Stored();
  for (size_t i = 4; i < 1548; ++i) {
    // The defaults rewrite bytes 4 to 171 and 614 to 617 and leave the rest as read. Bytes 0 to 3,
    // the magic, are outside this loop.
    bool listed = (i < 172) || (i >= 614 && i < 618);
    ASSERT_EQ(stored[i], listed ? golden[i] : '\x11') << "byte " << i;
  }
}

TEST_F(ParamTest, SaveWritesTheMagicAndKeepsTheTailOut) {
  Init();
  // Clearing the magic shows that SaveCaParam writes it back before storing.
  ctx_.pCaParam->u32Magic = 0;
  ctx_.pCaParam->stAudio.s32Volume = 77;
  // s32AudioChanged lies after the stored image. Since the file equals Stored(), it is not saved.
  ctx_.pCaParam->s32AudioChanged = 1;
  ASSERT_EQ(SaveCaParam(&ctx_, ctx_.pCaParam), 0);
  EXPECT_EQ(ctx_.pCaParam->u32Magic, kCaParamMagic);
  std::string file = root_.Read("/mnt/app/QneCaParamFile");
  EXPECT_EQ(file, Stored());

  // Reload: the value comes back, the tail starts afresh.
  delete ctx_.pCaParam;
  ctx_.pCaParam = nullptr;
  EXPECT_EQ(Init(), "Read Param From File Success iReadSize 1548 248\n");
  EXPECT_EQ(ctx_.pCaParam->stAudio.s32Volume, 77);
}

TEST_F(ParamTest, FailedSaveLeavesTheOldFileWhole) {
  Init();
  // A good first save gives the file that every failing save must leave unchanged.
  ASSERT_EQ(SaveCaParam(&ctx_, ctx_.pCaParam), 0);
  std::string before = root_.Read("/mnt/app/QneCaParamFile");
  // This change would show in the file if a failed save wrote anything.
  ctx_.pCaParam->s32FrameRate = 50;
  const struct {
    PtzDurableStep step;
    const char* message;
  } cases[] = {
      {PtzDurableStep::kCreate, "Open /mnt/app/QneCaParamFile Failed!\n"},
      {PtzDurableStep::kWrite, "write /mnt/app/QneCaParamFile Failed!\n"},
      {PtzDurableStep::kRename, "write /mnt/app/QneCaParamFile Failed!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The hook fails only the chosen step with ENOSPC and lets the others run. A failed rename
    // reports the same message as a failed write.
    PtzDurableSetFailHook([&](const std::string&, PtzDurableStep step) { return step == c.step ? ENOSPC : 0; });
    testing::internal::CaptureStdout();
    EXPECT_EQ(SaveCaParam(&ctx_, ctx_.pCaParam), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    // The hook is removed before the next case, so each case injects only its own step.
    PtzDurableSetFailHook(nullptr);
    EXPECT_EQ(root_.Read("/mnt/app/QneCaParamFile"), before);
  }
  // A folder in place of the file cannot be replaced either.
  unlink(root_.File("/mnt/app/QneCaParamFile").c_str());
  mkdir(root_.File("/mnt/app/QneCaParamFile").c_str(), 0755);
  // This leaves a non-empty directory at the file's path, and a rename cannot replace a non-empty
  // directory.
  mkdir(root_.File("/mnt/app/QneCaParamFile/x").c_str(), 0755);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SaveCaParam(&ctx_, ctx_.pCaParam), -1);
  testing::internal::GetCapturedStdout();
}

TEST_F(ParamTest, FileNamesByDeviceType) {
  const std::pair<int, const char*> names[] = {
      {DEVICE_TYPE_QNE, "/mnt/app/QneCaParamFile"}, {DEVICE_TYPE_PWO, "/mnt/app/PwoCaParamFile"},
      {DEVICE_TYPE_JOV, "/mnt/app/JovCaParamFile"}, {DEVICE_TYPE_PIM, "/mnt/app/JovHWParamFile"},
      {DEVICE_TYPE_OTHER, "/mnt/app/K450CaParamFile"},
  };
  // PIM uses a differently named Jov file, and any other type uses the K450 file.
  for (auto& [type, name] : names) EXPECT_STREQ(CaParamFileName(type), name);
}

TEST_F(ParamTest, TailStartsWithTheChannelsToRun) {
  struct Case {
    int viCount;
    int variant;
    int flags[4];
  };
  // Channel 0 is always on, and channel 1 follows a second video input. Channel 2 is on for
  // variants 33 and 34 but off for 35 and 57. Channel 3 stays off in all these cases.
  const Case cases[] = {
      {2, 33, {1, 1, 1, 0}}, {1, 33, {1, 0, 1, 0}}, {2, 34, {1, 1, 1, 0}}, {2, 35, {1, 1, 0, 0}}, {1, 57, {1, 0, 0, 0}},
  };
  CaParam block;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viCount << "/" << c.variant);
    // Filling with 0x77 shows any tail field the reset skips, and lets byte 1547 prove that stored
    // bytes stay untouched.
    memset(&block, 0x77, sizeof block);
    ctx_.s32ViCount = c.viCount;
    ctx_.s32CustomerVariant = c.variant;
    ResetCaParamTail(&ctx_, &block);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(block.s32ChnEnabled[i], c.flags[i]);
      EXPECT_EQ(block.s32ChnChanged[i], c.flags[i]);
      EXPECT_EQ(block.s32ChnRunning[i], 0);
    }
    EXPECT_EQ(block.s32AudioChanged, 1);
    EXPECT_EQ(block.s32SdkAudioOn, 0);
    EXPECT_EQ(*CaParamByte(&block, 1547), 0x77) << "stored bytes untouched";
  }
}

TEST_F(ParamTest, LensVariant) {
  struct Case {
    int deviceType;
    int fileValue;  // -1: no file; -2: a 2-byte file
    int variant;
  };
  // With no file, QNE and PWO give 1 and the others 0. A stored 20 gives 1, 12 gives 0, and 10
  // gives 2 for OTHER. A stored 7 and a 2-byte file give the same result as no file for that type.
  const Case cases[] = {
      {DEVICE_TYPE_QNE, -1, 1}, {DEVICE_TYPE_PWO, -1, 1}, {DEVICE_TYPE_JOV, -1, 0}, {DEVICE_TYPE_OTHER, -1, 0},
      {DEVICE_TYPE_JOV, 20, 1}, {DEVICE_TYPE_QNE, 12, 0}, {DEVICE_TYPE_OTHER, 10, 2}, {DEVICE_TYPE_QNE, 7, 1},
      {DEVICE_TYPE_JOV, 7, 0},  {DEVICE_TYPE_JOV, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deviceType << " file " << c.fileValue);
    unlink(root_.File("/mnt/app/KPRT_20or12").c_str());
    if (c.fileValue >= 0) {
      int32_t v = c.fileValue;
      // The file holds the raw 4 bytes of a host-order int32.
      root_.Write("/mnt/app/KPRT_20or12", std::string(reinterpret_cast<char*>(&v), 4));
    } else if (c.fileValue == -2) {
      root_.Write("/mnt/app/KPRT_20or12", std::string("\x14\x00", 2));
    }
    EXPECT_EQ(ReadLensVariant(c.deviceType), c.variant);
  }
}

TEST(LdcLevel, StrengthTable) {
  const struct {
    int level, enable, strength;
  } cases[] = {{0, 0, 0}, {1, 1, 36}, {2, 1, 81}, {5, 1, 216}, {9, 1, 396}, {10, 1, 400}, {12, 1, 400}, {255, 1, 400}};
  for (auto& c : cases) {
    int enable = -1;
    int strength = -1;
    LdcLevelToStrength(c.level, &enable, &strength);
    EXPECT_EQ(enable, c.enable) << c.level;
    EXPECT_EQ(strength, c.strength) << c.level;
  }
}

TEST(LdcLevel, SetterWritesChannelOneAndReportsAFailure) {
  MppTraceClear();
  // Level 5 should write ratio 216 and level 0 should write enable 0 with ratio 0, both on channel
  // 1.
  SetLdcLevel(5);
  SetLdcLevel(0);
  std::vector<std::string> sets;
  for (const std::string& l : MppTraceLines()) {
    // Cutting from the call name drops whatever prefix the trace line carries before it.
    if (l.find("HI_MPI_VI_SetLDCAttr") != std::string::npos) sets.push_back(l.substr(l.find("HI_MPI_VI_SetLDCAttr")));
  }
  EXPECT_EQ(sets, (std::vector<std::string>{"HI_MPI_VI_SetLDCAttr chn=1 enable=1 view=0 ratio=216 -> 0",
                                            "HI_MPI_VI_SetLDCAttr chn=1 enable=0 view=0 ratio=0 -> 0"}));
  // A refused write is reported with the code and the strength asked for.
  const int32_t code = MPP_ERR(MPP_MOD_VI, MPP_EC_BUSY);
  for (const char* call : {"HI_MPI_VI_GetLDCAttr", "HI_MPI_VI_SetLDCAttr"}) {
    SCOPED_TRACE(call);
    // The chosen call fails once with the busy code. Even a failing get ends in the SetLDCAttr
    // failure message.
    MppInjectFailure(call, code, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Morvant_Setting_LDC_Information_D(1, 1, 450), code);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, out.find("kvell_now >>>>>>>>>>>>>HI_MPI_VI_SetLDCAttr Failed <Morvant_Setting_LDC_Information_D>:("))
        << out;
    // The message ends with the failing code in hex and the strength 450 as requested, not the
    // capped 400.
    EXPECT_NE(std::string::npos, out.find("), a0108012 450 \n")) << out;
  }
}

}  // namespace
