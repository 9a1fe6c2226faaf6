// The YMODEM receiver against a scripted sender on a pty pair: what lands
// in the file, the result, and what the sender hears back, for a clean
// transfer and for each way a transfer breaks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "src/filetrans.h"
#include "test_root.h"
#include "upgrade/ymodem_sender.h"

namespace {
class PtyPair {
 public:
  PtyPair() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    for (int fd : {master, slave}) {
      struct termios raw;
      tcgetattr(fd, &raw);
      cfmakeraw(&raw);
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      tcsetattr(fd, TCSANOW, &raw);
    }
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    close(master);
    close(slave);
  }
  int master = -1, slave = -1;
};

// A file of n bytes that shows where each byte came from.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
  return s;
}

class Filetrans : public RootedTest {
 protected:
  void SetUp() override { g_filetrans_timeout_ms = 300; }
  void TearDown() override {
    g_filetrans_timeout_ms = 3000;
    g_filetrans_size_max = FILETRANS_SIZE_MAX;
  }
  // Runs the receiver into /var/update.tar.gz against sender; the result.
  int Receive(YmodemSender* sender, int tries = 3) {
    int sent = 0;
    std::thread t([&] { sent = sender->Run(); });
    int ret = filetrans_receive(pty_.slave, "/var/update.tar.gz", tries);
    t.join();
    sender_result_ = sent;
    return ret;
  }
  PtyPair pty_;
  int sender_result_ = 0;
};

struct TransferCase {
  const char* name;
  size_t length;
  const char* size_text;  // "default": the true size
  YmodemFaults faults;
  int result;
  size_t kept;  // bytes in the file on success
};

const TransferCase kTransfers[] = {
    {"clean", 3000, "default", {}, 0, 3000},
    {"size cuts the padding", 1024, "1000 13714 100644", {}, 0, 1000},
    {"no size keeps the padding", 1500, "", {}, 0, 2048},
    {"repeated block written once", 3000, "default", {-1, -1, -1, 2, -1}, 0, 3000},
    {"bad CRC", 3000, "default", {2, -1, -1, -1, -1}, FILETRANS_ERR_CRC, 0},
    {"bad complement", 3000, "default", {-1, 2, -1, -1, -1}, FILETRANS_ERR_SEQ, 0},
    {"short block", 3000, "default", {-1, -1, 2, -1, -1}, FILETRANS_ERR_DSZ, 0},
    {"gap in the numbers", 4000, "default", {-1, -1, -1, -1, 2}, FILETRANS_ERR_SEQ, 0},
    {"misnumbered block with a bad CRC", 4000, "default", {3, -1, -1, -1, 2}, FILETRANS_ERR_SEQ, 0},
    {"size beyond any disk", 100, "99999999999999999999999999", {}, FILETRANS_ERR_CAN, 0},
};

TEST_F(Filetrans, Transfers) {
  for (const TransferCase& c : kTransfers) {
    SCOPED_TRACE(c.name);
    // Nothing of the previous case is left on the line.
    tcflush(pty_.slave, TCIOFLUSH);
    tcflush(pty_.master, TCIOFLUSH);
    std::string data = Pattern(c.length);
    YmodemSender sender(pty_.master, "update.tar.gz", data);
    sender.size_text = c.size_text;
    sender.faults = c.faults;
    int ret = Receive(&sender);
    EXPECT_EQ(ret, c.result) << filetrans_err_name(ret);
    std::string file = root_.File("/var/update.tar.gz");
    if (c.result != 0) {
      // The sender is told, and nothing half-written stays behind.
      EXPECT_TRUE(sender.SawCancel());
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    EXPECT_EQ(sender_result_, 0);
    std::string want = data;
    want.resize(c.kept, '\x1A');
    EXPECT_EQ(root_.Read("/var/update.tar.gz"), want);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The sender's name never chooses the path.
TEST_F(Filetrans, SendersNameIsNotAPath) {
  YmodemSender sender(pty_.master, "../../mnt/app/evil", "payload");
  ASSERT_EQ(Receive(&sender), 0);
  EXPECT_EQ(root_.Read("/var/update.tar.gz"), "payload");
  EXPECT_FALSE(std::filesystem::exists(root_.File("/mnt/app/evil")));
}

// The bound holds whether the sender announces the size or not; a file of
// exactly the bound passes.
TEST_F(Filetrans, UploadSizeIsBounded) {
  g_filetrans_size_max = 2048;
  struct {
    const char* size_text;
    size_t length;
    int result;
  } cases[] = {{"default", 3000, FILETRANS_ERR_CAN}, {"", 3000, FILETRANS_ERR_CAN}, {"default", 2048, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size '" << c.size_text << "' length " << c.length);
    tcflush(pty_.slave, TCIOFLUSH);
    tcflush(pty_.master, TCIOFLUSH);
    YmodemSender sender(pty_.master, "update.tar.gz", Pattern(c.length));
    sender.size_text = c.size_text;
    EXPECT_EQ(Receive(&sender), c.result);
    EXPECT_EQ(std::filesystem::exists(root_.File("/var/update.tar.gz")), c.result == 0);
    if (c.result != 0) {
      EXPECT_TRUE(sender.SawCancel());
    }
  }
  g_filetrans_size_max = FILETRANS_SIZE_MAX;
}

// Without a sender the receiver polls once per try, then cancels.
TEST_F(Filetrans, NoSender) {
  EXPECT_EQ(filetrans_receive(pty_.slave, "/var/update.tar.gz", 4), FILETRANS_ERR_TMO);
  std::string heard;
  struct pollfd p = {pty_.master, POLLIN, 0};
  char b;
  while (poll(&p, 1, 200) > 0 && read(pty_.master, &b, 1) == 1) heard += b;
  EXPECT_EQ(heard, "CCCC\x18\x18");
  EXPECT_FALSE(std::filesystem::exists(root_.File("/var/update.tar.gz")));
}

// The sender of the field: lrzsz's sb with 1024-byte blocks on the pty.
TEST_F(Filetrans, TakesAFileFromSb) {
  std::string src = root_.File("/upload.bin");
  std::string data = Pattern(5000);
  root_.Write("/upload.bin", data);
  g_filetrans_timeout_ms = 3000;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pty_.master, 0);
    dup2(pty_.master, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execlp("sb", "sb", "-k", src.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int ret = filetrans_receive(pty_.slave, "/var/update.tar.gz", 10);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "sb (lrzsz) is not installed";
  EXPECT_EQ(ret, 0) << filetrans_err_name(ret);
  EXPECT_EQ(root_.Read("/var/update.tar.gz"), data);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FiletransSize, ParsedWithABound) {
  struct {
    std::string block;
    int64_t limit, size;
  } cases[] = {
      {std::string("a\0" "1000 77 0644", 14), 1 << 20, 1000},
      {std::string("a\0\0", 3), 1 << 20, -1},
      {std::string("a\0" "2000", 6), 1999, -2},
      {std::string("a\0" "9223372036854775808", 21), INT64_MAX, -2},
      {std::string("a\0" "x", 3), 100, 0},
  };
  for (auto& c : cases) {
    std::string b = c.block;
    b.resize(128, '\0');
    EXPECT_EQ(filetrans_parse_size(reinterpret_cast<const uint8_t*>(b.data()), 128, c.limit), c.size);
  }
}

TEST(FiletransCrc, Xmodem) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(filetrans_crc16(check, 9), 0x31C3);
  EXPECT_STREQ(filetrans_err_name(-115), "ERROR:CRC");
  EXPECT_STREQ(filetrans_err_name(-1), "ERROR:UNKNOW");
}
}  // namespace
