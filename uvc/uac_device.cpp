// UAC gadget device.  A PCM block travels: capture thread -> PCM slot ->
// uac_pcm_thread (uac_source.cpp) -> uac_cache ok_queue -> a buffer slot
// here lends the node to the driver (QBUF) -> the host reads it -> the
// buffer is done (the node turns writable) -> DQBUF, the node back to the
// free_queue and the next block into the buffer.  Everything here runs on
// the UAC device thread.
#include "uvc/uac_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/ptz_devio.h"
#include "uvc/frame_cache.h"
#include "uvc/uac_source.h"
#include "uvc/usb_gadget.h"

namespace {

constexpr uint32_t kSlots = 4;          // buffer slot table
constexpr int kLoadAttempts = 11;       // a buffer waits 11 x 5 us for a PCM block
constexpr useconds_t kLoadPauseUs = 5;

struct uac_device {
  int fd = -1;
  uint32_t nbufs = 0;  // buffers granted by the driver, at most kSlots
  int streaming = 0;
};

uac_device* g_dev = nullptr;
frame_node_t* g_slots[kSlots] = {};  // the node whose memory the driver holds per buffer

std::atomic<int> g_waitMs{2000};
std::atomic<int> g_pauseMs{1000};

int Xioctl(int fd, unsigned long request, void* arg) { return PtzDevIoctl(fd, request, arg); }

void ReleaseSlots() {
  std::shared_ptr<frame_cache> cache = uac_cache_get();
  for (frame_node_t*& node : g_slots) {
    if (node == nullptr) continue;
    node->used = 0;
    if (cache) frame_queue_put(cache->free_queue, node);
    node = nullptr;
  }
}

void StreamStop(uac_device* dev) {
  int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  Xioctl(dev->fd, VIDIOC_STREAMOFF, &type);
  ReleaseSlots();
}

// Puts the next PCM block into buffer b (its index set); the node the slot
// held goes back to the free queue.  Without a block the buffer goes back
// empty and lends no memory.
void LoadBuffer(v4l2_buffer* b) {
  std::shared_ptr<frame_cache> cache = uac_cache_get();
  frame_node_t*& slot = g_slots[b->index];
  frame_node_t* node = nullptr;
  for (int i = 0; cache && i < kLoadAttempts; ++i) {
    frame_queue_get(cache->ok_queue, &node);
    if (slot != nullptr) {
      slot->used = 0;
      frame_queue_put(cache->free_queue, slot);
      slot = nullptr;
    }
    if (node != nullptr) break;
    if (i + 1 < kLoadAttempts) usleep(kLoadPauseUs);
  }
  if (node != nullptr) {
    b->bytesused = node->used;
    b->m.userptr = reinterpret_cast<unsigned long>(node->mem);
    b->length = node->size;
    slot = node;
  } else {
    b->bytesused = 0;
    b->m.userptr = 0;
    b->length = 0;
  }
}

// The PCM goes out at the capture's rate, unconverted: the driver offers the
// host that rate alone, so what the host plays is what was captured.
void OfferRate(uac_device* dev) {
  int rate = uac_capture_rate_cb();
  if (rate <= 0) return;
  uint32_t hz = static_cast<uint32_t>(rate);
  Xioctl(dev->fd, UAC_IOC_SET_RATE, &hz);  // a driver without the request offers its own
}

void StreamStart(uac_device* dev) {
  StreamStop(dev);
  OfferRate(dev);
  v4l2_requestbuffers rb{};
  rb.count = kSlots;
  rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  rb.memory = V4L2_MEMORY_USERPTR;
  if (Xioctl(dev->fd, VIDIOC_REQBUFS, &rb) < 0) {
    int err = errno;
    printf("Unable to allocate buffers: %s (%d).\n", strerror(err), err);
    dev->nbufs = 0;  // the driver holds no buffers now: none may be queued
  } else {
    dev->nbufs = rb.count > kSlots ? kSlots : rb.count;  // more stay with the driver, unused
  }
  for (uint32_t i = 0; i < dev->nbufs; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b.memory = V4L2_MEMORY_USERPTR;
    LoadBuffer(&b);
    if (Xioctl(dev->fd, VIDIOC_QBUF, &b) < 0) {
      int err = errno;
      printf("Unable to queue buffer(%d): %s (%d).\n", i, strerror(err), err);
      break;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  Xioctl(dev->fd, VIDIOC_STREAMON, &type);
  dev->streaming = 1;
}

// A done buffer: the next block into it and back to the driver.
void RefillBuffer(uac_device* dev) {
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
  b.memory = V4L2_MEMORY_USERPTR;
  if (Xioctl(dev->fd, VIDIOC_DQBUF, &b) < 0) return;
  if (b.index >= kSlots) return;  // never queued by this device
  LoadBuffer(&b);
  if (Xioctl(dev->fd, VIDIOC_QBUF, &b) < 0) {
    int err = errno;
    printf("Unable to requeue buffer: %s (%d).\n", strerror(err), err);
  }
}

// The host set a sample rate (the driver lets only the offered one, the
// capture's, through): the source and the stream start afresh.
void OnRateEvent(uac_device* dev) {
  uac_source_close();
  StreamStop(dev);
  uac_source_open();
  StreamStart(dev);
}

void OnEvent(uac_device* dev) {
  v4l2_event ev{};
  if (Xioctl(dev->fd, VIDIOC_DQEVENT, &ev) < 0) {
    int err = errno;
    printf("VIDIOC_DQEVENT failed: %s (%d)\n", strerror(err), err);
    return;
  }
  switch (ev.type) {
    case UAC_EVENT_CONNECT:
    case UAC_EVENT_DISCONNECT:
      break;
    case UAC_EVENT_STREAMON:
      uac_source_open();
      StreamStart(dev);
      break;
    case UAC_EVENT_STREAMOFF:
      uac_source_close();
      StreamStop(dev);
      dev->streaming = 0;
      break;
    case UAC_EVENT_DATA:
      OnRateEvent(dev);
      break;
    default:
      printf("\33[;31m Unknow command from uac driver\33[0m\n");
      break;
  }
}

}  // namespace

void uac_device_set_timing(int waitMs, int pauseMs) {
  g_waitMs = waitMs;
  g_pauseMs = pauseMs;
}

int uac_device_open(const char* path) {
  int fd = PtzDevOpen(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return -1;
  v4l2_capability cap{};
  if (Xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
    int err = errno;
    printf("unable to query device: %s (%d)\n", strerror(err), err);
    PtzDevClose(fd);
    return -1;
  }
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_AUDIO)) {
    PtzDevClose(fd);
    return -1;
  }
  uac_device* dev = new uac_device;
  dev->fd = fd;
  for (uint32_t type : {UAC_EVENT_CONNECT, UAC_EVENT_DISCONNECT, UAC_EVENT_STREAMON, UAC_EVENT_STREAMOFF,
                        UAC_EVENT_DATA}) {
    v4l2_event_subscription sub{};
    sub.type = type;
    Xioctl(fd, VIDIOC_SUBSCRIBE_EVENT, &sub);
  }
  g_dev = dev;
  OfferRate(dev);
  return 0;
}

void uac_device_close() {
  uac_device* dev = g_dev;
  if (dev == nullptr) return;
  StreamStop(dev);
  PtzDevClose(dev->fd);
  g_dev = nullptr;
  delete dev;
}

int uac_wait() {
  uac_device* dev = g_dev;
  if (dev == nullptr) return -1;
  bool event = false, writable = false;
  int rc = PtzDevWait(dev->fd, true, dev->streaming != 0, g_waitMs.load(), &event, &writable);
  if (rc > 0 && event) OnEvent(dev);
  if (rc > 0 && writable) RefillBuffer(dev);
  return rc;
}

int uac_device_run() {
  std::string path = "/dev/video1";
  if (uac_device_open(path.c_str()) != 0) {
    usleep(1000);
    path = "/dev/video0";
    if (uac_device_open(path.c_str()) != 0) {
      usleep(1000);
      return 0;
    }
  }
  for (;;) {
    int rc = uac_wait();
    if (rc < 0) {
      uac_device_close();
      return 0;
    }
    if (rc > 0) continue;
    // Idle: one more wait after a pause, then the node is opened afresh.
    usleep(static_cast<useconds_t>(g_pauseMs.load()) * 1000);
    if (uac_wait() != 0) continue;
    uac_device_close();
    if (uac_device_open(path.c_str()) != 0) {
      printf("failed to open the dev\n");
      return 0;
    }
  }
}
