// The picture source of the stand-in: what a sensor pipe "sees".  The head
// looks at a still scene: where the pan and tilt steppers point it and how
// far the pipe's lens zooms decide which part of the scene fills the
// picture, so a controller moving the camera sees the picture move, and a
// recalled preset shows the view it was saved with.  Over the scene the
// picture carries a moving box, a marker and a frame counter that tests read.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/codec/ptz_codec.h"
#include "platform/host/devices/stepper_sim.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/tune/tune_sim.h"

namespace {

constexpr uint8_t kMarkerY = 16;
constexpr uint8_t kDigitY = 16;
constexpr uint8_t kStripY = 235;
constexpr uint8_t kBoxY = 235;
constexpr int kDigits = 8;

// 3x5 digit cells, rows top to bottom, bit 2 = left column.
constexpr uint8_t kFont[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

uint8_t* Luma(const MppVideoFrame& f) { return static_cast<uint8_t*>(f.virAddr[0]); }
uint8_t* Chroma(const MppVideoFrame& f) { return static_cast<uint8_t*>(f.virAddr[1]); }

uint32_t Frac(double frac, uint32_t size) { return static_cast<uint32_t>(std::floor(frac * size)); }

// Luma rectangle fill, clipped.
void FillY(const MppVideoFrame& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t y) {
  x1 = std::min(x1, f.width);
  y1 = std::min(y1, f.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (uint32_t r = y0; r < y1; ++r) std::memset(Luma(f) + r * f.stride[0] + x0, y, x1 - x0);
}

// The ramp row source: ramp(i) for i in [0, width + 256).
const std::vector<uint8_t>& RampTable(uint32_t width) {
  static thread_local std::vector<uint8_t> table;
  static thread_local uint32_t forWidth = 0;
  if (forWidth != width) {
    table.resize(width + 256);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(48 + (i & 255) * 142 / 255);
    forWidth = width;
  }
  return table;
}

// Geometry of the counter: cell (col, row) of digit d covers this rectangle.
struct CounterGeometry {
  double cw, ch, x0, y0;
  explicit CounterGeometry(uint32_t w, uint32_t h) : cw(w / 160.0), ch(h / 90.0), x0(0.70 * w), y0(0.05 * h) {}
  double CellX(int digit, int col) const { return x0 + (digit * 4 + col) * cw; }
  double CellY(int row) const { return y0 + row * ch; }
};

// The marker: a vertical bar and a horizontal bar from the same corner.
struct MarkerGeometry {
  uint32_t vx0, vx1, vy0, vy1;  // vertical bar
  uint32_t hx0, hx1, hy0, hy1;  // horizontal bar
  MarkerGeometry(uint32_t w, uint32_t h)
      : vx0(Frac(0.04, w)), vx1(Frac(0.07, w)), vy0(Frac(0.06, h)), vy1(Frac(0.26, h)),
        hx0(Frac(0.04, w)), hx1(Frac(0.16, w)), hy0(Frac(0.06, h)), hy1(Frac(0.10, h)) {}
};

// Scene geometry.  Scene pixels are those of the picture at the wide end
// (scaled with its width); the home view covers the scene from (0, 0).
// 100 steps make a degree on both axes and a 1920-wide picture spans about
// 60 degrees at the wide end; the lens zooms up to 20 times.
constexpr double kPxPerStep = 0.32;
constexpr double kZoomMax = 20;

// A tile of the scene (one picture size each, the home view being tile 0,0)
// is tinted apart from its neighbours, so a view can be told by its colour
// as well as by the ramp's phase.
void TileTint(int pipe, int64_t tx, int64_t ty, uint8_t* v, uint8_t* u) {
  MppPictureTint(pipe, v, u);
  if (tx == 0 && ty == 0) return;
  static constexpr int kShift[5][2] = {{24, -24}, {-24, 24}, {24, 24}, {-24, -24}, {0, 32}};
  const int k = static_cast<int>(((tx * 2 + ty * 3) % 5 + 5) % 5);  // neighbours differ
  *v = static_cast<uint8_t>(std::clamp(*v + kShift[k][0], 16, 240));
  *u = static_cast<uint8_t>(std::clamp(*u + kShift[k][1], 16, 240));
}

int64_t FloorDiv(double a, double b) { return static_cast<int64_t>(std::floor(a / b)); }

// The scene as the view shows it: luma ramp (drawn at the scene's own scale,
// then scaled up once when the lens zooms) and the tiles' tint.
void DrawScene(const MppVideoFrame& f, int pipe, const MppHeadView& view) {
  const uint32_t w = f.width, h = f.height;
  const double scale = w / 1920.0;
  const double zoom = std::clamp(view.zoom, 1.0, kZoomMax);
  // The part of the scene in view: cw x ch scene pixels from (sx0, sy0).
  uint32_t cw = w, ch = h;
  if (zoom > 1.0 + 1e-6) {
    cw = std::max(2u, static_cast<uint32_t>(std::ceil(w / zoom)));
    ch = std::max(2u, static_cast<uint32_t>(std::ceil(h / zoom)));
  }
  const int64_t sx0 = std::llround(w / 2.0 + view.x * scale - cw / 2.0);
  const int64_t sy0 = std::llround(h / 2.0 + view.y * scale - ch / 2.0);
  const std::vector<uint8_t>& ramp = RampTable(std::max(w, cw));
  auto rampRow = [&](int64_t sy) { return ramp.data() + (((sy & 255) + (sx0 & 255)) & 255); };
  if (cw == w && ch == h) {
    for (uint32_t y = 0; y < h; ++y) std::memcpy(Luma(f) + y * f.stride[0], rampRow(sy0 + y), w);
  } else {
    static thread_local std::vector<uint8_t> crop;
    crop.resize(static_cast<size_t>(cw) * ch);
    for (uint32_t y = 0; y < ch; ++y) std::memcpy(crop.data() + static_cast<size_t>(y) * cw, rampRow(sy0 + y), cw);
    ptzcodec::ScalePlane(crop.data(), static_cast<int>(cw), 1, static_cast<int>(cw), static_cast<int>(ch), Luma(f),
                         static_cast<int>(f.stride[0]), static_cast<int>(w), static_cast<int>(h));
  }
  // Chroma: V,U pairs per two pixels, a row per tile row in view.
  static thread_local std::vector<uint8_t> chromaRow;
  chromaRow.resize(w + 2);
  int64_t rowTile = INT64_MIN;
  for (uint32_t r = 0; r < (h + 1) / 2; ++r) {
    const int64_t ty = FloorDiv(sy0 + (2.0 * r + 0.5) * ch / h, h);
    if (ty != rowTile) {
      rowTile = ty;
      for (uint32_t x = 0; x + 1 < w + 1; x += 2) {
        uint8_t v, u;
        TileTint(pipe, FloorDiv(sx0 + (x + 0.5) * cw / w, w), ty, &v, &u);
        chromaRow[x] = v;
        chromaRow[x + 1] = u;
      }
    }
    std::memcpy(Chroma(f) + r * f.stride[1], chromaRow.data(), w & ~1u);
  }
}

uint8_t SampleY(const MppVideoFrame& f, double x, double y, bool mirror, bool flip) {
  auto px = static_cast<int64_t>(x), py = static_cast<int64_t>(y);
  if (mirror) px = static_cast<int64_t>(f.width) - 1 - px;
  if (flip) py = static_cast<int64_t>(f.height) - 1 - py;
  px = std::clamp<int64_t>(px, 0, f.width - 1);
  py = std::clamp<int64_t>(py, 0, f.height - 1);
  return Luma(f)[py * f.stride[0] + px];
}

}  // namespace

void MppRgbToYuv(uint32_t rgb, uint8_t* y, uint8_t* u, uint8_t* v) {
  int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  *y = static_cast<uint8_t>(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255));
  *u = static_cast<uint8_t>(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
  *v = static_cast<uint8_t>(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
}

void MppPictureTint(int pipe, uint8_t* v, uint8_t* u) {
  switch (pipe) {
    case 0:  // warm
      *v = 150;
      *u = 100;
      break;
    case 1:  // cool
      *v = 100;
      *u = 160;
      break;
    default:
      *v = 128;
      *u = 128;
      break;
  }
}

MppRect MppPictureMarker(uint32_t width, uint32_t height) {
  MarkerGeometry m(width, height);
  return MppRect{static_cast<int32_t>(m.vx0), static_cast<int32_t>(m.vy0), m.vx1 - m.vx0, m.vy1 - m.vy0};
}

MppHeadView MppPictureHeadView(int pipe) {
  MppHeadView view;
  const int z = std::clamp(TuneSimZoom(pipe), 0, kTuneZoomMax);
  view.zoom = std::pow(kZoomMax, static_cast<double>(z) / kTuneZoomMax);
  StepperSimState s;
  if (StepperSimGet("pan", &s)) view.x = static_cast<double>(s.position - s.centre) * kPxPerStep;
  if (StepperSimGet("tlt", &s)) view.y = -static_cast<double>(s.position - s.centre) * kPxPerStep;  // up: steps up
  return view;
}

void MppPictureDraw(MppVideoFrame* frame, int pipe, uint32_t frameNo) {
  MppPictureDrawView(frame, pipe, frameNo, MppPictureHeadView(pipe));
}

void MppPictureDrawView(MppVideoFrame* frame, int pipe, uint32_t frameNo, const MppHeadView& view) {
  const MppVideoFrame& f = *frame;
  const uint32_t w = f.width, h = f.height;
  // The scene stays still while the head does, so that an encoder codes it
  // as unchanged blocks; only the box and the counter move.
  DrawScene(f, pipe, view);
  // Moving white box.
  uint32_t box = std::max(2u, h / 8);
  uint32_t travel = w > box ? w - box : 1;
  uint32_t bx = static_cast<uint32_t>((static_cast<uint64_t>(frameNo) * 12 * w / 1920) % travel);
  uint32_t by = Frac(0.55, h);
  FillY(f, bx, by, bx + box, by + box, kBoxY);
  // Marker.
  MarkerGeometry m(w, h);
  FillY(f, m.vx0, m.vy0, m.vx1, m.vy1, kMarkerY);
  FillY(f, m.hx0, m.hy0, m.hx1, m.hy1, kMarkerY);
  // Counter: light strip, dark digit cells.
  CounterGeometry c(w, h);
  FillY(f, static_cast<uint32_t>(c.x0 - c.cw), static_cast<uint32_t>(c.y0 - c.ch),
        static_cast<uint32_t>(c.CellX(kDigits - 1, 3) + c.cw), static_cast<uint32_t>(c.CellY(6)), kStripY);
  uint32_t n = frameNo % 100000000u;
  for (int d = kDigits - 1; d >= 0; --d, n /= 10) {
    const uint8_t* glyph = kFont[n % 10];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (!(glyph[row] & (4 >> col))) continue;
        FillY(f, static_cast<uint32_t>(c.CellX(d, col)), static_cast<uint32_t>(c.CellY(row)),
              static_cast<uint32_t>(c.CellX(d, col + 1)), static_cast<uint32_t>(c.CellY(row + 1)), kDigitY);
      }
    }
  }
}

void MppPictureMirrorFlip(MppVideoFrame* frame, bool mirror, bool flip) {
  const MppVideoFrame& f = *frame;
  if (mirror) {
    for (uint32_t y = 0; y < f.height; ++y) std::reverse(Luma(f) + y * f.stride[0], Luma(f) + y * f.stride[0] + f.width);
    for (uint32_t y = 0; y < f.height / 2; ++y) {
      uint16_t* row = reinterpret_cast<uint16_t*>(Chroma(f) + y * f.stride[1]);
      std::reverse(row, row + f.width / 2);  // V, U pairs move as one
    }
  }
  if (flip) {
    for (uint32_t y = 0; y < f.height / 2; ++y) {
      uint8_t* a = Luma(f) + y * f.stride[0];
      uint8_t* b = Luma(f) + (f.height - 1 - y) * f.stride[0];
      std::swap_ranges(a, a + f.width, b);
    }
    uint32_t ch = f.height / 2;
    for (uint32_t y = 0; y < ch / 2; ++y) {
      uint8_t* a = Chroma(f) + y * f.stride[1];
      uint8_t* b = Chroma(f) + (ch - 1 - y) * f.stride[1];
      std::swap_ranges(a, a + f.width, b);
    }
  }
}

void MppPictureFill(MppVideoFrame* frame, uint32_t rgb) {
  const MppVideoFrame& f = *frame;
  uint8_t y, u, v;
  MppRgbToYuv(rgb, &y, &u, &v);
  for (uint32_t r = 0; r < f.height; ++r) std::memset(Luma(f) + r * f.stride[0], y, f.width);
  for (uint32_t r = 0; r < (f.height + 1) / 2; ++r) {
    uint8_t* row = Chroma(f) + r * f.stride[1];
    for (uint32_t x = 0; x + 1 < f.width + 1; x += 2) {
      row[x] = v;
      row[x + 1] = u;
    }
  }
}

int64_t MppPictureReadCounter(const MppVideoFrame& f) {
  if (f.width < 160 || f.height < 90 || f.virAddr[0] == nullptr) return -1;
  // The orientation is the one whose marker bar is where it should be.
  MarkerGeometry m(f.width, f.height);
  for (int o = 0; o < 4; ++o) {
    bool mirror = o & 1, flip = o & 2;
    bool marker = true;
    for (double t : {0.25, 0.5, 0.75}) {
      double x = (m.vx0 + m.vx1) / 2.0, y = m.vy0 + t * (m.vy1 - m.vy0);
      if (SampleY(f, x, y, mirror, flip) > 40) marker = false;
    }
    if (!marker) continue;
    CounterGeometry c(f.width, f.height);
    int64_t value = 0;
    for (int d = 0; d < kDigits; ++d) {
      uint8_t glyph[5] = {};
      for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col) {
          double x = c.CellX(d, col) + c.cw / 2, y = c.CellY(row) + c.ch / 2;
          if (SampleY(f, x, y, mirror, flip) < 128) glyph[row] |= static_cast<uint8_t>(4 >> col);
        }
      }
      int digit = -1;
      for (int k = 0; k < 10; ++k) {
        if (std::memcmp(glyph, kFont[k], 5) == 0) digit = k;
      }
      if (digit < 0) return -1;
      value = value * 10 + digit;
    }
    return value;
  }
  return -1;
}
