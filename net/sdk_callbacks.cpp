// SDK callbacks of the camera (sdk_callbacks.h).
#include "net/sdk_callbacks.h"

#include "app/app_context.h"
#include "app/snapshot.h"

int SDKSnapshotCB(int channel, uint8_t* buffer, int size) {
  return CaptureSnapJpeg(g_pAppContext, channel, buffer, size);
}
