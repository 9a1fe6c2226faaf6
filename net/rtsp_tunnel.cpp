// RTP delivery over the RTSP tunnel: the H.264 frames of streams 0..3 as
// interleaved RTP packets ('$', channel 0, length; payload type 96; single
// NAL unit packets and FU-A fragments) to every tunnel connection playing
// the stream, and the stream's SPS and PPS kept for its description.  Runs
// on the encoder stream thread, under the network fan-out's lock.  A frame's
// packets go to each connection in one gathered write, under the server
// lock once per frame.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "net/base64.h"
#include "net/http_server.h"

namespace {
constexpr int kInterleavedHeader = 4;
constexpr int kRtpHeader = 12;
constexpr int kSingleHeader = kInterleavedHeader + kRtpHeader;  // 16
constexpr int kFuHeader = kSingleHeader + 2;                    // 18
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalFuA = 28;
// A PPS this long or longer is sent but not kept for the description.
constexpr int kPpsKeepBelow = 10;
constexpr int kParamSetMax = 390;  // bytes whose base64 fits a 524-byte field

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v >> 16);
  PutU16(p + 2, v);
}
}  // namespace

int SplitAnnexbNalu(const uint8_t* data, int length, const uint8_t** nal, int* size) {
  if (data == nullptr || length <= 0 || data[0] != 0) return -1;
  int i = 0;
  while (i < length && data[i] == 0) ++i;
  if (i >= length || data[i] != 1 || i < 2 || i == length - 1) return -1;
  const int start = i + 1;
  *nal = data + start;
  // The next start code is a 1 after three or more zeros; it begins three
  // bytes before the 1 (a longer run of zeros stays with this unit).
  int zeros = 0;
  for (int j = start; j < length; ++j) {
    if (data[j] == 0) {
      ++zeros;
      continue;
    }
    if (data[j] == 1 && zeros >= 3) {
      *size = j - 3 - start;
      return j - 3;
    }
    zeros = 0;
  }
  *size = length - start;
  return length;
}

int HttpServer::HasViewers(int stream) const {
  return stream >= 0 && stream < kRtspStreams ? m_rtspViewers[stream].load() : 0;
}

namespace {
// Calls fn(nal, size) for each non-empty NAL unit of Annex-B data.
template <typename Fn>
void ForEachNalu(const uint8_t* data, int length, Fn fn) {
  while (length > 0) {
    const uint8_t* nal = nullptr;
    int size = 0;
    int next = SplitAnnexbNalu(data, length, &nal, &size);
    if (next < 0) break;
    if (size > 0) fn(nal, size);
    data += next;
    length -= next;
  }
}
}  // namespace

void HttpServer::KeepParamSet(const uint8_t* nal, int size, int stream) {
  int type = nal[0] & 0x1F;
  if (type == kNalSps) StoreSps(nal, size, stream);
  if (type == kNalPps && size < kPpsKeepBelow) StorePps(nal, size, stream);
}

void HttpServer::SetParamSets(const uint8_t* data, int length, int stream) {
  if (stream < 0 || stream >= kRtspStreams) return;
  ForEachNalu(data, length, [&](const uint8_t* nal, int size) { KeepParamSet(nal, size, stream); });
}

int HttpServer::PushFrame(const uint8_t* data, int length, int stream, uint64_t pts) {
  if (stream < 0 || stream >= kRtspStreams) return -1;
  std::lock_guard<std::mutex> frame(m_frameLock);
  m_rtpHeaders.clear();
  m_rtpPieces.clear();
  ForEachNalu(data, length, [&](const uint8_t* nal, int size) {
    KeepParamSet(nal, size, stream);
    SendRtp(nal, size, pts);
  });
  DeliverRtp(stream);
  return 0;
}

RtspParamSets HttpServer::ParamSets(int stream) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_paramSets[stream];
}

// Step 1 of an RTP packet: one NAL unit as one packet, or as FU-A fragments
// of 1448 payload bytes; every packet of a frame carries its time stamp.
// The headers are written here, all but the sequence number, which each
// packet takes when the frame goes out.
void HttpServer::SendRtp(const uint8_t* nal, int size, uint64_t pts) {
  const uint32_t timestamp = static_cast<uint32_t>(static_cast<int64_t>(pts) / 1000) * 90u;
  auto add = [&](const uint8_t* payload, int payloadSize, size_t headerSize, bool marker) -> uint8_t* {
    const size_t at = m_rtpHeaders.size();
    m_rtpHeaders.resize(at + headerSize);
    uint8_t* h = m_rtpHeaders.data() + at;
    h[0] = '$';
    h[1] = 0;
    PutU16(h + 2, static_cast<uint32_t>(headerSize + static_cast<size_t>(payloadSize) - kInterleavedHeader));
    h[4] = 0x80;
    h[5] = static_cast<uint8_t>((marker ? 0x80 : 0) | 96);
    PutU32(h + 8, timestamp);
    PutU32(h + 12, kRtpSsrc);
    m_rtpPieces.push_back({at, headerSize, payload, static_cast<size_t>(payloadSize)});
    return h;
  };
  if (size - 1 <= kRtpFragmentSize) {
    add(nal, size, kSingleHeader, true);
    return;
  }
  const uint8_t header = nal[0];
  const uint8_t* payload = nal + 1;
  int left = size - 1;
  bool first = true;
  while (left > 0) {
    const int fragment = left > kRtpFragmentSize ? kRtpFragmentSize : left;
    const bool last = fragment == left;
    uint8_t* h = add(payload, fragment, kFuHeader, last);
    h[16] = static_cast<uint8_t>((header & 0xE0) | kNalFuA);
    h[17] = static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (header & 0x1F));
    payload += fragment;
    left -= fragment;
    first = false;
  }
}

// Step 2: the next sequence numbers, and the whole frame to every
// connection playing the stream in one gathered write each.  A connection
// that does not take all of it keeps the rest, within kRtpUnsentMax.
void HttpServer::DeliverRtp(int stream) {
  if (m_rtpPieces.empty()) return;
  m_rtpIov.clear();
  size_t total = 0;
  for (const RtpPiece& p : m_rtpPieces) {
    m_rtpIov.push_back({m_rtpHeaders.data() + p.header, p.headerSize});
    m_rtpIov.push_back({const_cast<uint8_t*>(p.payload), p.payloadSize});
    total += p.headerSize + p.payloadSize;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  for (const RtpPiece& p : m_rtpPieces) PutU16(m_rtpHeaders.data() + p.header + 6, m_rtpSeq++);
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    ClientInfo* c = it->second;
    ++it;  // the connection may be dropped
    if (c->state == HTTP_STATE_PLAYING && c->channel == stream) {
      SendOrKeepLocked(c->socket, m_rtpIov.data(), m_rtpIov.size(), total);
    }
  }
}

void HttpServer::StoreSps(const uint8_t* sps, int size, int stream) {
  // Profile, constraint flags and level are bytes 1..3: a shorter unit is
  // not taken.
  if (size < 4 || size > kParamSetMax) return;
  std::lock_guard<std::mutex> lock(m_lock);
  RtspParamSets& ps = m_paramSets[stream];
  snprintf(ps.profileLevelId, sizeof ps.profileLevelId, "%02x%02x%02x", sps[1], sps[2], sps[3]);
  Base64Encode(sps, size, ps.sps);
}

void HttpServer::StorePps(const uint8_t* pps, int size, int stream) {
  if (size > kParamSetMax) return;
  std::lock_guard<std::mutex> lock(m_lock);
  Base64Encode(pps, size, m_paramSets[stream].pps);
}

int RtspTunnelHasViewers(int stream) { return g_HttpServer.HasViewers(stream); }

int RtspTunnelSetParamSets(const uint8_t* data, int length, int stream) {
  g_HttpServer.SetParamSets(data, length, stream);
  return 0;
}

int RtspTunnelPushFrame(const uint8_t* data, int length, int stream, int, uint64_t pts) {
  return g_HttpServer.PushFrame(data, length, stream, pts);
}
