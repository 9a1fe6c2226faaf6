// Sorting, corner ordering and matching of quadrilaterals.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/module/pub/commonfunction/commonfunction.h"

namespace {

bool Same(const __Point& a, const __Point& b) { return a.x == b.x && a.y == b.y; }

TEST(CommonGeometry, BubbleSortAscendingInPlace) {
  const std::vector<std::vector<int>> cases = {
      {}, {5}, {2, 1}, {3, 1, 2}, {1, 2, 3, 4}, {4, 3, 2, 1}, {7, -3, 7, 0, -3}, {2147483647, -2147483647 - 1, 0},
  };
  for (std::vector<int> v : cases) {
    std::vector<int> want = v;
    std::sort(want.begin(), want.end());
    int* data = v.empty() ? nullptr : v.data();
    if (data != nullptr) {
      EXPECT_EQ(BubbleSort(data, static_cast<int>(v.size())), data);
    }
    EXPECT_EQ(v, want);
  }
  EXPECT_EQ(BubbleSort(NULL, 3), nullptr);
}

TEST(CommonGeometry, CornersOrderedClockwiseFromTopLeft) {
  struct Case {
    __Point in[4];
    __Point out[4];
  };
  const Case cases[] = {
      // An axis-aligned square in every starting order that matters.
      {{{10, 10}, {0, 0}, {0, 10}, {10, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      // A skewed quadrilateral: top pair by the two smallest y.
      {{{3, 40}, {50, 5}, {60, 45}, {8, 2}}, {{8, 2}, {50, 5}, {60, 45}, {3, 40}}},
      // The second-smallest y shared by a top and a bottom point is not possible
      // here; a tie within the bottom pair keeps the first found as point 2.
      {{{0, 0}, {9, 1}, {4, 20}, {4, 20}}, {{0, 0}, {9, 1}, {4, 20}, {4, 20}}},
  };
  for (const Case& c : cases) {
    __Point p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    locateCorner(p);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(Same(p[i], c.out[i])) << "point " << i << " is (" << p[i].x << "," << p[i].y << ")";
    }
  }
}

TEST(CommonGeometry, CornersWithMoreThanTwoOnTheTopLineStayFourDistinctSlots) {
  // Three points share the second-smallest y: the order is not defined, but
  // every input point must still come out exactly once.
  __Point p[4] = {{0, 0}, {5, 0}, {9, 0}, {4, 9}};
  locateCorner(p);
  int seen[4] = {};
  const __Point in[4] = {{0, 0}, {5, 0}, {9, 0}, {4, 9}};
  for (const __Point& q : p) {
    for (int i = 0; i < 4; ++i) {
      if (Same(q, in[i])) ++seen[i];
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[i], 1) << i;
}

TEST(CommonGeometry, ChangeCornerSwapsOpposites) {
  __Point p[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  changeStuCorner(p);
  EXPECT_TRUE(Same(p[0], {3, 3}));
  EXPECT_TRUE(Same(p[1], {4, 4}));
  EXPECT_TRUE(Same(p[2], {1, 1}));
  EXPECT_TRUE(Same(p[3], {2, 2}));
}

TEST(CommonGeometry, MatchComparesWeightedNormalisedDistances) {
  __Point square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  __Point far[4] = {{100, 100}, {110, 100}, {110, 110}, {100, 110}};
  __Point none[4] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
  struct Case {
    __Point p, q;
    __Point* a;
    __Point* b;
    float threshold;
    int result;
  };
  // Distances worked out by hand: the centre of a square against itself is
  // 0.15 apart (the weights alone); P is measured against B and Q against A.
  const Case cases[] = {
      {{5, 5}, {5, 5}, square, square, 0.151f, 1},
      {{5, 5}, {5, 5}, square, square, 0.149f, 0},
      {{5, 5}, {5, 5}, square, far, 0.14f, 1},        // 0.1383
      {{5, 5}, {5, 5}, far, square, 0.14f, 0},        // 0.1626
      {{5, 5}, {105, 105}, square, far, 0.13f, 1},    // 0.1280
      {{105, 105}, {5, 5}, square, far, 0.13f, 0},    // 0.1500
      {{2, 8}, {8, 2}, square, square, 0.48f, 0},     // 0.4827
      {{2, 8}, {8, 2}, square, square, 0.49f, 1},
      {{5, 5}, {5, 5}, none, none, 10.0f, 0},         // every distance zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match(c.p, c.q, c.threshold, c.a, c.b), c.result)
        << "P(" << c.p.x << "," << c.p.y << ") Q(" << c.q.x << "," << c.q.y << ") t=" << c.threshold;
  }
  EXPECT_EQ(match({0, 0}, {0, 0}, 1.0f, NULL, square), 0);
}

}  // namespace
