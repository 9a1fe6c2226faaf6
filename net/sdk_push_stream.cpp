/*
 * Takes labelled video and audio packets and sends each one to the RTMP channels, the RTSP tunnel,
 * the SDK stream ring and the network service socket. SDKPushStream drops everything until
 * SDKStreamSetStarted(1) is called. Video first passes the parameter-set watch, which
 * SDKStreamWatchParamSets arms per stream. After that it is fanned out, and SendVideoToRing writes
 * only streams enabled through SDKStreamSetEnabled. All state is per stream and lives in
 * g_stSdkStream, and SDKStreamReset clears it.
 */
#include "net/sdk_push_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/alg_link.h"
#include "net/http_server.h"
#include "net/rtmp_push.h"
#include "net/sdk_link.h"
#include "net/sdk_stream_ring.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

std::mutex g_SdkStreamMutex;
std::atomic<int32_t> g_s32SdkParamSetRestartOff{0};

const StreamFanoutOps g_stStreamFanoutOps = {
    AlgSendStream,        RtmpPushStream,         RtmpRestartSource,
    RtspTunnelHasViewers, RtspTunnelSetParamSets, RtspTunnelPushFrame,
};

namespace {
// SetStreamFanoutOps stores this pointer with release and StreamFanout loads it with acquire, so a
// table swapped in by a test is seen whole.
std::atomic<const StreamFanoutOps*> g_pFanoutOps{&g_stStreamFanoutOps};

// Parameter-set watch of one stream; touched on the encoder thread only
// (the capture flag is also set by the SDK link's thread).
struct ParamSetWatch {
  std::atomic<int32_t> capture{0};
  int32_t repeats = 0;
  int32_t savedLength = 0;
  uint8_t saved[kSdkSavedParamSets] = {};
};

struct SdkStreamState {
  std::atomic<int32_t> started{0};
  ParamSetWatch watch[kSdkStreamCount];
  std::atomic<int32_t> enabled[kSdkStreamCount] = {};
  std::atomic<int32_t> keyWait[kSdkStreamCount] = {};
};
SdkStreamState g_stSdkStream;

// This reads four bytes, so callers must keep pos + 3 below the length.
bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

void WriteVarFile(const char* pattern, int stream, const void* data, size_t length) {
  char name[32];
  snprintf(name, sizeof name, pattern, stream);
  PtzDurableWrite(PtzPath(name).c_str(), data, length);  // best effort
}

// Step 1 of a video packet: capture changed parameter sets of a watched
// stream, tell the files, the RTMP channels and the tunnel.
void WatchParamSets(int stream, uint8_t kind, const uint8_t* payload, int length) {
  ParamSetWatch& w = g_stSdkStream.watch[stream];
  // A stream is only scanned while its watch is armed; a change of the sets disarms it right away.
  if (w.capture.load(std::memory_order_relaxed) == 0) return;
  int prefix = SDKFindParamSets(kind, payload, length);
  if (prefix <= 0) return;
  // When re-armed sets come back unchanged, the watch ends on the 31st identical packet (repeats >
  // 30) and nothing is written.
  if (prefix == w.savedLength && memcmp(payload, w.saved, static_cast<size_t>(prefix)) == 0) {
    if (++w.repeats > kSdkParamSetRepeats) {
      w.capture.store(0);
      w.repeats = 0;
    }
    return;
  }
  w.capture.store(0);
  w.repeats = 0;
  memcpy(w.saved, payload, static_cast<size_t>(prefix));
  w.savedLength = prefix;
  WriteVarFile("/var/SPS_CH%d", stream, payload, static_cast<size_t>(prefix));
  // The encoding type is written as an int32 file value: 96 for H.264, 265 for anything else.
  int32_t encType = kind == ENC_FRAME_KIND_H264 ? 96 : 265;
  WriteVarFile("/var/enc_type%d", stream, &encType, sizeof encType);
  if (g_s32SdkParamSetRestartOff.load() == 0) StreamFanout().rtmpRestartSource(stream);
  // The tunnel reads H.264 NAL units only.
  if (kind == ENC_FRAME_KIND_H264) StreamFanout().rtspSetParamSets(payload, length, stream);
}

void PushVideo(ENC_H26x_FRAME_INFO* packet, int length) {
  int stream = packet->u8Stream;
  const uint8_t* payload = EncFrameData(packet);
  // The payload is the Annex-B data after the 12-byte header.
  int payloadLength = length - ENC_FRAME_HEADER_LEN;
  // Only streams 0..3 have a watch slot; higher streams skip the watch but are still fanned out.
  if (stream < kSdkStreamCount) WatchParamSets(stream, packet->u8Kind, payload, payloadLength);
  const StreamFanoutOps& ops = StreamFanout();
  if (packet->u8Kind == ENC_FRAME_KIND_H264) {
    ops.rtmpPushStream(stream, packet, length);
    // The RTMP push runs outside the lock; only the tunnel push and the ring put are serialised
    // with SDKStreamReset.
    std::lock_guard<std::mutex> lock(g_SdkStreamMutex);
    if (ops.rtspHasViewers(stream) != 0) {
      ops.rtspPushFrame(payload, payloadLength, stream, 0, EncFrameGetPts(packet));
    }
    SDKSendMedia(packet, length, SDK_MEDIA_VIDEO);
  } else {
    // H.265 goes neither to RTMP nor to the tunnel.
    std::lock_guard<std::mutex> lock(g_SdkStreamMutex);
    SDKSendMedia(packet, length, SDK_MEDIA_VIDEO);
  }
}

void SendVideoToRing(const uint8_t* packet, int length) {
  // Byte 1 of the header is the stream and byte 2 is the key flag.
  int stream = packet[1];
  if (stream >= kSdkStreamCount) return;
  if (g_stSdkStream.enabled[stream].load() == 0) return;
  bool key = packet[2] != 0;
  // After a refused put, the stream drops packets until its next key frame, so the reader sees no
  // gap without a key frame after it.
  if (g_stSdkStream.keyWait[stream].load() != 0) {
    if (!key) return;
    g_stSdkStream.keyWait[stream].store(0);
  }
  // `true` creates the producer on the first put if it does not exist yet.
  if (SDKStreamRingPut(packet, length, true) < 0) {
    printf("print ch=%d ShareMemory bigger nBufLen:%d\n", stream, length);
    g_stSdkStream.keyWait[stream].store(1);
  }
}
}  // namespace

const StreamFanoutOps& StreamFanout() { return *g_pFanoutOps.load(std::memory_order_acquire); }

void SetStreamFanoutOps(const StreamFanoutOps* ops) {
  g_pFanoutOps.store(ops != nullptr ? ops : &g_stStreamFanoutOps, std::memory_order_release);
}

int SDKFindParamSets(uint8_t kind, const uint8_t* payload, int length) {
  if (payload == nullptr || length <= 0) return 0;
  bool hevc = kind != ENC_FRAME_KIND_H264;
  // For example, an H.264 payload with SPS at 0, PPS at 20 and the next start code at 28 returns
  // 28. A start code past the limit returns 0.
  int limit = hevc ? 256 : 100;
  // H.264 has no VPS, so its flag starts set.
  bool vps = !hevc, sps = false, pps = false;
  for (int pos = 0; pos < limit && pos + 3 < length; ++pos) {
    if (!IsStartCode(payload + pos)) continue;
    // The length ends at the first start code found after all the sets were seen.
    if (vps && sps && pps) return pos;
    // A start code with no NAL header byte after it ends the scan.
    if (pos + 4 >= length) break;
    uint8_t nal = payload[pos + 4];
    if (hevc) {
      // H.265 NAL type sits in bits 1..6 of the first header byte. For example, 0x40 gives 32, the
      // VPS.
      int type = (nal >> 1) & 0x3F;
      if (type == 32) vps = true;
      if (type == 33) sps = true;
      if (type == 34) pps = true;
    } else {
      if (nal == 0x67) sps = true;
      if (nal == 0x68) pps = true;
    }
  }
  return 0;
}

void SDKPushStream(ENC_H26x_FRAME_INFO* packet, int length, int type) {
  if (g_stSdkStream.started.load() == 0) return;
  if (packet == nullptr || length < ENC_FRAME_HEADER_LEN) return;
  if (type == SDK_MEDIA_VIDEO) {
    PushVideo(packet, length);
  } else if (type == SDK_MEDIA_AUDIO) {
    // Source -1 marks the packet as audio for the RTMP channels.
    StreamFanout().rtmpPushStream(-1, packet, length);
    SDKSendMedia(packet, length, SDK_MEDIA_AUDIO);
  }
}

int SDKSendMedia(const void* data, int length, int type) {
  if (data == nullptr || length <= 0) return 0;
  switch (type) {
    case SDK_MEDIA_VIDEO:
      if (length >= ENC_FRAME_HEADER_LEN) SendVideoToRing(static_cast<const uint8_t*>(data), length);
      break;
    case SDK_MEDIA_AUDIO: {
      // The '$' prefix needs one byte, so audio packets can be at most 4095 bytes.
      if (length + 1 > kSdkAudioDatagramMax) break;
      uint8_t datagram[kSdkAudioDatagramMax];
      datagram[0] = '$';
      memcpy(datagram + 1, data, static_cast<size_t>(length));
      SDKSendToPeer(datagram, length + 1);
      break;
    }
    case SDK_MEDIA_RAW4:
    case SDK_MEDIA_RAW8:
    case SDK_MEDIA_RAW9:
      SDKSendToPeer(data, length);
      break;
    default:
      printf("Invalid Media Type\n");
      break;
  }
  return 0;
}

int SDKSendToPeer(const void* data, int length) { return SDKControlProtocal::Instance()->SendToPeer(data, length); }

void SDKStreamSetStarted(int started) { g_stSdkStream.started.store(started != 0 ? 1 : 0); }

void SDKStreamWatchParamSets(int stream) {
  for (int s = 0; s < kSdkStreamCount; ++s) {
    // Passing -1 arms all four streams; any other value outside 0..3 arms none.
    if (stream == -1 || stream == s) g_stSdkStream.watch[s].capture.store(1);
  }
}

void SDKStreamSetEnabled(int stream, int enabled) {
  if (stream < 0 || stream >= kSdkStreamCount) return;
  g_stSdkStream.enabled[stream].store(enabled != 0 ? 1 : 0);
}

void SDKStreamReset() {
  // The fan-out operations and g_s32SdkParamSetRestartOff are left as they are.
  std::lock_guard<std::mutex> lock(g_SdkStreamMutex);
  g_stSdkStream.started.store(0);
  for (int s = 0; s < kSdkStreamCount; ++s) {
    ParamSetWatch& w = g_stSdkStream.watch[s];
    w.capture.store(0);
    w.repeats = 0;
    w.savedLength = 0;
    memset(w.saved, 0, sizeof w.saved);
    g_stSdkStream.enabled[s].store(0);
    g_stSdkStream.keyWait[s].store(0);
  }
}
