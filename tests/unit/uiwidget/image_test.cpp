// Streams, image engines (HDC and BMP, loaded and streamed, exact pixels,
// malformed files), and the display written as a BMP file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "ui/ui_blit.h"
#include "ui/ui_bmp_writer.h"
#include "ui/ui_fb_ops.h"
#include "ui/ui_filerw.h"
#include "ui/ui_fixture.h"
#include "ui/ui_image.h"
#include "ui/ui_pixel.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

// An HDC file: width, height, mode, format, then the pixel bytes.
Bytes Hdc(uint32_t w, uint32_t h, uint32_t mode, uint32_t format, const Bytes& pixels) {
  Bytes b = {0x48, 0x44, 0x43, 0x00};
  Put32(&b, w);
  Put32(&b, h);
  Put32(&b, mode);
  Put32(&b, format);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// A BMP with an information header: rows given top first (each row's
// bytes without padding); written bottom-up unless top_down.
struct BmpSpec {
  int32_t width = 0, height = 0;
  uint16_t bpp = 24;
  uint32_t compression = 0, colours = 0;
  std::vector<uint32_t> palette;  // BGRA words
  std::vector<Bytes> rows;
  bool top_down = false;
  int32_t offset_delta = 0;  // added to the pixel data offset
};
Bytes Bmp(const BmpSpec& s) {
  Bytes pixels;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const Bytes& row = s.rows[s.top_down ? i : s.rows.size() - 1 - i];
    pixels.insert(pixels.end(), row.begin(), row.end());
    while (pixels.size() % 4) pixels.push_back(0);
  }
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(s.palette.size());
  Bytes b = {'B', 'M'};
  Put32(&b, offset + static_cast<uint32_t>(pixels.size()));
  Put32(&b, 0);
  Put32(&b, offset + s.offset_delta);
  Put32(&b, 40);
  Put32(&b, static_cast<uint32_t>(s.width));
  Put32(&b, static_cast<uint32_t>(s.top_down ? -s.height : s.height));
  Put16(&b, 1);
  Put16(&b, s.bpp);
  Put32(&b, s.compression);
  Put32(&b, static_cast<uint32_t>(pixels.size()));
  Put32(&b, 0);
  Put32(&b, 0);
  Put32(&b, s.colours);
  Put32(&b, 0);
  for (uint32_t e : s.palette) Put32(&b, e);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// A 2 x 2 BMP with a core (12-byte) header: planes and bit count as given,
// a full palette of 3-byte entries for the bit count's low byte up to 8,
// zeroed rows of that low byte's size.
Bytes CoreBmp(uint16_t planes, uint16_t bpp) {
  const int bits = bpp & 0xff;
  const uint32_t palette = bits <= 8 ? 3u << bits : 0;
  const uint32_t row = ((2 * bits + 7) / 8 + 3) / 4 * 4;
  const uint32_t offset = 14 + 12 + palette;
  Bytes b = {'B', 'M'};
  Put32(&b, offset + 2 * row);
  Put32(&b, 0);
  Put32(&b, offset);
  Put32(&b, 12);
  Put16(&b, 2);
  Put16(&b, 2);
  Put16(&b, planes);
  Put16(&b, bpp);
  b.resize(b.size() + palette + 2 * row, 0);
  return b;
}

class Images : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui_image_system_init();
    Display(7, 8, 4);
  }
  void TearDown() override {
    ui_display_init();
    UiTest::TearDown();
  }
  // The display: format, size and a zeroed frame buffer.
  void Display(int format, int w, int h) {
    const int bytes = format == 10 ? 4 : ui_pixel_format_bytes(format);
    fb_.assign(static_cast<size_t>(w) * h * bytes, 0);
    ui_display_init();
    ui_display* d = ui_display_get();
    d->format = static_cast<uint8_t>(format);
    d->bpp = static_cast<uint8_t>(bytes * 8);
    d->width = static_cast<uint16_t>(w);
    d->height = static_cast<uint16_t>(h);
    d->stride = static_cast<uint16_t>(w * bytes);
    d->framebuffer = fb_.data();
    d->pixel_ops = ui_display_ops_select(format, fb_.data());
  }
  std::string Write(const std::string& name, const Bytes& b) {
    const std::string path = root_.File("/" + name);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return "/" + name;
  }
  static uint32_t At(ui_dc* dc, int x, int y) {
    ui_dc_mem* m = reinterpret_cast<ui_dc_mem*>(dc);
    const int bytes = ui_pixel_format_bytes(m->format);
    return ui_pixel_load(m->pixels + y * m->stride + x * bytes, bytes);
  }
  Bytes fb_;
};

TEST_F(Images, StreamTables) {
  const std::vector<std::pair<const char*, int>> modes = {
      {"rb", 0}, {"wb", 0x241}, {"a+", 0x442}, {"r+", 2}, {"wr", 0}};
  for (const auto& m : modes) EXPECT_EQ(filerw_mode_flags(m.first), m.second) << m.first;

  const char ten[] = "0123456789";
  filerw* s = filerw_create_mem(ten, 10);
  char buf[16];
  EXPECT_EQ(filerw_read(s, buf, 4, 3), 2);  // 10 bytes copied, 2 whole items
  EXPECT_EQ(filerw_read(s, buf, 1, 1), 0);
  EXPECT_EQ(filerw_eof(s), 1);
  EXPECT_EQ(filerw_seek(s, -5, 2), 5);
  EXPECT_EQ(filerw_tell(s), 5);
  EXPECT_EQ(filerw_seek(s, 100, 0), 10);
  EXPECT_EQ(filerw_seek(s, -100, 1), 0);
  EXPECT_EQ(filerw_seek(s, 0, 3), -1);
  EXPECT_EQ(filerw_read(s, buf, 0, 5), -1);
  EXPECT_EQ(filerw_read(s, buf, 0x10000, 0x10000), -1);  // 2^32 bytes
  EXPECT_EQ(filerw_write(s, buf, 1, 1), 0);
  EXPECT_EQ(filerw_mem_base(s), ten);
  EXPECT_EQ(filerw_close(s), 0);

  filerw* f = filerw_create_file("/made.bin", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(filerw_write(f, "abc", 1, 3), 3);
  EXPECT_EQ(filerw_mem_base(f), nullptr);
  EXPECT_EQ(filerw_close(f), 0);
  struct stat st;
  ASSERT_EQ(stat(root_.File("/made.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0444, 0444u);  // readable by all (0644 less the umask)
  f = filerw_create_file("/made.bin", "rb");
  EXPECT_EQ(filerw_read(f, buf, 1, 8), 3);  // short reads give the bytes read
  EXPECT_EQ(filerw_eof(f), -1);
  EXPECT_EQ(filerw_read(f, buf, 1, 1), 0);  // the end: sets the flag
  EXPECT_EQ(filerw_read(f, buf, 1, 1), -1);
  EXPECT_EQ(filerw_eof(f), 1);
  filerw_seek(f, 0, 0);
  EXPECT_EQ(filerw_read(f, buf, 1, 1), -1);  // the flag stays
  EXPECT_EQ(filerw_close(f), 0);
  EXPECT_EQ(filerw_create_file("/no/such/dir/x", "rb"), nullptr);
  EXPECT_EQ(filerw_delete_file("/made.bin"), 0);
  EXPECT_EQ(filerw_delete_file("/made.bin"), -1);
}

TEST_F(Images, EnginesByTypeAndExtension) {
  EXPECT_EQ(ui_image_find_engine("BMP"), &ui_image_bmp_engine);
  EXPECT_EQ(ui_image_find_engine("bmp24"), &ui_image_bmp_engine);
  EXPECT_EQ(ui_image_find_engine("png"), nullptr);
  EXPECT_EQ(ui_image_find_engine_by_ext("/dir.bmp/pic.HdC"), &ui_image_hdc_engine);
  EXPECT_EQ(ui_image_find_engine_by_ext("/dir/pic"), nullptr);
  EXPECT_EQ(ui_image_find_engine_by_ext(".hdc"), nullptr);
  ui_image_system_init();  // again: the list stays as it was
  EXPECT_EQ(ui_image_find_engine("hdcmm"), &ui_image_hdc_engine);  // "hdc" is a prefix of it
}

TEST_F(Images, HdcLoadsAndBlitsExactPixels) {
  // 3 x 2 pixels of format 7: 0x1111 0x2222 0x3333 / 0x4444 0x5555 0x6666.
  const Bytes px = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66};
  const std::string path = Write("p.hdc", Hdc(3, 2, 1, 7, px));
  for (int load_now : {1, 0}) {
    SCOPED_TRACE(load_now);
    ui_image* img = ui_image_create_from_file(path.c_str(), load_now);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 2);
    ui_dc* dc = ui_dc_mem_create(7, 4, 3);
    ui_rect r = {-1, 1, 2, 3};  // from the image's second column, drawn at x = 0
    ui_image_blit(img, dc, &r);
    EXPECT_EQ(r.x1, 0);  // raised in place
    EXPECT_EQ(At(dc, 0, 1), 0x2222u);
    EXPECT_EQ(At(dc, 1, 1), 0x3333u);
    EXPECT_EQ(At(dc, 0, 2), 0x5555u);
    EXPECT_EQ(At(dc, 1, 2), 0x6666u);
    EXPECT_EQ(At(dc, 2, 1), 0u);
    EXPECT_EQ(At(dc, 0, 0), 0u);
    ui_dc_mem_destroy(dc);
    ui_image_destroy(img);
  }
  // Onto a DC of another pixel size both paths convert alike (a streamed
  // row is never copied as it is into wider pixels).
  std::vector<uint32_t> seen[2];
  for (int load_now : {1, 0}) {
    ui_image* img = ui_image_create_from_file(path.c_str(), load_now);
    ASSERT_NE(img, nullptr);
    ui_dc* dc = ui_dc_mem_create(11, 4, 3);
    ui_image_blit(img, dc, nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) seen[load_now].push_back(At(dc, x, y));
    ui_dc_mem_destroy(dc);
    ui_image_destroy(img);
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[1][0], ui_rgb565_argb8888_lut[2 * 0x11] + ui_rgb565_argb8888_lut[2 * 0x11 + 1]);
  // Mode 0: the display's format (7 here); other modes name the format.
  ui_image* img = ui_image_create_from_mem("hdc", Hdc(1, 1, 0, 0, {1, 2}).data(), 22, 1);
  ASSERT_NE(img, nullptr);
  ui_image_destroy(img);
}

TEST_F(Images, BmpLoadsAndBlitsExactPixels) {
  // 24 bits, 3 x 2 (rows padded 9 -> 12), through the row converter to 565.
  BmpSpec rgb;
  rgb.width = 3;
  rgb.height = 2;
  rgb.rows = {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 255, 255, 0, 0, 0, 8, 16, 24}};  // B, G, R
  const Bytes file = Bmp(rgb);
  for (int load_now : {1, 0}) {
    SCOPED_TRACE(load_now);
    ui_image* img = ui_image_create_from_mem("bmp", file.data(), static_cast<int>(file.size()), load_now);
    ASSERT_NE(img, nullptr);
    ui_dc* dc = ui_dc_mem_create(7, 3, 2);
    ui_image_blit(img, dc, nullptr);
    EXPECT_EQ(At(dc, 0, 0), 0xF800u);  // red
    EXPECT_EQ(At(dc, 1, 0), 0x07E0u);  // green
    EXPECT_EQ(At(dc, 2, 0), 0x001Fu);  // blue
    EXPECT_EQ(At(dc, 0, 1), 0xFFFFu);
    EXPECT_EQ(At(dc, 2, 1), static_cast<uint32_t>((24 >> 3) << 11 | (16 >> 2) << 5 | (8 >> 3)));
    ui_dc_mem_destroy(dc);
    ui_image_destroy(img);
  }
  // 8 bits with 2 colours: an index beyond them takes the last one.
  BmpSpec pal;
  pal.width = 3;
  pal.height = 1;
  pal.bpp = 8;
  pal.colours = 2;
  pal.palette = {0x00112233, 0x80445566};
  pal.rows = {{0, 1, 200}};
  pal.top_down = true;
  const Bytes pf = Bmp(pal);
  for (int load_now : {1, 0}) {
    ui_image* img = ui_image_create_from_mem("bmp", pf.data(), static_cast<int>(pf.size()), load_now);
    ASSERT_NE(img, nullptr);
    ui_dc* dc = ui_dc_mem_create(11, 3, 1);
    ui_image_blit(img, dc, nullptr);
    EXPECT_EQ(At(dc, 0, 0), 0x00112233u);  // reserved byte 0: alpha 0
    EXPECT_EQ(At(dc, 1, 0), 0x80445566u);
    EXPECT_EQ(At(dc, 2, 0), 0x80445566u);
    ui_dc_mem_destroy(dc);
    ui_image_destroy(img);
  }
  // 1 bit, 10 wide: 2 bytes a row and 2 of padding; a narrower rectangle
  // draws exactly its width.
  BmpSpec mono;
  mono.width = 10;
  mono.height = 2;
  mono.bpp = 1;
  mono.palette = {0x00000000, 0xffffffff};
  mono.rows = {{0xff, 0xc0}, {0x55, 0x40}};
  const Bytes mf = Bmp(mono);
  for (int load_now : {1, 0}) {
    ui_image* img = ui_image_create_from_mem("bmp", mf.data(), static_cast<int>(mf.size()), load_now);
    ASSERT_NE(img, nullptr);
    ui_dc* dc = ui_dc_mem_create(11, 12, 2);
    ui_rect r = {0, 0, 9, 2};
    ui_image_blit(img, dc, &r);
    std::string row0, row1;
    for (int x = 0; x < 12; ++x) {
      row0 += At(dc, x, 0) == 0xffffffffu ? '#' : '.';
      row1 += At(dc, x, 1) == 0xffffffffu ? '#' : '.';
    }
    EXPECT_EQ(row0, "#########...");
    EXPECT_EQ(row1, ".#.#.#.#....");
    ui_dc_mem_destroy(dc);
    ui_image_destroy(img);
  }
}

TEST_F(Images, MalformedFilesFailCleanly) {
  BmpSpec ok;
  ok.width = 2;
  ok.height = 2;
  ok.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  auto with = [&](auto change) {
    BmpSpec s = ok;
    change(s);
    return Bmp(s);
  };
  auto patched = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  const Bytes good = Bmp(ok);
  const Bytes px(12, 0);
  struct Case {
    const char* what;
    const char* type;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"bmp truncated header", "bmp", Bytes(good.begin(), good.begin() + 30)},
      {"bmp width 0", "bmp", with([](BmpSpec& s) { s.width = 0; })},
      {"bmp height 0", "bmp", with([](BmpSpec& s) { s.height = 0; s.rows.clear(); })},
      {"bmp negative width", "bmp", patched(good, 18, static_cast<uint32_t>(-2))},
      {"bmp width above 65535", "bmp", patched(good, 18, 70000)},
      {"bmp colour count 2^30", "bmp", with([](BmpSpec& s) { s.bpp = 8; s.colours = 1u << 30; s.rows = {{0, 1}, {1, 0}}; })},
      {"bmp bpp 2", "bmp", with([](BmpSpec& s) { s.bpp = 2; s.rows = {{0}, {0}}; })},
      {"bmp RLE8", "bmp", with([](BmpSpec& s) { s.compression = 1; })},
      {"bmp data offset past the end", "bmp", with([](BmpSpec& s) { s.offset_delta = 1000; })},
      {"bmp rows cut short", "bmp", Bytes(good.begin(), good.end() - 8)},
      {"bmp short info header", "bmp", patched(good, 14, 20)},
      // Header fields checked whole, before they are narrowed.
      {"bmp core header bit count 0x108", "bmp", CoreBmp(1, 0x108)},
      {"bmp core header bit count 0x118", "bmp", CoreBmp(1, 0x118)},
      {"bmp core header 0 planes", "bmp", CoreBmp(0, 24)},
      {"bmp 0 planes", "bmp", [&] { Bytes b = good; b[26] = 0; return b; }()},
      {"bmp bit fields on 8 bits", "bmp", with([](BmpSpec& s) { s.bpp = 8; s.compression = 3; s.rows = {{0, 1}, {1, 0}}; })},
      {"hdc truncated header", "hdc", Bytes({0x48, 0x44, 0x43, 0x00, 2, 0, 0})},
      {"hdc width 0", "hdc", Hdc(0, 2, 1, 7, px)},
      {"hdc row bytes beyond 16 bits", "hdc", Hdc(40000, 1, 1, 11, px)},
      {"hdc unknown format", "hdc", Hdc(2, 2, 1, 99, px)},
      {"hdc rows cut short", "hdc", Hdc(3, 3, 1, 7, px)},
  };
  for (const Case& c : cases) {
    for (int load_now : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + (load_now ? " loaded" : " streamed"));
      std::string out = CaptureOut([&] {
        EXPECT_EQ(ui_image_create_from_mem(c.type, c.file.data(), static_cast<int>(c.file.size()), load_now), nullptr);
      });
      if (std::string(c.what) == "bmp RLE8" || std::string(c.what).rfind("bmp core header", 0) == 0) {
        EXPECT_NE(out.find("BMP err: unsupported format"), std::string::npos);
      }
    }
  }
}

// The control of the malformed core headers above: the same files with a
// bit count of the format load.
TEST_F(Images, CoreHeaderBmpLoads) {
  for (uint16_t bpp : {1, 4, 8, 24}) {
    SCOPED_TRACE(bpp);
    const Bytes file = CoreBmp(1, bpp);
    ui_image* img = nullptr;
    CaptureOut([&] { img = ui_image_create_from_mem("bmp", file.data(), static_cast<int>(file.size()), 1); });
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(img->height, 2);
    ui_image_destroy(img);
  }
}

TEST_F(Images, SnapshotHeadersAndRows) {
  struct Case {
    int format, width, height;
    uint32_t masks[3];
  };
  for (const Case& c : {Case{7, 720, 480, {0xF800, 0x07E0, 0x001F}}, Case{6, 1920, 1080, {0x7C00, 0x03E0, 0x001F}},
                        Case{5, 4, 2, {0x0F00, 0x00F0, 0x000F}}}) {
    SCOPED_TRACE(c.format);
    Display(c.format, c.width, c.height);
    for (size_t i = 0; i < fb_.size(); ++i) fb_[i] = static_cast<uint8_t>(i * 7 + i / 977);
    ASSERT_EQ(CaptureOut([] { EXPECT_EQ(ui_screen_snapshot_bmp("/snap.bmp"), 1); }), "create file ok\n");
    Bytes f;
    {
      FILE* in = fopen(root_.File("/snap.bmp").c_str(), "rb");
      ASSERT_NE(in, nullptr);
      f.resize(static_cast<size_t>(66) + fb_.size() + 64);
      f.resize(fread(f.data(), 1, f.size(), in));
      fclose(in);
    }
    auto u32 = [&](size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24; };
    const uint32_t data = static_cast<uint32_t>(c.width) * 2 * c.height;  // even widths: no padding
    EXPECT_EQ(f.size(), 66 + data);
    EXPECT_EQ(u32(2), 66 + data);
    EXPECT_EQ(u32(10), 66u);
    EXPECT_EQ(static_cast<int32_t>(u32(22)), -c.height);  // rows top first
    EXPECT_EQ(u32(30), 3u);
    EXPECT_EQ(u32(34), data);
    EXPECT_EQ(u32(54), c.masks[0]);
    EXPECT_EQ(u32(58), c.masks[1]);
    EXPECT_EQ(u32(62), c.masks[2]);
    EXPECT_TRUE(std::equal(fb_.begin(), fb_.end(), f.begin() + 66));
    if (c.format == 6 && system("command -v ffprobe >/dev/null 2>&1") == 0) {
      // A standard reader sees the size (and top-down rows do not confuse it).
      const std::string cmd = "ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + root_.File("/snap.bmp");
      FILE* p = popen(cmd.c_str(), "r");
      char line[64] = {};
      ASSERT_NE(fgets(line, sizeof(line), p), nullptr);
      pclose(p);
      EXPECT_EQ(std::string(line), "1920,1080\n");
    }
  }
  // 24 bits, 3 wide: each 9-byte row is followed by 3 zero bytes.
  Display(10, 3, 2);
  for (size_t i = 0; i < fb_.size(); ++i) fb_[i] = static_cast<uint8_t>(i + 1);
  CaptureOut([] { EXPECT_EQ(ui_screen_snapshot_bmp("/snap24.bmp"), 1); });
  std::filesystem::path p24 = root_.File("/snap24.bmp");
  EXPECT_EQ(std::filesystem::file_size(p24), 54u + 2 * 12);
  // Formats without a writer, paths that cannot be written and interrupted
  // writes leave no file.
  Display(11, 4, 2);
  EXPECT_EQ(CaptureOut([] { EXPECT_EQ(ui_screen_snapshot_bmp("/snap32.bmp"), 0); }), "error: not support format!\n");
  EXPECT_FALSE(std::filesystem::exists(root_.File("/snap32.bmp")));
  Display(7, 4, 2);
  CaptureOut([] { EXPECT_EQ(ui_screen_snapshot_bmp("/no/such/dir/s.bmp"), 0); });
  PtzDurableSetFailHook([](const std::string&, PtzDurableStep step) { return step == PtzDurableStep::kWrite ? 28 : 0; });
  CaptureOut([] { EXPECT_EQ(ui_screen_snapshot_bmp("/full.bmp"), 0); });
  PtzDurableSetFailHook(nullptr);
  EXPECT_FALSE(std::filesystem::exists(root_.File("/full.bmp")));
  // The image module's writer: bottom-up with the display's masks.
  Display(7, 3, 2);
  CaptureOut([] { EXPECT_EQ(ui_bmp_save_screen("/old.bmp"), 1); });
  EXPECT_EQ(std::filesystem::file_size(root_.File("/old.bmp")), 66u + 2 * 8);
  Display(11, 3, 2);
  CaptureOut([] { EXPECT_EQ(ui_bmp_save_screen("/old32.bmp"), 0); });
  EXPECT_FALSE(std::filesystem::exists(root_.File("/old32.bmp")));
}

}  // namespace
