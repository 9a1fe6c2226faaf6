#include "net/pending_entry.h"

#include <cstdio>

#include "app/app_context.h"
#include "app/not_built.h"
#include "app/snapshot.h"
#include "net/http_server.h"
#include "net/sdk_push_stream.h"

namespace {
const char kNet[] = "network side";
const char kRtmp[] = "RTMP push channels";

int SnapshotOfCamera(int channel, uint8_t* buffer, int size) {
  return CaptureSnapJpeg(g_pAppContext, channel, buffer, size);
}
}  // namespace

int IpcSdkInit() {
  NotBuiltYet("IpcSdkInit", kNet);
  SDKStreamWatchParamSets(-1);
  HttpServerStart();
  HttpSetSnapshotHandler(SnapshotOfCamera);
  SDKStreamSetStarted(1);
  return 0;
}
int IpcSdkRecvReady() { NotBuiltYet("IpcSdkRecvReady", kNet); return 0; }
int IpcSdkKeepAlive() { NotBuiltYet("IpcSdkKeepAlive", kNet); return 0; }

int SetRtmpAudioParam(int channel, int soundFormat, int sampleRate, int soundSize, int soundType) {
  NotBuiltYet("SetRtmpAudioParam", kNet);
  printf("SetRtmpAudioParam(%d, %d, %d, %d, %d)\n", channel, soundFormat, sampleRate, soundSize, soundType);
  return 0;
}

int SDKReportState(int kind, int value) {
  NotBuiltYet("SDKReportState", kNet);
  printf("SDKReportState(%d, %d)\n", kind, value);
  return 0;
}

int SDKNotifyNetParam(const NetSettingParam* param) {
  NotBuiltYet("SDKNotifyNetParam", kNet);
  if (param == nullptr) return -1;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(param);
  printf("SDKNotifyNetParam(");
  for (size_t i = 0; i < sizeof *param; ++i) printf("%s%02x", i ? " " : "", b[i]);
  printf(")\n");
  return 0;
}

int SDKNotifyDevName(const char* text, int length) {
  NotBuiltYet("SDKNotifyDevName", kNet);
  if (text == nullptr || length < 0) return -1;
  printf("SDKNotifyDevName(%.*s)\n", length > 64 ? 64 : length, text);
  return 0;
}

uint8_t* SDKGetEnvcRecord(int) { NotBuiltYet("SDKGetEnvcRecord", kNet); return nullptr; }

int RtmpPushStream(int, const void*, int) { NotBuiltYet("RtmpPushStream", kRtmp); return 0; }
int RtmpRestartSource(int source) {
  NotBuiltYet("RtmpRestartSource", kRtmp);
  printf("RtmpRestartSource(%d)\n", source);
  return 0;
}
