// The USB video source's YUYV conversion per frame: a semi-planar 4:2:2
// frame packed into YUYV at 1280x720 and 1920x1080, timed beside a memcpy of
// its output size and beside libyuv's 4:2:2-to-YUY2 converter (which reads
// planar chroma; libyuv has none from semi-planar 4:2:2), in one run.
#include <benchmark/benchmark.h>

#include <libyuv/planar_functions.h>

#include <cstring>
#include <vector>

#include "bench/bench_pair.h"
#include "uvc/uvc_source.h"

namespace {

// args: width, height; 0 against memcpy, 1 against libyuv.
void YuyvFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t luma = static_cast<size_t>(w) * h;
  std::vector<uint8_t> y(luma), vu(luma), u(luma / 2), v(luma / 2);
  for (size_t i = 0; i < luma; ++i) {
    y[i] = static_cast<uint8_t>(16 + (i * 7) % 220);
    vu[i] = static_cast<uint8_t>(64 + (i * 3) % 128);
  }
  for (size_t i = 0; i < luma / 2; ++i) {
    v[i] = vu[2 * i];
    u[i] = vu[2 * i + 1];
  }
  std::vector<uint8_t> out(luma * 2), copy(luma * 2, 1);
  auto step = [&] {
    benchmark::DoNotOptimize(uvc_pack_yuyv(y.data(), static_cast<uint32_t>(w), vu.data(), static_cast<uint32_t>(w),
                                           static_cast<uint32_t>(w), static_cast<uint32_t>(h), out.data(),
                                           static_cast<uint32_t>(out.size())));
    benchmark::ClobberMemory();
  };
  if (state.range(2) == 0) {
    RunPaired(state, "one memcpy of the YUYV frame", 4, step, [&] {
      memcpy(out.data(), copy.data(), out.size());
      benchmark::ClobberMemory();
    });
  } else {
    RunPaired(state, "libyuv's I422ToYUY2", 4, step, [&] {
      libyuv::I422ToYUY2(y.data(), w, u.data(), w / 2, v.data(), w / 2, out.data(), w * 2, w, h);
      benchmark::ClobberMemory();
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * static_cast<int64_t>(out.size()));
}
BENCHMARK(YuyvFrame)->Args({1280, 720, 0})->Args({1280, 720, 1})->Args({1920, 1080, 0})->Args({1920, 1080, 1});

}  // namespace
