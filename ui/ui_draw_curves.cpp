// Drawing primitives on curves: circles and their spans, ellipses, arcs by
// octant masks, ring sectors, pie slices and rounded rectangles.  Circles
// are walked with the midpoint rule from the top (x = 0, y = r) to the
// diagonal (x = y); the other octants are mirror images of that walk.
#include <math.h>
#include <stdlib.h>

#include <initializer_list>

#include "ui/ui_draw.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double degrees) { return degrees * kPi / 180.0; }

// One midpoint step of a circle walk.
void Step(int* x, int* y, int* d) {
  if (*d > 0) {
    --*y;
    *d += 2 * (*x - *y) + 5;
  } else {
    *d += 2 * *x + 3;
  }
  ++*x;
}

// A negative radius draws nothing and radius 0 the centre alone: true when
// r was one of those and the caller is done.
bool TinyRadius(ui_dc* dc, int cx, int cy, int r) {
  if (r == 0) ui_dc_draw_point(dc, cx, cy);
  return r <= 0;
}

// A truncating division that gives 0 for a zero divisor.
int Div(int a, int b) { return b != 0 ? a / b : 0; }

}  // namespace

void ui_dc_draw_circle(ui_dc* dc, int cx, int cy, int r) {
  ui_dc_draw_ellipse(dc, static_cast<int16_t>(cx), static_cast<int16_t>(cy), static_cast<int16_t>(r),
                     static_cast<int16_t>(r));
}

void ui_dc_fill_circle(ui_dc* dc, int cx, int cy, int r) {
  if (TinyRadius(dc, cx, cy, r)) return;
  ui_dc_circle_spans(dc, static_cast<int16_t>(cx), static_cast<int16_t>(cy), static_cast<int16_t>(r), 6);
}

void ui_dc_circle_spans(ui_dc* dc, int16_t cx, int16_t cy, int16_t r, int mode) {
  if (mode < 0 || mode > 6) return;
  const bool lower = mode == 0 || mode == 6, upper = mode == 3 || mode == 6;
  int x = 0, y = r, d = 1 - r;
  while (x <= y) {
    if (lower) {
      ui_dc_draw_hline(dc, cx - x, cx + x, cy + y);
      ui_dc_draw_hline(dc, cx - y, cx + y, cy + x);
    }
    if (upper) {
      ui_dc_draw_hline(dc, cx - x, cx + x, cy - y);
      ui_dc_draw_hline(dc, cx - y, cx + y, cy - x);
    }
    // Quarters: 1 lower right, 2 lower left, 4 upper right, 5 upper left.
    if (mode == 1 || mode == 2 || mode == 4 || mode == 5) {
      const int sx = mode == 1 || mode == 4 ? 1 : -1, sy = mode <= 2 ? 1 : -1;
      ui_dc_draw_hline(dc, cx, cx + sx * x, cy + sy * y);
      ui_dc_draw_hline(dc, cx, cx + sx * y, cy + sy * x);
    }
    Step(&x, &y, &d);
  }
}

namespace {

// Walks one octant of a circle of the larger radius R in fixed point (6
// fractional bits) and hands each new pair of offsets (along x, along y),
// scaled down on the axis of the smaller radius, to emit.
template <typename Emit>
void WalkEllipse(int rx, int ry, Emit emit) {
  const int big = rx > ry ? rx : ry;
  int u = big * 64, v = 0;
  int last[4] = {-1, -1, -1, -1};
  for (;;) {
    const int U = (u + 32) >> 6, V = (v + 32) >> 6;
    v += u / big;
    u -= v / big;
    int pairs[4];
    if (rx > ry) {
      pairs[0] = V, pairs[1] = U * ry / big, pairs[2] = U, pairs[3] = V * ry / big;
    } else {
      pairs[0] = V * rx / big, pairs[1] = U, pairs[2] = U * rx / big, pairs[3] = V;
    }
    if (pairs[0] != last[0] || pairs[1] != last[1] || pairs[2] != last[2] || pairs[3] != last[3]) {
      emit(pairs[0], pairs[1]);
      emit(pairs[2], pairs[3]);
      for (int i = 0; i < 4; ++i) last[i] = pairs[i];
    }
    if (V >= U) break;
  }
}

// Returns true when the ellipse is degenerate and was drawn (or not) here.
bool DegenerateEllipse(ui_dc* dc, int cx, int cy, int rx, int ry) {
  if (rx < 0 || ry < 0) return true;
  if (rx == 0) {
    ui_dc_draw_vline(dc, cx, cy - ry, cy + ry);
    return true;
  }
  if (ry == 0) {
    ui_dc_draw_hline(dc, cx - rx, cx + rx, cy);
    return true;
  }
  return false;
}

}  // namespace

void ui_dc_draw_ellipse(ui_dc* dc, int16_t cx, int16_t cy, int16_t rx, int16_t ry) {
  if (DegenerateEllipse(dc, cx, cy, rx, ry)) return;
  WalkEllipse(rx, ry, [&](int ox, int oy) {
    ui_dc_draw_point(dc, cx + ox, cy + oy);
    ui_dc_draw_point(dc, cx - ox, cy + oy);
    if (oy != 0) {
      ui_dc_draw_point(dc, cx + ox, cy - oy);
      ui_dc_draw_point(dc, cx - ox, cy - oy);
    }
  });
}

void ui_dc_fill_ellipse(ui_dc* dc, int16_t cx, int16_t cy, int16_t rx, int16_t ry) {
  if (DegenerateEllipse(dc, cx, cy, rx, ry)) return;
  WalkEllipse(rx, ry, [&](int ox, int oy) {
    ui_dc_draw_hline(dc, cx - ox, cx + ox, cy + oy);
    if (oy != 0) ui_dc_draw_hline(dc, cx - ox, cx + ox, cy - oy);
  });
}

namespace {

// The walk's x at which an arc through angle a (degrees) enters or leaves
// octant k.
int Threshold(int a, int k, int r) {
  const double t = Rad(a);
  switch (k) {
    case 0: case 3: return static_cast<int>(r * sin(t));
    case 1: case 6: return static_cast<int>(r * cos(t));
    case 2: case 5: return static_cast<int>(-r * cos(t));
    default: return static_cast<int>(-r * sin(t));
  }
}

// The mirror point of walk point (x, y) in octant k.
void MirrorPoint(ui_dc* dc, int k, int cx, int cy, int x, int y) {
  static const int kSigns[8][4] = {
      // dx from (x or y), sign, dy from, sign: 0 = x, 1 = y
      {1, 1, 0, 1}, {0, 1, 1, 1}, {0, -1, 1, 1}, {1, -1, 0, 1},
      {1, -1, 0, -1}, {0, -1, 1, -1}, {0, 1, 1, -1}, {1, 1, 0, -1},
  };
  const int* s = kSigns[k];
  ui_dc_draw_point(dc, cx + s[1] * (s[0] ? y : x), cy + s[3] * (s[2] ? y : x));
}

}  // namespace

void ui_dc_draw_arc(ui_dc* dc, int16_t cx, int16_t cy, int16_t r, int16_t a0, int16_t a1) {
  if (TinyRadius(dc, cx, cy, r)) return;
  int s = a0, e = a1;
  while (s < 0) s += 360;
  s %= 360;
  while (e < 0) e += 360;
  e %= 360;
  const int so = s / 45, eo = e / 45;
  const int t0 = Threshold(s, so, r), t1 = Threshold(e, eo, r);
  unsigned mask = 0;
  if (so == eo) {
    mask = e < s ? 0xFF : 0;
  } else {
    if (so & 1) mask |= 1u << so;
    for (int k = (so + 1) % 8; k != eo; k = (k + 1) % 8) mask |= 1u << k;
    if (!(eo & 1)) mask |= 1u << eo;
  }
  const auto bit = [&](int k) { return (mask >> k) & 1; };
  int x = 0, y = r, d = 1 - r, v = 5 - 2 * r;
  while (x <= y) {
    if (x == 0) {
      if (bit(1) || bit(2)) ui_dc_draw_point(dc, cx, cy + r);
      if (bit(5) || bit(6)) ui_dc_draw_point(dc, cx, cy - r);
      if (bit(3) || bit(4)) ui_dc_draw_point(dc, cx - r, cy);
      if (bit(0) || bit(7)) ui_dc_draw_point(dc, cx + r, cy);
    } else {
      for (int k : {1, 2, 5, 6})
        if (bit(k)) MirrorPoint(dc, k, cx, cy, x, y);
      if (x != y)
        for (int k : {0, 3, 4, 7})
          if (bit(k)) MirrorPoint(dc, k, cx, cy, x, y);
    }
    if (x == t0) mask ^= 1u << so;
    if (x == t1) mask ^= 1u << eo;
    if (d < 0) {
      d += 2 * x + 3;
      v += 2;
    } else {
      d += v;
      v += 4;
      --y;
    }
    ++x;
  }
}

void ui_dc_draw_ring_sector(ui_dc* dc, int cx, int cy, int r1, int r2, int a0, int a1) {
  if (r1 < 0 || r2 < 0) return;
  if (r1 == 0 && r2 == 0) {
    ui_dc_draw_point(dc, cx, cy);
    return;
  }
  while (a0 < 0) a0 += 360;
  while (a1 < 0) a1 += 360;
  const auto i16 = [](int v) { return static_cast<int16_t>(v); };
  ui_dc_draw_arc(dc, i16(cx), i16(cy), i16(r1), i16(a0), i16(a1));
  ui_dc_draw_arc(dc, i16(cx), i16(cy), i16(r2), i16(a0), i16(a1));
  for (int a : {a0, a1}) {
    const double t = Rad(a);
    ui_dc_draw_line(dc, cx + static_cast<int>(r1 * cos(t)), cy + static_cast<int>(r1 * sin(t)),
                    cx + static_cast<int>(r2 * cos(t)), cy + static_cast<int>(r2 * sin(t)));
  }
}

void ui_dc_draw_pie(ui_dc* dc, int cx, int cy, int r, int a0, int a1) {
  if (TinyRadius(dc, cx, cy, r)) return;
  a0 %= 360;
  a1 %= 360;
  const double start = Rad(a0), end = Rad(a1) + (a1 < a0 ? 2 * kPi : 0), step = 3.0 / r;
  int steps = 0;
  for (double a = start; a < end; a += step) ++steps;
  const int n = 2 + steps;
  int* xs = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n)));
  int* ys = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(n)));
  if (xs != nullptr && ys != nullptr) {
    xs[0] = cx;
    ys[0] = cy;
    for (int i = 1; i < n; ++i) {
      double a = start + (i - 1) * step;
      if (a > end) a = end;
      xs[i] = cx + static_cast<int>(r * cos(a));
      ys[i] = cy + static_cast<int>(r * sin(a));
    }
    if (n > 2)
      ui_dc_draw_polygon(dc, xs, ys, n);
    else
      ui_dc_draw_line(dc, xs[0], ys[0], xs[1], ys[1]);
  }
  free(xs);
  free(ys);
}

namespace {

// A span (g, h) on row l of octant f of a pie, as a line.
void PieSpan(ui_dc* dc, int cx, int cy, int f, int l, int g, int h) {
  switch (f % 8) {
    case 0: ui_dc_draw_line(dc, cx + l, cy + g, cx + l, cy + h); break;
    case 1: ui_dc_draw_line(dc, cx + g + 1, cy + l - 1, cx + h + 1, cy + l - 1); break;
    case 2: ui_dc_draw_line(dc, cx - h + 1, cy + l - 1, cx - g + 1, cy + l - 1); break;
    case 3: ui_dc_draw_line(dc, cx - l + 1, cy + g, cx - l + 1, cy + h); break;
    case 4: ui_dc_draw_line(dc, cx - l + 1, cy - h, cx - l + 1, cy - g); break;
    case 5: ui_dc_draw_line(dc, cx - h + 1, cy - l, cx - g + 1, cy - l); break;
    case 6: ui_dc_draw_line(dc, cx + g + 1, cy - l, cx + h + 1, cy - l); break;
    default: ui_dc_draw_line(dc, cx + l, cy - h, cx + l, cy - g); break;
  }
}

// Fills the wedge of octant f between the angles from and to (degrees
// within the octant): the rim is walked from the start ray to the end ray,
// then the triangle towards the centre is filled row by row.
void PieWedge(ui_dc* dc, int cx, int cy, int r, int from, int to, int f) {
  if (from == to) return;
  const int S = static_cast<int16_t>(static_cast<int>(r * sin(Rad(from))));
  const int E = static_cast<int16_t>(static_cast<int>(r * sin(Rad(to))));
  int x = 0, y = r, d = 1 - r, y0 = 0, y1 = 0;
  bool rim = false, stopped = false;
  while (x <= y) {
    if (x == S) {
      y0 = y;
      rim = true;
    }
    if (x > S && x > E) {
      y1 = y;
      stopped = true;
      break;
    }
    if (rim) PieSpan(dc, cx, cy, f, y, Div(S * y, y0), x);
    Step(&x, &y, &d);
  }
  if (!stopped) y1 = E;
  for (int l = y; l >= 0; --l) PieSpan(dc, cx, cy, f, l, Div(S * l, y0), Div(E * l, y1));
}

}  // namespace

void ui_dc_fill_pie(ui_dc* dc, int16_t cx, int16_t cy, int16_t r, int16_t a0_in, int16_t a1_in) {
  if (TinyRadius(dc, cx, cy, r)) return;
  int a0 = a0_in, a1 = a1_in;
  if (a1 - a0 >= 360) {
    ui_dc_fill_circle(dc, cx, cy, r);
    return;
  }
  if (a0 == a1) return;
  while (a0 < 0) a0 += 360, a1 += 360;
  while (a0 > 359) a0 -= 360, a1 -= 360;
  // An end more than a turn below the start is raised until it lies within
  // one turn after it, so the octant walk below always reaches it.
  while (a1 < a0) a1 += 360;
  int f = a0 / 45, h = a0 % 45;
  for (;;) {
    if (f == a1 / 45) {
      if (f % 2 == 0)
        PieWedge(dc, cx, cy, r, h, a1 % 45, f);
      else
        PieWedge(dc, cx, cy, r, 90 - a1 % 90, 90 - a0 % 90, f);
      return;
    }
    if (f % 2 == 0)
      PieWedge(dc, cx, cy, r, h, 45, f);
    else
      PieWedge(dc, cx, cy, r, 0, 45 - h, f);
    ++f;
    a0 = f * 45;
    h = 0;
  }
}

void ui_dc_draw_round_rect(ui_dc* dc, const ui_rect* rc, int r) {
  if (r < 0) return;
  if (r == 0) {
    ui_dc_draw_rect(dc, rc);
    return;
  }
  const int x1 = rc->x1, y1 = rc->y1, x2 = rc->x2, y2 = rc->y2;
  if ((x2 - x1) / 2 < r || (y2 - y1) / 2 < r) return;
  const auto i16 = [](int v) { return static_cast<int16_t>(v); };
  ui_dc_draw_arc(dc, i16(x1 + r), i16(y1 + r), i16(r), 180, 270);
  ui_dc_draw_arc(dc, i16(x2 - r), i16(y1 + r), i16(r), 270, 360);
  ui_dc_draw_arc(dc, i16(x1 + r), i16(y2 - r), i16(r), 90, 180);
  ui_dc_draw_arc(dc, i16(x2 - r), i16(y2 - r), i16(r), 0, 90);
  ui_dc_draw_hline(dc, x1 + r, x2 - r, y1);
  ui_dc_draw_hline(dc, x1 + r, x2 - r, y2);
  ui_dc_draw_vline(dc, x1, y1 + r, y2 - r);
  ui_dc_draw_vline(dc, x2, y1 + r, y2 - r);
}

void ui_dc_fill_round_rect(ui_dc* dc, const ui_rect* rc, int r) {
  const int x1 = rc->x1, y1 = rc->y1, x2 = rc->x2, y2 = rc->y2;
  if ((x2 - x1) / 2 < r || (y2 - y1) / 2 < r) return;
  const auto R = [](int a, int b, int c, int d) {
    return ui_rect{static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c), static_cast<int16_t>(d)};
  };
  const ui_rect parts[3] = {R(x1 + r, y1, x2 - r, y2), R(x1, y1 + r, x1 + r, y2 - r), R(x2 - r, y1 + r, x2, y2 - r)};
  for (const ui_rect& p : parts) ui_dc_fill_rect_fg(dc, &p);
  ui_dc_fill_circle(dc, x1 + r, y1 + r, r);
  ui_dc_fill_circle(dc, x2 - r, y2 - r, r);
  ui_dc_fill_circle(dc, x2 - r, y1 + r, r);
  ui_dc_fill_circle(dc, x1 + r, y2 - r, r);
}
