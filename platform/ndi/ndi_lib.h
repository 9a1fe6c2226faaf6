// The NDI sending library as hxlink uses it: library start and end, senders,
// compressed (NDI|HX) video sent asynchronously from scatter lists, and the
// metadata a sender receives from its receivers.
//
// On the host this is a stand-in that makes the sender observable.  Its
// folder is $PTZ_NDI_DIR, or $PTZ_ROOT/sim/ndi when that is unset:
//   events.log                 library start/end, sender create/destroy,
//                              connection metadata, flushes, ASYNC_VIOLATION
//   <sender>.<FourCC>.es       the frame data of every video frame sent
//   <sender>.<FourCC>.csv      one line per frame (see the .cpp)
//   inbox/<sender>/<file>      metadata a receiver sends: one message per
//                              file, taken in name order (names starting
//                              with '.' are skipped, so write-then-rename)
//   connections                receiver count of every sender (default 1)
//   kfreq.<sender>.<FourCC>    one key-frame request for that stream
//   iframe_message             prints "I-Frame insertion must occur" once
// Environment switches: PTZ_NDI_FAIL_INIT=1 and PTZ_NDI_FAIL_CREATE=1 make
// NDIlib_initialize and NDIlib_send_create_v2 fail; PTZ_NDI_STAMP=1 adds a
// line "<pts> <wall clock us>" per frame sent to <sender>.<FourCC>.times.
// Sender names in file names have every character outside [A-Za-z0-9._-]
// replaced by '_'.
// Dumps start afresh in each process: its first NDIlib_initialize on a folder
// removes the .es, .csv and .times files (and their ".1" rotations) that an
// earlier hxlink left.  A stream's .es is capped at $PTZ_NDI_DUMP_MAX bytes (default
// 256 MiB; 0 = no cap): the frame that would pass the cap first renames the
// stream's .es, .csv and .times to ".es.1" and so on (dropping the older
// ".1"), so a long run keeps at most twice the cap per stream.
#pragma once
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define NDILIB_API extern "C" __attribute__((visibility("default")))
#else
#define NDILIB_API extern "C"
#endif

constexpr uint32_t NdiFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// FourCC codes of the video this system sends.
enum : uint32_t {
  NDI_FOURCC_UYVY = NdiFourCC('U', 'Y', 'V', 'Y'),
  NDI_FOURCC_H264_HIGH = NdiFourCC('H', '2', '6', '4'),  // 0x34363248
  NDI_FOURCC_H264_LOW = NdiFourCC('h', '2', '6', '4'),   // 0x34363268
  NDI_FOURCC_HEVC_HIGH = NdiFourCC('H', 'E', 'V', 'C'),  // 0x43564548
  NDI_FOURCC_HEVC_LOW = NdiFourCC('h', 'e', 'v', 'c'),   // 0x63766568
};

enum NDIlib_frame_type_e {
  NDIlib_frame_type_none = 0,
  NDIlib_frame_type_video = 1,
  NDIlib_frame_type_audio = 2,
  NDIlib_frame_type_metadata = 3,
  NDIlib_frame_type_error = 4,
  NDIlib_frame_type_status_change = 100,
};

enum NDIlib_frame_format_type_e {
  NDIlib_frame_format_type_interleaved = 0,
  NDIlib_frame_format_type_progressive = 1,
};

// Time code meaning "let the library make one".
constexpr int64_t NDIlib_send_timecode_synthesize = INT64_MAX;

typedef void* NDIlib_send_instance_t;

struct NDIlib_send_create_t {
  const char* p_ndi_name;  // the source name receivers see
  const char* p_groups;    // comma-separated groups, null for the default
  bool clock_video;
  bool clock_audio;
};

struct NDIlib_video_frame_v2_t {
  int xres;
  int yres;
  uint32_t FourCC;
  int frame_rate_N;
  int frame_rate_D;
  float picture_aspect_ratio;
  NDIlib_frame_format_type_e frame_format_type;
  int64_t timecode;
  uint8_t* p_data;
  int data_size_in_bytes;
  const char* p_metadata;
  int64_t timestamp;
};

struct NDIlib_metadata_frame_t {
  int length;       // bytes of text, without the terminating NUL
  int64_t timecode;
  char* p_data;     // NUL-terminated
};

// Header of one compressed frame.  44 bytes go on the wire (version = 44);
// the record is padded to 48 by the alignment of its 64-bit fields.
struct NDIlib_compressed_packet_t {
  uint32_t version;
  uint32_t fourCC;
  int64_t pts;
  int64_t dts;
  int64_t reserved;
  uint32_t flags;
  uint32_t data_size;
  uint32_t extra_data_size;
};
constexpr uint32_t NDIlib_compressed_packet_version = 44;
constexpr uint32_t NDIlib_compressed_packet_flags_keyframe = 1;
static_assert(offsetof(NDIlib_compressed_packet_t, fourCC) == 4);
static_assert(offsetof(NDIlib_compressed_packet_t, pts) == 8);
static_assert(offsetof(NDIlib_compressed_packet_t, dts) == 16);
static_assert(offsetof(NDIlib_compressed_packet_t, reserved) == 24);
static_assert(offsetof(NDIlib_compressed_packet_t, flags) == 32);
static_assert(offsetof(NDIlib_compressed_packet_t, data_size) == 36);
static_assert(offsetof(NDIlib_compressed_packet_t, extra_data_size) == 40);
static_assert(sizeof(NDIlib_compressed_packet_t) == 48);

// A frame's bytes as blocks: a null-terminated list of block pointers and a
// parallel list of their sizes.  For compressed video the blocks are the
// packet header (44 bytes), the frame data and, when present, the extra data
// (the stream's parameter sets).
struct NDIlib_frame_scatter_t {
  const uint8_t* const* p_data_blocks;
  const int* p_data_blocks_size;
};

NDILIB_API bool NDIlib_initialize(void);
NDILIB_API void NDIlib_destroy(void);
NDILIB_API NDIlib_send_instance_t NDIlib_send_create_v2(const NDIlib_send_create_t* settings);
NDILIB_API void NDIlib_send_destroy(NDIlib_send_instance_t sender);
NDILIB_API void NDIlib_send_add_connection_metadata(NDIlib_send_instance_t sender,
                                                    const NDIlib_metadata_frame_t* metadata);
// Receivers connected now (waits up to timeout_ms for at least one).
NDILIB_API int NDIlib_send_get_no_connections(NDIlib_send_instance_t sender, uint32_t timeout_ms);
// True when a receiver of the stream that the descriptor describes needs a key frame.
NDILIB_API bool NDIlib_send_is_keyframe_required(NDIlib_send_instance_t sender,
                                                 const NDIlib_video_frame_v2_t* video);
// Sends a frame asynchronously: its blocks must stay unchanged until the next
// call on the same sender.  A null frame flushes (releases the last frame).
NDILIB_API void NDIlib_send_send_video_scatter_async(NDIlib_send_instance_t sender,
                                                     const NDIlib_video_frame_v2_t* video,
                                                     const NDIlib_frame_scatter_t* scatter);
// The next metadata a receiver sent: NDIlib_frame_type_metadata with the
// frame filled, or NDIlib_frame_type_none after timeout_ms.
NDILIB_API NDIlib_frame_type_e NDIlib_send_capture(NDIlib_send_instance_t sender,
                                                   NDIlib_metadata_frame_t* metadata, uint32_t timeout_ms);
NDILIB_API void NDIlib_send_free_metadata(NDIlib_send_instance_t sender, const NDIlib_metadata_frame_t* metadata);
