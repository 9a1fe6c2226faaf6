// What the tracking library hands the camera through its callbacks:
// information messages, tracking boxes with their counts, its own stream
// packets, relayed requests and PTZ requests of both forms.  The first
// input byte chooses the callback and the device type, the rest are its
// bytes (counts and kinds are taken from them too).  The camera service is
// played by a sender that answers every inquiry at once, so no request
// waits for its time limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/alg_link.h"
#include "app/ca_param.h"
#include "app/mcu_link.h"
#include "platform/host/ptz_runner.h"

namespace {

CMcuLink* g_link = nullptr;

void Answer(const std::vector<uint8_t>& reply) {
  AlParsMcuInfo(g_link, reply.data(), static_cast<int>(reply.size()));
}

// The service's answers: relayed requests complete, position and preset
// inquiries get data replies of their length.
int Service(int iface, const uint8_t* bytes, int length) {
  if (iface != 0 || length < 3) return 0;
  if (bytes[0] == 0x8F) {
    Answer({0x9F, bytes[1], 0x51, 0xFF});
  } else if (bytes[1] == 0x09 && bytes[2] == 0x06) {
    Answer({0x90, 0x50, 0, 1, 2, 3, 0, 0, 1, 2, 0xFF});
  } else if (bytes[1] == 0x09 && bytes[2] == 0x0E && length > 3 && bytes[3] == 0x06) {
    std::vector<uint8_t> r = {0x90, 0x50};
    for (int i = 0; i < 16; ++i) r.push_back(static_cast<uint8_t>(i & 0x0F));
    r.push_back(0xFF);
    Answer(r);
  }
  return 0;
}

int32_t Word(const uint8_t* p, size_t n) {
  uint8_t b[4] = {};
  memcpy(b, p, n < 4 ? n : 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// A record of the given size from the input, zero-padded.
template <class T>
T Record(const uint8_t* p, size_t n) {
  T r;
  memset(&r, 0, sizeof r);
  memcpy(&r, p, n < sizeof r ? n : sizeof r);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CAppContext* ctx = [] {
    CAppContext* c = new CAppContext();
    c->pCaParam = new CaParam();
    g_link = new CMcuLink(Service);
    c->pMcuLink = g_link;
    PtzRunnerSetHandler("reboot", [](const std::vector<std::string>&, std::string*) { return 0; });
    return c;
  }();
  if (size < 2) return 0;
  g_pAppContext = ctx;
  ctx->s32DeviceType = 1 + (data[0] >> 4) % 4;
  ctx->s32CustomerVariant = 33;
  *ctx->pCaParam = {};
  const uint8_t* p = data + 1;
  const size_t n = size - 1;
  switch (data[0] & 0x0F) {
    case 0: {  // information message: kind, then its bytes
      // Output-source messages wait for the stream sink to take the source
      // over: here it is in effect already.
      ctx->s32CurOutputSource.store(n > 1 ? p[1] : 0);
      InfoTranChnCB(p[0], p + 1, static_cast<int>(n - 1));
      break;
    }
    case 1: {
      auto r = Record<_ALG_OSD_PARAM_S_>(n > 4 ? p + 4 : p, n > 4 ? n - 4 : 0);
      AlgOsdRectCB(Word(p, n), &r);
      break;
    }
    case 2: {
      auto r = Record<_ALG_OSD_PARAMEX_S_>(n > 4 ? p + 4 : p, n > 4 ? n - 4 : 0);
      AlgOsdRectExCB(Word(p, n), &r, 0);
      break;
    }
    case 3: {
      std::vector<uint8_t> packet(p, p + n);
      AlgStreamOutCB(packet.data(), static_cast<int>(packet.size()), 1);
      break;
    }
    case 4: {
      uint8_t reply[kMcuRelayMax];
      int length = 0;
      AlgMcuRequestCB(p, static_cast<int>(n), reply, &length);
      break;
    }
    case 5: {
      auto r = Record<_ALG_PTZ_CONTROL_SPARAM_S_>(p + 1, n - 1);
      _ALG_PTZ_CONTROL_GPARAM_S_ a = {};
      AlgPtzControlCB(p[0], &r, &a);
      break;
    }
    case 6: {
      auto r = Record<_EPTZ_CONTROL_SPARAM_S_>(p + 1, n - 1);
      int32_t a[3] = {};
      DoPtzCtrolCmd(p[0], &r, a);
      break;
    }
    case 7:
      AlgSendToMcuCB(p, static_cast<int>(n));
      break;
    default:
      break;
  }
  AlgOsdResetState();
  return 0;
}
