// Camera-control requests of the UVC host as the controls get them: each
// 12-byte record of the input is one request or one SET_CUR data phase.
//   byte 0  bit 0: the stream runs; bit 1: data phase (else a request)
//   byte 1  entity, byte 2 selector
//   byte 3  request (a request) or the data length as a signed byte (data)
//   bytes 4..11  data bytes
// Zoom and pan/tilt go to a VISCA link whose frames are built and dropped;
// the ISP and VI stand-ins answer (their trace goes to /dev/null).
#include <linux/usb/g_uvc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/app_context.h"
#include "app/mcu_link.h"
#include "platform/host/ptz_root.h"
#include "platform/mpp/mpp_graph.h"
#include "uvc/gadget_app.h"
#include "uvc/uvc_controls.h"

namespace {

constexpr size_t kRecord = 12;

int Drop(int, const uint8_t*, int) { return 0; }
bool AtOnce() { return true; }

bool Setup() {
  mkdir(PtzPath("/sim").c_str(), 0755);
  symlink("/dev/null", PtzPath("/sim/mpp.log").c_str());
  static CAppContext ctx;
  static CMcuLink link(Drop);
  link.pfnAnswersAtOnce = AtOnce;
  link.s32InquiryLimitMs = 0;
  ctx.pMcuLink = &link;
  g_pAppContext = &ctx;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  for (; size >= kRecord; data += kRecord, size -= kRecord) {
    int streaming = data[0] & 1;
    uvc_request_data r{};
    if (data[0] & 2) {
      r.length = static_cast<int8_t>(data[3]);
      memcpy(r.data, data + 4, kRecord - 4);
      uvc_on_control_data(streaming, data[1], data[2], &r);
    } else {
      r.length = 32;
      uvc_on_control_request(streaming, data[1], data[2], data[3], &r);
      if (r.length < 0 || r.length > static_cast<int>(sizeof r.data)) __builtin_trap();
    }
  }
  MppTraceClear();
  uvc_xu_cmd = 0;
  return 0;
}
