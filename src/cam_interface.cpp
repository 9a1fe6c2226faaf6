#include "src/cam_interface.h"

int cam_interface_msg_init(cam_interface_t* iface, cam_msg* msg, const cam_msg* request) {
  if (msg == nullptr) return -1;
  msg->origin = iface;
  msg->code = CAM_MSG_NONE;
  msg->socket = request != nullptr ? request->socket : 0;
  msg->relay = request != nullptr ? request->relay : 0;
  return 0;
}
