// Clip regions: a set of pixels kept as extents plus a sorted list of
// boxes in y-x bands.  The window tree computes each window's visible
// region with them, widgets keep their clip region in one and the drawing
// contexts clip every run against it.
//
// Banded form, kept by every operation: boxes sorted by y1 then x1; the
// boxes of a band share y1 and y2 and bands do not overlap in y; boxes of a
// band neither overlap nor touch; two bands touching in y never carry the
// same spans (they are coalesced); one box has no data block (the extents
// are the box); an empty region has x2 = x1 and y2 = y1.
//
// Operations return 1 for success and 0 when the heap ran out: the
// destination is then "broken" (no boxes, extents zero) until it is reset,
// re-initialised or overwritten by a successful copy.  The tests answer 0
// for "yes" and -1 for "no".  A region belongs to one thread; no locks.
#pragma once
#include <stddef.h>

#include "ui/ui_rect.h"

// A heap block: size boxes of room, count in use; the boxes follow.
struct ui_region_data {
  int size;
  int count;
};
static_assert(sizeof(ui_region_data) == 8, "box array header");

struct ui_region {
  ui_rect extents;       // bounding box (first field: ui_region_extents)
  ui_region_data* data;  // NULL: exactly the extents; else a block
};

// The two shared blocks of size 0: no boxes, and no boxes after a failed
// allocation.  Never written and never freed.
extern ui_region_data* const ui_region_empty_data;
extern ui_region_data* const ui_region_broken_data;

static inline ui_rect* ui_region_boxes_of(ui_region_data* data) { return reinterpret_cast<ui_rect*>(data + 1); }

void ui_region_init(ui_region* region);
void ui_region_init_rect(ui_region* region, const ui_rect* rect);
void ui_region_init_xywh(ui_region* region, int x, int y, int width, int height);
void ui_region_fini(ui_region* region);
void ui_region_reset(ui_region* region, const ui_rect* rect);
void ui_region_empty(ui_region* region);
int ui_region_copy(ui_region* dst, const ui_region* src);

// dst may be either source.
int ui_region_intersect(ui_region* dst, const ui_region* a, const ui_region* b);
int ui_region_intersect_rect(ui_region* dst, const ui_region* src, const ui_rect* rect);
int ui_region_union(ui_region* dst, const ui_region* a, const ui_region* b);
int ui_region_union_rect(ui_region* dst, const ui_region* src, const ui_rect* rect);
int ui_region_subtract(ui_region* dst, const ui_region* m, const ui_region* s);
int ui_region_subtract_rect(ui_region* dst, const ui_region* src, const ui_rect* rect);
// dst = rect - src.
int ui_region_inverse(ui_region* dst, const ui_region* src, const ui_rect* rect);

int ui_region_num_rects(const ui_region* region);
const ui_rect* ui_region_rects(const ui_region* region);
const ui_rect* ui_region_extents(const ui_region* region);
// 1 when the region has boxes, else 0.
int ui_region_not_empty(const ui_region* region);
int ui_region_is_broken(const ui_region* region);
// 0 when the region is one rectangle, else -1.
int ui_region_is_rect(const ui_region* region);
// 0 with the containing box in box_out, or -1.
int ui_region_contains_point(const ui_region* region, int x, int y, ui_rect* box_out);
#define UI_REGION_OUT 0
#define UI_REGION_IN 1
#define UI_REGION_PART 2
int ui_region_contains_rect(const ui_region* region, const ui_rect* rect);
// "extents: ..." and one "box[i]: ..." line per box on standard output.
void ui_region_dump(const ui_region* region);

void ui_region_translate(ui_region* region, int dx, int dy);
// Adds src's boxes to dst as they are; ui_region_validate then makes the
// banded form of any such box list (overlap set to 1 when boxes overlapped).
int ui_region_append(ui_region* dst, const ui_region* src);
int ui_region_validate(ui_region* region, int* overlap);
// Sorts points by y together with the parallel array of widths.
void ui_sort_spans(ui_point* points, int* widths, int count);

// Makes room for n more boxes (the growth rule: double up to 500 boxes,
// then 250 more at a time).  1, or 0 with the region broken.
int ui_region_rect_alloc(ui_region* region, int n);

// The allocator of box arrays (realloc by default); a test replaces it to
// make allocations fail.  NULL restores the default.
typedef void* (*ui_region_realloc_fn)(void* block, size_t size);
void ui_region_set_allocator(ui_region_realloc_fn fn);
