// Pixel access of the display: the frame-buffer tables write the display's
// memory in each format's packing, the per-pixel tables hand native values
// to a device's own operations.
#include <gtest/gtest.h>

#include <vector>

#include "ui/ui_pixel_format.h"
#include "ui/ui_device.h"
#include "ui/ui_display.h"
#include "ui/ui_fb_ops.h"
#include "ui/ui_pixel.h"

namespace {

// A display of format over a zeroed frame buffer of w x h pixels.
class FrameBuffer {
 public:
  // Sizes the buffer from the format's byte count plus 8 spare bytes, then points the global
  // display at it with a stride of w * bytes, so a 4x3 frame in a 2-byte format has a stride of 8.
  // The table is selected only after the display is filled in, so the test works through the same
  // global state the drawing code reads.
  FrameBuffer(int format, int w, int h) : bytes_(ui_pixel_format_bytes(format)), mem_(w * h * bytes_ + 8, 0) {
    ui_display_init();
    ui_display* d = ui_display_get();
    d->format = static_cast<uint8_t>(format);
    d->bpp = static_cast<uint8_t>(ui_pixel_format_bits(format));
    d->width = static_cast<uint16_t>(w);
    d->height = static_cast<uint16_t>(h);
    d->stride = static_cast<uint16_t>(w * bytes_);
    d->framebuffer = mem_.data();
    ops_ = ui_framebuffer_ops_select(format);
  }
  // Resets the global display so no later test sees a frame-buffer pointer into this freed vector.
  ~FrameBuffer() { ui_display_init(); }
  const ui_pixel_ops* ops() const { return ops_; }
  // Reads through the display's stride, so it is only meaningful while this object's buffer is the
  // one installed in the display.
  uint32_t At(int x, int y) const {
    return ui_pixel_load(&mem_[y * ui_display_get()->stride + x * bytes_], bytes_);
  }
  uint8_t* data() { return mem_.data(); }

 private:
  int bytes_;
  std::vector<uint8_t> mem_;
  const ui_pixel_ops* ops_;
};

// One format's expected storage of a colour: stored is the raw value at the pixel, and unpacked is
// what get_pixel returns for it.
struct PackCase {
  int format;
  ui_color color;  // packed and stored
  uint32_t stored;
  uint32_t loaded;    // stored value read back ...
  ui_color unpacked;  // ... as this colour
};

TEST(FramebufferOps, PackAndUnpackByFormat) {
  // Format 7 keeps the top 5, 6 and 5 bits, so 0xff808080 stores as 0x8000 | 0x0400 | 0x0010 =
  // 0x8410. Format 8 swaps red and blue, so 0xffff0000 gives 0x001f. Format 6 sets its top bit
  // only for alpha 0x80 and above: 0x80ff0000 gives 0xfc00, 0x7fffffff gives 0x7fff. Format 10
  // drops alpha and reads back opaque.
  const PackCase cases[] = {
      {7, 0xff808080, 0x8410, 0x8410, 0x00838183},
      {7, 0xffffffff, 0xffff, 0xffff, 0x00ffffff},
      {8, 0xffff0000, 0x001f, 0x001f, 0x00ff0000},
      {5, 0xff88cc44, 0xf8c4, 0xf8c4, 0xff88cc44},
      {6, 0x80ff0000, 0xfc00, 0xfc00, 0xffff0000},
      {6, 0x7fffffff, 0x7fff, 0x7fff, 0x00ffffff},
      {10, 0xab123456, 0x123456, 0x123456, 0xff123456},
      {11, 0x12345678, 0x12345678, 0x12345678, 0x12345678},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.format);
    FrameBuffer fb(c.format, 4, 3);
    ASSERT_NE(fb.ops(), nullptr);
    fb.ops()->set_pixel(&c.color, 1, 2);
    EXPECT_EQ(fb.At(1, 2), c.stored);
    // A neighbour in the same row stays 0, so a store writes only its own bytes.
    EXPECT_EQ(fb.At(0, 2), 0u);
    ui_color back = 0;
    fb.ops()->get_pixel(&back, 1, 2);
    EXPECT_EQ(back, c.unpacked);
  }
}

// Pack, unpack and pack again gives the same stored value in every format
// of the displays in use.
TEST(FramebufferOps, RoundTripKeepsStoredValues) {
  for (int format : {5, 6, 7, 11}) {
    SCOPED_TRACE(format);
    FrameBuffer fb(format, 1, 1);
    // Formats 5, 6 and 7 walk every 16-bit value; format 11 samples one value in seven, spread
    // over 32 bits by the multiply below.
    for (uint32_t v = 0; v < 0x10000; v += format == 11 ? 7 : 1) {
      const uint32_t stored = format == 11 ? v * 0x9E3779B1u : v;
      ui_pixel_store(fb.data(), ui_pixel_format_bytes(format), stored);
      ui_color c;
      fb.ops()->get_pixel(&c, 0, 0);
      fb.ops()->set_pixel(&c, 0, 0);
      // RGB565 has no alpha: its unpacked colour has alpha 0 and packs back.
      ASSERT_EQ(fb.At(0, 0), stored) << std::hex << stored;
    }
  }
}

TEST(FramebufferOps, RunsAndRows) {
  FrameBuffer fb(6, 8, 4);
  const ui_color c = 0xffffffff;
  // x2 is exclusive: a run from 3 to 3 covers nothing, and 2..5 below fills columns 2 to 4.
  fb.ops()->hline(&c, 3, 3, 0);  // empty run
  for (int x = 0; x < 8; ++x) EXPECT_EQ(fb.At(x, 0), 0u);
  fb.ops()->hline(&c, 2, 5, 1);
  // The vertical run covers rows 1 to 3, its end row excluded as for x.
  fb.ops()->vline(&c, 7, 1, 4);
  const uint16_t row[3] = {0x1111, 0x2222, 0x3333};
  // Copies three native values to columns 0..2 of row 3, taking x1, x2 and then y.
  fb.ops()->copy_row(row, 0, 3, 3);
  const char* expect[] = {"........", "..###..#", ".......#", "ABC....#"};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const char e = expect[y][x];
      // '#' is white in format 6 (0xffff), '.' is untouched zero, and A, B, C stand for 0x1111,
      // 0x2222 and 0x3333.
      const uint32_t want = e == '#' ? 0xffff : e == '.' ? 0 : (e - 'A' + 1) * 0x1111u;
      EXPECT_EQ(fb.At(x, y), want) << x << "," << y;
    }
}

TEST(FramebufferOps, RGB888TakesThreeBytesPerPixel) {
  FrameBuffer fb(10, 4, 1);
  const ui_color c = 0xff123456;
  fb.ops()->hline(&c, 1, 3, 0);
  const uint8_t want[] = {0, 0, 0, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 0, 0, 0};
  // Bytes go blue, green, red from the lowest address with no padding byte, so pixel 1 starts at
  // byte 3.
  EXPECT_EQ(std::vector<uint8_t>(fb.data(), fb.data() + 12), std::vector<uint8_t>(want, want + 12));
}

TEST(FramebufferOps, MonoPagesOfEightRows) {
  ui_display_init();
  uint8_t page0[4] = {}, page1[4] = {};
  uint8_t* pages[2] = {page0, page1};
  // In format 0 the frame buffer is an array of page pointers. Each page holds eight rows, with
  // row y in bit y % 8 of byte x of page y / 8, so (1, 9) is bit 1 of page1[1].
  ui_display_get()->framebuffer = pages;
  const ui_pixel_ops* ops = ui_framebuffer_ops_select(0);
  const ui_color almost_white = 0xfeffffff, w = 0xffffffff;
  ops->set_pixel(&almost_white, 1, 9);  // only exactly white clears
  EXPECT_EQ(page1[1], 0x02);
  // Any colour other than exact white sets the bit, so rows 0..2 set bits 0 to 2.
  ops->vline(&almost_white, 2, 0, 3);
  EXPECT_EQ(page0[2], 0x07);
  ops->set_pixel(&w, 2, 1);
  EXPECT_EQ(page0[2], 0x05);
  ui_color c;
  // A clear bit reads back as white and a set bit as opaque black.
  ops->get_pixel(&c, 2, 1);
  EXPECT_EQ(c, 0xffffffffu);
  ops->get_pixel(&c, 2, 2);
  EXPECT_EQ(c, 0xff000000u);
  const uint8_t src[1] = {0x09};  // columns 0 and 3, least significant bit first
  // Writes columns 0..3 of row 8, bit 0 of each page1 byte, setting or clearing each from src.
  ops->copy_row(src, 0, 4, 8);
  EXPECT_EQ(page1[0], 0x01);
  EXPECT_EQ(page1[1], 0x02);  // cleared bit 0, kept bit 1
  EXPECT_EQ(page1[3], 0x01);
  ui_display_init();
}

TEST(FramebufferOps, SelectionByFormat) {
  EXPECT_EQ(ui_framebuffer_ops_select(6), &_framebuffer_argb555_ops);
  EXPECT_EQ(ui_framebuffer_ops_select(8), &_framebuffer_rgb565p_ops);
  // Formats without a frame-buffer table, negative ones included, give null.
  for (int f : {1, 2, 3, 4, 9, 12, -1}) EXPECT_EQ(ui_framebuffer_ops_select(f), nullptr) << f;
  EXPECT_EQ(ui_pixel_ops_select(7), &_pixel_rgb565_ops);
  for (int f : {5, 6, 11}) EXPECT_EQ(ui_pixel_ops_select(f), nullptr) << f;
  int fb = 0;
  // The second argument matters only as null or not: a frame buffer picks the frame-buffer table,
  // and none picks the per-pixel table, which format 6 lacks.
  EXPECT_EQ(ui_display_ops_select(7, &fb), &_framebuffer_rgb565_ops);
  EXPECT_EQ(ui_display_ops_select(7, nullptr), &_pixel_rgb565_ops);
  EXPECT_EQ(ui_display_ops_select(6, nullptr), nullptr);
}

// A device without a frame buffer that records what its pixel operations get.
struct DeviceLog {
  // Native value last passed in, or the value the get operation hands back.
  uint32_t value = 0;
  // Arguments in call order: x and y for a point, x1, x2, y for a row run, x, y1, y2 for a column,
  // x, y, count for copy_row.
  int a = 0, b = 0, c = 0;
  const void* src = nullptr;
  int calls = 0;
} g_log;

// Builds the device operations from captureless lambdas reading native values of width T. Every
// operation but get replaces the whole log and counts one more call.
template <typename T>
ui_device_pixel_ops RecordingOps() {
  return {
      [](const void* v, int x, int y) { g_log = {*static_cast<const T*>(v), x, y, 0, nullptr, g_log.calls + 1}; },
      [](void* v, int, int) { *static_cast<T*>(v) = static_cast<T>(g_log.value); },
      [](const void* v, int x1, int x2, int y) { g_log = {*static_cast<const T*>(v), x1, x2, y, nullptr, g_log.calls + 1}; },
      [](const void* v, int x, int y1, int y2) { g_log = {*static_cast<const T*>(v), x, y1, y2, nullptr, g_log.calls + 1}; },
      [](const void* s, int x, int y, int n) { g_log = {0, x, y, n, s, g_log.calls + 1}; },
  };
}

class PixelDevice {
 public:
  explicit PixelDevice(const ui_device_pixel_ops* ops) {
    ui_display_init();
    // The device keeps the table in its non-const user pointer; the log is cleared so each test
    // starts from zero calls.
    dev_.user = const_cast<ui_device_pixel_ops*>(ops);
    ui_display_get()->device = &dev_;
    g_log = {};
  }
  ~PixelDevice() { ui_display_init(); }

 private:
  ui_device dev_ = {};
};

TEST(DevicePixelOps, MonoPassesOneForAnyColourChannel) {
  static const ui_device_pixel_ops ops = RecordingOps<uint8_t>();
  PixelDevice dev(&ops);
  // Format 0 without a frame buffer passes 1 for any colour with a nonzero red, green or blue
  // byte, and 0 when only alpha is set.
  const ui_pixel_ops* p = ui_pixel_ops_select(0);
  const struct {
    ui_color color;
    uint32_t native;
  } cases[] = {{0xff000000, 0}, {0x00000001, 1}, {0x00010000, 1}, {0xffffffff, 1}};
  for (const auto& c : cases) {
    p->set_pixel(&c.color, 3, 4);
    EXPECT_EQ(g_log.value, c.native) << std::hex << c.color;
    EXPECT_EQ(g_log.a, 3);
    EXPECT_EQ(g_log.b, 4);
  }
  ui_color back = 0;
  g_log.value = 1;
  p->get_pixel(&back, 0, 0);
  EXPECT_EQ(back, 0xffffffffu);
  g_log.value = 0;
  p->get_pixel(&back, 0, 0);
  EXPECT_EQ(back, 0xff000000u);
}

TEST(DevicePixelOps, RunsPassCoordinatesUnchangedAndRowsOrdered) {
  static const ui_device_pixel_ops ops = RecordingOps<uint16_t>();
  PixelDevice dev(&ops);
  // Format 8 swaps red and blue in its 16-bit value, so opaque red becomes 0x001f.
  const ui_pixel_ops* p = ui_pixel_ops_select(8);
  const ui_color c = 0xffff0000;
  p->hline(&c, 9, 2, 5);  // passed as given
  EXPECT_EQ(g_log.value, 0x001fu);
  EXPECT_EQ(g_log.a, 9);
  EXPECT_EQ(g_log.b, 2);
  EXPECT_EQ(g_log.c, 5);
  p->vline(&c, 1, 2, 3);
  EXPECT_EQ(g_log.a, 1);
  EXPECT_EQ(g_log.c, 3);
  const uint16_t src[6] = {};
  // x1 and x2 are ordered into a start and a count: 10 and 4 become x 4 and count 6 on row 7.
  p->copy_row(src, 10, 4, 7);
  EXPECT_EQ(g_log.src, src);
  EXPECT_EQ(g_log.a, 4);
  EXPECT_EQ(g_log.b, 7);
  EXPECT_EQ(g_log.c, 6);
  g_log.value = 0xffff;
  ui_color back = 0;
  // Format 7 has no alpha, so 0xffff reads back as white with alpha 0.
  ui_pixel_ops_select(7)->get_pixel(&back, 0, 0);
  EXPECT_EQ(back, 0x00ffffffu);
}

TEST(DevicePixelOps, RGB888ReadsBackOpaque) {
  static const ui_device_pixel_ops ops = RecordingOps<uint32_t>();
  PixelDevice dev(&ops);
  const ui_color c = 0x7f123456;
  // The alpha byte 0x7f is dropped on the way to the device.
  ui_pixel_ops_select(10)->set_pixel(&c, 0, 0);
  EXPECT_EQ(g_log.value, 0x123456u);
  ui_color back = 0;
  ui_pixel_ops_select(10)->get_pixel(&back, 0, 0);
  EXPECT_EQ(back, 0xff123456u);
}

}  // namespace
