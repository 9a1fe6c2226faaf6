// The control-interface transport on a real pty: bytes written by a
// controller at the master end reach a recording receive callback, replies
// come back to the master; socket slots, RS-485 direction and half-duplex
// suppression, baud rates, restarts and interfaces without a port.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "ctlif/codec_hex.h"
#include "platform/mpp/gpio_sim.h"
#include "src/byte_fifo.h"
#include "src/gpio_pin.h"
#include "src/pelco_codec.h"
#include "src/visca_codec.h"
#include "test_root.h"
#include "ui/ui.h"

namespace {
// What the receive callback saw.
std::mutex g_lock;
std::vector<cam_msg> g_received;

int Record(cam_interface_t*, cam_msg* msg, const cam_frame*) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_received.push_back(*msg);
  return 0;
}

class Transport : public RootedTest {
 protected:
  void SetUp() override {
    ui_kernel_init();
    g_received.clear();
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    struct termios raw;
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    std::filesystem::create_symlink(name, root_.File("/dev/ttyAMA3"));
  }
  void TearDown() override {
    cam_interface_close(&iface_);
    gpio_pins_unregister();
    close(master_);
    close(slave_);
  }
  void Open(const cam_interface_ops* ops, int address, int baud = 9600, int rs485 = 0) {
    cam_interface_open(&iface_, "rs232-in", nullptr, CAM_ROLE_DEVICE, rs485, "/dev/ttyAMA3", ops, address, baud, 1,
                       Record);
    ASSERT_TRUE(iface_.xfer_running.load());
  }
  void Send(const char* hex) {
    std::vector<uint8_t> b = Hex(hex);
    ASSERT_EQ(write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // Bytes that arrive at the master within ms.
  std::string Reply(int want, int ms = 3000) {
    std::vector<uint8_t> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (static_cast<int>(got.size()) < want && std::chrono::steady_clock::now() < end) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[64];
      ssize_t n = read(master_, buf, sizeof(buf));
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return ToHex(got.data(), static_cast<int>(got.size()));
  }
  std::vector<cam_msg> WaitReceived(size_t count) {
    for (int i = 0; i < 300; i++) {
      {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_received.size() >= count) return g_received;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> hold(g_lock);
    return g_received;
  }
  cam_interface_t iface_ = {};
  int master_ = -1, slave_ = -1;
};

TEST_F(Transport, ViscaCommandReachesTheCallbackAndRepliesLeaveThePort) {
  Open(&_visca_std_ops, 3);
  Send("12 34 83 01 04 00 02 FF");
  std::vector<cam_msg> got = WaitReceived(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, CAM_MSG_POWER);
  EXPECT_EQ(got[0].socket, 1);
  EXPECT_EQ(got[0].origin, &iface_);
  cam_msg reply = {};
  cam_interface_msg_init(&iface_, &reply, &got[0]);
  reply.code = CAM_MSG_ACK;
  ASSERT_EQ(cam_interface_send_msg(&iface_, &reply), 0);
  reply.code = CAM_MSG_COMPLETION;
  ASSERT_EQ(cam_interface_send_msg(&iface_, &reply), 0);
  EXPECT_EQ(Reply(6), "B0 41 FF B0 51 FF");
  // A syntax error is answered by the transport itself; a relayed one wrapped.
  Send("83 01 04 00 05 FF");
  EXPECT_EQ(Reply(4), "B0 61 02 FF");
  Send("8F 02 01 04 00 05 FF");
  EXPECT_EQ(Reply(5), "9F 02 61 02 FF");
  uint8_t raw[] = {0x41, 0x42};
  EXPECT_EQ(cam_interface_write(&iface_, raw, 2), 0);
  EXPECT_EQ(Reply(2), "41 42");
}

TEST_F(Transport, PelcoFramesAreDecodedAndNeverAnswered) {
  Open(&_cam_interface_ops_pelco_d, 1);
  Send("FF 01 00 04 20 00 99 FF 01 00 04 20 00 25");
  std::vector<cam_msg> got = WaitReceived(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, CAM_MSG_PTZ_DRIVE);
  cam_msg reply = {};
  cam_interface_msg_init(&iface_, &reply, &got[0]);
  reply.code = CAM_MSG_ACK;
  EXPECT_EQ(cam_interface_send_msg(&iface_, &reply), -1);
  EXPECT_EQ(Reply(1, 300), "");
}

// A baud change restarts only the receive thread: a frame split across the
// change still arrives whole.
TEST_F(Transport, BaudChangeKeepsHeldBytes) {
  Open(&_visca_std_ops, 1);
  Send("81 01 04");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(cam_interface_set_baudrate(&iface_, 38400), 0);
  EXPECT_EQ(iface_.baud, 38400);
  Send("00 03 FF");
  std::vector<cam_msg> got = WaitReceived(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, CAM_MSG_POWER);
  EXPECT_EQ(got[0].payload[0], 0);
  ASSERT_EQ(cam_interface_set_address(&iface_, 2), 0);
  EXPECT_EQ(iface_.address, 2);
  ASSERT_EQ(cam_interface_set_ops(&iface_, &_cam_interface_ops_pelco_p), 0);
  EXPECT_EQ(iface_.ops, &_cam_interface_ops_pelco_p);
}

TEST_F(Transport, PortSpeeds) {
  const struct {
    int baud;
    speed_t speed;
  } cases[] = {{2400, B2400}, {9600, B9600}, {57600, B57600}, {1200, B115200}, {115200, B115200}, {0, B115200}};
  for (const auto& c : cases) {
    Open(&_visca_std_ops, 1, c.baud);
    struct termios tio;
    ASSERT_EQ(tcgetattr(iface_.fd, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.baud;
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    cam_interface_close(&iface_);
  }
}

TEST_F(Transport, StopAndStartReopenThePort) {
  Open(&_visca_std_ops, 1);
  ASSERT_EQ(cam_interface_stop(&iface_), 0);
  EXPECT_EQ(iface_.fd, -1);
  cam_msg msg = {};
  msg.code = CAM_MSG_ACK;
  EXPECT_EQ(cam_interface_send_msg(&iface_, &msg), -1);
  ASSERT_EQ(cam_interface_start(&iface_), 0);
  Send("81 01 04 00 02 FF");
  EXPECT_EQ(WaitReceived(1).size(), 1u);
}

// A port that does not open leaves an interface without threads: requests
// fail at once instead of waiting for ever, closing does not wait.
TEST_F(Transport, WithoutPortRequestsFailAtOnce) {
  cam_interface_open(&iface_, "rs485", nullptr, CAM_ROLE_DEVICE, 0, "/dev/ttyAMA1", &_visca_std_ops, 1, 9600, 1,
                     Record);
  EXPECT_FALSE(iface_.xfer_running.load());
  cam_msg msg = {};
  msg.code = CAM_MSG_ACK;
  EXPECT_EQ(cam_interface_send_msg(&iface_, &msg), -1);
  EXPECT_EQ(cam_interface_set_baudrate(&iface_, 9600), -1);
  uint8_t b = 0;
  EXPECT_EQ(cam_interface_write(&iface_, &b, 1), -1);
  EXPECT_EQ(cam_interface_close(&iface_), 0);
  EXPECT_EQ(cam_interface_start(&iface_), -1);
}

// In half-duplex mode 1 the acknowledgement, completion, error and the two
// broadcasts passed on are never sent; other replies are.  Each dropped
// reply is followed by an interface-clear answer: the sends go out in order,
// so when that answer arrives first and alone, the dropped one never went.
TEST_F(Transport, HalfDuplexOneDropsAcknowledgesAndErrors) {
  Open(&_visca_std_ops, 1, 115200, 1);
  auto send = [this](int code) {
    cam_msg msg = {};
    cam_interface_msg_init(&iface_, &msg, nullptr);
    msg.code = static_cast<int16_t>(code);
    msg.socket = 1;
    msg.payload[0] = code == 221 ? 2 : 14;
    EXPECT_EQ(cam_interface_send_msg(&iface_, &msg), 0) << code;
  };
  for (int code : {213, 214, 218, 220, 221}) {
    send(code);
    send(222);
    EXPECT_EQ(Reply(3), "90 50 FF") << code;
    EXPECT_EQ(Reply(1, 100), "") << code;
  }
  send(284);  // pan 14 in the report
  EXPECT_EQ(Reply(17), "90 07 0E 60 00 00 00 0E 00 00 00 00 00 00 00 00 FF");
  // Mode 2 sends them all: the same messages arrive as frames.
  iface_.rs485_mode = 2;
  const struct {
    int code;
    const char* frame;
  } sent[] = {{213, "90 41 FF"}, {214, "90 51 FF"}, {218, "90 61 41 FF"}, {220, "88 01 00 01 FF"}, {221, "88 30 02 FF"}};
  for (const auto& c : sent) {
    send(c.code);
    EXPECT_EQ(Reply(static_cast<int>(Hex(c.frame).size())), c.frame) << c.code;
  }
}

// At 9600 baud a 3-byte reply holds the direction pin high for 3 character
// times before and after the write: 2 x 3 x 1041 us each side.
TEST_F(Transport, DirectionPinFramesTheWrite) {
  MppGpioSetData(0x12145000, 0);
  ASSERT_EQ(gpio_pins_register(), 0);
  Open(&_visca_std_ops, 1, 9600, 2);
  cam_msg msg = {};
  cam_interface_msg_init(&iface_, &msg, nullptr);
  msg.code = CAM_MSG_ACK;
  msg.socket = 1;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(cam_interface_send_msg(&iface_, &msg), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(4 * 3 * 1041));
  EXPECT_EQ(Reply(3), "90 41 FF");
  // The journal: the pin went high, then low, at least 12 ms apart.
  std::istringstream in(root_.Read("/sim/gpio.log"));
  long ms, high = -1, low = -1;
  std::string bank, bit;
  int level;
  while (in >> ms >> bank >> bit >> level) {
    if (bank != "0x12145000" || bit != "bit7") continue;
    if (level == 1) high = ms;
    if (level == 0 && high >= 0) low = ms;
  }
  ASSERT_GE(high, 0);
  ASSERT_GE(low, 0);
  EXPECT_GE(low - high, 12);
}

TEST(Sockets, AllocationFollowsSizeAndCodec) {
  cam_interface_t iface = {};
  iface.ops = &_visca_std_ops;
  cam_interface_set_socket_size(&iface, 2);
  EXPECT_EQ(cam_interface_socket_alloc(&iface), 1);
  EXPECT_EQ(cam_interface_socket_alloc(&iface), 2);
  EXPECT_EQ(cam_interface_socket_alloc(&iface), 0);
  EXPECT_EQ(cam_interface_socket_free(&iface, 1), 1);
  EXPECT_EQ(cam_interface_socket_alloc(&iface), 1);
  cam_interface_set_socket_size(&iface, 1);
  EXPECT_EQ(cam_interface_socket_alloc(&iface), 1);
  EXPECT_EQ(cam_interface_socket_alloc(&iface), 1);
  cam_interface_set_socket_size(&iface, 3);
  iface.ops = &_cam_interface_ops_pelco_d;
  for (int i = 0; i < 5; i++) EXPECT_EQ(cam_interface_socket_alloc(&iface), 1);
  EXPECT_EQ(cam_interface_socket_alloc(nullptr), 1);
}

TEST(ByteFifo, PushConsumeAndFull) {
  byte_fifo* f = byte_fifo_new(4);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(byte_fifo_is_empty(f));
  for (uint8_t b : {1, 2, 3, 4}) EXPECT_EQ(byte_fifo_push(f, b), 0);
  EXPECT_TRUE(byte_fifo_is_full(f));
  EXPECT_EQ(byte_fifo_push(f, 5), -1);
  EXPECT_EQ(byte_fifo_consume(f, 0), -1);
  EXPECT_EQ(byte_fifo_consume(f, 3), 0);
  ASSERT_EQ(f->count, 1);
  EXPECT_EQ(f->data[0], 4);
  EXPECT_EQ(byte_fifo_consume(f, 9), 0);
  EXPECT_TRUE(byte_fifo_is_empty(f));
  byte_fifo_free(f);
}
}  // namespace
