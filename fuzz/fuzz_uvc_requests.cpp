// USB control requests and their data as the UVC device gets them: each
// 65-byte chunk of the input is one gadget event (first byte: SETUP, DATA or
// STREAMOFF; then 64 payload bytes) queued on the simulated node and handled
// by one pass of the device's event loop.  The device runs in isochronous
// mode, so a commit sets the format without starting a stream; a STREAMOFF
// stops the source on its own thread, and the input ends when it has.
#include <linux/usb/g_uvc.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/gadget/gadget_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool open = FuzzOpenUvcDevice(0);
  if (!open) return 0;
  static const uint32_t kTypes[] = {UVC_EVENT_SETUP, UVC_EVENT_DATA, UVC_EVENT_STREAMOFF};
  for (; size >= 65; data += 65, size -= 65) {
    if (GadgetSimEvent("video0", kTypes[data[0] % 3], data + 1) > 0) uvc_wait_event();
  }
  uvc_device_settle();  // the source's stop is done within this input
  return 0;
}
