// The SDK link: the UDP control channel between ptzd and the network service
// process on the loopback interface.  ptzd receives on 127.0.0.1:56324 and
// sends to the service on 56678 (tagged VISCA replies on 45678, deferred
// acknowledgements to the network control port on 56421).  Every datagram
// starts with a one-byte command code; multi-byte integers are 32-bit
// little-endian unless a field says otherwise.
//
// Every field of a datagram is bounded by the bytes received: a command whose
// fixed fields or declared lengths do not fit in the datagram is dropped with
// one log line, and records are zero-filled past the received bytes, so no
// byte of an earlier datagram ever goes back out.
#pragma once
#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <thread>

struct NetSettingParam;

// The model record that the model callback fills (in-process).
struct SdkModelRecord {
  int32_t s32Code;
  char szName[64];
  char szLetters[8];
};

// The callback table that the camera application registers: four settings
// words, then 59 function slots (slot n is word n + 4 on the device).  A null
// slot makes its command do nothing, unless the command has an answer of its
// own.  Records passed by pointer point into the request or the answer.
struct SDKCallbackTable {
  int32_t s32RtmpChannels;        // word 0: RtmpInit's channel count (0: no RTMP)
  int32_t s32RtmpAudioMask;       // word 1: RtmpInit's audio mask
  int32_t s32HttpServer;          // word 2: non-zero starts the HTTP server on port 86
  int32_t s32ParamSetRestartOff;  // word 3: 0 = changed parameter sets restart RTMP
  int (*StartAudio)(int);                                          // 0
  int (*StopAudio)(int);                                           // 1
  int (*SetAudioMode)(int, const int32_t* record7);                // 2
  int (*StartH26xVideo)(int stream, int on);                       // 3
  int (*StopH26xVideo)(int stream, int on);                        // 4
  int (*SetH26xMode)(int stream, const int32_t* record9);          // 5
  int (*PtzCmd)(int operation, int panSpeed, int tiltSpeed);       // 6
  int (*SetPreset)(int preset);                                    // 7
  int (*ClearPreset)(int preset);                                  // 8
  int (*GotoPreset)(int preset);                                   // 9
  int (*ClearPresetAll)();                                         // 10
  int (*GetStreamRecord)(int index, int32_t* record7);             // 11
  int (*FillArea38)(uint8_t* area4100);                            // 12
  int (*GetRecord40)(int32_t* record7);                            // 13
  int (*SetTime)(const uint8_t* secondsBigEndian);                 // 14
  int (*SetValue55)(int, uint8_t* value, int valueByte);           // 15
  int (*GetCapability)(int32_t* record5);                          // 16
  int (*GetEtcParams)(uint8_t* block);                             // 17: length
  int (*SetEtcParams)(int length, const uint8_t* block);           // 18
  int (*SetEtcParamsStart)();                                      // 19
  int (*SetEtcParamsComplete)();                                   // 20
  int (*SetEtcDebugStart)();                                       // 21
  int (*SetEtcDebugStop)();                                        // 22
  int (*SetEtcTrackStart)();                                       // 23
  int (*SetEtcTrackStop)();                                        // 24
  int (*SetEtcFace)(int size);                                     // 25
  int (*GetEtcFace)();                                             // 26
  int (*GetConfig)(int, uint8_t*);                                 // 27
  int (*GetModel)(SdkModelRecord* model);                          // 28
  int (*Snapshot)(int channel, uint8_t* buffer, int size);         // 29: JPEG length
  int (*SetRecord41A)(int32_t* record7);                           // 30
  int (*ViscaPassthrough)(const uint8_t* frame, int length, uint8_t* reply, int* replyLength);  // 31
  int (*ViscaDeferred)(uint32_t tag1, uint32_t tag2, const uint8_t* frame, int length);         // 32
  int (*SetEtcDxtb)(int length, const uint8_t* data);              // 33
  int (*GetEtcDxtb)(uint8_t* data);                                // 34: length
  int (*AlPtzCheckCenter)(int type, int a, int b);                 // 35
  int (*EtcAnswer36)(int a);                                       // 36
  int (*EtcCommand37)(int a, int b, int d);                        // 37
  int (*Ext177Sub1)(int value);                                    // 38
  int (*Ext177Sub2)(uint8_t* w1);                                  // 39
  int (*Ext177Sub3)(uint8_t* record);                              // 40
  int (*Ext177Sub4)(int w1, int w2, uint8_t* pw1);                 // 41
  int (*SetEtcParamsEx)(int length, const uint8_t* data);          // 42
  int (*GetEtcParamsEx)(uint8_t* data);                            // 43: length
  int (*Ext177Sub7)(int value);                                    // 44
  int (*Notify)(const uint8_t* record);                            // 45
  int (*NetSeriConnection)(int socket, int, const uint8_t* request, int length);  // 46
  int (*SetRecord41B)(int32_t* record7);                           // 47
  int (*EtcControl28)(int a, int b, int c, int d);                 // 48
  int (*EtcControl30)(int value);                                  // 49
  int (*SetNdiParam)(const uint8_t* data, int length);             // 50
  int (*GetNdiParam)(uint8_t* data, int length);                   // 51
  int (*FileToCamera)(int kind, uint8_t* buffer, int length);      // 52
  int (*FileFromCamera)(int kind, uint8_t* buffer, int length);    // 53: bytes filled
  int (*MjpegStart)(int channel);                                  // 54
  int (*MjpegStop)(int channel);                                   // 55
  int (*Ext177Query14)(uint8_t* w2);                               // 56
  int (*Ext177Query15)(uint8_t* w2);                               // 57
  int (*Ext177Query16)(uint8_t* w2);                               // 58
};

// The ports of the link, all on 127.0.0.1.  Tests pick their own before the
// link binds (listen port 0: any free port).
struct SdkLinkPorts {
  uint16_t u16Listen = 56324;  // requests of the service
  uint16_t u16Peer = 56678;    // replies, notifications, reports, keep-alives, audio
  uint16_t u16Tagged = 45678;  // replies to tagged VISCA tunnel requests
  uint16_t u16NetSeri = 56421; // deferred VISCA acknowledgements (network control port)
};
void SDKLinkSetPorts(const SdkLinkPorts& ports);
SdkLinkPorts SDKLinkGetPorts();
// Whether SDKServerInit starts the network control port's thread (at most
// once per process); tests of the link alone turn it off.
void SDKLinkSetNetSeriThread(bool start);

// Receiver of the datagrams of a socket of the set.
class INetSink {
 public:
  virtual ~INetSink() = default;
  virtual int OnRecv(const uint8_t* data, int length, int socket, const sockaddr_in& from) = 0;
};

// UDP sockets with one receive thread (select with a 1 s timeout) that hands
// every datagram to its socket's sink.
class UdpSyncSet {
 public:
  static constexpr int kEntries = 8;
  static constexpr int kBufferSize = 65536;

  static UdpSyncSet* Instance();
  // A socket bound to address:port (host order) feeding sink; -1 when the sink
  // is null, no entry is free, or the socket cannot be made or bound.
  int AddSocket(uint32_t address, uint16_t port, INetSink* sink);
  void RemoveSocket(int socket);
  void Start();
  void Stop();
  bool Running() const { return running_.load() != 0; }

 private:
  struct Entry {
    int socket = -1;
    INetSink* sink = nullptr;
  };
  void Loop();
  std::mutex lock_;
  Entry entries_[kEntries];
  std::atomic<int> running_{0};
  std::thread thread_;
  uint8_t buffer_[kBufferSize] = {};
  int lastLength_ = 0;  // bytes of the buffer the previous datagram used
};

// The protocol object: owns the link's socket, dispatches the requests and
// sends the camera's own datagrams.
class SDKControlProtocal : public INetSink {
 public:
  static constexpr int kReplySize = 8192;
  static constexpr int kExtRecordSize = 1028;

  static SDKControlProtocal* Instance();
  // Binds the link's socket to 127.0.0.1 on the listen port and registers it
  // with the socket set; the socket or -1.
  int Bind();
  int Socket() const { return socket_.load(); }
  // The bound port (host order), 0 when not bound.
  uint16_t LocalPort() const;

  int SendToPeer(const void* data, int length);
  int SendToNetSeri(const void* data, int length);
  int SendToPort(const void* data, int length, uint16_t port);
  int SendTo(const void* data, int length, const sockaddr_in& to);

  int OnRecv(const uint8_t* data, int length, int socket, const sockaddr_in& from) override;
  // The dispatch of one request, without waiting for the ready flag.
  void Dispatch(const uint8_t* data, int length, const sockaddr_in& from);

  // The reply buffer (receive thread only).
  uint8_t* Reply() { return reply_; }

 private:
  SDKControlProtocal() = default;
  void Tunnel(const uint8_t* data, int length);
  void Extended(const uint8_t* data, int length, const sockaddr_in& from);
  std::atomic<int> socket_{-1};
  uint8_t reply_[kReplySize] = {};
};

// The copy of the table that SDKServerInit took (zero before).
const SDKCallbackTable& SDKTable();
// Takes a copy of the table (null: all zero); SDKServerInit's step, alone for
// callers that dispatch without the socket and its thread.
void SDKLinkSetTable(const SDKCallbackTable* table);

// Starts the network side (stream ring, socket and receive thread, table copy,
// RTMP channels, HTTP server, snapshot handler, parameter-set capture, network
// control port); 0.  A bind that fails is retried every 5 s.
int SDKServerInit(const SDKCallbackTable* table);
// Stops the link and removes the stream ring; 0.
int SDKServerDeinit();
// Lets the held requests through; 0.
int SDKSetRecvReady();
// Back to the state at load (for tests): link stopped, not ready, table zero.
void SDKLinkReset();

// {0xFF, a, b, c} to the service.
int SDKSendKeepAlive(int a, int b, int c);

// Notification 178 (1032 bytes) to the service.
constexpr int kSdkNotifySize = 1032;
constexpr int kSdkNotifyDataMax = kSdkNotifySize - 20;  // subtype 6 data field
int SDKNotifyValue(int subtype, int value);                  // subtypes 1 and 3
int SDKNotifyData(int subtype, const void* data, int length); // 4 and 5: length < 1020
int SDKNotifyFile(int kind, const void* data, int length);   // subtype 6
int SDKNotifyNetParam(const NetSettingParam* param);         // subtype 2
int SDKNotifyDevName(const char* text, int length);          // subtype 7

// The answer to a deferred VISCA tunnel request; -1 for no data, an empty
// one or more than 490 bytes.
int SDKPtzNetAck(uint32_t tag1, uint32_t tag2, const uint8_t* data, int length);

// The network-serial settings (five int32) of command 144 and their changed
// flag, read by the network control port under the lock.
struct SdkNetSeriSettings {
  std::mutex lock;
  int32_t s32Words[5] = {};
  int32_t s32Changed = 0;
};
extern SdkNetSeriSettings g_stNetSeri;

// Little-endian 32-bit fields of the datagrams.
inline int32_t SdkGetLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void SdkPutLe32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
