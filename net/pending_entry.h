// Entry points of the network side that the application core and the SDK
// link call and that are not in this build yet: each says so on standard
// output (some also print what they were given) and returns.  The issues that
// build the RTMP channels, the HTTP server and the network control port
// replace them.
#pragma once
#include <cstdint>

// RTMP push channels: queue a packet (12-byte frame header, then the data)
// on the channels fed by an encoder stream (source 0..3) or on every channel
// (-1, audio); ask the channels of a source to restart.
int RtmpPushStream(int source, const void* packet, int length);
int RtmpRestartSource(int source);
// RTMP channels: creation (count, audio mask), reconnect of every channel,
// the status of a channel (1 connected, 0 not, 2 disabled), the settings of a
// channel pair (a 256-byte block) and the long-URL requests (1024 bytes).
int RtmpInit(int count, int audioMask);
int RtmpReconnectAll();
int GetRtmpChannelStatus(int channel);
int RtmpSetChannelPair(const uint8_t* block, int length, int pair);
int RtmpGetChannelPair(uint8_t* block, int* length, int pair);
int RtmpSetLongUrl(uint8_t* request);
int RtmpGetLongUrl(uint8_t* request);
// Audio settings of the RTMP channels (channel -1: all); writes /var/audio_type.
int SetRtmpAudioParam(int channel, int soundFormat, int sampleRate, int soundSize, int soundType);

// Network control port (VISCA over IP): its thread's body.
void NetSeriThreadEntry();


