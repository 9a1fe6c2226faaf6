// The UVC video source: fills uvc_cache with frames in the format the USB
// host committed.  Three producers: encoder channel 4 (MJPEG, H.264) behind
// VPSS group 0 channel 5 with its stream thread, the YUYV capture thread
// that packs the same VPSS channel's 4:2:2 frames, and the tracking
// library's own streams that the application core passes in.  The UVC
// device's event thread sets the format, starts and stops the source.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/mpp/mpp_types.h"
#include "platform/mpp/venc.h"
#include "uvc/uvc_device.h"

// Requested source: 0 the own encoder (or the YUYV capture), else a stream
// number of the tracking library (3, 240).  Written by the tracking link.
extern std::atomic<int> uvc_ext_src_req;
// Source in use; changes only at a key frame of the source taken over.
extern std::atomic<int> uvc_ext_src_cur;

// What a committed format asks of the platform.
struct uvc_source_mapping {
  int32_t payload;      // 96 H.264, 1002 MJPEG (every code but H264)
  int32_t picSize;      // the media layer's picture-size code, by width
  int32_t pixelFormat;  // VPSS channel 5: semi-planar 4:2:2 for YUYV, else 4:2:0
  int32_t rcMode;       // StartUVC's selector: 2 for H.264, 0 for MJPEG
  int32_t frameRate;    // the format's
  MppSize size;         // the picture made: always the committed size
};
void uvc_source_map(const uvc_stream_format* format, uvc_source_mapping* out);

// The uvc_source_ops operations.  set_format stores the record for the next
// start; start sets up the producer for it (0, or the failed step's result,
// with everything it made undone); stop ends the producer and undoes exactly
// what start made (0, or the result of disabling the VPSS channel).
int uvc_source_set_format(const uvc_stream_format* format);
int uvc_source_start();
int uvc_source_stop();
// ptzd's exit: stops the source (its threads joined) before the media system
// goes, and refuses every later start; 0.
int uvc_source_shutdown();

// Entries of the application core's tracking link: select the source, and
// offer one encoded frame of a tracking-library stream (taken or dropped; 0).
// Each producer drops a frame larger than its node whole, never cut (the
// first drop of a stream says so on standard output, with the sizes).
int uvc_select_ext_source(int channel);
int uvc_put_ext_frame(int channel, const uint8_t* data, int length, int key);

// One frame of the own encoder into a node of uvc_cache, when the own
// encoder is the source in use (or becomes it at this key frame); the packs
// from their data offsets.  0.
int uvc_put_enc_frame(int32_t payload, const MppVencStream* stream);
// One semi-planar 4:2:2 frame, packed as YUYV (Y0 U Y1 V) into a node of
// uvc_cache; a frame of any other format queues an empty node.  Nothing
// when the frame's planes cannot be mapped or no node is free.
void uvc_yuv_to_yuyv(const MppVideoFrame* frame);
// The packing itself, rows of width pixels (even) from a luma and a chroma
// plane (V, U pairs) into out, at most outSize bytes; the bytes written.
uint32_t uvc_pack_yuyv(const uint8_t* luma, uint32_t lumaStride, const uint8_t* chroma, uint32_t chromaStride,
                       uint32_t width, uint32_t height, uint8_t* out, uint32_t outSize);
