// Rectangles and banded regions: the cases with known answers, and random
// operations checked pixel by pixel against a bitmap, with the banded form
// checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui/ui_region.h"
#include "ui_fixture.h"

namespace {

// Renders a rectangle as (x1,y1)-(x2,y2), the form the expected strings below use.
std::string Str(const ui_rect& r) {
  return "(" + std::to_string(r.x1) + "," + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) + "," +
         std::to_string(r.y2) + ")";
}

// Copies ui_region_num_rects boxes, starting at ui_region_rects, into a vector for indexing and
// counting.
std::vector<ui_rect> BoxesOf(const ui_region& r) {
  const ui_rect* b = ui_region_rects(&r);
  return std::vector<ui_rect>(b, b + ui_region_num_rects(&r));
}

// The banded form; "" when it holds, else what is wrong.
std::string CheckBanded(const ui_region& r) {
  // With no data block the region is its extents alone, which must then be a non-empty box.
  if (r.data == nullptr) {
    if (r.extents.x1 >= r.extents.x2 || r.extents.y1 >= r.extents.y2) return "one box but empty extents";
    return "";
  }
  if (ui_region_is_broken(&r)) return "broken";
  int n = r.data->count;
  // A single box must be held in the extents with data null, never in a block.
  if (n == 1) return "one box kept in a data block";
  if (n == 0) {
    if (r.extents.x1 != r.extents.x2 || r.extents.y1 != r.extents.y2) return "empty with extents " + Str(r.extents);
    return "";
  }
  if (r.data->size < n) return "count above size";
  const ui_rect* b = ui_region_rects(&r);
  // bbox.y1 is never widened because bands must rise, so the first box already has the smallest
  // y1.
  ui_rect bbox = b[0];
  int band = 0;  // start of the current band
  for (int i = 0; i < n; i++) {
    if (b[i].x1 >= b[i].x2 || b[i].y1 >= b[i].y2) return "empty box " + Str(b[i]);
    if (b[i].x1 < bbox.x1) bbox.x1 = b[i].x1;
    if (b[i].x2 > bbox.x2) bbox.x2 = b[i].x2;
    if (b[i].y2 > bbox.y2) bbox.y2 = b[i].y2;
    if (i == 0) continue;
    // Boxes that share the band's y1 must share its y2 and run left to right with a gap between
    // them. Boxes that touch, one's x2 equal to the next's x1, count as unmerged.
    if (b[i].y1 == b[band].y1) {
      if (b[i].y2 != b[band].y2) return "band with two heights at " + Str(b[i]);
      if (b[i - 1].x2 >= b[i].x1) return "boxes of a band touch or overlap at " + Str(b[i]);
      continue;
    }
    // A new band starts at i.
    if (b[i].y1 < b[band].y2) return "bands overlap at " + Str(b[i]);
    {
      // len is the box count of the band that just ended; next_end walks to the end of the new
      // band so the two can be compared box for box.
      int len = i - band;
      int next_end = i;
      while (next_end < n && b[next_end].y1 == b[i].y1) next_end++;
      // Two bands that meet, the first's y2 equal to the second's y1, with identical x spans
      // describe one taller band and must appear coalesced.
      if (b[band].y2 == b[i].y1 && next_end - i == len) {
        bool same = true;
        for (int k = 0; k < len; k++) same = same && b[band + k].x1 == b[i + k].x1 && b[band + k].x2 == b[i + k].x2;
        if (same) return "touching bands not coalesced at " + Str(b[i]);
      }
    }
    band = i;
  }
  // The stored extents must equal the bounding box of all the boxes.
  if (ui_rect_compare(&bbox, &r.extents) != 0) return "extents " + Str(r.extents) + " but boxes span " + Str(bbox);
  return "";
}

constexpr int kSize = 48;  // the oracle's grid: coordinates -4 ... 43

struct Bitmap {
  std::vector<bool> bit = std::vector<bool>(kSize * kSize, false);
  // Coordinates shift by 4, so (-4,-4) is bit 0 and (43,43) is bit 47*48+47 = 2303, the last.
  bool at(int x, int y) const { return bit[(y + 4) * kSize + (x + 4)]; }
  void set(int x, int y, bool v) { bit[(y + 4) * kSize + (x + 4)] = v; }
  bool operator==(const Bitmap& o) const { return bit == o.bit; }
};

// Sets every pixel of every half-open box, so the bitmap shows what the region covers however it
// is split into boxes.
Bitmap Paint(const ui_region& r) {
  Bitmap m;
  for (const ui_rect& b : BoxesOf(r)) {
    for (int y = b.y1; y < b.y2; y++)
      for (int x = b.x1; x < b.x2; x++) m.set(x, y, true);
  }
  return m;
}

// Goes through ui_region_init_rect so a rectangle is painted exactly as a one-box region would be.
Bitmap PaintRect(const ui_rect& b) {
  ui_region r;
  ui_region_init_rect(&r, &b);
  return Paint(r);
}

}  // namespace

TEST(Rect, Helpers) {
  ui_rect r;
  // ui_rect_init takes a corner and a size: from 10,20 with 30 by 40 it ends at 40,60.
  EXPECT_EQ(Str(*ui_rect_init(&r, 10, 20, 30, 40)), "(10,20)-(40,60)");
  EXPECT_EQ(Str(*ui_rect_offset(&r, -10, 5)), "(0,25)-(30,65)");
  EXPECT_EQ(Str(*ui_rect_inflate(&r, 2)), "(-2,23)-(32,67)");
  // 16-bit edges wrap.
  ui_rect_init(&r, 32760, 0, 10, 1);
  // 32760 + 10 = 32770 does not fit in 16 bits and comes out as -32766.
  EXPECT_EQ(r.x2, -32766);

  // Flags place the rectangle inside the bounds and keep its size: a centred 20 by 10 in 100 by 50
  // starts 40 and 20 in, at (140,120). With no flags, the rectangle's own offset (5,3) is added to
  // the bounds' corner. A rectangle wider than the bounds comes back at the bounds' width. RIGHT
  // with HCENTER adds both offsets, 80 and 40, to x1 = 100, giving 220.
  struct {
    ui_rect bounds, rect;
    int flags;
    ui_rect want;
  } aligns[] = {
      {{100, 100, 200, 150}, {0, 0, 20, 10}, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER, {140, 120, 160, 130}},
      {{100, 100, 200, 150}, {0, 0, 20, 10}, 0, {100, 100, 120, 110}},
      {{100, 100, 200, 150}, {0, 0, 150, 10}, UI_ALIGN_RIGHT, {100, 100, 200, 110}},
      {{100, 100, 200, 150}, {0, 0, 20, 10}, UI_ALIGN_RIGHT | UI_ALIGN_BOTTOM, {180, 140, 200, 150}},
      {{100, 100, 200, 150}, {0, 0, 20, 10}, UI_ALIGN_RIGHT | UI_ALIGN_HCENTER, {220, 100, 240, 110}},
      {{100, 100, 200, 150}, {5, 3, 25, 13}, 0, {105, 103, 125, 113}},
  };
  for (auto c : aligns) {
    ui_rect got = c.rect;
    ui_rect_align(&c.bounds, &got, c.flags);
    EXPECT_EQ(Str(got), Str(c.want)) << "flags " << c.flags;
  }

  struct {
    ui_rect rect, want;
  } clips[] = {
      {{-10, -10, 5, 5}, {0, 0, 5, 5}},
      {{200, 200, 300, 300}, {100, 100, 100, 100}},
      {{10, 10, 20, 20}, {10, 10, 20, 20}},
      {{-30, 10, -20, 20}, {0, 10, -20, 20}},  // left of the bounds: x2 < x1
  };
  ui_rect bounds = {0, 0, 100, 100};
  // Each edge is pinned into the bounds separately, so a rectangle wholly outside collapses onto
  // the border, as in (100,100)-(100,100).
  for (auto c : clips) {
    ui_rect got = c.rect;
    ui_rect_clip(&bounds, &got);
    EXPECT_EQ(Str(got), Str(c.want)) << Str(c.rect);
  }

  // ui_rect_overlaps returns 0 for any overlap, shared edges included, and -1 when apart; a
  // crossing with no corner inside either rectangle still counts.
  ui_rect a = {0, 0, 10, 10};
  struct {
    ui_rect b;
    int overlaps;
  } overlaps[] = {
      {{10, 0, 20, 10}, 0},    // shares the right edge: counted
      {{11, 0, 20, 10}, -1},   // apart
      {{2, -5, 8, 15}, 0},     // crosses a vertically, no corner inside either
      {{-5, 2, 15, 8}, 0},     // crosses horizontally
      {{2, 2, 8, 8}, 0},       // inside
      {{-5, -5, 15, 15}, 0},   // around
      {{20, 20, 30, 30}, -1},  // far
  };
  for (auto c : overlaps) EXPECT_EQ(ui_rect_overlaps(&a, &c.b), c.overlaps) << Str(c.b);

  // Point tests use the same 0 for yes and -1 for no, and treat x2 and y2 as outside.
  EXPECT_EQ(ui_rect_contains_point(&a, 9, 9), 0);
  EXPECT_EQ(ui_rect_contains_point(&a, 10, 5), -1);
  EXPECT_EQ(ui_rect_contains_point(&a, 5, 10), -1);
  // compare returns 0 only when all four edges match; a single differing y2 gives -1.
  EXPECT_EQ(ui_rect_compare(&a, &a), 0);
  ui_rect other = {0, 0, 10, 11};
  EXPECT_EQ(ui_rect_compare(&a, &other), -1);
  EXPECT_EQ(ui_rect_is_zero(&ui_empty_rect), 1);
  EXPECT_EQ(ui_rect_is_zero(&a), 0);
}

TEST(Region, KnownResults) {
  ui_rect left = {0, 0, 10, 10}, right = {10, 0, 20, 10}, below = {0, 10, 10, 20}, corner = {5, 5, 10, 10};
  ui_region a, b, d;
  ui_region_init(&d);
  EXPECT_EQ(ui_region_num_rects(&d), 0);
  ui_region_init_rect(&a, &left);
  EXPECT_EQ(ui_region_num_rects(&a), 1);

  // Touching side by side: one box, no block.  Their intersection is empty.
  ui_region_init_rect(&b, &right);
  // Two touching boxes of one height merge into a single box held in the extents.
  EXPECT_EQ(ui_region_union(&d, &a, &b), 1);
  EXPECT_EQ(d.data, nullptr);
  EXPECT_EQ(Str(d.extents), "(0,0)-(20,10)");
  // The intersection succeeds and returns 1 but is empty, with its extents collapsed so that x1
  // equals x2.
  EXPECT_EQ(ui_region_intersect(&d, &a, &b), 1);
  EXPECT_EQ(ui_region_not_empty(&d), 0);
  EXPECT_EQ(d.extents.x1, d.extents.x2);

  // Touching one above the other: coalesced into one box.
  ui_region_init_rect(&b, &below);
  EXPECT_EQ(ui_region_union(&d, &a, &b), 1);
  EXPECT_EQ(d.data, nullptr);
  EXPECT_EQ(Str(d.extents), "(0,0)-(10,20)");

  // A corner cut out: two boxes.
  EXPECT_EQ(ui_region_subtract_rect(&d, &a, &corner), 1);
  auto boxes = BoxesOf(d);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Str(boxes[0]), "(0,0)-(10,5)");
  EXPECT_EQ(Str(boxes[1]), "(0,5)-(5,10)");
  EXPECT_EQ(Str(d.extents), "(0,0)-(10,10)");
  EXPECT_EQ(ui_region_is_rect(&d), -1);
  ui_rect box = {};
  // (7,7) lies in the removed corner; (2,7) is found in the second band, and that box is returned.
  EXPECT_EQ(ui_region_contains_point(&d, 7, 7, &box), -1);
  EXPECT_EQ(ui_region_contains_point(&d, 2, 7, &box), 0);
  EXPECT_EQ(Str(box), "(0,5)-(5,10)");

  // A region less itself is empty.
  EXPECT_EQ(ui_region_subtract(&d, &d, &d), 1);
  // An empty result points at the shared ui_region_empty_data block, not at a block of its own.
  EXPECT_EQ(d.data, ui_region_empty_data);

  EXPECT_EQ(ui_region_contains_point(&a, 9, 9, &box), 0);
  EXPECT_EQ(Str(box), "(0,0)-(10,10)");
  EXPECT_EQ(ui_region_contains_point(&a, 10, 5, &box), -1);

  // The inverse within a rectangle; copies of it.
  ui_rect frame = {-5, -5, 15, 15};
  // The frame minus a is a band above a, a box to each side of a and a band below it: four boxes.
  EXPECT_EQ(ui_region_inverse(&d, &a, &frame), 1);
  EXPECT_EQ(ui_region_num_rects(&d), 4);
  ui_region c;
  ui_region_init(&c);
  EXPECT_EQ(ui_region_copy(&c, &d), 1);
  EXPECT_EQ(BoxesOf(c).size(), 4u);
  // left is wholly inside a, so none of it is in the inverse; top_strip lies inside the inverse's
  // top band.
  EXPECT_EQ(ui_region_contains_rect(&c, &left), UI_REGION_OUT);
  EXPECT_EQ(ui_region_contains_rect(&c, &frame), UI_REGION_PART);
  ui_rect top_strip = {-5, -5, 15, -1};
  EXPECT_EQ(ui_region_contains_rect(&c, &top_strip), UI_REGION_IN);

  testing::internal::CaptureStdout();
  ui_region_dump(&a);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "extents: (0,0) (10,10)\nbox[0]: (0,0) (10,10)\n");

  ui_region_fini(&c);
  ui_region_fini(&d);
}

TEST(Region, TranslateMovesClampsAndEmpties) {
  ui_rect two[] = {{0, 0, 10, 10}, {20, 20, 30, 30}};
  ui_region r;
  ui_region_init_rect(&r, &two[0]);
  ui_region_union_rect(&r, &r, &two[1]);
  // Moving by (5,-5) shifts the boxes without changing the banded layout.
  ui_region_translate(&r, 5, -5);
  EXPECT_EQ(Str(r.extents), "(5,-5)-(35,25)");
  EXPECT_EQ(CheckBanded(r), "");
  // Partly beyond the edge: the far box is dropped, the near one clamped.
  ui_region_translate(&r, 32755, 0);
  // Box 5..15 plus 32755 spans 32760 to 32770 and is cut at 32767; the other box starts at 32780
  // and is dropped.
  EXPECT_EQ(ui_region_num_rects(&r), 1);
  EXPECT_EQ(Str(r.extents), "(32760,-5)-(32767,5)");
  // Wholly beyond: empty.
  ui_region_translate(&r, 100, 0);
  EXPECT_EQ(ui_region_not_empty(&r), 0);
  ui_region_fini(&r);
}

// The first allocation gives exactly the count asked for. Growing by one more box doubles sizes of
// 400 and 500 but adds 250 to 501 and 600, giving 751 and 850.
TEST(Region, ArrayGrowth) {
  struct {
    int count, want_size;
  } cases[] = {{600, 850}, {400, 800}, {500, 1000}, {501, 751}};
  for (auto c : cases) {
    ui_region r;
    ui_region_init(&r);
    ASSERT_EQ(ui_region_rect_alloc(&r, c.count), 1);
    EXPECT_EQ(r.data->size, c.count);
    // Marking the array full forces the next one-box request to grow it.
    r.data->count = c.count;
    ASSERT_EQ(ui_region_rect_alloc(&r, 1), 1);
    EXPECT_EQ(r.data->size, c.want_size) << c.count;
    ui_region_fini(&r);
  }
}

namespace {
int g_allowed_allocations = 0;
// Passes calls through to realloc while g_allowed_allocations lasts and returns null after; the
// post-decrement counts every call, failed ones included.
void* Failing(void* block, size_t size) {
  if (g_allowed_allocations-- <= 0) return nullptr;
  return realloc(block, size);
}
}  // namespace

TEST(Region, ExhaustedHeapBreaksTheDestination) {
  // Two combs whose union needs a box array.
  ui_region a, b, d;
  ui_region_init(&a);
  ui_region_init(&b);
  // Eight 2-wide teeth across x and eight 2-high bars down y: their union has many bands and
  // boxes, so it needs a box array.
  for (int i = 0; i < 8; i++) {
    ui_rect t = {static_cast<int16_t>(i * 4), 0, static_cast<int16_t>(i * 4 + 2), 10};
    ui_region_union_rect(&a, &a, &t);
    ui_rect u = {0, static_cast<int16_t>(i * 4), 40, static_cast<int16_t>(i * 4 + 2)};
    ui_region_union_rect(&b, &b, &u);
  }
  ui_region_init_rect(&d, &ui_empty_rect);
  ui_region_set_allocator(Failing);
  // Allowing 0 and then 1 allocation makes the union fail at its first and then its second
  // request. Either way it returns 0 and leaves d broken and empty, with zero extents.
  for (int allowed : {0, 1}) {
    g_allowed_allocations = allowed;
    EXPECT_EQ(ui_region_union(&d, &a, &b), 0) << allowed;
    EXPECT_EQ(ui_region_is_broken(&d), 1);
    EXPECT_EQ(ui_region_not_empty(&d), 0);
    EXPECT_EQ(ui_rect_is_zero(&d.extents), 1);
  }
  g_allowed_allocations = 0;
  ui_region c;
  ui_region_init(&c);
  // With no allocation left, copying the multi-box a fails and marks the copy broken too.
  EXPECT_EQ(ui_region_copy(&c, &a), 0);
  EXPECT_EQ(ui_region_is_broken(&c), 1);
  // Passing null puts the region code back on its normal allocator for the steps below.
  ui_region_set_allocator(nullptr);

  // A broken source gives a broken result; an empty one does not.
  ui_region e;
  ui_region_init(&e);
  ui_region out;
  ui_region_init(&out);
  const struct {
    const char* name;
    int (*op)(ui_region*, const ui_region*, const ui_region*);
  } ops[] = {{"intersect", ui_region_intersect}, {"union", ui_region_union}, {"subtract", ui_region_subtract}};
  for (auto op : ops) {
    for (bool first : {true, false}) {
      // out is reset to a healthy copy of a each time, so any broken state can come only from the
      // source.
      ui_region_copy(&out, &a);
      EXPECT_EQ(op.op(&out, first ? &d : &a, first ? &a : &d), 0) << op.name << " broken " << (first ? "first" : "second");
      EXPECT_EQ(ui_region_is_broken(&out), 1) << op.name << " broken " << (first ? "first" : "second");
    }
  }
  const ui_rect screen = {0, 0, 40, 40};
  EXPECT_EQ(ui_region_inverse(&out, &d, &screen), 0);
  EXPECT_EQ(ui_region_is_broken(&out), 1);
  // Intersecting with an empty region succeeds and clears the broken mark, since the result is
  // empty whatever the other side holds.
  EXPECT_EQ(ui_region_intersect(&out, &e, &a), 1);
  EXPECT_EQ(ui_region_is_broken(&out), 0);
  // A successful copy repairs it.
  EXPECT_EQ(ui_region_copy(&out, &a), 1);
  EXPECT_EQ(Paint(out), Paint(a));
  for (ui_region* r : {&a, &b, &d, &c, &out}) ui_region_fini(r);
}

TEST(Region, RandomOperationsMatchABitmap) {
  // A fixed seed makes every run take the same 6000 steps, so a failing step number can be
  // replayed.
  std::mt19937 rng(20210317);
  // Gives -4 to 39; with x2 and y2 capped at 43, every pixel stays inside the bitmap's grid.
  auto coord = [&] { return static_cast<int>(rng() % 44) - 4; };
  // Mostly small rectangles, so regions grow many bands; some large ones.
  auto random_rect = [&] {
    // One rectangle in four may span up to 44, the rest up to 10.
    int span = rng() % 4 == 0 ? 44 : 10;
    int x1 = coord(), y1 = coord();
    int x2 = std::min(x1 + 1 + static_cast<int>(rng() % span), 43);
    int y2 = std::min(y1 + 1 + static_cast<int>(rng() % span), 43);
    return ui_rect{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                   static_cast<int16_t>(y2)};
  };
  const int kRegions = 6;
  ui_region reg[kRegions];
  Bitmap want[kRegions];
  for (int i = 0; i < kRegions; i++) {
    ui_region_init(&reg[i]);
  }
  int most_boxes = 0;
  for (int step = 0; step < 6000; step++) {
    // Destination and sources are drawn independently, so they often coincide, and each operation
    // must work when its output is also an input.
    int di = static_cast<int>(rng() % kRegions), ai = static_cast<int>(rng() % kRegions),
        bi = static_cast<int>(rng() % kRegions);
    ui_rect rect = random_rect();
    // The expected bitmaps are copied before the call because reg[di] may be reg[ai] or reg[bi],
    // and want[di] is replaced only after the checks.
    Bitmap a = want[ai], b = want[bi], r = PaintRect(rect), got;
    int op = static_cast<int>(rng() % 10);
    int ok = 1;
    switch (op) {
      case 0:
        ok = ui_region_union(&reg[di], &reg[ai], &reg[bi]);
        for (size_t k = 0; k < got.bit.size(); k++) got.bit[k] = a.bit[k] || b.bit[k];
        break;
      case 1:
        ok = ui_region_intersect(&reg[di], &reg[ai], &reg[bi]);
        for (size_t k = 0; k < got.bit.size(); k++) got.bit[k] = a.bit[k] && b.bit[k];
        break;
      case 2:
        ok = ui_region_subtract(&reg[di], &reg[ai], &reg[bi]);
        for (size_t k = 0; k < got.bit.size(); k++) got.bit[k] = a.bit[k] && !b.bit[k];
        break;
      case 3:
      case 4:
        ok = ui_region_union_rect(&reg[di], &reg[ai], &rect);
        for (size_t k = 0; k < got.bit.size(); k++) got.bit[k] = a.bit[k] || r.bit[k];
        break;
      case 5:
        ok = ui_region_subtract_rect(&reg[di], &reg[ai], &rect);
        for (size_t k = 0; k < got.bit.size(); k++) got.bit[k] = a.bit[k] && !r.bit[k];
        break;
      case 6:
        ok = ui_region_intersect_rect(&reg[di], &reg[ai], &rect);
        for (size_t k = 0; k < got.bit.size(); k++) got.bit[k] = a.bit[k] && r.bit[k];
        break;
      case 7:
        ok = ui_region_inverse(&reg[di], &reg[ai], &rect);
        // The inverse covers the rectangle's pixels that a does not.
        for (size_t k = 0; k < got.bit.size(); k++) got.bit[k] = r.bit[k] && !a.bit[k];
        break;
      case 8:
        ok = ui_region_copy(&reg[di], &reg[ai]);
        got = a;
        break;
      default: {
        // Point and rectangle queries of a source, against the bitmap.
        int x = coord(), y = coord();
        ui_rect box = {};
        // contains_point returns 0 when the point is inside and then fills box with a region box
        // holding it.
        int in = ui_region_contains_point(&reg[ai], x, y, &box);
        ASSERT_EQ(in == 0, a.at(x, y)) << "step " << step << " point " << x << "," << y;
        if (in == 0) {
          ASSERT_EQ(ui_rect_contains_point(&box, x, y), 0);
        }
        int covered = 0, total = 0;
        for (int yy = rect.y1; yy < rect.y2; yy++)
          for (int xx = rect.x1; xx < rect.x2; xx++) covered += a.at(xx, yy), total++;
        // Counting the rectangle's covered pixels in the source bitmap: none means OUT, all means
        // IN, anything else PART.
        int expect = covered == 0 ? UI_REGION_OUT : covered == total ? UI_REGION_IN : UI_REGION_PART;
        ASSERT_EQ(ui_region_contains_rect(&reg[ai], &rect), expect) << "step " << step << " rect " << Str(rect);
        // Queries change nothing, so the step skips the update and the form checks below.
        continue;
      }
    }
    ASSERT_EQ(ok, 1) << "step " << step;
    want[di] = got;
    // Checking after every changing step catches a layout fault at the step that made it.
    ASSERT_EQ(CheckBanded(reg[di]), "") << "step " << step << " op " << op;
    ASSERT_TRUE(Paint(reg[di]) == want[di]) << "step " << step << " op " << op;
    most_boxes = std::max(most_boxes, ui_region_num_rects(&reg[di]));
  }
  // The walk met regions of many bands, not only single rectangles.
  EXPECT_GT(most_boxes, 20);
  for (auto& r : reg) ui_region_fini(&r);
}

// ui_region_append takes boxes in any order, overlapping or not. ui_region_validate must then
// rebuild the banded form over the same pixels and set overlap to 1 only when some pixel was
// covered twice.
TEST(Region, AppendedBoxesValidateToTheBandedUnion) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    ui_region r;
    ui_region_init(&r);
    Bitmap want;
    bool any_overlap = false;
    int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; i++) {
      // Corners below 36 plus at most 8 keep every box inside the 48-pixel grid.
      int x = static_cast<int>(rng() % 36), y = static_cast<int>(rng() % 36);
      ui_rect b = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 1 + rng() % 8),
                   static_cast<int16_t>(y + 1 + rng() % 8)};
      ui_region one;
      ui_region_init_rect(&one, &b);
      for (int yy = b.y1; yy < b.y2; yy++)
        for (int xx = b.x1; xx < b.x2; xx++) {
          // Tested before setting, so a pixel already painted by an earlier box marks an overlap.
          any_overlap = any_overlap || want.at(xx, yy);
          want.set(xx, yy, true);
        }
      ASSERT_EQ(ui_region_append(&r, &one), 1);
    }
    int overlap = -1;
    ASSERT_EQ(ui_region_validate(&r, &overlap), 1);
    ASSERT_EQ(CheckBanded(r), "") << round;
    ASSERT_TRUE(Paint(r) == want) << round;
    EXPECT_EQ(overlap, any_overlap ? 1 : 0) << round;
    ui_region_fini(&r);
  }
}

// Each width is built from its point as x*3 + y with x = i, so after sorting it must still match
// its point; a width left behind when its point moved breaks the match. Points must come out in
// nondecreasing y, and the sizes include 0 and 1.
TEST(Region, SortSpansKeepsWidthsWithTheirPoints) {
  std::mt19937 rng(3);
  for (int n : {0, 1, 5, 8, 9, 40, 300}) {
    std::vector<ui_point> pts(n);
    std::vector<int> widths(n);
    for (int i = 0; i < n; i++) {
      pts[i] = {static_cast<int16_t>(i), static_cast<int16_t>(rng() % 20)};
      widths[i] = i * 3 + pts[i].y;
    }
    ui_sort_spans(pts.data(), widths.data(), n);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(widths[i], pts[i].x * 3 + pts[i].y);
      if (i > 0) {
        EXPECT_LE(pts[i - 1].y, pts[i].y);
      }
    }
  }
}
