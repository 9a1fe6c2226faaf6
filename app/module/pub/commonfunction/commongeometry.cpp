// Sorting and the quadrilateral helpers (corner order and matching).
#include <cmath>

#include "app/module/pub/commonfunction/commonfunction.h"

// Centres an inner box in the outer box at (x, y). Each half is rounded down on its own, so x=0,
// width=7, innerWidth=3 gives 0+3-1=2. Either output pointer may be NULL, and the return value is
// the input x.
int CaluculateMiddleAlignCoordiante(int x, int y, int width, int height, int innerWidth, int innerHeight,
                                    int* outX, int* outY) {
  if (outX != NULL) *outX = x + width / 2 - innerWidth / 2;
  if (outY != NULL) *outY = y + height / 2 - innerHeight / 2;
  return x;
}

// Sorts ascending in place and returns the same pointer; a count of 0 or 1 does no swaps.
int* BubbleSort(int* array, int count) {
  if (array == NULL) return array;
  for (int i = 0; i < count - 1; ++i) {
    for (int j = 0; j < count - 1 - i; ++j) {
      if (array[j] > array[j + 1]) {
        int t = array[j];
        array[j] = array[j + 1];
        array[j + 1] = t;
      }
    }
  }
  return array;
}

// Reorders the four points in place as smaller-y pair left then right, then larger-y pair right
// then left. For y values 5,9,1,7 the sorted ys are {1,5,7,9} and ys[1]=5, so the points with y 5
// and 1 become the top pair.
void locateCorner(__Point* points) {
  if (points == NULL) return;
  int ys[4] = {points[0].y, points[1].y, points[2].y, points[3].y};
  BubbleSort(ys, 4);
  // The two points not below the second-smallest y form the top pair (the
  // first two found, when more share that y), the rest the bottom pair.
  __Point top[2], bottom[2];
  int nTop = 0, nBottom = 0;
  for (int i = 0; i < 4; ++i) {
    // At least two points have y <= ys[1] and nTop caps at two, so each pair always gets exactly
    // two points.
    if (points[i].y <= ys[1] && nTop < 2) {
      top[nTop++] = points[i];
    } else {
      bottom[nBottom++] = points[i];
    }
  }
  points[0] = top[1].x < top[0].x ? top[1] : top[0];
  points[1] = top[1].x < top[0].x ? top[0] : top[1];
  points[2] = bottom[1].x > bottom[0].x ? bottom[1] : bottom[0];
  points[3] = bottom[1].x > bottom[0].x ? bottom[0] : bottom[1];
}

// Swaps opposite corners (0 with 2, 1 with 3), which turns the corner order left by locateCorner
// half a turn.
void changeStuCorner(__Point* points) {
  if (points == NULL) return;
  __Point t = points[0];
  points[0] = points[2];
  points[2] = t;
  t = points[1];
  points[1] = points[3];
  points[3] = t;
}

namespace {
// Computed in double so that differences of large int32 coordinates cannot overflow.
double Distance(const __Point& a, const __Point& b) {
  double dx = static_cast<double>(a.x) - b.x;
  double dy = static_cast<double>(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

// Uses p's distances to quadB's corners and q's distances to quadA's corners. The first two
// corners weigh 1.15 for p and 0.85 for q, reversed for the last two. Each set is normalised to
// sum 1, and 1 is returned when the Euclidean distance between the two sets is below threshold.
int match(__Point p, __Point q, float threshold, __Point* quadA, __Point* quadB) {
  if (quadA == NULL || quadB == NULL) return 0;
  double a[4], b[4], sumA = 0, sumB = 0;
  for (int i = 0; i < 4; ++i) {
    double wa = i < 2 ? 1.15 : 0.85;
    double wb = i < 2 ? 0.85 : 1.15;
    a[i] = Distance(p, quadB[i]) * wa;
    b[i] = Distance(q, quadA[i]) * wb;
    sumA += a[i];
    sumB += b[i];
  }
  if (sumA == 0 || sumB == 0) return 0;  // degenerate: nothing to compare
  double d = 0;
  for (int i = 0; i < 4; ++i) {
    double diff = a[i] / sumA - b[i] / sumB;
    d += diff * diff;
  }
  return std::sqrt(d) < threshold ? 1 : 0;
}
