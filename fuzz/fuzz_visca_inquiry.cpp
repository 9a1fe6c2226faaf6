// VISCA inquiry frames and the answers to them: the input is an inquiry
// body (header, 09, ...) for the inquiry table, and the same bytes, read as
// an answer code and a payload as any handler might fill it, go through
// the answer encoder with its value maps.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/visca_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > CAM_FRAME_MAX) return 0;
  cam_msg msg = {};
  visca_decode_inquiry(&msg, data, static_cast<int>(size));
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  iface.address = data[0] & 7;
  cam_msg answer = {};
  answer.code = static_cast<int16_t>(CAM_ANS_FIRST + data[1] % (CAM_ANS_LAST - CAM_ANS_FIRST + 1));
  answer.relay = data[0] & 0x81;
  memcpy(answer.payload, data + 2, size - 2 < sizeof(answer.payload) ? size - 2 : sizeof(answer.payload));
  cam_frame frame;
  visca_encode_msg(&iface, &frame, &answer);
  return 0;
}
