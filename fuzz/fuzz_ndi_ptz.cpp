// NDI PTZ metadata from receivers on the network, as hxlink parses it before
// turning it into PTZ commands for ptzd.  No queue is attached, so nothing
// leaves the process.
#include <cstddef>
#include <cstdint>

#include "hxlink/ndi_ptz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HandlePtzMetadata(reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr);
  return 0;
}
