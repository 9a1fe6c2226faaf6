// The reply and event parser: data replies into the answer fields, relayed
// replies, events into the parameter block and the command runner, the
// setting notice's acknowledgement, and the key hook's sequences.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>

#include "mcu_fixture.h"

namespace {

// Reply data bytes are nibbles put together by count. Two nibbles give register 0xAB, and one
// gives 7. Eight nibbles give pan 0xFEDC and tilt 0xBA98, read as signed 16-bit values (-292,
// -17768). Four give zoom, and sixteen give pan, tilt, zoom and focus. A three-nibble reply only
// records its length, leaving the register at 0.
TEST_F(McuTest, DataRepliesFillTheAnswerFields) {
  struct Row {
    const char* frame;
    std::function<void(CMcuLink*)> check;
  } rows[] = {
      {"90 50 0A 0B FF", [](CMcuLink* l) { EXPECT_EQ(0xAB, l->s32RegValue.load()); EXPECT_EQ(2, l->s32ReplyLen.load()); }},
      {"90 50 07 FF", [](CMcuLink* l) { EXPECT_EQ(7, l->s32RegValue.load()); EXPECT_EQ(1, l->s32ReplyLen.load()); }},
      {"90 50 0F 0E 0D 0C 0B 0A 09 08 FF",
       [](CMcuLink* l) { EXPECT_EQ(-292, l->s32PanPos.load()); EXPECT_EQ(-17768, l->s32TiltPos.load()); }},
      {"90 50 04 00 00 00 FF", [](CMcuLink* l) { EXPECT_EQ(0x4000, l->s32ZoomPos.load()); }},
      {"90 50 00 01 02 03 00 00 0F 0F 04 00 00 00 00 0A 0B 0C FF",
       [](CMcuLink* l) {
         EXPECT_EQ(0x0123, l->s32PanPos.load());
         EXPECT_EQ(0x00FF, l->s32TiltPos.load());
         EXPECT_EQ(0x4000, l->s32ZoomPos.load());
         EXPECT_EQ(0x0ABC, l->s32FocusPos.load());
         EXPECT_EQ(16, l->s32ReplyLen.load());
       }},
      {"90 50 01 02 03 FF", [](CMcuLink* l) { EXPECT_EQ(3, l->s32ReplyLen.load()); EXPECT_EQ(0, l->s32RegValue.load()); }},
  };
  for (const Row& r : rows) {
    // The register and the flag are cleared before each frame, so the flag check proves that this
    // frame set it.
    link->s32RegValue.store(0);
    link->s32ReplyFlag.store(0);
    Feed(r.frame);
    r.check(link);
    EXPECT_EQ(1, link->s32ReplyFlag.load()) << r.frame;
  }
}

// The version byte (0x22, the sixth data byte) is taken only while the marker holds 255. After
// that, a second answer such as 0x33 leaves it unchanged.
TEST_F(McuTest, VersionAnswerCountsOnlyWhileTheMarkerWaits) {
  link->s32VersionMark.store(255);
  Feed("90 50 00 10 05 02 20 22 02 FF");
  EXPECT_EQ(0x22, link->s32VersionMark.load());
  Feed("90 50 00 10 05 02 20 33 02 FF");
  EXPECT_EQ(0x22, link->s32VersionMark.load());
}

// The cases are: no terminator, empty input, one byte, a reply with no data, a foreign header
// (A0), event frames too short or unknown, and a relay reply while no socket waits. None of them
// may set the dirty flag, send a frame, or change bytes 580/581.
TEST_F(McuTest, FramesTheParserIgnores) {
  for (const char* f : {"90 50 0A 0B", "", "90", "90 FF", "A0 01 FF", "90 07 06 FF", "90 07 0E 24 01 FF",
                        "90 07 0E 61 FF", "9F 01 41 FF"}) {
    link->s32ReplyFlag.store(0);
    // The empty string is not passed to Bytes. An empty vector reaches the parser with length 0.
    std::vector<uint8_t> v = f[0] ? Bytes(f) : std::vector<uint8_t>{};
    AlParsMcuInfo(link, v.data(), static_cast<int>(v.size()));
    EXPECT_EQ(0, ctx.s32ParamDirty.load()) << f;
  }
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(0, At(580));
  EXPECT_EQ(0, At(581));
}

// With socket 2 waiting, the reply for socket 1 is dropped. Both socket-2 replies in one feed are
// kept with their header rewritten to 90, and the completion (51) clears the waiting socket to 0.
TEST_F(McuTest, RelayedRepliesAreCollectedForTheWaitingSocket) {
  At(581) = 1;
  link->s32RelaySocket.store(2);
  Feed("9F 01 41 FF");
  Feed("9F 02 41 FF 9F 02 51 FF");
  EXPECT_EQ(0, link->s32RelaySocket.load());
  EXPECT_EQ("90 41 FF 90 51 FF", Hex(std::vector<uint8_t>(link->u8RelayBuf, link->u8RelayBuf + link->s32RelayLen)));

  // A reply that would not fit is not stored; the relay still ends.
  link->s32RelayLen = 61;
  // 61 bytes are already collected, and the rewritten error reply "90 60 02 FF" would add four
  // more.
  link->s32RelaySocket.store(1);
  Feed("9F 01 60 02 FF");
  EXPECT_EQ(61, link->s32RelayLen);
  EXPECT_EQ(0, link->s32RelaySocket.load());
}

// The request goes out as 8F, the socket number, and the request without its 81 header. Replies
// for that socket are collected until the completion, and their byte count is returned.
TEST_F(McuTest, RelayRequestWaitsForItsRepliesAndDropsLateOnes) {
  At(581) = 1;
  answer = [this](int, const std::string& frame) {
    if (frame == "8F 01 01 04 00 02 FF") {
      Feed("9F 01 41 FF");
      Feed("9F 01 51 FF");
    }
  };
  const uint8_t request[] = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
  uint8_t reply[64];
  int n = McuRelayRequest(link, 1, request, sizeof request, reply, sizeof reply, 500);
  EXPECT_EQ("90 41 FF 90 51 FF", Hex(std::vector<uint8_t>(reply, reply + n)));

  answer = nullptr;
  // With no answer the request returns -1 after 30 ms and clears the waiting socket. A reply
  // arriving afterwards therefore finds no collector and the length stays 0.
  EXPECT_EQ(-1, McuRelayRequest(link, 2, request, sizeof request, reply, sizeof reply, 30));
  EXPECT_EQ(0, link->s32RelaySocket.load());
  Feed("9F 02 41 FF");  // too late: not collected
  EXPECT_EQ(0, link->s32RelayLen);
}

// One event case: a label, the device type and customer variant to run under, the frame, optional
// set-up, and the checks on the fixture, the block and the context.
struct EventRow {
  const char* what;
  int deviceType;
  int variant;
  const char* frame;
  std::function<void(McuTest*, CaParam&)> before;
  std::function<void(McuTest*, CaParam&, CAppContext&)> check;
};

TEST_F(McuTest, EventsChangeTheBlockAndRunTheirCommands) {
  const EventRow rows[] = {
      {"video format 07 with reboot", 1, 33, "90 07 06 23 07 01 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext& c) {
         // Format 07 sets the low nibble of byte 580 to 1, sends a preset call with number 0x63
         // and asks for a reboot. It does not mark the block dirty.
         EXPECT_EQ(1, t->At(580) & 0x0F);
         EXPECT_EQ((std::vector<std::string>{"81 01 04 3F 02 63 FF"}), t->Frames());
         EXPECT_EQ(1, c.s32RebootRequest.load());
         EXPECT_EQ(0, c.s32ParamDirty.load());
       }},
      {"video format 04 changes nothing", 1, 33, "90 07 06 23 04 00 FF",
       [](McuTest* t, CaParam&) { t->At(580) = 0x23; },
       [](McuTest* t, CaParam&, CAppContext& c) {
         // Format 04 leaves byte 580, the frames and the reboot flag untouched, but still counts
         // as a reply.
         EXPECT_EQ(0x23, t->At(580));
         EXPECT_TRUE(t->Frames().empty());
         EXPECT_EQ(0, c.s32RebootRequest.load());
         EXPECT_EQ(1, t->link->s32ReplyFlag.load());
       }},
      {"address", 1, 33, "90 07 0E 24 01 00 03 FF", [](McuTest* t, CaParam&) { t->At(581) = 0x21; },
       [](McuTest* t, CaParam&, CAppContext& c) {
         // The address goes into the low nibble only: 0x21 with address 3 becomes 0x23. An
         // unchanged address (1) does not mark the block dirty.
         EXPECT_EQ(0x23, t->At(581));
         EXPECT_EQ(1, c.s32ParamDirty.load());
       }},
      {"same address", 1, 33, "90 07 0E 24 01 00 01 FF", [](McuTest* t, CaParam&) { t->At(581) = 0x21; },
       [](McuTest*, CaParam&, CAppContext& c) { EXPECT_EQ(0, c.s32ParamDirty.load()); }},
      {"protocol", 1, 33, "90 07 0E 24 02 00 02 FF", [](McuTest* t, CaParam&) { t->At(580) = 0x05; },
       [](McuTest* t, CaParam&, CAppContext& c) {
         // The protocol goes into the high nibble: 0x05 with protocol 2 becomes 0x25.
         EXPECT_EQ(0x25, t->At(580));
         EXPECT_EQ(1, c.s32ParamDirty.load());
       }},
      {"device type already running", 3, 33, "90 07 0E 24 6D 00 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) { EXPECT_TRUE(t->Root().Read("/sim/commands.log").empty()); }},
      {"device type 4 selects qne", 4, 33, "90 07 0E 24 6D 00 01 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         // Each command run through the runner is logged. The final reboot reaches the fixture's
         // handler once.
         EXPECT_EQ("sed -i 's/ca_jov/ca_qne/g' /mnt/app/run.sh\n"
                   "ln -sf /mnt/app/libzembrabig_qne.so /usr/lib/libzembrabig.so.new ; "
                   "mv -T /usr/lib/libzembrabig.so.new /usr/lib/libzembrabig.so ; sync ; reboot\n",
                   t->Root().Read("/sim/commands.log"));
         EXPECT_EQ(1, t->reboots);
       }},
      {"device type 4 selects jov", 4, 33, "90 07 0E 24 6D 00 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         EXPECT_NE(std::string::npos, t->Root().Read("/sim/commands.log").find("s/ca_qne/ca_jov/g"));
       }},
      {"device type 1 selects pwo in variant 53", 1, 53, "90 07 0E 24 6D 00 02 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         std::string log = t->Root().Read("/sim/commands.log");
         // Under variant 53 the facdef copy is the first logged command, ahead of the sed.
         EXPECT_EQ(0u, log.find("cp /ipc/envc_pwo.facdef /ipc/envc.facdef\nsed -i 's/ca_qne/ca_pwo/g'")) << log;
       }},
      {"device type 2 selects qne", 2, 33, "90 07 0E 24 6D 00 05 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         EXPECT_NE(std::string::npos, t->Root().Read("/sim/commands.log").find("s/ca_pwo/ca_qne/g"));
       }},
      {"speed level 194", 1, 33, "90 07 0E 61 0C 02 02 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext& c) {
         // The level is stored shifted left by one, the form the frame builder reads back with a
         // right shift.
         EXPECT_EQ(3 << 1, t->At(591));
         EXPECT_EQ(1, c.s32ParamDirty.load());
       }},
      {"speed level on another device type", 2, 33, "90 07 0E 61 0C 02 02 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext& c) {
         // Under device type 2 the same frame changes nothing.
         EXPECT_EQ(0, t->At(591));
         EXPECT_EQ(0, c.s32ParamDirty.load());
       }},
      {"byte 602 on", 1, 33, "90 07 1E 61 05 0A 02 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext& c) {
         // Category 1E sets byte 602.
         EXPECT_EQ(1, t->At(602));
         EXPECT_EQ(1, c.s32ParamDirty.load());
       }},
      {"reboot notice", 1, 33, "90 07 2E 61 06 03 02 00 FF", nullptr,
       [](McuTest*, CaParam&, CAppContext& c) { EXPECT_EQ(1, c.s32RebootRequest.load()); }},
      {"web server on", 1, 33, "90 07 0E 61 05 04 02 00 FF",
       [](McuTest* t, CaParam&) { t->Root().Write("/mnt/app/mini_httpd_bk", "x"); },
       [](McuTest* t, CaParam&, CAppContext&) {
         // The web server is started only because the backup file exists. Without it the "off" row
         // below logs nothing.
         EXPECT_EQ("mv /mnt/app/mini_httpd_bk /mnt/app/mini_httpd; /mnt/app/mini_httpd -C /etc/mini_httpd.conf -p 88 &\n",
                   t->Root().Read("/sim/commands.log"));
       }},
      {"web server off without the file", 1, 33, "90 07 0E 61 05 05 02 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) { EXPECT_TRUE(t->Root().Read("/sim/commands.log").empty()); }},
      {"variant 34 bit 7", 1, 34, "90 07 0E 61 0C 08 02 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext& c) {
         // Variant 34 sets bit 7 of byte 591 for this value.
         EXPECT_EQ(0x80, t->At(591));
         EXPECT_EQ(1, c.s32ParamDirty.load());
       }},
      {"variant 35 no-face file", 1, 35, "90 07 0E 61 0C 06 02 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         EXPECT_EQ("date >> /mnt/app/QZF_NoFaceFile\n", t->Root().Read("/sim/commands.log"));
       }},
      {"lens step 0x56 then 12", 1, 33, "90 07 0E 61 05 06 01 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         // 05 06 arms a step, and the next 00 0C writes the value 12 as the first of four bytes,
         // then reboots. The next two rows show that the value alone does nothing, and that 00 02
         // in between disarms the step.
         t->Feed("90 07 0E 61 00 0C 01 00 FF");
         std::string kprt = t->Root().Read("/mnt/app/KPRT_20or12");
         ASSERT_EQ(4u, kprt.size());
         EXPECT_EQ(12, kprt[0]);
         EXPECT_EQ(1, t->reboots);
       }},
      {"lens value without the step", 1, 33, "90 07 0E 61 00 0C 01 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         EXPECT_TRUE(t->Root().Read("/mnt/app/KPRT_20or12").empty());
         EXPECT_EQ(0, t->reboots);
       }},
      {"lens step disarmed by AE", 1, 33, "90 07 0E 61 05 06 01 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext&) {
         t->Feed("90 07 0E 61 00 02 01 00 FF");
         t->Feed("90 07 0E 61 00 0C 01 00 FF");
         EXPECT_EQ(0, t->reboots);
       }},
      {"setting notice", 1, 33, "90 07 0E 71 0C 00 00 06 00 02 FF", [](McuTest* t, CaParam&) { t->At(584) = 0xF0; t->At(581) = 1; },
       [](McuTest* t, CaParam&, CAppContext& c) {
         // The value 2 goes into the low nibble of byte 584 (0xF0 becomes 0xF2). The
         // acknowledgement and the completion leave together as one send on interface 1.
         EXPECT_EQ(0xF2, t->At(584));
         EXPECT_EQ(1, c.s32ParamDirty.load());
         EXPECT_EQ((std::vector<std::string>{"90 41 FF 90 51 FF"}), t->Frames(1));
       }},
      {"setting notice too short", 1, 33, "90 07 0E 71 0C 00 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext& c) {
         EXPECT_EQ(0, c.s32ParamDirty.load());
         // A short notice still gets one reply on interface 1 but changes nothing.
         EXPECT_EQ(1u, t->Frames(1).size());
       }},
      {"setting notice value above 7", 1, 33, "90 07 0E 71 0C 00 00 03 00 08 FF", nullptr,
       [](McuTest* t, CaParam&, CAppContext& c) {
         EXPECT_EQ(0, t->At(585));
         EXPECT_EQ(0, c.s32ParamDirty.load());
       }},
  };
  // All state is reset per row, including the parser state that holds an armed lens step and the
  // files that checks read. Reading a removed file gives an empty string.
  for (const EventRow& r : rows) {
    SCOPED_TRACE(r.what);
    block = {};
    sent.clear();
    reboots = 0;
    ctx.s32ParamDirty.store(0);
    ctx.s32RebootRequest.store(0);
    ctx.s32DeviceType = r.deviceType;
    ctx.s32CustomerVariant = r.variant;
    // lens_variant is set to 1 for every row.
    lens_variant = 1;
    McuParserResetState();
    std::remove(root_.File("/sim/commands.log").c_str());
    std::remove(root_.File("/mnt/app/KPRT_20or12").c_str());
    std::remove(root_.File("/mnt/app/mini_httpd_bk").c_str());
    if (r.before) r.before(this, block);
    Feed(r.frame);
    r.check(this, block, ctx);
  }
}

TEST_F(McuTest, UpdateExitEndsTheProcessWithStatusZero) {
  // EXPECT_EXIT feeds the frame in a child process, which must exit with status 0.
  EXPECT_EXIT(Feed("90 07 0E 61 0F 0E 01 00 FF"), testing::ExitedWithCode(0), "");
}

// A key event with the release flag; only releases move the sequences below.
kbd_event Release(int key) { return kbd_event{static_cast<uint8_t>(key), KBD_FLAG_RELEASE, {0, 0}}; }

TEST_F(McuTest, KeySequencesSetTheNetworkAddress) {
  auto press = [](std::initializer_list<int> keys) {
    for (int k : keys) {
      kbd_event e = Release(k);
      EXPECT_EQ(-1, Morvant_Kbd_process(&e));
    }
  };
  ctx.stNetSetting.u8AutoAddr = 0;
  // 11, 0, 0, 1 turns automatic addressing on. 11, 0, 8, 3 then sets the fixed address ending in
  // .83 and turns automatic addressing off. Each release returns -1.
  press({11, 0, 0, 1});
  EXPECT_EQ(1, ctx.stNetSetting.u8AutoAddr);

  press({11, 0, 8, 3});
  EXPECT_EQ(inet_addr("192.168.100.83"), ctx.stNetSetting.u32IpAddr);
  EXPECT_EQ(inet_addr("255.255.255.0"), ctx.stNetSetting.u32NetMask);
  EXPECT_EQ(inet_addr("192.168.100.1"), ctx.stNetSetting.u32Gateway);
  EXPECT_EQ(0, ctx.stNetSetting.u8AutoAddr);

  // A 5 resets the stage: nothing is armed.
  ctx.stNetSetting = {};
  // A 5 after 11 resets the stage, so the digits that follow set neither automatic addressing nor
  // an address.
  press({11, 5, 0, 0, 1, 11, 5, 0, 8, 4});
  EXPECT_EQ(0u, ctx.stNetSetting.u32IpAddr);
  EXPECT_EQ(0, ctx.stNetSetting.u8AutoAddr);

  // Presses do not count, only releases.
  kbd_event down = {11, 0, {0, 0}};
  // This press of 11 has no release flag, so it does not start a sequence, and the following
  // releases 0, 0, 1 arm nothing.
  Morvant_Kbd_process(&down);
  press({0, 0, 1});
  EXPECT_EQ(0, ctx.stNetSetting.u8AutoAddr);
}

// Under variant 52, keys 10 and 11 are used up (0) with no frame. Keys 12 and 13 call presets 0x0A
// and 0x0B. Keys 14 and 3 are passed on (-1). Under variant 7, key 10 is passed on.
TEST_F(McuTest, Variant52KeysAreUsedUp) {
  ctx.s32CustomerVariant = 52;
  struct Row {
    int key;
    int result;
    const char* frame;
  } rows[] = {{10, 0, nullptr}, {11, 0, nullptr}, {12, 0, "81 01 04 3F 02 0A FF"}, {13, 0, "81 01 04 3F 02 0B FF"},
              {14, -1, nullptr}, {3, -1, nullptr}};
  for (const Row& r : rows) {
    sent.clear();
    kbd_event e = {static_cast<uint8_t>(r.key), 0, {0, 0}};
    EXPECT_EQ(r.result, Morvant_Kbd_process(&e)) << r.key;
    EXPECT_EQ(r.frame ? std::vector<std::string>{r.frame} : std::vector<std::string>{}, Frames()) << r.key;
  }
  ctx.s32CustomerVariant = 7;
  kbd_event f1 = {10, 0, {0, 0}};
  EXPECT_EQ(-1, Morvant_Kbd_process(&f1));
}

}  // namespace
