// Pictures of drawn pixels for tests: any frame buffer or memory drawing
// context as RGBA, written as PNG (the raw picture, and a view composited
// over a grey checkerboard for a person to look at), and compared exactly
// with a golden picture under tests/golden/.  UPDATE_GOLDEN=1 rewrites the
// golden pictures; a mismatch writes actual, expected, diff (differing
// pixels in red) and view pictures under <build>/test-output/<name>/.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "ui/ui_dc.h"

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom
};

// Pixels of a pixel format (5, 6, 7, 8, 10, 11) as RGBA.  Formats without
// alpha come out opaque; ARGB1555's alpha bit gives 0 or 255.
RgbaImage RgbaFromPixels(const void* pixels, int format, int width, int height, int stride);
// A memory DC's pixels as RGBA.
RgbaImage RgbaFromDc(ui_dc* dc);

bool WritePng(const std::string& path, const RgbaImage& image);
bool ReadPng(const std::string& path, RgbaImage* image);
// The image composited over a grey checkerboard.
RgbaImage CheckerboardView(const RgbaImage& image);

::testing::AssertionResult MatchesGolden(const std::string& name, const RgbaImage& image);
