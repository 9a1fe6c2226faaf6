// Cost of the stand-in picture source per 1080p frame: drawing the picture,
// blending an on-screen-menu overlay into it, and scaling it for a smaller
// VPSS channel.  At 2 pipes x 30 fps the source runs 60 times a second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_pair.h"

#include "bench_platform.h"
#include "platform/mpp/mpp_rgn.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/mpp/mpp_sys.h"

namespace {

void InitPlatform() { BenchPlatformUp(4212480, 4); }

// A menu-like overlay: an 800x600 opaque panel on a transparent 1080p bitmap.
void AttachMenuOverlay() {
  RgnAttr attr{};
  attr.type = RGN_OVERLAYEX;
  attr.overlay = {MPP_PIXEL_ARGB1555, 0, {1920, 1080}, 0};
  HI_MPI_RGN_Create(0, &attr);
  RgnChnAttr chn{};
  chn.show = 1;
  chn.type = RGN_OVERLAYEX;
  chn.overlay = {{0, 0}, 255, 0, 0};
  MppChn vi{MPP_MOD_VI, 0, 0};
  HI_MPI_RGN_AttachToChn(0, &vi, &chn);
  std::vector<uint16_t> px(1920 * 1080, 0);
  for (int y = 240; y < 840; ++y) {
    for (int x = 560; x < 1360; ++x) px[y * 1920 + x] = static_cast<uint16_t>(0x8000 | ((x / 8 + y / 8) & 1 ? 0x7fff : 0x001f));
  }
  RgnBitmap bmp{MPP_PIXEL_ARGB1555, 1920, 1080, px.data()};
  HI_MPI_RGN_SetBitMap(0, &bmp);
  MppRgnFlushPng();
}

void BM_PictureDraw1080p(benchmark::State& state) {
  InitPlatform();
  MppFramePtr f = MppNewFrame(1920, 1080);
  uint32_t n = 0;
  for (auto _ : state) {
    MppPictureDraw(&f->info.frame, 0, n++);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PictureDraw1080p)->Unit(benchmark::kMillisecond);

void BM_PictureWithMenuOverlay1080p(benchmark::State& state) {
  InitPlatform();
  AttachMenuOverlay();
  MppFramePtr f = MppNewFrame(1920, 1080);
  MppChn vi{MPP_MOD_VI, 0, 0};
  uint32_t n = 0;
  for (auto _ : state) {
    MppPictureDraw(&f->info.frame, 0, n++);
    MppRgnApply(vi, &f->info.frame);
    benchmark::ClobberMemory();
  }
  HI_MPI_RGN_Destroy(0);
}
BENCHMARK(BM_PictureWithMenuOverlay1080p)->Unit(benchmark::kMillisecond);

void BM_Scale1080pTo640x360(benchmark::State& state) {
  InitPlatform();
  MppFramePtr src = MppNewFrame(1920, 1080);
  MppFramePtr dst = MppNewFrame(640, 360);
  MppPictureDraw(&src->info.frame, 0, 0);
  for (auto _ : state) {
    MppScaleFrame(src->info.frame, MppRect{0, 0, 1920, 1080}, &dst->info.frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Scale1080pTo640x360)->Unit(benchmark::kMillisecond);

// Scaling a 1080p picture to an encoder channel's size, against one memcpy of
// the 1080p picture (the scaler reads every source byte once), side by side.
void BM_ScaleAgainstCopy(benchmark::State& state) {
  InitPlatform();
  const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  MppFramePtr src = MppNewFrame(1920, 1080);
  MppFramePtr dst = MppNewFrame(w, h);
  MppPictureDraw(&src->info.frame, 0, 0);
  const size_t bytes = 1920 * 1080 * 3 / 2;
  std::vector<uint8_t> copy(bytes);
  const uint8_t* from = static_cast<const uint8_t*>(src->info.frame.virAddr[0]);
  RunPaired(
      state, 1,
      [&] {
        MppScaleFrame(src->info.frame, MppRect{0, 0, 1920, 1080}, &dst->info.frame);
        benchmark::ClobberMemory();
      },
      [&] {
        memcpy(copy.data(), from, bytes);
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_ScaleAgainstCopy)->Args({640, 360})->Args({720, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace
