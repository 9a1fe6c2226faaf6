// Per-frame work of the encoder stream thread without the codec: a canned
// frame of typical packs (SPS, PPS, slice) is queued on an encoder channel,
// then the thread's step takes it: query, get, assemble behind the packet
// header, hand to the sink, release.  Reports heap allocations per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>

#include "bench_platform.h"
#include "media/sample_comm_venc_stream.h"
#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/venc_knobs.h"

namespace {

std::atomic<uint64_t> g_news{0};
uint64_t g_sinkBytes = 0;

int Sink(int, ENC_H26x_FRAME_INFO*, int len) {
  g_sinkBytes += static_cast<uint64_t>(len);
  return 0;
}

void BringUp() { BenchPlatformUp(1920 * 1088 * 3 / 2, 2); }

// Channel 0: H.264 1080p.
void CreateChannel0() {
  MppVencChnAttr a;
  memset(&a, 0, sizeof a);
  a.venc.payload = MPP_PT_H264;
  a.venc.h264 = {1920, 1080, 1920 * 1080 * 2, 2, 1, 1920, 1080};
  a.rc.rcMode = MPP_VENC_RC_H264CBR;
  a.rc.h264Cbr = {30, 1, 30, 30, 4096, 1};
  HI_MPI_VENC_CreateChn(0, &a);
}

ptzcodec::EncodedFrame Frame(size_t sliceBytes, bool key) {
  ptzcodec::EncodedFrame f;
  std::vector<uint8_t> nal(sliceBytes, 0x5A);
  const uint8_t sps[] = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78};
  const uint8_t pps[] = {0x68, 0xEB, 0xE3, 0xCB};
  if (key) {
    f.AddNal(7, sps, sizeof sps, 0);
    f.AddNal(8, pps, sizeof pps, 0);
  }
  nal[0] = key ? 0x65 : 0x41;
  f.AddNal(key ? 5 : 1, nal.data(), nal.size(), 0);
  f.keyFrame = key;
  return f;
}

void BM_StreamThreadFrame(benchmark::State& state) {
  BringUp();
  CreateChannel0();
  SAMPLE_COMM_SetMediaCallback(Sink, nullptr, nullptr);
  const ptzcodec::EncodedFrame frame = Frame(static_cast<size_t>(state.range(0)), false);
  std::vector<unsigned char> buf(ENC_FRAME_MAX_LEN);
  VencPackArray packs;
  PtzVencPutFrame(0, frame);
  SAMPLE_COMM_VENC_ServeStream(0, buf.data(), &packs);  // warm up
  uint64_t news = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PtzVencPutFrame(0, frame);  // the encoder's side, not timed
    const uint64_t before = g_news.load();
    state.ResumeTiming();
    SAMPLE_COMM_VENC_ServeStream(0, buf.data(), &packs);
    news += g_news.load() - before;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["allocs_per_frame"] = static_cast<double>(news) / static_cast<double>(state.iterations());
  HI_MPI_VENC_DestroyChn(0);
}
BENCHMARK(BM_StreamThreadFrame)->Arg(20000)->Arg(150000);

// The platform's share of the above: query, get and release alone.
void BM_PlatformCallsOnly(benchmark::State& state) {
  BringUp();
  CreateChannel0();
  const ptzcodec::EncodedFrame frame = Frame(static_cast<size_t>(state.range(0)), false);
  MppVencPack packs[4];
  uint64_t news = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PtzVencPutFrame(0, frame);
    const uint64_t before = g_news.load();
    state.ResumeTiming();
    MppVencChnStat st;
    HI_MPI_VENC_Query(0, &st);
    MppVencStream s = {packs, st.curPacks, 0, 0, 0, 0};
    HI_MPI_VENC_GetStream(0, &s, 1);
    HI_MPI_VENC_ReleaseStream(0, &s);
    news += g_news.load() - before;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(news) / static_cast<double>(state.iterations());
  HI_MPI_VENC_DestroyChn(0);
}
BENCHMARK(BM_PlatformCallsOnly)->Arg(20000);

}  // namespace

// Every heap allocation of the process (C and C++, all libraries) passes here.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}
