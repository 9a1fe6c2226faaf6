// GBK and Unicode: conversions through the tables the build makes, missing
// and short tables, the upper-case table against the C library's mapping,
// and the UTF-8 decoder.
#include <gtest/gtest.h>
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_root.h"
#include "ui/ui_charset.h"

namespace {

class Charset : public RootedTest {
 protected:
  void Install() {
    for (const char* t : {"gbk2uni.tbl", "uni2gbk.tbl"})
      std::filesystem::copy_file(std::string(PTZ_RES_DIR) + "/" + t, root_.File(std::string("/var/res/") + t));
  }
  void TearDown() override { ui_charset_exit(); }
};

TEST_F(Charset, KnownPairsConvertBothWays) {
  Install();
  ui_charset_init();
  const struct {
    uint16_t gbk, uni;
  } pairs[] = {{0xC9E8, 0x8BBE}, {0xBFB9, 0x6297}, {0xD6C3, 0x7F6E}, {0xA1A3, 0x3002}};
  for (const auto& p : pairs) {
    EXPECT_EQ(ui_charset_convert(p.gbk, 1), p.uni) << std::hex << p.gbk;
    EXPECT_EQ(ui_charset_convert(p.uni, 0), p.gbk) << std::hex << p.uni;
  }
  EXPECT_EQ(ui_charset_convert(0x41, 1), 0x41);
  EXPECT_EQ(ui_charset_convert(0x0E01, 0), 0);  // Thai: no GBK for it

  const uint8_t gbk[] = {'A', 0xC9, 0xE8, 'b', 0xBF, 0xB9};
  uint16_t uni[8];
  ui_gbk_to_unicode(uni, gbk, sizeof(gbk));
  EXPECT_EQ(std::vector<uint16_t>(uni, uni + 5), (std::vector<uint16_t>{0x41, 0x8BBE, 0x62, 0x6297, 0}));

  const uint32_t codes[] = {0x41, 0x18BBE, 0x6297};  // low 16 bits used
  uint8_t back[8];
  ui_unicode_to_gbk(back, codes, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), "A\xC9\xE8\xBF\xB9");
}

TEST_F(Charset, UnicodeTableHoldsTwoByteCodesOnly) {
  // Every mapping is a two-byte GBK code (lead byte 0x81 or above): a
  // one-byte entry would be written as a 0 byte and a lone lead byte.
  std::FILE* f = std::fopen((std::string(PTZ_RES_DIR) + "/uni2gbk.tbl").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> table(131072);
  ASSERT_EQ(std::fread(table.data(), 1, table.size(), f), table.size());
  std::fclose(f);
  for (size_t u = 0; u < 65536; ++u) {
    const unsigned v = table[2 * u] | table[2 * u + 1] << 8;
    ASSERT_TRUE(v == 0 || v >= 0x8140) << std::hex << "U+" << u << " -> " << v;
  }
  // The euro sign has no two-byte code: it converts as any unmapped
  // character does, to a single 0 byte, without a stray 0x80 after it.
  Install();
  ui_charset_init();
  EXPECT_EQ(ui_charset_convert(0x20AC, 0), 0);
  const uint32_t text[] = {'A', 0x20AC, 'B'};
  uint8_t out[8];
  memset(out, 0xEE, sizeof(out));
  ui_unicode_to_gbk(out, text, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{'A', 0, 'B', 0}));
}

TEST_F(Charset, MissingAndShortTablesGiveZero) {
  ui_charset_init();  // no tables
  EXPECT_EQ(ui_charset_convert(0x41, 1), 0x41);
  EXPECT_EQ(ui_charset_convert(0xC9E8, 1), 0);
  EXPECT_EQ(ui_charset_convert(0x8BBE, 0), 0);
  const uint8_t gbk[] = {'A', 0xC9, 0xE8};
  uint16_t uni[4] = {9, 9, 9, 9};
  ui_gbk_to_unicode(uni, gbk, sizeof(gbk));
  EXPECT_EQ(std::vector<uint16_t>(uni, uni + 3), (std::vector<uint16_t>{0x41, 0, 0}));
  ui_charset_exit();

  // A table of 0x100 entries: codes past its end give 0.
  std::string shortTable(0x200, '\0');
  shortTable[0x80 * 2] = 0x34;
  shortTable[0x80 * 2 + 1] = 0x12;
  root_.Write("/var/res/gbk2uni.tbl", shortTable);
  ui_charset_init();
  EXPECT_EQ(ui_charset_convert(0x80, 1), 0x1234);
  EXPECT_EQ(ui_charset_convert(0x100, 1), 0);
  EXPECT_EQ(ui_charset_convert(0xC9E8, 1), 0);
}

TEST_F(Charset, LeadByteAtTheEndReadsNothingPastTheText) {
  Install();
  ui_charset_init();
  // Exactly two bytes: a trail byte would lie past the buffer.
  std::vector<uint8_t> gbk = {'A', 0xC9};
  uint16_t uni[4] = {9, 9, 9, 9};
  ui_gbk_to_unicode(uni, gbk.data(), 2);
  EXPECT_EQ(std::vector<uint16_t>(uni, uni + 3), (std::vector<uint16_t>{0x41, 0, 0}));
}

TEST(CaseTable, UpperCase) {
  const struct {
    uint16_t code, upper;
  } cases[] = {{0x61, 0x41},     {0xFF, 0x178},    {0x131, 0x130}, {0xA2, 0xFFE0}, {0x41, 0x41},
               {0x3C2, 0x3C2},   {0xFF5A, 0xFF3A}, {0x2170, 0x2160}, {0x45E, 0x40E}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(ui_unicode_toupper(c.code), c.upper) << std::hex << c.code;

  // 239 codes, then 0; each pair is the C library's simple mapping except
  // for the seven signs that map to their full-width or ASCII forms.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  int n = 0;
  while (ui_case_lower_table[n] != 0) ++n;
  EXPECT_EQ(n, 239);
  const uint16_t odd[] = {0xA1, 0xA2, 0xA3, 0xA5, 0xAC, 0xAF, 0x131};
  for (int i = 0; i < n; ++i) {
    const uint16_t lo = ui_case_lower_table[i];
    if (std::find(std::begin(odd), std::end(odd), lo) != std::end(odd)) continue;
    EXPECT_EQ(static_cast<uint32_t>(towupper(lo)), ui_case_upper_table[i]) << std::hex << lo;
    EXPECT_NE(static_cast<uint32_t>(towupper(lo)), lo) << std::hex << lo;
  }
  setlocale(LC_CTYPE, "C");
}

TEST(Utf8, SequenceLength) {
  const struct {
    uint8_t b;
    int n;
  } cases[] = {{0x41, 0}, {0x80, 1}, {0xC3, 2}, {0xE4, 3}, {0xF0, 4}, {0xFC, 6}, {0xFE, 7}, {0xFF, 8}};
  for (const auto& c : cases) EXPECT_EQ(ui_utf8_sequence_length(&c.b), c.n) << std::hex << int(c.b);
  EXPECT_EQ(ui_utf8_sequence_length(nullptr), 0);
}

TEST(Utf8, Decode) {
  const struct {
    const char* text;
    int count;
    int result;
    std::vector<uint32_t> want;  // with the terminator when the result is not 0
  } cases[] = {
      {"A\xC3\xA9", 10, 2, {0x41, 0xE9, 0}},
      {"\xE8\xAE\xBE", 10, 1, {0x8BBE, 0}},
      {"\xFC\x84\x80\x80\x80\x80", 10, 1, {0x4000000, 0}},  // six-byte form
      {"abc", 1, 2, {'a', 'b', 0}},                          // count + 1 characters
      {"", 5, 0, {0}},
      {"\x80", 10, 0, {0}},
      {"a\xE8\xAE", 10, 0, {'a'}},  // cut at the terminator
      {"\xC3" "A", 10, 0, {0}},
      {"\xFE\x80", 10, 0, {0}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> dst(c.count + 2, 0xEEEE);
    EXPECT_EQ(ui_utf8_to_ucs4(c.text, dst.data(), c.count), c.result) << c.text;
    EXPECT_EQ(std::vector<uint32_t>(dst.begin(), dst.begin() + c.want.size()), c.want) << c.text;
  }
}

}  // namespace
