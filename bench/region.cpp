// Region operations at the sizes the window tree and the drawing contexts
// meet: the visible-region walk over a stack of windows, and a region built
// from many small rectangles (a text line's glyph cells).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ui/ui_region.h"

namespace {
std::vector<ui_rect> Windows(int n) {
  std::mt19937 rng(5);
  std::vector<ui_rect> out;
  for (int i = 0; i < n; i++) {
    int x = static_cast<int>(rng() % 1700), y = static_cast<int>(rng() % 900);
    out.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 100 + rng() % 400),
                   static_cast<int16_t>(y + 60 + rng() % 300)});
  }
  return out;
}

// As the window tree's clip walk: each window's region is its frame within
// what is left of the screen, which then loses the frame.
void VisibleRegions(benchmark::State& state) {
  std::vector<ui_rect> wins = Windows(static_cast<int>(state.range(0)));
  ui_region visible;
  ui_region_init(&visible);
  for (auto _ : state) {
    ui_region rest;
    ui_region_init_xywh(&rest, 0, 0, 1920, 1080);
    for (const ui_rect& w : wins) {
      ui_region_reset(&visible, &w);
      ui_region_intersect(&visible, &visible, &rest);
      ui_region_subtract_rect(&rest, &rest, &w);
    }
    benchmark::DoNotOptimize(ui_region_num_rects(&rest));
    ui_region_fini(&rest);
  }
  ui_region_fini(&visible);
}
BENCHMARK(VisibleRegions)->Arg(4)->Arg(16)->Arg(64);

void UnionOfCells(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ui_region r;
    ui_region_init(&r);
    for (int i = 0; i < n; i++) {
      ui_rect cell = {static_cast<int16_t>(i * 26 % 1900), static_cast<int16_t>(i / 73 * 44),
                      static_cast<int16_t>(i * 26 % 1900 + 24), static_cast<int16_t>(i / 73 * 44 + 42)};
      ui_region_union_rect(&r, &r, &cell);
    }
    benchmark::DoNotOptimize(ui_region_num_rects(&r));
    ui_region_fini(&r);
  }
}
BENCHMARK(UnionOfCells)->Arg(64)->Arg(512);
}  // namespace
