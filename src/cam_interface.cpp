// The control-interface transport: one serial port per interface, with a
// receive thread that moves bytes from the port into the data pipe and a
// transfer thread that owns the FIFO, the codec, the frame buffers and every
// write.  Step 1 of a byte from a controller: the receive thread reads it;
// step 2: the transfer thread appends it to the FIFO and the codec cuts and
// decodes frames; step 3: the receive callback posts the message to the
// camera application.  Replies come back as requests through the request
// pipe and leave on the transfer thread.
#include "src/cam_interface.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"
#include "src/byte_fifo.h"
#include "src/gpio_pin.h"
#include "src/pelco_codec.h"
#include "src/visca_codec.h"
#include "ui/ui_log.h"
#include "ui/ui_thread.h"

namespace {
// Capacity in bytes of the FIFO that holds received bytes until the codec can cut a whole frame
// from them.
constexpr int kFifoSize = 512;
// The receive thread reads the port in pieces of this many bytes and forwards each piece to the
// data pipe.
constexpr int kChunk = 128;
// Both threads wait in select for at most this long, so each rechecks its quit flag at least every
// 100 ms.
constexpr int kWaitMs = 100;

// Prefixes each log line with the wall-clock seconds and the milliseconds of the current second:
// tv_usec 123456 prints as 123.
#define IFACE_LOG(fmt, ...)                                                             \
  do {                                                                                  \
    struct timeval tv_;                                                                 \
    PtzGetTimeOfDay(&tv_);                                                              \
    UI_LOG_INFO("[%08u:%03u]" fmt "\n", static_cast<unsigned>(tv_.tv_sec),              \
                static_cast<unsigned>(tv_.tv_usec / 1000), ##__VA_ARGS__);              \
  } while (0)

// Closes only the ends that are open and marks both -1, so a second call closes nothing twice.
void ClosePipe(int p[2]) {
  for (int i = 0; i < 2; i++) {
    if (p[i] >= 0) close(p[i]);
    p[i] = -1;
  }
}

// Both ends are nonblocking, so the drain loops in StartRx, OnRecv and RxThread end with an error
// once the pipe is empty instead of blocking; on failure both ends are marked -1 so ClosePipe
// leaves them alone.
int OpenPipe(int p[2]) {
  if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
    p[0] = p[1] = -1;
    return -1;
  }
  return 0;
}

// Goes through cam_interface_port_speed, so any rate without a case, e.g. 1200, opens the port at
// B115200.
speed_t SpeedOf(int baud) {
  switch (cam_interface_port_speed(baud)) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
  }
}

// Closes a port that is already open before it reopens, so a baud change replaces the old
// descriptor; on failure fd stays -1 and tty_path and baud keep their old values. cam_tty_open
// returns -2 for a failed tcsetattr, which selects the word in the log.
int OpenTty(cam_interface_t* iface, const char* path, int baud) {
  if (iface->fd >= 0) {
    close(iface->fd);
    iface->fd = -1;
  }
  int fd = cam_tty_open(path, baud);
  if (fd < 0) {
    IFACE_LOG("%s: %s %s error!", iface->name, fd == -2 ? "tcsetattr" : "open", path);
    return -1;
  }
  iface->tty_path = path;
  iface->baud = baud;
  iface->fd = fd;
  if (iface->rs485_mode != 0) gpio_pin_write(iface->dir_pin, 0);
  IFACE_LOG("%s: open %s, baud: %d", iface->name, path, baud);
  return 0;
}

// nanosleep writes the time still left back into ts, so a sleep interrupted by a signal resumes
// for only the rest; 1500000 us becomes {1 s, 500000000 ns}.
void SleepUs(long us) {
  if (us <= 0) return;
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// One write to the port.  On RS-485 the direction pin is high for the
// length of the bytes before and after the write.
int TtyWrite(cam_interface_t* iface, const uint8_t* bytes, int n) {
  // A closed port writes 0 bytes, which DoSend and DoWrite report as -8 unless n is 0.
  if (iface->fd < 0) return 0;
  if (iface->rs485_mode == 0) return static_cast<int>(write(iface->fd, bytes, static_cast<size_t>(n)));
  // The pin is looked up here when no earlier lookup found it.
  if (iface->dir_pin == nullptr) iface->dir_pin = gpio_pin_find("RS485.DE");
  // Ten bit times per 8N1 character (start, eight data, stop): at 9600 baud one character takes
  // 1041 us, so 4 bytes hold the pin high for 8328 us before the write; a baud of 0 counts as
  // 115200 (86 us).
  long char_us = 10000000L / (iface->baud > 0 ? iface->baud : 115200);
  gpio_pin_write(iface->dir_pin, 1);
  SleepUs(2L * n * char_us);
  int w = static_cast<int>(write(iface->fd, bytes, static_cast<size_t>(n)));
  // write on a tty can return while the bytes are still being sent, so the pin stays high for
  // twice their line time before it drops.
  if (w > 0) SleepUs(2L * w * char_us);
  gpio_pin_write(iface->dir_pin, 0);
  return w;
}

// Replies of these codes are not sent at all on an interface in RS-485 mode 1;
// cam_interface_send_msg returns 0 for them.
bool DroppedInMode1(int code) {
  return code == CAM_MSG_ACK || code == CAM_MSG_COMPLETION || code == CAM_MSG_ERROR ||
         code == CAM_MSG_IF_CLEAR_BROADCAST_DONE || code == CAM_MSG_ADDRESS_NEXT;
}

// Encodes into the interface's own tx_frame, which is why it runs on the transfer thread;
// last_sent is copied only after a successful encode. Returns the encoder's error, -1 without an
// encoder, or -8 on a short write.
int DoSend(cam_interface_t* iface, const cam_msg* msg) {
  if (iface->ops == nullptr || iface->ops->encode_msg == nullptr) return -1;
  int ret = iface->ops->encode_msg(iface, &iface->tx_frame, msg);
  if (ret != 0) return ret;
  iface->last_sent = *msg;
  int n = iface->tx_frame.length;
  return TtyWrite(iface, iface->tx_frame.data, n) == n ? 0 : -8;
}

int DoWrite(cam_interface_t* iface, const uint8_t* bytes, int n) {
  return TtyWrite(iface, bytes, n) == n ? 0 : -8;
}

// True only for the transfer thread itself; it lets code running there (the receive callback,
// OnRecv's syntax-error reply) send directly, since posting a request to its own pipe and waiting
// would never be answered.
bool OnTransferThread(const cam_interface_t* iface) {
  return iface->xfer_running.load() && pthread_equal(iface->xfer_tid.load(), pthread_self());
}

// Caller side of every request: posts its address and waits until the
// transfer thread has executed it.
int Xfer(cam_interface_t* iface, cam_xfer_request* req) {
  // Only the request's address passes through the pipe, so req lives on the caller's stack and the
  // caller waits until the transfer thread posts done.
  if (iface == nullptr) return -1;
  // Without a transfer thread nobody would ever answer.
  if (!iface->xfer_running.load() || iface->request_pipe[1] < 0) return -1;
  ui_sem_init(&req->done);
  req->result = 0;
  // The lock is held only for the pipe write; the wait happens after it is released, so other
  // callers can queue meanwhile.
  ui_mutex_lock(&iface->lock, -1);
  ssize_t w = write(iface->request_pipe[1], &req, sizeof(req));
  if (w == static_cast<ssize_t>(sizeof(req))) {
    ui_mutex_unlock(&iface->lock);
    ui_sem_wait(&req->done);
  } else {
    IFACE_LOG("%s: xfer error at (%s:%d): size = %d!", iface->name, __FILE__, __LINE__, static_cast<int>(w));
    req->result = -1;
    ui_mutex_unlock(&iface->lock);
  }
  ui_sem_destroy(&req->done);
  return req->result;
}

// Builds the request on the stack, which Xfer's wait keeps valid until the transfer thread has
// finished with it; arg1 carries pointers, arg2 integers.
int Post(cam_interface_t* iface, uint32_t type, const void* arg1, intptr_t arg2) {
  cam_xfer_request req = {};
  req.type = type;
  req.arg1 = arg1;
  req.arg2 = arg2;
  return Xfer(iface, &req);
}

void* RxThread(void* arg);

// The nonblocking stop pipe makes this loop end as soon as it is empty.
bool StartRx(cam_interface_t* iface) {
  // A stop word left from an earlier stop would end the new thread at once.
  uint32_t word;
  while (read(iface->stop_pipe[0], &word, sizeof(word)) > 0) {
  }
  iface->rx_thread = ui_thread_create(iface->name, RxThread, iface);
  return iface->rx_thread != nullptr;
}

// Clearing rx_thread makes a second StopRx return at once.
void StopRx(cam_interface_t* iface) {
  if (iface->rx_thread == nullptr) return;
  ui_mutex_lock(&iface->lock, -1);
  uint32_t word = 1;
  ssize_t ignored = write(iface->stop_pipe[1], &word, sizeof(word));
  (void)ignored;
  ui_mutex_unlock(&iface->lock);
  ui_thread_destroy(iface->rx_thread);
  iface->rx_thread = nullptr;
}

// Executes one request on the transfer thread.
int OnXfer(cam_interface_t* iface) {
  // Executes one request per call; a short read or a null pointer returns -1.
  cam_xfer_request* req = nullptr;
  ssize_t r = read(iface->request_pipe[0], &req, sizeof(req));
  if (r != static_cast<ssize_t>(sizeof(req)) || req == nullptr) {
    if (r > 0) printf("error on (%s:%d): size = %d!\n", __FILE__, __LINE__, static_cast<int>(r));
    return -1;
  }
  // current points at the request only while it executes.
  iface->current = req;
  switch (req->type) {
    case CAM_XFER_SEND_MSG:
      req->result = DoSend(iface, static_cast<const cam_msg*>(req->arg1));
      break;
    case CAM_XFER_WRITE:
      req->result = DoWrite(iface, static_cast<const uint8_t*>(req->arg1), static_cast<int>(req->arg2));
      break;
    // The callback changes only on this thread, so it never changes in the middle of OnRecv
    // calling it.
    case CAM_XFER_SET_CALLBACK:
      iface->callback = reinterpret_cast<cam_interface_recv_fn>(const_cast<void*>(req->arg1));
      break;
    // XferThread leaves its loop after this request; RxThread checks the same flag.
    case CAM_XFER_QUIT:
      ui_mutex_lock(&iface->lock, -1);
      iface->quit.store(1);
      ui_mutex_unlock(&iface->lock);
      break;
    case CAM_XFER_SET_ADDRESS:
      iface->address = static_cast<uint8_t>(req->arg2);
      break;
    case CAM_XFER_SET_OPS:
      iface->ops = static_cast<const cam_interface_ops*>(req->arg1);
      break;
    case CAM_XFER_SET_BAUDRATE:
      // Only the receive thread restarts: bytes held in the FIFO stay.
      StopRx(iface);
      // A failed reopen leaves fd -1 and no receive thread, so later writes send nothing.
      if (OpenTty(iface, iface->tty_path, static_cast<int>(req->arg2)) == 0) StartRx(iface);
      break;
    default:
      IFACE_LOG("(%s): UNKNOW ctx->typ = %d!", "_cam_interface_on_xfer", static_cast<int>(req->type));
      // Unknown request types are answered with -6.
      req->result = -6;
      break;
  }
  iface->current = nullptr;
  ui_sem_post(&req->done);
  return req->result;
}

// Bytes from the data pipe: into the FIFO, frames cut and decoded.
void OnRecv(cam_interface_t* iface) {
  // Drains the data pipe in 256-byte reads; after each byte is pushed, frames are cut as long as
  // split_frame returns 0, so one byte can complete several frames. Without a full codec, bytes
  // only pile up in the FIFO.
  uint8_t buf[256];
  ssize_t n;
  while ((n = read(iface->data_pipe[0], buf, sizeof(buf))) > 0) {
    for (ssize_t i = 0; i < n; i++) {
      byte_fifo_push(iface->fifo, buf[i]);
      const cam_interface_ops* ops = iface->ops;
      if (ops == nullptr || ops->split_frame == nullptr || ops->decode_cmd == nullptr) continue;
      while (!byte_fifo_is_empty(iface->fifo) &&
             ops->split_frame(iface, &iface->rx_frame, iface->fifo->data, iface->fifo->count) == 0) {
        // At least one byte is consumed, so a codec reporting length 0 cannot make this loop
        // repeat forever.
        byte_fifo_consume(iface->fifo, iface->rx_frame.length > 0 ? iface->rx_frame.length : 1);
        // rx_msg is reused for every frame, so a callback that keeps the message has to copy it.
        cam_msg* msg = &iface->rx_msg;
        cam_interface_msg_init(iface, msg, nullptr);
        int ret = ops->decode_cmd(iface, msg, &iface->rx_frame);
        // The error reply takes socket and relay from the failed command, so it goes back to the
        // same socket; this thread sends it directly through DoSend.
        if (ret == CAM_ERR_SYNTAX) {
          cam_msg reply = {};
          cam_interface_msg_init(iface, &reply, msg);
          reply.code = CAM_MSG_ERROR;
          reply.payload[0] = CAM_ERR_SYNTAX;
          cam_interface_send_msg(iface, &reply);
        } else if (ret == 0 && iface->callback != nullptr) {
          iface->callback(iface, msg, &iface->rx_frame);
        }
      }
    }
  }
}

// Only moves bytes: the port is nonblocking, so the inner loop empties it in 128-byte pieces into
// the data pipe and all parsing happens on the transfer thread. When the port and the stop pipe
// are both ready, the port's bytes are forwarded before the thread ends.
void* RxThread(void* arg) {
  auto* iface = static_cast<cam_interface_t*>(arg);
  while (iface->quit.load() == 0) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(iface->fd, &set);
    FD_SET(iface->stop_pipe[0], &set);
    int top = iface->fd > iface->stop_pipe[0] ? iface->fd : iface->stop_pipe[0];
    struct timeval tv = {0, kWaitMs * 1000};
    int ret = select(top + 1, &set, nullptr, nullptr, &tv);
    if (ret < 0) {
      if (errno != EINTR) printf("select failed! \n");
      continue;
    }
    if (FD_ISSET(iface->fd, &set)) {
      uint8_t chunk[kChunk];
      ssize_t n;
      while ((n = read(iface->fd, chunk, sizeof(chunk))) > 0) {
        ssize_t ignored = write(iface->data_pipe[1], chunk, static_cast<size_t>(n));
        (void)ignored;
      }
      // A pty whose peer has gone stays readable with EIO: wait instead of spinning.
      if (n < 0 && errno == EIO) SleepUs(kWaitMs * 1000);
    }
    if (FD_ISSET(iface->stop_pipe[0], &set)) {
      uint32_t word;
      ssize_t ignored = read(iface->stop_pipe[0], &word, sizeof(word));
      (void)ignored;
      break;
    }
  }
  return nullptr;
}

// Stores its own thread id first so OnTransferThread recognises it; in each round received data is
// handled before a waiting request.
void* XferThread(void* arg) {
  auto* iface = static_cast<cam_interface_t*>(arg);
  iface->xfer_tid.store(pthread_self());
  while (iface->quit.load() == 0) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(iface->data_pipe[0], &set);
    FD_SET(iface->request_pipe[0], &set);
    int top = iface->data_pipe[0] > iface->request_pipe[0] ? iface->data_pipe[0] : iface->request_pipe[0];
    struct timeval tv = {0, kWaitMs * 1000};
    int ret = select(top + 1, &set, nullptr, nullptr, &tv);
    if (ret < 0) {
      if (errno != EINTR) printf("select failed!\n");
      continue;
    }
    if (FD_ISSET(iface->data_pipe[0], &set)) OnRecv(iface);
    if (FD_ISSET(iface->request_pipe[0], &set)) OnXfer(iface);
  }
  return nullptr;
}

// Both threads, the port being open.
void StartThreads(cam_interface_t* iface) {
  // If either thread cannot be created, xfer_running ends false, so Xfer refuses requests instead
  // of waiting for a thread that does not exist.
  iface->quit.store(0);
  iface->xfer_running.store(true);
  if (!StartRx(iface)) {
    iface->xfer_running.store(false);
    return;
  }
  iface->xfer_thread = ui_thread_create(iface->name, XferThread, iface);
  if (iface->xfer_thread == nullptr) {
    iface->xfer_running.store(false);
    StopRx(iface);
  }
}
}  // namespace

// The path is resolved through PtzPath. Returns -1 when open fails, or -2 (with the descriptor
// closed) when tcsetattr fails.
int cam_tty_open(const char* path, int baud) {
  std::string rooted = PtzPath(path);
  int fd = open(rooted.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Raw 8N1, no echo, no signals; reads return at once.
  struct termios tio;
  // The zeroed termios leaves parity, a second stop bit and flow control off; with VMIN and VTIME
  // 0 and O_NONBLOCK every read returns at once.
  memset(&tio, 0, sizeof(tio));
  tio.c_cflag = CLOCAL | CREAD | CS8;
  tio.c_cc[VTIME] = 0;
  tio.c_cc[VMIN] = 0;
  cfsetispeed(&tio, SpeedOf(baud));
  cfsetospeed(&tio, SpeedOf(baud));
  tcflush(fd, TCIFLUSH);
  if (tcsetattr(fd, TCSAFLUSH, &tio) != 0) {
    close(fd);
    return -2;
  }
  return fd;
}

// Any other rate, e.g. 0 or 1200, becomes 115200.
int cam_interface_port_speed(int baud) {
  switch (baud) {
    case 2400: case 4800: case 9600: case 19200: case 38400: case 57600: return baud;
    default: return 115200;
  }
}

// Protocol 0 is VISCA, 1 Pelco-D, 2 Pelco-P; any other number gives no codec, so DoSend returns -1
// and OnRecv only fills the FIFO.
const cam_interface_ops* cam_interface_codec(int protocol) {
  switch (protocol) {
    case 0: return &_visca_std_ops;
    case 1: return &_cam_interface_ops_pelco_d;
    case 2: return &_cam_interface_ops_pelco_p;
    default: return nullptr;
  }
}

// Returns 0 whenever iface is non-null: without tty_path the interface gets no FIFO, pipes or
// threads, and when a pipe or the port fails to open it stays without threads.
int cam_interface_open(cam_interface_t* iface, const char* name, void* user, int role, int rs485_mode,
                       const char* tty_path, const cam_interface_ops* ops, int address, int baud, int sockets,
                       cam_interface_recv_fn callback) {
  if (iface == nullptr) return -1;
  iface->name = name;
  iface->role = static_cast<uint8_t>(role);
  iface->rs485_mode = static_cast<uint8_t>(rs485_mode);
  iface->address = static_cast<uint8_t>(address);
  iface->reserved = 0;
  iface->host_flags = 0;
  int64_t now = static_cast<int64_t>(time(nullptr));
  // Every host time starts at the moment of opening.
  for (int64_t& t : iface->host_times) t = now;
  iface->host_timing[0] = 10;
  iface->host_timing[1] = 100;
  iface->host_timing[2] = 0;
  iface->reply_timeout_ms = 200;
  iface->tty_path = nullptr;
  iface->fd = -1;
  iface->fifo = nullptr;
  iface->quit.store(0);
  iface->xfer_running.store(false);
  iface->rx_thread = iface->xfer_thread = nullptr;
  iface->current = nullptr;
  iface->callback = callback;
  iface->user = user;
  iface->ops = ops;
  ui_mutex_init(&iface->lock, name, 0);
  iface->dir_pin = rs485_mode != 0 ? gpio_pin_find("RS485.DE") : nullptr;
  iface->bridge_mode = 0;
  iface->bridge_peer = nullptr;
  cam_interface_set_socket_size(iface, sockets);
  // All pipe ends are marked -1 before any pipe is opened, so ClosePipe closes only those that
  // were opened.
  for (int* p : {iface->stop_pipe, iface->data_pipe, iface->request_pipe}) p[0] = p[1] = -1;
  if (tty_path == nullptr) return 0;
  iface->fifo = byte_fifo_new(kFifoSize);
  if (OpenPipe(iface->stop_pipe) != 0 || OpenPipe(iface->data_pipe) != 0 || OpenPipe(iface->request_pipe) != 0)
    return 0;
  iface->tty_path = tty_path;
  iface->baud = baud;
  if (OpenTty(iface, tty_path, baud) == 0) StartThreads(iface);
  return 0;
}

// QUIT is posted and waited for before the thread is destroyed, so the transfer thread has
// finished its current request; the pipes and FIFO stay for cam_interface_start.
int cam_interface_stop(cam_interface_t* iface) {
  if (iface == nullptr) return -1;
  if (iface->xfer_running.load()) {
    Post(iface, CAM_XFER_QUIT, nullptr, 0);
    iface->xfer_running.store(false);
    ui_thread_destroy(iface->xfer_thread);
    iface->xfer_thread = nullptr;
  }
  iface->quit.store(1);
  StopRx(iface);
  if (iface->fd >= 0) close(iface->fd);
  iface->fd = -1;
  return 0;
}

// Works only after a stop: tty_path set and no transfer thread. The FIFO reset drops partial frame
// bytes, unlike a baud change.
int cam_interface_start(cam_interface_t* iface) {
  if (iface == nullptr || iface->tty_path == nullptr || iface->xfer_running.load()) return -1;
  if (OpenTty(iface, iface->tty_path, iface->baud) != 0) return -1;
  byte_fifo_reset(iface->fifo);
  StartThreads(iface);
  return 0;
}

int cam_interface_close(cam_interface_t* iface) {
  if (iface == nullptr) return -1;
  // A name of NULL makes a second close return 0.
  if (iface->name == nullptr) return 0;  // never opened, or closed already
  bool was_open = iface->fd >= 0;
  cam_interface_stop(iface);
  if (was_open) IFACE_LOG("%s: close %s!", iface->name, iface->tty_path);
  for (int* p : {iface->stop_pipe, iface->data_pipe, iface->request_pipe}) ClosePipe(p);
  byte_fifo_free(iface->fifo);
  iface->fifo = nullptr;
  ui_mutex_destroy(&iface->lock);
  iface->name = nullptr;
  return 0;
}

// A reply inherits socket and relay from its request; with no request both are 0.
int cam_interface_msg_init(cam_interface_t* iface, cam_msg* msg, const cam_msg* request) {
  if (msg == nullptr) return -1;
  msg->origin = iface;
  msg->code = CAM_MSG_NONE;
  msg->socket = request != nullptr ? request->socket : 0;
  msg->relay = request != nullptr ? request->relay : 0;
  return 0;
}

// Off the transfer thread the message is posted and the caller waits, so msg only has to live for
// the call.
int cam_interface_send_msg(cam_interface_t* iface, const cam_msg* msg) {
  if (iface == nullptr || msg == nullptr) return -1;
  if (iface->rs485_mode == 1 && DroppedInMode1(msg->code)) return 0;
  if (OnTransferThread(iface)) return DoSend(iface, msg);
  return Post(iface, CAM_XFER_SEND_MSG, msg, 0);
}

int cam_interface_write(cam_interface_t* iface, const uint8_t* bytes, int length) {
  // A length of 0 writes nothing and returns 0.
  if (iface == nullptr || bytes == nullptr || length < 0) return -1;
  if (OnTransferThread(iface)) return DoWrite(iface, bytes, length);
  return Post(iface, CAM_XFER_WRITE, bytes, length);
}

// Each setter runs on the transfer thread, so ops, address and callback never change while a frame
// is being decoded; without that thread they return -1 and nothing changes.
int cam_interface_set_callback(cam_interface_t* iface, cam_interface_recv_fn callback) {
  return Post(iface, CAM_XFER_SET_CALLBACK, reinterpret_cast<const void*>(callback), 0);
}
int cam_interface_set_address(cam_interface_t* iface, int address) {
  return Post(iface, CAM_XFER_SET_ADDRESS, nullptr, address);
}
int cam_interface_set_ops(cam_interface_t* iface, const cam_interface_ops* ops) {
  return Post(iface, CAM_XFER_SET_OPS, ops, 0);
}
int cam_interface_set_baudrate(cam_interface_t* iface, int baud) {
  return Post(iface, CAM_XFER_SET_BAUDRATE, nullptr, baud);
}

// Unlike the posted setters, this changes the mode directly on the caller's thread.
int cam_interface_set_rs485(cam_interface_t* iface, int mode) {
  if (iface == nullptr) return -1;
  iface->rs485_mode = static_cast<uint8_t>(mode);
  if (mode != 0 && iface->dir_pin == nullptr) iface->dir_pin = gpio_pin_find("RS485.DE");
  return 0;
}

// count is stored as given, but the whole table is reset: slot i gets id i + 1 and is marked free.
int cam_interface_set_socket_size(cam_interface_t* iface, int count) {
  if (iface == nullptr) return -1;
  iface->socket_count = count;
  for (int i = 0; i < CAM_INTERFACE_SOCKETS; i++) iface->sockets[i] = {static_cast<uint8_t>(i + 1), 0};
  return 0;
}

// Returns 1 when the codec does not use sockets or there is at most one; otherwise the first free
// id among min(count, CAM_INTERFACE_SOCKETS) slots, or 0 when all are busy. With count 2: 1, then
// 2, then 0.
int cam_interface_socket_alloc(cam_interface_t* iface) {
  if (iface == nullptr || iface->ops == nullptr || (iface->ops->flags & CAM_CODEC_SOCKETS) == 0 ||
      iface->socket_count <= 1)
    return 1;
  int count = iface->socket_count < CAM_INTERFACE_SOCKETS ? iface->socket_count : CAM_INTERFACE_SOCKETS;
  for (int i = 0; i < count; i++) {
    if (iface->sockets[i].busy) continue;
    iface->sockets[i].busy = 1;
    return iface->sockets[i].id;
  }
  return 0;
}

// Frees every slot with this id and returns the socket; with at most one socket it returns 1
// without touching the table.
int cam_interface_socket_free(cam_interface_t* iface, int socket) {
  if (iface == nullptr || iface->socket_count <= 1) return 1;
  int count = iface->socket_count < CAM_INTERFACE_SOCKETS ? iface->socket_count : CAM_INTERFACE_SOCKETS;
  for (int i = 0; i < count; i++)
    if (iface->sockets[i].id == socket) iface->sockets[i].busy = 0;
  return socket;
}
