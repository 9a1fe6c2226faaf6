// Rectangles and points of the toolkit: four signed 16-bit coordinates,
// half-open (x1 <= x < x2, y1 <= y < y2).  Edge arithmetic is 16-bit and
// wraps.  The helpers take pointers and check none of them; the tests of
// rectangles answer 0 for "yes" and -1 for "no".  Implemented with the
// regions in ui_region.cpp.
#pragma once
#include <stdint.h>

struct ui_rect {
  int16_t x1;  // left
  int16_t y1;  // top
  int16_t x2;  // right (excluded)
  int16_t y2;  // bottom (excluded)
};
static_assert(sizeof(ui_rect) == 8, "ui_rect is four 16-bit coordinates");

struct ui_point {
  int16_t x;
  int16_t y;
};

// The null rectangle and point (all zero); never written.
extern const ui_rect ui_empty_rect;
extern const ui_point ui_empty_point;

// Alignment flags of ui_rect_align.
#define UI_ALIGN_HCENTER 0x01
#define UI_ALIGN_RIGHT 0x02
#define UI_ALIGN_BOTTOM 0x04
#define UI_ALIGN_VCENTER 0x08

// (x, y, x + width, y + height); returns rect.
ui_rect* ui_rect_init(ui_rect* rect, int x, int y, int width, int height);
// Moves by (dx, dy); returns rect.
ui_rect* ui_rect_offset(ui_rect* rect, int dx, int dy);
// Grows by d on every side; returns rect.
ui_rect* ui_rect_inflate(ui_rect* rect, int d);
// Places rect inside bounds: its own x1, y1 are an offset from bounds' top
// left; flags move it right, down or to the centre of the free space.  A
// rect as wide (high) as the bounds or wider is cut at their right (bottom)
// edge.
void ui_rect_align(const ui_rect* bounds, ui_rect* rect, int flags);
// Clamps rect to bounds in place.  A rect wholly left of (above) the bounds
// keeps x2 < x1 (y2 < y1): callers treat that as empty.
void ui_rect_clip(const ui_rect* bounds, ui_rect* rect);
// 0 when x1 <= x < x2 and y1 <= y < y2, else -1.
int ui_rect_contains_point(const ui_rect* rect, int x, int y);
// 0 when the rectangles overlap, else -1.  The corner test uses the excluded
// edges, so rectangles sharing an edge count as overlapping: that costs an
// extra paint at most.
int ui_rect_overlaps(const ui_rect* a, const ui_rect* b);
// 0 when all four edges are equal, else -1.
int ui_rect_compare(const ui_rect* a, const ui_rect* b);
// 1 when the rectangle equals ui_empty_rect, else 0.
int ui_rect_is_zero(const ui_rect* rect);
