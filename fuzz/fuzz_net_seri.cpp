// Bytes of a VISCA-over-IP controller as the network control port takes
// them: the first input byte chooses how the rest is cut into TCP segments,
// the segments go through the port's request cutter, and every request goes
// to the camera's VISCA pass-through.  The cutter's requests must be the
// stream itself, cut after each 0xFF or at the request limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/net_seri.h"

namespace {
void Check(bool ok) {
  if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  unsigned step = data[0] % 31 + 1;
  const uint8_t* stream = data + 1;
  size_t length = size - 1;
  ViscaStreamCutter cutter;
  std::vector<uint8_t> joined;
  for (size_t at = 0; at < length; at += step) {
    size_t n = length - at < step ? length - at : step;
    cutter.Feed(stream + at, static_cast<int>(n), [&](const uint8_t* request, int count) {
      Check(count > 0 && count <= kNetSeriRequestMax);
      Check(request[count - 1] == 0xFF || count == kNetSeriRequestMax);
      Check(memchr(request, 0xFF, static_cast<size_t>(count - 1)) == nullptr);
      joined.insert(joined.end(), request, request + count);
    });
  }
  Check(joined.size() + static_cast<size_t>(cutter.Pending()) == length);
  Check(memcmp(joined.data(), stream, joined.size()) == 0);
  return 0;
}
