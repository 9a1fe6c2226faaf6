// Helpers shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "uvc/frame_cache.h"
#include "uvc/uvc_config.h"
#include "uvc/uvc_device.h"

// Durable writes skip their fsync in fuzz runs: no crash is simulated, and
// the targets that save files write thousands a second.
inline const bool g_bFuzzNoSync = (PtzDurableSetSync(false), true);

// Writes the input as a device-side file under the run's root.
inline void FuzzPutFile(const char* devicePath, const uint8_t* data, size_t size) {
  FILE* f = fopen(PtzPath(devicePath).c_str(), "wb");
  if (f == nullptr) return;
  fwrite(data, 1, size, f);
  fclose(f);
}

// The UVC device on the simulated node video0, in bulk or isochronous mode,
// with its configuration (defaults) and frame cache; false when it cannot
// be opened.
inline bool FuzzOpenUvcDevice(int bulk) {
  mkdir(PtzPath("/dev").c_str(), 0755);
  const uint8_t marker[] = "uvc\n";
  FuzzPutFile("/dev/video0", marker, sizeof marker - 1);
  create_config_svc("./uvc_app.conf");
  uvc_cache_create();
  uvc_device_set_bulk(bulk);
  return uvc_device_open("/dev/video0") == 0;
}
