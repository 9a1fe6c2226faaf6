// The RTSP tunnel on its connections: the exact replies and stream
// description, the pairing of the two halves, the viewers count and the
// start operations, the RTP packets of a frame, and the dropping of a
// connection that does not keep up.
#include <atomic>
#include <cstring>

#include "http_fixture.h"

namespace httptest {
namespace {

// Start calls in the order they were made, so a case can compare the whole sequence; SetUp and
// each PairingAndViewers case clear it.
std::vector<int> g_startCalls;
int StartAudio(int arg) {
  // Audio starts are stored as 100 + arg to tell them apart from video starts in the one list.
  g_startCalls.push_back(100 + arg);
  return 0;
}
int StartVideo(int stream, int on) {
  // A video start with on == 1 is stored as the stream; any other on is stored as 1000, which no
  // case expects.
  g_startCalls.push_back(on == 1 ? stream : 1000);
  return 0;
}

class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_startCalls.clear();
    // Only the audio and video slots are filled; the MJPEG slots stay null.
    HttpStartOps ops = {StartAudio, StartVideo, nullptr, nullptr};
    HttpSetStartOps(&ops);
  }
  void TearDown() override { HttpSetStartOps(nullptr); }
  HttpServer server_;
};

TEST_F(TunnelTest, RepliesAndStreamDescription) {
  const std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9};
  const std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB};
  // The length is 10 + 8 + 104: the SPS, the PPS and Nal(0x65, 100), whose start code adds 4
  // bytes. The SDP's profile-level-id is the three SPS bytes after its header in hex, and
  // sprop-parameter-sets holds the base64 of the SPS and PPS set here.
  server_.SetParamSets(Cat({sps, pps, Nal(0x65, 100)}).data(), 10 + 8 + 104, 0);
  Tunnel t;
  t.Open(server_, "/main");
  const std::string sdp =
      "v=0\r\n"
      "o=- 1520228689116835 1520228689116835 IN IP4 127.0.0.1\r\n"
      "s=Media Presentation\r\n"
      "e=NONE\r\n"
      "b=AS:5100\r\n"
      "t=0 0\r\n"
      "a=control:rtsp://127.0.0.1:86/main\r\n"
      "m=video 0 RTP/AVP 96\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "a=control:rtsp://127.0.0.1:86/main/trackID=1\r\n"
      "a=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 profile-level-id=640028; packetization-mode=1; sprop-parameter-sets=Z2QAKKzZ,aOvjyw==\r\n";
  const struct {
    std::string request;
    std::string reply;
  } exchange[] = {
      {Request("OPTIONS", 1),
       "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, PLAY, PAUSE, SETUP, TEARDOWN\r\n\r\n"},
      {Request("DESCRIBE", 2, "Accept: application/sdp\r\n"),
       "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Base: rtsp://127.0.0.1:86/main/\r\nContent-Type: application/sdp\r\n"
       "Content-length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp},
      {Request("SETUP", 3, "Transport: RTP/AVP/UDP;unicast;client_port=5000-5001\r\n"),
       "RTSP/1.0 200 OK\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=e8030000;mode=\"PLAY\"\r\n"
       "Session: 143790572210\r\n\r\n"},
      {Request("PLAY", 4), "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 143790572210\r\n\r\n"},
      {Request("PAUSE", 5), "RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: 143790572210\r\n\r\n"},
      {Request("TEARDOWN", 6), "RTSP/1.0 200 OK\r\nCSeq: 6\r\nSession: 143790572210\r\n\r\n"},
      {Request("GET_PARAMETER", 7), ""},
      {"OPTIONS rtsp://127.0.0.1:86/main RTSP/1.0\r\n\r\n", ""},
  };
  // Every reply comes back on the GET connection; GET_PARAMETER and the OPTIONS without a CSeq get
  // none.
  for (const auto& e : exchange) EXPECT_EQ(e.reply, t.Send(server_, e.request)) << e.request;
  // Nothing ever goes back on the POST connection.
  EXPECT_EQ("", ReadAvailable(t.post.second));
}

TEST_F(TunnelTest, FirstRequestInThePostHeaderSegment) {
  Tunnel t;
  // The halves are built by hand rather than by Open, because the POST header and the first base64
  // request must arrive in one HandleData call.
  t.get = TcpPair();
  t.post = TcpPair();
  server_.AddConnection(t.get.first);
  server_.AddConnection(t.post.first);
  Tunnel::Handle(server_, t.get.first, "GET /sub HTTP/1.0\r\nx-sessioncookie: k9\r\n\r\n");
  ReadAvailable(t.get.second);
  Tunnel::Handle(server_, t.post.first,
                 "POST /sub HTTP/1.0\r\nx-sessioncookie: k9\r\nContent-Length: 32767\r\n\r\n" +
                     B64(Request("OPTIONS", 1)));
  EXPECT_EQ("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, PLAY, PAUSE, SETUP, TEARDOWN\r\n\r\n",
            ReadAvailable(t.get.second));
  // /sub is channel 1 with the path sub.
  std::string describe = t.Send(server_, Request("DESCRIBE", 2));
  EXPECT_NE(std::string::npos, describe.find("Content-Base: rtsp://127.0.0.1:86/sub/\r\n"));
  EXPECT_NE(std::string::npos, describe.find("a=control:rtsp://127.0.0.1:86/sub\r\n"));
  EXPECT_NE(std::string::npos, describe.find("a=control:rtsp://127.0.0.1:86/sub/trackID=1\r\n"));
  // SETUP on this tunnel answers with a Session of its own, checked against the reply text.
  EXPECT_NE(std::string::npos, t.Send(server_, Request("SETUP", 3)).find("Session: 143790572211\r\n"));
}

TEST_F(TunnelTest, PairingAndViewers) {
  // Edges of the tunnel state: each row runs on a fresh server.
  struct Step {
    int tunnel;  // which of two tunnels sends (2: tunnel a's GET connection, as HTTP)
    std::string request;
  };
  const struct {
    const char* name;
    const char* path;
    std::vector<Step> steps;
    int viewers;                  // of channel 0 afterwards
    std::vector<int> startCalls;  // start-audio 100 + 0, start-video with the channel
    bool describeAnswered;
  } cases[] = {
      {"PLAY counts the viewer and starts audio and video", "/main", {{0, Request("PLAY", 1)}}, 1, {100, 0}, true},
      {"a second PLAY does not count twice", "/main", {{0, Request("PLAY", 1)}, {0, Request("PLAY", 2)}}, 1,
       {100, 0, 100, 0}, true},
      {"TEARDOWN after PLAY", "/main", {{0, Request("PLAY", 1)}, {0, Request("TEARDOWN", 2)}}, 0, {100, 0}, true},
      {"TEARDOWN without PLAY leaves the count", "/main",
       {{0, Request("PLAY", 1)}, {1, Request("TEARDOWN", 1)}}, 1, {100, 0}, true},
      {"PAUSE keeps the viewer", "/main", {{0, Request("PLAY", 1)}, {0, Request("PAUSE", 2)}}, 1, {100, 0}, true},
      {"SETUP and PLAY in one request is SETUP", "/main", {{0, Request("SETUP", 1, "X: PLAY\r\n")}}, 0, {}, true},
      {"no channel: no DESCRIBE reply and no count", "/other", {{0, Request("PLAY", 1)}}, 0, {100, -1}, false},
      {"request without CSeq is dropped", "/main", {{0, "PLAY rtsp://127.0.0.1:86/main RTSP/1.0\r\n\r\n"}}, 0, {},
       true},
      {"a new GET on a playing connection takes its count", "/main", {{0, Request("PLAY", 1)}, {2, "GET /sub"}}, 0,
       {100, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case keeps viewers and tunnel state from carrying over; it is never
    // started, so everything runs on this thread through HandleData.
    HttpServer server;
    g_startCalls.clear();
    Tunnel a, b;
    a.Open(server, c.path, "cookieA");
    // Tunnel b always plays /main, so its steps act on channel 0 alongside a's.
    b.Open(server, "/main", "cookieB");
    for (const Step& s : c.steps) {
      if (s.tunnel == 2) {
        // The step's "GET /sub" is completed into a full HTTP GET with a's cookie and handled on
        // a's GET connection, which may already be playing.
        Tunnel::Handle(server, a.get.first, s.request + " HTTP/1.0\r\nx-sessioncookie: cookieA\r\n\r\n");
        ReadAvailable(a.get.second);
      } else {
        (s.tunnel == 0 ? a : b).Send(server, s.request);
      }
    }
    EXPECT_EQ(c.viewers, server.HasViewers(0));
    // For /other the video start receives -1, the channel of a path other than main, sub or
    // live/chN, while audio still starts with 100.
    EXPECT_EQ(c.startCalls, g_startCalls);
    // A DESCRIBE with CSeq 9 on tunnel a; an empty result means the server sent no reply, as for
    // the tunnel with no channel.
    EXPECT_EQ(c.describeAnswered, !a.Send(server, Request("DESCRIBE", 9)).empty());
  }
}

TEST_F(TunnelTest, TwoGetsWithOneCookieTheLowerSocketIsThePartner) {
  Tunnel t;
  t.Open(server_, "/main", "same");
  auto second = TcpPair();
  ASSERT_EQ(0, server_.AddConnection(second.first));
  Tunnel::Handle(server_, second.first, "GET /main HTTP/1.0\r\nx-sessioncookie: same\r\n\r\n");
  ReadAvailable(second.second);
  // The system assigns socket numbers, so the peers are sorted by their server ends: the GET
  // socket with the lower number must be the POST's partner.
  const int lowPeer = t.get.first < second.first ? t.get.second : second.second;
  const int highPeer = t.get.first < second.first ? second.second : t.get.second;
  Tunnel::Handle(server_, t.post.first, B64(Request("OPTIONS", 1)));
  // The OPTIONS sent on the POST is answered only on the lower socket's peer; the higher one gets
  // nothing.
  EXPECT_NE("", ReadAvailable(lowPeer));
  EXPECT_EQ("", ReadAvailable(highPeer));
  close(second.second);
}

TEST_F(TunnelTest, PostWithoutGetIsNotAnsweredAndCookielessPostFindsNoIdleConnection) {
  auto idle = TcpPair();
  ASSERT_EQ(0, server_.AddConnection(idle.first));
  auto post = TcpPair();
  ASSERT_EQ(0, server_.AddConnection(post.first));
  // This POST carries no x-sessioncookie, so it pairs with no GET, and the other connection, which
  // sent nothing, must not be taken as its partner.
  Tunnel::Handle(server_, post.first, "POST /main HTTP/1.0\r\nContent-Length: 32767\r\n\r\n");
  Tunnel::Handle(server_, post.first, B64(Request("PLAY", 1)));
  EXPECT_EQ("", ReadAvailable(idle.second));
  EXPECT_EQ(0, server_.HasViewers(0));
  close(idle.second);
  close(post.second);
}

// A playing tunnel on the stream; the replies read off.
void Play(HttpServer& server, Tunnel& t, const std::string& path, const std::string& cookie) {
  // Send reads off the SETUP and PLAY replies, so later reads on the GET peer see only packets.
  t.Open(server, path, cookie);
  t.Send(server, Request("SETUP", 1));
  t.Send(server, Request("PLAY", 2));
}

std::vector<uint8_t> Reassemble(const std::vector<RtpPacket>& packets) {
  std::vector<uint8_t> nal;
  for (const RtpPacket& p : packets) {
    // A packet whose type is not 28 (FU-A) is a single NAL unit packet and is returned as the
    // whole unit; the cases never mix both kinds.
    if ((p.payload[0] & 0x1F) != 28) return p.payload;
    // On the start fragment (bit 0x80 of the FU header) the NAL header is rebuilt from the
    // indicator's top three bits and the FU header's type: 0x7C and 0x85 give 0x60 | 5 = 0x65.
    if (p.payload[1] & 0x80) nal.push_back(static_cast<uint8_t>((p.payload[0] & 0xE0) | (p.payload[1] & 0x1F)));
    nal.insert(nal.end(), p.payload.begin() + 2, p.payload.end());
  }
  return nal;
}

TEST_F(TunnelTest, PacketsOfOneNalUnit) {
  const uint64_t pts = 123456789012ull;  // microseconds
  // 90 kHz clock: microseconds / 1000 gives milliseconds, times 90 gives ticks. 123456789012 gives
  // 123456789 ms and 11111111010 ticks, which the cast wraps to 32 bits.
  const uint32_t ts = static_cast<uint32_t>(pts / 1000 * 90);
  const struct {
    int nalSize;
    std::vector<size_t> wireSizes;
    std::vector<int> fuHeaders;  // 0 for a single NAL unit packet
  } cases[] = {
      {2, {18}, {0}},
      {1449, {1465}, {0}},
      {1450, {1466, 19}, {0x85, 0x45}},
      {2897, {1466, 1466}, {0x85, 0x45}},
      {2898, {1466, 1466, 19}, {0x85, 0x05, 0x45}},
  };
  HttpServer server;
  Tunnel t;
  Play(server, t, "/main", "k");
  // One tunnel serves all cases, so sequence numbers run on from 0 across them and are not reset
  // per case.
  uint16_t seq = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nalSize);
    // Nal(0x65, n) is 4 start-code bytes and n unit bytes. Up to 1449 unit bytes fit one packet: 4
    // + 12 + 1449 = 1465. Beyond that, the header byte is dropped and the rest split into
    // fragments whose packets take 1466 = 4 + 12 + 2 + 1448 bytes: 1450 leaves 1449 data bytes,
    // 1448 + 1, giving packets of 1466 and 19; 2897 gives exactly two; 2898 three. FU headers:
    // 0x85 start bit with type 5, 0x45 end bit, 0x05 a middle fragment.
    std::vector<uint8_t> frame = Nal(0x65, c.nalSize);
    ASSERT_EQ(0, server.PushFrame(frame.data(), static_cast<int>(frame.size()), 0, pts));
    std::vector<RtpPacket> packets = ParseInterleaved(ReadAvailable(t.get.second));
    ASSERT_EQ(c.wireSizes.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
      const RtpPacket& p = packets[i];
      EXPECT_EQ(c.wireSizes[i], p.wireSize);
      EXPECT_EQ(seq++, p.seq);  // from 0, one per packet
      EXPECT_EQ(96, p.payloadType);
      EXPECT_EQ(ts, p.timestamp);
      EXPECT_EQ(kRtpSsrc, p.ssrc);
      // Only the unit's last packet carries the marker.
      EXPECT_EQ(i + 1 == packets.size(), p.marker);
      if (c.fuHeaders[i] != 0) {
        EXPECT_EQ(0x7C, p.payload[0]);  // NRI of 0x65 and type 28
        EXPECT_EQ(c.fuHeaders[i], p.payload[1]);
      }
    }
    // The rebuilt unit must equal the frame without its start code.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 4, frame.end()), Reassemble(packets));
  }
}

TEST_F(TunnelTest, FrameUnitsParameterSetsAndSharedSequence) {
  HttpServer server;
  Tunnel main, sub;
  Play(server, main, "/main", "m");
  Play(server, sub, "/sub", "s");
  const std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67, 0x4D, 0x40, 0x1F, 0x11};
  const std::vector<uint8_t> shortSps = {0, 0, 0, 1, 0x67, 0x4D, 0x40};
  const std::vector<uint8_t> pps9 = Nal(0x68, 9);
  const std::vector<uint8_t> pps10 = Nal(0x68, 10, 5);
  // SPS, PPS, SEI and slice each go out as packets of their own, all with
  // the frame's time stamp and marker; packets of two streams share one
  // sequence.
  std::vector<uint8_t> key = Cat({sps, pps9, Nal(0x06, 5), Nal(0x65, 3000)});
  // The key frame's time of 1000000 us is 1000 ms, 90000 ticks, on every one of its packets; its
  // 3000-byte slice leaves 2999 data bytes, three FU-A fragments.
  server.PushFrame(key.data(), static_cast<int>(key.size()), 0, 1000000);
  std::vector<uint8_t> slice = Nal(0x41, 10);
  // The channel 1 frame reaches only the sub tunnel but takes sequence number 6 between main's
  // packets, so main's numbers jump from 5 to 7.
  server.PushFrame(slice.data(), static_cast<int>(slice.size()), 1, 1033000);
  server.PushFrame(slice.data(), static_cast<int>(slice.size()), 0, 1066000);
  std::vector<RtpPacket> m = ParseInterleaved(ReadAvailable(main.get.second));
  std::vector<RtpPacket> s = ParseInterleaved(ReadAvailable(sub.get.second));
  // Main gets SPS, PPS, SEI, three fragments and the later 10-byte slice, which fits one packet: 7
  // in all.
  ASSERT_EQ(7u, m.size());
  ASSERT_EQ(1u, s.size());
  std::vector<int> types, seqs;
  for (const RtpPacket& p : m) {
    types.push_back(p.payload[0] & 0x1F);
    seqs.push_back(p.seq);
  }
  EXPECT_EQ((std::vector<int>{7, 8, 6, 28, 28, 28, 1}), types);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 7}), seqs);
  EXPECT_EQ(6, s[0].seq);
  EXPECT_TRUE(m[0].marker && m[1].marker && m[2].marker);
  EXPECT_EQ(90000u, m[0].timestamp);
  // 1066000 us is 1066 ms, and 1066 times 90 is 95940.
  EXPECT_EQ(95940u, m[6].timestamp);

  // The stored sets come from the key frame pushed above.
  RtspParamSets ps = server.ParamSets(0);
  // The three SPS bytes after its header, 0x4D 0x40 0x1F, in hex.
  EXPECT_STREQ("4d401f", ps.profileLevelId);
  EXPECT_STREQ("Z01AHxE=", ps.sps);
  std::string pps9B64 = B64(std::string(pps9.begin() + 4, pps9.end()));
  EXPECT_EQ(pps9B64, ps.pps);
  // A PPS of 10 bytes is sent but not kept; an SPS too short for its
  // profile and level is not taken.
  std::vector<uint8_t> other = Cat({shortSps, pps10});
  server.PushFrame(other.data(), static_cast<int>(other.size()), 0, 1100000);
  // Neither pushing nor setting the short SPS and the 10-byte PPS changes the stored sets, as the
  // checks below show.
  server.SetParamSets(other.data(), static_cast<int>(other.size()), 0);
  // Both units still go out as two packets.
  EXPECT_EQ(2u, ParseInterleaved(ReadAvailable(main.get.second)).size());
  ps = server.ParamSets(0);
  EXPECT_STREQ("4d401f", ps.profileLevelId);
  EXPECT_STREQ("Z01AHxE=", ps.sps);
  EXPECT_EQ(pps9B64, ps.pps);
  // A frame on channel 4 is rejected with -1.
  EXPECT_EQ(-1, server.PushFrame(slice.data(), static_cast<int>(slice.size()), 4, 0));
}

// Packets with consecutive sequence numbers from the first, each whole; at
// most a part of one more packet after them.
void ExpectGaplessPackets(const std::string& bytes) {
  // Text before the first '$' is not counted, so the leftover is measured from it.
  const size_t start = bytes.find('$');
  ASSERT_NE(std::string::npos, start);
  std::vector<RtpPacket> packets = ParseInterleaved(bytes);
  size_t total = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    total += packets[i].wireSize;
    if (i > 0) {
      ASSERT_EQ(static_cast<uint16_t>(packets[i - 1].seq + 1), packets[i].seq);
    }
  }
  // The bytes after the whole packets must be fewer than the largest packet, 4 + 12 + 2 +
  // kRtpFragmentSize, so at most a cut-off part of one packet follows.
  EXPECT_LT(bytes.size() - start - total, 4u + 12 + 2 + kRtpFragmentSize);
}

TEST_F(TunnelTest, ConnectionThatStopsReadingIsDroppedOthersGoOn) {
  HttpServer server;
  Tunnel reader, stuck;
  Play(server, reader, "/main", "r");
  // Two viewers of channel 0 on an unstarted server: PushFrame itself writes to both sockets.
  Play(server, stuck, "/main", "s");
  ASSERT_EQ(2, server.HasViewers(0));
  std::vector<uint8_t> frame = Nal(0x65, 60000);
  std::vector<RtpPacket> got;
  int pushed = 0;
  // Pushes frames of a 60000-byte unit until the server drops the stuck tunnel, or 200 times; the
  // reader drains with a 1 ms quiet wait each round so only the stuck socket backs up.
  for (; pushed < 200 && server.HasViewers(0) == 2; ++pushed) {
    server.PushFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<uint64_t>(pushed) * 33333);
    auto more = ParseInterleaved(ReadAvailable(reader.get.second, 1));
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_EQ(1, server.HasViewers(0));
  EXPECT_EQ(3u, server.ConnectionCount());  // the reader's two and the stuck POST
  // Dropped only once more than the bound waited beyond what its socket
  // took; what it got is the stream without a gap.
  // What a frame is on the wire: its NAL unit (header byte dropped) in
  // fragments of kRtpFragmentSize, each with the interleaved, RTP and FU-A
  // header bytes.
  std::string stuckBytes = ReadAvailable(stuck.get.second, 200);
  // With kRtpFragmentSize at 1448, as the packet sizes in PacketsOfOneNalUnit imply, 60004 - 5 =
  // 59999 data bytes need 42 fragments, so a frame is 59999 + 42 * 18 = 60755 bytes on the wire.
  const size_t fragments = (frame.size() - 4 - 1 + kRtpFragmentSize - 1) / kRtpFragmentSize;
  const size_t frameWire = frame.size() - 4 - 1 + fragments * (4 + 12 + 2);
  // All frames pushed exceed what arrived plus kRtpUnsentMax, so the drop came only after the
  // backlog passed that bound.
  EXPECT_GT(static_cast<size_t>(pushed) * frameWire, stuckBytes.size() + kRtpUnsentMax);
  ExpectGaplessPackets(stuckBytes);
  // The reader missed nothing.
  server.PushFrame(frame.data(), static_cast<int>(frame.size()), 0, 0);
  auto more = ParseInterleaved(ReadAvailable(reader.get.second));
  got.insert(got.end(), more.begin(), more.end());
  // Every packet the reader got, across all rounds and the last frame, follows the one before, so
  // none was lost.
  for (size_t i = 1; i < got.size(); ++i) ASSERT_EQ(static_cast<uint16_t>(got[i - 1].seq + 1), got[i].seq);
}

// A key frame larger than the connection's socket takes at once: the rest
// waits and the server thread sends it as the player reads; a reply asked
// for meanwhile comes after the frame, never inside a packet.
TEST_F(TunnelTest, FrameLargerThanTheSocketTakesReachesASlowReaderWhole) {
  HttpServer server;
  // Started here because the frame's remainder is sent by the server thread as the socket drains.
  ASSERT_EQ(0, server.Start(0));
  Tunnel t;
  Play(server, t, "/main", "k");
  int small = 16384;
  // A 16384-byte receive buffer on the peer keeps the socket from taking the 1000004-byte frame at
  // once.
  ASSERT_EQ(0, setsockopt(t.get.second, SOL_SOCKET, SO_RCVBUF, &small, sizeof small));
  const std::vector<uint8_t> key = Nal(0x65, 1000000);
  ASSERT_EQ(0, server.PushFrame(key.data(), static_cast<int>(key.size()), 0, 1000000));
  // The OPTIONS is asked for while most of the frame is still unsent.
  Tunnel::Handle(server, t.post.first, B64(Request("OPTIONS", 3)));
  std::string bytes;
  char buf[4096];
  // Reads 4096 bytes at a time, pausing after each, until the reply's CSeq appears; 5 s without
  // data fails the test.
  while (bytes.find("CSeq: 3") == std::string::npos) {
    pollfd p = {t.get.second, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 5000), 0) << bytes.size() << " bytes arrived";
    ssize_t n = recv(t.get.second, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    bytes.append(buf, static_cast<size_t>(n));
    usleep(50);  // a player slower than the sender
  }
  const size_t reply = bytes.find("RTSP/1.0 200 OK");
  ASSERT_NE(std::string::npos, reply);
  std::vector<RtpPacket> packets = ParseInterleaved(bytes.substr(0, reply));
  size_t total = 0;
  for (const RtpPacket& p : packets) total += p.wireSize;
  // The whole packets before the reply add up exactly to its offset, so the reply begins on a
  // packet boundary and cuts no packet.
  EXPECT_EQ(reply, total);
  EXPECT_EQ(std::vector<uint8_t>(key.begin() + 4, key.end()), Reassemble(packets));
  EXPECT_EQ(1, server.HasViewers(0));
}

TEST_F(TunnelTest, ClosingAPlayingConnectionCorrectsTheCount) {
  HttpServer server;
  // Started so the server thread can see the closed peers.
  ASSERT_EQ(0, server.Start(0));
  Tunnel t;
  Play(server, t, "/main", "k");
  ASSERT_EQ(1, server.HasViewers(0));
  t.ClosePeers();
  // The thread is given up to 10 s to lower the count, then up to 5 s to remove both connections.
  for (int i = 0; i < 1000 && server.HasViewers(0) != 0; ++i) usleep(10000);
  EXPECT_EQ(0, server.HasViewers(0));
  for (int i = 0; i < 500 && server.ConnectionCount() != 0; ++i) usleep(10000);
  EXPECT_EQ(0u, server.ConnectionCount());
}

}  // namespace
}  // namespace httptest
