// The USB gadget's camera controls reach the camera through the core: zoom
// and pan/tilt requests of the UVC camera terminal become commands of the
// VISCA link, and the stream format the USB host chose goes to the tracking
// library.  Called on the gadget's event thread.
#pragma once
#include <cstdint>

// Zoom position; waits for a fresh answer at most 150 ms in all, link
// included (the stored one when none comes in time).
int GetMcuZoomPos();
// Zoom to a position; 0.
int SetMcuZoomPos(int position);
// Zoom drive: direction > 0 tele, < 0 wide, 0 stop; 0.
int McuZoomMove(int direction, int speed);
// Pan and tilt positions (camera units), as GetMcuZoomPos waits; 0.
int GetMcuPanTiltPos(int* pan, int* tilt);
// Pan/tilt to a position at the link's largest speeds (24, 20); 0.
int SetMcuPanTiltPos(int pan, int tilt);
// Pan/tilt drive: pan > 0 right, < 0 left; tilt > 0 up, < 0 down; 0 stops; 0.
int McuPanTiltMove(int panDirection, int panSpeed, int tiltDirection, int tiltSpeed);

// The record the tracking library gets (kind 5): format (0 YUYV or stopped,
// 1 MJPG, 2 H264), width, height, the IPv4 address of "eth0" in network
// order (0 when it cannot be read).
struct UvcEncParamRecord {
  int32_t format;
  int32_t width;
  int32_t height;
  uint32_t address;
};
static_assert(sizeof(UvcEncParamRecord) == 16);
