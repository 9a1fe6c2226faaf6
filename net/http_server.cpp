// The server thread of port 86: listening, accepting, reading every request,
// the RTSP replies of the tunnel, snapshots and the MJPEG side.  The RTP side
// is net/rtsp_tunnel.cpp.
#include "net/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/ptz_net.h"

// The one server the free functions at the end of the file use.
HttpServer g_HttpServer;

namespace {
// Atomic so the handler can be set from another thread while ServeSnapshot loads it without the
// server lock.
std::atomic<HttpSnapshotFn> g_snapshotFn{nullptr};
std::mutex g_startOpsLock;
// Read only through StartOps, which copies the whole set under its lock so a caller never sees
// half of an update.
HttpStartOps g_startOps = {};

HttpStartOps StartOps() {
  std::lock_guard<std::mutex> lock(g_startOpsLock);
  return g_startOps;
}

constexpr int kListenBacklog = 6;
constexpr int kListenRecvBuffer = 131072;
constexpr int kClientSendBuffer = 524288;
constexpr int kPollTimeoutMs = 2000;
constexpr size_t kThreadStack = 512 * 1024;
// Consecutive stalls SendAll accepts after some progress, each followed by a 1 µs sleep.
constexpr int kSendAllRetries = 9998;
// Sent in every Session header with the channel number appended.
const char kSession[] = "14379057221";
// Named in the MJPEG header and sent before every part.
const char kMjpegBoundary[] = "--corvelund";

// Logs and returns false on failure; the caller closes the descriptor.
bool SetNonBlocking(int fd, const char* where) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    printf("*%s*: fcntl(%d, F_GETFL) failed\n", where, fd);
    return false;
  }
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    printf("*%s*: fcntl(%d, F_SETFL, %d) failed\n", where, fd, flags | O_NONBLOCK);
    return false;
  }
  return true;
}

bool SetIntOption(int fd, int level, int name, int value, const char* failure) {
  if (setsockopt(fd, level, name, &value, sizeof value) == 0) return true;
  printf("%s\n", failure);
  return false;
}

void LogSendFailure(int fd) {
  int e = errno;
  printf("Send Data failed to socked %d, err=%d(%s)\n", fd, e, strerror(e));
}

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic milliseconds, tv_sec * 1000 plus nanoseconds / 1000000, so setting the wall clock
  // never moves idle times.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A connection that has not sent a request the server serves.
bool Idle(const ClientInfo* c) { return c->kind == HTTP_KIND_NONE && c->post == 0; }

// compare_exchange_weak reloads v when another thread changed the count, and the loop stops at 0,
// so concurrent decrements never take it below zero.
void DecrementNotBelowZero(std::atomic<int32_t>& count) {
  int32_t v = count.load();
  while (v > 0 && !count.compare_exchange_weak(v, v - 1)) {
  }
}
}  // namespace

// -1 in m_wake marks that no pipe exists; Stop and WakeLocked check it before using the pipe.
HttpServer::HttpServer()
    : m_chLocalIP{},
      m_paramSets{},
      m_listenSocket(-1),
      m_wake{-1, -1},
      m_thread(),
      m_threadRunning(false),
      m_quit(false),
      m_rtpSeq(0),
      m_rtspViewers{},
      m_mjpegViewers{} {}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Start(int port) {
  // Starting again first stops the thread and closes every connection of the previous start.
  Stop();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    printf("socket error:%m\n");
    return -1;
  }
  // Closes only the new socket; later failure paths undo the pipe and members themselves before
  // calling it.
  auto fail = [fd]() {
    close(fd);
    return -1;
  };
  // Non-blocking, so accept4 returns EAGAIN instead of blocking when a connection went away
  // between poll and accept.
  if (!SetNonBlocking(fd, "http_server")) return fail();
  if (!SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "*http_server*: setsockopt SO_REUSEADDR failed")) return fail();
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    printf("bind error:%m\n");
    return fail();
  }
  int size = 0;
  socklen_t len = sizeof size;
  // The size read here is only checked for failure; it is overwritten below.
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len) < 0) printf("*Initialize*: Get socket buffer size failed\n");
  size = kListenRecvBuffer;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) < 0) {
    printf("*Initialize*: Set socket recv buffer size(%d) failed\n", size);
    return fail();
  }
  if (listen(fd, kListenBacklog) < 0) {
    printf("listen error:%m\n");
    return fail();
  }
  // The pipe wakes the poll in Run for Stop, SetLimits and WakeLocked; non-blocking so a full pipe
  // never blocks a writer and the drain loop in Run ends.
  if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
    printf("create accept thread failed\n");
    return fail();
  }
  // Stored before the thread starts, so Run's first pass already watches it.
  m_listenSocket = fd;
  m_quit.store(false);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kThreadStack);
  int rc = pthread_create(&m_thread, &attr, RunEntry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    printf("create accept thread failed\n");
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
    // Cleared first so a later Stop does not close the socket that fail() closes.
    m_listenSocket = -1;
    return fail();
  }
  m_threadRunning = true;
  return 0;
}

void HttpServer::Stop() {
  // The thread ends at its next wake-up; it is never cancelled, so it never
  // leaves the server lock held.
  if (m_threadRunning) {
    // The flag is set before the wake byte, so the woken thread sees it at the check right after
    // poll.
    m_quit.store(true);
    if (write(m_wake[1], "q", 1) < 0) {
      // The thread still sees the flag within one poll period.
    }
    pthread_join(m_thread, nullptr);
    m_threadRunning = false;
  }
  // Closed only after the join, so the thread never polls a closed descriptor.
  if (m_listenSocket >= 0) {
    close(m_listenSocket);
    m_listenSocket = -1;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  // Under the lock: the frame side's wake-ups never write to a closed pipe.
  for (int& w : m_wake) {
    if (w >= 0) close(w);
    w = -1;
  }
  CloseAllLocked();
  // Calls queued by earlier closes are dropped without running.
  m_pending.clear();
}

// The port actually bound, which differs from the one given when Start was given 0.
int HttpServer::Port() const {
  if (m_listenSocket < 0) return -1;
  sockaddr_in addr = {};
  socklen_t len = sizeof addr;
  if (getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return -1;
  return ntohs(addr.sin_port);
}

void* HttpServer::RunEntry(void* self) {
  pthread_setname_np(pthread_self(), "http_server");
  static_cast<HttpServer*>(self)->Run();
  return nullptr;
}

// The server thread: one poll over the listening socket and every
// connection; a pass that accepts does nothing else.  While accepting is
// paused (no descriptor left) the listening socket is not watched, and the
// open connections are served all the same.
void HttpServer::Run() {
  std::vector<pollfd> fds;
  while (!m_quit.load()) {
    int64_t now = MonotonicMs();
    const bool paused = m_acceptPausedUntilMs > now;
    // At most 2 s and at most the idle time-out, so CloseIdle runs in time; while accepting is
    // paused, also no later than the pause's end.
    int timeout = std::min(kPollTimeoutMs, m_idleTimeoutMs.load());
    if (paused) timeout = static_cast<int>(std::min<int64_t>(timeout, m_acceptPausedUntilMs - now));
    fds.clear();
    fds.push_back({m_wake[0], POLLIN, 0});
    // A negative descriptor makes poll ignore the entry.
    fds.push_back({paused ? -1 : m_listenSocket, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (const auto& entry : m_clients) {
        // POLLOUT only for connections with queued bytes; asking it of every connection would make
        // poll return at once on each pass.
        const short events = m_unsent.count(entry.first) != 0 ? POLLIN | POLLOUT : POLLIN;
        fds.push_back({entry.first, events, 0});
      }
    }
    // At least 1 ms: a time-out limit of 0 or less would otherwise poll without waiting, or wait
    // forever for -1.
    int n = poll(fds.data(), fds.size(), std::max(timeout, 1));
    if (n < 0) {
      if (errno != EINTR) printf("select error:%m\n");
      continue;
    }
    if (m_quit.load()) break;
    // Runs on every pass, time-outs included, before any new data is read.
    CloseIdle(MonotonicMs());
    if (fds[0].revents != 0) {
      char drain[16];
      // All wake bytes are read at once; the non-blocking pipe ends the loop with -1 when it is
      // empty.
      while (read(m_wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[1].revents != 0) {
      OnAccept();
      // The connections of this pass are not served; poll reports their readiness again on the
      // next pass.
      continue;
    }
    // In socket order, as the map holds them; a connection closed since the
    // poll (by the frame side) is no longer in the map and is skipped.
    for (size_t i = 2; i < fds.size(); ++i) {
      // Queued bytes are flushed before the read, so replies the read produces can often go out at
      // once; error and hang-up events fall to OnReadable, whose recv then closes the connection.
      if ((fds[i].revents & POLLOUT) != 0) OnWritable(fds[i].fd);
      if ((fds[i].revents & ~POLLOUT) != 0) OnReadable(fds[i].fd);
    }
  }
}

void HttpServer::OnAccept() {
  sockaddr_in peer = {};
  socklen_t len = sizeof peer;
  int fd = accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors: the connection stays in the backlog.
    if (errno == EMFILE || errno == ENFILE) {
      // The connection waits in the backlog; accepting resumes after a
      // pause (one line per episode, not one per pass).
      if (!m_acceptPaused) printf("accept paused: %m, %zu connections open\n", ConnectionCount());
      m_acceptPaused = true;
      // Run does not watch the listening socket until this time, so the waiting connection does
      // not wake every poll.
      m_acceptPausedUntilMs = MonotonicMs() + kHttpAcceptPauseMs;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      printf("accept error:%m\n");
    }
    return;
  }
  // A successful accept ends the episode, so the next one logs again.
  m_acceptPaused = false;
  AddConnection(fd);
}

bool HttpServer::MakeRoomLocked() {
  // Below the limit nothing is closed. At the limit the idle connection accepted earliest is
  // closed: of four open with idle ones accepted at 100 ms and 300 ms, the one at 100 ms goes.
  // With no idle connection the new one is refused.
  if (m_clients.size() < static_cast<size_t>(m_maxConnections.load())) return true;
  auto oldest = m_clients.end();
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (Idle(it->second) && (oldest == m_clients.end() || it->second->acceptedMs < oldest->second->acceptedMs)) {
      oldest = it;
    }
  }
  if (oldest == m_clients.end()) return false;
  printf("connection %d closed: idle, %zu connections open\n", oldest->first, m_clients.size());
  CloseLocked(oldest);
  return true;
}

void HttpServer::CloseIdle(int64_t nowMs) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Read once so every connection of this pass is measured against the same limit.
    const int64_t limit = m_idleTimeoutMs.load();
    for (auto it = m_clients.begin(); it != m_clients.end();) {
      // Taken before CloseLocked erases the entry, which would invalidate it.
      auto next = std::next(it);
      if (Idle(it->second) && nowMs - it->second->acceptedMs >= limit) {
        printf("connection %d closed: no request in %lld ms\n", it->first, static_cast<long long>(limit));
        CloseLocked(it);
      }
      it = next;
    }
  }
  // After the lock is released, so stop calls queued by CloseLocked can call back into the server.
  RunPendingCalls();
}

void HttpServer::SetLimits(int maxConnections, int idleTimeoutMs) {
  m_maxConnections.store(maxConnections);
  // Atomic members, read by Run at its next pass.
  m_idleTimeoutMs.store(idleTimeoutMs);
  // Seen by the server thread at its next wake-up.
  if (m_wake[1] >= 0 && write(m_wake[1], "l", 1) < 0) {
    // The thread sees them within one poll period anyway.
  }
}

int HttpServer::AddConnection(int fd) {
  // A caller's stream socket of another family (a socket pair) has no TCP
  // options to set.
  int protocol = 0;
  socklen_t protocolLength = sizeof protocol;
  // A failing SO_PROTOCOL query counts as TCP, so TCP_NODELAY is still tried.
  const bool tcp = getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &protocolLength) != 0 || protocol == IPPROTO_TCP;
  // Any option that cannot be set closes the descriptor before a record exists.
  if (!SetNonBlocking(fd, "OnAccept") ||
      (tcp && !SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1, "*CNetSocketBase*: setsockopt(TCP_NODELAY) failed")) ||
      !SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1, "*CNetSocketBase*: setsockopt(SO_KEEPALIVE) failed") ||
      !SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, kClientSendBuffer, "*CNetSocketBase*: setsockopt(SO_SNDBUF) failed")) {
    close(fd);
    return -1;
  }
  // calloc zeroes the record: kind HTTP_KIND_NONE, state HTTP_STATE_NEW, post 0, channel 0, an
  // empty cookie and no partner.
  auto* client = static_cast<ClientInfo*>(calloc(1, sizeof(ClientInfo)));
  if (client == nullptr) {
    close(fd);
    return -1;
  }
  client->socket = fd;
  client->accepted = 1;
  // Starts the idle clock and orders eviction in MakeRoomLocked.
  client->acceptedMs = MonotonicMs();
  std::lock_guard<std::mutex> lock(m_lock);
  // Room is made under the same lock as the insertion, so the count never passes the limit.
  if (!MakeRoomLocked()) {
    printf("connection %d refused: %zu connections serving\n", fd, m_clients.size());
    close(fd);
    free(client);
    return -1;
  }
  m_clients[fd] = client;
  printf("connect ok pClientInfo->socket =%d\n", fd);
  return 0;
}

void HttpServer::OnReadable(int fd) {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    auto it = m_clients.find(fd);
    if (it == m_clients.end()) return;
    // One byte short of the buffer: the text always ends in a NUL.
    char buffer[kHttpRecvBuffer] = {};
    // A request longer than 4095 bytes arrives as more than one segment, each handled on its own.
    ssize_t n = recv(fd, buffer, kHttpRecvMax, 0);
    // A spurious readiness closes nothing.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // 0 means the peer closed; any other error also closes.
    if (n <= 0) {
      printf("recv error !!! ");
      CloseLocked(it);
    } else {
      // The lock is passed on so a snapshot can release it.
      HandleSegment(lock, it->second, buffer, static_cast<int>(n));
    }
  }
  // Queued start and stop calls run without the lock, so they may call PushMjpeg or HandleData,
  // which take it.
  RunPendingCalls();
}

// Feeds bytes from a caller through the same path as a receive on fd, cut to 4095 bytes.
void HttpServer::HandleData(int fd, const char* data, int length) {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    auto it = m_clients.find(fd);
    if (it == m_clients.end() || length <= 0) return;
    char buffer[kHttpRecvBuffer] = {};
    if (length > kHttpRecvMax) length = kHttpRecvMax;
    memcpy(buffer, data, static_cast<size_t>(length));
    HandleSegment(lock, it->second, buffer, length);
  }
  RunPendingCalls();
}

size_t HttpServer::ConnectionCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_clients.size();
}

// One received segment; the server lock is held (and released only while a
// snapshot is taken, with the connection already out of the map).
void HttpServer::HandleSegment(std::unique_lock<std::mutex>& lock, ClientInfo* client, const char* data,
                               int length) {
  // Once a connection is a tunnel POST, every later segment is tunnelled RTSP data.
  if (client->post != 0) {
    HandleRtspRequest(client, data, length);
    return;
  }
  // Kept before ParseRequest overwrites the channel, so the right viewer count is lowered.
  const int oldChannel = client->channel;
  const bool wasPlaying = client->kind == HTTP_KIND_TUNNEL_GET && client->state == HTTP_STATE_PLAYING;
  const int kind = ParseRequest(data, client);
  // A playing connection that asks for something new stops playing; its
  // count goes with it.
  if (wasPlaying && (kind == HTTP_KIND_TUNNEL_GET || kind == HTTP_KIND_SNAPSHOT || kind == HTTP_KIND_MJPEG)) {
    if (oldChannel >= 0 && oldChannel < kRtspStreams) DecrementNotBelowZero(m_rtspViewers[oldChannel]);
    client->state = HTTP_STATE_NEW;
  }
  switch (kind) {
    case HTTP_KIND_TUNNEL_GET:
      client->kind = HTTP_KIND_TUNNEL_GET;
      client->state = HTTP_STATE_GET_ANSWERED;
      ReplyTunnelGet(client);
      break;
    case HTTP_KIND_TUNNEL_POST: {
      client->kind = HTTP_KIND_TUNNEL_POST;
      client->post = 1;
      // The tunnelled data may follow the POST headers in the same segment; without a match the
      // next segments carry it.
      int start = TunnelDataStart(data);
      if (start >= 0) HandleRtspRequest(client, data + start, length - start);
      break;
    }
    case HTTP_KIND_SNAPSHOT: {
      client->kind = HTTP_KIND_SNAPSHOT;
      auto it = m_clients.find(client->socket);
      // Without a handler the connection is closed at once.
      if (g_snapshotFn.load() == nullptr) {
        CloseLocked(it);
        break;
      }
      // Out of the map before the lock is released: the frame side never
      // sees a record that is being served and freed.
      m_clients.erase(it);
      m_unsent.erase(client->socket);
      // ServeSnapshot closes and frees the record, so nothing after the relock uses client.
      lock.unlock();
      ServeSnapshot(client);
      lock.lock();
      break;
    }
    case HTTP_KIND_MJPEG:
      client->kind = HTTP_KIND_MJPEG;
      if (StartOps().startMjpeg == nullptr) {
        CloseLocked(m_clients.find(client->socket));
      } else {
        StartMjpeg(client);
      }
      break;
    default:
      break;  // not served; the connection stays open
  }
}

// The first GET connection in socket order with the same cookie; POST connections are skipped.
ClientInfo* HttpServer::FindPartner(const ClientInfo* post) {
  for (const auto& entry : m_clients) {
    ClientInfo* c = entry.second;
    if (c->post == 0 && c->kind == HTTP_KIND_TUNNEL_GET && strcmp(c->cookie, post->cookie) == 0) return c;
  }
  return nullptr;
}

void HttpServer::HandleRtspRequest(ClientInfo* client, const char* data, int length) {
  char text[4096];
  int32_t cseq = 0;
  int method = ParseTunnelRequest(data, length, text, sizeof text, &cseq);
  // Looked up for every request, so a GET closed since the last one is never used; stored even
  // when the request is dropped below.
  ClientInfo* partner = FindPartner(client);
  client->partner = partner;
  // No readable CSeq: the request is dropped without a reply.
  if (method < 0) return;
  client->cseq = cseq;
  if (partner == nullptr) return;
  // Replies go on the GET connection and carry the CSeq there.
  partner->cseq = cseq;
  const int ch = partner->channel;
  // The channel must index m_paramSets and the viewer counts; DESCRIBE of an unknown channel gets
  // no reply.
  const bool known = ch >= 0 && ch < kRtspStreams;
  char reply[512];
  int n = 0;
  switch (method) {
    case RTSP_METHOD_OPTIONS:
      n = snprintf(reply, sizeof reply,
                   "RTSP/1.0 200 OK\r\nCSeq: %d\r\nPublic: OPTIONS, DESCRIBE, PLAY, PAUSE, SETUP, TEARDOWN\r\n\r\n",
                   partner->cseq);
      break;
    case RTSP_METHOD_DESCRIBE:
      if (known) ReplyDescribe(partner);
      return;
    case RTSP_METHOD_SETUP:
      n = snprintf(reply, sizeof reply,
                   "RTSP/1.0 200 OK\r\nCSeq: %d\r\n"
                   "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=%x;mode=\"PLAY\"\r\n"
                   "Session: %s%d\r\n\r\n",
                   partner->cseq, kRtpSsrc, kSession, ch);
      break;
    case RTSP_METHOD_PAUSE:
    case RTSP_METHOD_PLAY:
    case RTSP_METHOD_TEARDOWN:
      n = snprintf(reply, sizeof reply, "RTSP/1.0 200 OK\r\nCSeq: %d\r\nSession: %s%d\r\n\r\n", partner->cseq,
                   kSession, ch);
      break;
    default:
      return;
  }
  // The reply may drop the partner (short send): keep what follows from it.
  const int fd = partner->socket;
  const int oldState = partner->state;
  Reply(partner, reply, n);
  if (m_clients.find(fd) == m_clients.end()) return;
  if (method == RTSP_METHOD_PLAY) {
    partner->state = HTTP_STATE_PLAYING;
    // A second PLAY of a playing connection does not count it twice.
    if (known && oldState != HTTP_STATE_PLAYING) m_rtspViewers[ch].fetch_add(1);
    HttpStartOps ops = StartOps();
    // Queued, not called: RunPendingCalls runs them after the lock is released, audio first, then
    // video with the channel.
    if (ops.startAudio != nullptr) m_pending.push_back({ops.startAudio, nullptr, 0});
    if (ops.startVideo != nullptr) m_pending.push_back({nullptr, ops.startVideo, ch});
  } else if (method == RTSP_METHOD_TEARDOWN) {
    if (known && oldState == HTTP_STATE_PLAYING) DecrementNotBelowZero(m_rtspViewers[ch]);
    partner->state = HTTP_STATE_TORN_DOWN;
  }
}

// A reply on the GET connection goes behind the RTP bytes still waiting
// there, so it never lands inside a packet.
void HttpServer::Reply(ClientInfo* partner, const char* text, int length) {
  iovec v = {const_cast<char*>(text), static_cast<size_t>(length)};
  // The CSeq is advanced only when the reply went out or was queued; on a drop the record is
  // already freed.
  if (SendOrKeepLocked(partner->socket, &v, 1, v.iov_len)) partner->cseq++;
}

void HttpServer::ReplyTunnelGet(ClientInfo* client) {
  static const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
  iovec v = {const_cast<char*>(kReply), sizeof kReply - 1};
  // A drop closes the connection inside SendOrKeepLocked, so the result needs no check.
  SendOrKeepLocked(client->socket, &v, 1, v.iov_len);
}

// Returns true when all length bytes were sent or the rest queued, false only after the connection
// was closed and freed.
bool HttpServer::SendOrKeepLocked(int fd, const iovec* iov, size_t count, size_t length) {
  auto drop = [&](const char* why, size_t bytes) {
    printf("send to socket %d %s (%zu bytes): dropped\n", fd, why, bytes);
    CloseLocked(m_clients.find(fd));
    return false;
  };
  size_t sent = 0;
  // With bytes already queued these go out first; if some remain, all new bytes are queued behind
  // them, so order on the socket is kept.
  bool waiting = m_unsent.count(fd) != 0;
  if (waiting) {
    const int64_t left = FlushUnsentLocked(fd);
    if (left < 0) return drop("failed", length);
    waiting = left > 0;
  }
  for (size_t at = 0; !waiting && at < count;) {
    // sendmsg takes at most IOV_MAX vectors at a time.
    const size_t n = std::min<size_t>(count - at, IOV_MAX);
    size_t want = 0;
    for (size_t i = at; i < at + n; ++i) want += iov[i].iov_len;
    msghdr msg = {};
    msg.msg_iov = const_cast<iovec*>(iov + at);
    msg.msg_iovlen = n;
    const ssize_t r = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return drop("failed", length);
    if (r > 0) sent += static_cast<size_t>(r);
    // A short send or a full socket ends sending; what is left is queued.
    if (r < 0 || static_cast<size_t>(r) < want) break;
    at += n;
  }
  if (sent == length) return true;
  Unsent& u = m_unsent[fd];
  const size_t rest = length - sent;
  // The bytes still waiting plus the rest may not pass kRtpUnsentMax; a connection that would is
  // dropped.
  if (u.bytes.size() - u.sent + rest > static_cast<size_t>(kRtpUnsentMax)) return drop("fell behind", rest);
  // The sent front of the queue is removed before appending, so only waiting bytes count toward
  // the size.
  if (u.sent > 0) {
    u.bytes.erase(u.bytes.begin(), u.bytes.begin() + static_cast<std::ptrdiff_t>(u.sent));
    u.sent = 0;
  }
  const bool first = u.bytes.empty();
  // Skips the bytes already sent across the vectors: vectors of 12 and 1400 bytes with 500 sent
  // skip the first and queue the second from byte 488.
  size_t skip = sent;
  for (size_t i = 0; i < count; ++i) {
    const auto* p = static_cast<const uint8_t*>(iov[i].iov_base);
    const size_t n = iov[i].iov_len;
    if (skip >= n) {
      skip -= n;
      continue;
    }
    u.bytes.insert(u.bytes.end(), p + skip, p + n);
    skip = 0;
  }
  // Only a queue that was empty needs a wake-up: Run rebuilds its poll list and adds POLLOUT for
  // the connection.
  if (first) WakeLocked();
  return true;
}

// Returns the bytes left (0 when nothing was queued or all went out, the entry then erased), or -1
// on a send error.
int64_t HttpServer::FlushUnsentLocked(int fd) {
  auto it = m_unsent.find(fd);
  if (it == m_unsent.end()) return 0;
  Unsent& u = it->second;
  while (u.sent < u.bytes.size()) {
    const size_t want = u.bytes.size() - u.sent;
    const ssize_t r = send(fd, u.bytes.data() + u.sent, want, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (r > 0) u.sent += static_cast<size_t>(r);
    if (r < 0 || static_cast<size_t>(r) < want) break;
  }
  const int64_t left = static_cast<int64_t>(u.bytes.size() - u.sent);
  if (left == 0) m_unsent.erase(it);
  return left;
}

void HttpServer::OnWritable(int fd) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_clients.find(fd);
    // Only a send error closes; bytes still waiting just wait for the next POLLOUT.
    if (it == m_clients.end() || FlushUnsentLocked(fd) >= 0) return;
    printf("send to socket %d failed: dropped\n", fd);
    CloseLocked(it);
  }
  RunPendingCalls();
}

void HttpServer::WakeLocked() {
  if (m_wake[1] >= 0 && write(m_wake[1], "w", 1) < 0) {
    // A wake-up is already pending (the pipe is full) or the server thread
    // is not running: the next poll sees the connection anyway.
  }
}

void HttpServer::ReplyDescribe(ClientInfo* partner) {
  const char* ip = GetLocalIp();
  // The caller has checked that the channel is 0..kRtspStreams - 1.
  const RtspParamSets& ps = m_paramSets[partner->channel];
  char sdp[2048];
  // The parameter sets and profile of the channel go into the fmtp line; Content-length below is
  // this SDP's length.
  int sdpLength = snprintf(sdp, sizeof sdp,
                           "v=0\r\n"
                           "o=- 1520228689116835 1520228689116835 IN IP4 %s\r\n"
                           "s=Media Presentation\r\n"
                           "e=NONE\r\n"
                           "b=AS:5100\r\n"
                           "t=0 0\r\n"
                           "a=control:rtsp://%s:%d/%s\r\n"
                           "m=video 0 RTP/AVP 96\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=control:rtsp://%s:%d/%s/trackID=1\r\n"
                           "a=rtpmap:96 H264/90000\r\n"
                           "a=fmtp:96 profile-level-id=%s; packetization-mode=1; sprop-parameter-sets=%s,%s\r\n",
                           ip, ip, kHttpPort, partner->path, ip, kHttpPort, partner->path, ps.profileLevelId,
                           ps.sps, ps.pps);
  char reply[3072];
  int n = snprintf(reply, sizeof reply,
                   "RTSP/1.0 200 OK\r\nCSeq: %d\r\nContent-Base: rtsp://%s:%d/%s/\r\n"
                   "Content-Type: application/sdp\r\nContent-length: %d\r\n\r\n%s",
                   partner->cseq, ip, kHttpPort, partner->path, sdpLength, sdp);
  Reply(partner, reply, n);
}

const char* HttpServer::GetLocalIp() {
  // The ioctl uses the listening socket, or a temporary datagram socket closed below.
  int fd = m_listenSocket >= 0 ? m_listenSocket : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq req = {};
  snprintf(req.ifr_name, sizeof req.ifr_name, "%s", PtzNetInterface());
  req.ifr_addr.sa_family = AF_INET;
  // A failed query leaves the address from the previous call.
  if (fd >= 0 && ioctl(fd, SIOCGIFADDR, &req) == 0) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&req.ifr_addr);
    inet_ntop(AF_INET, &in->sin_addr, m_chLocalIP, sizeof m_chLocalIP);
  }
  if (fd >= 0 && fd != m_listenSocket) close(fd);
  printf("m_chLocalIP = %s\n", m_chLocalIP);
  return m_chLocalIP;
}

// A snapshot request, served without the server lock and with the
// connection already out of the map: one JPEG, then the connection ends.
void HttpServer::ServeSnapshot(ClientInfo* client) {
  // Loaded again: the handler may have been cleared since HandleSegment checked it, and then no
  // JPEG is sent.
  HttpSnapshotFn op = g_snapshotFn.load();
  auto* buffer = static_cast<uint8_t*>(malloc(kSnapshotBufferSize));
  if (buffer != nullptr && op != nullptr) {
    int length = op(client->channel, buffer, kSnapshotBufferSize);
    if (length > 0) SendJpeg(client, buffer, length < kSnapshotBufferSize ? length : kSnapshotBufferSize);
  }
  usleep(5000);
  free(buffer);
  // The record was taken out of the map before, so it is closed and freed here.
  close(client->socket);
  free(client);
}

void HttpServer::SendJpeg(ClientInfo* client, const uint8_t* jpeg, int length) {
  char header[128];
  int n = snprintf(header, sizeof header, "%s %d %s\r\nContent-Type: image/jpeg\r\nContent-length: %d\r\n\r\n",
                   "HTTP/1.0", 200, "OK", length);
  // A header that cannot be sent means the JPEG is not sent either.
  if (SendAll(client->socket, header, n, 0) < 0) return;
  if (SendAll(client->socket, jpeg, length, 0) < 0) LogSendFailure(client->socket);
}

void HttpServer::StartMjpeg(ClientInfo* client) {
  // Counted before the header is sent; CloseLocked lowers the count again for an MJPEG connection.
  if (client->channel >= 0 && client->channel < kRtspStreams) m_mjpegViewers[client->channel].fetch_add(1);
  SendMjpegHeader(client);
  client->kind = HTTP_KIND_MJPEG;
  client->state = HTTP_STATE_MJPEG;
  if (client->channel > 3) client->channel = 0;
  // Run by RunPendingCalls after the lock is released.
  m_pending.push_back({StartOps().startMjpeg, nullptr, client->channel});
}

void HttpServer::SendMjpegHeader(ClientInfo* client) {
  char header[128];
  // This header ends without a blank line; the "\r\n" that starts every part completes it.
  int n = snprintf(header, sizeof header, "%s %d %s\r\nContent-Type: multipart/x-mixed-replace; boundary=%s\r\n",
                   "HTTP/1.0", 200, "OK", kMjpegBoundary);
  if (SendAll(client->socket, header, n, 0) < 0) LogSendFailure(client->socket);
}

int HttpServer::SendMjpegPart(int fd, const uint8_t* jpeg, int length) {
  char header[128];
  int n = snprintf(header, sizeof header, "\r\n%s\r\nContent-Type: image/jpeg\r\nContent-length: %d\r\n\r\n",
                   kMjpegBoundary, length);
  if (SendAll(fd, header, n, 0) < 0) return -1;
  int rc = SendAll(fd, jpeg, length, 0);
  if (rc < 0) LogSendFailure(fd);
  return rc;
}

// Sends to each MJPEG connection of the channel under the lock; a failed send closes that
// connection.
int HttpServer::PushMjpeg(const uint8_t* jpeg, int length, int channel) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
      ClientInfo* c = it->second;
      auto next = std::next(it);
      if (c->state == HTTP_STATE_MJPEG && c->channel == channel && SendMjpegPart(c->socket, jpeg, length) < 0) {
        CloseLocked(it);
      }
      it = next;
    }
  }
  RunPendingCalls();
  return 0;
}

int HttpServer::MjpegViewers(int channel) const {
  return channel >= 0 && channel < kRtspStreams ? m_mjpegViewers[channel].load() : 0;
}

// The record leaves both maps first, then the counts: a playing GET lowers its stream count, and
// the MJPEG connection whose decrement brings the count from 1 to 0 queues stopMjpeg for its
// channel.
void HttpServer::CloseLocked(ClientMap::iterator it) {
  if (it == m_clients.end()) return;
  ClientInfo* c = it->second;
  m_clients.erase(it);
  m_unsent.erase(c->socket);
  const bool known = c->channel >= 0 && c->channel < kRtspStreams;
  if (known && c->kind == HTTP_KIND_TUNNEL_GET && c->state == HTTP_STATE_PLAYING) {
    DecrementNotBelowZero(m_rtspViewers[c->channel]);
  }
  if (known && c->state == HTTP_STATE_MJPEG && m_mjpegViewers[c->channel].load() > 0 &&
      m_mjpegViewers[c->channel].fetch_sub(1) == 1) {
    HttpStartFn stop = StartOps().stopMjpeg;
    if (stop != nullptr) m_pending.push_back({stop, nullptr, c->channel});
  }
  // POST records pointing at the closed GET drop their partner, so none keeps a freed pointer.
  for (auto& entry : m_clients) {
    if (entry.second->partner == c) entry.second->partner = nullptr;
  }
  close(c->socket);
  free(c);
}

// Unlike CloseLocked it queues no stop calls; the counts are simply set to zero.
void HttpServer::CloseAllLocked() {
  for (auto& entry : m_clients) {
    close(entry.second->socket);
    free(entry.second);
  }
  m_clients.clear();
  m_unsent.clear();
  for (int i = 0; i < kRtspStreams; ++i) {
    m_rtspViewers[i].store(0);
    m_mjpegViewers[i].store(0);
  }
}

void HttpServer::RunPendingCalls() {
  std::vector<PendingCall> calls;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Swapped out under the lock and run outside it; calls queued while these run wait for the
    // next RunPendingCalls.
    calls.swap(m_pending);
  }
  for (const PendingCall& call : calls) {
    // Each entry sets one of the two; the video call gets the channel and 1.
    if (call.op != nullptr) call.op(call.arg);
    if (call.videoOp != nullptr) call.videoOp(call.arg, 1);
  }
}

// Returns length when all bytes went out, 0 when send returned 0, -1 on an error, on a full socket
// before any byte went out, or after more than 9998 stalls in a row.
int SendAll(int fd, const void* data, int length, int flags) {
  const auto* p = static_cast<const uint8_t*>(data);
  int sent = 0;
  int stalls = 0;
  while (sent < length) {
    ssize_t n = send(fd, p + sent, static_cast<size_t>(length - sent), flags | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<int>(n);
      // Progress resets the stall count, so only consecutive stalls add up.
      stalls = 0;
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // A full socket before any byte went out fails at once; after some
    // progress the rest gets a short grace.
    if (sent == 0 || ++stalls > kSendAllRetries) return -1;
    usleep(1);
  }
  return length;
}

int HttpServerStart() { return g_HttpServer.Start(kHttpPort); }

void HttpSetSnapshotHandler(HttpSnapshotFn fn) { g_snapshotFn.store(fn); }

// A null pointer clears every operation.
void HttpSetStartOps(const HttpStartOps* ops) {
  std::lock_guard<std::mutex> lock(g_startOpsLock);
  g_startOps = ops != nullptr ? *ops : HttpStartOps{};
}

int MjpegPushFrame(const uint8_t* jpeg, int length, int channel) {
  // Only channels 0..3; a channel without MJPEG viewers is skipped without taking the server lock.
  if (channel < 0 || channel > 3) return -1;
  if (g_HttpServer.MjpegViewers(channel) > 0) g_HttpServer.PushMjpeg(jpeg, length, channel);
  return 0;
}
