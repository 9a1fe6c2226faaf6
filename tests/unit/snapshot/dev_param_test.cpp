// Stream profiles, the device-parameter file and the payload file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "app/ca_param.h"
#include "app/snapshot.h"
#include "test_root.h"

namespace {

// Each case names a resolution code and a stream (sub 0 or 1). Codes 1 to 3 give a profile, and
// the sub stream's profile is the same for all three. Code 0, code 4 on the sub stream, and code
// -5 leave all five outputs as they were.
TEST(StreamProfiles, TableOfMainAndSubStreams) {
  struct Case {
    int code;
    int sub;
    std::vector<int32_t> out;  // size code, bit rate, frame rate, GOP, mode
  };
  const std::vector<int32_t> untouched = {-1, -1, -1, -1, -1};
  const std::vector<Case> cases = {
      {1, 0, {17, 12288, 60, 120, 0}}, {2, 0, {17, 8192, 30, 60, 0}}, {3, 0, {16, 6144, 60, 120, 0}},
      {1, 1, {2, 2048, 30, 60, 0}},    {2, 1, {2, 2048, 30, 60, 0}},  {3, 1, {2, 2048, 30, 60, 0}},
      {0, 0, untouched},               {4, 1, untouched},             {-5, 0, untouched},
  };
  for (const Case& c : cases) {
    // The outputs start at -1 so that a code with no profile shows up as all five left untouched.
    // The call returns 0 in that case too, as the case list expects.
    std::vector<int32_t> out(5, -1);
    // The first argument is null, so the profile comes from the code and the stream number alone.
    EXPECT_EQ(GetVencProfileByResCode(nullptr, c.code, c.sub, &out[0], &out[1], &out[2], &out[3], &out[4]), 0);
    EXPECT_EQ(out, c.out) << "code " << c.code << " sub " << c.sub;
  }
}

class DevParamTest : public RootedTest {
 protected:
  // This reads the C string that starts at the offset, stopping at the first zero byte. An
  // all-zero field reads as "", and a full field stops at its terminator.
  std::string Field(const std::string& file, size_t offset) { return std::string(file.c_str() + offset); }
  // Gives 0 when the file is missing. An unchanged inode across a call means the file was not
  // replaced; a new one means it was written again.
  ino_t Inode() {
    struct stat st;
    return stat(root_.File(kDevParamFile).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  CAppContext ctx_;
};

TEST_F(DevParamTest, RecordOfModelAndSerialByDeviceType) {
  struct Case {
    int deviceType;
    const char* snFile;      // nullptr: none
    const char* snContent;
    const char* suffix;
    const char* model;
    std::string serial;
  };
  const std::vector<Case> cases = {
      {DEVICE_TYPE_QNE, nullptr, "", "A1B2", "RM20A-KESTROVAN2", "KV2-A1B2"},
      {DEVICE_TYPE_JOV, nullptr, "", "77", "RM12A-ORVELIN", "OV1-77"},
      {DEVICE_TYPE_QNE, "/mnt/app/ZPL_KESTROVAN2_Sn.conf", "ZPL2024", "-9", "RM20A-KESTROVAN2", "ZPL2024-9"},
      // At most 16 bytes of the serial-number file.
      {DEVICE_TYPE_OTHER, "/mnt/app/ZPL_ORVELIN_Sn.conf", "0123456789abcdefXYZ", "", "RM12A-ORVELIN",
       "0123456789abcdef"},
      // A suffix from outside is cut to what the field holds.
      {DEVICE_TYPE_PWO, nullptr, "", nullptr, "RM12A-ORVELIN", "OV1-"},
      {DEVICE_TYPE_PWO, nullptr, "", "", "RM12A-ORVELIN", "OV1-"},
  };
  // Both serial-number files and the record are removed first, so no case sees another case's
  // files. Without a serial file, the serial is a type prefix plus the suffix: "KV2-" + "A1B2".
  // With the file, its content takes the prefix's place: "ZPL2024" + "-9".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    std::remove(root_.File(kDevParamFile).c_str());
    std::remove(root_.File("/mnt/app/ZPL_KESTROVAN2_Sn.conf").c_str());
    std::remove(root_.File("/mnt/app/ZPL_ORVELIN_Sn.conf").c_str());
    if (c.snFile != nullptr) root_.Write(c.snFile, c.snContent);
    ctx_.s32DeviceType = c.deviceType;
    EXPECT_EQ(UpdateNdiParam(&ctx_, c.suffix), 0);
    const std::string file = root_.Read(kDevParamFile);
    ASSERT_EQ(file.size(), kDevParamSize);
    EXPECT_EQ(Field(file, kDevParamModelOffset), c.model);
    EXPECT_EQ(Field(file, kDevParamSerialOffset), c.serial);
    // Without the network service's records the other fields stay empty.
    EXPECT_EQ(Field(file, kDevParamMacOffset), "");
    EXPECT_EQ(Field(file, kDevParamValueOffset), "");
  }
}

// A 500-character suffix yields "KV2-" followed by kDevParamSerialMax - 4 'S's. That is exactly
// kDevParamSerialMax characters, and the zero byte right after them is kept.
TEST_F(DevParamTest, ALongSuffixIsBoundedAndTerminated) {
  ctx_.s32DeviceType = DEVICE_TYPE_QNE;
  std::string suffix(500, 'S');
  EXPECT_EQ(UpdateNdiParam(&ctx_, suffix.c_str()), 0);
  const std::string file = root_.Read(kDevParamFile);
  ASSERT_EQ(file.size(), kDevParamSize);
  EXPECT_EQ(Field(file, kDevParamSerialOffset), "KV2-" + std::string(kDevParamSerialMax - 4, 'S'));
  EXPECT_EQ(file[kDevParamSerialOffset + kDevParamSerialMax], '\0');
  EXPECT_EQ(Field(file, kDevParamMacOffset), "") << "nothing spills into the next field";
}

// Suffixes of 58, 59 and 60 give serials of 62, 63 and 64 characters. The first two are kept whole
// and the third is cut to 63. Byte 63 of the field is zero in each case.
TEST_F(DevParamTest, SerialOfSixtyThreeCharactersIsTheLongestKept) {
  ctx_.s32DeviceType = DEVICE_TYPE_QNE;
  // "KV2-" and the suffix: 62, 63 and 64 characters in all.
  const struct {
    size_t suffix, kept;
  } cases[] = {{58, 62}, {59, 63}, {60, 63}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    // The letter depends on the length ('g', 'h', 'i'), so content left over from the previous
    // case cannot pass for the new serial.
    const std::string suffix(c.suffix, static_cast<char>('a' + c.suffix % 26));
    EXPECT_EQ(UpdateNdiParam(&ctx_, suffix.c_str()), 0);
    const std::string file = root_.Read(kDevParamFile);
    ASSERT_EQ(file.size(), kDevParamSize);
    EXPECT_EQ(Field(file, kDevParamSerialOffset), ("KV2-" + suffix).substr(0, c.kept));
    EXPECT_EQ(file[kDevParamSerialOffset + 63], '\0');
  }
}

// The same suffix twice keeps the inode; a changed suffix gives a new file.
TEST_F(DevParamTest, TheFileIsRewrittenOnlyWhenAFieldChanges) {
  ctx_.s32DeviceType = DEVICE_TYPE_QNE;
  ASSERT_EQ(UpdateNdiParam(&ctx_, "X1"), 0);
  const ino_t first = Inode();
  ASSERT_NE(first, 0u);
  ASSERT_EQ(UpdateNdiParam(&ctx_, "X1"), 0);
  EXPECT_EQ(Inode(), first) << "same content: not written";
  ASSERT_EQ(UpdateNdiParam(&ctx_, "X2"), 0);
  EXPECT_NE(Inode(), first);
  EXPECT_EQ(Field(root_.Read(kDevParamFile), kDevParamSerialOffset), "KV2-X2");

  // A record of another model is brought up to date; what else it holds
  // (fields this camera cannot fill now) is kept.
  std::string other(kDevParamSize, '\0');
  memcpy(&other[0], "OLD-MODEL", 9);
  memcpy(&other[kDevParamMacOffset], "00:11:22:33:44:55", 17);
  memcpy(&other[kDevParamValueOffset], "42", 2);
  // This is a hand-made record with a foreign model, a MAC and a value field. The call rewrites
  // the model and serial, and the other two fields survive.
  root_.Write(kDevParamFile, other);
  ASSERT_EQ(UpdateNdiParam(&ctx_, "X2"), 0);
  const std::string file = root_.Read(kDevParamFile);
  ASSERT_EQ(file.size(), kDevParamSize);
  EXPECT_EQ(Field(file, 0), "RM20A-KESTROVAN2");
  EXPECT_EQ(Field(file, kDevParamMacOffset), "00:11:22:33:44:55");
  EXPECT_EQ(Field(file, kDevParamValueOffset), "42");
}

// The payload file holds four native int32 words in stVenc index order, 16 bytes in all.
TEST_F(DevParamTest, PayloadsOfTheStreamsInTheirFileOrder) {
  CaParam block;
  memset(&block, 0, sizeof block);
  block.stVenc[0].s32Payload = 96;
  block.stVenc[1].s32Payload = 265;
  block.stVenc[2].s32Payload = 265;
  block.stVenc[3].s32Payload = 96;
  ctx_.pCaParam = &block;
  EXPECT_EQ(SetEncParamToMobd(&ctx_), 0);
  const std::string file = root_.Read(kEncTypeFile);
  ASSERT_EQ(file.size(), 16u);
  int32_t words[4];
  memcpy(words, file.data(), 16);
  EXPECT_EQ(std::vector<int32_t>(words, words + 4), (std::vector<int32_t>{96, 265, 265, 96}));
  // block is a local, so the context must not keep pointing at it after the test.
  ctx_.pCaParam = nullptr;
}

}  // namespace
