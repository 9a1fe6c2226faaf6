// Control interfaces as the camera service sees them: the record of an
// interface ("rs232-in", "rs485", "dcd"), its protocol codec and the message
// header of replies.  The transport fills the record at service start and
// owns its port, FIFO and threads.
#pragma once
#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "src/cam_msg.h"
#include "ui/ui_mutex.h"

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

struct byte_fifo;
struct gpio_pin;
struct ui_thread;
struct cam_xfer_request;

// Receive callback: a decoded command, with the frame it came in.
typedef int (*cam_interface_recv_fn)(cam_interface_t* iface, cam_msg* msg, const cam_frame* frame);

#define CAM_INTERFACE_SOCKETS 5
struct cam_socket_slot {
  uint8_t id;    // 1..5
  uint8_t busy;
};

struct cam_interface_t {
  uint8_t role;        // CAM_ROLE_*
  uint8_t rs485_mode;  // 0 none; 1 half duplex without 213/214/218/220/221; 2 half duplex
  uint8_t address;     // own protocol address
  uint8_t reserved;
  const char* name;    // "rs232-in", "rs485", "dcd"
  // Host-role state (the camera opens every interface in device role).
  uint8_t host_flags;
  int64_t host_times[4];
  int32_t host_timing[3];
  int32_t reply_timeout_ms;
  const cam_interface_ops* ops;  // the codec
  const char* tty_path;          // device path (rooted at open); set by a successful open
  int32_t baud;
  int32_t fd;                    // -1 when closed
  byte_fifo* fifo;               // receive FIFO (interfaces with a port)
  cam_frame reply_frame, tx_frame, rx_frame;
  cam_msg last_sent, rx_msg;
  cam_xfer_request* current;     // request being executed on the transfer thread
  cam_interface_recv_fn callback;
  void* user;
  gpio_pin* dir_pin;             // "RS485.DE" when the RS-485 mode is nonzero
  uint8_t bridge_mode;
  cam_interface_t* bridge_peer;
  int32_t socket_count;
  cam_socket_slot sockets[CAM_INTERFACE_SOCKETS];
  int32_t pelco_p_offset;        // address offset of the Pelco-P decoder
  ui_mutex lock;                 // writers of the request pipe, quit flag, stop pipe
  ui_thread* rx_thread;
  ui_thread* xfer_thread;
  std::atomic<int32_t> quit;
  std::atomic<bool> xfer_running;  // the transfer thread takes requests
  // Set by the transfer thread itself and read by callers on any thread.
  std::atomic<pthread_t> xfer_tid;
  int stop_pipe[2], data_pipe[2], request_pipe[2];
};

// A request executed on the transfer thread; built on the caller's stack,
// its address travels through the request pipe.
enum cam_xfer_type : uint32_t {
  CAM_XFER_SEND_MSG = 0,
  CAM_XFER_WRITE = 2,
  CAM_XFER_SET_CALLBACK = 3,
  CAM_XFER_QUIT = 4,
  CAM_XFER_SET_ADDRESS = 10,
  CAM_XFER_SET_OPS = 11,
  CAM_XFER_SET_BAUDRATE = 12,
};
struct cam_xfer_request {
  uint32_t type;
  const void* arg1;
  intptr_t arg2;
  ui_sem done;
  int32_t result;
};

// Opens an interface (fills the record; with a tty path also the FIFO, the
// pipes, the port and both threads).  0 also when the port does not open:
// the interface then has no threads and refuses requests.
int cam_interface_open(cam_interface_t* iface, const char* name, void* user, int role, int rs485_mode,
                       const char* tty_path, const cam_interface_ops* ops, int address, int baud, int sockets,
                       cam_interface_recv_fn callback);
int cam_interface_close(cam_interface_t* iface);
int cam_interface_stop(cam_interface_t* iface);
int cam_interface_start(cam_interface_t* iface);
int cam_interface_set_callback(cam_interface_t* iface, cam_interface_recv_fn callback);
int cam_interface_set_address(cam_interface_t* iface, int address);
int cam_interface_set_ops(cam_interface_t* iface, const cam_interface_ops* ops);
int cam_interface_set_baudrate(cam_interface_t* iface, int baud);
int cam_interface_set_rs485(cam_interface_t* iface, int mode);
int cam_interface_set_socket_size(cam_interface_t* iface, int count);
int cam_interface_socket_alloc(cam_interface_t* iface);
int cam_interface_socket_free(cam_interface_t* iface, int socket);

// The codec of a Protocol setting value (0 VISCA, 1 Pelco-D, 2 Pelco-P);
// NULL for another value.
const cam_interface_ops* cam_interface_codec(int protocol);
// Opens a serial port (device-side path) raw 8N1 at a baud rate, reads
// returning at once: the descriptor, -1 when it does not open, -2 when it
// cannot be set up.
int cam_tty_open(const char* path, int baud);
// The port speed the transport uses for a baud rate: 2400..57600 as
// given, anything else 115200.
int cam_interface_port_speed(int baud);

// Sets the message's origin to iface and its code to "not set yet" (306)
// and copies socket and relay byte from request (0 without one); the
// payload is left as it is.  -1 for a NULL message, else 0.
int cam_interface_msg_init(cam_interface_t* iface, cam_msg* msg, const cam_msg* request);
// Sends a reply or event out of the interface (encoded by its codec):
// 0, -8 on a short write, the encoder's error, or -1 without threads.
int cam_interface_send_msg(cam_interface_t* iface, const cam_msg* msg);
// Writes raw bytes to the interface's port: 0, -8 on a short write.
int cam_interface_write(cam_interface_t* iface, const uint8_t* bytes, int length);
