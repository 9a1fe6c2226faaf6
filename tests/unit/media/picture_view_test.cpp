// The picture source shows the head's view of a still scene: the home view
// is the plain ramp, a turned head shows the scene shifted, a far turn shows
// another tile's tint, and the lens magnifies about the view's centre.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mpp/mpp_sim.h"

namespace {

constexpr uint32_t kW = 640, kH = 360;

// A picture in memory (NV21-style planes) that MppPictureDrawView fills.
struct Picture {
  std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH), c = std::vector<uint8_t>(kW * kH / 2);
  MppVideoFrame f{};
  explicit Picture(const MppHeadView& view, int pipe = 0) {
    f.width = kW;
    f.height = kH;
    f.stride[0] = f.stride[1] = kW;
    f.virAddr[0] = y.data();
    f.virAddr[1] = c.data();
    MppPictureDrawView(&f, pipe, 0, view);
  }
  uint8_t Y(uint32_t x, uint32_t yy) const { return y[yy * kW + x]; }
  std::pair<uint8_t, uint8_t> VU(uint32_t x, uint32_t yy) const {
    const uint8_t* p = c.data() + (yy / 2) * kW + (x & ~1u);
    return {p[0], p[1]};
  }
};

uint8_t RampY(int64_t x, int64_t y) { return static_cast<uint8_t>(48 + (((y & 255) + x) & 255) * 142 / 255); }

MppHeadView View(double x, double y, double zoom = 1) {
  MppHeadView v;
  v.x = x;
  v.y = y;
  v.zoom = zoom;
  return v;
}

// Rows 30-50% of the height hold only the scene (the box, marker and
// counter lie elsewhere).
constexpr uint32_t kTop = kH * 3 / 10, kBottom = kH / 2;

TEST(PictureView, TurningTheHeadShiftsTheScene) {
  const Picture home(View(0, 0));
  uint8_t v, u;
  MppPictureTint(0, &v, &u);
  for (uint32_t y = kTop; y < kBottom; y += 7) {
    for (uint32_t x = 0; x < kW; x += 13) {
      ASSERT_EQ(RampY(x, y), home.Y(x, y)) << x << "," << y;
      ASSERT_EQ(std::make_pair(v, u), home.VU(x, y));
    }
  }
  // 300 px of a 1920-wide picture right and 150 down are 100 and 50 here.
  const Picture turned(View(300, 150));
  for (uint32_t y = kTop; y < kBottom; y += 7) {
    for (uint32_t x = 0; x < kW; x += 13) ASSERT_EQ(RampY(x + 100, y + 50), turned.Y(x, y)) << x << "," << y;
  }
  // The part of the home tile still in view keeps its tint; past its right
  // edge (x 640 of the scene) another tint begins.
  EXPECT_EQ(std::make_pair(v, u), turned.VU(100, kTop));
  EXPECT_NE(std::make_pair(v, u), turned.VU(kW - 10, kTop));
}

TEST(PictureView, NeighbouringTilesAreTintedApart) {
  std::vector<std::pair<uint8_t, uint8_t>> seen;
  for (int tx = -1; tx <= 1; ++tx) {
    for (int ty = -1; ty <= 1; ++ty) {
      const Picture p(View(1920.0 * tx, 1080.0 * ty));
      seen.push_back(p.VU(kW / 2, kH / 2));
    }
  }
  // Centre of the 3x3 block is home; each neighbour differs from it and from
  // the neighbours beside it in the same row or column.
  for (int i = 0; i < 9; ++i) {
    if (i != 4) {
      EXPECT_NE(seen[4], seen[i]) << i;
    }
  }
  // Side by side: (tx, ty) and (tx, ty + 1), and (tx, ty) and (tx + 1, ty).
  for (int i : {0, 1, 6, 7}) EXPECT_NE(seen[i], seen[i + 1]) << i;
  for (int i : {0, 1, 2, 3, 5}) EXPECT_NE(seen[i], seen[i + 3]) << i;
}

TEST(PictureView, ZoomMagnifiesAboutTheCentre) {
  const Picture home(View(0, 0));
  const Picture zoomed(View(0, 0, 4));
  // The centre stays; a point a quarter of the way out at 4x shows what lay
  // a sixteenth of the way out.
  int same = 0, far = 0;
  for (uint32_t x = 0; x < kW; x += 4) {
    const uint32_t y = kH * 2 / 5;
    const double sx = kW / 2.0 + (x + 0.5 - kW / 2.0) / 4 - 0.5;
    const double sy = kH / 2.0 + (y + 0.5 - kH / 2.0) / 4 - 0.5;
    const int want = RampY(static_cast<int64_t>(sx + 0.5), static_cast<int64_t>(sy + 0.5));
    if (std::abs(zoomed.Y(x, y) - want) <= 2) ++same;
    if (zoomed.Y(x, y) != home.Y(x, y)) ++far;
  }
  EXPECT_GT(same, static_cast<int>(kW / 4 * 9 / 10));
  EXPECT_GT(far, static_cast<int>(kW / 4 / 2));
}

TEST(PictureView, WithoutStepperOrLensTheHeadIsHome) {
  const MppHeadView v = MppPictureHeadView(1);
  EXPECT_DOUBLE_EQ(0, v.x);
  EXPECT_DOUBLE_EQ(0, v.y);
  EXPECT_DOUBLE_EQ(1, v.zoom);
}

}  // namespace
