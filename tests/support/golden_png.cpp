// PNG pictures and golden comparison for drawing tests (libpng).
#include "golden_png.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "ui/ui_pixel.h"

namespace {

// Turns one loaded pixel into 0xAARRGGBB; the 565 formats carry no alpha, so the top byte is
// forced to 0xFF, and any other format, 11 included, is taken as already in that layout.
ui_color Unpack(int format, uint32_t v) {
  switch (format) {
    case 5: return ui_unpack_argb4444(v);
    case 6: return ui_unpack_argb1555(v);
    case 7: return ui_unpack_rgb565(v) | 0xFF000000u;
    case 8: return ui_unpack_bgr565(v) | 0xFF000000u;
    case 10: return ui_unpack_rgb888(v);
    default: return v;
  }
}

// Bytes per pixel: format 11 has 4, format 10 has 3, every other format 2.
int FormatBytes(int format) { return format == 11 ? 4 : format == 10 ? 3 : 2; }

// Creates every prefix that ends at a '/' and then the full path, ignoring mkdir failures such as
// an existing directory; for "a/b" it makes "a" and then "a/b". Starting at index 1 keeps the
// leading '/' of an absolute path from producing an empty name.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

}  // namespace

RgbaImage RgbaFromPixels(const void* pixels, int format, int width, int height, int stride) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  const uint8_t* base = static_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // stride counts bytes per source row, so a padded row still lands each pixel at y * stride +
      // x * bytes.
      const ui_color c =
          Unpack(format, ui_pixel_load(base + static_cast<size_t>(y) * stride + x * FormatBytes(format), FormatBytes(format)));
      uint8_t* p = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Reorders 0xAARRGGBB into the R, G, B, A byte order that the PNG writer expects.
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = static_cast<uint8_t>(c >> 24);
    }
  return out;
}

RgbaImage RgbaFromDc(ui_dc* dc) {
  // dc must be a memory DC, since its fields are read directly as ui_dc_mem.
  const ui_dc_mem* m = reinterpret_cast<const ui_dc_mem*>(dc);
  return RgbaFromPixels(m->pixels, m->format, m->width, m->height, m->stride);
}

bool WritePng(const std::string& path, const RgbaImage& image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // A row stride of 0 lets libpng derive the rows from the width and the RGBA format.
  return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, RgbaImage* image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGBA;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  // With the format set to RGBA this gives width * height * 4 bytes.
  image->rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}

RgbaImage CheckerboardView(const RgbaImage& image) {
  RgbaImage view = image;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = &view.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      // 4x4 tiles alternate between 0x66 and 0x99; at x=5, y=0 the sum is 1, so the tile is 0x99.
      const int bg = ((x / 4 + y / 4) & 1) ? 0x99 : 0x66;
      // Composites over the tile: a channel of 200 at alpha 128 over 102 gives (25600 + 12954) /
      // 255 = 151.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + bg * (255 - p[3])) / 255);
      p[3] = 255;
    }
  return view;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const RgbaImage& image) {
  const std::string golden = std::string(PTZ_SOURCE_DIR) + "/tests/golden/" + name + ".png";
  const std::string out = std::string(PTZ_BINARY_DIR) + "/test-output/" + name;
  const char* update = getenv("UPDATE_GOLDEN");
  // Only a value starting with '1' rewrites the golden, and that path never reports a mismatch.
  if (update != nullptr && update[0] == '1') {
    if (!WritePng(golden, image)) return ::testing::AssertionFailure() << "cannot write " << golden;
    MakeDirs(out);
    WritePng(out + "/view.png", CheckerboardView(image));
    return ::testing::AssertionSuccess();
  }
  RgbaImage expected;
  const bool have = ReadPng(golden, &expected);
  if (have && expected.width == image.width && expected.height == image.height && expected.rgba == image.rgba)
    return ::testing::AssertionSuccess();
  MakeDirs(out);
  // The actual and view pictures are written before the golden's existence is checked, so a
  // missing golden still leaves output to inspect.
  WritePng(out + "/actual.png", image);
  WritePng(out + "/view.png", CheckerboardView(image));
  if (!have) return ::testing::AssertionFailure() << "no golden picture " << golden << " (UPDATE_GOLDEN=1 makes it)";
  WritePng(out + "/expected.png", expected);
  if (expected.width != image.width || expected.height != image.height)
    return ::testing::AssertionFailure() << name << ": size " << image.width << "x" << image.height << ", golden "
                                         << expected.width << "x" << expected.height;
  RgbaImage diff = image;
  int differing = 0;
  // Each pixel of the diff becomes opaque 0xFF red where it differs and dark 0x40 red where it
  // matches.
  for (size_t i = 0; i < diff.rgba.size(); i += 4) {
    const bool same = std::equal(&image.rgba[i], &image.rgba[i] + 4, &expected.rgba[i]);
    differing += same ? 0 : 1;
    const uint8_t px[4] = {static_cast<uint8_t>(same ? 0x40 : 0xFF), 0, 0, 0xFF};
    std::copy(px, px + 4, &diff.rgba[i]);
  }
  WritePng(out + "/diff.png", diff);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ; see " << out;
}
