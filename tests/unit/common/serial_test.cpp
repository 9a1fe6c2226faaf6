// Serial set-up on a real pseudo-terminal pair: the camera's end is reached
// through the rooted device path, as the control ports are.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "common/fd_count.h"
#include "test_root.h"

// A pseudo-terminal keeps speed, modes and time-outs but not the character
// size or parity, so the attributes the code asks for are recorded on their
// way to the C library.
namespace {
struct termios g_requested;
int g_requestedFd = -1;
}  // namespace

extern "C" int tcsetattr(int fd, int action, const struct termios* t) __THROW {
  using Real = int (*)(int, int, const struct termios*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
  g_requested = *t;
  g_requestedFd = fd;
  return real(fd, action, t);
}

namespace {

class CommonSerial : public RootedTest {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, NULL, NULL), 0);
    std::filesystem::create_symlink(name, root_.File("/dev/ttyAMA3"));
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  _SERIALCONFIG_STRUCT_ Config(int baud, int dataBits, int stopBits, char parity) {
    _SERIALCONFIG_STRUCT_ c = {};
    c.pDevPath = "/dev/ttyAMA3";
    c.nBaudRate = baud;
    c.nDataBits = static_cast<uint16_t>(dataBits);
    c.nStopBits = static_cast<uint16_t>(stopBits);
    c.cParity = parity;
    return c;
  }
  // Sets the port's speed from outside, as a previous user would have left it.
  void PresetSpeed(speed_t speed) {
    struct termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(CommonSerial, FormatsAreApplied) {
  struct Case {
    int baud, dataBits, stopBits;
    char parity;
    speed_t speed;
    tcflag_t size;
    bool parityOn, odd, twoStops;
  };
  const Case cases[] = {
      {9600, 8, 1, 'E', B9600, CS8, true, false, false},
      {115200, 7, 2, 'o', B115200, CS7, true, true, true},
      {460800, 6, 1, 'n', B460800, CS6, false, false, false},
      {300, 5, 2, 'N', B300, CS5, false, false, true},
      {4800, 8, 2, 's', B4800, CS8, false, false, true},
      {38400, 8, 1, 'O', B38400, CS8, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " " << c.dataBits << c.parity << c.stopBits);
    _SERIALCONFIG_STRUCT_ config = Config(c.baud, c.dataBits, c.stopBits, c.parity);
    int fd = InitSerial(&config);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(g_requestedFd, fd);
    const tcflag_t cflag = g_requested.c_cflag;
    EXPECT_EQ(cflag & CSIZE, c.size);
    EXPECT_EQ((cflag & PARENB) != 0, c.parityOn);
    if (c.parityOn) {
      EXPECT_EQ((cflag & PARODD) != 0, c.odd);
    }
    EXPECT_EQ((cflag & CSTOPB) != 0, c.twoStops);
    // What the port itself holds.
    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    // Raw mode.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity != 'n');
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 150) << "no time-out given";
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
  }
}

TEST_F(CommonSerial, BytesPassUnchangedAndOptionsTakeEffect) {
  _SERIALCONFIG_STRUCT_ config = Config(9600, 8, 1, 'N');
  config.bNonBlock = 1;
  config.nReadTimeout = 5;
  int fd = InitSerial(&config);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(t.c_cc[VTIME], 5);

  // A VISCA-like frame with a carriage return and a control character: raw
  // mode delivers every byte as sent, without waiting for an end of line.
  const unsigned char frame[] = {0x81, 0x01, 0x0d, 0x03, 0x7f, 0xff};
  ASSERT_EQ(write(master_, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  unsigned char got[16] = {};
  size_t have = 0;
  while (have < sizeof frame) {
    struct pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ssize_t n = read(fd, got + have, sizeof got - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(have, sizeof frame);
  EXPECT_EQ(memcmp(got, frame, sizeof frame), 0);

  // And back out: no output processing.
  const char reply[] = "\x90\x41\xff\n";
  ASSERT_EQ(write(fd, reply, 4), 4);
  char back[8] = {};
  struct pollfd p = {master_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(read(master_, back, sizeof back), 4);
  EXPECT_EQ(std::string(back, 4), std::string(reply, 4));
  close(fd);
}

TEST_F(CommonSerial, SettingUpAPortAgainSucceeds) {
  // The port already holds everything it can of 9600 8E1; doing it again
  // (a restart of the program) must not fail over the parity it cannot keep.
  for (int round = 0; round < 3; ++round) {
    _SERIALCONFIG_STRUCT_ config = Config(9600, 7, 1, 'E');
    int fd = InitSerial(&config);
    EXPECT_GE(fd, 0) << "round " << round;
    if (fd >= 0) close(fd);
  }
  // A real change that does not take is still a failure.
  _SERIALCONFIG_STRUCT_ config = Config(9600, 8, 1, 'N');
  EXPECT_EQ(set_parity(-1, &config), -1);
}

TEST_F(CommonSerial, UnlistedBaudRateLeavesTheSpeedAlone) {
  PresetSpeed(B2400);
  for (int baud : {12345, 0, 230400, -9600}) {
    _SERIALCONFIG_STRUCT_ config = Config(baud, 8, 1, 'E');
    int fd = InitSerial(&config);
    ASSERT_GE(fd, 0) << baud;
    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400)) << baud;
    EXPECT_NE(g_requested.c_cflag & PARENB, 0u) << "the format is still set";
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
    close(fd);
  }
}

TEST_F(CommonSerial, FailuresReturnTheirCodeAndCloseThePort) {
  struct Case {
    const char* path;
    int dataBits, stopBits;
    char parity;
    int rc;
  };
  const Case cases[] = {
      {"/dev/ttyAMA9", 8, 1, 'N', -1},  // no such port
      {"/dev/ttyAMA3", 9, 1, 'N', -3},
      {"/dev/ttyAMA3", 4, 1, 'N', -3},
      {"/dev/ttyAMA3", 8, 1, 'X', -3},
      {"/dev/ttyAMA3", 8, 3, 'N', -3},
      {"/dev/ttyAMA3", 8, 0, 'N', -3},
  };
  int before = OpenFdCount();
  for (const Case& c : cases) {
    _SERIALCONFIG_STRUCT_ config = Config(9600, c.dataBits, c.stopBits, c.parity);
    config.pDevPath = c.path;
    EXPECT_EQ(InitSerial(&config), c.rc) << c.path << " " << c.dataBits << c.parity << c.stopBits;
  }
  EXPECT_EQ(OpenFdCount(), before) << "a failed set-up leaves no descriptor open";

  root_.Write("/dev/notatty", "plain file");
  _SERIALCONFIG_STRUCT_ config = Config(9600, 8, 1, 'N');
  config.pDevPath = "/dev/notatty";
  EXPECT_EQ(InitSerial(&config), -2) << "not a terminal: the speed cannot be set";
  EXPECT_EQ(InitSerial(NULL), -1);
  config.pDevPath = NULL;
  EXPECT_EQ(InitSerial(&config), -1);
  EXPECT_EQ(OpenFdCount(), before);
}

TEST_F(CommonSerial, ParityCodesOnTheirOwn) {
  struct Case {
    int dataBits, stopBits;
    char parity;
    int rc;
  };
  const Case cases[] = {
      {8, 1, 'N', 0}, {9, 1, 'N', -1}, {8, 1, 'x', -2}, {8, 3, 'E', -3}, {9, 3, 'x', -1}, {8, 3, 'x', -2},
  };
  for (const Case& c : cases) {
    _SERIALCONFIG_STRUCT_ config = Config(9600, c.dataBits, c.stopBits, c.parity);
    EXPECT_EQ(set_parity(slave_, &config), c.rc) << c.dataBits << c.parity << c.stopBits;
  }
  _SERIALCONFIG_STRUCT_ config = Config(12345, 8, 1, 'N');
  EXPECT_EQ(SetSpeed(slave_, &config), 0) << "unlisted rate: the result of reading the attributes";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_LT(SetSpeed(pipeFds[0], &config), 0);
  config.nBaudRate = 9600;
  EXPECT_LT(SetSpeed(pipeFds[0], &config), 0);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
