// The numbered command frames of the VISCA link: every command from one
// record, then the caps, the speed level and the fields that do not fit
// their byte (refused: a data byte above 127 would put a header or the
// terminator inside the frame; only the preset position takes any 0..255,
// as the service's splitter reads it there), and the preset numbers as the
// service's own decoder reads them back.
#include <gtest/gtest.h>

#include <functional>

#include "mcu_fixture.h"
#include "src/cam_msg.h"
#include "src/visca_codec.h"

namespace {

// Each field holds a distinct value, so a frame shows which fields its command reads. Pan 0x1234
// appears as the nibbles 01 02 03 04, and tilt -2 (0xFFFE as 16 bits) as 0F 0F 0F 0E. Zoom 0x4000
// appears as 04 00 00 00, focus 0x0ABC as 00 0A 0B 0C, and u32Value as the eight nibbles 01..08.
ViscaCmdParam Record() {
  ViscaCmdParam p = {};
  p.s16PanPos = 0x1234;
  p.s16TiltPos = -2;
  p.s16ZoomPos = 0x4000;
  p.s16PanSpeed = 10;
  p.s16TiltSpeed = 9;
  p.s16ZoomSpeed = 3;
  p.s16PanDir = 1;
  p.s16TiltDir = 4;
  p.s16ZoomDir = 2;
  p.s16PresetNum = 5;
  p.s16RegNum = 0x72;
  p.s16RegValue = 0x1A;
  p.s16SettingValue = 3;
  p.s16FocusPos = 0x0ABC;
  p.u32Value = 0x12345678;
  return p;
}

// A negative count from McuBuildFrame becomes "refused", and any other count is shown as hex. A
// count of 0 gives the empty string, which is what command numbers 46 and -1 yield, so an unknown
// number is not reported as refused. byte591 is passed to the builder as the speed-level byte, and
// 0 selects the default level.
std::string Frame(int cmd, const ViscaCmdParam& p, int byte591 = 0) {
  uint8_t out[kMcuFrameMax];
  int n = McuBuildFrame(cmd, &p, byte591, out);
  if (n < 0) return "refused";
  return Hex(std::vector<uint8_t>(out, out + n));
}

// The table is indexed by command number, one entry for each number from 0 up to MCU_CMD_LAST. The
// loop reads expected[cmd], so a new command number needs a new entry here.
TEST(McuFrames, EveryCommandFromOneRecord) {
  const char* const expected[46] = {
      "81 01 04 3F 02 05 FF",
      "81 09 04 47 FF",
      "81 09 06 12 FF",
      "81 01 04 3F 01 05 FF",
      "81 01 06 02 0A 09 01 02 03 04 0F 0F 0F 0E FF",
      "81 01 04 47 04 00 00 00 FF",
      "81 01 04 47 01 04 00 00 00 FF",
      "81 01 0E 05 02 00 0A 00 09 FF",
      "81 01 0E 05 01 00 0A 00 09 FF",
      "81 01 06 01 0A 09 01 02 FF",
      "81 01 04 07 23 FF",
      "81 09 00 02 FF",
      "81 09 0E 24 72 FF",
      "81 01 0E 24 72 01 0A FF",
      "81 01 04 3F 02 05 00 0C 00 0C 00 04 FF",
      "81 01 04 28 08 00 00 00 FF",
      "81 09 0E 06 00 05 FF",
      "81 01 06 03 0A 09 01 02 03 04 0F 0F 0F 0E FF",
      "81 09 04 35 FF",
      "81 01 04 35 03 FF",
      "81 01 04 10 03 FF",
      "81 09 0E 72 FF",
      "81 01 04 39 11 FF",
      "81 01 04 62 02 FF",
      "81 01 04 62 03 FF",
      "81 01 04 38 02 FF",
      "81 01 04 38 03 FF",
      "81 01 04 18 01 FF",
      "81 01 06 02 0A 09 03 01 02 03 04 0F 0F 0F 0E 04 00 00 00 FF",
      "81 01 04 48 00 0A 0B 0C FF",
      "81 01 04 47 04 00 00 00 00 0A 0B 0C FF",
      "81 01 04 08 03 FF",
      "81 01 04 08 02 FF",
      "81 01 04 0E 02 FF",
      "81 01 04 0E 03 FF",
      "81 01 04 3E 02 FF",
      "81 01 04 3E 03 FF",
      "81 01 04 3F 00 05 FF",
      "81 01 04 08 00 FF",
      "81 01 04 3E 00 FF",
      "81 01 0E 7E 01 02 03 04 05 06 07 08 FF",
      "81 09 0E 7E FF",
      "81 01 04 0E 00 FF",
      "81 09 04 48 FF",
      "81 01 0E 24 6E 00 01 FF",
      "81 01 06 04 FF",
  };
  ViscaCmdParam p = Record();
  // The failure message names the command number, because the array index alone is lost in the
  // output.
  for (int cmd = 0; cmd <= MCU_CMD_LAST; ++cmd) EXPECT_EQ(expected[cmd], Frame(cmd, p)) << "command " << cmd;
}

// One edge case: a label, a command number, a change applied to a fresh Record, the speed-level
// byte, and the expected hex frame or "refused" ("" for a number that builds nothing).
struct EdgeRow {
  const char* what;
  int cmd;
  std::function<void(ViscaCmdParam&)> change;
  int byte591;
  const char* frame;
};

// Commands 4, 9 and 17 cap pan speed at 0x18 and tilt speed at 0x14 (30 becomes 18, 25 becomes
// 14), while command 28 sends 30 and 25 as 1E 19. Zoom speed 9 is sent as 05 in command 28 and as
// 7 in the zoom nibble (27). Speed level is the byte shifted right by one: levels 1, 3 and 4 give
// 06/0C/0F pan and tilt with 02/04/05 zoom, and 5 or 7 count as 3. Split nibbles take 0..255 (0F
// 0F), so 256 is refused. Single data bytes above 127 are refused, except the preset number, so
// 200 appears as C8.
TEST(McuFrames, CapsLevelsAndFieldsThatDoNotFit) {
  const EdgeRow rows[] = {
      {"speeds capped", 4, [](ViscaCmdParam& p) { p.s16PanSpeed = 30; p.s16TiltSpeed = 25; }, 0,
       "81 01 06 02 18 14 01 02 03 04 0F 0F 0F 0E FF"},
      {"drive capped", 9, [](ViscaCmdParam& p) { p.s16PanSpeed = 24; p.s16TiltSpeed = 21; }, 0,
       "81 01 06 01 18 14 01 02 FF"},
      {"relative capped", 17, [](ViscaCmdParam& p) { p.s16PanSpeed = 25; p.s16TiltSpeed = 20; }, 0,
       "81 01 06 03 18 14 01 02 03 04 0F 0F 0F 0E FF"},
      {"28 not capped", 28, [](ViscaCmdParam& p) { p.s16PanSpeed = 30; p.s16TiltSpeed = 25; }, 0,
       "81 01 06 02 1E 19 03 01 02 03 04 0F 0F 0F 0E 04 00 00 00 FF"},
      {"28 zoom speed out of range", 28, [](ViscaCmdParam& p) { p.s16ZoomSpeed = 9; }, 0,
       "81 01 06 02 0A 09 05 01 02 03 04 0F 0F 0F 0E 04 00 00 00 FF"},
      {"28 speed not a data byte", 28, [](ViscaCmdParam& p) { p.s16PanSpeed = 200; }, 0, "refused"},
      {"zoom tele speed 9", 10, [](ViscaCmdParam& p) { p.s16ZoomSpeed = 9; }, 0, "81 01 04 07 27 FF"},
      {"zoom wide", 10, [](ViscaCmdParam& p) { p.s16ZoomDir = 1; p.s16ZoomSpeed = 2; }, 0, "81 01 04 07 32 FF"},
      {"zoom stop", 10, [](ViscaCmdParam& p) { p.s16ZoomDir = 0; }, 0, "81 01 04 07 00 FF"},
      {"drive stop codes", 9, [](ViscaCmdParam& p) { p.s16PanDir = 0; p.s16TiltDir = 7; }, 0,
       "81 01 06 01 0A 09 03 03 FF"},
      {"level 5 counts as 3", 14, [](ViscaCmdParam&) {}, 5 << 1, "81 01 04 3F 02 05 00 0C 00 0C 00 04 FF"},
      {"level 7 counts as 3", 14, [](ViscaCmdParam&) {}, 0xFF, "81 01 04 3F 02 05 00 0C 00 0C 00 04 FF"},
      {"level 1", 14, [](ViscaCmdParam&) {}, 1 << 1, "81 01 04 3F 02 05 00 06 00 06 00 02 FF"},
      {"level 4", 14, [](ViscaCmdParam&) {}, 4 << 1, "81 01 04 3F 02 05 00 0F 00 0F 00 05 FF"},
      {"preset 127", 0, [](ViscaCmdParam& p) { p.s16PresetNum = 127; }, 0, "81 01 04 3F 02 7F FF"},
      {"preset 300", 0, [](ViscaCmdParam& p) { p.s16PresetNum = 300; }, 0, "refused"},
      {"preset -1", 0, [](ViscaCmdParam& p) { p.s16PresetNum = -1; }, 0, "refused"},
      {"preset 255", 3, [](ViscaCmdParam& p) { p.s16PresetNum = 255; }, 0, "81 01 04 3F 01 FF FF"},
      {"preset 0x80", 37, [](ViscaCmdParam& p) { p.s16PresetNum = 0x80; }, 0, "81 01 04 3F 00 80 FF"},
      {"preset 200 at a level", 14, [](ViscaCmdParam& p) { p.s16PresetNum = 200; }, 0,
       "81 01 04 3F 02 C8 00 0C 00 0C 00 04 FF"},
      {"preset 18 inquiry", 16, [](ViscaCmdParam& p) { p.s16PresetNum = 18; }, 0, "81 09 0E 06 01 02 FF"},
      {"preset 255 inquiry", 16, [](ViscaCmdParam& p) { p.s16PresetNum = 255; }, 0, "81 09 0E 06 0F 0F FF"},
      {"preset 256 inquiry", 16, [](ViscaCmdParam& p) { p.s16PresetNum = 256; }, 0, "refused"},
      {"negative speed", 9, [](ViscaCmdParam& p) { p.s16PanSpeed = -1; }, 0, "refused"},
      {"negative zoom speed", 10, [](ViscaCmdParam& p) { p.s16ZoomSpeed = -1; }, 0, "refused"},
      {"register value 256", 13, [](ViscaCmdParam& p) { p.s16RegValue = 256; }, 0, "refused"},
      {"register value 255", 13, [](ViscaCmdParam& p) { p.s16RegValue = 255; }, 0, "81 01 0E 24 72 0F 0F FF"},
      {"register 0xFF", 12, [](ViscaCmdParam& p) { p.s16RegNum = 0xFF; }, 0, "refused"},
      {"setting 0x90", 19, [](ViscaCmdParam& p) { p.s16SettingValue = 0x90; }, 0, "refused"},
      {"speed digits 300", 7, [](ViscaCmdParam& p) { p.s16PanSpeed = 300; }, 0, "refused"},
      {"number 46", 46, [](ViscaCmdParam&) {}, 0, ""},
      {"number -1", -1, [](ViscaCmdParam&) {}, 0, ""},
  };
  // Every row starts from a fresh Record, so one row's change never reaches the next row.
  for (const EdgeRow& r : rows) {
    ViscaCmdParam p = Record();
    r.change(p);
    EXPECT_EQ(r.frame, Frame(r.cmd, p, r.byte591)) << r.what;
  }
}

// Every preset number travels whole: the service's splitter cuts the built
// frame as one frame and its decoder reads the same number back, also where
// the number's byte is a header (0x80..0x88, 0x8F) or the terminator.
TEST(McuFrames, PresetNumbersReachTheServiceWhole) {
  // Each builder command is paired with the message code that the service's decoder must give for
  // its frame.
  struct {
    int cmd;
    int16_t code;
  } commands[] = {{MCU_CMD_PRESET_CALL, CAM_MSG_PRESET_CALL},
                  {MCU_CMD_PRESET_SET, CAM_MSG_PRESET_SET},
                  {37, CAM_MSG_PRESET_CLEAR},
                  {MCU_CMD_PRESET_CALL_LEVEL, CAM_MSG_PRESET_CALL_SPEEDS},
                  {MCU_CMD_PRESET_POS_INQ, CAM_INQ_PRESET_RECORD}};
  // The interface decodes as a device at address 1, which the 81 header of the built frames
  // addresses.
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  iface.address = 1;
  iface.ops = &_visca_std_ops;
  for (const auto& c : commands) {
    // 128, 0x88 and 0x8F are bytes that could read as a header, and 255 is the terminator, so
    // these values test that the number is not taken as framing.
    for (int preset : {0, 18, 127, 128, 0x88, 0x8F, 200, 255}) {
      SCOPED_TRACE(testing::Message() << "command " << c.cmd << " preset " << preset);
      ViscaCmdParam p = Record();
      p.s16PresetNum = static_cast<int16_t>(preset);
      uint8_t out[kMcuFrameMax];
      int n = McuBuildFrame(c.cmd, &p, 0, out);
      ASSERT_GT(n, 0);
      cam_frame frame = {};
      // The splitter must take all n bytes as one frame. A preset byte cut as a header or
      // terminator would make frame.length shorter than n.
      ASSERT_EQ(visca_split_frame(&iface, &frame, out, n), 0);
      EXPECT_EQ(frame.length, n);
      cam_msg msg = {};
      cam_interface_msg_init(&iface, &msg, nullptr);
      ASSERT_EQ(visca_decode_cmd(&iface, &msg, &frame), 0);
      EXPECT_EQ(msg.code, c.code);
      // The first payload word carries the preset number, which must come back unchanged for every
      // value.
      EXPECT_EQ(msg.payload[0], preset);
    }
  }
}

// At(591) = 2 << 1 selects level 2, which gives 09 09 03. The refused preset 300 is only logged
// ("command 0 refused"), and number 46 builds nothing, so exactly one frame is recorded.
TEST_F(McuTest, SendReadsTheSpeedLevelAndSendsNothingRefused) {
  ViscaCmdParam p = Record();
  At(591) = 2 << 1;
  SendViscaCmdToMcu(link, MCU_CMD_PRESET_CALL_LEVEL, &p);
  p.s16PresetNum = 300;
  testing::internal::CaptureStdout();
  SendViscaCmdToMcu(link, MCU_CMD_PRESET_CALL, &p);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("command 0 refused"));
  SendViscaCmdToMcu(link, 46, &p);
  EXPECT_EQ((std::vector<std::string>{"81 01 04 3F 02 05 00 09 00 09 00 03 FF"}), Frames());
}

// Direction 5 sends stop codes with both speeds 0. Directions 1 and 2 move tilt (03 01, 03 02),
// with 30 capped to 14. Direction 3 moves pan left (01 03) and 0x104 moves right like 4 (02 03).
// Speed 0x105 goes out as 05, so only the low byte of each value shows in these rows.
TEST_F(McuTest, DirMoveAndRegisterQueryUseTheLinksRecord) {
  struct Row {
    int direction, speed;
    const char* frame;
  } rows[] = {
      {5, 9, "81 01 06 01 00 00 03 03 FF"},   {1, 7, "81 01 06 01 00 07 03 01 FF"},
      {2, 30, "81 01 06 01 00 14 03 02 FF"},  {3, 0x105, "81 01 06 01 05 00 01 03 FF"},
      {0x104, 12, "81 01 06 01 0C 00 02 03 FF"},
  };
  for (const Row& r : rows) {
    sent.clear();
    McuPanTiltDirMove(link, r.direction, r.speed);
    EXPECT_EQ((std::vector<std::string>{r.frame}), Frames()) << r.direction;
  }
  sent.clear();
  // Indices 0..3 ask registers 0x72, 0x01, 0x02 and 0x00. Indices 4 and -1 send nothing, so four
  // frames come out.
  for (int index : {0, 1, 2, 3, 4, -1}) QueryMcuRegister(link, index);
  EXPECT_EQ((std::vector<std::string>{"81 09 0E 24 72 FF", "81 09 0E 24 01 FF", "81 09 0E 24 02 FF",
                                      "81 09 0E 24 00 FF"}),
            Frames());
}

// The raw bytes go out unchanged as the second send, on interface 1. The first send goes to
// interface 0, and only its interface is checked.
TEST_F(McuTest, RawWritesGoToDcdThenTheRs232Port) {
  const uint8_t bytes[] = {0x90, 0x41, 0xFF};
  McuWriteRaw(link, bytes, 3);
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(0, sent[0].iface);
  EXPECT_EQ(1, sent[1].iface);
  EXPECT_EQ("90 41 FF", sent[1].bytes);
}

}  // namespace
