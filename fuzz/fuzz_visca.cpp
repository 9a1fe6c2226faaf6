// VISCA bytes as a controller sends them on a serial line: the first input
// byte chooses the camera's address and role, the rest is the byte stream.
// Every frame the splitter cuts is decoded, and each decoded message is
// encoded back as a reply would be (the encoder reads the payload the
// decoder filled).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/visca_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  cam_interface_t iface = {};
  iface.address = data[0] & 7;
  iface.role = (data[0] & 0x80) != 0 ? CAM_ROLE_HOST : CAM_ROLE_DEVICE;
  iface.ops = &_visca_std_ops;
  const uint8_t* bytes = data + 1;
  int left = static_cast<int>(size - 1);
  cam_frame frame;
  while (left > 0 && visca_split_frame(&iface, &frame, bytes, left) == 0) {
    int used = frame.length > 0 ? frame.length : 1;
    bytes += used;
    left -= used;
    cam_msg msg = {};
    cam_interface_msg_init(&iface, &msg, nullptr);
    int ret = visca_decode_cmd(&iface, &msg, &frame);
    cam_frame reply;
    if (ret == 0) {
      visca_encode_msg(&iface, &reply, &msg);
    } else if (ret == CAM_ERR_SYNTAX) {
      msg.code = CAM_MSG_ERROR;
      msg.payload[0] = static_cast<uint8_t>(ret);
      visca_encode_msg(&iface, &reply, &msg);
    }
  }
  return 0;
}
