// Encoded frame packets, the media callback registry and the encoder stream
// thread of the media layer.
#pragma once
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "platform/mpp/venc.h"

// One encoded video frame or AAC frame as it travels from the media layer to
// every consumer and through the rings: this 12-byte header, then Annex-B
// data (video) or one ADTS frame (audio).  The total length travels beside
// the packet.  Byte-exact: the time stamp is little-endian at offset 4.
#pragma pack(push, 1)
typedef struct {
  uint8_t u8Kind;      // 'Q' H.264, 'U' H.265, 'S' AAC
  uint8_t u8Stream;    // encoder channel 0..3; 0 for audio
  uint8_t u8KeyFrame;  // 1 when the frame carries a sequence parameter set
  uint8_t u8Reserved;  // 0
  uint64_t u64Pts;     // microseconds, wall-clock base
} ENC_H26x_FRAME_INFO;
#pragma pack(pop)
static_assert(sizeof(ENC_H26x_FRAME_INFO) == 12, "frame packet header is 12 bytes");
static_assert(offsetof(ENC_H26x_FRAME_INFO, u64Pts) == 4, "time stamp at byte 4");

#define ENC_FRAME_HEADER_LEN 12
#define ENC_FRAME_MAX_LEN 524288  // the stream thread's packet buffer
#define ENC_FRAME_KIND_H264 'Q'
#define ENC_FRAME_KIND_H265 'U'
#define ENC_FRAME_KIND_AAC 'S'

// The data behind the header.
inline uint8_t* EncFrameData(ENC_H26x_FRAME_INFO* pkt) { return reinterpret_cast<uint8_t*>(pkt) + ENC_FRAME_HEADER_LEN; }
// The time stamp field, little-endian whatever the host's byte order.
inline void EncFrameSetPts(ENC_H26x_FRAME_INFO* pkt, uint64_t pts) {
  uint8_t* p = reinterpret_cast<uint8_t*>(pkt) + 4;
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(pts >> (8 * i));
}
inline uint64_t EncFrameGetPts(const ENC_H26x_FRAME_INFO* pkt) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pkt) + 4;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The three callbacks through which the media layer reaches the application.
// Stream sink: (channel, packet, total length including the header); the
// packet is the caller's and is reused as soon as the call returns.
typedef int (*MEDIA_STREAM_CALLBACK)(int s32Chn, ENC_H26x_FRAME_INFO* pstFrame, int s32Len);
// PCM fetch: the length of a pending raw audio frame and its address in
// *ppData, or 0 when none is pending.
typedef int (*MEDIA_PCM_FETCH_CALLBACK)(unsigned char** ppData);
// PTZ request: (command number, command record, reply record).
typedef void (*MEDIA_PTZ_REQUEST_CALLBACK)(int s32Cmd, void* pCmd, void* pReply);

typedef struct {
  MEDIA_STREAM_CALLBACK pfnStreamCallback;
  MEDIA_PCM_FETCH_CALLBACK pfnPcmFetchCallback;
  MEDIA_PTZ_REQUEST_CALLBACK pfnPtzRequestCallback;
} MEDIA_CALLBACK_S;

extern MEDIA_CALLBACK_S g_stMediaCallback;

void SAMPLE_COMM_SetMediaCallback(MEDIA_STREAM_CALLBACK pfnStream, MEDIA_PCM_FETCH_CALLBACK pfnPcmFetch,
                                  MEDIA_PTZ_REQUEST_CALLBACK pfnPtzRequest);
// Calls the stream sink when one is registered; 0 in every case.
int SAMPLE_COMM_CallStreamCallback(int s32Chn, ENC_H26x_FRAME_INFO* pstFrame, int s32Len);
// The PCM fetch's result, or 0 when none is registered.
int SAMPLE_COMM_CallPcmFetchCallback(unsigned char** ppData);
// Calls the PTZ request when registered; 0.
int SAMPLE_COMM_CallPtzRequestCallback(int s32Cmd, void* pCmd, void* pReply);

#define VENC_MAX_CHN_NUM 16

// Started flags of the encoder channels: set by the encoder start functions
// when a channel is created and receiving, cleared by the stop function; the
// stream thread waits only on started channels.
extern std::atomic<int32_t> g_abVencChnStarted[VENC_MAX_CHN_NUM];

// Control record of the stream thread.
typedef struct {
  std::atomic<int32_t> bThreadStart;  // run flag
  int32_t s32Cnt;                     // channels 0 .. s32Cnt - 1
} VencStreamTrdCtrl;

extern VencStreamTrdCtrl g_stVencStreamTrd;
extern pthread_t g_VencStreamPid;

// Pack array of a stream reader, kept across frames and grown only when a
// frame has more packs than any before it.
struct VencPackArray {
  MppVencPack* packs = nullptr;
  uint32_t capacity = 0;
  bool Reserve(uint32_t n);
  ~VencPackArray();
};

// The stream thread's work for one ready channel: query it, get the frame,
// assemble the packet in buf (ENC_FRAME_MAX_LEN bytes), hand it to the
// stream sink and release the frame.  False ends the thread's cycle.
bool SAMPLE_COMM_VENC_ServeStream(int chn, unsigned char* buf, VencPackArray* packs);

// Starts the stream thread "hi_getsteam" over channels 0 .. s32Cnt - 1; the
// thread creation's result (0 on success).
int SAMPLE_COMM_VENC_LaunchStreamTrd(int s32Cnt);
// Stops the running stream thread and waits for it; 0.
int SAMPLE_COMM_VENC_HaltStreamTrd(void);
// Marks an encoder channel started (1) or stopped (0) for the stream thread;
// a start wakes the thread's wait so the channel is served at once.
void SAMPLE_COMM_VENC_SetChnStarted(int chn, int started);
// Starts the temporal-layer variant "hi_getstream", which writes every
// channel's frames to the files "Tid<n><suffix>" in the working folder.
int SAMPLE_COMM_VENC_LaunchSvcStreamTrd(int s32Cnt);
