// Bytes of a VISCA-over-IP controller as the network control port takes
// them: the first input byte chooses how the rest is cut into TCP segments,
// the segments go through the port's request cutter, and every request goes
// to the camera's VISCA pass-through, over a VISCA link whose sender plays
// the camera service: it answers each relayed frame at once with the frame's
// own bytes as relayed replies, then a completion.  The cutter's requests
// must be the stream itself, cut after each 0xFF or at the request limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/mcu_link.h"
#include "net/net_seri.h"
#include "net/sdk_ptz.h"

namespace {
void Check(bool ok) {
  if (!ok) abort();
}

CMcuLink* g_link = nullptr;

int PlayService(int iface, const uint8_t* bytes, int length) {
  if (iface != 0 || length < 2 || bytes[0] != 0x8F) return 0;
  uint8_t answer[2 + 64 + 4];
  answer[0] = 0x9F;
  answer[1] = bytes[1];
  int n = length - 2 < 64 ? length - 2 : 64;
  memcpy(answer + 2, bytes + 2, static_cast<size_t>(n));
  AlParsMcuInfo(g_link, answer, n + 2);
  const uint8_t done[] = {0x9F, bytes[1], 0x51, 0xFF};
  AlParsMcuInfo(g_link, done, sizeof done);
  return 0;
}

void Setup() {
  static CaParam block = {};
  static CAppContext ctx;
  g_link = new CMcuLink(PlayService);
  ctx.pCaParam = &block;
  ctx.pMcuLink = g_link;
  g_pAppContext = &ctx;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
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
      uint8_t reply[512];
      int replyLength = -1;
      SDKViscaPassthroughCB(request, count, reply, &replyLength);
      Check(replyLength >= 0 && replyLength <= kMcuRelayMax);
    });
  }
  Check(joined.size() + static_cast<size_t>(cutter.Pending()) == length);
  // An empty vector's data() may be null, which memcmp must not get.
  Check(joined.empty() || memcmp(joined.data(), stream, joined.size()) == 0);
  return 0;
}
