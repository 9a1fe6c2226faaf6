// Throughput of one packet through the NDI ring (put, then get into the
// consumer's copy area) against a plain memcpy of the same size, which is the
// bound: a put is one copy in, a get one copy out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "hxlink/shm_buffer.h"

namespace {

constexpr uint32_t kRingBytes = 0x200000;

void BM_RingPutGet(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  std::vector<uint8_t> block(kRingBytes), in(static_cast<size_t>(len), 0x5a), out(static_cast<size_t>(len));
  CShmBuffer ring;
  ring.Initialize(block.data(), kRingBytes);
  for (auto _ : state) {
    ring.PutPacket(in.data(), len);
    benchmark::DoNotOptimize(ring.GetPacket(out.data(), len));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
}

// Two copies of the packet, as put+get does.
void BM_Memcpy2(benchmark::State& state) {
  const size_t len = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> in(len, 0x5a), mid(kRingBytes), out(len);
  size_t at = 0;
  for (auto _ : state) {
    if (at + len > mid.size()) at = 0;
    memcpy(mid.data() + at, in.data(), len);
    memcpy(out.data(), mid.data() + at, len);
    at += len + 4;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
}

BENCHMARK(BM_RingPutGet)->Arg(1024)->Arg(64 * 1024)->Arg(512 * 1024);
BENCHMARK(BM_Memcpy2)->Arg(1024)->Arg(64 * 1024)->Arg(512 * 1024);

}  // namespace
