// hxlink: publishes the camera's encoded streams as NDI|HX sources and relays
// NDI PTZ requests to ptzd.  Everything comes from ptzd through the ring
// (names, encoder parameters, frames, restart requests); requests go back
// through the message queue.
#pragma once
#include <stdint.h>

#include <vector>

#include "hxlink/share_memory.h"
#include "platform/ndi/ndi_lib.h"

// Picture format of one quality: size, frame rate, aspect ratio, and the
// frame count of a synthetic stream.
struct stream_info_type {
  int32_t xres;
  int32_t yres;
  int32_t frame_rate_n;
  int32_t frame_rate_d;
  int32_t aspect_n;
  int32_t aspect_d;
  int32_t num_frames;
};

// Room for a key frame's parameter sets (H.265 VPS, SPS and PPS).  H.264
// parameter sets are carried only up to 63 bytes, as receivers expect.
constexpr int kParamSetSlot = 256;
constexpr int kH264ParamSetMax = 63;

// One send buffer of a stream: the compressed-packet header, the frame
// descriptor, the scatter lists and the parameter sets of the frame.  A
// stream alternates between two, so a buffer is refilled only after the next
// send on its sender has returned.
struct video_send_data {
  video_send_data();
  NDIlib_compressed_packet_t packet;
  NDIlib_video_frame_v2_t video;
  std::vector<const uint8_t*> blocks;
  std::vector<int> sizes;
  uint8_t extra[kParamSetSlot];
  int extraSize;
};

// The names ptzd answers with (40 characters used of each).
struct HxlinkNames {
  char groups[48];
  char hostName[48];
  char source1[48];
  char source2[48];
};

// Process-wide state, kept across the sender's internal restarts.
extern CShareMemory* g_pShareMemory;
extern int ndi_chn_num;
extern int exit_loop;
extern int running_num;
extern stream_info_type video_highQ_info;
extern stream_info_type video_lowQ_info;

// 1 when the Ethernet carrier is up or cannot be read, 0 when it is down.
int get_net_linkstate();

// Waits for the next ring packet and reads it in place (*token frees it, see
// CShareMemory::PeekH26xBuffer).  Returns the stream index of a frame packet
// ('Q' or 'U'), -2 for a restart request, -1 for anything else.
int setup_frame(uint8_t** packet, int* size, int32_t* token);

// Sets the descriptor of each buffer for the stream's format and FourCC.
void init_video_data(video_send_data* buffers, int count, const stream_info_type& info, uint32_t fourcc);

// Reads a names answer (0xA1) into names.  Returns 1 for the short form
// (source name 1 only, stop asking), 0 for the long form, -1 for any other
// packet.  Fields never extend past the packet.
int ParseNamesPacket(const uint8_t* packet, int size, HxlinkNames* names);

// Largest picture side and frame rate the camera's encoder produces.
constexpr int32_t kMaxPictureSide = 4096;
constexpr int32_t kMaxFrameRate = 120;

// Reads an encoder-parameters answer (0xA2) for stream into info (size and
// frame rate as n / 1000) and codec.  0, or -1 for a packet that is not that
// answer or whose width, height or frame rate the camera cannot produce
// (info and codec then stay as they were).
int ParseEncParamPacket(const uint8_t* packet, int size, int stream, stream_info_type* info, int* codec);

// Sends the heartbeat when 2 s have passed since the last one (or since the
// first call); called while the sender waits as well as while frames flow.
void KeepAlive();
// Ends the program when the queue to ptzd was found gone (a ptzd removed
// it: this sender is not its own).
void EndIfQueueGone();

// Copies the parameter sets at the head of a key frame into slot: H.264 SPS
// and PPS (together at most 63 bytes) or H.265 VPS, SPS and PPS (at most
// slotSize - 1 bytes), each from its four-byte start code.  Returns their
// size, or 0 when the frame has none or they do not fit.
int CollectParamSets(const uint8_t* packet, int packetSize, bool hevc, uint8_t* slot, int slotSize);

// True when the sender's log (/var/output.txt) holds the library's request
// for a restart ("I-Frame insertion must occur").
bool OutputAsksForRestart();

// The program: runs the sender pass after pass.  Returns only when the NDI
// library cannot start or a sender cannot be created (status 1).
int hxlink_main();
