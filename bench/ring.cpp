// Throughput of one packet through the NDI ring against a plain memcpy of the
// same size, measured side by side in the same run.  A put is one copy in; a
// get either copies the packet out again (GetPacket, reference: two memcpys)
// or reads it in place (PeekPacket + ReleasePacket, reference: one memcpy).
// backlog:n keeps n packets unread, as a reader that streams behind the
// writer.  Without a waiter flag (flag:0) a put behind at most two unread
// packets also wakes a reader that may wait (one system call per packet):
// backlog 0 and 1 pay it (a reader that holds the packets it read in place
// waits with them unread), backlog 3 shows the copies alone.  With the
// reader's waiter flag (flag:1, down: no reader sleeps) no put makes the
// call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_pair.h"
#include "hxlink/shm_buffer.h"

namespace {

constexpr uint32_t kRingBytes = 0x200000;
constexpr int kBatch = 64;

// Copies through a staging area of the ring's size, as the ring does.
struct Reference {
  std::vector<uint8_t> mid = std::vector<uint8_t>(kRingBytes);
  size_t at = 0;
  void Copy(uint8_t* out, const uint8_t* in, size_t len) {
    if (at + len > mid.size()) at = 0;
    memcpy(mid.data() + at, in, len);
    if (out != nullptr) memcpy(out, mid.data() + at, len);
    at += len + 4;
    benchmark::ClobberMemory();
  }
};

// A ring over a private block, a packet to put and the reference's copies.
struct Rig {
  explicit Rig(const benchmark::State& state)
      : len(static_cast<int>(state.range(0))), block(kRingBytes), in(static_cast<size_t>(len), 0x5a),
        out(static_cast<size_t>(len)) {
    ring.Initialize(block.data(), kRingBytes);
    if (state.range(2) != 0) ring.SetWaiterFlag(&waiter, true);
    for (int64_t i = 0; i < state.range(1); ++i) ring.PutPacket(in.data(), len);
  }
  int len;
  std::vector<uint8_t> block, in, out;
  CShmBuffer ring;
  int32_t waiter = 0;
  Reference ref;
};

void BM_RingPutGet(benchmark::State& state) {
  Rig rig(state);
  RunPaired(
      state, "two memcpys of the packet, in and out of a staging area of the ring's size", kBatch,
      [&] {
        rig.ring.PutPacket(rig.in.data(), rig.len);
        benchmark::DoNotOptimize(rig.ring.GetPacket(rig.out.data(), rig.len));
        benchmark::ClobberMemory();
      },
      [&] { rig.ref.Copy(rig.out.data(), rig.in.data(), rig.in.size()); });
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(rig.len));
}

void BM_RingPutPeek(benchmark::State& state) {
  Rig rig(state);
  RunPaired(
      state, "one memcpy of the packet into a staging area of the ring's size", kBatch,
      [&] {
        rig.ring.PutPacket(rig.in.data(), rig.len);
        CShmBuffer::View view;
        benchmark::DoNotOptimize(rig.ring.PeekPacket(&view, rig.len));
        benchmark::DoNotOptimize(view.first[0]);
        rig.ring.ReleasePacket();
        benchmark::ClobberMemory();
      },
      [&] { rig.ref.Copy(nullptr, rig.in.data(), rig.in.size()); });
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(rig.len));
}

BENCHMARK(BM_RingPutGet)
    ->ArgsProduct({{1024, 64 * 1024, 512 * 1024}, {1, 0}, {0, 1}})
    ->Args({1024, 3, 0})
    ->Args({64 * 1024, 3, 0})
    ->ArgNames({"bytes", "backlog", "flag"});
BENCHMARK(BM_RingPutPeek)
    ->ArgsProduct({{1024, 64 * 1024, 512 * 1024}, {1, 0}, {0, 1}})
    ->Args({1024, 3, 0})
    ->Args({64 * 1024, 3, 0})
    ->ArgNames({"bytes", "backlog", "flag"});

}  // namespace
