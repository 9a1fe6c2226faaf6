// The camera's handlers in the SDK link's callback table, registered by
// IpcSdkInit: each carries one SDK command (or one request of the HTTP
// server) into the camera.
#pragma once
#include <cstdint>

// Slot 29: one JPEG of a channel (or -1) into buffer; its length, 0 or less
// for none.  The HTTP server's snapshot request runs it.
int SDKSnapshotCB(int channel, uint8_t* buffer, int size);
