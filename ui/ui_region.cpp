// Rectangles and banded clip regions.  Every set operation is one walk over
// the bands of its two sources (RegionOp), with a per-band function that
// intersects, unites or subtracts the spans of two bands, and with
// coalescing of equal bands that touch, so each result is in the minimal
// banded form that the drawing contexts clip against.
#include "ui/ui_region.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The all-zero rectangle that ui_rect_is_zero compares against, and that ui_region_init and Break
// give a region as its extents.
const ui_rect ui_empty_rect = {0, 0, 0, 0};
const ui_point ui_empty_point = {0, 0};

namespace {
// Shared block of every empty region: size 0 marks it as not on the heap, so FreeData never frees
// it and ui_region_rect_alloc replaces it rather than growing it.
ui_region_data g_empty_block = {0, 0};
// Same contents as the empty block; only its address marks a region whose allocation failed
// (IsBroken compares pointers), and with count 0 it also reads as empty.
ui_region_data g_broken_block = {0, 0};
// Every region block is allocated or grown through this function, and released with free().
ui_region_realloc_fn g_realloc = realloc;

// Truncates to 16 bits, so out-of-range coordinates wrap: 32768 becomes -32768.
int16_t S16(int v) { return static_cast<int16_t>(v); }
int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }
}  // namespace

ui_region_data* const ui_region_empty_data = &g_empty_block;
ui_region_data* const ui_region_broken_data = &g_broken_block;

// NULL restores the C library realloc.
void ui_region_set_allocator(ui_region_realloc_fn fn) { g_realloc = fn ? fn : realloc; }

// ---------------------------------------------------------------------------
// Rectangle helpers.

ui_rect* ui_rect_init(ui_rect* rect, int x, int y, int width, int height) {
  *rect = {S16(x), S16(y), S16(x + width), S16(y + height)};
  return rect;
}

// Each edge wraps on its own: moving (0,0,10,10) by 32760 in x gives x1 32760 and x2 -32766, an
// inverted rectangle.
ui_rect* ui_rect_offset(ui_rect* rect, int dx, int dy) {
  rect->x1 = S16(rect->x1 + dx);
  rect->x2 = S16(rect->x2 + dx);
  rect->y1 = S16(rect->y1 + dy);
  rect->y2 = S16(rect->y2 + dy);
  return rect;
}

// A negative d shrinks the rectangle; shrinking it past its centre inverts it.
ui_rect* ui_rect_inflate(ui_rect* rect, int d) {
  rect->x1 = S16(rect->x1 - d);
  rect->y1 = S16(rect->y1 - d);
  rect->x2 = S16(rect->x2 + d);
  rect->y2 = S16(rect->y2 + d);
  return rect;
}

// Example: bounds (10,10,110,60), rect (0,0,20,20), UI_ALIGN_HCENTER: free_w is 80 and free_h 30;
// the offset to the bounds gives (10,10,30,30) and centring adds 40, giving (50,10,70,30). The
// free space is truncated to 16 bits before it is clamped to 0.
void ui_rect_align(const ui_rect* bounds, ui_rect* rect, int flags) {
  int free_w = S16((bounds->x2 - bounds->x1) - (rect->x2 - rect->x1));
  int free_h = S16((bounds->y2 - bounds->y1) - (rect->y2 - rect->y1));
  if (free_w < 0) free_w = 0;
  if (free_h < 0) free_h = 0;
  ui_rect_offset(rect, bounds->x1, bounds->y1);
  // No free space means the rectangle is at least as wide as the bounds, so its right edge is set
  // to theirs.
  if (free_w == 0) rect->x2 = bounds->x2;
  if (free_h == 0) rect->y2 = bounds->y2;
  if (flags & UI_ALIGN_RIGHT) ui_rect_offset(rect, free_w, 0);
  if (flags & UI_ALIGN_BOTTOM) ui_rect_offset(rect, 0, free_h);
  if (flags & UI_ALIGN_HCENTER) ui_rect_offset(rect, free_w >> 1, 0);
  if (flags & UI_ALIGN_VCENTER) ui_rect_offset(rect, 0, free_h >> 1);
}

// The last two steps run after the far edges are clamped: a rect wholly right of the bounds, such
// as (200,0,300,10) in (0,0,100,100), ends as (100,0,100,10), empty with x1 == x2.
void ui_rect_clip(const ui_rect* bounds, ui_rect* rect) {
  if (rect->x1 < bounds->x1) rect->x1 = bounds->x1;
  if (rect->y1 < bounds->y1) rect->y1 = bounds->y1;
  if (rect->x2 > bounds->x2) rect->x2 = bounds->x2;
  if (rect->y2 > bounds->y2) rect->y2 = bounds->y2;
  if (rect->x1 > bounds->x2) rect->x1 = bounds->x2;
  if (rect->y1 > bounds->y2) rect->y1 = bounds->y2;
}

int ui_rect_contains_point(const ui_rect* rect, int x, int y) {
  return (rect->x1 <= x && x < rect->x2 && rect->y1 <= y && y < rect->y2) ? 0 : -1;
}

// Two rectangles can cross like a plus sign with no corner of either inside the other; the two
// tests after the corner test catch a rect that spans the other horizontally while lying inside it
// vertically. Example: a (0,10,100,20) and b (40,0,60,100) share no corner, but the first of those
// tests returns 0.
int ui_rect_overlaps(const ui_rect* a, const ui_rect* b) {
  auto corner_in = [](const ui_rect* r, const ui_rect* c) {
    return ui_rect_contains_point(r, c->x1, c->y1) == 0 || ui_rect_contains_point(r, c->x1, c->y2) == 0 ||
           ui_rect_contains_point(r, c->x2, c->y1) == 0 || ui_rect_contains_point(r, c->x2, c->y2) == 0;
  };
  if (corner_in(a, b) || corner_in(b, a)) return 0;
  if (a->x1 <= b->x1 && a->x2 >= b->x2 && a->y1 >= b->y1 && a->y2 <= b->y2) return 0;
  if (b->x1 <= a->x1 && b->x2 >= a->x2 && b->y1 >= a->y1 && b->y2 <= a->y2) return 0;
  return -1;
}

int ui_rect_compare(const ui_rect* a, const ui_rect* b) {
  return (a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2) ? 0 : -1;
}

int ui_rect_is_zero(const ui_rect* rect) { return ui_rect_compare(rect, &ui_empty_rect) == 0 ? 1 : 0; }

// ---------------------------------------------------------------------------
// Region storage.

namespace {
// Only heap blocks have a nonzero size; both static blocks have size 0.
bool IsHeap(const ui_region_data* d) { return d != nullptr && d->size != 0; }
// Also true for broken regions, since the broken block has count 0; callers that must tell the two
// apart test IsBroken as well.
bool IsEmpty(const ui_region* r) { return r->data != nullptr && r->data->count == 0; }
bool IsBroken(const ui_region* r) { return r->data == ui_region_broken_data; }
// A NULL block means the region is the single rectangle held in extents.
int NumRects(const ui_region* r) { return r->data ? r->data->count : 1; }
// The non-const overload has no extents fallback, so the region must have a block.
const ui_rect* Boxes(const ui_region* r) { return r->data ? ui_region_boxes_of(r->data) : &r->extents; }
ui_rect* Boxes(ui_region* r) { return ui_region_boxes_of(r->data); }

// data is not reset here; each caller assigns a new block right after.
void FreeData(ui_region* r) {
  ui_region_data* d = r->data;
  if (d != &g_empty_block && d != &g_broken_block && IsHeap(d)) free(d);
}

// The upper limit keeps the byte size of the boxes under INT_MAX; when a block is passed, its
// boxes are kept by the realloc. NULL when boxes is out of range or the allocation fails.
ui_region_data* Alloc(ui_region_data* block, long boxes) {
  if (boxes < 1 || boxes > (INT_MAX - 8) / 8) return nullptr;
  return static_cast<ui_region_data*>(g_realloc(block, sizeof(ui_region_data) + sizeof(ui_rect) * boxes));
}

// Returns 0 so callers can report failure with return Break(r); the old block is freed first, so
// the region owns nothing afterwards.
int Break(ui_region* r) {
  FreeData(r);
  r->extents = ui_empty_rect;
  r->data = ui_region_broken_data;
  return 0;
}

// Strict tests: rectangles that only share an edge, like (0,0,10,10) and (10,0,20,10), do not
// overlap here, unlike with ui_rect_overlaps.
bool ExtentsOverlap(const ui_rect& a, const ui_rect& b) {
  return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

bool ExtentsContain(const ui_rect& outer, const ui_rect& inner) {
  return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 && outer.y2 >= inner.y2;
}

// Room for one more box, then the box.
int AddBox(ui_region* r, int x1, int y1, int x2, int y2) {
  // A single-rectangle region (NULL block) is first turned into a block holding its extents, so
  // the new box lands after that rectangle; when growing fails the region is broken and 0
  // returned.
  if (r->data == nullptr || r->data->count + 1 > r->data->size) {
    if (!ui_region_rect_alloc(r, 1)) return 0;
  }
  Boxes(r)[r->data->count++] = {S16(x1), S16(y1), S16(x2), S16(y2)};
  return 1;
}

// The extents from the boxes.
void SetExtents(ui_region* r) {
  // A NULL block leaves the extents alone, as they already are the one box. The top comes from the
  // first box and the bottom from the last because boxes are in y-x band order; only x needs the
  // scan. Example: (0,0,5,5), (8,0,10,5), (2,5,4,9) give (0,0,10,9).
  if (r->data == nullptr) return;
  if (r->data->size == 0) {
    r->extents.x2 = r->extents.x1;
    r->extents.y2 = r->extents.y1;
    return;
  }
  const ui_rect* b = Boxes(r);
  int n = r->data->count;
  if (n == 0) {
    r->extents.x2 = r->extents.x1;
    r->extents.y2 = r->extents.y1;
    return;
  }
  ui_rect e = {b[0].x1, b[0].y1, b[0].x2, b[n - 1].y2};
  for (int i = 1; i < n; i++) {
    if (b[i].x1 < e.x1) e.x1 = b[i].x1;
    if (b[i].x2 > e.x2) e.x2 = b[i].x2;
  }
  r->extents = e;
}
}  // namespace

// Three cases: a single-rectangle region gets a block of n + 1 boxes with its extents as box 0; a
// static block is replaced by a new empty block of n boxes; a heap block grows to count + n. On
// failure the old block is freed, the region broken and 0 returned.
int ui_region_rect_alloc(ui_region* region, int n) {
  ui_region_data* d = region->data;
  if (d == nullptr) {
    ui_region_data* block = Alloc(nullptr, static_cast<long>(n) + 1);
    if (block == nullptr) return Break(region);
    block->size = n + 1;
    block->count = 1;
    ui_region_boxes_of(block)[0] = region->extents;
    region->data = block;
    return 1;
  }
  if (d->size == 0) {
    ui_region_data* block = Alloc(nullptr, n);
    if (block == nullptr) return Break(region);
    block->size = n;
    block->count = 0;
    region->data = block;
    return 1;
  }
  // A request for one box grows by the current count instead, doubling the block, or by 250 once
  // it holds more than 500: 600 boxes grow to room for 850.
  if (n == 1) {
    n = d->count;
    if (n > 500) n = 250;
  }
  long room = static_cast<long>(d->count) + n;
  ui_region_data* block = Alloc(d, room);
  if (block == nullptr) return Break(region);
  block->size = static_cast<int>(room);
  region->data = block;
  return 1;
}

void ui_region_init(ui_region* region) {
  region->extents = ui_empty_rect;
  region->data = ui_region_empty_data;
}

// rect is taken as is; an inverted or zero-sized rect still counts as one box.
void ui_region_init_rect(ui_region* region, const ui_rect* rect) {
  region->extents = *rect;
  region->data = nullptr;
}

void ui_region_init_xywh(ui_region* region, int x, int y, int width, int height) {
  region->extents = {S16(x), S16(y), S16(x + width), S16(y + height)};
  region->data = nullptr;
}

// Frees a heap block only; data still points at it, so the region needs an init before reuse.
void ui_region_fini(ui_region* region) { FreeData(region); }

void ui_region_reset(ui_region* region, const ui_rect* rect) {
  FreeData(region);
  ui_region_init_rect(region, rect);
}

void ui_region_empty(ui_region* region) {
  FreeData(region);
  region->extents = ui_empty_rect;
  region->data = ui_region_empty_data;
}

// A single rectangle or a static block is shared by pointer; a heap block's boxes are copied into
// dst's own heap block when it has room, else into a new block sized to the box count.
int ui_region_copy(ui_region* dst, const ui_region* src) {
  if (dst == src) return 1;
  dst->extents = src->extents;
  if (src->data == nullptr || src->data->size == 0) {
    FreeData(dst);
    dst->data = src->data;
    return 1;
  }
  if (!IsHeap(dst->data) || dst->data->size < src->data->count) {
    FreeData(dst);
    dst->data = Alloc(nullptr, src->data->count);
    if (dst->data == nullptr) {
      dst->data = ui_region_empty_data;
      return Break(dst);
    }
    dst->data->size = src->data->count;
  }
  dst->data->count = src->data->count;
  memmove(Boxes(dst), Boxes(src), sizeof(ui_rect) * static_cast<size_t>(src->data->count));
  return 1;
}

// ---------------------------------------------------------------------------
// The band walk.

namespace {
// Appends boxes for the y range [y1, y2) of one band.  0 when out of memory.
typedef int (*OverlapFn)(ui_region* dst, const ui_rect* r1, const ui_rect* r1_end, const ui_rect* r2,
                         const ui_rect* r2_end, int y1, int y2);

// Copies a band's x spans with the y range replaced, which is how the part of a band above or
// below the other source is cut out.
int AppendBand(ui_region* dst, const ui_rect* b, const ui_rect* end, int y1, int y2) {
  for (; b != end; b++) {
    if (!AddBox(dst, b->x1, y1, b->x2, y2)) return 0;
  }
  return 1;
}

// Merges the band at cur (the last one) into the band at prev when they
// touch and carry the same spans.  The start of the last band.
int Coalesce(ui_region* r, int prev, int cur) {
  // Both bands are taken to hold n boxes, which CoalesceStep checks; testing y on the first box
  // covers the band, since every box of a band shares its y range. Example: (0,0,10,5),(20,0,30,5)
  // then (0,5,10,8),(20,5,30,8) merge into (0,0,10,8),(20,0,30,8), count falls by 2 and prev is
  // returned so the merged band can absorb the next one too.
  int n = cur - prev;
  if (n == 0) return cur;
  ui_rect* p = Boxes(r) + prev;
  ui_rect* c = Boxes(r) + cur;
  if (p->y2 != c->y1) return cur;
  for (int i = 0; i < n; i++) {
    if (p[i].x1 != c[i].x1 || p[i].x2 != c[i].x2) return cur;
  }
  int16_t y2 = c->y2;
  for (int i = 0; i < n; i++) p[i].y2 = y2;
  r->data->count -= n;
  return prev;
}

// The coalescing step after a band was appended at cur.
int CoalesceStep(ui_region* r, int prev, int cur) {
  // Boxes [prev, cur) are the previous band and [cur, count) the band just appended; only bands
  // with equal box counts can hold the same spans.
  if (cur - prev == r->data->count - cur) return Coalesce(r, prev, cur);
  return cur;
}

// The boxes of one band are consecutive and share y1, so the band ends at the first box with
// another top.
const ui_rect* BandEnd(const ui_rect* b, const ui_rect* end) {
  const ui_rect* e = b;
  while (e != end && e->y1 == b->y1) e++;
  return e;
}

int RegionOp(ui_region* dst, const ui_region* reg1, const ui_region* reg2, OverlapFn overlap, bool append1,
             bool append2) {
  // A broken source makes a broken result.
  if (IsBroken(reg1) || IsBroken(reg2)) return Break(dst);
  int c1 = NumRects(reg1);
  int c2 = NumRects(reg2);
  // Copies of one-box sources: dst's extents may be the source's only box.
  ui_rect one1 = reg1->extents, one2 = reg2->extents;
  const ui_rect* b1 = reg1->data ? Boxes(reg1) : &one1;
  const ui_rect* b2 = reg2->data ? Boxes(reg2) : &one2;
  const ui_rect* e1 = b1 + c1;
  const ui_rect* e2 = b2 + c2;

  // A source's heap block that is also the destination's is set aside and
  // read while the result is written into a new one.
  ui_region_data* aside = nullptr;
  // b1 or b2 point into that block, so it must outlive the walk; it is freed once the walk is
  // done.
  if ((dst == reg1 || dst == reg2) && IsHeap(dst->data)) {
    aside = dst->data;
    dst->data = ui_region_empty_data;
  } else if (dst->data == nullptr) {
    dst->data = ui_region_empty_data;
  } else if (IsHeap(dst->data)) {
    dst->data->count = 0;
  } else {
    dst->data = ui_region_empty_data;
  }
  // First guess of the result size is twice the larger box count, e.g. 10 for sources of 3 and 5
  // boxes; AddBox grows the block when the guess falls short.
  int guess = 2 * Max(c1, c2);
  if (dst->data->size < guess) {
    // On failure dst is already broken.
    if (!ui_region_rect_alloc(dst, guess)) {
      free(aside);
      return 0;
    }
  }

  // ybot is the bottom of what has been emitted; starting it at the higher top lets the first lone
  // part begin at its band's own top.
  int ybot = Min(b1->y1, b2->y1);
  int prev = 0;
  bool ok = true;
  // Each pass takes the current band of each source: the lone part of the upper one, then the rows
  // both cover, then it advances each band whose bottom was reached. Union example: bands 0..10
  // and 4..8 give lone rows 0..4 and shared rows 4..8, and the second band advances; the next
  // pass, against a band at 20, emits rows 8..10, since Max with ybot skips rows already done.
  while (ok && b1 != e1 && b2 != e2) {
    const ui_rect* end1 = BandEnd(b1, e1);
    const ui_rect* end2 = BandEnd(b2, e2);
    int t1 = b1->y1, t2 = b2->y1;
    // The part of the upper band above the other band's top, when that
    // source's lone parts belong to the result.
    auto lone_part = [&](const ui_rect* b, const ui_rect* end, int top, int other_top) {
      int from = Max(top, ybot), to = Min(b->y2, other_top);
      if (from == to) return true;
      int cur = dst->data->count;
      if (!AppendBand(dst, b, end, from, to)) return false;
      prev = CoalesceStep(dst, prev, cur);
      return true;
    };
    // ytop is the lower of the two tops, where shared rows can begin.
    int ytop = t1;
    if (t1 < t2) {
      if (append1) ok = lone_part(b1, end1, t1, t2);
      ytop = t2;
    } else if (t2 < t1) {
      if (append2) ok = lone_part(b2, end2, t2, t1);
    }
    if (!ok) break;
    ybot = Min(b1->y2, b2->y2);
    // Bands that share no rows produce nothing here; only the band that ends first advances.
    if (ybot > ytop) {
      int cur = dst->data->count;
      ok = overlap(dst, b1, end1, b2, end2, ytop, ybot) != 0;
      if (ok) prev = CoalesceStep(dst, prev, cur);
    }
    if (b1->y2 == ybot) b1 = end1;
    if (b2->y2 == ybot) b2 = end2;
  }
  // One source ran out; the rest of the other belongs to the result only when its lone parts do.
  // Its first band may be partly emitted already, so it starts at ybot and may coalesce with the
  // last band; later bands are copied as they stand, being banded already.
  if (ok) {
    const ui_rect* rest = nullptr;
    const ui_rect* rest_end = nullptr;
    if (b1 != e1 && append1) {
      rest = b1;
      rest_end = e1;
    } else if (b2 != e2 && append2) {
      rest = b2;
      rest_end = e2;
    }
    if (rest != nullptr) {
      const ui_rect* band_end = BandEnd(rest, rest_end);
      int cur = dst->data->count;
      ok = AppendBand(dst, rest, band_end, Max(rest->y1, ybot), rest->y2) != 0;
      if (ok) {
        CoalesceStep(dst, prev, cur);
        for (const ui_rect* b = band_end; ok && b != rest_end; b++) ok = AddBox(dst, b->x1, b->y1, b->x2, b->y2) != 0;
      }
    }
  }
  // The set-aside block is freed only now, after its last read.
  free(aside);
  if (!ok) return 0;  // AddBox broke dst

  // Normal form of the result: no boxes becomes the shared empty block, one box becomes a single
  // rectangle in the extents, and a block of over 50 boxes less than half used is shrunk; if
  // shrinking fails the larger block is kept.
  ui_region_data* d = dst->data;
  if (d->count == 0) {
    FreeData(dst);
    dst->data = ui_region_empty_data;
  } else if (d->count == 1) {
    dst->extents = Boxes(dst)[0];
    FreeData(dst);
    dst->data = nullptr;
  } else if (d->count < (d->size >> 1) && d->size > 50) {
    ui_region_data* shrunk = Alloc(d, d->count);
    if (shrunk != nullptr) {
      shrunk->size = shrunk->count;
      dst->data = shrunk;
    }
  }
  return 1;
}

// Walks both span lists in x order, emits each overlap and advances the span that ends first (both
// when they end together). Example: [0,10),[20,30) against [5,25) gives [5,10), then [20,25), and
// the second list is done. Both bands hold at least one box, as the do loop needs.
int IntersectBand(ui_region* dst, const ui_rect* r1, const ui_rect* r1_end, const ui_rect* r2,
                  const ui_rect* r2_end, int y1, int y2) {
  do {
    int x1 = Max(r1->x1, r2->x1);
    int x2 = Min(r1->x2, r2->x2);
    if (x1 < x2 && !AddBox(dst, x1, y1, x2, y2)) return 0;
    if (r1->x2 == x2) r1++;
    if (r2->x2 == x2) r2++;
  } while (r1 != r1_end && r2 != r2_end);
  return 1;
}

// Merges spans in x order into an open span [sx1, sx2), emitting it when the next span starts
// beyond it; spans that only touch merge too, since the test is x1 <= sx2: [0,5) and [5,9) give
// [0,9). The last open span is emitted at the end.
int UnionBand(ui_region* dst, const ui_rect* r1, const ui_rect* r1_end, const ui_rect* r2, const ui_rect* r2_end,
              int y1, int y2) {
  int sx1, sx2;
  if (r1->x1 < r2->x1) {
    sx1 = r1->x1;
    sx2 = r1->x2;
    r1++;
  } else {
    sx1 = r2->x1;
    sx2 = r2->x2;
    r2++;
  }
  auto merge = [&](const ui_rect*& r) {
    if (r->x1 <= sx2) {
      if (sx2 < r->x2) sx2 = r->x2;
    } else {
      if (!AddBox(dst, sx1, y1, sx2, y2)) return false;
      sx1 = r->x1;
      sx2 = r->x2;
    }
    r++;
    return true;
  };
  while (r1 != r1_end && r2 != r2_end) {
    if (!(r1->x1 < r2->x1 ? merge(r1) : merge(r2))) return 0;
  }
  while (r1 != r1_end) {
    if (!merge(r1)) return 0;
  }
  while (r2 != r2_end) {
    if (!merge(r2)) return 0;
  }
  return AddBox(dst, sx1, y1, sx2, y2);
}

// left is where the undecided part of the current minuend span starts. A subtrahend span is
// skipped when left of it, moves left past itself when covering it, or cuts out [left, x1) when it
// starts inside; one past the minuend's end lets the rest out. Example: [0,20) minus [5,8),[15,25)
// gives [0,5) and [8,15).
int SubtractBand(ui_region* dst, const ui_rect* r1, const ui_rect* r1_end, const ui_rect* r2,
                 const ui_rect* r2_end, int y1, int y2) {
  int left = r1->x1;
  auto next_minuend = [&] {
    r1++;
    if (r1 != r1_end) left = r1->x1;
  };
  do {
    if (r2->x2 <= left) {
      r2++;
    } else if (r2->x1 <= left) {
      left = r2->x2;
      if (left >= r1->x2) {
        next_minuend();
      } else {
        r2++;
      }
    } else if (r2->x1 < r1->x2) {
      if (!AddBox(dst, left, y1, r2->x1, y2)) return 0;
      left = r2->x2;
      if (left >= r1->x2) {
        next_minuend();
      } else {
        r2++;
      }
    } else {
      if (r1->x2 > left && !AddBox(dst, left, y1, r1->x2, y2)) return 0;
      next_minuend();
    }
  } while (r1 != r1_end && r2 != r2_end);
  // The subtrahends ran out: the rest of each remaining minuend span is kept.
  while (r1 != r1_end) {
    if (!AddBox(dst, left, y1, r1->x2, y2)) return 0;
    next_minuend();
  }
  return 1;
}

// dst becomes empty (extents collapsed in place).
void MakeEmpty(ui_region* dst) {
  FreeData(dst);
  dst->extents.x2 = dst->extents.x1;
  dst->extents.y2 = dst->extents.y1;
  dst->data = ui_region_empty_data;
}
}  // namespace

// ---------------------------------------------------------------------------
// Set operations.

int ui_region_intersect(ui_region* dst, const ui_region* a, const ui_region* b) {
  // IsEmpty also holds for broken regions, so a broken source lands here; broken is read before
  // MakeEmpty because dst may be a or b.
  if (IsEmpty(a) || IsEmpty(b) || !ExtentsOverlap(a->extents, b->extents)) {
    bool broken = IsBroken(a) || IsBroken(b);
    MakeEmpty(dst);
    if (broken) return Break(dst);
    return 1;
  }
  // Two single rectangles: the result is their overlap, which the test above proved non-empty.
  if (a->data == nullptr && b->data == nullptr) {
    ui_rect e = {static_cast<int16_t>(Max(a->extents.x1, b->extents.x1)),
                 static_cast<int16_t>(Max(a->extents.y1, b->extents.y1)),
                 static_cast<int16_t>(Min(a->extents.x2, b->extents.x2)),
                 static_cast<int16_t>(Min(a->extents.y2, b->extents.y2))};
    FreeData(dst);
    dst->extents = e;
    dst->data = nullptr;
    return 1;
  }
  // A single rectangle covering the other region's extents leaves that region as the result.
  if (b->data == nullptr && ExtentsContain(b->extents, a->extents)) return ui_region_copy(dst, a);
  if (a->data == nullptr && ExtentsContain(a->extents, b->extents)) return ui_region_copy(dst, b);
  if (a == b) return ui_region_copy(dst, a);
  if (!RegionOp(dst, a, b, IntersectBand, false, false)) return 0;
  // The result can be smaller than both sources, so its extents are recomputed from its boxes.
  SetExtents(dst);
  return 1;
}

int ui_region_union(ui_region* dst, const ui_region* a, const ui_region* b) {
  if (a == b) return ui_region_copy(dst, a);
  // IsEmpty holds for broken regions too, so a broken a or b is caught in these two tests before
  // anything is copied.
  if (IsEmpty(a)) {
    if (IsBroken(a) || IsBroken(b)) return Break(dst);
    return dst != b ? ui_region_copy(dst, b) : 1;
  }
  if (IsEmpty(b)) {
    if (IsBroken(b) || IsBroken(a)) return Break(dst);
    return dst != a ? ui_region_copy(dst, a) : 1;
  }
  if (a->data == nullptr && ExtentsContain(a->extents, b->extents)) return dst != a ? ui_region_copy(dst, a) : 1;
  if (b->data == nullptr && ExtentsContain(b->extents, a->extents)) return dst != b ? ui_region_copy(dst, b) : 1;
  // The union's extents are the bounds of both extents; they are taken before RegionOp, which may
  // rewrite the extents of a or b when dst is one of them.
  ui_rect e = {static_cast<int16_t>(Min(a->extents.x1, b->extents.x1)),
               static_cast<int16_t>(Min(a->extents.y1, b->extents.y1)),
               static_cast<int16_t>(Max(a->extents.x2, b->extents.x2)),
               static_cast<int16_t>(Max(a->extents.y2, b->extents.y2))};
  if (!RegionOp(dst, a, b, UnionBand, true, true)) return 0;
  dst->extents = e;
  return 1;
}

int ui_region_subtract(ui_region* dst, const ui_region* m, const ui_region* s) {
  if (IsEmpty(m) || IsEmpty(s) || !ExtentsOverlap(m->extents, s->extents)) {
    // A broken region on either side breaks the result (a copy of a broken
    // m would report success).
    if (IsBroken(m) || IsBroken(s)) return Break(dst);
    return ui_region_copy(dst, m);
  }
  if (m == s) {
    MakeEmpty(dst);
    return 1;
  }
  // m's lone parts are kept and s's dropped, as subtraction needs.
  if (!RegionOp(dst, m, s, SubtractBand, true, false)) return 0;
  SetExtents(dst);
  return 1;
}

int ui_region_inverse(ui_region* dst, const ui_region* src, const ui_rect* rect) {
  // rect minus src: when src is empty or lies outside rect, the result is the whole rect.
  if (IsEmpty(src) || !ExtentsOverlap(src->extents, *rect)) {
    if (IsBroken(src)) return Break(dst);
    ui_region_reset(dst, rect);
    return 1;
  }
  // A one-box region on the stack owns no block, so it needs no fini.
  ui_region whole;
  ui_region_init_rect(&whole, rect);
  if (!RegionOp(dst, &whole, src, SubtractBand, true, false)) return 0;
  SetExtents(dst);
  return 1;
}

// The stack region wrapping rect owns no block, so nothing needs freeing in these three wrappers.
int ui_region_intersect_rect(ui_region* dst, const ui_region* src, const ui_rect* rect) {
  ui_region r;
  ui_region_init_rect(&r, rect);
  return ui_region_intersect(dst, src, &r);
}

int ui_region_union_rect(ui_region* dst, const ui_region* src, const ui_rect* rect) {
  ui_region r;
  ui_region_init_rect(&r, rect);
  return ui_region_union(dst, src, &r);
}

int ui_region_subtract_rect(ui_region* dst, const ui_region* src, const ui_rect* rect) {
  ui_region r;
  ui_region_init_rect(&r, rect);
  return ui_region_subtract(dst, src, &r);
}

// ---------------------------------------------------------------------------
// Queries.

int ui_region_num_rects(const ui_region* region) { return NumRects(region); }
// A single-rectangle region returns a pointer to its own extents; the pointer is good only until
// the region changes.
const ui_rect* ui_region_rects(const ui_region* region) { return Boxes(region); }
const ui_rect* ui_region_extents(const ui_region* region) { return &region->extents; }
// Broken regions count as empty.
int ui_region_not_empty(const ui_region* region) { return (region->data == nullptr || region->data->count != 0) ? 1 : 0; }
int ui_region_is_broken(const ui_region* region) { return IsBroken(region) ? 1 : 0; }
// 0 for a single box and -1 otherwise, in the 0-for-yes style of the rectangle tests.
int ui_region_is_rect(const ui_region* region) {
  return (region->data == nullptr || region->data->count == 1) ? 0 : -1;
}

int ui_region_contains_point(const ui_region* region, int x, int y, ui_rect* box_out) {
  int n = NumRects(region);
  // n == 0 covers both empty and broken regions.
  if (n == 0 || ui_rect_contains_point(&region->extents, x, y) != 0) return -1;
  if (n == 1) {
    *box_out = Boxes(region)[0];
    return 0;
  }
  const ui_rect* b = Boxes(region);
  // Bands above y are skipped; the first box past them either starts below y, so no band holds y,
  // or lies in y's band, where a box starting right of x means x falls in a gap, as earlier boxes
  // of the band were found to end at or left of x.
  for (int i = 0; i < n; i++) {
    if (b[i].y2 <= y) continue;
    if (b[i].y1 > y || b[i].x1 > x) return -1;
    if (b[i].x2 > x) {
      *box_out = b[i];
      return 0;
    }
  }
  return -1;
}

int ui_region_contains_rect(const ui_region* region, const ui_rect* rect) {
  int n = NumRects(region);
  // Strict overlap, so a rect that only touches the region is UI_REGION_OUT.
  if (n == 0 || !ExtentsOverlap(region->extents, *rect)) return UI_REGION_OUT;
  if (n == 1) return ExtentsContain(region->extents, *rect) ? UI_REGION_IN : UI_REGION_PART;
  // (x, y) is the top-left of the part of rect not yet found covered; the walk stops once both a
  // covered and an uncovered part are seen. Example: boxes (0,0,10,5),(0,5,4,10) and rect
  // (0,0,8,8): the first box covers rows 0..5 and moves y to 5; the second ends at x 4, short of
  // 8, so the result is UI_REGION_PART.
  bool part_out = false, part_in = false;
  int x = rect->x1, y = rect->y1;
  const ui_rect* b = Boxes(region);
  for (int i = 0; i < n; i++) {
    if (b[i].y2 <= y) continue;  // a band above what is left of the rectangle
    if (b[i].y1 > y) {           // a gap above this band
      part_out = true;
      if (part_in || b[i].y1 >= rect->y2) break;
      y = b[i].y1;
    }
    if (b[i].x2 <= x) continue;  // left of what is left of this row
    if (b[i].x1 > x) {           // a gap in x
      part_out = true;
      if (part_in) break;
    }
    if (b[i].x1 < rect->x2) {
      part_in = true;
      if (part_out) break;
    }
    if (b[i].x2 >= rect->x2) {  // the row is covered: on to the next band
      y = b[i].y2;
      if (y >= rect->y2) break;
      x = rect->x1;
    } else {
      part_out = true;  // the band ends before the rectangle's right edge
      break;
    }
  }
  if (!part_in) return UI_REGION_OUT;
  // y short of rect's bottom means the boxes ran out before its last rows.
  return (part_out || y < rect->y2) ? UI_REGION_PART : UI_REGION_IN;
}

void ui_region_dump(const ui_region* region) {
  const ui_rect& e = region->extents;
  printf("extents: (%d,%d) (%d,%d)\n", e.x1, e.y1, e.x2, e.y2);
  int n = NumRects(region);
  const ui_rect* b = Boxes(region);
  for (int i = 0; i < n; i++) printf("box[%d]: (%d,%d) (%d,%d)\n", i, b[i].x1, b[i].y1, b[i].x2, b[i].y2);
}

// ---------------------------------------------------------------------------
// Translation and box lists.

void ui_region_translate(ui_region* region, int dx, int dy) {
  // New edges are computed in int so that leaving the 16-bit range is seen instead of wrapping.
  const int lo = -32768, hi = 32767;
  int x1 = region->extents.x1 + dx, y1 = region->extents.y1 + dy;
  int x2 = region->extents.x2 + dx, y2 = region->extents.y2 + dy;
  auto move_all = [&] {
    region->extents = {S16(x1), S16(y1), S16(x2), S16(y2)};
    if (region->data == nullptr || region->data->count == 0) return;
    ui_rect* b = Boxes(region);
    for (int i = 0; i < region->data->count; i++) ui_rect_offset(&b[i], dx, dy);
  };
  if (x1 >= lo && y1 >= lo && x2 <= hi && y2 <= hi) {
    move_all();
    return;
  }
  // Wholly outside the 16-bit range, the region becomes empty.
  if (x2 < lo || y2 < lo || x1 > hi || y1 > hi) {
    region->extents.x2 = region->extents.x1;
    region->extents.y2 = region->extents.y1;
    FreeData(region);
    region->data = ui_region_empty_data;
    return;
  }
  // Only one edge of a pair is clamped: the low edge when it is below range, else the high edge.
  auto clamp = [&](int& a1, int& a2) {
    if (a1 < lo) a1 = lo;
    else if (a2 > hi) a2 = hi;
  };
  clamp(x1, x2);
  clamp(y1, y2);
  region->extents = {S16(x1), S16(y1), S16(x2), S16(y2)};
  if (region->data == nullptr || region->data->count == 0) return;
  ui_rect* b = Boxes(region);
  // Boxes wholly outside the range are dropped and the rest clamped, compacted to the front of the
  // block.
  int kept = 0;
  int n = region->data->count;
  for (int i = 0; i < n; i++) {
    int bx1 = b[i].x1 + dx, by1 = b[i].y1 + dy, bx2 = b[i].x2 + dx, by2 = b[i].y2 + dy;
    if (bx2 < lo || by2 < lo || bx1 > hi || by1 > hi) continue;
    clamp(bx1, bx2);
    clamp(by1, by2);
    b[kept++] = {S16(bx1), S16(by1), S16(bx2), S16(by2)};
  }
  if (kept == n) {
    SetExtents(region);
    return;
  }
  // count is lowered first so that the single-box and empty cases reduce to their normal forms.
  region->data->count = kept;
  if (kept == 1) {
    region->extents = b[0];
    FreeData(region);
    region->data = nullptr;
  } else if (kept == 0) {
    MakeEmpty(region);
  } else {
    SetExtents(region);
  }
}

namespace {
// y-x order of two boxes.
bool Before(const ui_rect& a, const ui_rect& b) { return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1); }

// In-place quicksort around the middle box in the y-x order of Before; boxes with equal keys may
// change places.
void SortBoxes(ui_rect* b, int n) {
  while (n > 1) {
    ui_rect pivot = b[n / 2];
    int i = 0, j = n - 1;
    while (i <= j) {
      while (Before(b[i], pivot)) i++;
      while (Before(pivot, b[j])) j--;
      if (i <= j) {
        ui_rect t = b[i];
        b[i] = b[j];
        b[j] = t;
        i++;
        j--;
      }
    }
    // Recurse into the smaller part, loop on the larger.
    if (j + 1 < n - i) {
      SortBoxes(b, j + 1);
      b += i;
      n -= i;
    } else {
      SortBoxes(b + i, n - i);
      n = j + 1;
    }
  }
}
}  // namespace

int ui_region_append(ui_region* dst, const ui_region* src) {
  // A broken source breaks dst.
  if (IsBroken(src)) return Break(dst);
  int n = NumRects(src);
  // Appending a region to itself would only repeat its boxes.
  if (n == 0 || src == dst) return 1;
  const ui_rect* sb = Boxes(src);
  // An empty dst takes src's boxes and extents as they are, so it stays in banded form; a new
  // block gets room for at least 200 boxes.
  if (!ui_region_not_empty(dst)) {
    if (!IsHeap(dst->data)) {
      dst->data = ui_region_empty_data;
      if (!ui_region_rect_alloc(dst, Max(n, 200))) return 0;
    } else if (dst->data->size < n && !ui_region_rect_alloc(dst, n)) {
      return 0;
    }
    memcpy(Boxes(dst), sb, sizeof(ui_rect) * static_cast<size_t>(n));
    dst->data->count = n;
    dst->extents = src->extents;
    return 1;
  }
  // A single-rectangle dst is moved into a block first, keeping its rectangle as box 0.
  if (dst->data == nullptr || dst->data->count + n > dst->data->size) {
    if (!ui_region_rect_alloc(dst, n)) return 0;
  }
  // Boxes added to a non-empty list may break its banded form anywhere
  // (overlaps, touching bands with equal spans), so the list is marked as
  // unsorted and ui_region_validate rebuilds it.
  ui_rect* db = Boxes(dst);
  int count = dst->data->count;
  memcpy(db + count, sb, sizeof(ui_rect) * static_cast<size_t>(n));
  dst->data->count = count + n;
  // x2 == x1 is the unsorted mark that ui_region_validate tests.
  dst->extents.x2 = dst->extents.x1;
  return 1;
}

int ui_region_validate(ui_region* region, int* overlap) {
  if (overlap != nullptr) *overlap = 0;
  // A single rectangle is always valid.
  if (region->data == nullptr) return 1;
  if (IsBroken(region)) return 0;
  // Extents with width are taken as already banded, so only storage is normalised: one box becomes
  // a single rectangle and a block of over 50 boxes less than half used is shrunk.
  if (region->extents.x1 < region->extents.x2) {
    ui_region_data* d = region->data;
    if (d->size != 0 && d->count == 1) {
      region->extents = Boxes(region)[0];
      FreeData(region);
      region->data = nullptr;
    } else if (d->size > 50 && d->count < (d->size >> 1)) {
      ui_region_data* shrunk = Alloc(d, Max(d->count, 1));
      if (shrunk != nullptr) {
        shrunk->size = Max(shrunk->count, 1);
        region->data = shrunk;
      }
    }
    return 1;
  }
  // Otherwise the boxes are rebuilt into banded form.
  int n = region->data->count;
  if (n == 0) {
    MakeEmpty(region);
    return 1;
  }
  ui_rect* b = Boxes(region);
  SortBoxes(b, n);
  // The union of the sorted boxes, one at a time; a box that meets what is
  // already there sets overlap.
  ui_region result;
  ui_region_init(&result);
  // Each non-empty box is united into result in y-x order. overlap relies on the strict overlap of
  // ui_region_contains_rect, so boxes that only touch do not set it: (0,0,10,10) then (5,0,15,10)
  // sets it, (10,0,20,10) would not.
  for (int i = 0; i < n; i++) {
    ui_region one;
    ui_region_init_rect(&one, &b[i]);
    if (b[i].x1 >= b[i].x2 || b[i].y1 >= b[i].y2) continue;
    if (overlap != nullptr && ui_region_contains_rect(&result, &b[i]) != UI_REGION_OUT) *overlap = 1;
    // On failure the partial result is freed and the region broken, which also frees its own
    // block.
    if (!ui_region_union(&result, &result, &one)) {
      ui_region_fini(&result);
      return Break(region);
    }
  }
  // The old block is freed and result's block and extents are taken over by the struct copy.
  FreeData(region);
  *region = result;
  if (IsEmpty(region)) MakeEmpty(region);
  return 1;
}

// Sorts spans by y only, moving each width with its point; parts of more than 8 spans are split by
// quicksort, the rest finished by insertion sort.
void ui_sort_spans(ui_point* points, int* widths, int count) {
  while (count > 8) {
    // Median of the first, middle and last element into place 0.
    auto swap = [&](int i, int j) {
      ui_point p = points[i];
      points[i] = points[j];
      points[j] = p;
      int w = widths[i];
      widths[i] = widths[j];
      widths[j] = w;
    };
    // After the three swaps the largest of the first, middle and last y sits last and the median
    // at 0, where it serves as pivot; it also stops the downward scan, which has no bound check,
    // at index 0.
    int mid = count / 2;
    if (points[mid].y > points[count - 1].y) swap(mid, count - 1);
    if (points[0].y > points[count - 1].y) swap(0, count - 1);
    if (points[mid].y > points[0].y) swap(0, mid);
    int pivot = points[0].y;
    int i = 0, j = count;
    for (;;) {
      do i++; while (i < count && points[i].y < pivot);
      do j--; while (points[j].y > pivot);
      if (i >= j) break;
      swap(i, j);
    }
    // The pivot goes to its final place j.
    swap(0, j);
    // Left part [0, j), right part [j + 1, count).
    if (j < count - j - 1) {
      // Recursion goes into the smaller part and the loop keeps the larger, so the stack depth
      // stays logarithmic.
      ui_sort_spans(points, widths, j);
      points += j + 1;
      widths += j + 1;
      count -= j + 1;
    } else {
      ui_sort_spans(points + j + 1, widths + j + 1, count - j - 1);
      count = j;
    }
  }
  // Insertion sort of the remaining piece of at most 8 spans.
  for (int i = 1; i < count; i++) {
    ui_point p = points[i];
    int w = widths[i];
    int j = i - 1;
    while (j >= 0 && points[j].y > p.y) {
      points[j + 1] = points[j];
      widths[j + 1] = widths[j];
      j--;
    }
    points[j + 1] = p;
    widths[j + 1] = w;
  }
}
