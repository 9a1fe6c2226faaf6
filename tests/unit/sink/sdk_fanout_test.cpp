// The network fan-out: parameter-set watch and its files, RTMP and tunnel
// routing, the SDK stream ring with its gating, audio datagrams, and a reader
// of the ring in a process of its own.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "sink_fixture.h"

namespace sinktest {
namespace {

// Turns a byte vector into a string so packets can be compared with what the ring readers and the
// UDP socket return, which come back as strings.
std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Each expected prefix is the byte offset of the first start code after the parameter sets,
// counted from Nal's size of 4 + head + extra: an H.264 SPS with 10 extra bytes is 16 bytes and
// the PPS 8, so the slice starts at 24. The boundary cases show the end must stay below 100 for
// H.264 ('Q') and below 256 for H.265 ('U'), and a missing set or nothing after the PPS yields 0.
TEST(SdkFindParamSets, PrefixEndsAtTheFirstStartCodeAfterTheParameterSets) {
  // The SPS size varies so a case can put the end exactly at a limit: sps(85) gives 91 + 8 = 99,
  // sps(86) gives 100.
  auto sps = [](size_t extra) { return Nal({0x67, 0x42}, extra, 0xAB); };
  auto pps = Nal({0x68, 0xCE}, 2, 0x3C);
  auto idr = Nal({0x65, 0x88}, 50, 0x11);
  auto sei = Nal({0x06, 0x05}, 10, 0x00);
  auto vps = Nal({0x40, 0x01}, 20, 0x0C);
  auto hsps = [](size_t extra) { return Nal({0x42, 0x01}, extra, 0x60); };
  auto hpps = Nal({0x44, 0x01}, 4, 0xC1);
  auto hidr = Nal({0x26, 0x01}, 50, 0xAF);
  struct Case {
    const char* name;
    uint8_t kind;
    std::vector<uint8_t> payload;
    int prefix;
  };
  // For H.265, VPS 26 + SPS with 30 extra bytes 36 + PPS 10 gives 72; hsps(213) gives 26 + 219 +
  // 10 = 255, the last end still accepted.
  const Case cases[] = {
      {"H.264 SPS, PPS, slice", 'Q', Cat({sps(10), pps, idr}), 16 + 8},
      {"H.264 SPS, PPS, SEI", 'Q', Cat({sps(10), pps, sei, idr}), 16 + 8},
      {"H.264 PPS before SPS", 'Q', Cat({pps, sps(10), idr}), 16 + 8},
      {"H.264 ends at byte 99", 'Q', Cat({sps(85), pps, idr}), 99},
      {"H.264 ends at byte 100: not captured", 'Q', Cat({sps(86), pps, idr}), 0},
      {"H.264 without PPS", 'Q', Cat({sps(10), idr}), 0},
      {"H.264 P frame", 'Q', H264P(), 0},
      {"H.264 nothing after the PPS", 'Q', Cat({sps(10), pps}), 0},
      {"H.265 VPS, SPS, PPS, slice", 'U', Cat({vps, hsps(30), hpps, hidr}), 26 + 36 + 10},
      {"H.265 ends at byte 255", 'U', Cat({vps, hsps(213), hpps, hidr}), 255},
      {"H.265 ends at byte 256: not captured", 'U', Cat({vps, hsps(214), hpps, hidr}), 0},
      {"H.265 without VPS", 'U', Cat({hsps(30), hpps, hidr}), 0},
      {"H.264 data read as H.265", 'U', Cat({sps(10), pps, idr}), 0},
      {"empty", 'Q', {}, 0},
      {"a start code at the very end", 'Q', {0, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.prefix, SDKFindParamSets(c.kind, c.payload.data(), static_cast<int>(c.payload.size())));
  }
  // A null buffer yields 0 even with a positive length.
  EXPECT_EQ(0, SDKFindParamSets('Q', nullptr, 10));
}

// The stream is enabled, the watch armed and real video and audio are fed, but SDKStreamSetStarted
// is never called, so there must be no call, no ring entry, no datagram and no parameter-set file.
TEST_F(SinkTest, NothingGoesOutBeforeTheNetworkSideStarts) {
  SDKStreamSetEnabled(0, 1);
  SDKStreamWatchParamSets(-1);
  std::vector<uint8_t> v = Packet(H264Key(), true, 1);
  Sink(0, v);
  // Kind 'S' on channel 10 takes the audio path; the video packet above leaves kind 0 for the sink
  // to fill in.
  std::vector<uint8_t> a = Packet(std::vector<uint8_t>(50, 1), false, 1, 'S');
  Sink(10, a);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ("", NextSdk());
  EXPECT_EQ("", NextDatagram());
  EXPECT_FALSE(std::filesystem::exists(root_.File("/var/SPS_CH0")));
}

TEST_F(SinkTest, H264GoesToRtmpAndTheTunnelH265ToNeither) {
  // Started with all four streams enabled, so only routing decides where each packet goes.
  SDKStreamSetStarted(1);
  for (int s = 0; s < 4; ++s) SDKStreamSetEnabled(s, 1);
  struct Case {
    int chn;
    int viewers;
    bool rtmp;
    bool tunnel;
  };
  // Channel 2 carries H.265 in the fixture (payload 265) and reaches neither output; H.264 always
  // reaches RTMP and reaches the tunnel only while the viewer count is above zero.
  for (Case c : {Case{0, 1, true, true}, Case{0, 0, true, false}, Case{1, 2, true, true}, Case{2, 1, false, false}}) {
    SCOPED_TRACE(std::to_string(c.chn) + " viewers " + std::to_string(c.viewers));
    Calls().clear();
    TunnelViewers() = c.viewers;
    std::vector<uint8_t> payload = c.chn == 2 ? H265Key() : H264P();
    // The time stamp exceeds 32 bits (2^32 is 4294967296), so the tunnel record shows whether it
    // is passed on in full.
    std::vector<uint8_t> v = Packet(payload, false, 123456789012ULL);
    Sink(c.chn, v);
    std::vector<std::string> expected;
    // RTMP gets the whole packet, its first byte the label 'Q' written by the sink and its length
    // including the 12-byte header; in the tunnel record, 65 is data[4], the P frame's NAL header
    // byte 0x41 right after the 4-byte start code.
    if (c.rtmp) expected.push_back(Fmt("rtmp", c.chn, 'Q', static_cast<long>(v.size())));
    // The tunnel gets the payload without the header, and the time stamp.
    if (c.tunnel) expected.push_back(Fmt("tunnel", static_cast<long>(payload.size()), c.chn, 0) + ":123456789012:65");
    EXPECT_EQ(expected, Calls());
    // Every enabled stream reaches the SDK ring, H.265 included.
    EXPECT_EQ(Str(v), NextSdk());
  }
}

// The first key frame after StartNetworkSide restarts the stream's channels, hands the whole
// payload (packet length minus the 12-byte header) to the sets callback and only then pushes to
// RTMP; the file keeps just the SPS and PPS prefix.
TEST_F(SinkTest, ChangedParameterSetsAreWrittenOnceAndRestartTheStreamsChannels) {
  StartNetworkSide();
  std::vector<uint8_t> key = Packet(H264Key(0x42), true, 1);
  // Offset 12 skips the frame header; 24 is H264Key's 16-byte SPS plus its 8-byte PPS.
  std::string sets = Str(key).substr(12, 24);
  Sink(0, key);
  EXPECT_EQ((std::vector<std::string>{Fmt("restart", 0), Fmt("sets", static_cast<long>(key.size() - 12), 0),
                                      Fmt("rtmp", 0, 'Q', static_cast<long>(key.size()))}),
            Calls());
  EXPECT_EQ(sets, root_.Read("/var/SPS_CH0"));
  // The encoding type file holds the channel's payload value as four bytes, low byte first: 96 is
  // 0x60.
  EXPECT_EQ(std::string("\x60\0\0\0", 4), root_.Read("/var/enc_type0"));

  // The watch ended with the change: the next key frame is only pushed.
  std::filesystem::remove(root_.File("/var/SPS_CH0"));
  Calls().clear();
  // The different SPS byte 0x4D would count as a change if the watch were still running; the lone
  // rtmp call and the missing file show it is not.
  Sink(0, key = Packet(H264Key(0x4D), true, 2));
  EXPECT_EQ(std::vector<std::string>{Fmt("rtmp", 0, 'Q', static_cast<long>(key.size()))}, Calls());
  EXPECT_FALSE(std::filesystem::exists(root_.File("/var/SPS_CH0")));

  // Watched again (a mode change): the same sets on 31 key frames end the
  // watch without a file; a change on the 31st would still be caught.
  struct Case {
    int same;
    bool caught;
  };
  // With 31 repeats the watch runs out before the changed frame; with 30 the changed frame is the
  // 31st key frame after arming and still lands in the file.
  for (Case c : {Case{31, false}, Case{30, true}}) {
    SCOPED_TRACE(c.same);
    // Arms the watch for stream 0 alone.
    SDKStreamWatchParamSets(0);
    // What was last captured is 0x42's; repeat it.
    for (int i = 0; i < c.same; ++i) {
      std::vector<uint8_t> same = Packet(H264Key(0x42), true, 10 + i);
      Sink(0, same);
    }
    Calls().clear();
    std::vector<uint8_t> changed = Packet(H264Key(0x64), true, 100);
    Sink(0, changed);
    EXPECT_EQ(c.caught, std::filesystem::exists(root_.File("/var/SPS_CH0")));
    // Caught means restart, sets and rtmp, as for the first frame of this test; otherwise rtmp
    // only.
    EXPECT_EQ(c.caught ? 3u : 1u, Calls().size());
    if (c.caught) {
      EXPECT_EQ(Str(changed).substr(12, 24), root_.Read("/var/SPS_CH0"));
      // Back to 0x42's sets for the next round.
      std::filesystem::remove(root_.File("/var/SPS_CH0"));
      // Captures 0x42's sets again so the next round's repeats match them, then removes that file
      // so the round starts without one.
      SDKStreamWatchParamSets(0);
      Sink(0, key = Packet(H264Key(0x42), true, 200));
      std::filesystem::remove(root_.File("/var/SPS_CH0"));
    }
  }
}

// H.265 on channel 2 still causes the restart and the file, but neither a sets call nor an RTMP
// push, matching the routing checked earlier.
TEST_F(SinkTest, H265ParameterSetsAreWatchedWithoutTheTunnel) {
  StartNetworkSide();
  std::vector<uint8_t> key = Packet(H265Key(), true, 1);
  Sink(2, key);
  EXPECT_EQ(std::vector<std::string>{Fmt("restart", 2)}, Calls());
  // VPS 26 + SPS 37 (three head bytes plus 30) + PPS 10 bytes.
  EXPECT_EQ(Str(key).substr(12, 26 + 37 + 10), root_.Read("/var/SPS_CH2"));
  // 265 is 0x0109, stored low byte first.
  EXPECT_EQ(std::string("\x09\x01\0\0", 4), root_.Read("/var/enc_type2"));
}

TEST_F(SinkTest, RestartSwitchAndLateParameterSets) {
  // With the switch set, the restart call is left out while capture and the sets call remain.
  g_s32SdkParamSetRestartOff.store(1);
  StartNetworkSide();
  std::vector<uint8_t> key = Packet(H264Key(), true, 1);
  Sink(0, key);
  EXPECT_EQ(2u, Calls().size());  // parameter sets to the tunnel and the frame to RTMP, no restart
  EXPECT_EQ("sets", Calls()[0].substr(0, 4));
  EXPECT_TRUE(std::filesystem::exists(root_.File("/var/SPS_CH0")));

  // Stream 1's SPS and PPS end only after byte 99: not captured, still pushed.
  Calls().clear();
  // SPS 4 + 2 + 90 = 96 bytes plus the 8-byte PPS puts the end at 104, past the 99-byte limit of
  // the first test.
  std::vector<uint8_t> late =
      Packet(Cat({Nal({0x67, 0x42}, 90, 0xAB), Nal({0x68, 0xCE}, 2, 0x3C), Nal({0x65}, 10, 1)}), true, 1);
  Sink(1, late);
  EXPECT_EQ(std::vector<std::string>{Fmt("rtmp", 1, 'Q', static_cast<long>(late.size()))}, Calls());
  EXPECT_FALSE(std::filesystem::exists(root_.File("/var/SPS_CH1")));
}

// The ring is sized so exactly the third of three P-frame packets overflows, which then shows the
// gating that follows a drop.
TEST_F(SinkTest, SdkRingTakesEnabledStreamsAndResumesAtAKeyFrameAfterAFullRing) {
  // Room for two 118-byte P-frame packets (with their length words), not three.
  UseSdkRing(8 + 300);
  SDKStreamSetStarted(1);
  std::vector<uint8_t> p = Packet(H264P(100), false, 1);
  // 12-byte header plus the P frame's 4 + 2 + 100 bytes.
  ASSERT_EQ(118u, p.size());
  Sink(1, p);
  EXPECT_EQ("", NextSdk()) << "stream 1 is not enabled";
  SDKStreamSetEnabled(7, 1);  // no such stream: ignored
  SDKStreamSetEnabled(0, 1);

  testing::internal::CaptureStdout();
  // The third packet no longer fits, so the ring reports full on stdout instead of storing it.
  for (uint64_t pts : {10, 11, 12}) {
    std::vector<uint8_t> v = Packet(H264P(100), false, pts);
    Sink(0, v);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("PANIC: H26x Stream share Mem Ring Buffer Full\n"), std::string::npos) << out;
  EXPECT_NE(out.find("print ch=0 ShareMemory bigger nBufLen:118\n"), std::string::npos) << out;
  // The two packets that fit come out in order and the third is gone.
  EXPECT_EQ(10u, PtsOf(NextSdk()));
  EXPECT_EQ(11u, PtsOf(NextSdk()));
  EXPECT_EQ("", NextSdk());

  // After the gap: P frames wait for the next key frame, which goes in.
  std::vector<uint8_t> after = Packet(H264P(100), false, 13);
  // After the drop this P frame is discarded, not queued.
  Sink(0, after);
  EXPECT_EQ("", NextSdk());
  // A 20-byte slice keeps the key frame at 62 bytes, so it and the following 118-byte P frame both
  // fit.
  std::vector<uint8_t> key = Packet(H264Key(0x42, 20), true, 14);
  Sink(0, key);
  std::vector<uint8_t> next = Packet(H264P(100), false, 15);
  Sink(0, next);
  std::string got = NextSdk();
  EXPECT_EQ(Str(key), got);
  // The sink labelled the key frame 'Q' in the test's own vector, so the stored bytes equal it.
  EXPECT_EQ('Q', got[0]);
  EXPECT_EQ(15u, PtsOf(NextSdk()));

  // Unlabelled streams above 3 never reach the ring.
  std::vector<uint8_t> odd = Packet(H264Key(), true, 16, 'Q', 5);
  // Calls SDKSendMedia directly, bypassing the sink, with stream byte 5 in the header.
  SDKSendMedia(odd.data(), static_cast<int>(odd.size()), SDK_MEDIA_VIDEO);
  EXPECT_EQ("", NextSdk());
}

TEST_F(SinkTest, SdkRingPutResults) {
  std::vector<uint8_t> v(1000, 7);
  // The result is the number of bytes taken, and one put is one NextSdk read.
  EXPECT_EQ(1000, SDKStreamRingPut(v.data(), 1000));
  EXPECT_EQ(Str(v), NextSdk());
  // Larger than the NDI ring's limit: the SDK ring takes any packet that fits.
  std::vector<uint8_t> big(0xC0000 + 100, 9);
  // 0xC0000 + 100 is 786532 bytes, still accepted whole.
  EXPECT_EQ(static_cast<int>(big.size()), SDKStreamRingPut(big.data(), static_cast<int>(big.size())));
  EXPECT_EQ(big.size(), NextSdk().size());
  SDKStreamRingDestroy();
  EXPECT_EQ(-1, SDKStreamRingPut(v.data(), 1000));  // no producer: no message
}

// The expected sizes show audio gains a leading '$' and is sent only while the result stays at
// most 4096 bytes (4095 + 1), raw types go out unchanged, and any other type prints an error and
// sends nothing.
TEST_F(SinkTest, AudioAndRawMediaDatagrams) {
  struct Case {
    int type;
    int length;
    size_t datagram;  // 0: nothing sent
    bool dollar;
  };
  const Case cases[] = {
      {SDK_MEDIA_AUDIO, 1548, 1549, true}, {SDK_MEDIA_AUDIO, 4095, 4096, true}, {SDK_MEDIA_AUDIO, 4096, 0, false},
      {SDK_MEDIA_RAW4, 20, 20, false},     {SDK_MEDIA_RAW8, 7, 7, false},       {SDK_MEDIA_RAW9, 1, 1, false},
      {7, 20, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.length));
    std::vector<uint8_t> data(static_cast<size_t>(c.length));
    // A position-dependent fill, i * 7 truncated to a byte, makes a shifted or reordered datagram
    // fail the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    testing::internal::CaptureStdout();
    SDKSendMedia(data.data(), c.length, c.type);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.type == 7, out == "Invalid Media Type\n") << out;
    std::string d = NextDatagram();
    // ASSERT stops this case before the content check when the size is wrong.
    ASSERT_EQ(c.datagram, d.size());
    if (c.datagram != 0) {
      EXPECT_EQ((c.dollar ? "$" : "") + Str(data), d);
    }
  }
  // A too long audio packet still reaches the RTMP channels.
  SDKStreamSetStarted(1);
  std::vector<uint8_t> longAudio = Packet(std::vector<uint8_t>(5000, 3), false, 1, 'S');
  // 5000 + 12 header = 5012 bytes reach RTMP as source -1, while the datagram, '$' plus 5012
  // bytes, would exceed the 4096-byte limit above.
  Sink(10, longAudio);
  EXPECT_EQ(std::vector<std::string>{Fmt("rtmp", -1, 'S', 5012)}, Calls());
  EXPECT_EQ("", NextDatagram());
}

// A consumer in a forked child checks that the ring works across processes and that a reader
// attached before the producer still receives packets.
TEST_F(SinkTest, ReaderInAnotherProcessGetsLabelledPacketsOfEnabledStreams) {
  // The reader attaches first, as the network service process may.
  SDKStreamRingDestroy();
  delete sdkReader_;
  sdkReader_ = nullptr;
  // ready carries one byte once the child has attached; result carries the child's text lines
  // back.
  int ready[2], result[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(result));
  // Flushes stdout so buffered output is not written twice, once by each process after the fork.
  fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CShareMemory reader(CShareMemory::kConsumer, sdkKey_, kSdkStreamShmSize);
    // 'r' tells the parent the attach worked; 'x' makes its ASSERT fail.
    char r = reader.IsAttached() ? 'r' : 'x';
    if (write(ready[1], &r, 1) != 1) _exit(2);
    std::string lines;
    int got = 0;
    // The ten-second deadline lets the child give up and report what it has, so a lost packet
    // fails the comparison instead of hanging the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got < 3 && std::chrono::steady_clock::now() < deadline) {
      uint8_t* data = nullptr;
      int size = 0;
      // A non-zero result means no packet yet; poll again after 1 ms.
      if (reader.GetH26xBuffer(&data, &size) != 0) {
        usleep(1000);
        continue;
      }
      char line[96];
      // One line per packet: label, stream byte, key byte, time stamp and size.
      snprintf(line, sizeof line, "%c %d %d %llu %d\n", data[0], data[1], data[2],
               static_cast<unsigned long long>(EncFrameGetPts(reinterpret_cast<ENC_H26x_FRAME_INFO*>(data))), size);
      lines += line;
      ++got;
    }
    if (write(result[1], lines.data(), lines.size()) < 0) _exit(3);
    // _exit skips atexit handlers and stdio flushing, so the child ends without the teardown
    // inherited from the parent.
    _exit(0);
  }
  // Closing the parent's write ends lets the read loop below end at EOF once the child exits.
  close(ready[1]);
  close(result[1]);
  char r = 0;
  // Blocks until the child has attached, so the producer created next comes second.
  ASSERT_EQ(1, read(ready[0], &r, 1));
  ASSERT_EQ('r', r);
  SDKStreamRingCreate(sdkKey_, kSdkStreamShmSize);
  SDKStreamSetStarted(1);
  SDKStreamSetEnabled(0, 1);
  SDKStreamSetEnabled(2, 1);
  std::vector<uint8_t> k0 = Packet(H264Key(), true, 1000);
  std::vector<uint8_t> p1 = Packet(H264P(), false, 1001);
  std::vector<uint8_t> k2 = Packet(H265Key(), true, 1002);
  std::vector<uint8_t> p0 = Packet(H264P(), false, 1003);
  Sink(0, k0);
  Sink(1, p1);  // not enabled
  Sink(2, k2);
  Sink(0, p0);
  std::string lines;
  char buf[512];
  ssize_t n;
  while ((n = read(result[0], buf, sizeof buf)) > 0) lines.append(buf, static_cast<size_t>(n));
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(result[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char expect[256];
  // Stream 1's P frame is absent, channel 2 is labelled 'U', and each size equals the packet's
  // size.
  snprintf(expect, sizeof expect, "Q 0 1 1000 %zu\nU 2 1 1002 %zu\nQ 0 0 1003 %zu\n", k0.size(), k2.size(), p0.size());
  EXPECT_EQ(expect, lines);
}

}  // namespace
}  // namespace sinktest
