// Frames that the camera service emits to the core's VISCA link (replies,
// relayed replies, forwarded commands and events), through the reply and
// event parser.  The first input byte chooses the device type, the customer
// variant and a waiting relay socket; the second sets the block byte that
// holds the camera address; the rest is one frame.  The parser's own
// actions stay inside the run: shell commands are only logged under the
// root, "reboot" is counted, and the update exit (kind 1 value 254), which
// ends the process by design, is left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ca_param.h"
#include "app/mcu_link.h"
#include "platform/host/ptz_runner.h"

namespace {
int Ignore(int, const uint8_t*, int) { return 0; }

// True for the update-exit notice 90 07 xE 61 0F 0E 01 ... FF: the parser
// takes a notice whose bytes between 90 07 and FF are even in number, so
// the whole frame's length is odd.
bool EndsTheProcess(const uint8_t* f, size_t n) {
  return n >= 9 && f[0] == 0x90 && f[1] == 0x07 && (f[2] == 0x0E || f[2] == 0x1E || f[2] == 0x2E) &&
         f[3] == 0x61 && (n & 1) != 0 && f[6] == 1 && ((f[4] * 16 + f[5]) & 0xFF) == 254;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CAppContext* ctx = [] {
    CAppContext* c = new CAppContext();
    c->pCaParam = new CaParam();
    PtzRunnerSetHandler("reboot", [](const std::vector<std::string>&, std::string*) { return 0; });
    return c;
  }();
  static CMcuLink link(Ignore);
  if (size < 2) return 0;
  static const int kVariants[8] = {33, 34, 35, 52, 53, 0, 33, 33};
  ctx->s32DeviceType = 1 + (data[0] & 0x07) % 5;
  ctx->s32CustomerVariant = kVariants[(data[0] >> 3) & 0x07];
  *ctx->pCaParam = {};
  *CaParamByte(ctx->pCaParam, ETC_ADDR_BAUD) = data[1];
  g_pAppContext = ctx;
  ctx->pMcuLink = &link;
  link.s32RelaySocket.store((data[0] >> 6) % 3);
  link.s32RelayLen = 0;
  const uint8_t* frame = data + 2;
  size_t n = size - 2;
  if (EndsTheProcess(frame, n)) return 0;
  AlParsMcuInfo(&link, frame, static_cast<int>(n));
  McuParserResetState();
  return 0;
}
