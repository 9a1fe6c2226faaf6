/*
 * Converts single codes between GBK and Unicode through two tables opened from files, each entry
 * two little-endian bytes at offset code * 2. It also holds compile-time case tables and a UTF-8
 * decoder. ui_charset_init opens both tables and ui_charset_exit closes them; the descriptors sit
 * in atomics, so a conversion on another thread reads either an open descriptor or -1. Codes up to
 * 0x7F pass unchanged, and any other code converts to 0 while its table is closed or lacks the
 * entry.
 */
#include "ui/ui_charset.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "platform/host/ptz_root.h"
#include "ui/ui_log.h"

namespace {
std::atomic<int> g_gbk2uni{-1};
std::atomic<int> g_uni2gbk{-1};

int OpenTable(const char* path, const char* error) {
  const int fd = open(PtzPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) UI_LOG_INFO("%s", error);
  return fd;
}

// exchange hands each descriptor to one caller only, so two concurrent closes never close it
// twice.
void CloseTable(std::atomic<int>& table) {
  const int fd = table.exchange(-1);
  if (fd >= 0) close(fd);
}

// One upper-case pair, or a run of lower-case codes from first to last in
// steps whose counterparts lie delta below (or at fixed codes).
struct CaseRun {
  uint16_t first, last, step;
  int32_t delta;
};

// The lower-case codes in table order and their simple upper-case mapping;
// single entries list the counterparts that are not the Unicode mapping.
constexpr CaseRun kCaseRuns[] = {
    {0x0061, 0x007A, 1, -0x20},  {0x00A1, 0x00A1, 1, 0x0021 - 0x00A1}, {0x00A2, 0x00A2, 1, 0xFFE0 - 0x00A2},
    {0x00A3, 0x00A3, 1, 0xFFE1 - 0x00A3}, {0x00A5, 0x00A5, 1, 0xFFE5 - 0x00A5}, {0x00AC, 0x00AC, 1, 0xFFE2 - 0x00AC},
    {0x00AF, 0x00AF, 1, 0xFFE3 - 0x00AF}, {0x00E0, 0x00F6, 1, -0x20}, {0x00F8, 0x00FE, 1, -0x20},
    {0x00FF, 0x00FF, 1, 0x0178 - 0x00FF}, {0x0101, 0x012F, 2, -1}, {0x0131, 0x0131, 1, 0x0130 - 0x0131},
    {0x0133, 0x0137, 2, -1}, {0x013A, 0x0148, 2, -1}, {0x014B, 0x0177, 2, -1}, {0x017A, 0x017E, 2, -1},
    {0x0192, 0x0192, 1, 0x0191 - 0x0192}, {0x03B1, 0x03C1, 1, -0x20}, {0x03C3, 0x03CA, 1, -0x20},
    {0x0430, 0x044F, 1, -0x20},  {0x0451, 0x045C, 1, -0x50}, {0x045E, 0x045F, 1, -0x50},
    {0x2170, 0x217F, 1, -0x10},  {0xFF41, 0xFF5A, 1, -0x20},
};

// Counts one code per step of each run: {0x0101, 0x012F, 2} spans 0x2E, giving 0x2E / 2 + 1 = 24
// codes.
constexpr int CaseCount() {
  int n = 0;
  for (const CaseRun& r : kCaseRuns) n += (r.last - r.first) / r.step + 1;
  return n;
}
static_assert(CaseCount() == 239, "the case table holds 239 codes");

constexpr std::array<std::array<uint16_t, 240>, 2> MakeCaseTables() {
  // The table is zero-initialised, so with 239 codes entry 239 stays 0, the terminator that
  // ui_unicode_toupper stops at.
  std::array<std::array<uint16_t, 240>, 2> t{};
  int n = 0;
  for (const CaseRun& r : kCaseRuns)
    for (int c = r.first; c <= r.last; c += r.step) {
      t[0][n] = static_cast<uint16_t>(c);
      t[1][n] = static_cast<uint16_t>(c + r.delta);
      ++n;
    }
  return t;
}
constexpr auto kCaseTables = MakeCaseTables();

uint16_t ReadEntry(int fd, uint16_t code) {
  if (fd < 0) return 0;
  // pread: conversions on several threads never move a shared position.
  uint8_t b[2];
  if (pread(fd, b, 2, static_cast<off_t>(code) * 2) != 2) return 0;
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
}  // namespace

const std::array<uint16_t, 240> ui_case_lower_table = kCaseTables[0];
const std::array<uint16_t, 240> ui_case_upper_table = kCaseTables[1];

// Closing first means a repeated init leaves no descriptor open; the result is 0 even when a table
// fails to open.
int ui_charset_init(void) {
  CloseTable(g_gbk2uni);
  CloseTable(g_uni2gbk);
  g_gbk2uni = OpenTable("/var/res/gbk2uni.tbl", "UI: Unable to open GBK to Unicode look up table.\r\n");
  g_uni2gbk = OpenTable("/var/res/uni2gbk.tbl", "UI: Unable to open Unicode to GBK look up table.\r\n");
  return 0;
}

int ui_charset_exit(void) {
  CloseTable(g_gbk2uni);
  CloseTable(g_uni2gbk);
  return 0;
}

uint16_t ui_charset_convert(uint16_t code, int direction) {
  if (code <= 0x7F) return code;
  return ReadEntry(direction != 0 ? g_gbk2uni.load() : g_uni2gbk.load(), code);
}

// Example: bytes 0x41, 0xC4, 0xE3 give 0x41, then the table entry of 0xC4E3, then 0. Each input
// byte yields at most one code, so dst needs length + 1 entries; the result is 0 whatever the
// lookups return.
int ui_gbk_to_unicode(uint16_t* dst, const uint8_t* src, int length) {
  int n = 0;
  for (int i = 0; i < length;) {
    if (src[i] < 0x80) {
      dst[n++] = src[i++];
    } else if (i + 1 < length) {
      dst[n++] = ui_charset_convert(static_cast<uint16_t>(src[i] << 8 | src[i + 1]), 1);
      i += 2;
    } else {
      // A lead byte without its trail byte: no character.
      dst[n++] = 0;
      i += 1;
    }
  }
  dst[n] = 0;
  return 0;
}

int ui_unicode_to_gbk(uint8_t* dst, const uint32_t* src, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const uint16_t g = ui_charset_convert(static_cast<uint16_t>(src[i] & 0xFFFF), 0);
    // Codes above 0x7F are written high byte first; a failed lookup writes a single 0 byte into
    // the text, so dst needs up to 2 * count + 1 bytes.
    if (g > 0x7F) dst[n++] = static_cast<uint8_t>(g >> 8);
    dst[n++] = static_cast<uint8_t>(g);
  }
  dst[n] = 0;
  return 0;
}

uint16_t ui_unicode_toupper(uint16_t code) {
  for (int i = 0; ui_case_lower_table[i] != 0; ++i)
    if (ui_case_lower_table[i] == code) return ui_case_upper_table[i];
  return code;
}

int ui_utf8_sequence_length(const uint8_t* byte) {
  if (byte == nullptr) return 0;
  int n = 0;
  while (n < 8 && (*byte & (0x80 >> n)) != 0) ++n;
  return n;
}

int ui_utf8_to_ucs4(const char* text, uint32_t* dst, int count) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  const size_t length = strlen(text);
  size_t i = 0;
  int n = 0;
  dst[0] = 0;
  // count + 1 characters, as callers of this decoder size dst for.
  while (i < length && n < count + 1) {
    const int len = ui_utf8_sequence_length(p + i);
    if (len == 0) {
      dst[n++] = p[i++];
      continue;
    }
    // A continuation byte where a character should start, or 7 or 8 leading ones, ends decoding
    // with 0, though dst already holds the codes decoded so far.
    if (len == 1 || len > 6) return 0;
    // Keeps the payload bits of the lead byte: 0xC3 0xA9 gives 0xC3 & 0x1F = 0x03, then 0x03 << 6
    // | 0x29 = 0xE9.
    uint32_t cp = p[i] & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      // The terminator is not of the form 10xxxxxx: a cut sequence stops here.
      if ((p[i + k] & 0xC0) != 0x80) return 0;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    dst[n++] = cp;
    i += len;
  }
  dst[n] = 0;
  return n;
}
