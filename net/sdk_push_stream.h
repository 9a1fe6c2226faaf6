// The network fan-out: every labelled frame packet and every AAC packet that
// the stream sink passes on goes to the RTMP channels, the RTSP tunnel, the
// SDK stream ring and (audio) the network service process.
#pragma once
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "media/sample_comm_venc_stream.h"

// Media types of the fan-out and of the SDK link's media send.
enum {
  SDK_MEDIA_VIDEO = 1,
  SDK_MEDIA_AUDIO = 3,
  SDK_MEDIA_RAW4 = 4,
  SDK_MEDIA_RAW8 = 8,
  SDK_MEDIA_RAW9 = 9,
};

constexpr int kSdkStreamCount = 4;
constexpr int kSdkSavedParamSets = 512;
// More identical parameter sets than this end the watch of a stream.
constexpr int kSdkParamSetRepeats = 30;
// Largest audio datagram: '$' and a packet of at most 4095 bytes.
constexpr int kSdkAudioDatagramMax = 4096;

// Serialises the RTSP-tunnel push and the ring put of video packets.
extern std::mutex g_SdkStreamMutex;

// The fourth settings word of the SDK callback table: 0 restarts the RTMP
// channels of a stream whose parameter sets changed.  The SDK link sets it
// from the table it is given.
extern std::atomic<int32_t> g_s32SdkParamSetRestartOff;

// The calls of the sink and the fan-out into other parts of the system (the
// tracking library, the RTMP channels, the RTSP tunnel): the real functions
// by default; tests put their own in.
struct StreamFanoutOps {
  int (*algSendStream)(void* packet, int length, int flag);
  int (*rtmpPushStream)(int source, const void* packet, int length);
  int (*rtmpRestartSource)(int source);
  int (*rtspHasViewers)(int stream);
  int (*rtspSetParamSets)(const uint8_t* data, int length, int stream);
  int (*rtspPushFrame)(const uint8_t* data, int length, int stream, int reserved, uint64_t pts);
};
extern const StreamFanoutOps g_stStreamFanoutOps;
// The operations in use; nullptr puts the real ones back.
const StreamFanoutOps& StreamFanout();
void SetStreamFanoutOps(const StreamFanoutOps* ops);

// Frame entry of the network side: type 1 video, 3 audio, others ignored.
// Does nothing before the network side has started.
void SDKPushStream(ENC_H26x_FRAME_INFO* packet, int length, int type);

// The SDK link's media send: type 1 into the SDK stream ring (stream-enabled
// and key-frame gating), type 3 as a '$' datagram to the service, types 4, 8
// and 9 as raw datagrams; others print "Invalid Media Type".  0.
int SDKSendMedia(const void* data, int length, int type);
// One datagram to the network service process on the SDK link's socket; the
// send's result (-1 while the link has no socket).
int SDKSendToPeer(const void* data, int length);

// State driven by the SDK link.
// Network side started (last step of its start-up) / stopped.
void SDKStreamSetStarted(int started);
// Watch the parameter sets of a stream again (0..3; -1 all four).
void SDKStreamWatchParamSets(int stream);
// Stream enabled by the service (commands 2 and 3); streams above 3 ignored.
void SDKStreamSetEnabled(int stream, int enabled);

// Length of the parameter sets at the start of an Annex-B payload: H.264
// ('Q') SPS and PPS within the first 100 bytes, H.265 ('U') VPS, SPS and PPS
// within the first 256; the length ends at the first start code after them.
// 0 when they are not all there.
int SDKFindParamSets(uint8_t kind, const uint8_t* payload, int length);

// Back to the state at load (not started, nothing enabled or watched, no
// saved parameter sets).
void SDKStreamReset();
