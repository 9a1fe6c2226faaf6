// Clip regions: queries over the box list.
#include "ui/ui_region.h"

#include <stdlib.h>

const ui_rect ui_empty_rect = {0, 0, 0, 0};
const ui_point ui_empty_point = {0, 0};
ui_region_data ui_region_empty_data = {0, 0};
ui_region_data ui_region_broken_data = {0, 0};

void ui_region_init(ui_region* region) {
  region->extents = ui_empty_rect;
  region->data = &ui_region_empty_data;
}

void ui_region_init_rect(ui_region* region, const ui_rect* rect) {
  region->extents = *rect;
  region->data = nullptr;
}

void ui_region_fini(ui_region* region) {
  if (region->data != nullptr && region->data->size != 0) free(region->data);
}

int ui_region_num_rects(const ui_region* region) { return region->data ? region->data->count : 1; }

ui_rect* ui_region_rects(ui_region* region) {
  return region->data ? reinterpret_cast<ui_rect*>(region->data + 1) : &region->extents;
}

const ui_rect* ui_region_extents(const ui_region* region) { return &region->extents; }

int ui_region_is_rect(const ui_region* region) {
  return region->data == nullptr || region->data->count == 1 ? 0 : -1;
}

int ui_region_contains_point(ui_region* region, int x, int y, ui_rect* box_out) {
  const ui_rect& e = region->extents;
  if (ui_region_num_rects(region) == 0 || x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) return -1;
  const ui_rect* box = ui_region_rects(region);
  for (int i = 0, n = ui_region_num_rects(region); i < n; ++i, ++box) {
    if (box->y1 > y) break;  // boxes are sorted by y1
    if (y < box->y2 && x >= box->x1 && x < box->x2) {
      *box_out = *box;
      return 0;
    }
  }
  return -1;
}
