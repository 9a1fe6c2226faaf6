// The UAC gadget device: the node of the UAC gadget driver ("/dev/video1",
// else "/dev/video0"), a V4L2 node with the audio capability and private
// events (host connected, disconnected, stream on, stream off, sample rate).
// Its thread (uac_device_run) reacts to the events, starts and stops the
// audio source (uac_source.h) and keeps four user-pointer buffers lent to
// the driver, each filled with one PCM block from uac_cache's ok_queue.
#pragma once
#include <linux/videodev2.h>

#include <cstdint>

// Private events of the UAC driver.
enum : uint32_t {
  UAC_EVENT_CONNECT = V4L2_EVENT_PRIVATE_START + 0,
  UAC_EVENT_DISCONNECT = V4L2_EVENT_PRIVATE_START + 1,
  UAC_EVENT_STREAMON = V4L2_EVENT_PRIVATE_START + 2,
  UAC_EVENT_STREAMOFF = V4L2_EVENT_PRIVATE_START + 3,
  UAC_EVENT_DATA = V4L2_EVENT_PRIVATE_START + 5,  // u32 length, then the rate (3 bytes LE)
};

// The driver's private request: the sample rate of the PCM the device
// sends, the one rate the driver offers the host (its sampling-frequency
// control answers it and refuses any other).
#define UAC_IOC_SET_RATE _IOW('V', BASE_VIDIOC_PRIVATE + 1, uint32_t)

// Opens the node (read-write, non-blocking), requires the audio capability,
// subscribes the five events and tells the driver the capture's rate; 0 or
// -1.
int uac_device_open(const char* path);
// Stops the stream and closes the node; nothing without a device.
void uac_device_close();
// The device thread: opens video1 (else video0), handles events and buffers,
// closes and reopens the node after two idle waits; returns 0 when the node
// cannot be (re)opened or a wait fails.
int uac_device_run();
// One wait of up to the idle time for an event or a done buffer, handled;
// the wait's result (negative on error, 0 on time-out), -1 without a device.
int uac_wait();

// Waits of uac_device_run (defaults 2000 ms and 1000 ms; tests shorten them).
void uac_device_set_timing(int waitMs, int pauseMs);
