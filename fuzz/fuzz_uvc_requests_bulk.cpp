// The UVC device in bulk mode, the mode the camera runs: control requests
// and their data as gadget events, and the buffer traffic beside them.  Each
// 65-byte chunk of the input is one step (first byte):
//   0 SETUP, 1 DATA, 2 STREAMON or STREAMOFF  a gadget event (64 payload
//                                             bytes) handled by one pass of
//                                             the event loop
//   3 a frame of the payload's first two bytes' length into uvc_cache, then
//     one pass of the sender
//   4 the host takes one buffer, then one pass of the sender
// An accepted commit stops and starts the stream (buffers requested and
// queued, the source restarted on its own thread); the sender's passes
// take, load and requeue the buffers the host took.  An input ends when the
// source has done what it asked, so nothing of it lands in the next.
#include <linux/usb/g_uvc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "platform/gadget/gadget_sim.h"

namespace {

bool Open() {
  GadgetSimSetMaxWait(0);
  uvc_device_set_timing(1, 0, 0);  // a buffer looks once for a frame
  return FuzzOpenUvcDevice(1);
}

void PutFrame(const uint8_t* payload) {
  auto cache = uvc_cache_get();
  frame_node_t* node = nullptr;
  if (!cache || frame_queue_get(cache->free_queue, &node) != 0) return;
  uvc_cache_fit(node);
  uint32_t len = static_cast<uint32_t>(payload[0] | payload[1] << 8) * 64;
  node->used = len < node->size ? len : node->size;
  if (node->used > 0) memset(node->mem, payload[2], node->used);
  frame_queue_put(cache->ok_queue, node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool open = Open();
  if (!open) return 0;
  for (; size >= 65; data += 65, size -= 65) {
    const uint8_t* payload = data + 1;
    switch (data[0] % 5) {
      case 0:
        if (GadgetSimEvent("video0", UVC_EVENT_SETUP, payload) > 0) uvc_wait_event();
        break;
      case 1:
        if (GadgetSimEvent("video0", UVC_EVENT_DATA, payload) > 0) uvc_wait_event();
        break;
      case 2:
        if (GadgetSimEvent("video0", payload[0] & 1 ? UVC_EVENT_STREAMON : UVC_EVENT_STREAMOFF, nullptr) > 0) {
          uvc_wait_event();
        }
        break;
      case 3:
        PutFrame(payload);
        uvc_wait_buffer(0);
        break;
      default: {
        GadgetFrame frame;
        GadgetSimTake("video0", 0, &frame);
        uvc_wait_buffer(0);
        break;
      }
    }
  }
  uvc_device_settle();  // the source's stops and starts are done within this input
  return 0;
}
