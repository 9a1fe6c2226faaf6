// The camera's handlers in the SDK link's callback table, registered by
// IpcSdkInit: each carries one SDK command (or one request of the HTTP
// server or the network control port) into the camera.  They run on the
// SDK link's receive thread, some also on the HTTP server's and the network
// control port's threads.  Results are 0 unless a line says otherwise.
//
// Settings go into the parameter block under its lock, whole fields at a
// time, and the parameter-changed mark comes last: the supervision loop then
// saves the block and applies encoder, audio and tracking changes.  Camera
// motion goes through the core's VISCA link (sdk_ptz.h).
#pragma once
#include <cstdint>

struct SdkModelRecord;

// Slot 29: one JPEG of a channel (or -1) into buffer; its length, 0 or less
// for none.  The HTTP server's snapshot request runs it.
int SDKSnapshotCB(int channel, uint8_t* buffer, int size);

// Audio: the send flag, and the seven-word audio record (bytes 172-199).
int SDKStartAudioCB(int x);
int SDKStopAudioCB(int x);
int SDKSetAudioModeCB(int x, const int32_t* record7);

// Streams 0..3 (-1 for another): the encoder enable flag, and the encoder
// settings from the nine-word record of command 1.
int SDKStartH26xVideoCB(int stream, int on);
int SDKStopH26xVideoCB(int stream, int on);
int SDKSetH26xModeCB(int stream, const int32_t* record9);

// The camera's time from the four big-endian bytes of command 54: the
// clock is set only when it is more than 60 s away.
int SDKSetTimeCB(const uint8_t* secondsBigEndian);

// Capability {1, 0, -, -, frame rate} and the model of this device.
int SDKGetCapabilityCB(int32_t* record5);
int SDKGetModelCB(SdkModelRecord* model);

// The tracking algorithm's Etc block (248 bytes) and extended block (792):
// getters return the length copied, setters the length taken or -1 for a
// block too short.
int SDKGetEtcParamsCB(uint8_t* block);
int SDKSetEtcParamsCB(int length, const uint8_t* block);
int SDKGetEtcParamsExCB(uint8_t* data);
int SDKSetEtcParamsExCB(int length, const uint8_t* data);
int SDKSetEtcParamsStartCB();
int SDKSetEtcParamsCompleteCB();
int SDKSetEtcDebugStartCB();
int SDKSetEtcDebugStopCB();
int SDKSetEtcTrackStartCB();
int SDKSetEtcTrackStopCB();
// Face size 0..200 (bits 9-16 of Etc bytes 8-11).
int SDKSetEtcFaceCB(int size);
int SDKGetEtcFaceCB();

// Notices of the network service: kind 2 network settings, kind 9 serial
// number suffix; other kinds are ignored.
int SDKNotifyCB(const uint8_t* record);

// NDI names (204 bytes): new ones are kept, written to the settings file and
// make hxlink restart.
int SDKSetNdiParamCB(const uint8_t* data, int length);
int SDKGetNdiParamCB(uint8_t* data, int length);
