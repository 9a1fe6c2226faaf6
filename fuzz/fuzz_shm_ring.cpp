// The shared-memory ring with hostile contents: both header words, the
// length words and the data come from the input, as any process of the group
// could write them; then a sequence of gets, puts, in-place reads (views
// held several at a time, read byte for byte) and releases runs over it.
//   input: W (4 bytes), R (4 bytes), then pairs (operation, size) until the
//   data area's bytes, which fill the rest of the block in order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hxlink/shm_buffer.h"

namespace {
constexpr uint32_t kBlock = 8 + 1024;
constexpr size_t kOps = 8;
volatile unsigned g_viewSum;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block(kBlock, 0);
  memcpy(block.data(), data, size < 8 ? size : 8);
  size_t pos = size < 8 ? size : 8;
  uint8_t ops[2 * kOps] = {};
  size_t opBytes = size - pos < sizeof ops ? size - pos : sizeof ops;
  memcpy(ops, data + pos, opBytes);
  pos += opBytes;
  size_t rest = size - pos < kBlock - 8 ? size - pos : kBlock - 8;
  memcpy(block.data() + 8, data + pos, rest);

  CShmBuffer ring;
  if (ring.Initialize(block.data(), kBlock, CShmBuffer::kInitKeep) != 0) return 0;
  std::vector<uint8_t> out(kBlock);
  std::vector<uint8_t> in(kBlock, 0x5a);
  int32_t ends[kOps] = {};
  size_t views = 0;
  unsigned sum = 0;
  for (size_t i = 0; i < kOps; ++i) {
    int amount = ops[2 * i + 1] * 5;  // 0..1275: around the ring's capacity
    switch (ops[2 * i] & 7) {
      case 1:
      case 3:
        ring.PutPacket(in.data(), amount);
        break;
      case 4: {
        CShmBuffer::View view;
        if (ring.PeekPacket(&view, amount) > 0) {
          for (uint32_t k = 0; k < view.firstSize; ++k) sum += view.first[k];
          for (uint32_t k = 0; k < view.secondSize; ++k) sum += view.second[k];
          ends[views++] = view.end;
        }
        break;
      }
      case 5:  // frees up to one of the views, or an offset of the input's choice
        ring.ReleaseTo(views > 0 ? ends[ops[2 * i + 1] % views] : amount);
        break;
      case 6:
        ring.ReleasePacket();
        break;
      default:
        ring.GetPacket(out.data(), amount);
        break;
    }
    ring.GetRemainSize();
    ring.GetUsedSize();
    ring.HeldSize();
  }
  g_viewSum = sum;  // keeps the reads of the views
  return 0;
}
