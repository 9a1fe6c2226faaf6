/*
 * Tests of the link's command dispatch and answers, driven over UDP through the fixture. Most
 * cases send a request, sync with command 40, and compare the strings the recording callbacks
 * logged; answers are read from the peer, tagged, network control or requester socket, depending
 * on the route the link must take. Further tests cover length checks, query answers and their
 * padding, file transfer limits, the short and tagged VISCA tunnel forms with the deferred
 * acknowledgement, holding requests until ready, network serial settings, notifications and
 * keep-alive, and retrying a bind that failed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/app_context.h"
#include "high_fds.h"
#include "sdklink/sdk_link_fixture.h"

using namespace sdktest;

namespace {

// A request with the calls it must cause, where an empty list means it must reach no callback. The
// name labels a failing case.
struct DispatchCase {
  const char* name;
  Bytes request;
  std::vector<std::string> calls;
};

TEST_F(SdkLinkTest, CommandsReachTheirCallbacks) {
  Start(RecordingTable());
  // Short requests and stream 4 must reach no callback. In the 177 cases the first word after the
  // code selects the sub-command (8 notify, 10 NDI) and the words after it carry its data.
  const DispatchCase cases[] = {
      {"encoder mode", Cat({{1, 2}, Le32(3), Le32(30), Le32(4096), Le32(60), Le32(15), Le32(1), Le32(2), Le32(0),
                            Le32(0)}),
       {"h26x 2:3,30,4096,60,15,1,2,0,0"}},
      {"encoder mode, short", Cat({{1, 2}, Le32(3), Le32(30)}), {}},
      {"stream 0 on", {2, 0}, {"video on 0,1"}},
      {"stream 4 on", {2, 4}, {}},
      {"stream 1 off", {3, 1}, {"video off 1,0"}},
      {"audio on", {34}, {"audio on 0"}},
      {"audio off", {35}, {"audio off 0"}},
      {"audio mode", Cat({{37}, Le32(1), Le32(5), Le32(0), Le32(0), Le32(0), Le32(0), Le32(80)}),
       {"audio mode 0:1,5,0,0,0,0,80"}},
      {"audio mode, short", {37, 1, 0, 0}, {}},
      {"PTZ", {49, 5, 10, 20}, {"ptz 5,10,20"}},
      {"PTZ, short", {49, 5}, {}},
      {"preset store", {50, 7, 1}, {"preset set 7"}},
      {"preset store flag 0 clears", {50, 7, 0}, {"preset clear 7"}},
      {"preset clear", {51, 8}, {"preset clear 8"}},
      {"preset recall", {52, 9}, {"preset goto 9"}},
      {"time", {54, 0x65, 0x4a, 0x1b, 0x20}, {"time 101,74,27,32"}},
      {"value 55", {55, 0, 0, 0, 42}, {"value55 0,42,42"}},
      {"no-op 9 and unknown codes", {9, 1, 2, 3}, {}},
      {"notify", Cat({{177}, Le32(8), Le32(2)}), {"notify 2"}},
      {"NDI names", Cat({{177}, Le32(10), Le32(204), {0x41}}), {"ndi set 204,65"}},
      {"extended, short", {177, 8, 0}, {}},
  };
  for (const DispatchCase& c : cases) {
    ClearCalls();
    SendAndSync(c.request);
    EXPECT_EQ(c.calls, Calls()) << c.name;
  }
  // None of these commands sends anything to the service's port.
  EXPECT_TRUE(Quiet(peer_));
}

// With more descriptors in use than select can watch, the link's socket is
// numbered above FD_SETSIZE and is served all the same.
TEST_F(SdkLinkTest, SocketNumberedAboveTheSelectLimitIsServed) {
  HighDescriptors high;
  ASSERT_TRUE(high.Ok());
  // The link creates its socket in Start, after the high descriptors are taken, so that socket
  // gets a number above FD_SETSIZE.
  Start(RecordingTable());
  SendAndSync({2, 0});
  EXPECT_EQ(std::vector<std::string>{"video on 0,1"}, Calls());
}

TEST_F(SdkLinkTest, Command41ChoosesItsSlotByWord0) {
  SDKCallbackTable t = {};
  t.SetRecord41A = [](int32_t* r) { Record("A " + Join({r[0], r[6]})); return 0; };
  t.SetRecord41B = [](int32_t* r) { Record("B " + Join({r[0], r[6]})); return 0; };
  Start(t);
  // Word 0 = 1 goes to slot A and 3 goes to slot B, which still sees word 0 as 1. Word 0 = 5
  // reaches neither slot.
  for (int w0 : {1, 3, 5}) SendAndSync(Cat({{41}, Le32(w0), Le32(0), Le32(0), Le32(0), Le32(0), Le32(0), Le32(9)}));
  EXPECT_EQ((std::vector<std::string>{"A 1,9", "B 1,9"}), Calls());
}

TEST_F(SdkLinkTest, QueriesAnswerTheRequesterWithZeroesOrMinusOne) {
  Start(RecordingTable());
  Send({38});
  Datagram a = Receive(requester_);
  ASSERT_TRUE(a.got);
  // Command 38 is answered with its code followed by 4100 zero bytes.
  EXPECT_EQ(Cat({{38}, Bytes(4100, 0)}), a.bytes);

  Send({39, 5});
  a = Receive(requester_);
  // Command 39 echoes its first two bytes, then 28 zero bytes.
  EXPECT_EQ(Cat({{39, 5}, Bytes(28, 0)}), a.bytes);

  // A long datagram first: none of its bytes may come back in the answer
  // to the shorter one after it.
  Send(Cat({{177}, Le32(9), Bytes(1024, 0xEE)}));
  Bytes query = Cat({{177}, Le32(14), Le32(7), Le32(0x11223344), Le32(5), Str("abc")});
  Send(query);
  a = Receive(requester_);
  Bytes want = query;
  // In a 177 request, byte 0 is the code, w0 occupies bytes 1..4, w1 bytes 5..8 and w2 starts at
  // byte 9.
  SdkPutLe32(want.data() + 5, -1);  // w1 := -1, the rest unchanged
  // The answer is always 1029 bytes, so it is padded with zeroes after the echoed request.
  want.resize(1029, 0);
  EXPECT_EQ(want, a.bytes);

  Send(Cat({{177}, Le32(15), Le32(0), Le32(41)}));
  a = Receive(requester_);
  ASSERT_EQ(1029u, a.bytes.size());
  // w2 = 41 goes through Ext177Query15, and its result 42 lands in w1.
  EXPECT_EQ(42, SdkGetLe32(a.bytes.data() + 5));

  // Sub 11 fills the record from w2 on and answers to the service's port.
  Send(Cat({{177}, Le32(11), Le32(204)}));
  Datagram p = FromPeer();
  ASSERT_EQ(1029u, p.bytes.size());
  // GetNdiParam writes 0xAB at the start of the record, which begins at w2, byte 9.
  EXPECT_EQ(0xAB, p.bytes[9]);
  EXPECT_TRUE(Quiet(requester_));
}

TEST_F(SdkLinkTest, FileTransferByPathIsRefusedAndInlineDataIsBounded) {
  SDKCallbackTable t = {};
  t.FileToCamera = [](int kind, uint8_t* b, int n) { Record("to " + Join({kind, n, b[0], b[n - 1]})); return 0; };
  t.FileFromCamera = [](int kind, uint8_t* b, int n) {
    Record("from " + Join({kind, n}));
    memset(b, 0x5A, 2000);
    return 2000;
  };
  Start(t);
  // By path (high byte of the kind 0): refused, the file is not touched.
  root_.Write("/var/secret", "secret");
  // w2 holds the kind and w3 the length. Kind 0x0001 has a high byte of 0, which selects transfer
  // by path.
  SendAndSync(Cat({{177}, Le32(12), Le32(0), Le32(0x0001), Le32(6), Str(root_.File("/var/secret"))}));
  SendAndSync(Cat({{177}, Le32(13), Le32(0), Le32(0x0001), Le32(0), Str(root_.File("/var/out"))}));
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(std::filesystem::exists(root_.File("/var/out")));
  // Inline: a length beyond the bytes that came is dropped; one that fits goes.
  SendAndSync(Cat({{177}, Le32(12), Le32(0), Le32(0x0101), Le32(1012), Bytes(20, 1)}));
  SendAndSync(Cat({{177}, Le32(12), Le32(0), Le32(0x0101), Le32(3), {7, 8, 9}}));
  // 257 is the kind 0x0101, followed by the length and the first and last data bytes.
  EXPECT_EQ(std::vector<std::string>{"to 257,3,7,9"}, Calls());
  // From the camera: the notification carries what fits its data field.
  ClearCalls();
  Send(Cat({{177}, Le32(13), Le32(0), Le32(0x0102), Le32(0)}));
  Datagram n = FromPeer();
  // Kind 6 is at byte 4, the request's kind at byte 12 and the data length at byte 16. The
  // callback gave 2000 bytes, but only kSdkNotifyDataMax are carried, and they run to the
  // notification's last byte.
  ASSERT_EQ(static_cast<size_t>(kSdkNotifySize), n.bytes.size());
  EXPECT_EQ(178, n.bytes[0]);
  EXPECT_EQ(6, SdkGetLe32(n.bytes.data() + 4));
  EXPECT_EQ(0x0102, SdkGetLe32(n.bytes.data() + 12));
  EXPECT_EQ(kSdkNotifyDataMax, SdkGetLe32(n.bytes.data() + 16));
  EXPECT_EQ(0x5A, n.bytes.back());
}

struct TunnelCase {
  const char* name;
  Bytes request;
  Bytes reply;                // what the VISCA path answers
  std::string call;           // "" when the frame must not reach it
  int port;                   // 0 none, 1 the service's, 2 the tagged port
  Bytes answer;
};

TEST_F(SdkLinkTest, ViscaTunnelShortAndTaggedForms) {
  Start(RecordingTable());
  const Bytes ack = {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
  const Bytes tags = {0xFF, 0xAA, 0xAA, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes frame = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
  // The length byte L counts the bytes after it. The short form is {53, L, 0, flag} + frame, where
  // a nonzero flag asks for a reply to the service's port. The tagged form puts the 12 tag bytes
  // and {0, 1} before the frame and is answered to the tagged port. With L 12, the bytes 0xFF,
  // 0xAA after L stand where {0, flag} would be, so the frame starts at the second 0xAA. Replies
  // are cut to 244 bytes, or to 243 bytes in the tagged form, where 12 + 243 = 255 fills the
  // length byte.
  const TunnelCase cases[] = {
      {"short, reply wanted", Cat({{53, 8, 0, 1}, frame}), ack, "visca 129 1 4 0 2 255", 1,
       Cat({{'j', 6}, ack})},
      {"short, no reply wanted", Cat({{53, 8, 0, 0}, frame}), ack, "visca 129 1 4 0 2 255", 0, {}},
      {"tagged", Cat({{53, 20}, tags, {0, 1}, frame}), ack, "visca 129 1 4 0 2 255", 2,
       Cat({{'j', 18}, tags, ack})},
      {"tag marker with L 12 is a short form", Cat({{53, 12}, tags}), ack, "visca 170 255 1 2 3 4 5 6 7 8", 1,
       Cat({{'j', 6}, ack})},
      {"short, long reply cut to 244", Cat({{53, 8, 0, 1}, frame}), Bytes(300, 0x90), "visca 129 1 4 0 2 255",
       1, Cat({{'j', 244}, Bytes(244, 0x90)})},
      {"tagged, long reply cut to 243", Cat({{53, 20}, tags, {0, 1}, frame}), Bytes(300, 0x90),
       "visca 129 1 4 0 2 255", 2, Cat({{'j', 255}, tags, Bytes(243, 0x90)})},
      {"L beyond the datagram", Cat({{53, 40, 0, 1}, frame}), ack, "", 0, {}},
      {"tagged with L 13", Cat({{53, 13}, tags, {0}}), ack, "", 0, {}},
      {"short with L 2", {53, 2, 0, 1}, ack, "", 0, {}},
      {"no length byte", {53}, ack, "", 0, {}},
  };
  for (const TunnelCase& c : cases) {
    ClearCalls();
    Slots::SetViscaReply(c.reply);
    SendAndSync(c.request);
    EXPECT_EQ(c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}, Calls()) << c.name;
    // The long wait is spent only on the socket that should get the answer.
    Datagram p = Receive(peer_, c.port == 1 ? 3000 : 100);
    Datagram q = Receive(tagged_, c.port == 2 ? 3000 : 100);
    EXPECT_EQ(c.port == 1, p.got) << c.name;
    EXPECT_EQ(c.port == 2, q.got) << c.name;
    if (c.port != 0) {
      EXPECT_EQ(c.answer, c.port == 1 ? p.bytes : q.bytes) << c.name;
    }
  }
}

TEST_F(SdkLinkTest, DeferredTunnelAndItsAcknowledgement) {
  SDKCallbackTable t = {};
  t.ViscaDeferred = [](uint32_t a, uint32_t b, const uint8_t* f, int n) {
    Record("deferred " + std::to_string(a) + " " + std::to_string(b) + " " + Join({f[0], n}));
    return 0;
  };
  Start(t);
  const Bytes frame = {0x81, 0x09, 0x04, 0x47, 0xFF};
  SendAndSync(Cat({{53, 7, 0, 1}, frame}));
  SendAndSync(Cat({{53, 7, 0, 0}, frame}));
  SendAndSync(Cat({{53, 19, 0xFF, 0xAA, 0xAA, 0xFF}, Le32(9), Le32(0x1234), {0, 1}, frame}));
  // The second number is the route: 0xFFBB0000 for a short form that wants a reply, 0 for one that
  // does not, and 0xFFAA0000 with the low half of the second tag word for the tagged form, whose
  // first tag word is passed as the first number.
  EXPECT_EQ((std::vector<std::string>{"deferred 0 " + std::to_string(0xFFBB0000u) + " 129,5",
                                      "deferred 0 0 129,5",
                                      "deferred 9 " + std::to_string(0xFFAA1234u) + " 129,5"}),
            Calls());

  const Bytes ack = {0x90, 0x41, 0xFF};
  // A length of 0, a length of 491 or a null frame is refused with -1.
  EXPECT_EQ(-1, SDKPtzNetAck(1, 2, ack.data(), 0));
  EXPECT_EQ(-1, SDKPtzNetAck(1, 2, ack.data(), 491));
  EXPECT_EQ(-1, SDKPtzNetAck(1, 2, nullptr, 3));
  // The route 0 with 0 is accepted with 0, though no socket is checked for its datagram.
  EXPECT_EQ(0, SDKPtzNetAck(0, 0, ack.data(), 3));
  SDKPtzNetAck(9, 0xFFAA1234u, ack.data(), 3);
  // A route with 0xFFAA in its high half goes to the tagged port, with the tags rebuilt from both
  // numbers: L 15 = 12 tag bytes + 3 ack bytes.
  EXPECT_EQ(Cat({{'j', 15, 0xFF, 0xAA, 0xAA, 0xFF}, Le32(9), Le32(0x1234), ack}), Receive(tagged_).bytes);
  SDKPtzNetAck(0, 0xFFBB0000u, ack.data(), 3);
  EXPECT_EQ(Cat({{'j', 5}, ack}), FromPeer().bytes);
  SDKPtzNetAck(7, 8, ack.data(), 3);
  // Any other route goes to the network control port, under the 0x55 0xAA 0xAA 0x55 marker with
  // both numbers in full.
  EXPECT_EQ(Cat({{0x55, 0xAA, 0xAA, 0x55}, Le32(7), Le32(8), ack}), Receive(netSeri_).bytes);
}

TEST_F(SdkLinkTest, RequestsBeforeReadyAreHeldThenExecuted) {
  Start(RecordingTable(), false);
  Send({52, 3});
  Send({38});
  // Before ready, neither the preset request nor query 38 is executed.
  EXPECT_FALSE(Receive(requester_, 1000).got);
  EXPECT_TRUE(Calls().empty());
  SDKSetRecvReady();
  EXPECT_TRUE(Receive(requester_).got);
  EXPECT_EQ(std::vector<std::string>{"preset goto 3"}, Calls());
}

TEST_F(SdkLinkTest, NetworkSerialSettingsAndReconnect) {
  Start(RecordingTable());
  Bytes words = Cat({Le32(1), Le32(0), Le32(0x7F000001), Le32(1259), Le32(0)});
  SendAndSync(Cat({{144}, words}));
  {
    // The link's thread writes g_stNetSeri, so it is read only under its lock. The flag is cleared
    // here so that the next requests can show whether they set it again.
    std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
    EXPECT_EQ(1259, g_stNetSeri.s32Words[3]);
    EXPECT_EQ(1, g_stNetSeri.s32Changed);
    g_stNetSeri.s32Changed = 0;
  }
  // Settings equal to the stored ones leave the flag clear.
  SendAndSync(Cat({{144}, words}));  // the same: not changed
  SendAndSync({144, 1, 2});          // short: dropped
  {
    std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
    EXPECT_EQ(0, g_stNetSeri.s32Changed);
  }
  // Command 143 sets the changed flag even though the settings are unchanged.
  SendAndSync({143, 2});
  std::lock_guard<std::mutex> lock(g_stNetSeri.lock);
  EXPECT_EQ(1, g_stNetSeri.s32Changed);
}

TEST_F(SdkLinkTest, NotificationsAndKeepAlive) {
  Start(RecordingTable());
  std::string text(100, 'n');
  text[0] = 'N';
  SDKNotifyDevName(text.c_str(), static_cast<int>(text.size()));
  Datagram d = FromPeer();
  Bytes want(kSdkNotifySize, 0);
  want[0] = 178;
  want[4] = 7;
  // Kind 7 is at byte 4, and the name follows at byte 8, cut to 63 characters with the rest of the
  // notification zero.
  memcpy(want.data() + 8, text.data(), 63);
  EXPECT_EQ(want, d.bytes);

  NetSettingParam net = {};
  net.s32Word0 = 5;
  net.u8AutoAddr = 1;
  SDKNotifyNetParam(&net);
  d = FromPeer();
  ASSERT_EQ(static_cast<size_t>(kSdkNotifySize), d.bytes.size());
  EXPECT_EQ(2, SdkGetLe32(d.bytes.data() + 4));
  // Kind 2 carries the network settings record byte for byte from offset 8.
  EXPECT_EQ(0, memcmp(&net, d.bytes.data() + 8, sizeof net));

  // 1020 bytes of kind 4 are refused with -1.
  EXPECT_EQ(-1, SDKNotifyData(4, text.data(), 1020));
  SDKNotifyData(5, "abc", 3);
  d = FromPeer();
  EXPECT_EQ(3, SdkGetLe32(d.bytes.data() + 8));
  // The length 3 is at byte 8 and the data starts at byte 12, so 'c' is byte 14.
  EXPECT_EQ('c', d.bytes[14]);

  SDKSendKeepAlive(0, 0, 0);
  EXPECT_EQ((Bytes{0xFF, 0, 0, 0}), FromPeer().bytes);
}

TEST_F(SdkLinkTest, ABindThatFailsIsRetried) {
  // Someone holds the port: the link binds once it is free again.
  uint16_t port = 0;
  int holder = UdpSocket(&port);
  ports_.u16Listen = port;
  SDKLinkSetPorts(ports_);
  Start(RecordingTable());
  // The held port makes the first bind fail, so the link reports port 0 until a retry succeeds.
  EXPECT_EQ(0, SDKControlProtocal::Instance()->LocalPort());
  close(holder);
  // Polls every 50 ms, for up to 15 s, for the retried bind.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (SDKControlProtocal::Instance()->LocalPort() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(port, SDKControlProtocal::Instance()->LocalPort());
  Send({38});
  EXPECT_TRUE(Receive(requester_).got);
}

}  // namespace
