// Control interfaces as the camera service sees them: the record of an
// interface ("rs232-in", "rs485", "dcd"), its protocol codec and the message
// header of replies.  The transport fills the record at service start and
// owns its port, FIFO and threads.
#pragma once
#include <stdint.h>

#include "src/cam_msg.h"

struct cam_interface_t;

// One protocol frame: a length byte and up to 64 frame bytes.
#define CAM_FRAME_MAX 64
struct cam_frame {
  uint8_t length;
  uint8_t data[CAM_FRAME_MAX];
};

// Codec flags word: low byte the protocol number, bit 16 command sockets.
#define CAM_CODEC_PROTOCOL_MASK 0xFF
#define CAM_CODEC_SOCKETS 0x10000

// A protocol codec (VISCA, Pelco-D, Pelco-P).
struct cam_interface_ops {
  const char* name;
  uint32_t flags;
  // Wraps raw bytes into a frame for sending in host role.
  int (*build_frame)(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int length);
  // A reply or event to a frame; -1 when the code has no frame.
  int (*encode_msg)(cam_interface_t* iface, cam_frame* out, const cam_msg* msg);
  // A reply frame to a message (host role).
  int (*decode_reply)(cam_interface_t* iface, cam_msg* out, const cam_frame* frame);
  // 0 and one frame cut from the front of the bytes, -1 when none is complete.
  int (*split_frame)(cam_interface_t* iface, cam_frame* out, const uint8_t* bytes, int count);
  // A command frame to a message: 0 or an error code.
  int (*decode_cmd)(cam_interface_t* iface, cam_msg* out, const cam_frame* frame);
};

#define CAM_ROLE_HOST 0
#define CAM_ROLE_DEVICE 1

struct cam_interface_t {
  uint8_t role;        // CAM_ROLE_*
  uint8_t rs485_mode;  // 0 none; 1 half duplex without 213/214/218/220/221; 2 half duplex
  uint8_t address;     // own protocol address
  uint8_t reserved;
  const char* name;    // "rs232-in", "rs485", "dcd"
  const cam_interface_ops* ops;  // the codec
  int32_t pelco_p_offset;        // address offset of the Pelco-P decoder
};

// Sets the message's origin to iface and its code to "not set yet" (306)
// and copies socket and relay byte from request (0 without one); the
// payload is left as it is.  -1 for a NULL message, else 0.
int cam_interface_msg_init(cam_interface_t* iface, cam_msg* msg, const cam_msg* request);
// Sends a reply or event out of the interface (encoded by its codec).
int cam_interface_send_msg(cam_interface_t* iface, const cam_msg* msg);
// Writes raw bytes to the interface's port.
int cam_interface_write(cam_interface_t* iface, const uint8_t* bytes, int length);
