// Cost of the stand-in picture source per 1080p frame: drawing the picture,
// blending an on-screen-menu overlay into it, scaling it for a smaller
// VPSS channel, and making the encoder channels' sizes of one frame.  At 2 pipes x 30 fps the source runs 60 times a second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_pair.h"

#include "bench_platform.h"
#include "platform/mpp/mpp_graph.h"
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

// Runs `step` against one memcpy of the 1080p picture src (a scaler reads
// every source byte once), side by side.
template <class Step>
void AgainstCopyOf(benchmark::State& state, const MppFramePtr& src, Step step) {
  const size_t bytes = 1920 * 1080 * 3 / 2;
  std::vector<uint8_t> copy(bytes);
  const uint8_t* from = static_cast<const uint8_t*>(src->info.frame.virAddr[0]);
  RunPaired(
      state, "one memcpy of the 1080p source picture", 1,
      [&] {
        step();
        benchmark::ClobberMemory();
      },
      [&] {
        memcpy(copy.data(), from, bytes);
        benchmark::ClobberMemory();
      });
}

// Scaling a 1080p picture to an encoder channel's size against the memcpy.
void BM_ScaleAgainstCopy(benchmark::State& state) {
  InitPlatform();
  const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  MppFramePtr src = MppNewFrame(1920, 1080);
  MppFramePtr dst = MppNewFrame(w, h);
  MppPictureDraw(&src->info.frame, 0, 0);
  AgainstCopyOf(state, src, [&] { MppScaleFrame(src->info.frame, MppRect{0, 0, 1920, 1080}, &dst->info.frame); });
}
BENCHMARK(BM_ScaleAgainstCopy)
    ->Args({320, 180})
    ->Args({640, 360})
    ->Args({720, 480})
    ->Args({720, 576})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);

// Destinations that ask for the default camera's encoder picture sizes.
class SizedSink : public MppModule {
 public:
  bool PictureSize(const MppChn& dst, MppSize* size) override {
    static const MppSize kSizes[] = {{1920, 1080}, {720, 576}, {1920, 1080}, {640, 360}};
    *size = kSizes[dst.chnId % 4];
    return true;
  }
};

// One 1080p frame of a processing channel sent to the default camera's four
// encoder channels (1080p, 720x576, 1080p, 640x360: two sizes made) against
// the memcpy.
void BM_SendToDefaultChannelsAgainstCopy(benchmark::State& state) {
  InitPlatform();
  static SizedSink sink;
  constexpr int32_t kSinkModule = 30;  // unused by the platform
  MppRegisterModule(kSinkModule, &sink);
  MppChn src{MPP_MOD_VPSS, 0, 4};
  for (int c = 0; c < 4; ++c) {
    MppChn dst{kSinkModule, 0, c};
    HI_MPI_SYS_Bind(&src, &dst);
  }
  MppFramePtr frame = MppNewFrame(1920, 1080);
  MppPictureDraw(&frame->info.frame, 0, 0);
  AgainstCopyOf(state, frame, [&] { MppSendFrame(src, frame); });
  for (int c = 0; c < 4; ++c) {
    MppChn dst{kSinkModule, 0, c};
    HI_MPI_SYS_UnBind(&src, &dst);
  }
}
BENCHMARK(BM_SendToDefaultChannelsAgainstCopy)->Unit(benchmark::kMillisecond);

}  // namespace
