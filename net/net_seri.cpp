// Network control port (net_seri.h).  One pass of a mode waits at most one
// poll timeout, so a settings change (the changed flag of the SDK link)
// is seen within it; a change always closes every socket and opens the
// chosen mode afresh.
#include "net/net_seri.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/sdk_link.h"

namespace {
std::atomic<int> g_s32RetryMs{5000};
std::atomic<int> g_s32SelectMs{2000};

constexpr int kClients = 8;
constexpr int kBacklog = 8;
constexpr int kAckMax = 512;
constexpr int kAckHeader = 12;
constexpr int kReplyMax = 512;
constexpr uint8_t kAckMark[4] = {0x55, 0xAA, 0xAA, 0x55};
// A reply that the socket does not take at once waits this long for room;
// then the connection is dropped rather than left with half a reply.
constexpr int kSendWaitMs = 2000;
constexpr int kClientRecvTimeoutS = 70;
constexpr int kClientSendTimeoutS = 10;

enum { WORD_ENABLE, WORD_UDP, WORD_TCP_TYPE, WORD_ADDRESS, WORD_PORT };

void CloseSocket(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The sockets one pass waits on, and which of them came back readable.  A
// poll set has no ceiling on descriptor numbers, so a port opened while many
// descriptors are in use is watched all the same.
class WaitSet {
 public:
  void Add(int fd) {
    if (fd >= 0 && count_ < kMax) fds_[count_++] = {fd, POLLIN, 0};
  }
  int Wait(int ms) {
    int n = poll(fds_, static_cast<nfds_t>(count_), ms);
    if (n < 0) count_ = 0;
    return n;
  }
  bool Readable(int fd) const {
    for (int i = 0; i < count_; ++i) {
      if (fds_[i].fd == fd && fd >= 0) return (fds_[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }
    return false;
  }

 private:
  static constexpr int kMax = 16;
  pollfd fds_[kMax] = {};
  int count_ = 0;
};

bool Again(int err) { return err == EINTR || err == EAGAIN || err == EWOULDBLOCK; }

// Sends all bytes on a non-blocking stream socket, waiting for room while
// the socket is full; false when the connection failed or stayed full.
bool SendAll(int fd, const uint8_t* data, int length) {
  while (length > 0) {
    ssize_t k = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (k > 0) {
      data += k;
      length -= static_cast<int>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, kSendWaitMs) > 0) continue;
    }
    return false;
  }
  return true;
}

// The keep-alive set-up of accepted clients and of the client socket.
void SetTcpOptions(int fd) {
  int one = 1, idle = 30, interval = 10, count = 3;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

sockaddr_in AnyAddress(uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  return a;
}

// A socket bound to any address and the port, with SO_REUSEADDR; -1 on
// failure (the socket closed).
int BoundSocket(int type, uint16_t port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = AnyAddress(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class Port {
 public:
  explicit Port(const std::atomic<int>& stop) : stop_(stop) {}
  void Run();

 private:
  bool Stopped() const { return stop_.load() != 0; }
  bool Changed() const {
    std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
    return g_stNetSeri.s32Changed != 0;
  }
  bool Go() const { return !Stopped() && !Changed(); }
  void Pause() const;
  void Reconfigure();
  void CloseAll();
  int Select(WaitSet* set, std::initializer_list<int> fds);
  uint16_t PortNumber() const { return static_cast<uint16_t>(words_[WORD_PORT]); }

  // The slot's answer to one request, its length (0: none); -1 when the
  // camera did not answer within its wait.
  int Answer(const uint8_t* request, int length, uint8_t* reply);
  // The requests of one TCP receive, in order, to the slot (or the deferred
  // slot) and their answers back on fd; false when the connection failed.
  // After a request the camera left unanswered the rest of the receive is
  // dropped, so that one segment holds the port for one wait at most.
  bool ServeRequests(int fd, ViscaStreamCutter* cutter, const uint8_t* bytes, int n, bool notify);
  void OpenAck();
  // A readable acknowledgement socket's datagram: its tags and the data
  // after them, or false when none came or it is not one.
  struct Ack {
    uint32_t tag1;
    uint32_t tag2;
    const uint8_t* data;
    int length;
  };
  bool TakeAck(const WaitSet& set, Ack* ack);

  void RunUdp();
  void RunTcpServer();
  void RunTcpClient();
  void ServeUdp();
  void DropQueuedFrom(const sockaddr_in& sender);
  // A readable accepted client; false when it was closed.
  bool ServeClient(int fd, ViscaStreamCutter* cutter);
  void ServeTcpClient();

  const std::atomic<int>& stop_;
  int32_t words_[5] = {};
  int udp_ = -1;
  int listen_ = -1;
  int client_ = -1;
  int ack_ = -1;
  int accepted_[kClients] = {-1, -1, -1, -1, -1, -1, -1, -1};
  ViscaStreamCutter cutters_[kClients];
  ViscaStreamCutter clientCutter_;
  uint8_t request_[kNetSeriRequestMax] = {};
  uint8_t reply_[kReplyMax] = {};
  uint8_t ack_buffer_[kAckMax] = {};
};

void Port::Pause() const {
  // In slices, so that a stop is seen soon.
  int left = g_s32RetryMs.load();
  while (left > 0 && !Stopped()) {
    int slice = std::min(left, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    left -= slice;
  }
}

void Port::Reconfigure() {
  {
    std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
    if (memcmp(words_, g_stNetSeri.s32Words, sizeof words_) != 0) memcpy(words_, g_stNetSeri.s32Words, sizeof words_);
    g_stNetSeri.s32Changed = 0;
  }
  printf("NetSeriThreadEntry enable=%d protocol=%d ip %08x port %d\n", words_[WORD_ENABLE], words_[WORD_UDP],
         static_cast<unsigned>(words_[WORD_ADDRESS]), words_[WORD_PORT]);
}

void Port::CloseAll() {
  if (listen_ >= 0) printf("ServerListenfd close %d\n", listen_);
  CloseSocket(&listen_);
  if (client_ >= 0) printf("TcpClientfd close %d\n", client_);
  CloseSocket(&client_);
  CloseSocket(&udp_);
  for (int i = 0; i < kClients; ++i) {
    if (accepted_[i] >= 0) printf("acceptfd[%d] close %d\n", i, accepted_[i]);
    CloseSocket(&accepted_[i]);
    cutters_[i].Reset();
  }
  clientCutter_.Reset();
}

int Port::Select(WaitSet* set, std::initializer_list<int> fds) {
  for (int fd : fds) set->Add(fd);
  set->Add(ack_);
  return set->Wait(g_s32SelectMs.load());
}

int Port::Answer(const uint8_t* request, int length, uint8_t* reply) {
  const SDKCallbackTable& t = SDKTable();
  if (t.ViscaPassthrough == nullptr) return 0;
  int n = 0;
  if (t.ViscaPassthrough(request, length, reply, &n) < 0 && n <= 0) return -1;
  return std::clamp(n, 0, kReplyMax);
}

bool Port::ServeRequests(int fd, ViscaStreamCutter* cutter, const uint8_t* bytes, int n, bool notify) {
  const SDKCallbackTable& t = SDKTable();
  bool alive = true;
  int dropped = 0;
  cutter->Feed(bytes, n, [&](const uint8_t* request, int length) {
    if (!alive) return;
    if (dropped > 0) {
      ++dropped;
      return;
    }
    if (notify && t.NetSeriConnection) t.NetSeriConnection(fd, 0, request, length);
    if (t.ViscaPassthrough == nullptr) {
      if (t.ViscaDeferred) t.ViscaDeferred(static_cast<uint32_t>(fd), 0, request, length);
      return;
    }
    int r = Answer(request, length, reply_);
    if (r < 0) dropped = 1;
    if (r > 0 && !SendAll(fd, reply_, r)) alive = false;
  });
  if (dropped > 1) {
    printf("NetSeri fd %d: request unanswered, %d more of the segment dropped\n", fd, dropped - 1);
  }
  if (dropped > 0) cutter->Reset();
  return alive;
}

void Port::OpenAck() {
  const SDKCallbackTable& t = SDKTable();
  if (t.ViscaPassthrough == nullptr && t.ViscaDeferred != nullptr) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a = AnyAddress(SDKLinkGetPorts().u16NetSeri);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) CloseSocket(&fd);
    }
    ack_ = fd;
  }
  printf("ackfd %d\n", ack_);
}

bool Port::TakeAck(const WaitSet& set, Ack* ack) {
  if (!set.Readable(ack_)) return false;
  ssize_t n = recvfrom(ack_, ack_buffer_, sizeof ack_buffer_, MSG_DONTWAIT, nullptr, nullptr);
  if (n <= kAckHeader || memcmp(ack_buffer_, kAckMark, sizeof kAckMark) != 0) return false;
  ack->tag1 = static_cast<uint32_t>(SdkGetLe32(ack_buffer_ + 4));
  ack->tag2 = static_cast<uint32_t>(SdkGetLe32(ack_buffer_ + 8));
  ack->data = ack_buffer_ + kAckHeader;
  ack->length = static_cast<int>(n) - kAckHeader;
  return true;
}

void Port::Run() {
  OpenAck();
  while (!Stopped()) {
    Reconfigure();
    CloseAll();
    // A port that is no TCP/UDP port closes the port, as port 0 does.
    if (words_[WORD_PORT] <= 0 || words_[WORD_PORT] > 65535) {
      if (words_[WORD_PORT] != 0) printf("NetSeriThreadEntry port %d refused\n", words_[WORD_PORT]);
      words_[WORD_ENABLE] = 0;
    }
    if (words_[WORD_ENABLE] == 0) {
      while (!Stopped()) {
        Pause();
        if (Changed()) break;
        CloseAll();
      }
      continue;
    }
    if (words_[WORD_UDP] != 0) {
      RunUdp();
    } else if (words_[WORD_TCP_TYPE] == 1) {
      RunTcpServer();
    } else {
      RunTcpClient();
    }
  }
  CloseAll();
  CloseSocket(&ack_);
}

// ---- UDP server ----

void Port::RunUdp() {
  while (Go()) {
    if (udp_ < 0) {
      udp_ = BoundSocket(SOCK_DGRAM, PortNumber());
      if (udp_ >= 0) {
        int flags = fcntl(udp_, F_GETFL, 0);
        if (flags < 0) {
          printf("fcntl F_GETFL fail: %s\n", strerror(errno));
        } else if (fcntl(udp_, F_SETFL, flags | O_NONBLOCK) < 0) {
          printf("fcntl F_SETFL fail: %s\n", strerror(errno));
        }
      }
      if (udp_ < 0) {
        Pause();
        continue;
      }
    }
    WaitSet set;
    if (Select(&set, {udp_}) <= 0) continue;
    if (set.Readable(udp_)) ServeUdp();
    Ack ack;
    if (TakeAck(set, &ack) && ack.tag2 != 0 && udp_ >= 0) {
      sockaddr_in to = {};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = ack.tag1;
      to.sin_port = static_cast<uint16_t>(ack.tag2);
      sendto(udp_, ack.data, static_cast<size_t>(ack.length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
}

void Port::ServeUdp() {
  sockaddr_in from = {};
  socklen_t fromLength = sizeof from;
  ssize_t n = recvfrom(udp_, request_, sizeof request_, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if ((n < 0 && !Again(errno)) || n == 0) {
    printf("Udpfd close %d\n", udp_);
    CloseSocket(&udp_);
    return;
  }
  if (n < 0) return;
  const SDKCallbackTable& t = SDKTable();
  if (t.ViscaPassthrough == nullptr) {
    if (t.ViscaDeferred) t.ViscaDeferred(from.sin_addr.s_addr, from.sin_port, request_, static_cast<int>(n));
    return;
  }
  int r = Answer(request_, static_cast<int>(n), reply_);
  if (r > 0) sendto(udp_, reply_, static_cast<size_t>(r), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
  if (r < 0) DropQueuedFrom(from);
}

// After a request the camera left unanswered, the datagrams of the same
// sender that wait at the head of the queue are dropped: a burst of them
// holds the port for one wait, not one wait each.
void Port::DropQueuedFrom(const sockaddr_in& sender) {
  int dropped = 0;
  for (;;) {
    sockaddr_in next = {};
    socklen_t length = sizeof next;
    uint8_t byte;
    if (recvfrom(udp_, &byte, 1, MSG_PEEK | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&next), &length) < 0) break;
    if (next.sin_addr.s_addr != sender.sin_addr.s_addr || next.sin_port != sender.sin_port) break;
    if (recv(udp_, &byte, 1, MSG_DONTWAIT) < 0) break;
    ++dropped;
  }
  if (dropped > 0) printf("NetSeri: request unanswered, %d more from its sender dropped\n", dropped);
}

// ---- TCP server ----

void Port::RunTcpServer() {
  while (Go()) {
    if (listen_ < 0) {
      listen_ = BoundSocket(SOCK_STREAM, PortNumber());
      if (listen_ >= 0 && listen(listen_, kBacklog) != 0) CloseSocket(&listen_);
      if (listen_ < 0) {
        Pause();
        continue;
      }
    }
    WaitSet set;
    if (Select(&set, {listen_, accepted_[0], accepted_[1], accepted_[2], accepted_[3], accepted_[4], accepted_[5],
                      accepted_[6], accepted_[7]}) <= 0) {
      continue;
    }
    if (set.Readable(listen_)) {
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      printf("Server ServerListenfd %d Accept %d\n", fd, listen_);
      int* free = std::find(std::begin(accepted_), std::end(accepted_), -1);
      if (free == std::end(accepted_)) {
        close(fd);  // all eight slots taken
      } else {
        *free = fd;
        cutters_[free - accepted_].Reset();
        SetTcpOptions(fd);
      }
      continue;  // nothing else in this pass
    }
    for (int i = 0; i < kClients; ++i) {
      if (!set.Readable(accepted_[i])) continue;
      if (!ServeClient(accepted_[i], &cutters_[i])) {
        CloseSocket(&accepted_[i]);
        cutters_[i].Reset();
      }
    }
    Ack ack;
    if (!TakeAck(set, &ack)) continue;
    for (int i = 0; i < kClients; ++i) {
      if (accepted_[i] < 0 || static_cast<uint32_t>(accepted_[i]) != ack.tag1) continue;
      if (!SendAll(accepted_[i], ack.data, ack.length)) {
        printf("Server Accept close %d\n", accepted_[i]);
        CloseSocket(&accepted_[i]);
        cutters_[i].Reset();
      }
    }
  }
}

bool Port::ServeClient(int fd, ViscaStreamCutter* cutter) {
  uint8_t bytes[kNetSeriRequestMax];
  ssize_t n = recv(fd, bytes, sizeof bytes, 0);
  if ((n < 0 && !Again(errno)) || n == 0) {
    printf("Server Accept close %d\n", fd);
    return false;
  }
  if (n < 0) return true;
  if (ServeRequests(fd, cutter, bytes, static_cast<int>(n), false)) return true;
  printf("Server Accept close %d\n", fd);
  return false;
}

// ---- TCP client ----

void Port::RunTcpClient() {
  const SDKCallbackTable& t = SDKTable();
  while (Go()) {
    uint32_t address = static_cast<uint32_t>(words_[WORD_ADDRESS]);
    if (address == 0) {
      Pause();
      continue;
    }
    if (client_ < 0) {
      if (t.NetSeriConnection) t.NetSeriConnection(-1, 0, nullptr, 0);
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        printf("create sock failed !!!!!\n");
        Pause();
        continue;
      }
      timeval rcv = {kClientRecvTimeoutS, 0}, snd = {kClientSendTimeoutS, 0};
      bool ok = true;
      if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0) {
        printf("set recvtimeout failed !!!\n");
        ok = false;
      } else if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) != 0) {
        printf("set sendtimeout failed !!!\n");
        ok = false;
      }
      sockaddr_in to = {};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(address);
      to.sin_port = htons(PortNumber());
      if (ok && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &to.sin_addr, dotted, sizeof dotted);
        printf("connect failed    IP:%s port:%d\n", dotted, PortNumber());
        ok = false;
      }
      if (!ok) {
        close(fd);
        Pause();
        continue;
      }
      SetTcpOptions(fd);
      client_ = fd;
      clientCutter_.Reset();
      if (t.NetSeriConnection) t.NetSeriConnection(fd, 0, nullptr, 0);
    }
    WaitSet set;
    if (Select(&set, {client_}) <= 0) continue;
    if (set.Readable(client_)) ServeTcpClient();
    Ack ack;
    if (TakeAck(set, &ack) && client_ >= 0 && ack.tag1 == static_cast<uint32_t>(client_) &&
        !SendAll(client_, ack.data, ack.length)) {
      printf("TcpClientfd close %d\n", client_);
      CloseSocket(&client_);
    }
  }
}

void Port::ServeTcpClient() {
  uint8_t bytes[kNetSeriRequestMax];
  ssize_t n = recv(client_, bytes, sizeof bytes, 0);
  if ((n < 0 && !Again(errno)) || n == 0) {
    printf("TcpClientfd close %d\n", client_);
    CloseSocket(&client_);
    return;
  }
  if (n < 0) return;
  if (!ServeRequests(client_, &clientCutter_, bytes, static_cast<int>(n), true)) {
    printf("TcpClientfd close %d\n", client_);
    CloseSocket(&client_);
  }
}
}  // namespace

void NetSeriSetTimings(const NetSeriTimings& timings) {
  g_s32RetryMs.store(timings.s32RetryMs);
  g_s32SelectMs.store(timings.s32SelectMs);
}

void NetSeriRun(const std::atomic<int>& stop) {
  Port port(stop);
  port.Run();
}

void NetSeriThreadEntry() {
  static const std::atomic<int> never{0};
  NetSeriRun(never);
}
