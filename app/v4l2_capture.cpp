// V4L2 capture and watchdog helpers (device nodes through the device seam).
#include "app/v4l2_capture.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/ptz_devio.h"

// Count of buffers mapped, shared by all the helpers. init_mmap uses it as its loop index, so
// after a failed query or map it counts only the buffers mapped before the failure.
// start_capturing queues that many, and uninit_mmap unmaps that many and then resets it to 0.
unsigned int g_camera_buffers = 0;

namespace {

// The driver's private request issued after the buffers are mapped.
constexpr unsigned long kCapturePrivateRequest = 0xc00456c5;
// Asked of VIDIOC_REQBUFS. The driver writes back the count it grants, which may differ, and
// init_mmap refuses fewer than 2.
constexpr unsigned int kRequestedBuffers = 4;

// An ioctl repeated while a signal interrupts it; failures print
// "<request> error <errno>, <text>".
int Xioctl(int fd, unsigned long request, void* arg, const char* name) {
  int r;
  do {
    r = PtzDevIoctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  // With a null name nothing is printed and the caller reports the failure itself from errno, as
  // init_mmap does for EINVAL. errno is saved and restored around the print so that this test
  // still sees the ioctl's error.
  if (r == -1 && name != nullptr) {
    int err = errno;
    fprintf(stderr, "%s error %d, %s\n", name, err, strerror(err));
    errno = err;
  }
  return r;
}

// Watchdog descriptor, -1 while closed; FeedWatchDog opens it again when it finds -1.
int g_watchdog = -1;

}  // namespace

int open_camera(camera_t* cam) {
  struct stat st;
  if (PtzDevStat(cam->device_name, &st) == -1) {
    fprintf(stderr, "Cannot identify '%s': %d, %s\n", cam->device_name, errno, strerror(errno));
    return -1;
  }
  if (!S_ISCHR(st.st_mode)) {
    fprintf(stderr, "%s is no device\n", cam->device_name);
    return -2;
  }
  cam->fd = PtzDevOpen(cam->device_name, O_RDWR);
  if (cam->fd == -1) {
    fprintf(stderr, "Cannot open '%s': %d, %s\n", cam->device_name, errno, strerror(errno));
    return -3;
  }
  return 0;
}

int init_mmap(camera_t* cam) {
  v4l2_requestbuffers req{};
  req.count = kRequestedBuffers;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(cam->fd, VIDIOC_REQBUFS, &req, nullptr) == -1) {
    if (errno == EINVAL) {
      fprintf(stderr, "%s does not support memory mapping\n", cam->device_name);
    } else {
      fprintf(stderr, "VIDIOC_REQBUFS error %d, %s\n", errno, strerror(errno));
    }
    return -1;
  }
  if (req.count < 2) {
    fprintf(stderr, "Insufficient buffer memory on %s\n", cam->device_name);
    return -2;
  }
  cam->buffers = static_cast<camera_buffer*>(calloc(req.count, sizeof(camera_buffer)));
  if (cam->buffers == nullptr) {
    fprintf(stderr, "Out of memory\n");
    return -3;
  }
  // The global itself is the index, so on an early return it holds the index of the failed buffer.
  // For example, a map failing at index 2 leaves it at 2, with entries 0 and 1 mapped.
  for (g_camera_buffers = 0; g_camera_buffers < req.count; ++g_camera_buffers) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = g_camera_buffers;
    if (Xioctl(cam->fd, VIDIOC_QUERYBUF, &buf, "VIDIOC_QUERYBUF") == -1) return -4;
    // Mapped at the offset the driver returned for this index; the length is kept for munmap.
    void* start = PtzDevMmap(cam->fd, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, buf.m.offset);
    if (start == MAP_FAILED) {
      fprintf(stderr, "mmap error %d, %s\n", errno, strerror(errno));
      return -5;
    }
    cam->buffers[g_camera_buffers] = {start, buf.length};
  }
  return 0;
}

int init_camera(camera_t* cam) {
  if (Xioctl(cam->fd, VIDIOC_QUERYCAP, &cam->v4l2_cap, nullptr) == -1) {
    if (errno == EINVAL) {
      fprintf(stderr, "%s is no V4L2 device\n", cam->device_name);
    } else {
      fprintf(stderr, "VIDIOC_QUERYCAP error %d, %s\n", errno, strerror(errno));
    }
    return -4;
  }
  if (!(cam->v4l2_cap.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
    fprintf(stderr, "%s is no video capture device\n", cam->device_name);
    return -5;
  }
  if (!(cam->v4l2_cap.capabilities & V4L2_CAP_STREAMING)) {
    fprintf(stderr, "%s does not support streaming i/o\n", cam->device_name);
    return -6;
  }
  // The capability version is packed as major << 16 | minor << 8 | patch, so 0x050A03 prints
  // 5.10.3.
  printf("driver: %s\ncard: %s\nbus: %s\nversion: %u.%u.%u\n", cam->v4l2_cap.driver, cam->v4l2_cap.card,
         cam->v4l2_cap.bus_info, (cam->v4l2_cap.version >> 16) & 0xff, (cam->v4l2_cap.version >> 8) & 0xff,
         cam->v4l2_cap.version & 0xff);
  cam->v4l2_fmt = {};
  cam->v4l2_fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  cam->v4l2_fmt.fmt.pix.width = static_cast<uint32_t>(cam->width);
  cam->v4l2_fmt.fmt.pix.height = static_cast<uint32_t>(cam->height);
  // The driver may change the width and height it was given; VIDIOC_S_FMT writes the accepted
  // values back into v4l2_fmt.
  cam->v4l2_fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_H264;
  if (Xioctl(cam->fd, VIDIOC_S_FMT, &cam->v4l2_fmt, "VIDIOC_S_FMT") == -1) return -7;
  if (init_mmap(cam) != 0) return -8;
  uint32_t word = 0;
  // A failure of the private request is only printed; init_camera still returns 0.
  if (Xioctl(cam->fd, kCapturePrivateRequest, &word, nullptr) == -1) {
    printf("private request 0x%lx: %s\n", kCapturePrivateRequest, strerror(errno));
  }
  return 0;
}

int start_capturing(camera_t* cam) {
  // Every mapped buffer is queued before VIDIOC_STREAMON so the driver has somewhere to write the
  // first frames.
  for (unsigned int i = 0; i < g_camera_buffers; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Xioctl(cam->fd, VIDIOC_QBUF, &buf, "VIDIOC_QBUF") == -1) return -9;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(cam->fd, VIDIOC_STREAMON, &type, "VIDIOC_STREAMON") == -1) return -9;
  return 0;
}

void stop_capturing(camera_t* cam) {
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Xioctl(cam->fd, VIDIOC_STREAMOFF, &type, "VIDIOC_STREAMOFF");
}

void uninit_mmap(camera_t* cam) {
  if (cam->buffers == nullptr) return;
  for (unsigned int i = 0; i < g_camera_buffers; ++i) {
    // The array comes from calloc, so a null start marks an entry that was never mapped and is
    // skipped.
    if (cam->buffers[i].start != nullptr && munmap(cam->buffers[i].start, cam->buffers[i].length) == -1) {
      fprintf(stderr, "munmap error %d, %s\n", errno, strerror(errno));
    }
  }
  free(cam->buffers);
  cam->buffers = nullptr;
  g_camera_buffers = 0;
}

void close_camera(camera_t* cam) {
  if (cam->fd != -1 && PtzDevClose(cam->fd) == -1) fprintf(stderr, "close error %d, %s\n", errno, strerror(errno));
  cam->fd = -1;
}

int open_init_start_camera(camera_t* cam) {
  int rc = open_camera(cam);
  if (rc != 0) return rc;
  if ((rc = init_camera(cam)) != 0) {
    uninit_mmap(cam);  // buffers a failed mapping left
    close_camera(cam);
    return rc;
  }
  if ((rc = start_capturing(cam)) != 0) {
    uninit_mmap(cam);
    close_camera(cam);
  }
  return rc;
}

void teardown_camera(camera_t* cam, int mode) {
  switch (mode) {
    case 0:
      stop_capturing(cam);
      uninit_mmap(cam);
      close_camera(cam);
      break;
    case 1:
      uninit_mmap(cam);
      close_camera(cam);
      break;
    case 2:
      close_camera(cam);
      break;
    default:
      break;
  }
}

int InitWatchDog() {
  g_watchdog = PtzDevOpen("/dev/watchdog", O_RDWR);
  if (g_watchdog < 0) {
    printf("open WatchDog failed\n");
    return -1;
  }
  // A failed VIDIOC_SETTIMEOUT is printed but not returned; the first keep-alive decides the
  // result.
  int timeout = 15;
  Xioctl(g_watchdog, WDIOC_SETTIMEOUT, &timeout, "WDIOC_SETTIMEOUT");
  return FeedWatchDog();
}

int FeedWatchDog() {
  if (g_watchdog < 0) {
    g_watchdog = PtzDevOpen("/dev/watchdog", O_RDWR);
    if (g_watchdog < 0) {
      printf("open WatchDog failed\n");
      return -1;
    }
  }
  int dummy = 0;
  // On failure the descriptor is closed and set to -1, so the next call opens the device again.
  if (Xioctl(g_watchdog, WDIOC_KEEPALIVE, &dummy, "WDIOC_KEEPALIVE") == -1) {
    PtzDevClose(g_watchdog);
    g_watchdog = -1;
    return -1;
  }
  return 0;
}

void CloseWatchDog() {
  if (g_watchdog >= 0) PtzDevClose(g_watchdog);
  g_watchdog = -1;
}
