// Row converters and the converting, blending blit.  The blends work on
// RGB565 pixels in "spread" form (green moved to bits 26-21 so that the
// three channels can be scaled in one 32-bit multiply) and process two
// 16-bit pixels per 32-bit word or four to eight pixels per loop pass.
// Loads and stores go through memcpy so rows may start at any address.
#include "ui/ui_blit.h"

#include <string.h>

#include <array>

#include "ui/ui_device.h"
#include "ui/ui_pixel_format.h"

namespace {

// --- RGB565 expansion tables ------------------------------------------------

// The two halves of the green field are scaled apart, so full green reads
// back 0xFE.
constexpr uint32_t B8(uint32_t lo) { return (lo & 31) * 255 / 31; }
// Green's low three bits sit at the top of the low byte, and GL scales them as if they were the
// whole 6-bit field over 0 ... 63, so they add at most 7 * 255 / 63 = 28.
constexpr uint32_t GL(uint32_t lo) { return (lo >> 5) * 255 / 63; }
constexpr uint32_t R8(uint32_t hi) { return (hi >> 3) * 255 / 31; }
// The high byte's low three bits are green's top three, and times 8 puts them at their weight in
// the 6-bit field: at most 56 * 255 / 63 = 226, and 226 + 28 gives the 0xFE noted above.
constexpr uint32_t GH(uint32_t hi) { return (hi & 7) * 8 * 255 / 63; }

// Entry 2v holds the ARGB8888 channels that a low byte v gives, and entry 2v + 1 those of a high
// byte v with alpha 0xFF. Only green appears in both entries, and its two parts sum to at most
// 254, so adding the two entries never carries between channels.
constexpr std::array<uint32_t, 512> MakeArgbLut() {
  std::array<uint32_t, 512> t{};
  for (uint32_t v = 0; v < 256; ++v) {
    t[2 * v] = B8(v) | GL(v) << 8;
    t[2 * v + 1] = 0xFF000000u | R8(v) << 16 | GH(v) << 8;
  }
  return t;
}
// The same split in RGBA8888 order: red in the top byte, then green and blue, with alpha 0xFF in
// the lowest byte of the low-byte entry.
constexpr std::array<uint32_t, 512> MakeRgbaLut() {
  std::array<uint32_t, 512> t{};
  for (uint32_t v = 0; v < 256; ++v) {
    t[2 * v] = B8(v) << 8 | GL(v) << 16 | 0xFF;
    t[2 * v + 1] = R8(v) << 24 | GH(v) << 16;
  }
  return t;
}

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
void Store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Worked number: 0xFFFF looks up entries 510 and 511, and their sum is 0xFFFFFEFF.
uint32_t Expand565(uint16_t p) { return ui_rgb565_argb8888_lut[2 * (p & 0xFF)] + ui_rgb565_argb8888_lut[2 * (p >> 8) + 1]; }

}  // namespace

const std::array<uint32_t, 512> ui_rgb565_argb8888_lut = MakeArgbLut();
const std::array<uint32_t, 512> ui_rgb565_rgba8888_lut = MakeRgbaLut();

// --- Row converters ----------------------------------------------------------

void ui_row_copy(void* dst, const void* src, int length) {
  if (length > 0) memcpy(dst, src, static_cast<size_t>(length));
}

// Here and in each converter below, length counts source bytes, and a trailing partial pixel is
// ignored; each output byte here is the third source byte's top two bits.
void ui_row_24_to_8(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 3; i < n; ++i) d[i] = static_cast<uint8_t>(s[3 * i + 2] >> 6);
}

// Packs byte 0's top three bits into bits 7-5, byte 1's top two into bits 4-3 and byte 2's top
// three into bits 2-0; byte 3 is dropped.
void ui_row_32_to_8(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 4; i < n; ++i) {
    const uint8_t* p = s + 4 * i;
    d[i] = static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0xC0) >> 3 | p[2] >> 5);
  }
}

// Byte 2's top five bits go to 15-11, byte 1's top six to 10-5 and byte 0's top five to 4-0; the
// BGR variant below swaps the roles of bytes 0 and 2.
void ui_row_24_to_16(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 3; i < n; ++i) {
    const uint8_t* p = s + 3 * i;
    Store16(d + 2 * i, static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3));
  }
}

void ui_row_24_to_16_bgr(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 3; i < n; ++i) {
    const uint8_t* p = s + 3 * i;
    Store16(d + 2 * i, static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3));
  }
}

// The same packing as ui_row_24_to_16, taken from 4-byte pixels; the fourth byte is ignored.
void ui_row_32_to_16(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 4; i < n; ++i) {
    const uint8_t* p = s + 4 * i;
    Store16(d + 2 * i, static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3));
  }
}

// Swaps the 5-bit fields at bits 0-4 and 11-15 and keeps the 6-bit middle field; the cast drops
// what p << 11 pushes past bit 15, so 0xF800 becomes 0x001F.
void ui_row_16_swap(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 2; i < n; ++i) {
    const uint32_t p = Load16(s + 2 * i);
    Store16(d + 2 * i, static_cast<uint16_t>(p << 11 | (p & 0x07E0) | p >> 11));
  }
}

// Keeps the first three bytes of each 4-byte pixel.
void ui_row_32_to_24(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 4; i < n; ++i) memcpy(d + 3 * i, s + 4 * i, 3);
}

// The alpha byte written is 0: on an ARGB8888 target the converted row is
// fully transparent.  That is this converter's defined result and is kept
// as it stands.
void ui_row_24_to_32(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 3; i < n; ++i) {
    memcpy(d + 4 * i, s + 3 * i, 3);
    d[4 * i + 3] = 0;
  }
}

// Output bytes B, G, R (the 3-byte pixel layout), channel values of the
// RGBA expansion table.
void ui_row_16_to_24(void* dst, const void* src, int length) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (int i = 0, n = length / 2; i < n; ++i) {
    // Byte 2i indexes the low-byte half of the table and byte 2i + 1 its high-byte half; the sum
    // holds all three channels.
    const uint32_t v = ui_rgb565_rgba8888_lut[2 * s[2 * i]] + ui_rgb565_rgba8888_lut[2 * s[2 * i + 1] + 1];
    d[3 * i] = static_cast<uint8_t>(v >> 8);
    d[3 * i + 1] = static_cast<uint8_t>(v >> 16);
    d[3 * i + 2] = static_cast<uint8_t>(v >> 24);
  }
}

// Chosen for pairs with no conversion: the destination row is left as it was.
void ui_row_none(void*, const void*, int) {}

namespace {

using ConverterTable = ui_row_converter[5][5];
// Indexed [destination bytes][source bytes] for 1 ... 4 bytes per pixel. Row and column 0 are
// null, and ui_row_none fills the pairs that are not converted, e.g. a 1-byte source to any wider
// pixel.
constexpr ConverterTable kConverters = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, ui_row_copy, ui_row_none, ui_row_24_to_8, ui_row_32_to_8},
    {nullptr, ui_row_none, ui_row_copy, ui_row_24_to_16, ui_row_32_to_16},
    {nullptr, ui_row_none, ui_row_16_to_24, ui_row_copy, ui_row_32_to_24},
    {nullptr, ui_row_none, ui_row_none, ui_row_24_to_32, ui_row_copy},
};
// Differs from kConverters only for 2-byte destinations: 2-byte sources get their outer fields
// swapped, and 3-byte sources use the swapped packing.
constexpr ConverterTable kConvertersBgr = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, ui_row_copy, ui_row_none, ui_row_24_to_8, ui_row_32_to_8},
    {nullptr, ui_row_none, ui_row_16_swap, ui_row_24_to_16_bgr, ui_row_32_to_16},
    {nullptr, ui_row_none, ui_row_16_to_24, ui_row_copy, ui_row_32_to_24},
    {nullptr, ui_row_none, ui_row_none, ui_row_24_to_32, ui_row_copy},
};

// Keeps both indexes inside the 5 x 5 tables; outside that range the getters return null instead
// of reading past them.
bool InTable(int dst_bytes, int src_bytes) { return dst_bytes >= 0 && dst_bytes < 5 && src_bytes >= 0 && src_bytes < 5; }

}  // namespace

ui_row_converter ui_row_converter_get(int dst_bytes, int src_bytes) {
  return InTable(dst_bytes, src_bytes) ? kConverters[dst_bytes][src_bytes] : nullptr;
}

ui_row_converter ui_row_converter_get_bgr(int dst_bytes, int src_bytes) {
  return InTable(dst_bytes, src_bytes) ? kConvertersBgr[dst_bytes][src_bytes] : nullptr;
}

// --- Blends --------------------------------------------------------------------

namespace {

// Blue stays in bits 0-4 and red in bits 11-15, while green moves to bits 21-26. A channel times a
// factor in 0 ... 31 then stays inside its field plus the empty bits above it.
constexpr uint32_t kSpreadMask = 0x07E0F81F;
// p | p << 16 puts a copy of the pixel in the high half, and from that copy the mask keeps only
// green.
uint32_t Spread(uint32_t p) { return (p | p << 16) & kSpreadMask; }
// Folds green back down to bits 5-10; a masked spread value has nothing else above bit 15.
uint16_t Unspread(uint32_t x) { return static_cast<uint16_t>((x | x >> 16) & 0xFFFF); }
// a in 0 ... 31; the difference wraps and the mask drops the borrow.
uint32_t BlendSpread(uint32_t xs, uint32_t xd, uint32_t a) { return (xd + (((xs - xd) * a) >> 5)) & kSpreadMask; }

// Channel-wise average of two (or, word-wise, two pairs of) RGB565 pixels,
// rounding up only when both lowest bits are set.  Each side is halved
// before the sum so that the upper pixel of a word cannot carry out.
uint32_t Half(uint32_t s, uint32_t d, uint32_t mask, uint32_t low) {
  // Blue example: 3 and 1 give 1 + 0 + 1 = 2, while 3 and 2 give 1 + 1 + 0 = 2. The mask clears
  // each channel's lowest bit, so the shift cannot move the upper pixel's bit 16 into the lower
  // pixel's bit 15.
  return ((s & mask) >> 1) + ((d & mask) >> 1) + (s & d & low);
}

// Used only for alpha 128: an even mix of source and destination, a pair of pixels per 32-bit
// word, with a trailing odd pixel done on its own.
void BlitRgb565Half(const ui_blit_job& j) {
  const uint8_t* s = j.src;
  uint8_t* d = j.dst;
  for (int y = 0; y < j.dst_height; ++y) {
    int x = 0;
    for (; x + 2 <= j.dst_width; x += 2, s += 4, d += 4)
      Store32(d, Half(Load32(s), Load32(d), 0xF7DEF7DEu, 0x08210821u));
    if (x < j.dst_width) {
      Store16(d, static_cast<uint16_t>(Half(Load16(s), Load16(d), 0xF7DE, 0x0821)));
      s += 2;
      d += 2;
    }
    // The skips move from the end of the blitted part of a row to the start of the next row.
    s += j.src_skip;
    d += j.dst_skip;
  }
}

void BlitRgb565Alpha(const ui_blit_job& j) {
  // Alpha 0 ... 255 becomes a factor of 0 ... 31; 255 gives 31, so this blend always keeps 1/32 of
  // the destination.
  const uint32_t a = j.alpha >> 3;
  const uint8_t* s = j.src;
  uint8_t* d = j.dst;
  for (int y = 0; y < j.dst_height; ++y) {
    int x = 0;
    for (; x + 2 <= j.dst_width; x += 2, s += 4, d += 4) {
      const uint32_t sw = Load32(s), dw = Load32(d);
      // Each 16-bit half of the word is spread and blended on its own, because the spread form of
      // one pixel already fills 32 bits.
      const uint32_t lo = Unspread(BlendSpread(Spread(sw & 0xFFFF), Spread(dw & 0xFFFF), a));
      const uint32_t hi = Unspread(BlendSpread(Spread(sw >> 16), Spread(dw >> 16), a));
      Store32(d, lo | hi << 16);
    }
    if (x < j.dst_width) {
      Store16(d, Unspread(BlendSpread(Spread(Load16(s)), Spread(Load16(d)), a)));
      s += 2;
      d += 2;
    }
    s += j.src_skip;
    d += j.dst_skip;
  }
}

// Chooses by alpha: 128 takes the halving path, 255 a plain row copy, and other values from 8 up
// the 5-bit blend. Below 8 the factor would be 0, so the destination is left as it is.
void BlitRgb565Rgb565(const ui_blit_job& j) {
  if (j.alpha == 128) {
    BlitRgb565Half(j);
  } else if (j.alpha == 255) {
    const uint8_t* s = j.src;
    uint8_t* d = j.dst;
    const size_t row = static_cast<size_t>(j.dst_width) * 2;
    for (int y = 0; y < j.dst_height; ++y, s += row + j.src_skip, d += row + j.dst_skip) memcpy(d, s, row);
  } else if (j.alpha >= 8) {
    BlitRgb565Alpha(j);
  }
}

// One ARGB8888 source pixel onto one RGB565 pixel by its alpha's top five
// bits.
void ArgbOver565(uint32_t s, uint8_t* d) {
  // Only the alpha byte's top five bits count: alpha below 8 skips the pixel, and 248 or more
  // stores the source's RGB565 value without blending.
  const uint32_t a = s >> 27;
  if (a == 0) return;
  if (a == 31) {
    Store16(d, static_cast<uint16_t>(((s >> 8) & 0xF800) | ((s >> 5) & 0x07E0) | ((s >> 3) & 0x1F)));
    return;
  }
  // Builds the spread form straight from the 8-bit channels: green bits 15-10 go to 26-21, red
  // bits 23-19 to 15-11 and blue bits 7-3 to 4-0.
  const uint32_t xs = ((s & 0xFC00) << 11) | ((s >> 8) & 0xF800) | ((s >> 3) & 0x1F);
  Store16(d, Unspread(BlendSpread(xs, Spread(Load16(d)), a)));
}

void BlitArgb8888Rgb565(const ui_blit_job& j) {
  const uint8_t* s = j.src;
  uint8_t* d = j.dst;
  for (int y = 0; y < j.dst_height; ++y) {
    // The width modulo 4 is done first, one pixel at a time, and the rest four pixels per pass;
    // each pixel advances 4 source bytes and 2 destination bytes.
    for (int r = j.dst_width % 4; r > 0; --r, s += 4, d += 2) ArgbOver565(Load32(s), d);
    for (int n = j.dst_width / 4; n > 0; --n, s += 16, d += 8) {
      ArgbOver565(Load32(s), d);
      ArgbOver565(Load32(s + 4), d + 2);
      ArgbOver565(Load32(s + 8), d + 4);
      ArgbOver565(Load32(s + 12), d + 6);
    }
    s += j.src_skip;
    d += j.dst_skip;
  }
}

void BlitRgb565Argb8888(const ui_blit_job& j) {
  const uint8_t* s = j.src;
  uint8_t* d = j.dst;
  for (int y = 0; y < j.dst_height; ++y) {
    // The width modulo 8 is done first, one pixel at a time, then eight pixels per pass; each
    // pixel advances 2 source bytes and 4 destination bytes.
    for (int r = j.dst_width % 8; r > 0; --r, s += 2, d += 4) Store32(d, Expand565(Load16(s)));
    for (int n = j.dst_width / 8; n > 0; --n, s += 16, d += 32)
      for (int k = 0; k < 8; ++k) Store32(d + 4 * k, Expand565(Load16(s + 2 * k)));
    s += j.src_skip;
    d += j.dst_skip;
  }
}

// Source over destination for premultiplied sources.  Each channel is
// clamped at 255: a source that is not premultiplied would otherwise carry
// into the next channel.
uint32_t OverChannel(uint32_t s, uint32_t d, uint32_t f, int shift) {
  // Example with source alpha 128 (f = 127): channel 100 over 200 gives 100 + 200 * 127 / 255 =
  // 199, and the alpha channel over an opaque destination gives 128 + 127 = 255.
  const uint32_t c = ((s >> shift) & 0xFF) + ((d >> shift) & 0xFF) * f / 255;
  return (c > 255 ? 255 : c) << shift;
}
uint32_t ArgbOver(uint32_t s, uint32_t d) {
  // f is the share of the destination that the source alpha leaves, and it applies to all four
  // channels, alpha included.
  const uint32_t f = 255 - (s >> 24);
  return OverChannel(s, d, f, 24) | OverChannel(s, d, f, 16) | OverChannel(s, d, f, 8) | OverChannel(s, d, f, 0);
}

void BlitArgb8888Argb8888(const ui_blit_job& j) {
  for (int y = 0; y < j.dst_height; ++y) {
    // Rows are found from the strides, so this blend does not use src_skip or dst_skip.
    const uint8_t* s = j.src + static_cast<ptrdiff_t>(y) * j.src_stride;
    uint8_t* d = j.dst + static_cast<ptrdiff_t>(y) * j.dst_stride;
    for (int x = 0; x < j.dst_width; ++x) Store32(d + 4 * x, ArgbOver(Load32(s + 4 * x), Load32(d + 4 * x)));
  }
}

}  // namespace

// Clips the width to the smaller of the two and recomputes the skip of the side that was cut. It
// then clips the destination height to the source's and dispatches on the format pair; a
// non-positive size or an unhandled pair does nothing.
void ui_blit_convert(ui_blit_job* job) {
  if (job == nullptr) return;
  // Example: a source 100 pixels wide onto a destination 80 wide, with a 4-byte source format and
  // a stride of 400, sets src_width to 80 and src_skip to 400 - 320 = 80. The side that was not
  // cut keeps the skip its caller set.
  if (job->src_width < job->dst_width) {
    job->dst_width = job->src_width;
    job->dst_skip = job->dst_stride - job->dst_width * ui_pixel_format_bytes(job->dst_format);
  } else if (job->dst_width < job->src_width) {
    job->src_width = job->dst_width;
    job->src_skip = job->src_stride - job->dst_width * ui_pixel_format_bytes(job->src_format);
  }
  if (job->src_height < job->dst_height) job->dst_height = job->src_height;
  if (job->dst_width <= 0 || job->dst_height <= 0) return;
  // The source format goes in the high byte and the destination format in the low byte, and the
  // result is matched against the four handled pairs.
  const int pair = job->src_format << 8 | job->dst_format;
  switch (pair) {
    case 7 << 8 | 7: BlitRgb565Rgb565(*job); break;
    case 7 << 8 | 11: BlitRgb565Argb8888(*job); break;
    case 11 << 8 | 7: BlitArgb8888Rgb565(*job); break;
    case 11 << 8 | 11: BlitArgb8888Argb8888(*job); break;
    default: break;
  }
}
