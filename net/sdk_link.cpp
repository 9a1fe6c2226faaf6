/*
 * Runs the camera's side of a loopback UDP link to the network service. UdpSyncSet owns a fixed
 * table of bound sockets and one thread that polls them and hands each datagram to that socket's
 * sink. SDKControlProtocal, one per process, is the sink of the listen port: it holds requests
 * until SDKSetRecvReady, then dispatches them by their first byte to the callback table's slots,
 * answering from its reply_ buffer to the sender, the peer, the tagged-reply port or the network
 * control port. Ports must be set with SDKLinkSetPorts before SDKServerInit binds, and a failed
 * bind is retried every 5 s by a separate thread.
 */
#include "net/sdk_link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_context.h"
#include "app/module/pub/commonfunction/commonfunction.h"
#include "net/http_server.h"
#include "net/net_seri.h"
#include "net/rtmp_push.h"
#include "net/sdk_etc.h"
#include "net/sdk_push_stream.h"
#include "net/sdk_stream_ring.h"

// Network serial words and their change mark, written by commands 143 and 144 under its lock.
SdkNetSeriSettings g_stNetSeri;

namespace {
std::mutex g_portsLock;
SdkLinkPorts g_stPorts;

SDKCallbackTable g_stTable = {};
std::atomic<SDKControlProtocal*> g_pProtocol{nullptr};
std::mutex g_protocolLock;
// Stays 0 until SDKSetRecvReady; OnRecv holds every request while it is 0.
std::atomic<int> g_s32Ready{0};

// Bind retry: a failed bind of the link's port is tried again every 5 s.
constexpr int kBindRetryMs = 5000;
std::mutex g_retryLock;
std::condition_variable g_retryWake;
bool g_bRetryStop = false;
std::thread g_retryThread;

// Largest VISCA reply that fits the 8-bit length byte of each tunnel reply.
constexpr int kShortReplyMax = 244;
// The tagged reply adds 12 bytes of tag and tags, so 243 + 12 = 255 still fits its length byte.
constexpr int kTaggedReplyMax = 243;
// Longest data of a deferred acknowledgement; the out buffer is 490 + 12 bytes.
constexpr int kNetAckMax = 490;
constexpr int kTunnelReplyBuffer = 512;
constexpr uint8_t kTunnelTag[4] = {0xFF, 0xAA, 0xAA, 0xFF};
constexpr int kFileFromCameraSize = 64000;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Logs a request that is too short for its fields and tells the caller to
// drop it.
bool Short(const char* what, int code, int length, int needed) {
  // true means the caller drops the request.
  if (length >= needed) return false;
  printf("SDK link: command %d (%s) of %d bytes dropped, needs %d\n", code, what, length, needed);
  return true;
}

void* NetSeriTrampoline(void*) {
  NetSeriThreadEntry();
  return nullptr;
}

// The network control port's thread: detached, 512 KB stack, one per
// process (it owns the port for the life of the process).
std::atomic<int> g_s32NetSeriWanted{1};
std::atomic<int> g_s32NetSeriStarted{0};
int StartNetSeriThread() {
  // The exchange lets only the first call start the thread; a failed pthread_create clears the
  // mark so a later call can try again.
  if (g_s32NetSeriWanted.load() == 0 || g_s32NetSeriStarted.exchange(1) != 0) return 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, NetSeriTrampoline, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) g_s32NetSeriStarted.store(0);
  return rc == 0 ? 0 : -1;
}

void BindRetryLoop() {
  std::unique_lock<std::mutex> lock(g_retryLock);
  while (!g_bRetryStop) {
    // Wakes every 5 s, or at once on StopBindRetry; Bind runs while the lock is held.
    g_retryWake.wait_for(lock, std::chrono::milliseconds(kBindRetryMs));
    if (g_bRetryStop) break;
    if (SDKControlProtocal::Instance()->Bind() >= 0) {
      printf("SDK link: port %u bound\n", SDKLinkGetPorts().u16Listen);
      break;
    }
  }
}

void StopBindRetry() {
  {
    std::lock_guard<std::mutex> lock(g_retryLock);
    g_bRetryStop = true;
  }
  g_retryWake.notify_all();
  if (g_retryThread.joinable()) g_retryThread.join();
  // Cleared after the join so that a later SDKServerInit can start a new retry thread.
  g_bRetryStop = false;
}

// Notification 178: the 1032-byte datagram with its subtype; the caller fills
// the content from byte 8.
struct Notification {
  // Bytes 1 to 3 stay zero, the subtype is a little-endian word at byte 4, and content starts at
  // byte 8.
  uint8_t bytes[kSdkNotifySize] = {};
  explicit Notification(int subtype) {
    bytes[0] = 178;
    SdkPutLe32(bytes + 4, subtype);
  }
  int Send() { return SDKControlProtocal::Instance()->SendToPeer(bytes, sizeof bytes); }
};
}  // namespace

void SDKLinkSetNetSeriThread(bool start) { g_s32NetSeriWanted.store(start ? 1 : 0); }

void SDKLinkSetPorts(const SdkLinkPorts& ports) {
  std::lock_guard<std::mutex> lock(g_portsLock);
  g_stPorts = ports;
}

SdkLinkPorts SDKLinkGetPorts() {
  std::lock_guard<std::mutex> lock(g_portsLock);
  return g_stPorts;
}

// ---- socket set ----

UdpSyncSet* UdpSyncSet::Instance() {
  static UdpSyncSet* set = new UdpSyncSet();  // lives as long as the process
  return set;
}

int UdpSyncSet::AddSocket(uint32_t address, uint16_t port, INetSink* sink) {
  // A null sink is refused. The first entry whose socket is negative is taken, and -1 is returned
  // when the table is full or socket or bind fails; otherwise the new descriptor is returned.
  if (sink == nullptr) return -1;
  std::lock_guard<std::mutex> lock(lock_);
  Entry* free = nullptr;
  for (Entry& e : entries_) {
    if (e.socket < 0) {
      free = &e;
      break;
    }
  }
  if (free == nullptr) return -1;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    printf("Fail to socket for sync on port%d\n", port);
    return -1;
  }
  int one = 1;
  // SO_REUSEADDR lets the port be bound again right after an earlier socket on it was closed.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    perror("Bind sync port failed:");
    close(s);
    return -1;
  }
  free->socket = s;
  free->sink = sink;
  return s;
}

void UdpSyncSet::RemoveSocket(int s) {
  std::lock_guard<std::mutex> lock(lock_);
  for (Entry& e : entries_) {
    // A negative s matches nothing; a matching entry is reset so its slot can be reused.
    if (e.socket == s && s >= 0) {
      close(e.socket);
      e = Entry{};
    }
  }
}

void UdpSyncSet::Start() {
  // The exchange keeps Start from running a second loop thread.
  if (running_.exchange(1) != 0) return;
  thread_ = std::thread([this] { Loop(); });
}

void UdpSyncSet::Stop() {
  // Loop sees the 0 within one poll timeout of 1 s, and then the join returns.
  running_.store(0);
  if (thread_.joinable()) thread_.join();
}

void UdpSyncSet::Loop() {
  while (running_.load() != 0) {
    // Entries are copied under the lock, so AddSocket and RemoveSocket never wait for poll.
    Entry used[kEntries];
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (int i = 0; i < kEntries; ++i) used[i] = entries_[i];
    }
    // poll, not select: the sockets may have any descriptor number.
    pollfd fds[kEntries];
    // Unused entries have a negative socket, which poll ignores.
    for (int i = 0; i < kEntries; ++i) fds[i] = {used[i].socket, POLLIN, 0};
    int n = poll(fds, kEntries, 1000);
    if (n <= 0) continue;
    for (int i = 0; i < kEntries; ++i) {
      const Entry& e = used[i];
      if (e.socket < 0 || fds[i].revents == 0) continue;
      sockaddr_in from = {};
      socklen_t fromLength = sizeof from;
      // MSG_TRUNC makes recvfrom return the datagram's full length, so an oversized datagram is
      // detected instead of being delivered cut short.
      ssize_t got = recvfrom(e.socket, buffer_, sizeof buffer_, MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got <= 0) continue;
      if (got > kBufferSize) {
        printf("SDK link: datagram of %zd bytes dropped, larger than %d\n", got, kBufferSize);
        // The buffer may hold part of the dropped datagram, so the next one clears the whole tail
        // behind it.
        lastLength_ = kBufferSize;
        continue;
      }
      int length = static_cast<int>(got);
      // No byte of an earlier datagram stays behind this one.
      if (lastLength_ > length) memset(buffer_ + length, 0, static_cast<size_t>(lastLength_ - length));
      lastLength_ = length;
      // The sink runs on this thread; while it blocks, as OnRecv does before the ready mark, no
      // socket of the set is read.
      e.sink->OnRecv(buffer_, length, e.socket, from);
    }
  }
}

// ---- protocol object ----

SDKControlProtocal* SDKControlProtocal::Instance() {
  // The lock is taken only while no object exists yet; after SDKServerDeinit the next call builds
  // a new one.
  SDKControlProtocal* p = g_pProtocol.load();
  if (p != nullptr) return p;
  std::lock_guard<std::mutex> lock(g_protocolLock);
  p = g_pProtocol.load();
  if (p == nullptr) {
    p = new SDKControlProtocal();
    g_pProtocol.store(p);
  }
  return p;
}

int SDKControlProtocal::Bind() {
  // The descriptor is stored even when it is -1, so Socket() shows the unbound state that the
  // retry thread and SDKServerInit test.
  int s = UdpSyncSet::Instance()->AddSocket(INADDR_LOOPBACK, SDKLinkGetPorts().u16Listen, this);
  socket_.store(s);
  return s;
}

uint16_t SDKControlProtocal::LocalPort() const {
  int s = socket_.load();
  // 0 when the socket is unbound or getsockname fails.
  if (s < 0) return 0;
  sockaddr_in a = {};
  socklen_t n = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  return ntohs(a.sin_port);
}

int SDKControlProtocal::SendTo(const void* data, int length, const sockaddr_in& to) {
  int s = socket_.load();
  if (s < 0 || length < 0) return -1;
  // Never wait for the service: a full socket buffer loses the datagram.
  return static_cast<int>(sendto(s, data, static_cast<size_t>(length), MSG_DONTWAIT,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

int SDKControlProtocal::SendToPort(const void* data, int length, uint16_t port) {
  // Every destination is the loopback address; only the port differs.
  return SendTo(data, length, Loopback(port));
}

int SDKControlProtocal::SendToPeer(const void* data, int length) {
  return SendToPort(data, length, SDKLinkGetPorts().u16Peer);
}

int SDKControlProtocal::SendToNetSeri(const void* data, int length) {
  return SendToPort(data, length, SDKLinkGetPorts().u16NetSeri);
}

int SDKControlProtocal::OnRecv(const uint8_t* data, int length, int, const sockaddr_in& from) {
  // Requests that come before the camera is ready are held, not lost.
  while (g_s32Ready.load() == 0) {
    // Once the set stops running, the wait ends and the request is dropped.
    if (!UdpSyncSet::Instance()->Running()) return 0;
    mSleep(100);
  }
  Dispatch(data, length, from);
  return 0;
}

void SDKControlProtocal::Dispatch(const uint8_t* data, int length, const sockaddr_in& from) {
  if (data == nullptr || length < 1) return;
  const SDKCallbackTable& t = g_stTable;
  int code = data[0];
  switch (code) {
    case 1: {
      // 38 bytes: code, stream, then nine little-endian words. A stream of kSdkStreamCount or more
      // still reaches SetH26xMode, but the parameter-set watch is skipped.
      if (Short("encoder mode", code, length, 38)) return;
      int stream = data[1];
      int32_t record[9];
      for (int i = 0; i < 9; ++i) record[i] = SdkGetLe32(data + 2 + 4 * i);
      if (t.SetH26xMode) t.SetH26xMode(stream, record);
      if (stream < kSdkStreamCount) SDKStreamWatchParamSets(stream);
      break;
    }
    case 2:
    case 3: {
      if (Short("stream switch", code, length, 2)) return;
      int stream = data[1];
      // Streams out of range are dropped before any slot or flag is touched.
      if (stream >= kSdkStreamCount) return;
      int on = code == 2 ? 1 : 0;
      SDKStreamSetEnabled(stream, on);
      if (on != 0 && t.StartH26xVideo) t.StartH26xVideo(stream, 1);
      if (on == 0 && t.StopH26xVideo) t.StopH26xVideo(stream, 0);
      break;
    }
    case 34:
      if (t.StartAudio) t.StartAudio(0);
      break;
    case 35:
      if (t.StopAudio) t.StopAudio(0);
      break;
    case 37: {
      // 29 bytes: the code and seven little-endian words.
      if (Short("audio mode", code, length, 29)) return;
      int32_t record[7];
      for (int i = 0; i < 7; ++i) record[i] = SdkGetLe32(data + 1 + 4 * i);
      if (t.SetAudioMode) t.SetAudioMode(0, record);
      break;
    }
    case 38: {
      // The answer is 4101 bytes: 38 and 4100 bytes from the slot, all zeros without it. It goes
      // back to the sender's address whatever the request's length.
      memset(reply_, 0, 4101);
      reply_[0] = 38;
      if (t.FillArea38) t.FillArea38(reply_ + 1);
      SendTo(reply_, 4101, from);
      break;
    }
    case 39:
    case 40: {
      // Code 39 carries a stream at byte 1, so its record starts at byte 2: the answer is 30 bytes
      // for 39 and 29 for 40, with zeros when the slot is empty.
      int at = code == 39 ? 2 : 1;
      if (code == 39 && Short("record query", code, length, 2)) return;
      int32_t record[7] = {};
      if (code == 39 && t.GetStreamRecord) t.GetStreamRecord(data[1], record);
      if (code == 40 && t.GetRecord40) t.GetRecord40(record);
      reply_[0] = static_cast<uint8_t>(code);
      if (code == 39) reply_[1] = data[1];
      for (int i = 0; i < 7; ++i) SdkPutLe32(reply_ + at + 4 * i, record[i]);
      SendTo(reply_, at + 28, from);
      break;
    }
    case 41: {
      if (Short("record", code, length, 29)) return;
      int32_t record[7];
      for (int i = 0; i < 7; ++i) record[i] = SdkGetLe32(data + 1 + 4 * i);
      // Kinds 0 and 1 go to slot A. Kinds 2 and 3 go to slot B, rebased to 0 and 1, so 3 becomes
      // 1. Any other kind is ignored.
      if (record[0] == 0 || record[0] == 1) {
        if (t.SetRecord41A) t.SetRecord41A(record);
      } else if (record[0] == 2 || record[0] == 3) {
        record[0] -= 2;
        if (t.SetRecord41B) t.SetRecord41B(record);
      }
      break;
    }
    case 49:
      if (Short("PTZ", code, length, 4)) return;
      if (t.PtzCmd) t.PtzCmd(data[1], data[2], data[3]);
      break;
    case 50:
      if (Short("preset", code, length, 3)) return;
      // A nonzero byte 2 sets the preset and zero clears it.
      if (data[2] != 0) {
        if (t.SetPreset) t.SetPreset(data[1]);
      } else if (t.ClearPreset) {
        t.ClearPreset(data[1]);
      }
      break;
    case 51:
    case 52:
      if (Short("preset", code, length, 2)) return;
      if (code == 51 && t.ClearPreset) t.ClearPreset(data[1]);
      if (code == 52 && t.GotoPreset) t.GotoPreset(data[1]);
      break;
    case 53:
      Tunnel(data, length);
      break;
    case 54:
      if (Short("time", code, length, 5)) return;
      if (t.SetTime) t.SetTime(data + 1);
      break;
    case 55: {
      if (Short("value", code, length, 5)) return;
      // Only byte 4 is used and bytes 1 to 3 are not read; it is passed both as a pointer and as
      // the value.
      uint8_t value = data[4];
      if (t.SetValue55) t.SetValue55(0, &value, value);
      break;
    }
    case 56:
      SDKSendCapability();
      break;
    case 138: {
      // 258 bytes: code, pair, then a 256-byte block. Answer 139 with the current pair goes out
      // only when RtmpSetChannelPair returns nonzero and the block fits reply_.
      if (Short("RTMP pair", code, length, 2 + 256)) return;
      int pair = data[1];
      if (RtmpSetChannelPair(data + 2, length - 2, pair) != 0) {
        int blockLength = 0;
        reply_[0] = 139;
        reply_[1] = static_cast<uint8_t>(pair);
        RtmpGetChannelPair(reply_ + 2, &blockLength, pair);
        if (blockLength > 0 && blockLength <= kReplySize - 2) SendToPeer(reply_, blockLength + 2);
      }
      break;
    }
    case 140: {
      if (Short("RTMP pair query", code, length, 2)) return;
      int blockLength = 0;
      reply_[0] = 139;
      reply_[1] = data[1];
      RtmpGetChannelPair(reply_ + 2, &blockLength, data[1]);
      if (blockLength > 0 && blockLength <= kReplySize - 2) SendToPeer(reply_, blockLength + 2);
      break;
    }
    case 143:
      if (Short("reconnect", code, length, 2)) return;
      // The resolver configuration is reloaded for every value; only 0 and 2 also reconnect RTMP
      // and set the change mark.
      res_init();
      if (data[1] == 0 || data[1] == 2) {
        RtmpReconnectAll();
        std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
        g_stNetSeri.s32Changed = 1;
      }
      break;
    case 144: {
      if (Short("network serial", code, length, 21)) return;
      std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
      // The raw bytes are compared with the stored words; only a difference rewrites them and sets
      // the mark.
      if (memcmp(g_stNetSeri.s32Words, data + 1, 20) != 0) {
        for (int i = 0; i < 5; ++i) g_stNetSeri.s32Words[i] = SdkGetLe32(data + 1 + 4 * i);
        g_stNetSeri.s32Changed = 1;
      }
      break;
    }
    case 177:
      Extended(data, length, from);
      break;
    default:
      // The remaining codes 64 to 73 go to the Etc handler.
      if (code >= 64 && code <= 73) MsgGetEtcParams(data, length, socket_.load());
      break;  // 9 and unknown codes: nothing
  }
}

// Command 53: a VISCA frame for the camera, in the short form (byte 1 = L,
// byte 3 reply wanted, frame from byte 4) or the tagged form (bytes 2-5
// FF AA AA FF, two 4-byte tags, byte 15 reply wanted, frame from byte 16).
void SDKControlProtocal::Tunnel(const uint8_t* data, int length) {
  const SDKCallbackTable& t = g_stTable;
  if (Short("VISCA tunnel", 53, length, 2)) return;
  int l = data[1];
  if (Short("VISCA tunnel", 53, length, l + 2)) return;
  // The tagged form needs L above 12 as well as the tag bytes; otherwise the datagram is read in
  // the short form.
  bool tagged = l > 12 && memcmp(data + 2, kTunnelTag, 4) == 0;
  // Short form with L = 5: the frame is the 3 bytes from byte 4, and the datagram has 7 bytes.
  if (l < (tagged ? 15 : 3)) {
    printf("SDK link: VISCA tunnel length %d dropped, carries no frame\n", l);
    return;
  }
  const uint8_t* frame = data + (tagged ? 16 : 4);
  // Tagged form with L = 20: the frame is the 6 bytes from byte 16, within a datagram of 22 bytes.
  int frameLength = l - (tagged ? 14 : 2);
  bool wanted = data[tagged ? 15 : 3] != 0;
  if (t.ViscaPassthrough) {
    uint8_t reply[kTunnelReplyBuffer] = {};
    int n = 0;
    t.ViscaPassthrough(frame, frameLength, reply, &n);
    // A reply goes out only when one was asked for and the passthrough returned bytes.
    if (!wanted || n <= 0) return;
    if (tagged) {
      if (n > kTaggedReplyMax) n = kTaggedReplyMax;
      reply_[0] = 'j';
      reply_[1] = static_cast<uint8_t>(n + 12);
      memcpy(reply_ + 2, data + 2, 12);  // FF AA AA FF and both tags as received
      memcpy(reply_ + 14, reply, static_cast<size_t>(n));
      SendToPort(reply_, n + 14, SDKLinkGetPorts().u16Tagged);
    } else {
      if (n > kShortReplyMax) n = kShortReplyMax;
      reply_[0] = 'j';
      reply_[1] = static_cast<uint8_t>(n);
      memcpy(reply_ + 2, reply, static_cast<size_t>(n));
      SendToPeer(reply_, n + 2);
    }
  } else if (t.ViscaDeferred) {
    if (!wanted) {
      t.ViscaDeferred(0, 0, frame, frameLength);
    } else if (tagged) {
      // The second tag's high 16 bits are replaced by the marker; SDKPtzNetAck writes back only
      // its low 16 bits.
      t.ViscaDeferred(static_cast<uint32_t>(SdkGetLe32(data + 6)),
                      static_cast<uint32_t>(SdkGetLe32(data + 10)) | 0xFFAA0000u, frame, frameLength);
    } else {
      t.ViscaDeferred(0, 0xFFBB0000u, frame, frameLength);
    }
  }
}

// Command 177: the 1028-byte extended record {sub, w1, w2, w3, 1012 bytes}.
void SDKControlProtocal::Extended(const uint8_t* data, int length, const sockaddr_in& from) {
  const SDKCallbackTable& t = g_stTable;
  if (Short("extended", 177, length, 5)) return;
  // The record holds the bytes received and zeroes after them.
  uint8_t* record = reply_ + 1;
  // reply_ is both the copy of the request and the answer, so sub-commands 6, 11 and 14 to 16 send
  // back the record with whatever their handler wrote into it.
  memset(reply_, 0, 1 + kExtRecordSize);
  reply_[0] = 177;
  memcpy(record, data + 1, static_cast<size_t>(std::min(length - 1, kExtRecordSize)));
  // sub and w1 to w3 are little-endian words at record offsets 0, 4, 8 and 12; fields missing from
  // a short datagram read as zero.
  int sub = SdkGetLe32(record);
  int32_t w1 = SdkGetLe32(record + 4);
  int32_t w2 = SdkGetLe32(record + 8);
  int32_t w3 = SdkGetLe32(record + 12);
  uint8_t* pw1 = record + 4;
  uint8_t* pw2 = record + 8;
  // A datagram of 117 bytes gives received = 116.
  int received = std::min(length - 1, kExtRecordSize);  // bytes of the record that came
  switch (sub) {
    case 1:
      if (t.Ext177Sub1) t.Ext177Sub1(w1 & 0xFF);
      break;
    case 2:
      if (t.Ext177Sub2) t.Ext177Sub2(pw1);
      break;
    case 3:
      if (t.Ext177Sub3) t.Ext177Sub3(record);
      break;
    case 4:
      if (t.Ext177Sub4) t.Ext177Sub4(w1, w2, pw1);
      break;
    case 5:
      RtmpSetLongUrl(pw1);
      break;
    case 6:
      RtmpGetLongUrl(pw1);
      // Sub-commands 6 and 11 answer to the peer; 14 to 16 answer to the sender.
      SendToPeer(reply_, 1 + kExtRecordSize);
      break;
    case 7:
      if (t.Ext177Sub7) t.Ext177Sub7(w1 & 0xFF);
      break;
    case 8:
      if (t.Notify) t.Notify(pw1);
      break;
    case 10:
      // w1 is passed as the length, with the data from record offset 8.
      if (t.SetNdiParam) t.SetNdiParam(pw2, w1);
      break;
    case 11:
      if (t.GetNdiParam) {
        t.GetNdiParam(pw2, w1);
        SendToPeer(reply_, 1 + kExtRecordSize);
      }
      break;
    case 12:
    case 13: {
      // File transfer with an application slot.  The data travels inline
      // (high byte of the kind set) or by a path; paths from a datagram are
      // never opened.
      auto slot = sub == 12 ? t.FileToCamera : t.FileFromCamera;
      if (slot == nullptr) break;
      int kind = w2 & 0xFFFF;
      if ((kind >> 8) == 0) {
        printf("SDK link: file transfer %d by path refused\n", sub);
        break;
      }
      if (sub == 12) {
        // Inline data follows the 16-byte header, so w3 must fit what came: with received = 116,
        // w3 can be at most 100.
        if (w3 < 0 || w3 > received - 16) {
          printf("SDK link: file transfer of %d bytes dropped, %d came\n", w3, received > 16 ? received - 16 : 0);
          break;
        }
        std::vector<uint8_t> buffer(record + 16, record + 16 + w3);
        slot(kind, buffer.data(), w3);
      } else {
        std::vector<uint8_t> buffer(kFileFromCameraSize);
        int n = slot(kind, buffer.data(), kFileFromCameraSize);
        if (n <= 0) break;
        // The full w2 word is passed on as the kind; SDKNotifyFile cuts the data further to
        // kSdkNotifyDataMax.
        SDKNotifyFile(w2, buffer.data(), std::min(n, kFileFromCameraSize));
      }
      break;
    }
    case 14:
    case 15:
    case 16: {
      auto slot = sub == 14 ? t.Ext177Query14 : (sub == 15 ? t.Ext177Query15 : t.Ext177Query16);
      // The slot's result, or -1 without a slot, overwrites w1 at record offset 4.
      SdkPutLe32(pw1, slot ? slot(pw2) : -1);
      SendTo(reply_, 1 + kExtRecordSize, from);
      break;
    }
    default:
      break;  // 9 and unknown sub-commands: nothing
  }
}

// ---- free operations ----

const SDKCallbackTable& SDKTable() { return g_stTable; }

void SDKLinkSetTable(const SDKCallbackTable* table) {
  // The table is copied, and null installs an empty one; its restart switch is published for the
  // stream code.
  g_stTable = table != nullptr ? *table : SDKCallbackTable{};
  g_s32SdkParamSetRestartOff.store(g_stTable.s32ParamSetRestartOff);
}

int SDKServerInit(const SDKCallbackTable* table) {
  SDKStreamRingCreate();
  SDKControlProtocal* protocol = SDKControlProtocal::Instance();
  // Binds only when not already bound. On failure a retry thread starts, after any earlier one has
  // been stopped.
  if (protocol->Socket() < 0 && protocol->Bind() < 0) {
    printf("SDK link: port %u not bound, trying again every %d s\n", SDKLinkGetPorts().u16Listen,
           kBindRetryMs / 1000);
    StopBindRetry();
    g_retryThread = std::thread(BindRetryLoop);
  }
  // The receive thread starts before the table is installed; requests still wait for the ready
  // mark.
  UdpSyncSet::Instance()->Start();
  SDKLinkSetTable(table);
  if (g_stTable.s32RtmpChannels != 0) RtmpInit(g_stTable.s32RtmpChannels, g_stTable.s32RtmpAudioMask);
  if (g_stTable.s32HttpServer != 0) HttpServerStart();
  HttpSetSnapshotHandler(g_stTable.Snapshot);
  const HttpStartOps startOps = {g_stTable.StartAudio, g_stTable.StartH26xVideo, g_stTable.MjpegStart,
                                g_stTable.MjpegStop};
  HttpSetStartOps(&startOps);
  // -1 watches the parameter sets of every stream.
  SDKStreamWatchParamSets(-1);
  StartNetSeriThread();
  SDKStreamSetStarted(1);
  return 0;
}

int SDKServerDeinit() {
  // Shuts down in reverse order. The socket is removed and the object deleted only after the
  // receive thread has stopped, and the next Instance call builds a new, unbound object.
  SDKStreamSetStarted(0);
  StopBindRetry();
  UdpSyncSet::Instance()->Stop();
  SDKControlProtocal* p;
  {
    std::lock_guard<std::mutex> lock(g_protocolLock);
    p = g_pProtocol.exchange(nullptr);
  }
  if (p != nullptr) {
    UdpSyncSet::Instance()->RemoveSocket(p->Socket());
    delete p;
  }
  SDKStreamRingDestroy();
  return 0;
}

int SDKSetRecvReady() {
  g_s32Ready.store(1);
  return 0;
}

// Returns the link to its startup state: shut down, not ready, an empty table, zero ports and
// cleared network serial words.
void SDKLinkReset() {
  SDKServerDeinit();
  g_s32Ready.store(0);
  g_stTable = SDKCallbackTable{};
  SDKLinkSetPorts(SdkLinkPorts{});
  std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
  memset(g_stNetSeri.s32Words, 0, sizeof g_stNetSeri.s32Words);
  g_stNetSeri.s32Changed = 0;
}

int SDKSendKeepAlive(int a, int b, int c) {
  // FF, a, b, c; IpcSdkKeepAlive sends FF 00 00 00.
  uint8_t d[4] = {0xFF, static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
  return SDKControlProtocal::Instance()->SendToPeer(d, sizeof d);
}

int SDKNotifyValue(int subtype, int value) {
  Notification n(subtype);
  n.bytes[8] = static_cast<uint8_t>(value);
  return n.Send();
}

int SDKNotifyData(int subtype, const void* data, int length) {
  // The length word is at byte 8 and the data from byte 12; lengths 0 to 1019 are accepted.
  if (length < 0 || length >= 1020 || (data == nullptr && length > 0)) return -1;
  Notification n(subtype);
  SdkPutLe32(n.bytes + 8, length);
  if (length > 0) memcpy(n.bytes + 12, data, static_cast<size_t>(length));
  return n.Send();
}

int SDKNotifyFile(int kind, const void* data, int length) {
  if (length < 0 || (data == nullptr && length > 0)) return -1;
  // The data field ends with the datagram: longer data is cut to it.
  if (length > kSdkNotifyDataMax) length = kSdkNotifyDataMax;
  Notification n(6);
  // Subtype 6: kind at byte 12, length at byte 16, data from byte 20; bytes 8 to 11 stay zero.
  SdkPutLe32(n.bytes + 12, kind);
  SdkPutLe32(n.bytes + 16, length);
  if (length > 0) memcpy(n.bytes + 20, data, static_cast<size_t>(length));
  return n.Send();
}

int SDKNotifyNetParam(const NetSettingParam* param) {
  if (param == nullptr) return -1;
  Notification n(2);
  // The structure is copied byte for byte from byte 8.
  memcpy(n.bytes + 8, param, sizeof *param);
  return n.Send();
}

int SDKNotifyDevName(const char* text, int length) {
  if (text == nullptr || length < 0) return -1;
  Notification n(7);
  memcpy(n.bytes + 8, text, static_cast<size_t>(std::min(length, 64)));
  // Byte 71 is forced to zero, so the name carries at most 63 characters.
  n.bytes[8 + 63] = 0;
  return n.Send();
}

int SDKPtzNetAck(uint32_t tag1, uint32_t tag2, const uint8_t* data, int length) {
  // Accepts 1 to 490 bytes of data.
  if (data == nullptr || length <= 0 || length > kNetAckMax) return -1;
  // (0, 0) is what Tunnel passes when no reply was asked for.
  if (tag1 == 0 && tag2 == 0) {
    printf("SDKPtzNetAck do not need ack\n");
    return 0;
  }
  SDKControlProtocal* p = SDKControlProtocal::Instance();
  uint8_t out[kNetAckMax + 12];
  uint32_t high = tag2 >> 16;
  // A tag2 of 0xFFAA0007 has the high half 0xFFAA: a tagged reply goes to the tagged port with 7
  // as its second tag.
  if (high == 0xFFAA) {
    int n = std::min(length, kTaggedReplyMax);
    out[0] = 'j';
    out[1] = static_cast<uint8_t>(n + 12);
    memcpy(out + 2, kTunnelTag, 4);
    SdkPutLe32(out + 6, static_cast<int32_t>(tag1));
    SdkPutLe32(out + 10, static_cast<int32_t>(tag2 & 0xFFFF));
    memcpy(out + 14, data, static_cast<size_t>(n));
    return p->SendToPort(out, n + 14, SDKLinkGetPorts().u16Tagged);
  }
  if (high == 0xFFBB) {
    int n = std::min(length, kShortReplyMax);
    out[0] = 'j';
    out[1] = static_cast<uint8_t>(n + 2);
    memcpy(out + 2, data, static_cast<size_t>(n));
    return p->SendToPeer(out, n + 2);
  }
  // Any other tags: a 55 AA AA 55 header and both tags, followed by the uncut data, go to the
  // network control port; 490 + 12 bytes fit out.
  const uint8_t mark[4] = {0x55, 0xAA, 0xAA, 0x55};
  memcpy(out, mark, 4);
  SdkPutLe32(out + 4, static_cast<int32_t>(tag1));
  SdkPutLe32(out + 8, static_cast<int32_t>(tag2));
  memcpy(out + 12, data, static_cast<size_t>(length));
  return p->SendToNetSeri(out, length + 12);
}
