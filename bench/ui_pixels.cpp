// Drawing speed against the memory bound: a full 1920 x 1080 ARGB1555 fill
// (memory DC and frame-buffer runs) against memset of the same bytes, and a
// blended blit of a 720 x 480 bitmap against memcpy of the source's bytes.
// Also the price of the frame buffer's lock, which every widget-DC
// operation pays (a glyph of the ASCII fonts is one operation per pixel).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "ui/ui_blit.h"
#include "ui/ui_dc.h"
#include "ui/ui_display.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr size_t kFillBytes = static_cast<size_t>(kW) * kH * 2;

void BM_Memset1080p16(benchmark::State& state) {
  std::vector<uint8_t> fb(kFillBytes);
  int v = 0;
  for (auto _ : state) {
    memset(fb.data(), ++v, fb.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFillBytes));
}

// A colour whose packed value has two different bytes (no memset shortcut).
void BM_FillMemDcArgb1555(benchmark::State& state) {
  ui_dc* dc = ui_dc_mem_create(6, kW, kH);
  ui_dc_get_attr(dc)->background = 0xff336699;
  for (auto _ : state) {
    dc->engine->fill_rect(dc, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFillBytes));
  ui_dc_mem_destroy(dc);
}

void BM_FillFramebufferArgb1555(benchmark::State& state) {
  std::vector<uint8_t> fb(kFillBytes);
  ui_display_init();
  ui_display* d = ui_display_get();
  d->format = 6;
  d->bpp = 16;
  d->width = kW;
  d->height = kH;
  d->stride = kW * 2;
  d->framebuffer = fb.data();
  d->pixel_ops = ui_display_ops_select(6, fb.data());
  const ui_color c = 0xff336699;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) d->pixel_ops->hline(&c, 0, kW, y);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFillBytes));
  ui_display_init();
}

// One take and release of the frame buffer's lock by a thread that does not
// hold it (range(0) = 0), or nested inside a take it holds (range(0) = 1).
void BM_FrameBufferLock(benchmark::State& state) {
  if (state.range(0) != 0) ui_display_lock();
  for (auto _ : state) {
    ui_display_lock();
    ui_display_unlock();
  }
  if (state.range(0) != 0) ui_display_unlock();
}

constexpr int kBw = 720, kBh = 480;

void BM_Memcpy720x480(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kBw) * kBh * state.range(0);
  std::vector<uint8_t> src(bytes, 0x5a), dst(bytes);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Source pixels with alpha bytes of every kind (transparent, opaque, in
// between), as an anti-aliased bitmap has them.
std::vector<uint8_t> RandomBitmap(int bytes_per_pixel) {
  std::vector<uint8_t> v(static_cast<size_t>(kBw) * kBh * bytes_per_pixel);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// range(0): source format, range(1): destination format, range(2): alpha.
void BM_BlitBlend720x480(benchmark::State& state) {
  const int sf = static_cast<int>(state.range(0)), df = static_cast<int>(state.range(1));
  const int sb = sf == 11 ? 4 : 2, db = df == 11 ? 4 : 2;
  std::vector<uint8_t> src = RandomBitmap(sb), dst = RandomBitmap(db);
  for (auto _ : state) {
    ui_blit_job job = {src.data(), kBw, kBh, kBw * sb, 0, dst.data(), kBw, kBh, kBw * db, 0,
                       static_cast<uint8_t>(sf), static_cast<uint8_t>(df), static_cast<uint8_t>(state.range(2))};
    ui_blit_convert(&job);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

}  // namespace

BENCHMARK(BM_Memset1080p16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillMemDcArgb1555)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillFramebufferArgb1555)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameBufferLock)->Arg(0)->Arg(1);
BENCHMARK(BM_Memcpy720x480)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitBlend720x480)
    ->Args({11, 7, 0})
    ->Args({11, 11, 0})
    ->Args({7, 7, 128})
    ->Args({7, 7, 200})
    ->Args({7, 11, 0})
    ->Unit(benchmark::kMicrosecond);
