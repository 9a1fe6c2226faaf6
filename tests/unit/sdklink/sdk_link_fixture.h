// Fixture of the SDK link tests: the link started on a free port with a
// recording callback table, three UDP sockets standing in for the network
// service process (its port, the tagged-reply port and the network control
// port), a requester socket, and an SDK stream ring of this test alone.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/sdk_etc.h"
#include "net/sdk_link.h"
#include "net/sdk_stream_ring.h"
#include "test_root.h"
#include "test_udp.h"

namespace sdktest {

using Bytes = std::vector<uint8_t>;

// One mutex guards both the call log and the VISCA reply in Slots, because the link's receive
// thread writes them while the test thread reads.
inline std::mutex& CallsLock() {
  static std::mutex lock;
  return lock;
}
// Function-local static shared by every test in the process; touch it only under CallsLock.
inline std::vector<std::string>& CallsRaw() {
  static std::vector<std::string> calls;
  return calls;
}
inline void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(CallsLock());
  CallsRaw().push_back(call);
}
// Returns a copy, so that comparisons run outside the lock while callbacks may still append.
inline std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(CallsLock());
  return CallsRaw();
}
inline void ClearCalls() {
  std::lock_guard<std::mutex> lock(CallsLock());
  CallsRaw().clear();
}
// For example, {842, 3, 4} gives "842,3,4", and an empty vector gives "".
inline std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

// Lays out the value with the link's own SdkPutLe32, so requests built here match what the link
// reads with SdkGetLe32.
inline Bytes Le32(int32_t v) {
  uint8_t b[4];
  SdkPutLe32(b, v);
  return Bytes(b, b + 4);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline int UdpSocket(uint16_t* port) { return LoopbackUdpSocket(port); }

// The next datagram on the socket within the time (got = false when none).
struct Datagram {
  bool got = false;
  Bytes bytes;
};
// A timeout or a recv error leaves got false. A datagram with no bytes sets got with empty bytes,
// which the capability test relies on. The 70000-byte buffer is larger than any UDP payload, so
// nothing is cut.
inline Datagram Receive(int s, int timeoutMs = 3000) {
  pollfd p = {s, POLLIN, 0};
  Datagram d;
  if (poll(&p, 1, timeoutMs) <= 0) return d;
  uint8_t buf[70000];
  ssize_t n = recv(s, buf, sizeof buf, 0);
  if (n < 0) return d;
  d.got = true;
  d.bytes.assign(buf, buf + n);
  return d;
}

// What the recording table's callbacks answer (set by the test thread, read
// on the link's receive thread).
struct Slots {
  // Atomics, because the test thread sets them while callbacks read them on the link's thread.
  // SetUp restores 100 and 25 before each test.
  static inline std::atomic<int32_t> etcFace{100};
  static inline std::atomic<int32_t> frameRate{25};
  // The reply vector is not atomic, so it is guarded by the call-log mutex.
  static void SetViscaReply(const Bytes& reply) {
    std::lock_guard<std::mutex> lock(CallsLock());
    ViscaReply() = reply;
  }
  static Bytes GetViscaReply() {
    std::lock_guard<std::mutex> lock(CallsLock());
    return ViscaReply();
  }

 private:
  static Bytes& ViscaReply() {
    static Bytes reply;
    return reply;
  }
};

// Each callback records a string in the exact form the tests compare. Getters answer fixed data:
// the etc block is the bytes 0..247, and the extended block is 792 bytes of 255 - i % 256.
inline SDKCallbackTable RecordingTable() {
  SDKCallbackTable t = {};
  t.StartAudio = [](int x) { Record("audio on " + std::to_string(x)); return 0; };
  t.StopAudio = [](int x) { Record("audio off " + std::to_string(x)); return 0; };
  t.SetAudioMode = [](int x, const int32_t* r) {
    Record("audio mode " + std::to_string(x) + ":" + Join({r[0], r[1], r[2], r[3], r[4], r[5], r[6]}));
    return 0;
  };
  t.StartH26xVideo = [](int s, int on) { Record("video on " + Join({s, on})); return 0; };
  t.StopH26xVideo = [](int s, int on) { Record("video off " + Join({s, on})); return 0; };
  t.SetH26xMode = [](int s, const int32_t* r) {
    Record("h26x " + std::to_string(s) + ":" + Join({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]}));
    return 0;
  };
  t.PtzCmd = [](int o, int p, int q) { Record("ptz " + Join({o, p, q})); return 0; };
  t.SetPreset = [](int n) { Record("preset set " + std::to_string(n)); return 0; };
  t.ClearPreset = [](int n) { Record("preset clear " + std::to_string(n)); return 0; };
  t.GotoPreset = [](int n) { Record("preset goto " + std::to_string(n)); return 0; };
  t.SetTime = [](const uint8_t* b) { Record("time " + Join({b[0], b[1], b[2], b[3]})); return 0; };
  t.SetValue55 = [](int x, uint8_t* v, int b) { Record("value55 " + Join({x, *v, b})); return 0; };
  // Only words 0 and 4 of the capability record are written. Word 4 is the current frame rate that
  // selects how many rates are listed.
  t.GetCapability = [](int32_t* r) { r[0] = 1; r[4] = Slots::frameRate; return 0; };
  t.GetEtcParams = [](uint8_t* b) {
    for (int i = 0; i < 248; ++i) b[i] = static_cast<uint8_t>(i);
    return 248;
  };
  // Records the length with the first and last bytes, and always returns 248 whatever length was
  // passed.
  t.SetEtcParams = [](int n, const uint8_t* b) { Record("etc " + Join({n, b[0], b[n - 1]})); return 248; };
  t.SetEtcParamsStart = [] { Record("etc start"); return 0; };
  t.SetEtcParamsComplete = [] { Record("etc complete"); return 0; };
  t.SetEtcDebugStart = [] { Record("debug on"); return 0; };
  t.SetEtcDebugStop = [] { Record("debug off"); return 0; };
  t.SetEtcTrackStart = [] { Record("track on"); return 0; };
  t.SetEtcTrackStop = [] { Record("track off"); return 0; };
  // Stores the new size, so that a later query through GetEtcFace reports it.
  t.SetEtcFace = [](int v) { Record("face " + std::to_string(v)); Slots::etcFace = v; return 0; };
  t.GetEtcFace = [] { return static_cast<int>(Slots::etcFace.load()); };
  t.GetModel = [](SdkModelRecord* m) {
    m->s32Code = 48;
    snprintf(m->szName, sizeof m->szName, "QNE2");
    snprintf(m->szLetters, sizeof m->szLetters, "L");
    return 0;
  };
  // Hands back the whole configured reply. Cutting it to 244 or 243 bytes is the link's work, as
  // the tunnel tests check.
  t.ViscaPassthrough = [](const uint8_t* f, int n, uint8_t* reply, int* length) {
    std::string s = "visca";
    for (int i = 0; i < n; ++i) s += " " + std::to_string(f[i]);
    Record(s);
    Bytes answer = Slots::GetViscaReply();
    std::copy(answer.begin(), answer.end(), reply);
    *length = static_cast<int>(answer.size());
    return 0;
  };
  t.AlPtzCheckCenter = [](int a, int b, int c) { Record("center " + Join({a, b, c})); return 0; };
  // Returns the length it got, unlike SetEtcParams.
  t.SetEtcParamsEx = [](int n, const uint8_t* d) { Record("etc ex " + Join({n, d[0], d[n - 1]})); return n; };
  t.GetEtcParamsEx = [](uint8_t* d) {
    for (int i = 0; i < 792; ++i) d[i] = static_cast<uint8_t>(255 - i % 256);
    return 792;
  };
  t.Notify = [](const uint8_t* r) { Record("notify " + std::to_string(SdkGetLe32(r))); return 0; };
  t.SetNdiParam = [](const uint8_t* d, int n) { Record("ndi set " + Join({n, d[0]})); return 0; };
  t.GetNdiParam = [](uint8_t* d, int n) { d[0] = 0xAB; Record("ndi get " + std::to_string(n)); return 0; };
  // Answers w2 + 1: the query with w2 = 41 expects 42 in the answer.
  t.Ext177Query15 = [](uint8_t* w2) { return SdkGetLe32(w2) + 1; };
  return t;
}

class SdkLinkTest : public RootedTest {
 protected:
  // The call log and Slots are process-wide statics, so they are reset before each test. u16Listen
  // = 0 lets the link bind any free port, which Send reads back through LocalPort.
  void SetUp() override {
    ClearCalls();
    Slots::etcFace = 100;
    Slots::frameRate = 25;
    Slots::SetViscaReply({});
    peer_ = UdpSocket(&ports_.u16Peer);
    tagged_ = UdpSocket(&ports_.u16Tagged);
    netSeri_ = UdpSocket(&ports_.u16NetSeri);
    uint16_t unused;
    requester_ = UdpSocket(&unused);
    ports_.u16Listen = 0;
    SDKLinkSetPorts(ports_);
    // With the network serial thread off, command 144 only stores its words and sets the changed
    // flag, which the tests read and clear themselves.
    SDKLinkSetNetSeriThread(false);  // the link alone: command 144 is only stored
    // The key mixes 16 bits of the pid with an 8-bit counter, so concurrent test processes and
    // successive tests in one process get distinct segments. For example, pid 0x1234 and counter 3
    // give 0x5e123403.
    ringKey_ = static_cast<key_t>(0x5e000000 | ((getpid() & 0xffff) << 8) | (counter_++ & 0xff));
    SDKStreamRingCreate(ringKey_, 1 << 16);
  }
  // Resets the link and etc state before removing the shared memory segment and closing the
  // sockets.
  void TearDown() override {
    SDKLinkReset();
    SDKEtcReset();
    int id = shmget(ringKey_, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    for (int s : {peer_, tagged_, netSeri_, requester_}) close(s);
  }

  // With ready false, the link holds the requests it receives until SDKSetRecvReady is called.
  void Start(const SDKCallbackTable& table, bool ready = true) {
    SDKServerInit(&table);
    if (ready) SDKSetRecvReady();
  }

  // One request from the requester socket to the link.
  void Send(const Bytes& d) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    // The port is read on each send because the link's port stays 0 while its bind is being
    // retried.
    to.sin_port = htons(SDKControlProtocal::Instance()->LocalPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(requester_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Sends the request and then command 40, whose answer to the requester
  // shows that the link has handled the request before it.
  void SendAndSync(const Bytes& d) {
    Send(d);
    Send({40});
    Datagram a = Receive(requester_);
    // The link's answer to command 40 is 29 bytes starting with 40.
    ASSERT_TRUE(a.got && a.bytes.size() == 29 && a.bytes[0] == 40) << "no answer to the sync request";
  }
  Datagram FromPeer(int timeoutMs = 3000) { return Receive(peer_, timeoutMs); }
  // Nothing more arrives at the socket within a short time.
  static bool Quiet(int s) { return !Receive(s, 200).got; }

  // Incremented only in SetUp, and only its low 8 bits reach the key.
  static inline int counter_ = 0;
  SdkLinkPorts ports_;
  int peer_ = -1, tagged_ = -1, netSeri_ = -1, requester_ = -1;
  key_t ringKey_ = 0;
};

}  // namespace sdktest
