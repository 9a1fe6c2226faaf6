// Fixture of the stream sink and fan-out tests: a context with a parameter
// block, the NDI ring and the SDK stream ring on segments of this test alone
// (tests run in parallel outside any IPC namespace) with a reader on each,
// the outside calls recorded, and a UDP socket standing in for the network
// service process.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "hxlink/share_memory.h"
#include "net/sdk_link.h"
#include "net/sdk_push_stream.h"
#include "net/sdk_stream_ring.h"
#include "net/stream_sink.h"
#include "test_root.h"
#include "test_udp.h"

namespace sinktest {

// Outside calls, one line each.
inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
inline int& TunnelViewers() {
  static int viewers = 0;
  return viewers;
}

inline std::string Fmt(const char* name, long a, long b = 0, long c = 0) {
  return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")";
}

inline const StreamFanoutOps kRecordingOps = {
    // The tracking feed: stream byte and key byte as given, and the flag.
    [](void* p, int len, int flag) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      Calls().push_back(Fmt("alg", b[1], b[2], flag) + ":" + std::to_string(len));
      return 0;
    },
    [](int source, const void* p, int len) {
      Calls().push_back(Fmt("rtmp", source, static_cast<const uint8_t*>(p)[0], len));
      return 0;
    },
    [](int source) { Calls().push_back(Fmt("restart", source)); return 0; },
    [](int) { return TunnelViewers(); },
    [](const uint8_t*, int len, int stream) { Calls().push_back(Fmt("sets", len, stream)); return 0; },
    [](const uint8_t* data, int len, int stream, int reserved, uint64_t pts) {
      Calls().push_back(Fmt("tunnel", len, stream, reserved) + ":" + std::to_string(pts) + ":" +
                        std::to_string(data[4]));
      return 0;
    },
};

// Annex-B pieces.
inline std::vector<uint8_t> Nal(std::initializer_list<uint8_t> head, size_t extra, uint8_t fill) {
  std::vector<uint8_t> v(4 + head.size() + extra, fill);
  v[3] = 1;
  v[0] = v[1] = v[2] = 0;
  size_t i = 4;
  for (uint8_t b : head) v[i++] = b;
  return v;
}
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
// H.264 key frame (SPS, PPS, IDR slice) and P frame.
inline std::vector<uint8_t> H264Key(uint8_t spsByte = 0x42, size_t slice = 200) {
  return Cat({Nal({0x67, spsByte, 0x00, 0x28}, 8, 0xAB), Nal({0x68, 0xCE}, 2, 0x3C), Nal({0x65, 0x88}, slice, 0x11)});
}
inline std::vector<uint8_t> H264P(size_t slice = 100) { return Nal({0x41, 0x9A}, slice, 0x22); }
// H.265 key frame (VPS, SPS, PPS, IDR slice).
inline std::vector<uint8_t> H265Key(uint8_t spsByte = 0x01) {
  return Cat({Nal({0x40, 0x01}, 20, 0x0C), Nal({0x42, 0x01, spsByte}, 30, 0x60), Nal({0x44, 0x01}, 4, 0xC1),
              Nal({0x26, 0x01}, 300, 0xAF)});
}

// A packet as the encoder stream thread hands it over: bytes 0 and 1 left to
// the sink.
inline std::vector<uint8_t> Packet(const std::vector<uint8_t>& payload, bool key, uint64_t pts, uint8_t kind = 0,
                                   uint8_t stream = 0) {
  std::vector<uint8_t> v(ENC_FRAME_HEADER_LEN, 0);
  v[0] = kind;
  v[1] = stream;
  v[2] = key ? 1 : 0;
  EncFrameSetPts(reinterpret_cast<ENC_H26x_FRAME_INFO*>(v.data()), pts);
  v.insert(v.end(), payload.begin(), payload.end());
  return v;
}
inline ENC_H26x_FRAME_INFO* Frame(std::vector<uint8_t>& v) { return reinterpret_cast<ENC_H26x_FRAME_INFO*>(v.data()); }

class SinkTest : public RootedTest {
 protected:
  SinkTest() {
    static int counter = 0;
    int base = 0x5d000000 | ((getpid() & 0xffff) << 8);
    ndiKey_ = static_cast<key_t>(base | (counter++ & 0xff));
    sdkKey_ = static_cast<key_t>(base | (counter++ & 0xff));
    for (int s = 0; s < 4; ++s) block_.stVenc[s].s32Payload = s == 2 ? 265 : 96;
    ctx_.pCaParam = &block_;
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    ctx_.s32CustomerVariant = kCustomerVariant;
    g_pAppContext = &ctx_;
    StreamSinkReset();
    SDKStreamReset();
    g_s32SdkParamSetRestartOff.store(0);
    Calls().clear();
    TunnelViewers() = 0;
    SetStreamFanoutOps(&kRecordingOps);

    ndiReader_ = new CShareMemory(CShareMemory::kConsumer, ndiKey_);
    ctx_.pNdiRing = new CShareMemory(CShareMemory::kProducer, ndiKey_);
    UseSdkRing(kSdkStreamShmSize);

    uint16_t peerPort = 0;
    peer_ = LoopbackUdpSocket(&peerPort);
    // The link's socket on a free port sends to this one.
    SdkLinkPorts ports;
    ports.u16Listen = 0;
    ports.u16Peer = peerPort;
    SDKLinkSetPorts(ports);
    SDKControlProtocal::Instance()->Bind();
  }
  ~SinkTest() override {
    SetStreamFanoutOps(nullptr);
    SDKStreamReset();
    SDKLinkReset();
    SDKStreamRingDestroy();
    delete sdkReader_;
    delete ctx_.pNdiRing;
    delete ndiReader_;
    g_pAppContext = nullptr;
    close(peer_);
    for (key_t k : {ndiKey_, sdkKey_}) {
      int id = shmget(k, 0, 0);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    int q = msgget(PtzFtok(kMasterMsgPath, kMasterMsgProj), 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
  }

  // The SDK stream ring of this test, of the given segment size, with its
  // reader.
  void UseSdkRing(uint32_t size) {
    SDKStreamRingDestroy();
    delete sdkReader_;
    sdkReader_ = new CShareMemory(CShareMemory::kConsumer, sdkKey_, size);
    SDKStreamRingCreate(sdkKey_, size);
  }

  // Starts the network side as its start-up does: stream watch on, started.
  void StartNetworkSide() {
    SDKStreamWatchParamSets(-1);
    SDKStreamSetStarted(1);
  }

  static std::string Next(CShareMemory* reader) {
    uint8_t* data = nullptr;
    int size = 0;
    if (reader->GetH26xBuffer(&data, &size) != 0) return "";
    return std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size));
  }
  std::string NextNdi() { return Next(ndiReader_); }
  std::string NextSdk() { return Next(sdkReader_); }
  // The next datagram that reached the service's port, or "" when none.
  std::string NextDatagram() {
    char buf[8192];
    ssize_t n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
  }

  int Sink(int chn, std::vector<uint8_t>& v) { return StreamSinkCB(chn, Frame(v), static_cast<int>(v.size())); }

  key_t ndiKey_;
  key_t sdkKey_;
  CaParam block_ = {};
  CAppContext ctx_;
  CShareMemory* ndiReader_ = nullptr;
  CShareMemory* sdkReader_ = nullptr;
  int peer_ = -1;
};

inline uint64_t PtsOf(const std::string& p) {
  return EncFrameGetPts(reinterpret_cast<const ENC_H26x_FRAME_INFO*>(p.data()));
}

}  // namespace sinktest
