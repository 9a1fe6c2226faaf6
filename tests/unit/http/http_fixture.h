// Fixture of the port-86 tests: an HttpServer whose connections are real
// loopback TCP sockets, handed to it as the server thread's accept would;
// the test holds the peer ends and reads what the server sent.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/base64.h"
#include "net/http_server.h"
#include "tests/loopback.h"

namespace httptest {

inline std::pair<int, int> TcpPair() { return LoopbackTcpPair(); }

// Everything that arrives on fd within the wait, until it has been quiet for
// quietMs (or the peer closed).
inline std::string ReadAvailable(int fd, int quietMs = 50) {
  std::string out;
  char buf[65536];
  pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, quietMs) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reads until the peer closes (or nothing comes for 5 s); closed tells which.
inline std::string ReadToEnd(int fd, bool* closed) {
  std::string out;
  char buf[65536];
  *closed = false;
  pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 5000) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      *closed = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

inline std::string B64(const std::string& text) {
  std::string out(Base64EncodedLength(text.size()) + 1, '\0');
  out.resize(static_cast<size_t>(
      Base64Encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), out.data())));
  return out;
}

inline std::string Request(const std::string& method, int cseq, const std::string& extra = "") {
  return method + " rtsp://127.0.0.1:86/main RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra + "\r\n";
}

// One interleaved RTP packet as it arrived.
struct RtpPacket {
  bool marker;
  int payloadType;
  uint16_t seq;
  uint32_t timestamp;
  uint32_t ssrc;
  std::vector<uint8_t> payload;
  size_t wireSize;  // '$' header included
};

// Splits an interleaved byte stream into its RTP packets; text before the
// first '$' (RTSP replies) is skipped.
inline std::vector<RtpPacket> ParseInterleaved(const std::string& bytes) {
  std::vector<RtpPacket> out;
  size_t i = bytes.find('$');
  while (i != std::string::npos && i + 4 <= bytes.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + i);
    size_t len = static_cast<size_t>(p[2] << 8 | p[3]);
    if (i + 4 + len > bytes.size() || p[1] != 0 || len < 12) break;
    RtpPacket r;
    r.marker = (p[5] & 0x80) != 0;
    r.payloadType = p[5] & 0x7F;
    r.seq = static_cast<uint16_t>(p[6] << 8 | p[7]);
    r.timestamp = static_cast<uint32_t>(p[8]) << 24 | static_cast<uint32_t>(p[9]) << 16 | p[10] << 8 | p[11];
    r.ssrc = static_cast<uint32_t>(p[12]) << 24 | static_cast<uint32_t>(p[13]) << 16 | p[14] << 8 | p[15];
    EXPECT_EQ(0x80, p[4]);
    r.payload.assign(p + 16, p + 4 + len);
    r.wireSize = 4 + len;
    out.push_back(r);
    i += 4 + len;
  }
  return out;
}

// A tunnel: GET and POST connections of one cookie on a server.
struct Tunnel {
  std::pair<int, int> get{-1, -1};
  std::pair<int, int> post{-1, -1};

  // Opens both halves for the URL path; the tunnel reply is read off.
  void Open(HttpServer& server, const std::string& path, const std::string& cookie = "c00kie") {
    get = TcpPair();
    post = TcpPair();
    ASSERT_EQ(0, server.AddConnection(get.first));
    ASSERT_EQ(0, server.AddConnection(post.first));
    Handle(server, get.first,
           "GET " + path + " HTTP/1.0\r\nx-sessioncookie: " + cookie +
               "\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n", ReadAvailable(get.second));
    Handle(server, post.first,
           "POST " + path + " HTTP/1.0\r\nx-sessioncookie: " + cookie +
               "\r\nContent-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n\r\n");
  }
  // One tunnelled request; returns what the GET connection received.
  std::string Send(HttpServer& server, const std::string& request) {
    Handle(server, post.first, B64(request));
    return ReadAvailable(get.second);
  }
  static void Handle(HttpServer& server, int fd, const std::string& bytes) {
    server.HandleData(fd, bytes.data(), static_cast<int>(bytes.size()));
  }
  void ClosePeers() {
    if (get.second >= 0) close(get.second);
    if (post.second >= 0) close(post.second);
    get.second = post.second = -1;
  }
  ~Tunnel() { ClosePeers(); }
};

// Annex-B NAL unit: start code, header byte, size - 1 payload bytes.
inline std::vector<uint8_t> Nal(uint8_t header, int size, uint8_t seed = 1) {
  std::vector<uint8_t> v = {0, 0, 0, 1, header};
  for (int i = 1; i < size; ++i) v.push_back(static_cast<uint8_t>(seed + i * 7 + 1));  // never 0 or 1 runs
  return v;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace httptest
