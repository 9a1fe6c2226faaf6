// The network control port against real sockets: the port runs on its own
// thread with short waits, the serial-protocol slot is a recording stand-in
// whose answer names the request it answers, and the test plays the VISCA
// controllers (UDP, TCP clients, a TCP server for client mode).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_seri.h"
#include "net/sdk_link.h"
#include "high_fds.h"
#include "test_time.h"
#include "tests/loopback.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::mutex g_lock;
std::vector<Bytes> g_requests;
std::vector<std::string> g_connections;
std::vector<std::string> g_deferred;

void Note(std::vector<Bytes>* list, const uint8_t* data, int length) {
  std::lock_guard<std::mutex> lock(g_lock);
  list->emplace_back(data, data + length);
}

void ClearRequests() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_requests.clear();
}

std::vector<Bytes> Requests() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_requests;
}

// The stand-in answer: ACK and a completion that carries the byte before the
// request's terminator, so that each answer shows which request it answers.
int Passthrough(const uint8_t* frame, int length, uint8_t* reply, int* replyLength) {
  Note(&g_requests, frame, length);
  if (length < 2 || frame[length - 1] != 0xFF) return 0;
  const uint8_t answer[] = {0x90, 0x41, 0xFF, 0x90, 0x51, frame[length - 2], 0xFF};
  memcpy(reply, answer, sizeof answer);
  *replyLength = sizeof answer;
  return 0;
}

// A stand-in camera that leaves frames with the command byte 0x99
// unanswered: its wait runs out after kUnansweredMs.
constexpr int kUnansweredMs = 200;
int SlowPassthrough(const uint8_t* frame, int length, uint8_t* reply, int* replyLength) {
  if (length >= 3 && frame[1] == 0x99) {
    Note(&g_requests, frame, length);
    *replyLength = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kUnansweredMs));
    return -1;
  }
  return Passthrough(frame, length, reply, replyLength);
}

Bytes AnswerTo(const Bytes& frame) { return {0x90, 0x41, 0xFF, 0x90, 0x51, frame[frame.size() - 2], 0xFF}; }

int Connection(int socket, int, const uint8_t* request, int length) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_connections.push_back(std::string(socket < 0 ? "-1" : "fd") + " " + std::to_string(length) +
                          (request != nullptr ? " request" : ""));
  return 0;
}

int Deferred(uint32_t tag1, uint32_t tag2, const uint8_t*, int length) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_deferred.push_back(std::to_string(tag1) + " " + std::to_string(tag2) + " " + std::to_string(length));
  return 0;
}

uint16_t FreePort(int type) { return LoopbackFreePort(type); }

// All bytes that arrive on the socket until `count` have come or the time
// is up.
Bytes ReadBytes(int fd, size_t count, int timeoutMs = 3000) {
  Bytes out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    uint8_t buf[1024];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

// The answer to a frame sent over UDP again and again until the port, which
// opens within a pass, answers (empty when it never does).
Bytes UdpAnswerOnceOpen(int s, uint16_t port, const Bytes& frame) {
  sockaddr_in to = LoopbackAddress(port);
  Bytes answer;
  for (int i = 0; i < 30 && answer.empty(); ++i) {
    sendto(s, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    answer = ReadBytes(s, 1, 100);
  }
  return answer;
}

// True when the peer closed the connection within the time.
bool ClosedByPeer(int fd, int timeoutMs = 3000) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  uint8_t b;
  return recv(fd, &b, 1, 0) <= 0;
}

class NetSeriTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRequests();
    {
      std::lock_guard<std::mutex> lock(g_lock);
      g_connections.clear();
      g_deferred.clear();
    }
    NetSeriSetTimings({100, 100});
  }
  void TearDown() override {
    stop_.store(1);
    if (thread_.joinable()) thread_.join();
    SDKLinkReset();
    NetSeriSetTimings({});
  }
  void Start(const SDKCallbackTable& table) {
    SDKLinkSetTable(&table);
    thread_ = std::thread([this] { NetSeriRun(stop_); });
  }
  static SDKCallbackTable Table() {
    SDKCallbackTable t = {};
    t.ViscaPassthrough = Passthrough;
    return t;
  }
  // Command 144 as the SDK link stores it.
  static void Configure(int32_t enable, int32_t udp, int32_t tcpType, uint32_t address, int32_t port) {
    std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
    const int32_t words[5] = {enable, udp, tcpType, static_cast<int32_t>(address), port};
    memcpy(g_stNetSeri.s32Words, words, sizeof words);
    g_stNetSeri.s32Changed = 1;
  }
  // A TCP connection to the port once it listens, or -1.
  static int ConnectWhenListening(uint16_t port, int timeoutMs = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int fd = LoopbackConnect(port);
      if (fd >= 0) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::atomic<int> stop_{0};
  std::thread thread_;
};

TEST(ViscaStreamCutterTest, CutsAtTheTerminatorAndAtTheRequestLimit) {
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    std::vector<Bytes> requests;
    int pending;
  };
  const Bytes longRun(130, 0x01);
  const Case cases[] = {
      {"whole frame", {{0x81, 0x01, 0x06, 0x04, 0xFF}}, {{0x81, 0x01, 0x06, 0x04, 0xFF}}, 0},
      {"split frame", {{0x81, 0x01}, {0x06, 0x04, 0xFF}}, {{0x81, 0x01, 0x06, 0x04, 0xFF}}, 0},
      {"two frames, one segment",
       {{0x81, 0x09, 0x04, 0x47, 0xFF, 0x81, 0x01, 0x06, 0x04, 0xFF}},
       {{0x81, 0x09, 0x04, 0x47, 0xFF}, {0x81, 0x01, 0x06, 0x04, 0xFF}},
       0},
      {"frame and the start of the next", {{0x81, 0x01, 0x06, 0x04, 0xFF, 0x81, 0x09}}, {{0x81, 0x01, 0x06, 0x04, 0xFF}}, 2},
      {"prefix stays with its frame", {{0x00, 0x12, 0x81, 0x01, 0x06, 0x04, 0xFF}}, {{0x00, 0x12, 0x81, 0x01, 0x06, 0x04, 0xFF}}, 0},
      {"no terminator in 128 bytes", {longRun}, {Bytes(128, 0x01)}, 2},
  };
  for (const Case& c : cases) {
    ViscaStreamCutter cutter;
    std::vector<Bytes> got;
    for (const Bytes& s : c.segments) {
      cutter.Feed(s.data(), static_cast<int>(s.size()), [&](const uint8_t* r, int n) { got.emplace_back(r, r + n); });
    }
    EXPECT_EQ(c.requests, got) << c.name;
    EXPECT_EQ(c.pending, cutter.Pending()) << c.name;
  }
}

TEST_F(NetSeriTest, UdpRequestIsAnsweredInOneDatagramToItsSender) {
  uint16_t port = FreePort(SOCK_DGRAM);
  Start(Table());
  Configure(1, 1, 0, 0, port);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = LoopbackAddress(port);
  const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
  EXPECT_EQ(AnswerTo(home), UdpAnswerOnceOpen(s, port, home));
  // A datagram is one request, terminator or not, cut at 128 bytes.
  Bytes big(200, 0x81);
  sendto(s, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  sendto(s, home.data(), home.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  EXPECT_EQ(AnswerTo(home), ReadBytes(s, 1));
  std::vector<Bytes> requests = Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(Bytes(128, 0x81), requests[requests.size() - 2]);
  close(s);
}

// With more descriptors in use than select can watch, the port's sockets
// are numbered above FD_SETSIZE and are watched all the same.
TEST_F(NetSeriTest, SocketsNumberedAboveTheSelectLimitAreServed) {
  HighDescriptors high;
  ASSERT_TRUE(high.Ok());
  const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
  uint16_t udpPort = FreePort(SOCK_DGRAM);
  Start(Table());
  Configure(1, 1, 0, 0, udpPort);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(AnswerTo(home), UdpAnswerOnceOpen(s, udpPort, home));
  close(s);
  uint16_t tcpPort = FreePort(SOCK_STREAM);
  Configure(1, 0, 1, 0, tcpPort);
  int fd = ConnectWhenListening(tcpPort);
  ASSERT_GE(fd, 0);
  send(fd, home.data(), home.size(), 0);
  EXPECT_EQ(AnswerTo(home), ReadBytes(fd, 7));
  close(fd);
}

// A request the camera leaves unanswered holds the port for one wait: the
// rest of the same TCP segment, and the datagrams of the same sender queued
// behind it, are dropped rather than waited for one by one.
TEST_F(NetSeriTest, AnUnansweredRequestDropsTheRestOfItsSendersBurst) {
  SDKCallbackTable t = {};
  t.ViscaPassthrough = SlowPassthrough;
  const Bytes dead = {0x81, 0x99, 0xFF};
  const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
  Bytes burst;
  for (int i = 0; i < 20; ++i) burst.insert(burst.end(), dead.begin(), dead.end());
  uint16_t tcpPort = FreePort(SOCK_STREAM);
  Start(t);
  Configure(1, 0, 1, 0, tcpPort);
  int a = ConnectWhenListening(tcpPort);
  int b = ConnectWhenListening(tcpPort);
  ASSERT_GE(b, 0);
  send(b, home.data(), home.size(), 0);
  ASSERT_EQ(AnswerTo(home), ReadBytes(b, 7));  // both connections accepted
  ClearRequests();
  auto start = std::chrono::steady_clock::now();
  send(a, burst.data(), burst.size(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send(b, home.data(), home.size(), 0);
  EXPECT_EQ(AnswerTo(home), ReadBytes(b, 7, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20 * kUnansweredMs / 2));
  EXPECT_EQ((std::vector<Bytes>{dead, home}), Requests());
  // The next segment of that client is served again.
  send(a, home.data(), home.size(), 0);
  EXPECT_EQ(AnswerTo(home), ReadBytes(a, 7));
  close(a);
  close(b);

  uint16_t udpPort = FreePort(SOCK_DGRAM);
  Configure(1, 1, 0, 0, udpPort);
  int ua = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int ub = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = LoopbackAddress(udpPort);
  ASSERT_EQ(AnswerTo(home), UdpAnswerOnceOpen(ub, udpPort, home));
  ReadBytes(ub, 100, 300);  // answers to repeats
  ClearRequests();
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) sendto(ua, dead.data(), dead.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  sendto(ub, home.data(), home.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  EXPECT_EQ(AnswerTo(home), ReadBytes(ub, 7, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10 * kUnansweredMs / 2));
  EXPECT_EQ((std::vector<Bytes>{dead, home}), Requests());
  close(ua);
  close(ub);
}

TEST_F(NetSeriTest, TcpSegmentsGiveTheSameRequestsAsWholeFrames) {
  uint16_t port = FreePort(SOCK_STREAM);
  Start(Table());
  Configure(1, 0, 1, 0, port);
  const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
  const Bytes zoom = {0x81, 0x09, 0x04, 0x47, 0xFF};
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    std::vector<Bytes> frames;
  };
  const Case cases[] = {
      {"whole", {home}, {home}},
      {"split in two", {{0x81, 0x01, 0x06}, {0x04, 0xFF}}, {home}},
      {"two in one", {{0x81, 0x09, 0x04, 0x47, 0xFF, 0x81, 0x01, 0x06, 0x04, 0xFF}}, {zoom, home}},
      {"byte by byte", {{0x81}, {0x09}, {0x04}, {0x47}, {0xFF}}, {zoom}},
  };
  for (const Case& c : cases) {
    ClearRequests();
    int fd = ConnectWhenListening(port);
    ASSERT_GE(fd, 0) << c.name;
    for (const Bytes& s : c.segments) {
      ASSERT_EQ(static_cast<ssize_t>(s.size()), send(fd, s.data(), s.size(), 0));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // separate segments
    }
    Bytes expected;
    for (const Bytes& f : c.frames) {
      Bytes a = AnswerTo(f);
      expected.insert(expected.end(), a.begin(), a.end());
    }
    EXPECT_EQ(expected, ReadBytes(fd, expected.size())) << c.name;
    EXPECT_EQ(c.frames, Requests()) << c.name;
    close(fd);
  }
}

TEST_F(NetSeriTest, NinthTcpClientIsClosedAndALeavingClientFreesItsSlot) {
  uint16_t port = FreePort(SOCK_STREAM);
  Start(Table());
  Configure(1, 0, 1, 0, port);
  const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
  std::vector<int> clients;
  for (int i = 0; i < 8; ++i) {
    int fd = ConnectWhenListening(port);
    ASSERT_GE(fd, 0);
    // Answered: the camera holds this client in a slot.
    send(fd, home.data(), home.size(), 0);
    ASSERT_EQ(AnswerTo(home), ReadBytes(fd, 7)) << i;
    clients.push_back(fd);
  }
  int ninth = LoopbackConnect(port);
  ASSERT_GE(ninth, 0);
  EXPECT_TRUE(ClosedByPeer(ninth));
  close(ninth);
  close(clients[3]);
  // The slot comes free once the camera has seen the close: until then a
  // new client is closed at once, so try again until a deadline rather than
  // a number of times.
  Bytes answer;
  const auto deadline = std::chrono::steady_clock::now() + TestScaled(std::chrono::seconds(6));
  while (answer.empty() && std::chrono::steady_clock::now() < deadline) {
    int fd = LoopbackConnect(port);
    send(fd, home.data(), home.size(), MSG_NOSIGNAL);
    answer = ReadBytes(fd, 7, 300);
    if (answer.empty()) {
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      clients[3] = fd;
    }
  }
  EXPECT_EQ(AnswerTo(home), answer);
  for (int fd : clients) close(fd);
}

TEST_F(NetSeriTest, PortZeroClosesAndANewPortOpens) {
  uint16_t port = FreePort(SOCK_STREAM);
  Start(Table());
  Configure(1, 0, 1, 0, port);
  int fd = ConnectWhenListening(port);
  ASSERT_GE(fd, 0);
  Configure(1, 0, 1, 0, 0);
  EXPECT_TRUE(ClosedByPeer(fd));
  close(fd);
  auto refused = [&] {
    for (int i = 0; i < 50; ++i) {
      int c = LoopbackConnect(port);
      if (c < 0) return true;
      close(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(refused());
  // A port outside 1..65535 is refused like port 0; enabling again opens.
  Configure(1, 0, 1, 0, 65536 + port);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(refused());
  Configure(1, 0, 1, 0, port);
  fd = ConnectWhenListening(port);
  EXPECT_GE(fd, 0);
  close(fd);
}

TEST_F(NetSeriTest, ClientModeConnectsToTheControllerAndAnswersIt) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(0);
  socklen_t n = sizeof a;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, listen(listener, 1));
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  uint16_t port = ntohs(a.sin_port);
  SDKCallbackTable t = Table();
  t.NetSeriConnection = Connection;
  Start(t);
  // Without an address the client stays idle.
  Configure(1, 0, 0, 0, port);
  pollfd p = {listener, POLLIN, 0};
  EXPECT_EQ(0, poll(&p, 1, 400));
  Configure(1, 0, 0, 0x7F000001, port);
  ASSERT_EQ(1, poll(&p, 1, 3000));
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
  send(fd, home.data(), 3, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  send(fd, home.data() + 3, 2, 0);
  EXPECT_EQ(AnswerTo(home), ReadBytes(fd, 7));
  {
    std::lock_guard<std::mutex> lock(g_lock);
    EXPECT_EQ((std::vector<std::string>{"-1 0", "fd 0", "fd 5 request"}), g_connections);
  }
  // The controller goes: the camera connects again.
  close(fd);
  EXPECT_EQ(1, poll(&p, 1, 3000));
  close(listener);
}

TEST_F(NetSeriTest, DeferredAcknowledgementReachesTheUdpController) {
  uint16_t port = FreePort(SOCK_DGRAM);
  uint16_t ackPort = FreePort(SOCK_DGRAM);
  SdkLinkPorts ports;
  ports.u16NetSeri = ackPort;
  SDKLinkSetPorts(ports);
  SDKCallbackTable t = {};
  t.ViscaDeferred = Deferred;
  Start(t);
  Configure(1, 1, 0, 0, port);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in me = LoopbackAddress(0);
  socklen_t n = sizeof me;
  bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me);
  getsockname(s, reinterpret_cast<sockaddr*>(&me), &n);
  sockaddr_in to = LoopbackAddress(port);
  const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
  std::string expected = std::to_string(me.sin_addr.s_addr) + " " + std::to_string(me.sin_port) + " 5";
  bool seen = false;
  for (int i = 0; i < 30 && !seen; ++i) {
    sendto(s, home.data(), home.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(g_lock);
    seen = !g_deferred.empty();
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    ASSERT_FALSE(g_deferred.empty());
    EXPECT_EQ(expected, g_deferred[0]);
  }
  // The acknowledgement: 55 AA AA 55, tag 1 = address, tag 2 = port, data.
  Bytes ack = {0x55, 0xAA, 0xAA, 0x55};
  uint8_t tag[4];
  SdkPutLe32(tag, static_cast<int32_t>(me.sin_addr.s_addr));
  ack.insert(ack.end(), tag, tag + 4);
  SdkPutLe32(tag, me.sin_port);
  ack.insert(ack.end(), tag, tag + 4);
  const Bytes data = {0x90, 0x41, 0xFF};
  ack.insert(ack.end(), data.begin(), data.end());
  int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in ackTo = LoopbackAddress(ackPort);
  sendto(sender, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&ackTo), sizeof ackTo);
  EXPECT_EQ(data, ReadBytes(s, 3));
  close(sender);
  close(s);
}

}  // namespace
