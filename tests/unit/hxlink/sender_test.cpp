// The sender's own parsing: names answers, parameter sets of key frames, the
// restart marker in its log, and PTZ metadata from receivers.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "hxlink/hxlink_sender.h"
#include "hxlink/ndi_ptz.h"
#include "test_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a start code and the given head bytes, padded to total bytes including the start code.
// The filler cycles through 0x11 to 0x17, so it can never form another start code.
Bytes Nal(std::initializer_list<uint8_t> head, size_t total) {
  Bytes b = {0, 0, 0, 1};
  for (uint8_t h : head) b.push_back(h);
  while (b.size() < total) b.push_back(static_cast<uint8_t>(0x11 + b.size() % 7));
  return b;
}

// Puts the NALs after a 12-byte header with 'Q' at byte 0 and 1 at byte 2. The same four leading
// bytes are rejected by ParseNamesPacket as not a names answer.
Bytes Frame(std::initializer_list<Bytes> nals) {
  Bytes p(12, 0);
  p[0] = 'Q';
  p[2] = 1;
  for (const Bytes& n : nals) p.insert(p.end(), n.begin(), n.end());
  return p;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

TEST(ParamSets, CollectedFromTheHeadOfKeyFrames) {
  Bytes sps = Nal({0x67, 0x64}, 20), pps = Nal({0x68, 0xee}, 8), idr = Nal({0x65, 0x88}, 200);
  Bytes aud = Nal({0x09, 0xf0}, 6), sei = Nal({0x06, 0x05}, 30);
  // A 55-byte SPS plus the 8-byte PPS fills exactly 63 bytes and is taken. A 62-byte SPS makes 70
  // and yields nothing at all, not a partial copy.
  Bytes bigSps = Nal({0x67, 0x64}, 62);
  Bytes sps55 = Nal({0x67, 0x64}, 55);
  Bytes vps = Nal({0x40, 0x01}, 28), hsps = Nal({0x42, 0x01}, 70), hpps = Nal({0x44, 0x01}, 12);
  Bytes hidr = Nal({0x26, 0x01}, 300);
  struct {
    const char* name;
    Bytes packet;
    bool hevc;
    Bytes want;
  } cases[] = {
      {"SPS and PPS", Frame({sps, pps, idr}), false, Cat({sps, pps})},
      {"after an access unit delimiter", Frame({aud, sps, pps, sei, idr}), false, Cat({sps, pps})},
      {"exactly 63 bytes", Frame({sps55, pps, idr}), false, Cat({sps55, pps})},
      {"70 bytes do not fit", Frame({bigSps, pps, idr}), false, {}},
      {"no parameter sets", Frame({idr}), false, {}},
      {"PPS ending too near the end", Frame({sps, pps, Nal({0x65}, 20)}), false, {}},
      {"VPS, SPS and PPS", Frame({vps, hsps, hpps, hidr}), true, Cat({vps, hsps, hpps})},
      {"H.265 sets not taken for H.264", Frame({vps, hsps, hpps, hidr}), false, {}},
      {"H.264 sets not taken for H.265", Frame({sps, pps, idr}), true, {}},
      {"short packet", Bytes(20, 0), false, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t slot[kParamSetSlot];
    // Filling with 0xcc makes any byte written past the returned count differ from the expected
    // bytes.
    memset(slot, 0xcc, sizeof(slot));
    int n = CollectParamSets(c.packet.data(), static_cast<int>(c.packet.size()), c.hevc, slot, sizeof(slot));
    ASSERT_EQ(static_cast<int>(c.want.size()), n);
    EXPECT_EQ(c.want, Bytes(slot, slot + n));
  }
}

// The packet's first byte is 0xA1, and its text fields start at offsets 12, 52, 92 and 132, 40
// bytes apart.
TEST(NamesAnswer, FormsAndBounds) {
  auto packet = [](size_t size, std::initializer_list<std::pair<size_t, std::string>> fields) {
    Bytes p(size, 0);
    p[0] = 0xA1;
    for (auto& f : fields) {
      for (size_t i = 0; i < f.second.size() && f.first + i < size; ++i) p[f.first + i] = f.second[i];
    }
    return p;
  };
  std::string forty(40, 'x'), sixty(60, 'y'), fortyY(40, 'y');
  struct {
    const char* name;
    Bytes p;
    int form;
    const char *groups, *host, *src1, *src2;
  } cases[] = {
      {"short form, 80 bytes", packet(80, {{12, "Studio Camera Number 7"}}), 1, "", "", "Studio Camera Nu", ""},
      {"short form, 99 bytes", packet(99, {{12, "Cam"}}), 1, "", "", "Cam", ""},
      {"long form", packet(216, {{12, "grp"}, {52, "host1"}, {92, "Main"}, {132, "Second"}}), 0, "grp", "host1",
       "Main", "Second"},
      {"fields of 40 characters without end", packet(216, {{12, sixty}, {52, forty}, {92, forty}, {132, forty}}),
       0, fortyY.c_str(), forty.c_str(), forty.c_str(), forty.c_str()},
      {"long form cut short", packet(100, {{12, "grp"}, {52, "host"}, {92, "Main"}}), 0, "grp", "host", "Main",
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HxlinkNames names;
    memset(&names, 0, sizeof(names));
    ASSERT_EQ(c.form, ParseNamesPacket(c.p.data(), static_cast<int>(c.p.size()), &names));
    EXPECT_STREQ(c.groups, names.groups);
    EXPECT_STREQ(c.host, names.hostName);
    EXPECT_STREQ(c.src1, names.source1);
    EXPECT_STREQ(c.src2, names.source2);
  }
  HxlinkNames names;
  Bytes frame = {'Q', 0, 1, 0};
  EXPECT_EQ(-1, ParseNamesPacket(frame.data(), 4, &names));
}

class OutputScan : public RootedTest {};

TEST_F(OutputScan, FindsTheMarkerAnywhere) {
  const std::string marker = "I-Frame insertion must occur";
  struct {
    const char* name;
    std::string text;
    bool found;
  } cases[] = {
      {"absent", std::string(5000, 'a'), false},
      {"first piece", "log\n" + marker + "\n", true},
      {"straddling the first two pieces", std::string(1010, 'a') + marker + std::string(3000, 'b'), true},
      {"straddling later pieces", std::string(3055, 'a') + marker, true},
      {"in a short last piece", std::string(2040, 'a') + marker, true},
      {"almost the marker", std::string(1010, 'a') + marker.substr(0, marker.size() - 1), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Write("/var/output.txt", c.text);
    EXPECT_EQ(c.found, OutputAsksForRestart());
  }
}

// PTZ metadata: each message changes only its own fields; values from
// receivers are held to their ranges; anything unreadable is ignored with a
// line in the log.
class PtzMetadata : public RootedTest {
 protected:
  void SetUp() override {
    // The key mixes in the process id, so test processes running at once use different shared
    // memory. For example, pid 0x1234 gives 0x5b123400.
    key_ = static_cast<key_t>(0x5b000000 | ((getpid() & 0xffff) << 8));
    link_ = new CShareMemory(CShareMemory::kConsumer, key_);
    // Flag 0 only opens an existing queue, so the assertion fails if the link did not create it.
    queue_ = msgget(PtzFtok(kMasterMsgPath, kMasterMsgProj), 0);
    ASSERT_GE(queue_, 0);
    // Resetting the command and parameters makes every test start from all-zero records.
    ePtzCmd = 255;
    sPtzParam = {};
  }
  void TearDown() override {
    delete link_;
    msgctl(queue_, IPC_RMID, nullptr);
  }
  // The PTZ records sent since the last call: type word and eight words.
  std::vector<std::vector<int32_t>> Sent() {
    std::vector<std::vector<int32_t>> out;
    MasterMsg msg;
    // Every record is 40 bytes of text, and the loop stops at the first receive of any other
    // length, including the -1 from an empty queue.
    while (msgrcv(queue_, &msg, sizeof(msg.text), 0, IPC_NOWAIT) == 40) {
      EXPECT_EQ(0x5A05, msg.type);
      std::vector<int32_t> w(9);
      // The first 36 bytes are the type word and eight parameter words.
      memcpy(w.data(), msg.text, 36);
      out.push_back(w);
    }
    return out;
  }
  key_t key_;
  CShareMemory* link_ = nullptr;
  int queue_ = -1;
};

TEST_F(PtzMetadata, ValuesAreCheckedAndClamped) {
  struct {
    std::string xml;
    std::vector<int32_t> sent;  // empty: nothing sent
    const char* log;            // part of the log line, or "" for none
  } steps[] = {
      {"<ntk_ptz_pan_tilt pan=\"0.25\" tilt=\"-0.5\"/>", {5, 0, 250, -500, 0, 0, 0, 0, 0}, ""},
      {"<NTK_PTZ_ZOOM zoom=\"2.5\"/>", {6, 0, 250, -500, 16384, 0, 0, 0, 0}, ""},
      {"<ntk_ptz_zoom zoom=\"-1e300\"/>", {6, 0, 250, -500, 0, 0, 0, 0, 0}, ""},
      {"<ntk_ptz_pan_tilt_speed pan_speed=\"1e12\" tilt_speed=\"-7\"/>", {3, 0, 250, -500, 0, 100, -100, 0, 0}, ""},
      {"<ntk_ptz_zoom ZOOM=\"0.7\"/>", {6, 0, 250, -500, 0, 100, -100, 0, 0}, ""},
      {"<ntk_ptz_store_preset index=\"999999999999\"/>", {1, 255, 250, -500, 0, 100, -100, 0, 0}, ""},
      {"<ntk_ptz_recall_preset index=\"-4\"/>", {0, 1, 250, -500, 0, 100, -100, 0, 0}, ""},
      {"<ntk_ptz_zoom_speed zoom_speed=\"nan\"/>", {}, "not a number"},
      {"<ntk_ptz_pan_tilt pan=\"inf\" tilt=\"0.1\"/>", {}, "not a number"},
      {"<ntk_ptz_zoom zoom=\"0.5\"", {}, "malformed PTZ metadata"},
      {"<ntk_ptz_zoom zoom=\"0.5\"/>" + std::string(5000, ' '), {}, "5026 bytes ignored"},
      {"", {}, ""},
      {"just text", {}, "malformed PTZ metadata"},
      {"<ntk_ptz_zoomx zoom=\"0.5\"/>", {}, ""},
      {"<?xml version=\"1.0\"?><ntk_ptz_zoom zoom=\"0.5\"/>", {6, 1, 250, -500, 8192, 100, -100, 0, 0}, ""},
      {"<ntk_ptz_focus_speed focus_speed=\"-0.333\"/>", {11, 1, 250, -500, 8192, 100, -100, -33, 0}, ""},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.xml.substr(0, 60));
    testing::internal::CaptureStdout();
    HandlePtzMetadata(s.xml.c_str(), static_cast<int>(s.xml.size()), link_);
    std::string log = testing::internal::GetCapturedStdout();
    std::vector<std::vector<int32_t>> sent = Sent();
    if (s.sent.empty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ(s.sent, sent[0]);
    }
    if (*s.log) {
      EXPECT_NE(std::string::npos, log.find(s.log)) << log;
    } else {
      EXPECT_EQ("", log);
    }
    EXPECT_EQ(std::string::npos, log.find("zoom=")) << "the message text is never logged";
  }
}

// send_ptz drains a sender's metadata, but stops after focus speed or
// exposure; the rest waits for the next call.  The channel goes along.
TEST_F(PtzMetadata, BatchesStopAfterFocusSpeedOrExposure) {
  // The saved shared-memory pointer is swapped for the test's link so send_ptz writes to this
  // test's queue, and it is restored before the checks.
  ASSERT_TRUE(NDIlib_initialize());
  NDIlib_send_create_t settings = {"HX_CH2", "public", false, false};
  NDIlib_send_instance_t sender = NDIlib_send_create_v2(&settings);
  ASSERT_NE(nullptr, sender);
  CShareMemory* saved = g_pShareMemory;
  g_pShareMemory = link_;
  const char* inbox[] = {
      "<ntk_ptz_recall_preset index=\"3\" speed=\"0.2\"/>",
      "<ntk_ptz_exposure mode=\"manual\" value=\"0.1\"/>",
      "<ntk_ptz_pan_tilt_speed pan_speed=\"-0.25\"/>",
      "<ntk_ptz_focus_speed focus_speed=\"0.5\"/>",
      "<ntk_ptz_zoom_speed zoom_speed=\"1\"/>",
  };
  // Files named 0.xml to 4.xml are read in that order.
  for (size_t i = 0; i < 5; ++i) root_.Write("/sim/ndi/inbox/HX_CH2/" + std::to_string(i) + ".xml", inbox[i]);
  std::vector<std::vector<std::vector<int32_t>>> calls;
  for (int i = 0; i < 4; ++i) {
    send_ptz(sender, 1);
    calls.push_back(Sent());
  }
  g_pShareMemory = saved;
  NDIlib_send_destroy(sender);
  NDIlib_destroy();
  // Call 1 sends the recall (index 3 goes out as 4) and stops at the exposure message, which adds
  // no record. Call 2 sends pan speed -0.25 as -25 and focus 0.5 as 50, then stops. Call 3 sends
  // zoom speed 1 as 100 in the same word 7. Call 4 finds nothing, and word 8 carries channel 1
  // throughout.
  std::vector<std::vector<std::vector<int32_t>>> want = {
      {{0, 4, 0, 0, 0, 0, 0, 0, 1}},
      {{3, 4, 0, 0, 0, -25, 0, 0, 1}, {11, 4, 0, 0, 0, -25, 0, 50, 1}},
      {{4, 4, 0, 0, 0, -25, 0, 100, 1}},
      {},
  };
  EXPECT_EQ(want, calls);
}

}  // namespace
