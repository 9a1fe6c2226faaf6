// Ring packets as hxlink reads them: the names answer (0xA1), the
// encoder-parameters answer (0xA2) and the parameter sets at the head of a
// key frame.  The ring is written by any process of the group, so every
// field is outside input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hxlink/hxlink_sender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so reads past the packet are caught.
  std::vector<uint8_t> packet(data, data + size);
  const int n = static_cast<int>(size);
  HxlinkNames names = {};
  ParseNamesPacket(packet.data(), n, &names);
  stream_info_type info = {};
  int codec = 0;
  ParseEncParamPacket(packet.data(), n, n > 1 ? packet[1] : 0, &info, &codec);
  uint8_t slot[kParamSetSlot];
  CollectParamSets(packet.data(), n, false, slot, sizeof slot);
  CollectParamSets(packet.data(), n, true, slot, sizeof slot);
  return 0;
}
