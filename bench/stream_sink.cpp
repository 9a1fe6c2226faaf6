// Cost of the stream sink per 1080p frame with every consumer attached (NDI
// ring for hxlink, the network side started with the stream enabled for the
// SDK stream ring, tracking feed), against its physical reference: one
// memcpy of the whole packet per copying consumer (the two rings; the
// tracking feed takes the packet by pointer), each into a page-aligned area
// of that consumer's segment size at the very addresses the put writes the
// packet to (behind the 8-byte header and each 4-byte length word, in two
// pieces across the end).  Both are timed side by side in batches of about
// 1.5 MB of frames in the same run, so the clock reads cost little even for
// P frames, whose fixed costs show.
// The rings' pages are touched once before timing, as on a running camera.
// The readers release the packets in place (no copy out) after each batch,
// untimed: on the camera they are other processes.  backlog:1 leaves one
// packet unread in each ring then, as readers that stream behind the sink
// (or hold the packet they read in place); backlog:0 empties the rings.  No
// reader waits, so no put makes a wake-up system call (a reader that sleeps
// costs the put one, its notification).
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "bench/bench_pair.h"
#include "hxlink/share_memory.h"
#include "net/sdk_push_stream.h"
#include "net/sdk_stream_ring.h"
#include "net/stream_sink.h"

namespace {

constexpr size_t kKeyFrameBytes = 150000;  // about a 1080p IDR frame at 4 Mbit/s
constexpr size_t kPFrameBytes = 15000;

std::vector<uint8_t> MakeFrame(size_t payload, bool key) {
  std::vector<uint8_t> v(ENC_FRAME_HEADER_LEN + payload, 0x5A);
  uint8_t* p = v.data() + ENC_FRAME_HEADER_LEN;
  const uint8_t idr[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x28, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1, 0x65};
  const uint8_t slice[] = {0, 0, 0, 1, 0x41};
  if (key) {
    memcpy(p, idr, sizeof idr);
  } else {
    memcpy(p, slice, sizeof slice);
  }
  v[2] = key ? 1 : 0;
  return v;
}

int NoTracking(void*, int, int) { return 0; }
int NoRtmp(int, const void*, int) { return 0; }
int NoRestart(int) { return 0; }
int NoViewers(int) { return 0; }
int NoSets(const uint8_t*, int, int) { return 0; }
int NoTunnel(const uint8_t*, int, int, int, uint64_t) { return 0; }
// The RTMP channels and the tunnel are not built: the fan-out calls cost
// nothing here; the tracking library's feed takes the packet by pointer.
const StreamFanoutOps kQuietOps = {NoTracking, NoRtmp, NoRestart, NoViewers, NoSets, NoTunnel};

struct Rig {
  key_t ndiKey = static_cast<key_t>(0x5e000000 | ((getpid() & 0xffff) << 8) | 1);
  key_t sdkKey = static_cast<key_t>(0x5e000000 | ((getpid() & 0xffff) << 8) | 2);
  CaParam block = {};
  CAppContext ctx;
  CShareMemory* ndiReader;
  CShareMemory* sdkReader;

  Rig() {
    for (int s = 0; s < 4; ++s) block.stVenc[s].s32Payload = 96;
    ctx.pCaParam = &block;
    ctx.s32DeviceType = DEVICE_TYPE_PWO;  // the tracking feed takes stream 0
    ctx.s32CustomerVariant = kCustomerVariant;
    ndiReader = new CShareMemory(CShareMemory::kConsumer, ndiKey);
    ctx.pNdiRing = new CShareMemory(CShareMemory::kProducer, ndiKey);
    ctx.s32NdiSendFlag[0].store(1);
    sdkReader = new CShareMemory(CShareMemory::kConsumer, sdkKey, kSdkStreamShmSize);
    SDKStreamRingCreate(sdkKey, kSdkStreamShmSize);
    SDKStreamReset();
    SDKStreamSetStarted(1);
    SDKStreamSetEnabled(0, 1);
    SetStreamFanoutOps(&kQuietOps);
    StreamSinkReset();
    g_pAppContext = &ctx;
  }
  // Puts frames until both rings wrapped once, so every page of each
  // mapping was touched.
  void Warm(std::vector<uint8_t>& frame) {
    const size_t frames = kSdkStreamShmSize / (frame.size() + 4) + 2;
    for (size_t i = 0; i < frames; ++i) {
      StreamSinkCB(0, reinterpret_cast<ENC_H26x_FRAME_INFO*>(frame.data()), static_cast<int>(frame.size()));
      Drain(0);
    }
  }
  ~Rig() {
    g_pAppContext = nullptr;
    SetStreamFanoutOps(nullptr);
    SDKStreamRingDestroy();
    delete sdkReader;
    delete ctx.pNdiRing;
    delete ndiReader;
  }
  // Releases packets until at most `keep` bytes stay unread.
  void Drain(int keep) {
    for (CShareMemory* reader : {ndiReader, sdkReader}) {
      CShmBuffer::View view;
      while (reader->Ring()->GetUsedSize() > keep && reader->Ring()->PeekPacket(&view, 0x7fffffff) > 0) {
        reader->Ring()->ReleasePacket();
      }
    }
  }
};

// The reference destination of one ring: a touched page-aligned area of the
// segment's size, written where that ring's puts write the packet.
class RefArea {
 public:
  explicit RefArea(uint32_t size)
      : base_(static_cast<uint8_t*>(std::aligned_alloc(4096, size))), capacity_(size - 8) {
    memset(base_, 0, size);
  }
  ~RefArea() { std::free(base_); }
  RefArea(const RefArea&) = delete;
  RefArea& operator=(const RefArea&) = delete;
  void Copy(const std::vector<uint8_t>& packet) {
    const uint32_t n = static_cast<uint32_t>(packet.size());
    const uint32_t at = (w_ + 4) % capacity_;
    const uint32_t first = std::min(n, capacity_ - at);
    memcpy(base_ + 8 + at, packet.data(), first);
    if (first < n) memcpy(base_ + 8, packet.data() + first, n - first);
    w_ = (at + n) % capacity_;
  }

 private:
  uint8_t* base_;
  uint32_t capacity_;
  uint32_t w_ = 0;
};

constexpr int kCopies = 2;  // NDI ring and SDK stream ring
// Frames per batch: this many bytes, well inside the NDI ring with one
// packet of backlog.
constexpr size_t kBatchBytes = 1500000;

void BM_StreamSink(benchmark::State& state) {
  const bool key = state.range(0) != 0;
  Rig rig;
  std::vector<uint8_t> frame = MakeFrame(key ? kKeyFrameBytes : kPFrameBytes, key);
  RefArea ndiRef(kNdiShmSize), sdkRef(kSdkStreamShmSize);
  const int keep = state.range(1) != 0 ? static_cast<int>(frame.size()) + 4 : 0;
  const int batch = static_cast<int>(kBatchBytes / frame.size());
  rig.Warm(frame);
  uint64_t pts = 1;
  RunPaired(
      state, "one memcpy of the packet per copying consumer, to the addresses its ring's put writes", batch,
      [&] {
        EncFrameSetPts(reinterpret_cast<ENC_H26x_FRAME_INFO*>(frame.data()), pts++);
        StreamSinkCB(0, reinterpret_cast<ENC_H26x_FRAME_INFO*>(frame.data()), static_cast<int>(frame.size()));
      },
      [&] {
        ndiRef.Copy(frame);
        sdkRef.Copy(frame);
        benchmark::ClobberMemory();
      },
      [&] { rig.Drain(keep); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * batch * static_cast<int64_t>(frame.size()));
  state.counters["copies"] = kCopies;
  state.counters["locks"] = 4;  // sink, NDI producer, fan-out, SDK ring
}
BENCHMARK(BM_StreamSink)->ArgsProduct({{1, 0}, {1, 0}})->ArgNames({"key", "backlog"});

}  // namespace
