// The UVC gadget device: the V4L2 output node of the UVC gadget function
// ("/dev/video0").  Its event thread (uvc_device_run) answers the host's
// class requests, negotiates the format with the probe and commit controls
// and starts and stops the stream; its sender thread hands the filled nodes
// of uvc_cache to the driver as user-pointer buffers and takes them back.
#pragma once
#include <linux/usb/ch9.h>
#include <linux/videodev2.h>
#include <linux/usb/g_uvc.h>
#include <linux/usb/video.h>

#include <cstdint>

// The committed stream as the video source gets it.
struct uvc_stream_format {
  uint32_t fcc;     // V4L2 four-character code: YUYV, MJPG or H264
  uint32_t width;
  uint32_t height;
  uint8_t fps;      // 10000000 / dwFrameInterval, 0 for interval 0
};

// Frame sizes and intervals (100 ns units, ascending, 0-terminated) of one format.
struct uvc_frame_info {
  unsigned int width;
  unsigned int height;
  unsigned int intervals[8];
};
struct uvc_format_info {
  uint32_t fcc;
  const uvc_frame_info* frames;  // ends with a zero width
};
// The three formats, index 1..3 of the descriptors: YUYV, MJPG, H264.
extern const uvc_format_info uvc_formats[3];

// Bulk mode of the device (main_uvc's first argument).
void uvc_device_set_bulk(int bulk);

int uvc_device_open(const char* path);
void uvc_device_close();
// The event thread: handles events with the sender thread beside it; after
// a failed wait it stops the stream, closes the node and opens it again
// after a pause that doubles while the waits keep failing (up to 16 times
// the first) and starts afresh once a wait works; 0 when the node cannot be
// opened again, -1 without a device.
int uvc_device_run();
// One pass of the event loop: waits up to 1 s for an event and handles it;
// the wait's result (negative on error, 0 on time-out), -1 without a device.
int uvc_wait_event();
// One pass of the sender: waits up to timeoutMs for a done buffer and
// refills it; the wait's result, -1 without a device.
int uvc_wait_buffer(int timeoutMs);
// Waits of the device (tests and the fuzz target shorten them): a buffer
// waits loadAttempts x loadPauseUs for a frame (61 x 5000), and a failed
// wait on the node pauses errorPauseMs (500), the reopen's pause growing
// from there.
void uvc_device_set_timing(int loadAttempts, int loadPauseUs, int errorPauseMs);
// Waits until the video source has carried out every stop and start asked
// of it so far (they run on a thread of their own); tests and the fuzz
// targets end an input or a step with it.
void uvc_device_settle();

// The 34-byte streaming control of frame and format (both from 0).
void uvc_make_streaming_control(uvc_streaming_control* ctrl, int frame, int format);
