// The USB gadget simulator: the kernel side of the camera's USB gadget and
// its USB host, on one machine.
//
// A PC has no USB device controller.  The simulator takes the place of the
// UVC and UAC gadget function drivers and of a V4L2 capture node: device
// nodes /dev/video0 .. /dev/video3 behind the device seam answer the real
// V4L2 and UVC-gadget request codes and structs of the kernel's UAPI headers
// (linux/videodev2.h, linux/usb/g_uvc.h, linux/usb/ch9.h).  A node exists
// while its marker file $PTZ_ROOT/dev/videoN exists; the marker's first word
// is its kind:
//   "uvc"      UVC gadget function: video output, SETUP/DATA/STREAMON/... events
//   "uac"      UAC gadget driver: audio capability, private events 0..5; the
//              host's rate event (5: u32 length, 3 bytes LE) is remembered;
//              the private request _IOW('V', BASE_VIDIOC_PRIVATE + 1, u32)
//              sets the one rate the function offers, and the host's
//              sampling-frequency control then refuses any other
//   "capture"  V4L2 capture node with H.264 output and memory-mapped buffers
//              (65536 bytes each; the driver-private request 0xc00456c5 is recorded)
//   "capture-read"  a capture node without streaming I/O
//   other      a node with no capability the camera looks for
// The kernel-module scripts (/mnt/app/uvc_ko/bulk*.sh, lso.sh) are host
// equivalents of the command runner that write the markers of video0 (uvc)
// and video1 (uac) and open the host sockets below.
//
// What the nodes do, as the kernel's code does it:
// - events: a subscription set per open file (cleared on close); an event
//   reaches every file subscribed to its type and is dropped elsewhere;
//   PtzDevWait reports "event pending" (POLLPRI) while a file has one.
// - control transfers: a SETUP from the host is queued as an event and waits
//   up to 1 s (times the build's PTZ_TIME_SCALE) for UVCIOC_SEND_RESPONSE.  IN requests return
//   min(wLength, response.length) bytes; OUT requests queue a DATA event of
//   min(response.length, wLength, bytes given) bytes.  No response in time,
//   or a negative response length, is a stall.
// - formats: S_FMT on the UVC node sets the stream's image size, as the
//   gadget function does: width x 2 x height for YUYV, else the sizeimage
//   given (a compressed frame's largest size); S_FMT returns it in sizeimage.
// - user-pointer buffers (vb2): REQBUFS grants the count asked for, or the
//   count set with GadgetSimSetGrant, each to hold the image size of that
//   moment.  QBUF checks the index, that the buffer is not already queued, a
//   non-null pointer, length >= bytesused, and that length is not below the
//   image size (EINVAL, journalled, as vb2 refuses a short user buffer).  A
//   buffer queued with bytesused 0 is accepted and reaches the host as an
//   empty transfer (real vb2 would read it as "whole buffer").  Bytes are
//   copied from user memory when the host takes the buffer, not at QBUF, as
//   a controller reads it.  A taken buffer is done: the node turns writable
//   and DQBUF returns done buffers oldest first (EAGAIN when none; EINVAL
//   while not streaming).  STREAMOFF gives every buffer back.
// Recorded for tests: last S_FMT, REQBUFS calls, STREAMON/STREAMOFF counts,
// QBUF errors, SEND_RESPONSE payloads (the last 16).  Journal:
// $PTZ_ROOT/sim/videoN.log.  Failures: the seam's injection ("open",
// "ioctl:0x<request>", "wait", and "qbuf:<index>" for QBUF at one index).
#pragma once
#include <linux/usb/ch9.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <vector>

// A buffer the host took from a node.
struct GadgetFrame {
  uint32_t index = 0;
  uint32_t bytesused = 0;  // 0: an empty transfer
  std::vector<uint8_t> data;
};

// What a node recorded since its marker appeared (or the last reset).
struct GadgetSimStats {
  std::string kind;          // "uvc", "uac", "capture", other, or "" (absent)
  bool streaming = false;
  int openFiles = 0;
  uint32_t granted = 0;      // buffers of the last REQBUFS
  int queued = 0, done = 0;  // buffers queued to the host, and done
  bool haveFormat = false;
  v4l2_format lastFormat{};  // last S_FMT
  std::vector<uint32_t> reqbufs;   // counts asked for, in order
  std::vector<uint32_t> reqbufsMemory;
  int streamOn = 0, streamOff = 0;
  int qbufErrors = 0;
  int setups = 0, stalls = 0;
  int eventsDropped = 0;           // host events no file was subscribed to
  std::vector<std::vector<uint8_t>> responses;  // SEND_RESPONSE: length (LE32) + data
  uint64_t taken = 0, takenEmpty = 0;
  std::vector<uint32_t> privateRequests;  // capture node: driver-private requests
  uint32_t rate = 0;               // UAC node: the stream's sample rate: the one the function
                                   // offers, else the one the host set last (0 none)
  uint32_t offeredRate = 0;        // UAC node: the rate the device offers (0: any)
  int ratesRefused = 0;            // UAC node: host rates other than the offered one
};

// Host side in process.  node is "video0" .. "video3".
// A control transfer: 0 with the IN data in *in (empty for OUT), -1 on stall
// or when the node is absent.
int GadgetSimSetup(const std::string& node, const usb_ctrlrequest& req, const uint8_t* out, size_t outLen,
                   std::vector<uint8_t>* in);
// Queues an event (type and 64 payload bytes, null: zero); returns the number
// of open files it reached, or -1 when the driver refuses it (a UAC rate
// other than the offered one).
int GadgetSimEvent(const std::string& node, uint32_t type, const uint8_t* payload64);
// Takes the oldest queued buffer while streaming, waiting up to timeoutMs:
// 1 with the buffer, 0 when none came.
int GadgetSimTake(const std::string& node, int timeoutMs, GadgetFrame* out);
GadgetSimStats GadgetSimGetStats(const std::string& node);
std::string GadgetSimStatus(const std::string& node);
// Faults: "ioctl:0x<request>", "wait", "open", "qbuf:<index>"; count -1 always.
void GadgetSimFault(const std::string& node, const std::string& which, int err, int count);
// Buffers granted by REQBUFS regardless of the count asked for; 0: as asked.
void GadgetSimSetGrant(const std::string& node, uint32_t count);
// A host that takes buffers by itself at fps (0 stops it).
void GadgetSimAutoConsume(const std::string& node, int fps);
// Forgets every node's state, faults and recordings (tests).
void GadgetSimReset();
// Longest wait the host side makes (default 10000 ms; the fuzz target sets 0).
void GadgetSimSetMaxWait(int ms);

// Host socket $PTZ_ROOT/dev/<node>.host (SOCK_SEQPACKET) served by a thread
// of the simulator; the module-script stand-ins start them.
void GadgetSimServeHostSocket(const std::string& node);
