// Helpers shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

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
