// Clip regions: a set of pixels kept as a sorted list of boxes.  This is the
// part the drawing contexts read (the boxes, the single-box test and the
// point test); the set operations come with the window tree.
#pragma once
#include <stdint.h>

#include "ui/ui_rect.h"

struct ui_point {
  int16_t x;
  int16_t y;
};

extern const ui_rect ui_empty_rect;
extern const ui_point ui_empty_point;

struct ui_region_data {
  int size;   // capacity in boxes
  int count;  // boxes in use
  // followed by `size` boxes
};

struct ui_region {
  ui_rect extents;
  ui_region_data* data;  // NULL: the region is exactly its extents
};

extern ui_region_data ui_region_empty_data;
extern ui_region_data ui_region_broken_data;

void ui_region_init(ui_region* region);
void ui_region_init_rect(ui_region* region, const ui_rect* rect);
void ui_region_fini(ui_region* region);
int ui_region_num_rects(const ui_region* region);
ui_rect* ui_region_rects(ui_region* region);
const ui_rect* ui_region_extents(const ui_region* region);
// 0 when the region is exactly one box, -1 otherwise.
int ui_region_is_rect(const ui_region* region);
// 0 with the containing box in box_out when (x, y) lies in the region; -1
// otherwise.
int ui_region_contains_point(ui_region* region, int x, int y, ui_rect* box_out);
