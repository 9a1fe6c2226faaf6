// V4L2 capture helpers of the core: an H.264 capture node with four
// memory-mapped buffers, and the hardware watchdog.  Nothing in the camera
// calls them; they are kept with the core's modules.
#pragma once
#include <linux/videodev2.h>

#include <cstddef>

struct camera_buffer {
  void* start;
  size_t length;
};

// The capture device record.
struct camera_t {
  const char* device_name;
  int fd;  // -1 when closed
  int width;
  int height;
  v4l2_capability v4l2_cap;
  v4l2_cropcap v4l2_crop;
  v4l2_format v4l2_fmt;
  camera_buffer* buffers;
};
// Buffers mapped (process-wide, as the helpers keep it).
extern unsigned int g_camera_buffers;

// 0; -1 the path cannot be identified, -2 not a device, -3 cannot be opened.
int open_camera(camera_t* cam);
// 0; -4 no capabilities, -5 no capture, -6 no streaming, -7 format, -8 buffers.
int init_camera(camera_t* cam);
// 0; -1 no memory mapping, -2 fewer than 2 buffers, -3 no memory, -4 query, -5 map.
int init_mmap(camera_t* cam);
// 0 or -9.
int start_capturing(camera_t* cam);
void stop_capturing(camera_t* cam);
void uninit_mmap(camera_t* cam);
void close_camera(camera_t* cam);
// Open, init and start; the first failure's code (what was set up is undone).
int open_init_start_camera(camera_t* cam);
// 0: stop, unmap, close; 1: unmap, close; 2: close; other modes nothing.
void teardown_camera(camera_t* cam, int mode);

// Watchdog: opens /dev/watchdog, 15 s time-out, one keep-alive; 0 or -1.
int InitWatchDog();
// Keep-alive, reopening the device when needed: 0, or -1 (the device is
// closed when the keep-alive request fails).
int FeedWatchDog();
void CloseWatchDog();
