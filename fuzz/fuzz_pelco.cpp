// Pelco-D and Pelco-P bytes on a serial line: the first input byte chooses
// the codec, the address and the Pelco-P address offset; the rest is the
// byte stream.  Every frame cut is decoded; a pass-through message goes on
// to the VISCA encoder of the host output, as the camera forwards it.
#include <cstddef>
#include <cstdint>

#include "src/pelco_codec.h"
#include "src/visca_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  iface.ops = (data[0] & 1) != 0 ? &_cam_interface_ops_pelco_p : &_cam_interface_ops_pelco_d;
  iface.address = static_cast<uint8_t>((data[0] >> 1) & 3);
  iface.pelco_p_offset = (data[0] >> 3) & 1;
  cam_interface_t host = {};
  host.role = CAM_ROLE_DEVICE;
  host.address = 1;
  const uint8_t* bytes = data + 1;
  int left = static_cast<int>(size - 1);
  cam_frame frame;
  while (left > 0 && iface.ops->split_frame(&iface, &frame, bytes, left) == 0) {
    int used = frame.length > 0 ? frame.length : 1;
    bytes += used;
    left -= used;
    cam_msg msg = {};
    cam_interface_msg_init(&iface, &msg, nullptr);
    if (iface.ops->decode_cmd(&iface, &msg, &frame) != 0) continue;
    cam_frame out;
    iface.ops->encode_msg(&iface, &out, &msg);
    visca_encode_msg(&host, &out, &msg);
  }
  return 0;
}
