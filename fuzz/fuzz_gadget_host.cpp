// Records of the gadget simulator's host socket, served without a socket:
// each input is split into datagrams (a 2-byte length before each) and every
// one goes to the node's record handler.  A UVC node is open with its
// events subscribed, so SETUP records reach a file and wait for nothing.
#include <fcntl.h>
#include <linux/usb/g_uvc.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/gadget/gadget_sim.h"
#include "platform/gadget/gadget_wire.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"

namespace {
int OpenNode() {
  GadgetSimSetMaxWait(0);
  mkdir(PtzPath("/dev").c_str(), 0755);
  FILE* f = fopen(PtzPath("/dev/video0").c_str(), "w");
  if (f == nullptr) return -1;
  fputs("uvc\n", f);
  fclose(f);
  int fd = PtzDevOpen("/dev/video0", O_RDWR | O_NONBLOCK);
  for (uint32_t type : {UVC_EVENT_SETUP, UVC_EVENT_DATA}) {
    v4l2_event_subscription sub{};
    sub.type = type;
    PtzDevIoctl(fd, VIDIOC_SUBSCRIBE_EVENT, &sub);
  }
  return fd;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = OpenNode();
  (void)fd;
  while (size >= 2) {
    size_t n = static_cast<size_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    if (n > size) n = size;
    GadgetHostServe("video0", data, n);
    data += n;
    size -= n;
  }
  // Drain what the records queued so the node's queue stays small.
  v4l2_event ev;
  while (PtzDevIoctl(fd, VIDIOC_DQEVENT, &ev) == 0) {
  }
  PtzSimFind("/dev/video0")->ClearFailures();  // faults the records injected
  return 0;
}
