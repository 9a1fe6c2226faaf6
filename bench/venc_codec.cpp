// Encoding cost of the default camera: one second of video of every default
// encoder stream (1080p30 main stream, D1 second-pipe stream, 1080p30 second
// stream; the NDI variant's 640x360 second stream) through the codec layer,
// fed NV21 pictures as the processing channel delivers them: each smaller
// size made once per 1080p frame by its scaler.  The time per iteration is
// the CPU one core spends per second of video.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_pair.h"
#include "platform/codec/ptz_codec.h"

namespace {

struct Stream {
  int width, height, fps, kbps, payload;
};

void EncodeOneSecond(benchmark::State& state, std::vector<Stream> streams) {
  const int w = 1920, h = 1080;
  // Eight moving pictures, made before timing starts.
  std::vector<std::vector<uint8_t>> pics(8, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3 / 2, 128));
  for (size_t k = 0; k < pics.size(); ++k) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = pics[k].data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>((x + static_cast<int>(k) * 4) ^ (y >> 2));
    }
  }
  std::vector<std::unique_ptr<ptzcodec::Encoder>> encs;
  for (const Stream& s : streams) {
    ptzcodec::EncoderConfig c;
    c.payload = s.payload;
    c.width = s.width;
    c.height = s.height;
    c.srcFrameRate = c.dstFrameRate = s.fps;
    c.gop = s.fps;
    c.bitRateKbps = s.kbps;
    encs.push_back(ptzcodec::Encoder::Create(c, nullptr));
  }
  // One picture of each smaller size, remade every frame.
  struct Sized {
    int width, height;
    std::vector<uint8_t> bytes;
  };
  std::vector<Sized> sized;
  constexpr size_t kFull = SIZE_MAX;  // the 1080p picture itself
  std::vector<size_t> sizeOf;         // per stream: index into sized, or kFull
  for (const Stream& s : streams) {
    size_t i = 0;
    while (i < sized.size() && (sized[i].width != s.width || sized[i].height != s.height)) ++i;
    if (s.width == w && s.height == h) {
      i = kFull;
    } else if (i == sized.size()) {
      sized.push_back({s.width, s.height, std::vector<uint8_t>(static_cast<size_t>(s.width) * s.height * 3 / 2)});
    }
    sizeOf.push_back(i);
  }
  ptzcodec::EncodedFrame out;
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i, ++frame) {
      const std::vector<uint8_t>& pic = pics[static_cast<size_t>(frame) % pics.size()];
      const uint64_t pts = static_cast<uint64_t>(frame) * 33333;
      const ptzcodec::Picture full{pic.data(), w, pic.data() + static_cast<size_t>(w) * h, w, w, h, pts};
      for (Sized& z : sized) {
        uint8_t* vu = z.bytes.data() + static_cast<size_t>(z.width) * z.height;
        ptzcodec::ScalePlaneArea(full.y, w, 1, w, h, z.bytes.data(), z.width, z.width, z.height);
        ptzcodec::ScalePlaneArea(full.vu, w, 2, w / 2, h / 2, vu, z.width, z.width / 2, z.height / 2);
      }
      for (size_t k = 0; k < encs.size(); ++k) {
        ptzcodec::Picture p = full;
        if (sizeOf[k] != kFull) {
          const Sized& z = sized[sizeOf[k]];
          p = {z.bytes.data(), z.width, z.bytes.data() + static_cast<size_t>(z.width) * z.height, z.width,
               z.width, z.height, pts};
        }
        if (encs[k]->TakePicture()) encs[k]->Encode(p, &out);
      }
    }
  }
}

void BM_DefaultCamera(benchmark::State& state) {
  EncodeOneSecond(state, {{1920, 1080, 30, 2000, ptzcodec::kPayloadH264},
                          {720, 576, 30, 1000, ptzcodec::kPayloadH264},
                          {1920, 1080, 30, 2000, ptzcodec::kPayloadH264}});
}
BENCHMARK(BM_DefaultCamera)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DefaultCameraNdi(benchmark::State& state) {
  EncodeOneSecond(state, {{1920, 1080, 30, 2000, ptzcodec::kPayloadH264},
                          {720, 576, 30, 1000, ptzcodec::kPayloadH264},
                          {640, 360, 30, 2000, ptzcodec::kPayloadH264}});
}
BENCHMARK(BM_DefaultCameraNdi)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MainStreamH265(benchmark::State& state) {
  EncodeOneSecond(state, {{1920, 1080, 30, 2000, ptzcodec::kPayloadH265}});
}
BENCHMARK(BM_MainStreamH265)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Runs `step` on an NV21 picture of the benchmark's first two arguments,
// against one memcpy of that picture, side by side.
template <class Step>
void AgainstCopyOfPicture(benchmark::State& state, Step step) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  const size_t bytes = static_cast<size_t>(sw) * sh * 3 / 2;
  std::vector<uint8_t> src(bytes), copy(bytes);
  for (size_t i = 0; i < bytes; ++i) src[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  const ptzcodec::Picture p{src.data(), sw, src.data() + static_cast<size_t>(sw) * sh, sw, sw, sh, 0};
  RunPaired(
      state, "one memcpy of the source picture", 1,
      [&] {
        step(p);
        benchmark::ClobberMemory();
      },
      [&] {
        memcpy(copy.data(), src.data(), bytes);
        benchmark::ClobberMemory();
      });
}

// The encoder's scaler (an NV21 picture to an encoder channel's size, NV21
// for x264) against one memcpy of the picture it reads.
void BM_EncoderScaleAgainstCopy(benchmark::State& state) {
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  std::vector<uint8_t> y(static_cast<size_t>(dw) * dh), vu(static_cast<size_t>(dw) * dh / 2);
  AgainstCopyOfPicture(state, [&](const ptzcodec::Picture& p) {
    ptzcodec::ScaleNv21(p, y.data(), dw, vu.data(), dw, dw, dh);
  });
}
BENCHMARK(BM_EncoderScaleAgainstCopy)
    ->Args({1920, 1080, 640, 360})
    ->Args({1280, 720, 720, 480})
    ->Args({1920, 1080, 720, 576})
    ->Args({1920, 1080, 1280, 720})
    ->Unit(benchmark::kMillisecond);

// The V,U pairs of a picture of the channel's size split into the I420
// planes x265 and turbojpeg read (luma is read as it is), against one
// memcpy of the picture.
void BM_ChromaToI420AgainstCopy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> u(static_cast<size_t>(w) * h / 4), v(u.size());
  AgainstCopyOfPicture(state, [&](const ptzcodec::Picture& p) {
    ptzcodec::ScaleChromaToI420(p, u.data(), w / 2, v.data(), w / 2, w, h);
  });
}
BENCHMARK(BM_ChromaToI420AgainstCopy)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
