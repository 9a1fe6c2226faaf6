// Rectangles of the toolkit: four signed 16-bit coordinates, half-open
// (x1 <= x < x2, y1 <= y < y2).
#pragma once
#include <stdint.h>

struct ui_rect {
  int16_t x1;  // left
  int16_t y1;  // top
  int16_t x2;  // right
  int16_t y2;  // bottom
};
static_assert(sizeof(ui_rect) == 8, "ui_rect is four 16-bit coordinates");
