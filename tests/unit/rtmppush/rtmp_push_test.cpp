// The RTMP push channels and their settings, without a server: the ring, the
// worker's send rules against a recording fake client, the receive-error
// window, the tunnel configuration file and the settings operations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/rtmp_push.h"
#include "net/sdk_link.h"
#include "test_root.h"

namespace {

// One call seen by the fake client: 'Q' for the video write with its dts, 'S' for the audio write
// with its time stamp, and the data size.
struct Sent {
  char kind;
  uint32_t ts;
  int size;
};
std::vector<Sent> g_sent;
// The fake video write returns this, so a test can inject a send result.
int g_writeResult = 0;
// Only its address is used, as the handle the fake create returns.
int g_dummy;

// Ops in RtmpKitOps order. Create returns &g_dummy, and the video write records its call and
// returns g_writeResult. The audio write records and returns 0, and every other op returns 0 or
// does nothing.
const RtmpKitOps kFake = {
    [](const char*) -> srs_rtmp_t { return &g_dummy; },
    [](srs_rtmp_t) {},
    [](srs_rtmp_t, int, int) { return 0; },
    [](srs_rtmp_t, int) { return 0; },
    [](srs_rtmp_t) { return 0; },
    [](srs_rtmp_t) { return 0; },
    [](srs_rtmp_t, int) { return 0; },
    [](srs_rtmp_t, int, int, int) { return 0; },
    [](srs_rtmp_t, char*, int size, uint32_t dts, uint32_t) {
      g_sent.push_back({'Q', dts, size});
      return g_writeResult;
    },
    [](srs_rtmp_t, char, char, char, char, char*, int size, uint32_t ts) {
      g_sent.push_back({'S', ts, size});
      return 0;
    },
    [](srs_rtmp_t) { return 0; },
};

// A packet as the fan-out gives it: kind, PTS in microseconds, then data.
std::vector<uint8_t> Packet(char kind, uint64_t ptsUs, std::vector<uint8_t> data) {
  // A 12-byte head: kind in byte 0, bytes 1..3 left zero, and the PTS in host byte order at 4..11,
  // followed by the data.
  std::vector<uint8_t> p(12 + data.size());
  p[0] = static_cast<uint8_t>(kind);
  memcpy(p.data() + 4, &ptsUs, 8);
  std::copy(data.begin(), data.end(), p.begin() + 12);
  return p;
}
// A four-byte start code, the given NAL header byte and three more bytes. 0x67 and 0x27 have type
// 7 (SPS) in their low five bits; 0x41 is type 1.
std::vector<uint8_t> Nal(uint8_t header) { return {0, 0, 0, 1, header, 0x42, 0, 0x1F}; }

class RtmpPushTest : public ::testing::Test {
 protected:
  // Reloads the module settings and clears the fake's record and result, so no test sees another's
  // state.
  void SetUp() override {
    RtmpLoadSettings(4, 1);
    g_sent.clear();
    g_writeResult = 0;
  }
  // A channel of index 0 connected to the fake client.
  SRS_FMLE_INT* ConnectedChannel() {
    RtmpModule& m = RtmpState();
    m.param[0].s32Enable = 1;
    strcpy(m.param[0].szUrl, "rtmp://127.0.0.1/live/a");
    chn_ = std::make_unique<SRS_FMLE_INT>(&m.param[0], m.longUrl[0], &kFake, false);
    chn_->SetSleepScale(1000);
    // Connect, then OnConnected: until then PutPacket drops packets, as the ring test shows.
    EXPECT_EQ(0, chn_->Connect());
    chn_->OnConnected();
    return chn_.get();
  }
  void Put(SRS_FMLE_INT* c, const std::vector<uint8_t>& p) { c->PutPacket(p.data(), static_cast<int>(p.size())); }
  // Holds the files that the settings and tunnel code read and write.
  TestRoot root_;
  std::unique_ptr<SRS_FMLE_INT> chn_;
};

TEST_F(RtmpPushTest, RingDropsWhileNotConnectedAndWrapsWhenFull) {
  RtmpModule& m = RtmpState();
  // Not connected: the packet below is dropped and the ring stays empty.
  SRS_FMLE_INT idle(&m.param[0], m.longUrl[0], &kFake, false);
  std::vector<uint8_t> p = Packet('Q', 1, Nal(0x67));
  idle.PutPacket(p.data(), static_cast<int>(p.size()));
  EXPECT_EQ(0, idle.RingHeld());

  SRS_FMLE_INT* c = ConnectedChannel();
  // Packets of 700000 bytes: two fit in the 2 MiB ring, the third does
  // not; taking one makes room and the next put wraps round the end.
  std::vector<uint8_t> big(700000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) Put(c, big);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("lost DataLen=700000"));
  // Each entry is a 4-byte length plus the data, so two take 2 × 700004 = 1400008 bytes. A third
  // would need 2100012, more than 2097152, so it is dropped and logged.
  EXPECT_EQ(2 * (700000 + 4), c->RingHeld());
  for (int round = 0; round < 4; ++round) {
    // GetPacket returns the data length and leaves the data in Buffer. The byte check shows that
    // an entry wrapped round the end comes back whole.
    ASSERT_EQ(700000, c->GetPacket());
    EXPECT_EQ(0, memcmp(big.data(), c->Buffer(), big.size())) << round;
    Put(c, big);
  }
  // Each round takes one entry and puts one, so two remain.
  EXPECT_EQ(2 * (700000 + 4), c->RingHeld());
}

TEST_F(RtmpPushTest, VideoStartsAtAnSpsAndAudioFollowsTheBase) {
  SRS_FMLE_INT* c = ConnectedChannel();
  // The first SPS sets the base from its PTS, and later time stamps are (PTS - base) / 1000. So
  // audio at t0 + 21000 goes out at 21 and video at t0 + 40000 at 40.
  const uint64_t t0 = 5000000;
  // (packet, sent as kind/time stamp or dropped)
  struct Case {
    std::vector<uint8_t> packet;
    char kind;
    uint32_t ts;
  } cases[] = {
      {Packet('Q', t0 - 40000, Nal(0x41)), 0, 0},       // P-frame before any SPS: dropped
      {Packet('S', t0 - 20000, {0xFF, 0xF1}), 0, 0},    // audio before the base: dropped
      {Packet('Q', t0 - 10000, {0, 0, 0, 1}), 0, 0},    // too short to hold a NAL header
      {Packet('Q', t0, Nal(0x27)), 'Q', 0},             // SPS with nal_ref_idc 1 starts the base
      {Packet('S', t0 - 1000, {0xFF, 0xF1}), 0, 0},     // audio older than the base: dropped
      {Packet('S', t0 + 21000, {0xFF, 0xF1}), 'S', 21},
      {Packet('Q', t0 + 40000, Nal(0x41)), 'Q', 40},
      {Packet('X', t0 + 50000, Nal(0x41)), 0, 0},       // unknown kind
  };
  for (const Case& k : cases) Put(c, k.packet);
  // One SendOne per packet put, so each queued packet has been handled before the calls are
  // compared.
  for (size_t i = 0; i < std::size(cases); ++i) c->SendOne();
  std::vector<std::pair<char, uint32_t>> want, got;
  for (const Case& k : cases)
    if (k.kind != 0) want.push_back({k.kind, k.ts});
  for (const Sent& s : g_sent) got.push_back({s.kind, s.ts});
  EXPECT_EQ(want, got);
  // Dropped packets do not ask for a restart.
  EXPECT_EQ(0, RtmpState().param[0].s32Restart.load());
}

TEST_F(RtmpPushTest, VideoResultsThatAreNotErrorsAndOnesThatRestart) {
  SRS_FMLE_INT* c = ConnectedChannel();
  // Of these video write results only 1009 sets s32Restart. Each round clears the flag and sends
  // an SPS, so the write is reached.
  for (int result : {0, 3043, 3044, 3045, 1009}) {
    SCOPED_TRACE(result);
    RtmpState().param[0].s32Restart = 0;
    g_writeResult = result;
    Put(c, Packet('Q', 1000, Nal(0x67)));
    c->SendOne();
    EXPECT_EQ(result == 1009 ? 1 : 0, RtmpState().param[0].s32Restart.load());
  }
}

TEST_F(RtmpPushTest, ReceiveErrorsRestartOnlyWhenTooManyInOneSecond) {
  SRS_FMLE_INT* c = ConnectedChannel();
  // (errors, ms between them, restart expected)
  struct Case {
    int errors;
    int gapMs;
    bool restart;
  } cases[] = {{51, 10, true}, {50, 10, false}, {51, 20, false}, {200, 0, true}};
  int64_t now = 1000000;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.errors * 1000 + k.gapMs);
    now += 100000;
    c->RecvResult(ERROR_SOCKET_TIMEOUT, now);  // time-outs never count
    bool restart = false;
    // restart stays true once any call in the case has returned true.
    for (int i = 0; i < k.errors; ++i) restart = c->RecvResult(ERROR_SOCKET_CLOSED, now += k.gapMs) || restart;
    EXPECT_EQ(k.restart, restart);
    // Let the window close before the next case.
    for (int i = 0; i < 60; ++i) c->RecvResult(ERROR_SOCKET_CLOSED, now += 1000);
  }
}

// ---- The connect state machine, against a scripted client ----

// What the scripted client saw, and what it answers.
struct Script {
  std::vector<int> handshakes;  // complex-first of each handshake
  int connectAppResult = 0;
  // Counts of client creates, destroys and audio start requests.
  int creates = 0, destroys = 0, starts = 0;
  // The stream of each H.26x video start request.
  std::vector<int> videoStarts;
  // Receive calls made.
  std::atomic<int> recvs{0};
  std::atomic<int> receiving{0};       // a receive is under way
  // Destroys that ran while a receive was under way.
  std::atomic<int> freedWhileReceiving{0};
  // What each receive returns, and how long it sleeps before returning.
  int recvResult = ERROR_SOCKET_CLOSED;
  int recvMs = 0;
};
// The running test's script, reached by the capture-free lambdas of kScripted; set in SetUp,
// cleared in TearDown.
Script* g_script = nullptr;

// Same op order as kFake. Handshake records its complex-first flag, and connect-app returns the
// scripted result. Receive raises receiving for the length of its sleep, and destroy counts
// itself, noting any receive under way.
const RtmpKitOps kScripted = {
    [](const char*) -> srs_rtmp_t {
      ++g_script->creates;
      return &g_dummy;
    },
    [](srs_rtmp_t) {
      ++g_script->destroys;
      if (g_script->receiving.load() != 0) ++g_script->freedWhileReceiving;
    },
    [](srs_rtmp_t, int, int) { return 0; },
    [](srs_rtmp_t, int complexFirst) {
      g_script->handshakes.push_back(complexFirst);
      return 0;
    },
    [](srs_rtmp_t) { return g_script->connectAppResult; },
    [](srs_rtmp_t) { return 0; },
    [](srs_rtmp_t, int) { return 0; },
    [](srs_rtmp_t, int, int, int) { return 0; },
    [](srs_rtmp_t, char*, int, uint32_t, uint32_t) { return 0; },
    [](srs_rtmp_t, char, char, char, char, char*, int, uint32_t) { return 0; },
    [](srs_rtmp_t) {
      g_script->receiving = 1;
      ++g_script->recvs;
      std::this_thread::sleep_for(std::chrono::milliseconds(g_script->recvMs));
      g_script->receiving = 0;
      return g_script->recvResult;
    },
};

class RtmpMachineTest : public RtmpPushTest {
 protected:
  void SetUp() override {
    RtmpPushTest::SetUp();
    g_script = &script_;
    // The SDK callbacks record audio start requests and the stream of each video start.
    SDKCallbackTable t = {};
    t.StartAudio = [](int) {
      ++g_script->starts;
      return 0;
    };
    t.StartH26xVideo = [](int stream, int) {
      g_script->videoStarts.push_back(stream);
      return 0;
    };
    SDKLinkSetTable(&t);
    RtmpModule& m = RtmpState();
    m.param[1].s32Enable = 1;
    m.param[1].u8Source = 3;
    strcpy(m.param[1].szUrl, "rtmp://127.0.0.1/live/b");
    chn_ = std::make_unique<SRS_FMLE_INT>(&m.param[1], m.longUrl[1], &kScripted, false);
    chn_->SetSleepScale(1000);
  }
  void TearDown() override {
    // The channel goes first, while g_script still points at the script, since destroying it may
    // reach the scripted ops.
    chn_.reset();
    SDKLinkReset();
    g_script = nullptr;
  }
  Script script_;
};

TEST_F(RtmpMachineTest, FailedConnectFallsBackToTheSimpleHandshakeAndStartsAreAskedOnce) {
  RtmpChannelParam& p = RtmpState().param[1];
  testing::internal::CaptureStdout();
  script_.connectAppResult = ERROR_RTMP_REJECTED;
  EXPECT_EQ(ERROR_RTMP_REJECTED, chn_->Connect());
  // The rejected attempt tried the complex handshake first and left u8SimpleOnly set, so the next
  // Connect uses the simple handshake alone.
  EXPECT_EQ(1, p.u8SimpleOnly.load());
  script_.connectAppResult = 0;
  ASSERT_EQ(0, chn_->Connect());
  EXPECT_EQ(0, p.u8SimpleOnly.load());  // cleared by the successful handshake
  chn_->OnConnected();
  EXPECT_EQ(1, p.u8Connected.load());
  EXPECT_EQ((std::vector<int>{1, 0}), script_.handshakes);  // complex first, then simple alone
  EXPECT_EQ(1, script_.destroys);                          // the failed attempt's client

  // A reconnect and a second connection: the start requests were made once,
  // with the channel's source (source byte 3: stream 2).
  p.s32Restart = 1;
  // With s32Restart set, Reconnect frees the client, clears both flags and leaves the channel
  // unconnected. The next Connect starts with the complex handshake again.
  chn_->Reconnect();
  EXPECT_FALSE(chn_->Connected());
  EXPECT_EQ(0, p.u8Connected.load());
  EXPECT_EQ(0, p.s32Restart.load());
  ASSERT_EQ(0, chn_->Connect());
  chn_->OnConnected();
  EXPECT_EQ((std::vector<int>{1, 0, 1}), script_.handshakes);
  EXPECT_EQ(1, script_.starts);
  EXPECT_EQ(std::vector<int>{2}, script_.videoStarts);
  EXPECT_EQ(1, p.u8Started.load());
  // One client was freed after the rejection and one by Reconnect.
  EXPECT_EQ(2, script_.destroys);
  testing::internal::GetCapturedStdout();
}

TEST_F(RtmpMachineTest, ClientIsFreedOnlyOnceTheReceiveHasReturned) {
  ASSERT_EQ(0, chn_->Connect());
  chn_->OnConnected();
  script_.recvResult = ERROR_SOCKET_TIMEOUT;
  script_.recvMs = 300;
  // The receive runs on its own thread and sleeps 300 ms inside the client.
  std::thread receiver([this] { chn_->RecvStep(); });
  while (script_.receiving.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  RtmpState().param[1].s32Restart = 1;
  chn_->Reconnect();  // waits for the receive under way
  receiver.join();
  EXPECT_EQ(1, script_.destroys);
  // The destroy came only after the receive returned.
  EXPECT_EQ(0, script_.freedWhileReceiving.load());
  // Not connected: the receive step does not touch the client.
  chn_->RecvStep();
  EXPECT_EQ(1, script_.recvs.load());
}

TEST_F(RtmpMachineTest, ClosedServerIsReadUntilTheErrorLimitAndThenLeftToTheReconnect) {
  ASSERT_EQ(0, chn_->Connect());
  chn_->OnConnected();
  testing::internal::CaptureStdout();
  std::atomic<int> steps{0};
  std::thread receiver([&] {
    // The thread runs 500 steps in all; once Reconnect has run they no longer reach the client.
    for (; steps.load() < 500; ++steps) chn_->RecvStep();
  });
  // Every receive fails at once, as on a closed connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(51, script_.recvs.load());  // the first error and 50 more, then the wait
  // Reaching the limit asks for a restart, as 51 quick errors did in the receive-error test.
  EXPECT_EQ(1, RtmpState().param[1].s32Restart.load());
  chn_->Reconnect();
  receiver.join();
  std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t at = out.find("SrsFmleThreadRecv error"); at != std::string::npos;
       at = out.find("SrsFmleThreadRecv error", at + 1)) {
    ++lines;
  }
  // The error is logged once, not for each of the 51 failures.
  EXPECT_EQ(1u, lines);
  EXPECT_EQ(51, script_.recvs.load());  // not connected since: no more receives
}

TEST_F(RtmpPushTest, RtmpsRuleMapsToTheLocalTunnelPort) {
  struct Case {
    const char* url;
    int index;
    bool rtmps, bad;
    const char* working;
    const char* address;
  } cases[] = {
      {"rtmps://live.example.com/app/key", 2, true, false, "rtmp://127.0.0.1:12533/app/key", "live.example.com:1935"},
      {"rtmps://10.0.0.5:443/app/key?x=1", 0, true, false, "rtmp://127.0.0.1:12531/app/key?x=1", "10.0.0.5:443"},
      {"rtmps://[::1]/app/k", 1, true, false, "rtmp://127.0.0.1:12532/app/k", "[::1]:1935"},
      {"rtmps://host", 0, false, false, "", ""},
      {"rtmp://host/app/k", 0, false, false, "", ""},
      {"rtmps://a;touch x/app/k", 0, false, true, "", ""},
      {"rtmps://a\nconnect = evil/app/k", 0, false, true, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    std::string working, address;
    bool bad = false;
    EXPECT_EQ(k.rtmps, RtmpsRule(k.url, k.index, &working, &address, &bad));
    EXPECT_EQ(k.bad, bad);
    if (k.rtmps) {
      EXPECT_EQ(k.working, working);
      EXPECT_EQ(k.address, address);
    }
  }
}

std::vector<std::string> Records(const std::string& file) {
  // The records file is fixed slots of kRtmpTunnelRecord bytes. Each slot is read up to its first
  // NUL, and a trailing partial slot is ignored.
  std::vector<std::string> r;
  for (size_t off = 0; off + kRtmpTunnelRecord <= file.size(); off += kRtmpTunnelRecord)
    r.emplace_back(file.c_str() + off);
  return r;
}

TEST_F(RtmpPushTest, TunnelRecordsVerifyTheServerAndChangeOnlyWhenTheAddressDoes) {
  EXPECT_EQ(-1, ConfigRtmpsTunnel(0, "a.example:443"));  // no tunnel program: nothing written
  EXPECT_FALSE(std::filesystem::exists(root_.File(kRtmpTunnelRecords)));
  root_.Write(kRtmpTunnelProgram, "");
  root_.Write(kRtmpTunnelCaFile, "ca");
  ASSERT_EQ(0, ConfigRtmpsTunnel(0, "a.example:443"));
  std::vector<std::string> want = {"TIMEOUTclose=0 \n", "output = /var/stunnel.log \n", "\n", "[fb-live0] \n",
                                   "client = yes \n",
                                   "accept = 127.0.0.1:12531 \n", "connect = a.example:443 \n",
                                   "verifyChain = yes \n", "CAfile = /ipc/stunnel-ca.pem \n",
                                   "checkHost = a.example \n"};
  EXPECT_EQ(want, Records(root_.Read(kRtmpTunnelRecords)));
  std::string conf;
  for (const std::string& r : want) conf += r;
  // The configuration file is the records joined in order, without the slot padding.
  EXPECT_EQ(conf, root_.Read(kRtmpTunnelConf));
  const std::string restart = "killall -9 stunnel\n/ipc/stunnel /var/stunnel.conf\n";
  EXPECT_EQ(restart, root_.Read("/sim/commands.log"));

  ASSERT_EQ(0, ConfigRtmpsTunnel(0, "a.example:443"));  // same address: no rewrite, no restart
  EXPECT_EQ(restart, root_.Read("/sim/commands.log"));

  ASSERT_EQ(0, ConfigRtmpsTunnel(1, "10.1.2.3:1935"));  // another channel: its section appended
  ASSERT_EQ(0, ConfigRtmpsTunnel(0, "b.example:1935"));  // changed: that section's records only
  std::vector<std::string> got = Records(root_.Read(kRtmpTunnelRecords));
  // Indexes 6 and 9 of want are channel 0's connect and checkHost records.
  want[6] = "connect = b.example:1935 \n";
  want[9] = "checkHost = b.example \n";
  // Channel 1's section listens on 12532 and, with a numeric address, uses checkIP rather than
  // checkHost.
  for (const char* r : {"\n", "[fb-live1] \n", "client = yes \n", "accept = 127.0.0.1:12532 \n",
                        "connect = 10.1.2.3:1935 \n", "verifyChain = yes \n", "CAfile = /ipc/stunnel-ca.pem \n",
                        "checkIP = 10.1.2.3 \n"})
    want.push_back(r);
  EXPECT_EQ(want, got);
  // Three restarts: the first write, the added channel 1 and the changed channel 0.
  EXPECT_EQ(restart + restart + restart, root_.Read("/sim/commands.log"));
}

TEST_F(RtmpPushTest, TunnelFollowsTheCaFileAndTellsWhyItFailed) {
  root_.Write(kRtmpTunnelProgram, "");
  RtmpState().tunnelCa.clear();
  auto caRecords = [this] {
    std::vector<std::string> out;
    for (const std::string& r : Records(root_.Read(kRtmpTunnelRecords)))
      if (r.rfind("CAfile = ", 0) == 0) out.push_back(r);
    return out;
  };
  // Counts tunnel starts in the command log.
  auto restarts = [this] {
    std::string log = root_.Read("/sim/commands.log");
    size_t n = 0;
    for (size_t at = log.find("/ipc/stunnel /var"); at != std::string::npos; at = log.find("/ipc/stunnel /var", at + 1))
      ++n;
    return n;
  };
  const std::string system = std::string("CAfile = ") + kRtmpSystemCaBundle + " \n";
  const std::string own = std::string("CAfile = ") + kRtmpTunnelCaFile + " \n";
  // (step, CA file contents or none, CA records of both sections, restarts so far)
  struct Step {
    const char* what;
    const char* ca;
    std::vector<std::string> records;
    size_t restarts;
  };
  // A restart follows each change of the CA setting, including new contents under the same path,
  // but not an unchanged file.
  const Step steps[] = {
      {"no CA file: the system bundle", nullptr, {system}, 1},
      {"unchanged", nullptr, {system}, 1},
      {"the file appears", "CA one", {own, own}, 2},
      {"unchanged file", "CA one", {own, own}, 2},
      {"the file changes", "CA two", {own, own}, 3},
      {"the file goes", nullptr, {system, system}, 4},
  };
  int call = 0;
  testing::internal::CaptureStdout();
  for (const Step& st : steps) {
    if (st.ca != nullptr) {
      root_.Write(kRtmpTunnelCaFile, st.ca);
    } else {
      std::filesystem::remove(root_.File(kRtmpTunnelCaFile));
    }
    // The second channel's section comes with the third call, and stays.
    const bool second = call++ >= 2;
    ASSERT_EQ(0, ConfigRtmpsTunnel(second ? 1 : 0, second ? "b.example:443" : "a.example:443")) << st.what;
    EXPECT_EQ(st.records, caRecords()) << st.what;
    EXPECT_EQ(st.restarts, restarts()) << st.what;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("the tunnel verifies servers against the system's CA bundle")) << out;

  // The reason of a failed connection: the tunnel's last error or warning.
  EXPECT_EQ("", RtmpTunnelFailure());
  root_.Write(kRtmpTunnelLog,
              "2026.12.14 23:00:00 LOG5[ui]: stunnel 5.68 on x86_64\n"
              "2026.12.14 23:00:01 LOG4[0]: CERT: Verification error: self-signed certificate\n"
              "2026.12.14 23:00:01 LOG3[0]: SSL_connect: certificate verify failed\n"
              "2026.12.14 23:00:01 LOG5[0]: Connection reset: 0 byte(s) sent to TLS\n");
  // The LOG3 line comes back without its newline. The LOG4 line before it and the LOG5 line after
  // it are passed over.
  EXPECT_EQ("2026.12.14 23:00:01 LOG3[0]: SSL_connect: certificate verify failed", RtmpTunnelFailure());
}

// ---- Settings ----

std::vector<uint8_t> Pair(int enA, const std::string& urlA, int srcA, int enB, const std::string& urlB, int srcB) {
  // Two 128-byte halves, A then B. Each holds an enable byte, a URL length byte, the URL text from
  // its third byte, and the source byte last (127 and 255).
  std::vector<uint8_t> b(256);
  b[0] = static_cast<uint8_t>(enA);
  b[1] = static_cast<uint8_t>(urlA.size());
  memcpy(b.data() + 2, urlA.data(), urlA.size());
  b[127] = static_cast<uint8_t>(srcA);
  b[128] = static_cast<uint8_t>(enB);
  b[129] = static_cast<uint8_t>(urlB.size());
  // A length byte above the room is written as it is; the text stops at the block's end.
  memcpy(b.data() + 130, urlB.data(), std::min(urlB.size(), b.size() - 130));
  b[255] = static_cast<uint8_t>(srcB);
  return b;
}

TEST_F(RtmpPushTest, ChannelPairsStoreRestartAndSave) {
  RtmpModule& m = RtmpState();
  std::vector<uint8_t> b = Pair(1, "rtmp://h/live/a ", 0, 1, "pemdax://x", 0);
  EXPECT_EQ(-1, RtmpSetChannelPair(b.data(), 255, 0));  // shorter than the block
  std::vector<uint8_t> bad = b;
  // A length of 127 would run onto the source byte: the whole pair is refused and channel 0 stays
  // disabled.
  bad[1] = 127;
  EXPECT_EQ(-1, RtmpSetChannelPair(bad.data(), 256, 0));
  EXPECT_EQ(0, m.param[0].s32Enable.load());

  ASSERT_EQ(0, RtmpSetChannelPair(b.data(), 256, 0));
  EXPECT_STREQ("rtmp://h/live/a", m.param[0].szUrl);  // trailing blank removed
  // Source 0 in the block stores the channel's own number: 1 and 2 here, 3 and 4 for pair 1.
  EXPECT_EQ(1, m.param[0].u8Source);
  EXPECT_EQ(2, m.param[1].u8Source);
  EXPECT_EQ(0, m.param[0].u8Platform);
  EXPECT_EQ(0, m.param[1].u8Platform);  // the marker is for channel 0 only
  // Channel 1's settings changed, so it is flagged to restart.
  EXPECT_EQ(1, m.param[1].s32Restart.load());
  ASSERT_EQ(0, RtmpSetChannelPair(Pair(1, "pemdax://y", 0, 0, "", 0).data(), 256, 1));
  EXPECT_EQ(3, m.param[2].u8Source);
  EXPECT_EQ(4, m.param[3].u8Source);
  EXPECT_EQ(0, m.param[2].u8Platform);
  ASSERT_EQ(0, RtmpSetChannelPair(Pair(1, "pemdax://z", 0, 0, "", 0).data(), 256, 0));
  // The marker URL on channel 0 sets u8Platform to 1; on channel 1, or on pair 1's first channel,
  // it did not.
  EXPECT_EQ(1, m.param[0].u8Platform);

  // The same settings again: no restart, but the file is written.
  b = Pair(1, "pemdax://z", 1, 0, "", 2);
  for (RtmpChannelParam& p : m.param) p.s32Restart = 0;
  std::filesystem::remove(root_.File(kRtmpParamFile));
  ASSERT_EQ(0, RtmpSetChannelPair(b.data(), 256, 0));
  EXPECT_EQ(0, m.param[0].s32Restart.load() + m.param[1].s32Restart.load());
  std::string file = root_.Read(kRtmpParamFile);
  // Four records of 268 bytes. Channel 0's URL starts at 8, and a channel's source sits at 141 of
  // its record, so 268 + 141 holds channel 1's source, 2.
  ASSERT_EQ(1072u, file.size());
  EXPECT_EQ("pemdax://z", std::string(file.c_str() + 8));
  EXPECT_EQ(2, file[268 + 141]);

  // 125 bytes is the longest URL; 126 would end on the source byte and is
  // refused (A or B) with nothing changed; a B length above 126 leaves B
  // alone.
  std::string u125(125, 'u'), u126(126, 'u'), u127(127, 'u');
  for (const auto& [a, bUrl] : {std::pair{u126, std::string()}, std::pair{u125, u126}}) {
    EXPECT_EQ(-1, RtmpSetChannelPair(Pair(1, a, 1, 1, bUrl, 2).data(), 256, 0)) << a.size() << " " << bUrl.size();
    EXPECT_STREQ("pemdax://z", m.param[0].szUrl);
  }
  ASSERT_EQ(0, RtmpSetChannelPair(Pair(1, u125, 1, 1, u127, 2).data(), 256, 0));
  EXPECT_EQ(u125, m.param[0].szUrl);
  EXPECT_EQ(1, m.param[0].u8Source);
  // B's length of 127 was passed over, so channel 1 keeps the empty URL from the pair before.
  EXPECT_STREQ("", m.param[1].szUrl);
  uint8_t out[256];
  int len = 0;
  // The read-back block uses the same layout. B is disabled with no URL, so its first two bytes
  // are 0.
  RtmpGetChannelPair(out, &len, 0);
  EXPECT_EQ(256, len);
  EXPECT_EQ(125, out[1]);
  EXPECT_EQ(1, out[127]);
  EXPECT_EQ(0, memcmp(out + 2, u125.data(), 125));
  EXPECT_EQ(0, out[128] + out[129]);
}

TEST_F(RtmpPushTest, LongUrlsAndTheRecordUrl) {
  RtmpModule& m = RtmpState();
  struct Case {
    int channel;
    size_t length;
    bool inRecord;
  } cases[] = {{1, 125, true}, {2, 126, false}, {4, 511, false}, {3, 996, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.length);
    // Request layout: 32-bit words 0, the channel counted from 1, source 3 and 1, then the URL
    // from byte 28 up to a NUL. URLs of up to 125 bytes go in szUrl; longer ones put kRtmpExUrl
    // there and keep the text apart, cut to 511. At 996 no NUL falls within the 1024 bytes, and
    // 511 are kept.
    uint8_t req[1024] = {};
    int32_t words[4] = {0, k.channel, 3, 1};
    memcpy(req, words, sizeof words);
    memset(req + 28, 'a', 1024 - 28);  // no NUL within the request
    if (k.length < 996) req[28 + k.length] = 0;
    ASSERT_EQ(0, RtmpSetLongUrl(req));
    size_t stored = k.length < 511 ? k.length : 511;
    RtmpChannelParam& p = m.param[k.channel - 1];
    EXPECT_EQ(k.inRecord ? std::string(stored, 'a') : std::string(kRtmpExUrl), p.szUrl);
    EXPECT_EQ(3, p.u8Source);
    EXPECT_EQ(1, p.s32Restart.load());
    uint8_t back[1024] = {};
    back[4] = static_cast<uint8_t>(k.channel);
    ASSERT_EQ(0, RtmpGetLongUrl(back));
    int32_t w[5];
    memcpy(w, back, sizeof w);
    EXPECT_EQ(3, w[2]);
    EXPECT_EQ(1, w[3]);
    // The fifth reply word counts the stored URL with its NUL: 512 for a 511-byte URL.
    EXPECT_EQ(static_cast<int32_t>(stored + 1), w[4]);
    EXPECT_EQ(std::string(stored, 'a'), reinterpret_cast<char*>(back + 28));
  }
  std::string ext = root_.Read(kRtmpLongUrlFile);
  // The long-URL file has a 1024-byte slot per channel; channel 4's is the fourth, at 3 * 1024.
  ASSERT_EQ(4096u, ext.size());
  EXPECT_EQ(std::string(511, 'a'), ext.c_str() + 3 * 1024);

  // The files are read back at start-up.
  RtmpLoadSettings(4, 1);
  // Channel 2's 126-byte URL comes back from the long-URL file, with the marker in szUrl.
  EXPECT_STREQ(kRtmpExUrl, m.param[1].szUrl);
  EXPECT_EQ(std::string(126, 'a'), m.longUrl[1]);
}

TEST_F(RtmpPushTest, AudioParametersAndWhenTheyRestart) {
  RtmpModule& m = RtmpState();
  // (rate, format, restarts on a second equal call, rate code, format stored)
  struct Case {
    int rate, format;
    bool restartsAgain;
    int code, storedFormat;
  } cases[] = {{16000, 10, false, 5, 10}, {44100, 10, false, 3, 10}, {48000, 255, false, 8, 10},
               {22050, 10, true, 255, 10}};
  // These calls reach param[2]. 16000, 44100 and 48000 give codes 5, 3 and 8, and format 255 is
  // stored as 10. 22050 gives code 255 and asks for a restart even when nothing changed, while the
  // file keeps the rate, 1 and the format as given.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    SetRtmpAudioParam(-1, k.format, k.rate, 1, 1);
    EXPECT_EQ(k.code, m.param[2].u8SoundRate);
    EXPECT_EQ(k.storedFormat, m.param[2].u8SoundFormat);
    EXPECT_EQ(1, m.param[2].s32Restart.load());
    m.param[2].s32Restart = 0;
    SetRtmpAudioParam(-1, k.format, k.rate, 1, 1);
    EXPECT_EQ(k.restartsAgain ? 1 : 0, m.param[2].s32Restart.load());
    std::string f = root_.Read("/var/audio_type");
    int32_t rec[3];
    ASSERT_EQ(12u, f.size());
    memcpy(rec, f.data(), 12);
    EXPECT_EQ(k.rate, rec[0]);
    EXPECT_EQ(1, rec[1]);
    EXPECT_EQ(k.format, rec[2]);
  }
  // A source channel picks the channels it feeds.
  for (RtmpChannelParam& p : m.param) p.s32Restart = 0;
  // With source 1, param[1] restarts with code 7 for 32000 and param[0] stays as it was.
  SetRtmpAudioParam(1, 10, 32000, 1, 0);
  EXPECT_EQ(0, m.param[0].s32Restart.load());
  EXPECT_EQ(1, m.param[1].s32Restart.load());
  EXPECT_EQ(7, m.param[1].u8SoundRate);
}

TEST_F(RtmpPushTest, StartUpDefaultsFromShortFilesAndTheAudioMask) {
  RtmpModule& m = RtmpState();
  // 368 bytes: one full 268-byte record and part of a second. Record 0 sets enable at byte 0, the
  // URL at 8, source 3 at 141, and bytes 145 and 147.
  std::string file(268 + 100, '\0');
  file[0] = 1;
  memcpy(file.data() + 8, "rtmp://h/a/b", 12);
  file[141] = 3;
  file[145] = 1;
  file[147] = 1;
  root_.Write(kRtmpParamFile, file);
  RtmpLoadSettings(9, 6);
  EXPECT_EQ(1, m.param[0].s32Enable.load());
  EXPECT_EQ(3, m.param[0].u8Source);   // a setting: kept
  EXPECT_EQ(0, m.param[0].u8Started);  // run-time state: reset
  EXPECT_EQ(1, m.param[0].u8Platform);
  EXPECT_EQ(0, m.param[1].s32Enable.load());  // beyond the short file: disabled
  // Channels 0 and 1 have audio on, 2 and 3 off; each gets its own index and rate code 255.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(i < 2 ? 1 : 0, m.param[i].u8AudioOn) << i;
    EXPECT_EQ(i, m.param[i].u8Index);
    EXPECT_EQ(255, m.param[i].u8SoundRate);
  }
  EXPECT_EQ(2, GetRtmpChannelStatus(1));
  EXPECT_EQ(0, GetRtmpChannelStatus(0));
}

}  // namespace
