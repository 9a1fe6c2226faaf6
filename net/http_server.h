// The HTTP server on port 86: RTSP tunnelled in HTTP (a GET connection that
// receives the RTSP replies and the RTP packets, paired by its
// x-sessioncookie with a POST connection that carries the base64-encoded
// RTSP requests), single JPEG snapshots and MJPEG streams.
//
// One server thread accepts every connection and reads every request; the
// encoder stream thread writes the RTP packets (PushFrame, through the
// network fan-out) and a JPEG source would write the MJPEG parts
// (PushMjpeg).  Both take the server lock per frame, which the server
// thread holds while it handles a request.  RTP bytes and replies that a
// tunnel connection's socket does not take at once wait for it (up to
// kRtpUnsentMax), and the server thread sends them when it is writable.
// Lock order: stream lock -> SDK stream lock -> frame lock -> server lock;
// the server thread takes only the last, and it calls the SDK link's start
// operations with no lock held.
#pragma once
#include <pthread.h>
#include <stdint.h>
#include <sys/uio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "net/http_request.h"

constexpr int kHttpPort = 86;
// Connections held at once: a new one beyond them closes the oldest that has
// not sent a request the server serves, or is refused when all of them have.
constexpr int kHttpMaxConnections = 64;
// A connection that has sent no served request within this time is closed.
constexpr int kHttpIdleTimeoutMs = 20000;
// Accepting pauses this long when the process is out of descriptors.
constexpr int kHttpAcceptPauseMs = 1000;
constexpr int kRtspStreams = 4;
// RTP bytes a playing connection may have waiting beyond what its socket
// took (two of the largest frames the media layer hands on): the rest of a
// frame goes out when the socket is writable again; a connection further
// behind is dropped.  The sender never waits for a connection.
constexpr int kRtpUnsentMax = 1048576;
// NAL payload bytes of one FU-A fragment; a NAL unit of up to this plus its
// header byte goes out as a single packet.
constexpr int kRtpFragmentSize = 1448;
// The stream source of every packet, and the bytes E8 03 00 00 on the wire.
constexpr uint32_t kRtpSsrc = 0xE8030000u;
constexpr int kSnapshotBufferSize = 1048576;

// Snapshot operation: (channel or -1, buffer, buffer size) -> JPEG length,
// 0 or less for none.
using HttpSnapshotFn = int (*)(int channel, uint8_t* buffer, int size);
// A start or stop operation of the SDK link's callback table.
using HttpStartFn = int (*)(int arg);
using HttpStartVideoFn = int (*)(int stream, int on);

// The SDK callback table's operations the server calls: on PLAY start-audio
// (0) and start-video (the channel, on); for MJPEG start and stop (the
// channel).  Empty operations are skipped.
struct HttpStartOps {
  HttpStartFn startAudio;
  HttpStartVideoFn startVideo;
  HttpStartFn startMjpeg;
  HttpStartFn stopMjpeg;
};

// Parameter sets of a stream for the stream description.
struct RtspParamSets {
  char profileLevelId[10];  // six lower-case hex digits
  char sps[524];            // base64 of the last SPS (at most 390 bytes)
  char pps[524];            // base64 of the last PPS
};

class HttpServer {
 public:
  HttpServer();
  virtual ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on port (0: any free port) and starts the server thread after
  // stopping a running one; 0 or -1.
  int Start(int port);
  // Stops the server thread and closes the listening socket and every
  // connection.
  void Stop();
  // The port listened on, or -1.
  int Port() const;

  // Frame side: see the RtspTunnel* functions.
  int HasViewers(int stream) const;
  void SetParamSets(const uint8_t* data, int length, int stream);
  int PushFrame(const uint8_t* data, int length, int stream, uint64_t pts);
  RtspParamSets ParamSets(int stream);
  // MJPEG side: one JPEG to every connection streaming the channel.
  int PushMjpeg(const uint8_t* jpeg, int length, int channel);
  int MjpegViewers(int channel) const;

  // Takes an accepted connection (the server thread's accept, and callers
  // that hand it stream sockets of their own, TCP or a socket pair); 0 or
  // -1 (the socket is closed).
  int AddConnection(int fd);
  // One received segment of a connection, as the server thread handles it.
  void HandleData(int fd, const char* data, int length);
  size_t ConnectionCount();
  // The connection cap and idle time-out (tests shorten them).
  void SetLimits(int maxConnections, int idleTimeoutMs);
  // Closes the connections idle for longer than the time-out at monotonic
  // time nowMs (the server thread does this every pass).
  void CloseIdle(int64_t nowMs);

 private:
  using ClientMap = std::map<int, ClientInfo*>;
  // A start or stop operation to call once the server lock is released.
  struct PendingCall {
    HttpStartFn op;
    HttpStartVideoFn videoOp;
    int arg;
  };

  static void* RunEntry(void* self);
  void Run();
  void OnAccept();
  // Room for one more connection: false when every connection is serving
  // (the new one is refused); otherwise the oldest idle one may be closed.
  bool MakeRoomLocked();
  void OnReadable(int fd);
  void HandleSegment(std::unique_lock<std::mutex>& lock, ClientInfo* client, const char* data, int length);
  void HandleRtspRequest(ClientInfo* client, const char* data, int length);
  ClientInfo* FindPartner(const ClientInfo* post);
  void Reply(ClientInfo* partner, const char* text, int length);
  void ReplyTunnelGet(ClientInfo* client);
  void ReplyDescribe(ClientInfo* partner);
  const char* GetLocalIp();
  void ServeSnapshot(ClientInfo* client);
  void SendJpeg(ClientInfo* client, const uint8_t* jpeg, int length);
  void StartMjpeg(ClientInfo* client);
  void SendMjpegHeader(ClientInfo* client);
  int SendMjpegPart(int fd, const uint8_t* jpeg, int length);
  // Removes a connection from the map, corrects the viewers counts, closes
  // its socket and frees it.  Server lock held.
  void CloseLocked(ClientMap::iterator it);
  void CloseAllLocked();
  void RunPendingCalls();

  // Adds one NAL unit's RTP packets to the frame being gathered.
  void SendRtp(const uint8_t* nal, int size, uint64_t pts);
  // Sends the gathered frame to every connection playing the stream.
  void DeliverRtp(int stream);
  // One gathered write of bytes to a connection, behind any bytes it still
  // has waiting; what the socket does not take waits for the server thread.
  // False when the connection was dropped (send error, or more waiting than
  // kRtpUnsentMax).  Server lock held.
  bool SendOrKeepLocked(int fd, const iovec* iov, size_t count, size_t length);
  // Sends what waits for a connection; -1 on a send error, else the bytes
  // still waiting.  Server lock held.
  int64_t FlushUnsentLocked(int fd);
  // Server thread: a connection with bytes waiting became writable.
  void OnWritable(int fd);
  // Makes the server thread poll again (its set of connections to write to
  // changed).  Server lock held.
  void WakeLocked();
  // Keeps an SPS or PPS for the stream description.
  void KeepParamSet(const uint8_t* nal, int size, int stream);
  void StoreSps(const uint8_t* sps, int size, int stream);
  void StorePps(const uint8_t* pps, int size, int stream);

  char m_chLocalIP[20];
  RtspParamSets m_paramSets[kRtspStreams];
  int m_listenSocket;
  int m_wake[2];  // pipe that ends the server thread's wait
  std::mutex m_lock;
  ClientMap m_clients;
  pthread_t m_thread;
  bool m_threadRunning;
  std::atomic<bool> m_quit;
  std::atomic<int> m_maxConnections{kHttpMaxConnections};
  std::atomic<int> m_idleTimeoutMs{kHttpIdleTimeoutMs};
  int64_t m_acceptPausedUntilMs = 0;  // server thread only; 0: accepting
  bool m_acceptPaused = false;        // an out-of-descriptors episode is on
  uint16_t m_rtpSeq;
  // The frame being gathered (frame side only, under m_frameLock): each
  // packet's interleaved, RTP and FU-A header bytes in one store, its
  // payload in the caller's frame.
  struct RtpPiece {
    size_t header;  // offset in m_rtpHeaders
    size_t headerSize;
    const uint8_t* payload;
    size_t payloadSize;
  };
  std::mutex m_frameLock;
  std::vector<uint8_t> m_rtpHeaders;
  std::vector<RtpPiece> m_rtpPieces;
  std::vector<iovec> m_rtpIov;
  // Per connection (by socket), the bytes its socket has not taken yet, in
  // order; from offset sent on.  Server lock.
  struct Unsent {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
  };
  std::map<int, Unsent> m_unsent;
  std::atomic<int32_t> m_rtspViewers[kRtspStreams];
  std::atomic<int32_t> m_mjpegViewers[kRtspStreams];
  std::vector<PendingCall> m_pending;
};

// The one server of the camera.
extern HttpServer g_HttpServer;

// Starts g_HttpServer on port 86; Start's result (callers do not look at it).
int HttpServerStart();
// Sets the snapshot operation and the SDK link's start operations.
void HttpSetSnapshotHandler(HttpSnapshotFn fn);
void HttpSetStartOps(const HttpStartOps* ops);

// Frame side of the RTSP tunnel, called by the network fan-out on the
// encoder stream thread: the stream's count of playing connections (0 for a
// stream above 3); the SPS and PPS of Annex-B data, kept for the stream
// description; one H.264 frame of a stream (time in microseconds) as RTP to
// every connection playing it, 0 or -1 for a stream above 3.
int RtspTunnelHasViewers(int stream);
int RtspTunnelSetParamSets(const uint8_t* data, int length, int stream);
int RtspTunnelPushFrame(const uint8_t* data, int length, int stream, int reserved, uint64_t pts);
// One JPEG for the MJPEG connections of a channel; 0, or -1 for a channel
// above 3.
int MjpegPushFrame(const uint8_t* jpeg, int length, int channel);

// Splits the NAL unit at the start of Annex-B data: its start and size, and
// the offset of the next four-byte start code (length when the data ends
// there); -1 when the data does not begin with a start code.
int SplitAnnexbNalu(const uint8_t* data, int length, const uint8_t** nal, int* size);

// Sends all of data on a non-blocking socket; length, 0 (the peer took
// nothing), or -1.
int SendAll(int fd, const void* data, int length, int flags);
