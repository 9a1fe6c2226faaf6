// The request reader of the HTTP server on port 86: what one received
// segment asks for.  A segment on a new connection is an HTTP request (the
// two halves of an RTSP tunnel, a snapshot, an MJPEG stream); a segment on a
// tunnel's POST connection is a base64-encoded RTSP request.  Every function
// takes NUL-terminated text and bounds every field it copies.
#pragma once
#include <stdint.h>

// Kinds of connection, as the request of its first segment makes it.
enum HttpKind {
  HTTP_KIND_NONE = 0,
  HTTP_KIND_TUNNEL_GET = 2,
  HTTP_KIND_TUNNEL_POST = 3,
  HTTP_KIND_SNAPSHOT = 4,
  HTTP_KIND_MJPEG = 5,
};

// States of a connection.
enum HttpState {
  HTTP_STATE_NEW = 0,
  HTTP_STATE_GET_ANSWERED = 1,
  HTTP_STATE_PLAYING = 2,
  HTTP_STATE_TORN_DOWN = 3,
  HTTP_STATE_MJPEG = 4,
};

// RTSP methods of a tunnelled request, in the order they are looked for.
enum RtspMethod {
  RTSP_METHOD_NONE = 0,
  RTSP_METHOD_OPTIONS,
  RTSP_METHOD_DESCRIBE,
  RTSP_METHOD_SETUP,
  RTSP_METHOD_PAUSE,
  RTSP_METHOD_PLAY,
  RTSP_METHOD_TEARDOWN,
};

constexpr int kHttpPathSize = 256;
constexpr int kHttpCookieSize = 32;
// One receive: at most this many bytes, the buffer keeps one more for the NUL.
constexpr int kHttpRecvMax = 4095;
constexpr int kHttpRecvBuffer = kHttpRecvMax + 1;

// One accepted connection (in-process record).
struct ClientInfo {
  int32_t socket;
  int32_t kind;     // HttpKind
  int32_t cseq;     // the sequence number to answer with
  int32_t accepted; // 1 from accept on
  int32_t state;    // HttpState
  int32_t post;     // 1 on a tunnel POST connection
  int32_t channel;  // 0..3, or -1 when the request named none
  char path[kHttpPathSize];      // GET URL without its leading '/'
  char cookie[kHttpCookieSize];  // x-sessioncookie
  ClientInfo* partner;           // POST: the GET found for its last request
  int64_t acceptedMs;            // monotonic time of the accept (idle time-out)
};

// Classifies the text of a connection's first segment and fills the
// connection's channel, path, CSeq and cookie as the request gives them.
// Returns the HttpKind, or -1 for a request that is not served.
int ParseRequest(const char* text, ClientInfo* client);

// Offset in a tunnel POST's first segment where the tunnelled data starts
// (the base64 text of the first OPTIONS or DESCRIBE request), or -1.
int TunnelDataStart(const char* text);

// A tunnelled request: its base64 bytes are decoded into text (NUL-terminated,
// textSize bytes), its CSeq read into *cseq.  Returns the method
// (RTSP_METHOD_NONE when none is named), or -1 when the request has no
// readable CSeq (it is dropped).
int ParseTunnelRequest(const char* bytes, int length, char* text, int textSize, int32_t* cseq);
