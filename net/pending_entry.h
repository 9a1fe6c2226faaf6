// Entry points of the network side that the application core calls and that
// are not in this build yet: each says so on standard output (the SDK
// notifications also print what they were given) and returns.  The issue
// that builds the network side replaces them.
#pragma once
#include <cstdint>

struct NetSettingParam;

// Brings up the network side; 0.  Until the SDK link is built it starts the
// parts of the network side that stand without it: the parameter-set watch
// and frame entry of the fan-out and the HTTP server on port 86 with the
// camera's snapshot.
int IpcSdkInit();
// Marks the SDK link ready and reports the link and track states; 0.
int IpcSdkRecvReady();
// Keep-alive datagram to the network service; 0.
int IpcSdkKeepAlive();
// Audio settings of the RTMP channels (channel -1: all); writes /var/audio_type.
int SetRtmpAudioParam(int channel, int soundFormat, int sampleRate, int soundSize, int soundType);
// State report to the network service: kind 0 link, 2 tracking, 3 debug.
int SDKReportState(int kind, int value);
// Network settings notification (178/2) and device-name notification (178/7).
int SDKNotifyNetParam(const NetSettingParam* param);
int SDKNotifyDevName(const char* text, int length);
// Record n (n <= 5) of /var/envc, or nullptr.
uint8_t* SDKGetEnvcRecord(int n);

// RTMP push channels: queue a packet (12-byte frame header, then the data)
// on the channels fed by an encoder stream (source 0..3) or on every channel
// (-1, audio); ask the channels of a source to restart.
int RtmpPushStream(int source, const void* packet, int length);
int RtmpRestartSource(int source);

