// The TCP client against listeners on the loopback interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "common/fd_count.h"

namespace {

// Reads the port the socket is bound to and turns it from network to host byte order.
int Port(int sock) {
  struct sockaddr_in a = {};
  socklen_t len = sizeof a;
  getsockname(sock, reinterpret_cast<struct sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A loopback socket on a port the kernel picks; listening or only bound.
int LoopbackSocket(bool listening) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address asks for port 0, so the kernel picks a free loopback port.
  if (bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) return -1;
  if (listening && listen(s, 4) != 0) return -1;
  return s;
}

// A port nobody listens on: bound once by the kernel's choice, then released.
int FreePort() {
  // Binding and then closing yields a port with no listener, so a connect to it is refused.
  int s = LoopbackSocket(false);
  int port = Port(s);
  close(s);
  return port;
}

int IntOption(int sock, int level, int option) {
  int value = -1;
  socklen_t len = sizeof value;
  getsockopt(sock, level, option, &value, &len);
  return value;
}

// Only the whole seconds are returned; the tests set timeouts in whole seconds.
long SecondsOption(int sock, int option) {
  struct timeval tv = {};
  socklen_t len = sizeof tv;
  getsockopt(sock, SOL_SOCKET, option, &tv, &len);
  return tv.tv_sec;
}

// Each test gets a fresh listener on a kernel-chosen port, and Config points the client at it.
class CommonTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = LoopbackSocket(true);
    ASSERT_GE(listener_, 0);
  }
  void TearDown() override { close(listener_); }
  _TCP_CONFIG_ Config() {
    // Zeroed, so every optional field (timeouts, buffer sizes, fast fail, local port) is off.
    _TCP_CONFIG_ c = {};
    c.pServerAddr = "127.0.0.1";
    c.nServerPort = Port(listener_);
    return c;
  }
  // Accepts the client's connection and returns the client's port as seen by the server.
  int AcceptedPeerPort() {
    struct sockaddr_in peer = {};
    socklen_t len = sizeof peer;
    int s = accept(listener_, reinterpret_cast<struct sockaddr*>(&peer), &len);
    EXPECT_GE(s, 0);
    close(s);
    return ntohs(peer.sin_port);
  }
  int listener_ = -1;
};

TEST_F(CommonTcp, ConnectsByTextOrNumericAddress) {
  _TCP_CONFIG_ c = Config();
  int sock = CreatTcpClient(&c);
  ASSERT_GE(sock, 0);
  AcceptedPeerPort();
  // The connection works end to end.
  ASSERT_EQ(send(sock, "ping", 4, 0), 4);
  EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_REUSEADDR), 0) << "local port 0: no bind, no reuse";
  close(sock);

  c.pServerAddr = NULL;
  // The numeric address is stored in network byte order, as htonl gives it.
  c.nServerAddr = static_cast<int32_t>(htonl(INADDR_LOOPBACK));
  sock = CreatTcpClient(&c);
  ASSERT_GE(sock, 0);
  AcceptedPeerPort();
  close(sock);

  // The numeric field wins over the text.
  c.pServerAddr = "10.255.255.1";
  sock = CreatTcpClient(&c);
  ASSERT_GE(sock, 0);
  AcceptedPeerPort();
  close(sock);
}

TEST_F(CommonTcp, OptionsAreSetOnlyWhenGiven) {
  _TCP_CONFIG_ c = Config();
  int sock = CreatTcpClient(&c);
  ASSERT_GE(sock, 0);
  long defaultRecv = SecondsOption(sock, SO_RCVTIMEO);
  int defaultSyn = IntOption(sock, IPPROTO_TCP, TCP_SYNCNT);
  AcceptedPeerPort();
  close(sock);
  EXPECT_EQ(defaultRecv, 0);
  // The kernel's own SYN retry count is not 1, so seeing 1 later shows that fast fail set it.
  EXPECT_NE(defaultSyn, 1);

  c.nRecvTimeout = 3;
  c.nSendTimeout = 2;
  c.nSendBufSize = 64 * 1024;
  c.nRecvBufSize = 32 * 1024;
  c.bFastFail = 1;
  sock = CreatTcpClient(&c);
  ASSERT_GE(sock, 0);
  EXPECT_EQ(SecondsOption(sock, SO_RCVTIMEO), 3);
  EXPECT_EQ(SecondsOption(sock, SO_SNDTIMEO), 2);
  // Linux doubles the buffer size it is given, so only a lower bound is checked.
  EXPECT_GE(IntOption(sock, SOL_SOCKET, SO_SNDBUF), 64 * 1024);
  EXPECT_GE(IntOption(sock, SOL_SOCKET, SO_RCVBUF), 32 * 1024);
  // Linux doubles the value: 32 KiB asked gives 64 KiB, below 128 KiB, while taking the 64 KiB
  // send value would give exactly 128 KiB and fail.
  EXPECT_LT(IntOption(sock, SOL_SOCKET, SO_RCVBUF), 64 * 1024 * 2) << "each buffer from its own field";
  EXPECT_EQ(IntOption(sock, IPPROTO_TCP, TCP_SYNCNT), 1);
  AcceptedPeerPort();
  close(sock);
}

TEST_F(CommonTcp, LocalPortIsBoundWithReuse) {
  _TCP_CONFIG_ c = Config();
  c.nLocalPort = FreePort();
  int sock = CreatTcpClient(&c);
  ASSERT_GE(sock, 0);
  EXPECT_EQ(IntOption(sock, SOL_SOCKET, SO_REUSEADDR), 1);
  // The server sees the client come from the requested local port.
  EXPECT_EQ(AcceptedPeerPort(), c.nLocalPort);
  close(sock);

  // A local port that a listener holds cannot be bound.
  int other = LoopbackSocket(true);
  c.nLocalPort = Port(other);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreatTcpClient(&c), -7);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("set bind port failed !!!"), std::string::npos) << out;
  close(other);
}

TEST_F(CommonTcp, ConnectFailuresGiveMinusTwo) {
  struct Case {
    const char* text;
    int32_t numeric;
    bool listenerPort;
    std::string shown;
  };
  const Case cases[] = {
      {"127.0.0.1", 0, false, "127.0.0.1"},                              // refused
      {NULL, static_cast<int32_t>(htonl(INADDR_LOOPBACK)), false, "127.0.0.1"},
      {"not-an-address", 0, true, "not-an-address"},
      {NULL, 0, true, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    _TCP_CONFIG_ config = Config();
    config.pServerAddr = c.text;
    config.nServerAddr = c.numeric;
    // Cases without the listener's port aim at a free port, so the connect is refused rather than
    // the address being bad.
    if (!c.listenerPort) config.nServerPort = FreePort();
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreatTcpClient(&config), -2) << c.shown;
    std::string out = testing::internal::GetCapturedStdout();
    // The message must match exactly, including the port; with no text and a zero numeric address
    // the address is shown as 0.0.0.0.
    std::string want = "connect failed    IP:" + c.shown + " port:" + std::to_string(config.nServerPort) + "\n";
    EXPECT_EQ(out, want);
  }
  EXPECT_EQ(CreatTcpClient(NULL), -1);
}

TEST_F(CommonTcp, FailedClientsLeaveNoSocketOpen) {
  _TCP_CONFIG_ c = Config();
  c.nServerPort = FreePort();
  // Counted before stdout is captured and again after the capture ends, so the capture's own file
  // does not affect the comparison.
  int before = OpenFdCount();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CreatTcpClient(&c), -2);
  c.nServerPort = Port(listener_);
  // The listener already holds this port, so binding the client to it fails.
  c.nLocalPort = Port(listener_);  // held by the listener: bind fails
  EXPECT_EQ(CreatTcpClient(&c), -7);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(OpenFdCount(), before);
}

}  // namespace
