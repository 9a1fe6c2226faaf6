// The tracking link's picture conversion per frame: NV21 to packed RGB at
// the frame's size (one engine conversion), and to packed RGB of 448 x 224
// through the resize path, each timed beside a memcpy of its output size
// and beside libyuv's converter of the same formats, in one run.
#include <benchmark/benchmark.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <cstring>
#include <vector>

#include "app/alg_link.h"
#include "bench/bench_pair.h"
#include "bench/bench_platform.h"

namespace {

// An NV21 test frame. It has a full-size Y plane and a half-size interleaved VU plane, both with
// stride w. Y cycles over 16..235 (16 + (i*7) % 220) and VU over 64..191, so the data is not
// constant.
struct Frame {
  std::vector<uint8_t> y, vu;
  MppVideoFrame f{};
  Frame(uint32_t w, uint32_t h) : y(w * h), vu(w * h / 2) {
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(16 + (i * 7) % 220);
    for (size_t i = 0; i < vu.size(); ++i) vu[i] = static_cast<uint8_t>(64 + (i * 3) % 128);
    f.width = w;
    f.height = h;
    f.pixelFormat = MPP_PIXEL_YUV_SP420;
    f.virAddr[0] = y.data();
    f.virAddr[1] = vu.data();
    f.stride[0] = f.stride[1] = w;
  }
};

// Output size of the resize path, the classification picture's size.
constexpr int kSmallW = 448, kSmallH = 224;

// args: frame width, height; 0 against memcpy, 1 against libyuv.
void FrameSizeRgb(benchmark::State& state) {
  // Only the first call in the program acts: one common pool of two 1 MB blocks.
  BenchPlatformUp(1 << 20, 2);
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Frame in(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3), copy(out.size());
  void* planes[3];
  // No packed buffer is passed and the frame's own size is given, so the engine converts once
  // without resizing.
  auto step = [&] { benchmark::DoNotOptimize(AlgConvertToRgb(&in.f, planes, nullptr, w, h)); };
  if (state.range(2) == 0) {
    // The reference copies one RGB picture of w*h*3 bytes, for example 448*224*3 = 301,056 bytes.
    RunPaired(state, "one memcpy of the RGB picture", 4, step, [&] { memcpy(out.data(), copy.data(), out.size()); benchmark::ClobberMemory(); });
  } else {
    RunPaired(state, "libyuv's NV21 to RGB converter", 4, step, [&] {
      // libyuv's RAW output is 3 bytes a pixel with a stride of w*3, the same size as the engine's
      // output.
      libyuv::NV21ToRAW(in.y.data(), w, in.vu.data(), w, out.data(), w * 3, w, h);
      benchmark::ClobberMemory();
    });
  }
}
BENCHMARK(FrameSizeRgb)->Args({448, 224, 0})->Args({448, 224, 1})->Args({1280, 720, 0})->Args({1280, 720, 1});

// The classification thread's picture: 896 x 448 to 448 x 224.
void ResizedRgb(benchmark::State& state) {
  BenchPlatformUp(1 << 20, 2);
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Frame in(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  std::vector<uint8_t> out(kSmallW * kSmallH * 3), copy(out.size());
  // Scratch for the libyuv path: full-size I420 (896*448*3/2 = 602,112 bytes) and 448x224 I420
  // (150,528 bytes).
  std::vector<uint8_t> i420(static_cast<size_t>(w) * h * 3 / 2), small(kSmallW * kSmallH * 3 / 2);
  void* planes[3];
  void* packed = nullptr;
  auto step = [&] { benchmark::DoNotOptimize(AlgConvertToRgb(&in.f, planes, &packed, kSmallW, kSmallH)); };
  if (state.range(2) == 0) {
    RunPaired(state, "one memcpy of the 448x224 RGB picture", 4, step, [&] { memcpy(out.data(), copy.data(), out.size()); benchmark::ClobberMemory(); });
  } else {
    RunPaired(state, "libyuv's scaler and converter to 448x224 RGB", 4, step, [&] {
      uint8_t* y = i420.data();
      uint8_t* u = y + w * h;
      uint8_t* v = u + w * h / 4;
      // libyuv needs three steps where the engine makes one call: NV21 to I420 at full size, a
      // box-filter scale to 448x224, then I420 to RAW.
      libyuv::NV21ToI420(in.y.data(), w, in.vu.data(), w, y, w, u, w / 2, v, w / 2, w, h);
      uint8_t* sy = small.data();
      uint8_t* su = sy + kSmallW * kSmallH;
      uint8_t* sv = su + kSmallW * kSmallH / 4;
      libyuv::I420Scale(y, w, u, w / 2, v, w / 2, w, h, sy, kSmallW, su, kSmallW / 2, sv, kSmallW / 2, kSmallW,
                        kSmallH, libyuv::kFilterBox);
      libyuv::I420ToRAW(sy, kSmallW, su, kSmallW / 2, sv, kSmallW / 2, out.data(), kSmallW * 3, kSmallW, kSmallH);
      benchmark::ClobberMemory();
    });
  }
}
// The 896x448 frame halves exactly in each dimension; 1280x720 is scaled down unevenly to the same
// 448x224.
BENCHMARK(ResizedRgb)->Args({896, 448, 0})->Args({896, 448, 1})->Args({1280, 720, 0})->Args({1280, 720, 1});

}  // namespace
