// Frame-buffer pixel access: one table per pixel format, reading and writing
// the current display's frame buffer directly.  Pixel (x, y) lies at
// framebuffer + y * stride + x * bytes per pixel; runs pack the colour once
// and store it in a loop.  The mono table addresses pages of eight rows.
#include "ui/ui_display.h"
#include "ui/ui_fb_ops.h"
#include "ui/ui_pixel.h"

void ui_pixel_fill(uint8_t* p, int bytes, uint32_t value, int count) {
  if (count <= 0) return;
  if (bytes == 1) {
    memset(p, static_cast<uint8_t>(value), static_cast<size_t>(count));
    return;
  }
  if (bytes == 3) {
    for (int i = 0; i < count; ++i) ui_pixel_store(p + static_cast<size_t>(i) * 3, 3, value);
    return;
  }
  // 2- and 4-byte pixels: 32 bytes of the repeated value per store.
  const uint64_t word = bytes == 2 ? (value & 0xFFFFu) * 0x0001000100010001ull : (value * 0x0000000100000001ull);
  const uint64_t block[4] = {word, word, word, word};
  size_t n = static_cast<size_t>(count) * bytes;
  for (; n >= 32; n -= 32, p += 32) memcpy(p, block, 32);
  memcpy(p, block, n);
}

namespace {

// Pack and unpack rules of one colour format, with its pixel size.
template <int Bytes, uint32_t (*Pack)(ui_color), ui_color (*Unpack)(uint32_t)>
struct FbFormat {
  static uint8_t* At(int x, int y) {
    const ui_display* d = ui_display_get();
    return static_cast<uint8_t*>(d->framebuffer) + static_cast<ptrdiff_t>(y) * d->stride +
           static_cast<ptrdiff_t>(x) * Bytes;
  }
  static void SetPixel(const ui_color* c, int x, int y) { ui_pixel_store(At(x, y), Bytes, Pack(*c)); }
  static void GetPixel(ui_color* c, int x, int y) { *c = Unpack(ui_pixel_load(At(x, y), Bytes)); }
  static void HLine(const ui_color* c, int x1, int x2, int y) { ui_pixel_fill(At(x1, y), Bytes, Pack(*c), x2 - x1); }
  static void VLine(const ui_color* c, int x, int y1, int y2) {
    const uint32_t v = Pack(*c);
    const int stride = ui_display_get()->stride;
    uint8_t* p = At(x, y1);
    for (int y = y1; y < y2; ++y, p += stride) ui_pixel_store(p, Bytes, v);
  }
  static constexpr ui_pixel_ops kOps = {SetPixel, GetPixel, HLine, VLine, nullptr};
};

// The row copy shared by the colour tables: native pixels copied unchanged.
void CopyRow(const void* src, int x1, int x2, int y) {
  if (x2 <= x1) return;
  const ui_display* d = ui_display_get();
  const int bytes = (d->bpp + 7) / 8;
  memcpy(static_cast<uint8_t*>(d->framebuffer) + static_cast<ptrdiff_t>(y) * d->stride +
             static_cast<ptrdiff_t>(x1) * bytes,
         src, static_cast<size_t>(x2 - x1) * bytes);
}

uint32_t Pack4444(ui_color c) { return ui_pack_argb4444(c); }
uint32_t Pack1555(ui_color c) { return ui_pack_argb1555(c); }
uint32_t Pack565(ui_color c) { return ui_pack_rgb565(c); }
uint32_t PackBgr565(ui_color c) { return ui_pack_bgr565(c); }
uint32_t PackWord(ui_color c) { return c; }
ui_color UnpackWord(uint32_t v) { return v; }

template <typename F>
constexpr ui_pixel_ops WithCopyRow() {
  ui_pixel_ops ops = F::kOps;
  ops.copy_row = CopyRow;
  return ops;
}

// Mono: the frame-buffer address holds one page pointer per eight rows;
// pixel (x, y) is bit y % 8 of byte x of page y / 8.  A set bit shows black;
// only exactly white clears it.
uint8_t* MonoByte(int x, int y, uint8_t* bit) {
  uint8_t** pages = static_cast<uint8_t**>(ui_display_get()->framebuffer);
  *bit = static_cast<uint8_t>(1u << (y & 7));
  return pages[y >> 3] + x;
}
void MonoStore(bool black, int x, int y) {
  uint8_t bit;
  uint8_t* p = MonoByte(x, y, &bit);
  *p = black ? (*p | bit) : (*p & ~bit);
}
void MonoSetPixel(const ui_color* c, int x, int y) { MonoStore(*c != 0xFFFFFFFFu, x, y); }
void MonoGetPixel(ui_color* c, int x, int y) {
  uint8_t bit;
  *c = (*MonoByte(x, y, &bit) & bit) ? 0xFF000000u : 0xFFFFFFFFu;
}
void MonoHLine(const ui_color* c, int x1, int x2, int y) {
  for (int x = x1; x < x2; ++x) MonoStore(*c != 0xFFFFFFFFu, x, y);
}
void MonoVLine(const ui_color* c, int x, int y1, int y2) {
  for (int y = y1; y < y2; ++y) MonoStore(*c != 0xFFFFFFFFu, x, y);
}
// The source row holds one bit per column, least significant bit first,
// indexed by the absolute column.
void MonoCopyRow(const void* src, int x1, int x2, int y) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  for (int x = x1; x < x2; ++x) MonoStore((s[x >> 3] >> (x & 7)) & 1, x, y);
}

}  // namespace

const ui_pixel_ops _framebuffer_mono_ops = {MonoSetPixel, MonoGetPixel, MonoHLine, MonoVLine, MonoCopyRow};
const ui_pixel_ops _framebuffer_argb444_ops = WithCopyRow<FbFormat<2, Pack4444, ui_unpack_argb4444>>();
const ui_pixel_ops _framebuffer_argb555_ops = WithCopyRow<FbFormat<2, Pack1555, ui_unpack_argb1555>>();
const ui_pixel_ops _framebuffer_rgb565_ops = WithCopyRow<FbFormat<2, Pack565, ui_unpack_rgb565>>();
const ui_pixel_ops _framebuffer_rgb565p_ops = WithCopyRow<FbFormat<2, PackBgr565, ui_unpack_bgr565>>();
const ui_pixel_ops _framebuffer_rgb888_ops = WithCopyRow<FbFormat<3, ui_pack_rgb888, ui_unpack_rgb888>>();
const ui_pixel_ops _framebuffer_argb888_ops = WithCopyRow<FbFormat<4, PackWord, UnpackWord>>();

const ui_pixel_ops* ui_framebuffer_ops_select(int format) {
  switch (format) {
    case 0: return &_framebuffer_mono_ops;
    case 5: return &_framebuffer_argb444_ops;
    case 6: return &_framebuffer_argb555_ops;
    case 7: return &_framebuffer_rgb565_ops;
    case 8: return &_framebuffer_rgb565p_ops;
    case 10: return &_framebuffer_rgb888_ops;
    case 11: return &_framebuffer_argb888_ops;
    default: return nullptr;
  }
}
