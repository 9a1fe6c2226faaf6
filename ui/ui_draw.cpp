// Drawing primitives on straight lines: points, runs, lines, rectangles,
// frames, focus rectangles, one-bit bitmaps, text, gradients and polygons.
#include <stdlib.h>
#include <string.h>

#include "ui/ui_draw.h"
#include "ui/ui_font.h"

// These forward to the DC's engine with no NULL check, so dc must be valid.
void ui_dc_draw_point(ui_dc* dc, int x, int y) { dc->engine->draw_pixel(dc, x, y); }
void ui_dc_draw_vline(ui_dc* dc, int x, int y1, int y2) { dc->engine->vline(dc, x, y1, y2); }
void ui_dc_draw_hline(ui_dc* dc, int x1, int x2, int y) { dc->engine->hline(dc, x1, x2, y); }
void ui_dc_fill_rect(ui_dc* dc, const ui_rect* rect) { dc->engine->fill_rect(dc, rect); }

namespace {

// Holds the DC's foreground colour and puts it back at the end of a scope.
class SavedForeground {
 public:
  // A DC without attributes makes Set and the restore do nothing.
  explicit SavedForeground(ui_dc* dc) : attr_(ui_dc_get_attr(dc)), saved_(attr_ ? attr_->foreground : 0) {}
  ~SavedForeground() {
    if (attr_) attr_->foreground = saved_;
  }
  void Set(ui_color c) {
    if (attr_) attr_->foreground = c;
  }
  ui_color saved() const { return saved_; }
  SavedForeground(const SavedForeground&) = delete;
  SavedForeground& operator=(const SavedForeground&) = delete;

 private:
  ui_dc_attr* attr_;
  ui_color saved_;
};

// Unlike SavedForeground this does not restore, so the colour stays set after the call.
void SetForeground(ui_dc* dc, ui_color c) {
  if (ui_dc_attr* a = ui_dc_get_attr(dc)) a->foreground = c;
}

}  // namespace

void ui_dc_draw_etched_hline(ui_dc* dc, int x1, int x2, int y) {
  if (dc == nullptr) return;
  SavedForeground fg(dc);
  // Dark line on y, light line one below, forming a groove; the old foreground comes back at scope
  // end.
  fg.Set(dark_grey);
  ui_dc_draw_hline(dc, x1, x2, y);
  fg.Set(high_light);
  ui_dc_draw_hline(dc, x1, x2, y + 1);
}

void ui_dc_draw_etched_vline(ui_dc* dc, int x, int y1, int y2) {
  if (dc == nullptr) return;
  SavedForeground fg(dc);
  fg.Set(dark_grey);
  ui_dc_draw_vline(dc, x, y1, y2);
  fg.Set(high_light);
  ui_dc_draw_vline(dc, x + 1, y1, y2);
}

// Edges sit on x2-1 and y2-1, as x2 and y2 lie outside the rectangle; corners are drawn twice.
void ui_dc_draw_rect(ui_dc* dc, const ui_rect* r) {
  ui_dc_draw_hline(dc, r->x1, r->x2, r->y1);
  ui_dc_draw_hline(dc, r->x1, r->x2, r->y2 - 1);
  ui_dc_draw_vline(dc, r->x1, r->y1, r->y2);
  ui_dc_draw_vline(dc, r->x2 - 1, r->y1, r->y2);
}

// c1 paints left and top, c2 right and bottom, and stays as the foreground; the top line starts at
// x1+1 since the left line already covers that corner.
void ui_dc_draw_bevel_rect(ui_dc* dc, const ui_rect* r, ui_color c1, ui_color c2) {
  SetForeground(dc, c1);
  ui_dc_draw_vline(dc, r->x1, r->y1, r->y2);
  ui_dc_draw_hline(dc, r->x1 + 1, r->x2, r->y1);
  SetForeground(dc, c2);
  ui_dc_draw_vline(dc, r->x2 - 1, r->y1, r->y2);
  ui_dc_draw_hline(dc, r->x1, r->x2, r->y2 - 1);
}

void ui_dc_draw_frame(ui_dc* dc, const ui_rect* rect, int style) {
  if (dc == nullptr || rect == nullptr) return;
  SavedForeground fg(dc);
  // inner, rect passed through ui_rect_inflate with -1, takes the second bevel of the two-level
  // styles.
  ui_rect inner = *rect;
  ui_rect_inflate(&inner, -1);
  switch (style) {
    case 1:
      fg.Set(black);
      ui_dc_draw_rect(dc, rect);
      break;
    case 2:  // raised
      ui_dc_draw_bevel_rect(dc, rect, high_light, black);
      ui_dc_draw_bevel_rect(dc, &inner, light_grey, dark_grey);
      break;
    case 3:  // sunken
      ui_dc_draw_bevel_rect(dc, rect, dark_grey, high_light);
      ui_dc_draw_bevel_rect(dc, &inner, black, light_grey);
      break;
    case 4:  // etched
      ui_dc_draw_bevel_rect(dc, rect, dark_grey, high_light);
      ui_dc_draw_bevel_rect(dc, &inner, high_light, dark_grey);
      break;
    case 5:  // thin sunken
      ui_dc_draw_bevel_rect(dc, rect, dark_grey, high_light);
      break;
    case 6:
      fg.Set(light_grey);
      ui_dc_draw_rect(dc, rect);
      break;
    default:
      break;
  }
}

void ui_dc_draw_focus_rect(ui_dc* dc, const ui_rect* r) {
  // Every second pixel gives a dotted outline, e.g. x1=0, x2=6 marks x = 0, 2, 4 on top and
  // bottom.
  for (int x = r->x1; x < r->x2 - 1; x += 2) {
    ui_dc_draw_point(dc, x, r->y1);
    ui_dc_draw_point(dc, x, r->y2 - 1);
  }
  for (int y = r->y1; y < r->y2; y += 2) {
    ui_dc_draw_point(dc, r->x1, y);
    ui_dc_draw_point(dc, r->x2 - 1, y);
  }
}

// Every bit of a row's last byte is looked at, also past the width.
void ui_dc_draw_bitmap(ui_dc* dc, int x, int y, int width, int rows, const uint8_t* data) {
  // Rows are padded to whole bytes, e.g. width 10 uses 2 bytes, and bit 0x80 is the leftmost
  // pixel.
  const int bytes = (width + 7) / 8;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < bytes; ++j) {
      const uint8_t b = data[i * bytes + j];
      for (int k = 0; k < 8; ++k)
        if (b & (0x80 >> k)) ui_dc_draw_point(dc, x + 8 * j + k, y + i);
    }
}

void ui_dc_draw_bitmap8(ui_dc* dc, int x, int y, int rows, const uint8_t* data) {
  ui_dc_draw_bitmap(dc, x, y, 8, rows, data);
}

void ui_dc_draw_bitmap16(ui_dc* dc, int x, int y, int rows, const uint8_t* data) {
  ui_dc_draw_bitmap(dc, x, y, 16, rows, data);
}

// The text's extent placed in rect by the DC's alignment, then drawn there
// with the DC's font (the current font when it has none).
int ui_dc_draw_text(ui_dc* dc, const char* text, const ui_rect* rect) {
  const ui_dc_attr* attr = ui_dc_get_attr(dc);
  // Returns 0 when the DC has no attributes or text or rect is NULL; otherwise the font's result.
  if (attr == nullptr || text == nullptr || rect == nullptr) return 0;
  ui_font* font = attr->font != nullptr ? attr->font : ui_font_get_current();
  ui_rect placed;
  ui_font_get_extent(font, text, &placed);
  ui_rect_align(rect, &placed, attr->align);
  return ui_font_draw_text(font, dc, text, static_cast<int>(strlen(text)), &placed);
}

int ui_dc_draw_text_outlined(ui_dc* dc, const char* text, const ui_rect* rect, ui_color outline, ui_color color) {
  SavedForeground fg(dc);
  fg.Set(outline);
  // Nine passes in the outline colour at every offset of -1..1, the centre included, then the text
  // in color on top.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) {
      ui_rect moved = *rect;
      ui_rect_offset(&moved, dx, dy);
      ui_dc_draw_text(dc, text, &moved);
    }
  fg.Set(color);
  return ui_dc_draw_text(dc, text, rect);
}

void ui_dc_draw_line(ui_dc* dc, int x1, int y1, int x2, int y2) {
  if (dc == nullptr) return;
  // Straight lines go to the run primitives; diagonals below skip the start point and draw the end
  // point.
  if (y1 == y2) {
    ui_dc_draw_hline(dc, x1, x2, y1);
    return;
  }
  if (x1 == x2) {
    ui_dc_draw_vline(dc, x1, y1, y2);
    return;
  }
  const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
  const int ax = abs(x2 - x1), ay = abs(y2 - y1);
  int x = x1, y = y1;
  if (ax >= ay) {
    // Starting the error at half the major length rounds the minor step, e.g. (0,0) to (3,1) draws
    // (1,0), (2,1), (3,1).
    int err = ax >> 1;
    for (int i = 0; i < ax; ++i) {
      err += ay;
      if (err >= ax) {
        err -= ax;
        y += sy;
      }
      x += sx;
      ui_dc_draw_point(dc, x, y);
    }
  } else {
    int err = ay >> 1;
    for (int i = 0; i < ay; ++i) {
      err += ax;
      if (err >= ay) {
        err -= ay;
        x += sx;
      }
      y += sy;
      ui_dc_draw_point(dc, x, y);
    }
  }
}

void ui_dc_fill_rect_fg(ui_dc* dc, const ui_rect* rect) {
  ui_dc_attr* a = ui_dc_get_attr(dc);
  if (a == nullptr) return;
  const ui_color saved = a->background;
  // The fill uses the background, so the foreground stands in for it during the call and the
  // background is put back after.
  a->background = a->foreground;
  ui_dc_fill_rect(dc, rect);
  a->background = saved;
}

void ui_dc_fill_gradient(ui_dc* dc, const ui_rect* r, ui_color top, ui_color bottom) {
  SavedForeground fg(dc);
  // The loop only runs when h is positive, so the division below never sees zero.
  const int h = r->y2 - r->y1;
  for (int y = r->y1; y < r->y2; ++y) {
    const int t = y - r->y1;
    ui_color c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int from = static_cast<int>((top >> shift) & 0xFF), to = static_cast<int>((bottom >> shift) & 0xFF);
      // Each byte is interpolated on its own, e.g. 0x00 to 0xFF over h=4 gives 127 on row t=2; the
      // last row, t = h-1, stops short of bottom.
      c |= static_cast<ui_color>((from + (to - from) * t / h) & 0xFF) << shift;
    }
    fg.Set(c);
    ui_dc_draw_hline(dc, r->x1, r->x2, y);
  }
}

void ui_dc_draw_polygon(ui_dc* dc, const int* xs, const int* ys, int n) {
  if (n <= 2) return;
  for (int k = 1; k < n; ++k) ui_dc_draw_line(dc, xs[k - 1], ys[k - 1], xs[k], ys[k]);
  // Closing edge from the last vertex back to the first.
  ui_dc_draw_line(dc, xs[n - 1], ys[n - 1], xs[0], ys[0]);
}

namespace {

int CompareFixed(const void* a, const void* b) {
  const int64_t x = *static_cast<const int64_t*>(a), y = *static_cast<const int64_t*>(b);
  // Compares instead of subtracting, which could overflow for 64-bit values.
  return x < y ? -1 : x > y;
}

// Nearest integer of a 16.16 value (halves round up).
int RoundFixed(int64_t v) { return static_cast<int>((v >> 16) + ((v >> 15) & 1)); }

}  // namespace

// Scan-line fill.  Crossings are kept in 16.16 fixed point in 64 bits, so
// coordinates far apart cannot overflow the product.
void ui_dc_fill_polygon(ui_dc* dc, const int* xs, const int* ys, int n) {
  if (n <= 2) return;
  // At most one crossing per edge and scan line.
  int64_t* cross = static_cast<int64_t*>(malloc(sizeof(int64_t) * static_cast<size_t>(n)));
  if (cross == nullptr) return;
  int ymin = ys[0], ymax = ys[0];
  for (int k = 1; k < n; ++k) {
    if (ys[k] < ymin) ymin = ys[k];
    if (ys[k] > ymax) ymax = ys[k];
  }
  for (int y = ymin; y <= ymax; ++y) {
    int count = 0;
    for (int k = 0; k < n; ++k) {
      // Each edge runs from the previous vertex, with vertex 0 joined to the last.
      const int p = k == 0 ? n - 1 : k - 1;
      if (ys[p] == ys[k]) continue;
      const bool down = ys[p] < ys[k];
      // Orders each edge top-down: b and e are the upper end's y and x, c and d the lower end's.
      const int64_t b = down ? ys[p] : ys[k], c = down ? ys[k] : ys[p];
      const int64_t e = down ? xs[p] : xs[k], d = down ? xs[k] : xs[p];
      // Half-open in y so a vertex shared by two edges counts once; on ymax, edges ending there
      // still count, so the bottom row is filled.
      if (!((b <= y && y < c) || (y == ymax && b < y && y <= c))) continue;
      // x = e + (d - e) * (y - b) / (c - b) in 16.16, e.g. e=0, d=10, b=0, c=4, y=1 gives 163840,
      // i.e. 2.5.
      cross[count++] = e * 65536 + (d - e) * (((y - b) << 16) / (c - b));
    }
    qsort(cross, static_cast<size_t>(count), sizeof(int64_t), CompareFixed);
    // Sorted crossings pair into spans; nudging the ends inwards makes a right end of exactly 7.5
    // round to 7 instead of 8.
    for (int i = 0; i + 1 < count; i += 2) ui_dc_draw_hline(dc, RoundFixed(cross[i] + 1), RoundFixed(cross[i + 1] - 1), y);
  }
  free(cross);
}
