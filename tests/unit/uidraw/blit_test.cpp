// Row converters and the converting, blending blit: the results of single
// pixels, and the unrolled word-wise loops against a plain per-pixel
// reference on random rows of odd widths at unaligned addresses.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "ui/ui_blit.h"

namespace {

// Reads a pixel of 2 or 4 bytes through memcpy, so the misaligned addresses used below are never
// dereferenced as words. The value starts at zero, so a 2-byte read leaves the upper half clear.
uint32_t Get(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  memcpy(&v, p, bytes);
  return v;
}
void Put(uint8_t* p, int bytes, uint32_t v) { memcpy(p, &v, bytes); }
// Format 11 takes four bytes per pixel and every other format takes two, which also sizes the
// reference buffers.
int Bytes(int format) { return format == 11 ? 4 : 2; }

// One source pixel onto one destination pixel.
uint32_t BlitOne(int src_format, int dst_format, int alpha, uint32_t s, uint32_t d) {
  // Four bytes fit a pixel of either size. The job is one pixel wide and high with stride 4 and
  // skip 0, so it converts exactly one pixel.
  uint8_t src[4], dst[4];
  Put(src, Bytes(src_format), s);
  Put(dst, Bytes(dst_format), d);
  ui_blit_job job = {src, 1, 1, 4, 0, dst, 1, 1, 4, 0, static_cast<uint8_t>(src_format),
                     static_cast<uint8_t>(dst_format), static_cast<uint8_t>(alpha)};
  ui_blit_convert(&job);
  return Get(dst, Bytes(dst_format));
}

// Worked case at alpha 128: (0xF800 & 0xF7DE) + (0x001F & 0xF7DE) = 0xF01E, halved gives 0x780F,
// and the shared low bits add 0. At alpha 64, 64 >> 3 = 8, so an all-set source over 0 gives a
// quarter of each channel, 0x39E7.
TEST(BlitConvert, SinglePixels) {
  const struct {
    int src_format, dst_format, alpha;
    uint32_t src, dst, want;
  } cases[] = {
      {7, 7, 128, 0xF800, 0x001F, 0x780F},
      {7, 7, 128, 0x0821, 0x0821, 0x0821},  // both lowest bits set: rounds up
      {7, 7, 255, 0x1234, 0xFFFF, 0x1234},
      {7, 7, 7, 0x1234, 0xFFFF, 0xFFFF},    // below 8: nothing
      {7, 7, 64, 0xFFFF, 0x0000, 0x39E7},   // a = 8 of 32
      {11, 7, 0, 0xFFFF0000, 0x1234, 0xF800},
      {11, 7, 0, 0x07FFFFFF, 0x1234, 0x1234},
      {11, 7, 0, 0x80FF0000, 0x0000, 0x7800},
      {11, 11, 0, 0x80800000, 0xFF0000FF, 0xFF80007F},
      // A source that is not premultiplied saturates instead of carrying.
      {11, 11, 0, 0x80FF0000, 0xFFFF0000, 0xFFFF0000},
      {7, 11, 0, 0xFFFF, 0, 0xFFFFFEFF},
      {7, 11, 0, 0x0000, 0, 0xFF000000},
      {5, 7, 0, 0xFFFF, 0x1234, 0x1234},  // no such pair
  };
  for (const auto& c : cases)
    EXPECT_EQ(BlitOne(c.src_format, c.dst_format, c.alpha, c.src, c.dst), c.want)
        << c.src_format << "->" << c.dst_format << " " << std::hex << c.src << " onto " << c.dst;
}

// The destination is 20 by 3 but the source only 10 by 2. The job's destination size is cut to the
// source's, and the skip becomes the stride minus 10 two-byte pixels, 20. Only the first byte of
// each pixel is checked.
TEST(BlitConvert, NarrowerSourceSetsTheDestinationSkip) {
  std::vector<uint8_t> src(10 * 2 * 2, 0xAB), dst(20 * 2 * 2, 0);
  ui_blit_job job = {src.data(), 10, 2, 20, 0, dst.data(), 20, 3, 40, 0, 7, 7, 255};
  ui_blit_convert(&job);
  EXPECT_EQ(job.dst_width, 10);
  EXPECT_EQ(job.dst_height, 2);
  EXPECT_EQ(job.dst_skip, 40 - 10 * 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(dst[y * 40 + 2 * x], x < 10 ? 0xAB : 0) << x << "," << y;
}

// --- Plain per-pixel reference -------------------------------------------------

uint32_t RefSpread(uint32_t p) { return (p | p << 16) & 0x07E0F81F; }
// Spreading moves green into the upper half, so every channel has zero bits above it. The
// difference times a (0 to 32), shifted by 5, then cannot spill into the next channel before the
// mask and the fold back to 16 bits.
uint32_t RefBlend565(uint32_t s, uint32_t d, uint32_t a) {
  const uint32_t xs = RefSpread(s), xd = RefSpread(d);
  const uint32_t x = (xd + (((xs - xd) * a) >> 5)) & 0x07E0F81F;
  return (x | x >> 16) & 0xFFFF;
}

// One pixel of each pair, written without unrolling. For 7 to 11, 0xFFFF gives blue 31*255/31 =
// 255 and green 7*255/63 + 56*255/63 = 28 + 226 = 254, hence 0xFFFFFEFF.
uint32_t RefPixel(int sf, int df, int alpha, uint32_t s, uint32_t d) {
  if (sf == 7 && df == 7) {
    if (alpha == 128) return (((s & 0xF7DE) + (d & 0xF7DE)) >> 1) + (s & d & 0x0821);
    if (alpha == 255) return s;
    if (alpha >= 8) return RefBlend565(s, d, alpha >> 3);
    return d;
  }
  if (sf == 11 && df == 7) {
    // The top five bits of the alpha byte give a weight from 0 to 31. At 0 the destination stays
    // and at 31 the converted source replaces it.
    const uint32_t a = s >> 27;
    const uint32_t s565 = ((s >> 8) & 0xF800) | ((s >> 5) & 0x07E0) | ((s >> 3) & 0x1F);
    if (a == 0) return d;
    if (a == 31) return s565;
    // Spreads the 32-bit source straight into the 565 layout, keeping the top 6 bits of green and
    // the top 5 of red and blue.
    const uint32_t xs = ((s & 0xFC00) << 11) | ((s >> 8) & 0xF800) | ((s >> 3) & 0x1F);
    const uint32_t xd = RefSpread(d);
    const uint32_t x = (xd + (((xs - xd) * a) >> 5)) & 0x07E0F81F;
    return (x | x >> 16) & 0xFFFF;
  }
  if (sf == 7 && df == 11) {
    const uint32_t lo = s & 0xFF, hi = s >> 8;
    const uint32_t b = (lo & 31) * 255 / 31, g = (lo >> 5) * 255 / 63 + (hi & 7) * 8 * 255 / 63;
    return 0xFF000000 | ((hi >> 3) * 255 / 31) << 16 | g << 8 | b;
  }
  // The remaining pair (11 to 11 in these tests) adds each source byte to the destination byte
  // scaled by 255 minus the source alpha, clamped at 255.
  uint32_t out = 0;
  const uint32_t f = 255 - (s >> 24);
  for (int sh = 0; sh < 32; sh += 8) {
    const uint32_t c = ((s >> sh) & 0xFF) + ((d >> sh) & 0xFF) * f / 255;
    out |= (c > 255 ? 255 : c) << sh;
  }
  return out;
}

TEST(BlitConvert, EqualsPlainReferenceOnRandomRows) {
  std::mt19937 rng(35);
  const struct {
    int sf, df, alpha;
  } pairs[] = {{7, 7, 128}, {7, 7, 200}, {7, 7, 255}, {7, 7, 3}, {11, 7, 0}, {7, 11, 0}, {11, 11, 0}};
  for (const auto& p : pairs)
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 17, 33}) {
      for (int misalign : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << p.sf << "->" << p.df << " alpha " << p.alpha << " width " << width
                                        << " offset " << misalign);
        const int height = 3, sb = Bytes(p.sf), db = Bytes(p.df);
        // The padding puts row starts at varying alignments and leaves gap bytes between rows.
        // Since want starts as a copy of dst, comparing whole buffers also proves that the gaps
        // and the 8 trailing bytes stay untouched.
        const int sstride = width * sb + 6, dstride = width * db + 10;
        std::vector<uint8_t> src(sstride * height + 8), dst(dstride * height + 8);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        for (auto& b : dst) b = static_cast<uint8_t>(rng());
        // Alpha bytes of every kind: transparent, opaque, in between.
        if (p.sf == 11)
          for (size_t i = 3 + misalign; i < src.size(); i += 4) src[i] = "\x00\xff\x80\x07\xf8"[rng() % 5];
        std::vector<uint8_t> want = dst;
        uint8_t* s0 = src.data() + misalign;
        // The source moves forward by misalign and the destination back from 3, so the two
        // pointers' alignments differ in most runs.
        uint8_t* d0 = dst.data() + (3 - misalign);
        uint8_t* w0 = want.data() + (3 - misalign);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const uint32_t s = Get(s0 + y * sstride + x * sb, sb);
            uint8_t* w = w0 + y * dstride + x * db;
            Put(w, db, RefPixel(p.sf, p.df, p.alpha, s, Get(w, db)));
          }
        ui_blit_job job = {s0, width, height, sstride, sstride - width * sb, d0, width, height,
                           dstride, dstride - width * db, static_cast<uint8_t>(p.sf), static_cast<uint8_t>(p.df),
                           static_cast<uint8_t>(p.alpha)};
        ui_blit_convert(&job);
        ASSERT_EQ(dst, want);
      }
    }
}

// --- Row converters ------------------------------------------------------------

TEST(RowConverters, ConvertRows) {
  const uint8_t bgr[6] = {0x10, 0x80, 0xF0, 0xFF, 0x00, 0x08};  // two B, G, R pixels
  const uint8_t bgra[8] = {0x10, 0x80, 0xF0, 0x55, 0xFF, 0x00, 0x08, 0xAA};
  const uint16_t rgb565[2] = {0xF800, 0x07FF};
  const struct {
    ui_row_converter fn;
    const void* src;
    int length;
    std::vector<uint8_t> want;
  } cases[] = {
      // The alpha byte stays 0, as callers expect of 24-bit rows.
      {ui_row_24_to_32, bgr, 6, {0x10, 0x80, 0xF0, 0x00, 0xFF, 0x00, 0x08, 0x00}},
      {ui_row_24_to_16, bgr, 6, {0x02, 0xF4, 0x1F, 0x08}},
      {ui_row_24_to_16_bgr, bgr, 6, {0x1E, 0x14, 0x01, 0xF8}},
      {ui_row_32_to_16, bgra, 8, {0x02, 0xF4, 0x1F, 0x08}},
      {ui_row_32_to_24, bgra, 8, {0x10, 0x80, 0xF0, 0xFF, 0x00, 0x08}},
      {ui_row_16_swap, rgb565, 4, {0x1F, 0x00, 0xE0, 0xFF}},
      {ui_row_16_to_24, rgb565, 4, {0x00, 0x00, 0xFF, 0xFF, 0xFE, 0x00}},
      {ui_row_24_to_8, bgr, 6, {0x03, 0x00}},
      {ui_row_32_to_8, bgra, 8, {0x10 | 0x10 | 0x07, 0xE0 | 0x00 | 0x00}},
      {ui_row_copy, bgr, 5, {0x10, 0x80, 0xF0, 0xFF, 0x00}},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // Four 0xEE sentinel bytes after the expected output catch writes past the last pixel. length
    // counts source bytes, so 6 means two 3-byte pixels.
    std::vector<uint8_t> out(cases[i].want.size() + 4, 0xEE);
    cases[i].fn(out.data(), cases[i].src, cases[i].length);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + cases[i].want.size()), cases[i].want) << "case " << i;
    EXPECT_EQ(out[cases[i].want.size()], 0xEE) << "case " << i << " wrote past its pixels";
  }
}

// The first argument is the destination's bytes per pixel and the second the source's, as (4, 3)
// yielding 24-to-32 shows. A zero on either side yields null.
TEST(RowConverters, Tables) {
  EXPECT_EQ(ui_row_converter_get(4, 3), ui_row_24_to_32);
  EXPECT_EQ(ui_row_converter_get(2, 2), ui_row_copy);
  EXPECT_EQ(ui_row_converter_get_bgr(2, 2), ui_row_16_swap);
  EXPECT_EQ(ui_row_converter_get(2, 3), ui_row_24_to_16);
  EXPECT_EQ(ui_row_converter_get_bgr(2, 3), ui_row_24_to_16_bgr);
  EXPECT_EQ(ui_row_converter_get(0, 2), nullptr);
  EXPECT_EQ(ui_row_converter_get(2, 0), nullptr);
  // "None" entries exist and write nothing.
  ui_row_converter none = ui_row_converter_get(4, 2);
  ASSERT_NE(none, nullptr);
  uint8_t out[4] = {1, 2, 3, 4};
  const uint8_t src[2] = {9, 9};
  none(out, src, 2);
  EXPECT_EQ(out[0], 1);
}

}  // namespace
