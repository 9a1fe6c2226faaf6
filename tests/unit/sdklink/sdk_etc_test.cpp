/*
 * Tests of the link's etc commands, driven over UDP through the fixture. Each test starts the link
 * with the recording callback table and sends requests from the requester socket. It then checks
 * the datagrams that reach the peer socket and the strings the callbacks recorded. Covered are the
 * etc block answer with its EXTR extension, the walk of tagged blocks in a set request, face size
 * steps and sets, debug and track switches with their state reports, the capability rate list, the
 * model answer and /var/Model file, and envc records read from /var/envc.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdklink/sdk_link_fixture.h"

using namespace sdktest;

namespace {

// Builds the expected state report: 'E', the body length in one byte, then the body. For example,
// Report({23, 3, 0, 120, 0}) gives {'E', 5, 23, 3, 0, 120, 0}. The length is cast to a byte, so it
// only holds for bodies of under 256 bytes, which is all these tests use.
Bytes Report(std::initializer_list<uint8_t> body) {
  Bytes r = {'E', static_cast<uint8_t>(body.size())};
  for (uint8_t b : body) r.push_back(b);
  return r;
}

TEST_F(SdkLinkTest, EtcAnswerCarriesTheBlockAndTheExtendedBlock) {
  Start(RecordingTable());
  Send({64});
  Datagram a = FromPeer();
  // The answer is 2 header bytes, then the 248-byte block from GetEtcParams, then 8 bytes of tag
  // and length, then the 792 bytes from GetEtcParamsEx: 2 + 248 + 8 + 792 = 1050.
  ASSERT_EQ(1050u, a.bytes.size());
  EXPECT_EQ(65, a.bytes[0]);
  EXPECT_EQ(248, a.bytes[1]);
  // The recording table fills the block with 0..247, so the block's last byte, at index 249, is
  // 247.
  EXPECT_EQ(247, a.bytes[2 + 247]);
  // The "EXTR" tag is followed by a big-endian 32-bit length: 0x00000318 = 792.
  EXPECT_EQ(Bytes({'E', 'X', 'T', 'R', 0x00, 0x00, 0x03, 0x18}), Bytes(a.bytes.begin() + 250, a.bytes.begin() + 258));
  EXPECT_EQ(255, a.bytes[258]);
  // The extended bytes are 255 - i % 256, so the last one (i = 791) is 255 - 23 = 232.
  EXPECT_EQ(255 - 791 % 256, a.bytes[1049]);
  // Without the block's slot nothing is sent.
  SDKLinkReset();
  // The port setup from SetUp is repeated after the reset, so the restarted link still sends to
  // peer_.
  SDKLinkSetPorts(ports_);
  Start(SDKCallbackTable{});
  // The sync request makes sure command 64 has been handled before the peer socket is checked for
  // silence.
  SendAndSync({64});
  EXPECT_TRUE(Quiet(peer_));
}

TEST_F(SdkLinkTest, EtcSetWalksTheTaggedBlocksWithinTheDatagram) {
  Start(RecordingTable());
  Bytes block(248, 0);
  block[0] = 1;
  block[247] = 2;
  // An "EXTR" block that claims 5000 bytes in a 1100-byte datagram gets the
  // bytes present; a block with another tag ends the walk.
  Bytes big = Cat({{66, 248}, block, Str("EXTR"), {0, 0, 0x13, 0x88}});
  // The extended part is padded with 3s up to 1100 bytes, and its last byte is marked 4, so the
  // recorded first and last bytes show how far the walk read.
  big.resize(1100, 3);
  big.back() = 4;
  SendAndSync(big);
  // Of the 5000 bytes claimed, only 1100 - 250 - 8 = 842 are present. The extended callback gets
  // those, from the first 3 to the closing 4.
  EXPECT_EQ((std::vector<std::string>{"etc 248,1,2", "etc ex " + Join({1100 - 250 - 8, 3, 4})}), Calls());

  ClearCalls();
  // The EXTR block of length 2 carries {9, 9}. The "XXXX" block after it stops the walk, so its
  // byte reaches no callback.
  SendAndSync(Cat({{66, 248}, block, Str("EXTR"), {0, 0, 0, 2}, {9, 9}, Str("XXXX"), {0, 0, 0, 1}, {1}}));
  EXPECT_EQ((std::vector<std::string>{"etc 248,1,2", "etc ex 2,9,9"}), Calls());

  ClearCalls();
  SendAndSync(Cat({{66, 248}, Bytes(100, 0)}));  // the block is cut short: dropped
  EXPECT_TRUE(Calls().empty());
  // A dropped set request sends nothing back to the peer either.
  EXPECT_TRUE(Quiet(peer_));
}

// One face size step: the size before it, the operation byte sent (1 or 2) and the size the link
// must report and pass to SetEtcFace.
struct FaceCase {
  int face;
  int operation;
  int expected;
};

TEST_F(SdkLinkTest, FaceSizeStepsStayWithinTheRange) {
  Start(RecordingTable());
  // Operation 1 steps down by 4 and operation 2 steps up by 4. A step that would leave the range
  // keeps the size: 4 stays 4, while 6 goes to 2; 198 stays 198, while 196 goes to 200. SetEtcFace
  // is called even when the size is kept.
  const FaceCase cases[] = {{4, 1, 4}, {6, 1, 2}, {198, 2, 198}, {196, 2, 200}, {100, 1, 96}};
  for (const FaceCase& c : cases) {
    ClearCalls();
    Slots::etcFace = c.face;
    Send({68, 0, 7, static_cast<uint8_t>(c.operation)});
    EXPECT_EQ(Report({23, 3, 0, static_cast<uint8_t>(c.expected), 0}), FromPeer().bytes) << c.face;
    EXPECT_EQ(std::vector<std::string>{"face " + std::to_string(c.expected)}, Calls()) << c.face;
  }
}

TEST_F(SdkLinkTest, FaceSizeSetAnswersWithTheEtcBlockOnly) {
  Start(RecordingTable());
  // 201 is past the range that the step cases reach (200 at most), so this set is dropped with
  // neither a call nor a report.
  SendAndSync({68, 0, 23, 1, 0, 201});
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Quiet(peer_));
  Send({68, 0, 23, 1, 0, 120});
  EXPECT_EQ(Report({23, 3, 0, 120, 0}), FromPeer().bytes);
  // After the report, a set also sends the etc block answer to the peer.
  Datagram a = FromPeer();
  // 250 = 2 header bytes + the 248-byte block, with no EXTR part, unlike the 1050 bytes of command
  // 64.
  EXPECT_EQ(250u, a.bytes.size());
  EXPECT_EQ(65, a.bytes[0]);
  EXPECT_EQ(std::vector<std::string>{"face 120"}, Calls());
  // Operation 3 only queries. SetEtcFace stored 120 in Slots, so GetEtcFace reports it.
  Send({68, 0, 23, 3});
  EXPECT_EQ(Report({23, 3, 0, 120, 0}), FromPeer().bytes);
}

TEST_F(SdkLinkTest, EtcControlSwitchesAndReports) {
  Start(RecordingTable());
  struct Step {
    Bytes request;
    std::vector<std::string> calls;
    Bytes report;  // empty: none
  };
  // A bare sub-code 6 or 1 toggles debug or tracking, while 22 or 17 followed by 1 or 2 switches
  // it on or off and 3 reports it. The debug query reports 1 because the step before switched it
  // on.
  const Step steps[] = {
      {{68, 0, 6}, {"debug on"}, {}},
      {{68, 0, 6}, {"debug off"}, {}},
      {{68, 0, 22, 1}, {"debug on"}, {}},
      {{68, 0, 22, 3}, {}, Report({22, 3, 1, 0})},
      {{68, 0, 22, 2}, {"debug off"}, {}},
      {{68, 0, 1}, {"track on"}, {}},
      {{68, 0, 2}, {"track off"}, {}},
      {{68, 0, 17, 1}, {"track on"}, {}},
      {{68, 0, 17, 3}, {}, Report({17, 3, 0, 0})},
      {{68, 0, 21, 1, 2, 3}, {"center 1,2,3"}, {}},
      {{68, 0, 21, 1}, {}, {}},  // short: dropped
      {{68, 0, 24}, {}, Report({8, 0})},
      {{68, 0, 29, 1, 2}, {}, Report({29, 1, 2, 2, 0})},  // RTMP channel 2 not built: disabled
      {{68, 0, 29, 1, 4}, {}, {}},
      {{68, 0, 30, 3}, {}, Report({30, 3, 0, 0})},
      {{67}, {"etc complete"}, {}},
      {{72}, {"etc start"}, {}},
      {Cat({{73}, Le32(1), Le32(2), Le32(3)}), {}, {}},
  };
  for (const Step& s : steps) {
    ClearCalls();
    SendAndSync(s.request);
    EXPECT_EQ(s.calls, Calls()) << int(s.request[0]) << "/" << int(s.request.size() > 2 ? s.request[2] : 0);
    // When no report is expected, waiting 100 ms is enough to see silence and keeps the loop
    // short.
    Datagram d = Receive(peer_, s.report.empty() ? 100 : 3000);
    EXPECT_EQ(s.report, d.bytes) << int(s.request[0]) << "/" << int(s.request.size() > 2 ? s.request[2] : 0);
    // Sub-code 24 sends two reports, and the second one is read here.
    if (s.report == Report({8, 0})) {
      EXPECT_EQ(Report({24, 1, 1, 0}), FromPeer().bytes);
    }
  }
}

TEST_F(SdkLinkTest, StateReportsRepeatTheirLastValue) {
  Start(RecordingTable());
  SDKReportState(SDK_REPORT_LINK, 5);
  EXPECT_EQ(Report({8, 1}), FromPeer().bytes);
  EXPECT_EQ(Report({24, 1, 2, 0}), FromPeer().bytes);
  // A value of -1 repeats the last state of that kind: the same two reports that 5 produced.
  SDKReportState(SDK_REPORT_LINK, -1);
  EXPECT_EQ(Report({8, 1}), FromPeer().bytes);
  EXPECT_EQ(Report({24, 1, 2, 0}), FromPeer().bytes);
  SDKReportState(SDK_REPORT_TRACK, 1);
  SDKReportState(SDK_REPORT_TRACK, -1);
  EXPECT_EQ(Report({17, 3, 1, 0}), FromPeer().bytes);
  EXPECT_EQ(Report({17, 3, 1, 0}), FromPeer().bytes);
  SDKReportState(SDK_REPORT_DEBUG, 0);
  EXPECT_EQ(Report({22, 3, 0, 0}), FromPeer().bytes);
  // 9 is not a kind the link reports, so nothing is sent.
  SDKReportState(9, 1);
  EXPECT_TRUE(Quiet(peer_));
}

TEST_F(SdkLinkTest, CapabilityListsTheRatesUpToTheCurrentOne) {
  Start(RecordingTable());
  const Bytes rates = {1, 2, 4, 6, 8, 10, 12, 15, 16, 18, 20, 22, 25, 30, 50, 60};
  for (int rate : {25, 30, 50, 60}) {
    Slots::frameRate = rate;
    Send({56});
    Datagram d = FromPeer();
    // The answer lists the rates up to the current one: 25 is the 13th entry, so 13 rates are
    // listed, and 60 lists all 16.
    size_t k = static_cast<size_t>(rate == 25 ? 13 : rate == 30 ? 14 : rate == 50 ? 15 : 16);
    EXPECT_EQ(Cat({{57, 1, static_cast<uint8_t>(k)}, Bytes(rates.begin(), rates.begin() + static_cast<long>(k))}),
              d.bytes) << rate;
  }
  // 24 is not in the list, so the answer is an empty datagram, which is still sent.
  Slots::frameRate = 24;
  Send({56});
  Datagram d = FromPeer();
  EXPECT_TRUE(d.got);
  EXPECT_TRUE(d.bytes.empty());
}

TEST_F(SdkLinkTest, ModelAnswerNameFileAndEnvcNotice) {
  Start(RecordingTable());
  Send({70});
  Datagram d = FromPeer();
  ASSERT_EQ(76u, d.bytes.size());
  // The name from GetModel starts at byte 4 and ends with a NUL. The letters from GetModel are at
  // byte 68.
  EXPECT_EQ((Bytes{71, 74, 48, 1, 'Q', 'N', 'E', '2', 0}), Bytes(d.bytes.begin(), d.bytes.begin() + 9));
  EXPECT_EQ('L', d.bytes[68]);
  SendAndSync({9});  // the file is written after the answer
  std::string name = root_.Read("/var/Model");
  // The file holds the name NUL-padded to 64 bytes, so c_str() stops at "QNE2".
  ASSERT_EQ(64u, name.size());
  EXPECT_EQ(std::string("QNE2"), name.c_str());
  EXPECT_EQ(std::vector<std::string>{}, Calls());  // no /var/envc: no notice

  // A longer name from the file is cut to 63 characters; /var/envc gives the
  // kind-5 notice.
  root_.Write("/ipc/ModelOrderName", std::string(100, 'M'));
  root_.Write("/var/envc", std::string(1536, '\x01'));
  Send({70});
  d = FromPeer();
  ASSERT_EQ(76u, d.bytes.size());
  // The name at byte 4 is NUL-terminated after 63 'M's, which is why it can be read as a C string.
  EXPECT_EQ(std::string(63, 'M'), std::string(reinterpret_cast<char*>(d.bytes.data() + 4)));
  SendAndSync({9});
  EXPECT_EQ(std::string(63, 'M') + '\0', root_.Read("/var/Model"));
  EXPECT_EQ(std::vector<std::string>{"notify 5"}, Calls());
}

TEST_F(SdkLinkTest, EnvcRecords) {
  // With no /var/envc file there is no record.
  EXPECT_EQ(nullptr, SDKGetEnvcRecord(0));
  std::string file(1000, 0);
  // Records are 256 bytes, so byte 24 of record 2 sits at offset 256 * 2 + 24 = 536.
  file[256 * 2 + 24] = 7;
  root_.Write("/var/envc", file);
  const uint8_t* r2 = SDKGetEnvcRecord(2);
  ASSERT_NE(nullptr, r2);
  EXPECT_EQ(7, r2[24]);
  // Past the end of a short file the records read as zeroes.
  const uint8_t* r5 = SDKGetEnvcRecord(5);
  ASSERT_NE(nullptr, r5);
  EXPECT_EQ(Bytes(256, 0), Bytes(r5, r5 + 256));
  // Records 0..5 exist (6 × 256 = 1536 bytes, the size of the envc file in the model test), so 6
  // and -1 give null.
  EXPECT_EQ(nullptr, SDKGetEnvcRecord(6));
  EXPECT_EQ(nullptr, SDKGetEnvcRecord(-1));
}

}  // namespace
