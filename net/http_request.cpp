// The request reader of port 86: classification of a connection's first
// segment, the start of a tunnel's data, and tunnelled RTSP requests.
#include "net/http_request.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "net/base64.h"
#include "platform/host/ptz_net.h"

namespace {
// CSeq of a text ("CSeq: 3"), read as a word and a number after "CSeq".
bool ReadCseq(const char* text, int32_t* cseq) {
  // Only the first "CSeq" in the text is read. "CSeq: 3" reads as the word "CSeq:" and 3; "CSeq:3"
  // is one word with no number after it, so it fails.
  const char* at = strstr(text, "CSeq");
  if (at == nullptr) return false;
  char word[255];
  int value = 0;
  if (sscanf(at, "%254s %d", word, &value) != 2) return false;
  *cseq = value;
  return true;
}

// The base64 text of the whole three-byte groups of a request's start.
void SearchText(const char* method, const char* address, char* out, int outSize) {
  char line[96];
  int n = snprintf(line, sizeof line, "%s rtsp://%s", method, address);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
  // Whole groups only: the base64 of the first 3k bytes of a text equals the first 4k characters
  // of the base64 of any longer text, so the result can be searched for in the encoded stream.
  // Example: 25 characters become 24, encoded as 32.
  n -= n % 3;
  // A prefix whose encoding would not fit out is encoded as nothing; TunnelDataStart skips an
  // empty search text.
  if (static_cast<int>(Base64EncodedLength(static_cast<size_t>(n))) >= outSize) n = 0;
  Base64Encode(reinterpret_cast<const uint8_t*>(line), n, out);
}

int StreamChannelOf(const char* url) {
  // "main" wins over "sub", and both over "chN"; the first channel name found in that order
  // decides.
  if (strstr(url, "main") != nullptr) return 0;
  if (strstr(url, "sub") != nullptr) return 1;
  static const char* const kCh[] = {"ch1", "ch2", "ch3", "ch4"};
  for (int i = 0; i < 4; ++i) {
    if (strstr(url, kCh[i]) != nullptr) return i;
  }
  return -1;
}
}  // namespace

int ParseRequest(const char* text, ClientInfo* client) {
  // "snapshot" anywhere in the text wins over every other kind; the channel comes from the first
  // "chN" after it, -1 when none follows.
  if (const char* at = strstr(text, "snapshot")) {
    client->channel = -1;
    static const char* const kCh[] = {"ch1", "ch2", "ch3", "ch4"};
    for (int i = 0; i < 4; ++i) {
      if (strstr(at, kCh[i]) != nullptr) {
        client->channel = i;
        break;
      }
    }
    return HTTP_KIND_SNAPSHOT;
  }
  static const struct {
    const char* name;
    int channel;
  } kMjpeg[] = {{"snap.jpg", 0}, {"snap01.jpg", 0}, {"snap02.jpg", 1}, {"snap03.jpg", 2}, {"snap04.jpg", 3}};
  // Looked for only when no "snapshot" was found; the first name of the table found anywhere in
  // the text sets the channel.
  for (const auto& m : kMjpeg) {
    if (strstr(text, m.name) != nullptr) {
      client->channel = m.channel;
      return HTTP_KIND_MJPEG;
    }
  }

  char method[32], url[256], version[32], next[16];
  // Four words are needed: method, URL, version and a word on the next line; a request line with
  // nothing after it is not served (-1).
  if (sscanf(text, " %31s %255s %31s\n%15s", method, url, version, next) < 4) return -1;
  int32_t cseq = 0;
  // A request without a readable CSeq leaves the sequence number at 0.
  ReadCseq(text, &cseq);
  client->cseq = cseq;
  if (const char* at = strstr(text, "x-sessioncookie")) {
    char cookie[kHttpCookieSize];
    if (sscanf(at, "x-sessioncookie: %31s \r\n", cookie) == 1) memcpy(client->cookie, cookie, sizeof cookie);
  }
  int kind = -1;
  // Only GET and POST are served; any other method returns -1 with the CSeq and cookie already
  // stored.
  if (strcmp(method, "GET") == 0) {
    client->channel = StreamChannelOf(url);
    // The leading '/' is dropped and the rest cut to the size of path.
    snprintf(client->path, sizeof client->path, "%s", url[0] == '/' ? url + 1 : url);
    kind = HTTP_KIND_TUNNEL_GET;
  } else if (strcmp(method, "POST") == 0) {
    kind = HTTP_KIND_TUNNEL_POST;
  }
  printf("mid = %d method=%s\n", kind, method);
  return kind;
}

int TunnelDataStart(const char* text) {
  char options[64], describe[64];
  SearchText("OPTIONS", PtzTunnelOptionsPrefix(), options, sizeof options);
  SearchText("DESCRIBE", PtzTunnelDescribeAddress(), describe, sizeof describe);
  // OPTIONS is looked for before DESCRIBE, so an OPTIONS prefix found anywhere wins even if a
  // DESCRIBE prefix comes earlier.
  for (const char* search : {options, describe}) {
    if (search[0] == '\0') continue;
    if (const char* at = strstr(text, search)) return static_cast<int>(at - text);
  }
  return -1;
}

int ParseTunnelRequest(const char* bytes, int length, char* text, int textSize, int32_t* cseq) {
  memset(text, 0, static_cast<size_t>(textSize));
  // One byte less than the buffer keeps the final NUL from the memset.
  Base64Decode(bytes, length, reinterpret_cast<uint8_t*>(text), textSize - 1);
  // The CSeq is checked before the method, so a request without one is -1 whatever it names.
  if (!ReadCseq(text, cseq)) return -1;
  static const struct {
    const char* word;
    RtspMethod method;
  } kMethods[] = {
      {"OPTIONS", RTSP_METHOD_OPTIONS}, {"DESCRIBE", RTSP_METHOD_DESCRIBE}, {"SETUP", RTSP_METHOD_SETUP},
      {"PAUSE", RTSP_METHOD_PAUSE},     {"PLAY", RTSP_METHOD_PLAY},         {"TEARDOWN", RTSP_METHOD_TEARDOWN},
  };
  // The first word of the table found anywhere in the decoded text wins, in table order.
  for (const auto& m : kMethods) {
    if (strstr(text, m.word) != nullptr) return m.method;
  }
  return RTSP_METHOD_NONE;
}
