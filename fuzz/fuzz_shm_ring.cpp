// The shared-memory ring with hostile contents: both header words, the
// length words and the data come from the input, as any process of the group
// could write them; then a sequence of gets and puts runs over it.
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
  for (size_t i = 0; i < kOps; ++i) {
    int amount = ops[2 * i + 1] * 5;  // 0..1275: around the ring's capacity
    if (ops[2 * i] & 1) {
      ring.PutPacket(in.data(), amount);
    } else {
      ring.GetPacket(out.data(), amount);
    }
    ring.GetRemainSize();
    ring.GetUsedSize();
  }
  return 0;
}
