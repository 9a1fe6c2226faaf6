#include "net/pending_entry.h"

#include <cstdio>

#include "app/app_context.h"
#include "app/not_built.h"

namespace {
const char kNetSeri[] = "network control port";
const char kRtmp[] = "RTMP push channels";
}  // namespace

int SetRtmpAudioParam(int channel, int soundFormat, int sampleRate, int soundSize, int soundType) {
  NotBuiltYet("SetRtmpAudioParam", kRtmp);
  printf("SetRtmpAudioParam(%d, %d, %d, %d, %d)\n", channel, soundFormat, sampleRate, soundSize, soundType);
  return 0;
}

int RtmpPushStream(int, const void*, int) { NotBuiltYet("RtmpPushStream", kRtmp); return 0; }
int RtmpRestartSource(int source) {
  NotBuiltYet("RtmpRestartSource", kRtmp);
  printf("RtmpRestartSource(%d)\n", source);
  return 0;
}

int RtmpInit(int count, int audioMask) {
  NotBuiltYet("RtmpInit", kRtmp);
  printf("RtmpInit(%d, %d)\n", count, audioMask);
  return 0;
}
int RtmpReconnectAll() { NotBuiltYet("RtmpReconnectAll", kRtmp); return 0; }
int GetRtmpChannelStatus(int) { NotBuiltYet("GetRtmpChannelStatus", kRtmp); return 2; }
int RtmpSetChannelPair(const uint8_t*, int, int) { NotBuiltYet("RtmpSetChannelPair", kRtmp); return -1; }
int RtmpGetChannelPair(uint8_t*, int* length, int) {
  NotBuiltYet("RtmpGetChannelPair", kRtmp);
  if (length != nullptr) *length = 0;
  return 0;
}
int RtmpSetLongUrl(uint8_t*) { NotBuiltYet("RtmpSetLongUrl", kRtmp); return 0; }
int RtmpGetLongUrl(uint8_t*) { NotBuiltYet("RtmpGetLongUrl", kRtmp); return 0; }


void NetSeriThreadEntry() { NotBuiltYet("NetSeriThreadEntry", kNetSeri); }

