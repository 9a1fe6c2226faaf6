// RTMP push channels: up to four channels, each publishing the H.264 of one
// encoder stream and the AAC audio to one URL through the publisher kit.
// The stream fan-out queues packets with RtmpPushStream(); each channel's
// worker thread connects, reconnects and sends, its receive thread drains
// what the server sends back.  "rtmps://" URLs go through a local TLS tunnel
// program whose configuration the channel writes.  The settings operations
// (the SDK link's RTMP commands) are in rtmp_settings.cpp.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/rtmp/rtmp_kit.h"

constexpr int kRtmpChannels = 4;
constexpr int kRtmpParamSize = 268;                               // one record in the channel file
constexpr int kRtmpParamFileSize = kRtmpChannels * kRtmpParamSize;  // 1072
constexpr int kRtmpUrlField = 128;
constexpr int kRtmpLongUrlSlot = 1024;
constexpr int kRtmpLongUrlMax = 511;
constexpr int kRtmpLongUrlFileSize = kRtmpChannels * kRtmpLongUrlSlot;  // 4096
constexpr int kRtmpPlatformUrlSize = 256;
constexpr int kRtmpRingSize = 2097152;
constexpr int kRtmpTunnelBasePort = 12531;
constexpr int kRtmpTunnelRecord = 512;
constexpr char kRtmpExUrl[] = "MORVANT_RTMP_EX";  // the URL is in the long-URL file
constexpr char kRtmpParamFile[] = "/ipc/morvant_param";
constexpr char kRtmpLongUrlFile[] = "/ipc/morvant_RTMP_ext";
constexpr char kRtmpTunnelProgram[] = "/ipc/stunnel";
constexpr char kRtmpTunnelRecords[] = "/var/stunnelbak.conf";
constexpr char kRtmpTunnelConf[] = "/var/stunnel.conf";
// The certificate authorities the tunnel verifies RTMPS servers against:
// the camera's own file when there is one, else the system's bundle.
constexpr char kRtmpTunnelCaFile[] = "/ipc/stunnel-ca.pem";
constexpr char kRtmpSystemCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";
// The tunnel program's log, read for the reason of a failed connection.
constexpr char kRtmpTunnelLog[] = "/var/stunnel.log";

// One channel's settings and run-time state in memory.  The settings thread,
// the worker and the receive thread all touch it, so every field is atomic;
// the URL text is guarded by RtmpUrlLock().  The 268-byte layout exists only
// in the channel file (RtmpParamToFile / RtmpParamFromFile).
struct RtmpChannelParam {
  std::atomic<int32_t> s32Enable{0};
  std::atomic<int32_t> s32Restart{0};  // 0 none, 1 reconnect, 2 reconnect after resolver reload
  char szUrl[kRtmpUrlField] = {};
  std::atomic<uint8_t> u8SoundRate{0};    // FLV rate code, 255 from the stream
  std::atomic<uint8_t> u8Source{0};       // source channel + 1, 0 not set
  std::atomic<uint8_t> u8SoundFormat{0};  // 10 AAC
  std::atomic<uint8_t> u8SoundSize{0};
  std::atomic<uint8_t> u8SoundType{0};
  std::atomic<uint8_t> u8Started{0};
  std::atomic<uint8_t> u8AudioOn{0};
  std::atomic<uint8_t> u8Platform{0};
  std::atomic<uint8_t> u8Index{0};
  std::atomic<uint8_t> u8AudioSet{0};
  std::atomic<uint8_t> u8SimpleOnly{0};
  std::atomic<uint8_t> u8Connected{0};
};

void RtmpParamToFile(const RtmpChannelParam& p, uint8_t out[kRtmpParamSize]);
void RtmpParamFromFile(const uint8_t in[kRtmpParamSize], RtmpChannelParam* p);

// The client calls a channel makes: the kit by default; tests put in a fake.
struct RtmpKitOps {
  srs_rtmp_t (*create)(const char* url);
  void (*destroy)(srs_rtmp_t);
  int (*setTimeout)(srs_rtmp_t, int recvMs, int sendMs);
  int (*handshake)(srs_rtmp_t, int complexFirst);
  int (*connectApp)(srs_rtmp_t);
  int (*publish)(srs_rtmp_t);
  int (*chunkSize)(srs_rtmp_t, int size);
  int (*metaData)(srs_rtmp_t, int width, int height, int fps);
  int (*writeH264)(srs_rtmp_t, char* frames, int size, uint32_t dts, uint32_t pts);
  int (*writeAudio)(srs_rtmp_t, char format, char rate, char size, char type, char* frame, int len, uint32_t ts);
  int (*recv)(srs_rtmp_t);
};
extern const RtmpKitOps kRtmpKitOps;

// One push channel: its ring, its client and its two threads.
class SRS_FMLE_INT {
 public:
  // startThreads false: no worker or receive thread (the steps are driven
  // by the caller).
  SRS_FMLE_INT(RtmpChannelParam* param, char* longUrl, const RtmpKitOps* ops = &kRtmpKitOps,
               bool startThreads = true);
  ~SRS_FMLE_INT();
  SRS_FMLE_INT(const SRS_FMLE_INT&) = delete;
  SRS_FMLE_INT& operator=(const SRS_FMLE_INT&) = delete;

  void PutPacket(const void* packet, int length);
  int GetPacket();  // packet length in Buffer(), or 0
  const uint8_t* Buffer() const { return packet_; }

  int Connect();        // 0, or an error (-1: the channel cannot connect now)
  void OnConnected();   // the steps after a successful Connect()
  void OnConnectFailed();
  void Reconnect();     // the restart request was seen while connected
  void SendOne();       // takes and sends one packet, or sleeps 10 ms
  // One result of recv_and_free_message at monotonic time nowMs; true when
  // the errors ran over the window and the channel must reconnect.
  bool RecvResult(int ret, int64_t nowMs);
  // One pass of the receive thread: one receive on the connected client (or
  // a 1 s pause while not connected).  Once the errors run over the window
  // it returns only when the worker has dropped that client, rather than
  // fail on it (and log) again at once.
  void RecvStep();

  bool Connected() const { return state_.load() != 0; }
  int RingHeld();
  std::string WorkingUrl() const { return workingUrl_; }
  void SetSleepScale(int divisor) { sleepDivisor_ = divisor; }  // tests: shorter pauses

 private:
  static void* WorkerMain(void* self);
  static void* RecvMain(void* self);
  void SrsFmleThreadSend();
  void SrsFmleThreadRecv();
  void RingRead(uint8_t* dst, int n);
  void DrainRing();
  void Report();
  void Sleep(int ms) const;
  void LoadAudioParams();

  RtmpChannelParam* param_;
  char* longUrl_;
  const RtmpKitOps* ops_;
  std::atomic<int> state_{0};
  srs_rtmp_t client_ = nullptr;
  std::atomic<int> recvBusy_{0};
  std::atomic<int> recvError_{0};
  uint8_t* ring_ = nullptr;
  int readPos_ = 0, writePos_ = 0, capacity_ = 0, held_ = 0;
  uint8_t* packet_ = nullptr;
  int packetSize_ = 0;
  std::mutex lock_;
  uint64_t base_ = 0;
  char format_ = 10, rate_ = static_cast<char>(255), size_ = static_cast<char>(255), type_ = static_cast<char>(255);
  int errCount_ = 0;
  int64_t errStart_ = 0;
  std::string workingUrl_;
  int sleepDivisor_ = 1;
};

// The module's shared state (one instance).
struct RtmpModule {
  RtmpChannelParam param[kRtmpChannels];
  char longUrl[kRtmpChannels][kRtmpLongUrlSlot] = {};
  char platformUrl[kRtmpChannels][kRtmpPlatformUrlSize] = {};
  std::atomic<int32_t> videoInfo[kRtmpChannels][3] = {};
  SRS_FMLE_INT* chn[kRtmpChannels] = {};
  std::atomic<bool> inited{false};
  std::mutex tunnelLock;
  // The CA file the tunnel was last configured with: "" none yet, else its
  // path and a digest of its contents (under tunnelLock).
  std::string tunnelCa;
  std::mutex urlLock;  // URL texts of the records, long URLs, platform URLs
};
RtmpModule& RtmpState();

// Removes trailing '\n', '\r' and ' ' in place; never the first character.
void TrimTrailingBlanks(char* text);
// The last error line of the tunnel program's log ("" when none): why a
// connection through the tunnel failed.
std::string RtmpTunnelFailure();
// Writes the tunnel's records and configuration for channel index and
// restarts the tunnel program: 0, or -1 when the program is not installed.
// A CA file that appeared, changed or went away since the last call also
// rewrites the records and restarts the program.
int ConfigRtmpsTunnel(int index, const char* address);
// The rtmps rule: for "rtmps://host[:port]/path" sets tunnelAddress
// ("host:port", port 1935 when none) and the local working URL; false when
// the URL is not an rtmps URL with a path.  Sets *bad for a host part with
// characters outside a host name or address.
bool RtmpsRule(const std::string& url, int index, std::string* working, std::string* tunnelAddress, bool* bad);
// Sends an RtmpNotice (kind 4) for channel i to the notification slot.
void RtmpSendNotice(int i);
// Saves the record array / long-URL slots (durable writes).
void RtmpSaveParams();
void RtmpSaveLongUrls();
// Tests: loads the files and resets the run-time fields without making
// channel objects.
void RtmpLoadSettings(int count, int audioMask);

int RtmpInit(int count, int audioMask);
int RtmpPushStream(int source, const void* packet, int length);
int RtmpRestartSource(int source);
int RtmpReconnectAll();
int GetRtmpChannelStatus(int channel);
int RtmpSetChannelPair(const uint8_t* block, int length, int pair);
int RtmpGetChannelPair(uint8_t* block, int* length, int pair);
int RtmpSetLongUrl(uint8_t* request);
int RtmpGetLongUrl(uint8_t* request);
int SetRtmpAudioParam(int channel, int soundFormat, int sampleRate, int soundSize, int soundType);
int RtmpApplyAudioParam(int channel, int soundFormat, int rateCode, int soundSize, int soundType);
int RtmpSetPlatformUrl(int enable, const char* url);
int RtmpGetPlatformUrl(char* text);
int SetRtmpVideoInfo(int source, int width, int height, int fps);
