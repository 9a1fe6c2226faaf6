// Interface and system settings, reserved preset numbers, settings by id,
// video format, menu mode and factory defaults, driven through the camera
// message switch as a controller drives them.
#include <gmock/gmock.h>
#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <iniparser.h>

#include <algorithm>
#include <future>

#include "cam_fixture.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_runner.h"
#include "src/cam_item_access.h"
#include "src/cam_module.h"
#include "src/cam_option.h"
#include "src/reserved_presets.h"
#include "ui/ui_tick.h"
#include "src/cam_switch.h"
#include "src/cam_system_settings.h"
#include "src/pelco_codec.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The test codec, with payload byte 1 as a fourth byte for the notices to
// the host (285, 287, 288), so their values show.
int EncodeNotice(cam_interface_t* iface, cam_frame* out, const cam_msg* msg) {
  // Calls the test codec first and only touches a frame it encoded without error. For codes from
  // the preset report to the setting notice, it lengthens the frame to four bytes and copies
  // payload byte 1 into the last one, so an address notice shows as "288:1:7" rather than just its
  // first value.
  int ret = TestCodec::Encode(iface, out, msg);
  if (ret == 0 && msg->code >= CAM_MSG_PRESET_REPORT && msg->code <= CAM_MSG_SETTING_NOTICE) {
    out->length = 4;
    out->data[3] = msg->payload[1];
  }
  return ret;
}
// Reuses the test codec's split and decode, with EncodeNotice as the encoder. SetUp installs it on
// the context, and the restart in the address test installs it again.
const cam_interface_ops kNoticeCodec = {"TEST", 0x10100, nullptr, EncodeNotice, nullptr, TestCodec::Split,
                                        TestCodec::Decode};

// Tests use this control id to tell the host set that comes with each conf.ini save apart from
// settings sent to the camera. Display Info, for example, must produce this id and nothing else.
constexpr int32_t kSystemContrl = 208;  // set to 5 after each conf.ini write

// The fixture runs each message through the camera message switch as a controller would. It
// watches the test root's /usr directory to count conf.ini writes and reads settings back from the
// file with iniparser.
class CamSystem : public CamTest {
 protected:
  // The base SetUp runs first because the context only exists after it. The directory is watched
  // rather than the file because a save renames a new file onto conf.ini. A file watch would lose
  // track after the first rename. The watch is nonblocking so IniWrites can drain it without
  // hanging.
  void SetUp() override {
    CamTest::SetUp();
    ctx_ = cam_get_context();
    ctx_->dcd.ops = &kNoticeCodec;
    ini_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(ini_watch_, root_.File("/usr").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  }
  // Clears the fail hook and reboot handler because the tests' lambdas capture their own locals,
  // which must never be called after the test ends. The state is set to not running before the
  // base TearDown stops the service.
  void TearDown() override {
    PtzDurableSetFailHook(nullptr);
    close(ini_watch_);
    PtzSetRebootHandler(nullptr);
    ctx_->state = CAM_STATE_NOT_RUNNING;
    CamTest::TearDown();
  }
  // Executes m in state; the frames the host got.
  std::vector<std::string> Run(int state, cam_msg m) {
    // Resetting the host and draining the watch first means the returned frames and the next
    // IniWrites count belong to this message alone. With a null reply, every answer goes out to
    // the host as a frame.
    TestHost::Get().Reset();
    IniWrites();
    ctx_->state = state;
    cam_handle_message(&m, nullptr);
    return TestHost::Get().Frames();
  }
  option_item* Item(int index) { return cam_item(ctx_, index); }
  int32_t Value(int index) { return option_item_get_value(Item(index)); }
  // Fails the test at once if the item refuses the value, so later expectations never run against
  // a setting that did not change.
  void Set(int index, int32_t value) { ASSERT_EQ(option_item_sync_value(Item(index), value), 0); }
  // The value conf.ini holds for a setting, "" when absent.
  std::string Stored(const char* name) {
    // Reloads the file on every call, so the value is what is on disk, not what is in memory. Keys
    // live in the "setup" section, and a missing file or key both give "".
    dictionary* ini = iniparser_load(root_.File("/usr/conf.ini").c_str());
    if (ini == nullptr) return "";
    std::string value = iniparser_getstring(ini, ("setup:" + std::string(name)).c_str(), "");
    iniparser_freedict(ini);
    return value;
  }
  // Writes of conf.ini (each a rename onto the file) since the last call.
  int IniWrites() {
    int n = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t len; (len = read(ini_watch_, buffer, sizeof(buffer))) > 0;) {
      for (char* p = buffer; p < buffer + len;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0 && strcmp(e->name, "conf.ini") == 0) n++;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return n;
  }
  // The control ids the host was asked to set, in order.
  std::vector<int32_t> SetIds() {
    // Keeps only control sets, in call order, and skips inquiries and other host calls. It covers
    // calls since the last TestHost reset, so after Run it covers only that message.
    std::vector<int32_t> ids;
    for (const HostCall& c : TestHost::Get().Calls()) {
      if (c.kind == CAM_HOST_CONTROL && c.op == CAM_HOST_OP_SET) ids.push_back(c.id);
    }
    return ids;
  }
  cam_context* ctx_ = nullptr;
  int ini_watch_ = -1;
};

cam_msg Word(int code, int32_t value) {
  // Copies the int32 into the first four payload bytes with memcpy in host byte order, which
  // avoids an unaligned store.
  cam_msg m = HostMsg(code);
  memcpy(m.payload, &value, sizeof(value));
  return m;
}

// Builds a set-by-id message with the id and value in place; the reply comes back as a 290 frame.
cam_msg SetItem(int32_t id, int32_t value) {
  cam_msg m = HostMsg(CAM_MSG_SET_ITEM);
  *cam_msg_payload<cam_item_payload>(&m) = {0, id, value};
  return m;
}

// The two frames a completed command ends with, and the single error answer a refused command gets
// instead of them.
const std::vector<std::string> kDone = {"213:0", "214:0"};
const std::vector<std::string> kError14 = {"218:14"};

// ---- interface and system settings ------------------------------------------------

TEST_F(CamSystem, AddressIsCheckedByProtocolAppliedSavedAndAnnouncedBeforeTheAnswer) {
  struct Case {
    const char* name;
    int protocol;
    uint8_t address;
    std::vector<std::string> frames;
    int stored;  // the address afterwards, applied to both serial ports
  };
  // The cases run in order and share state. The two refused VISCA addresses leave the starting
  // address 1. Then 7 is taken and announced, and sending 7 again changes nothing and sends no
  // notice. Only after the switch to Pelco-D is 200 accepted.
  const Case cases[] = {
      {"VISCA 0 refused", 0, 0, kError14, 1},
      {"VISCA 8 refused", 0, 8, kError14, 1},
      {"VISCA 7 taken", 0, 7, {"288:1:7", "213:0", "214:0"}, 7},
      {"the same again: no notice", 0, 7, kDone, 7},
      {"Pelco-D 200 taken", 1, 200, {"288:1:200", "213:0", "214:0"}, 200},
  };
  // Each case sets the protocol first, because the protocol decides which addresses are valid. The
  // same stored address must appear in the item, in both serial ports and in the address inquiry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cam_set_protocol(ctx_, c.protocol), 0);
    EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_ADDRESS, c.address)), ElementsAreArray(c.frames));
    EXPECT_EQ(Value(CAM_ITEM_ADDRESS), c.stored);
    EXPECT_EQ(ctx_->rs232.address, c.stored);
    EXPECT_EQ(ctx_->rs485.address, c.stored);
    EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_INQ_ADDRESS)), ElementsAre("279:" + std::to_string(c.stored)));
  }
  // The next start opens the ports with the new address and protocol.
  EXPECT_EQ(Stored("address"), "200");
  // A full stop and start reads conf.ini again. The start sets its own codec, so the notice codec
  // is put back before the ports are checked.
  cam_service_stop();
  ASSERT_EQ(cam_service_start(nullptr, TestHost::Output, TestHost::Key, TestHost::Control), 0);
  ctx_->dcd.ops = &kNoticeCodec;
  EXPECT_EQ(ctx_->rs232.address, 200);
  EXPECT_EQ(ctx_->rs485.address, 200);
  EXPECT_EQ(ctx_->rs232.ops, &_cam_interface_ops_pelco_d);
}

// One frame (bytes up to 0xFF) the camera writes to a serial port's
// controller end, as hex text; "" when no byte comes within wait_ms.
std::string ReadFrame(int fd, int wait_ms) {
  // Reads one byte per poll, so a frame split across writes is still joined. 0xFF ends a frame.
  // For example, the bytes B0, 41 and FF become "B0 41 FF". On timeout or a failed read, whatever
  // was gathered so far is returned, so "" means no byte arrived. hex has room for a space, two
  // digits and the terminator.
  std::string frame;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return frame;
    uint8_t byte;
    if (read(fd, &byte, 1) != 1) return frame;
    char hex[4];
    snprintf(hex, sizeof(hex), frame.empty() ? "%02X" : " %02X", byte);
    frame += hex;
    if (byte == 0xFF) return frame;
  }
}

// The next count frames, fewer when 10 s pass without a byte.
std::vector<std::string> ReadFrames(int fd, size_t count) {
  std::vector<std::string> frames;
  // Stops as soon as a frame comes back empty, so a missing answer shows up as a shorter vector
  // rather than a hang.
  for (std::string f; frames.size() < count && !(f = ReadFrame(fd, 10000)).empty();) frames.push_back(f);
  return frames;
}

// StartMenu runs the camera against the pseudo-terminals, so this goes through the real RS-232
// parser and writer. The reply frames are checked as hex text.
TEST_F(CamSystem, AViscaAddressChangeIsAnsweredFromTheNewAddress) {
  StartMenu();
  // Address 3 from a controller on RS-232: 81 01 0E 24 01 0p 0q FF.
  const uint8_t command[] = {0x81, 0x01, 0x0E, 0x24, 0x01, 0x00, 0x03, 0xFF};
  // A short write would leave a half command on the line, so the whole length is required.
  ASSERT_EQ(write(ptyMaster_[0], command, sizeof(command)), static_cast<ssize_t>(sizeof(command)));
  EXPECT_THAT(ReadFrames(ptyMaster_[0], 2), ElementsAre("B0 41 FF", "B0 51 FF"));
  EXPECT_EQ(Stored("address"), "3");
  // Camera 3 answers what is sent to it.
  const uint8_t stop[] = {0x83, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF};
  // The command is sent to address 3. Getting the same two answers shows that the camera now takes
  // 3 as its own address on the port that received the change.
  ASSERT_EQ(write(ptyMaster_[0], stop, sizeof(stop)), static_cast<ssize_t>(sizeof(stop)));
  EXPECT_THAT(ReadFrames(ptyMaster_[0], 2), ElementsAre("B0 41 FF", "B0 51 FF"));
}

TEST_F(CamSystem, ProtocolAndBaudRateAnnounceOnlyWhatTheSettingTook) {
  struct Case {
    const char* name;
    cam_msg msg;
    std::vector<std::string> frames;
    int index;
    int32_t value;
  };
  // The cases share state in order. Pelco-P (2) is taken and then survives the refused 9. Baud
  // index 5 is taken and then survives both the refused 4 and an unchanged repeat, and neither of
  // those sends a notice.
  const Case cases[] = {
      {"protocol Pelco-P", HostMsg(CAM_MSG_PROTOCOL, 2), {"288:2:2", "213:0", "214:0"}, CAM_ITEM_PROTOCOL, 2},
      {"protocol 9 refused: no notice", HostMsg(CAM_MSG_PROTOCOL, 9), kError14, CAM_ITEM_PROTOCOL, 2},
      {"baud rate 38400", HostMsg(CAM_MSG_BAUDRATE, 5), {"288:0:5", "213:0", "214:0"}, CAM_ITEM_BAUDRATE, 5},
      {"baud rate 4 refused: no notice", HostMsg(CAM_MSG_BAUDRATE, 4), kError14, CAM_ITEM_BAUDRATE, 5},
      {"baud rate unchanged: no notice", HostMsg(CAM_MSG_BAUDRATE, 5), kDone, CAM_ITEM_BAUDRATE, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Run(CAM_STATE_NORMAL, c.msg), ElementsAreArray(c.frames));
    EXPECT_EQ(Value(c.index), c.value);
  }
  // Checks the effect on the ports as well as the saved values: protocol 2 becomes the Pelco-P
  // ops, and baud index 5 becomes 38400 on RS-485.
  EXPECT_EQ(ctx_->rs232.ops, &_cam_interface_ops_pelco_p);
  EXPECT_EQ(ctx_->rs485.baud, 38400);
  EXPECT_EQ(Stored("protocol"), "2");
  EXPECT_EQ(Stored("baudrate"), "5");
}

TEST_F(CamSystem, MountModeAnnouncesChangesAndFlipFollowsIt) {
  // Flip Mode starts at 1 so the test can see it forced back to 0 by a mount command that changes
  // nothing else.
  Set(CAM_ITEM_FLIP_MODE, 1);
  // Already STAND: nothing saved, nothing announced, Flip Mode still follows.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_MOUNT_MODE, 0)), ElementsAreArray(kDone));
  EXPECT_EQ(IniWrites(), 0);
  EXPECT_EQ(Value(CAM_ITEM_FLIP_MODE), 0);
  // A real change from 0 to 1 writes conf.ini exactly once, sends one 288:3 notice and sets Flip
  // Mode to match.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_MOUNT_MODE, 1)), ElementsAre("288:3:1", "213:0", "214:0"));
  EXPECT_EQ(IniWrites(), 1);
  EXPECT_EQ(Value(CAM_ITEM_FLIP_MODE), 1);
  // Flip 0 goes back to STAND; the flip inquiry reports the mounting.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_FLIP, 0)), ElementsAre("288:3:0", "213:0", "214:0"));
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_INQ_FLIP)), ElementsAre("254:0"));
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_INQ_MOUNT_MODE)), ElementsAre("281:0"));
}

TEST_F(CamSystem, SmartModeAnnouncesAChangeAndRefusesUnknownModes) {
  // Mode 2 is taken and announced under setting 109. The refused 3 sends no notice and leaves the
  // inquiry at 2.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_SMART_MODE, 2)), ElementsAre("288:109:2", "213:0", "214:0"));
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_SMART_MODE, 3)), ElementsAreArray(kError14));
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_INQ_SMART_MODE)), ElementsAre("283:2"));
}

TEST_F(CamSystem, PowerModeMovesBetweenNormalAndStandbyOnly) {
  struct Case {
    const char* name;
    int state;
    uint8_t value;
    std::vector<std::string> frames;
    int state_after;
  };
  // The cases run in order. The menu state refuses any power change. Off from normal goes to
  // standby, on from standby goes back to normal, and on while already on only answers.
  const Case cases[] = {
      {"menu shown: refused", CAM_STATE_MENU, 0, kError14, CAM_STATE_MENU},
      {"already on: nothing to do", CAM_STATE_NORMAL, 1, kDone, CAM_STATE_NORMAL},
      {"off: standby", CAM_STATE_NORMAL, 0, kDone, CAM_STATE_STANDBY},
      {"on from standby", CAM_STATE_STANDBY, 1, kDone, CAM_STATE_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Run(c.state, HostMsg(CAM_MSG_POWER, c.value)), ElementsAreArray(c.frames));
    EXPECT_EQ(ctx_->state.load(), c.state_after);
  }
  // Power on turns the focus to auto; power on while on touches nothing.
  EXPECT_THAT(SetIds(), ElementsAre(0, 71));
  Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_POWER, 1));
  EXPECT_THAT(SetIds(), IsEmpty());
}

TEST_F(CamSystem, DisplayInfoIsSavedOnlyWhenItChanges) {
  // Writing the value that is already there causes no file write. A real change to 1 causes
  // exactly one.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_DISPLAY_INFO, 0)), ElementsAreArray(kDone));
  EXPECT_EQ(IniWrites(), 0);
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_DISPLAY_INFO, 1)), ElementsAreArray(kDone));
  EXPECT_EQ(IniWrites(), 1);
  EXPECT_EQ(option_item_get_applied(Item(CAM_ITEM_DISPLAY_INFO)), 1);
  EXPECT_THAT(SetIds(), ElementsAre(kSystemContrl));  // never applied to the camera
}

TEST_F(CamSystem, InquiriesAnswerTheirSettings) {
  // The values are set without handlers, and the last preset is set directly on the context, so
  // each inquiry must read back exactly what it was given.
  Set(CAM_ITEM_TEST_MODE, 2);
  Set(CAM_ITEM_VIDEO_FORMAT, 5);
  Set(CAM_ITEM_BAUDRATE, 2);
  ctx_->last_preset = 42;
  struct Case {
    int code;
    std::string frame;
  };
  const Case cases[] = {
      {CAM_INQ_POWER, "223:1"},         {CAM_INQ_DISPLAY_INFO, "255:0"}, {CAM_INQ_ZERO_164, "256:0"},
      {CAM_INQ_LAST_PRESET, "257:42"},  {CAM_INQ_MENU_MODE, "276:0"},    {CAM_INQ_TEST_MODE, "258:2"},
      {CAM_INQ_BAUDRATE, "278:2"},      {CAM_INQ_PROTOCOL, "280:0"},     {CAM_INQ_VIDEO_FORMAT, "262:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(c.code)), ElementsAre(c.frame));
  }
}

TEST_F(CamSystem, SerialNumberIsStoredAsAWord) {
  // The word is saved as its decimal text, 16909060 for 0x01020304.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, Word(CAM_MSG_SERIAL_NUMBER, 0x01020304)), ElementsAreArray(kDone));
  EXPECT_EQ(Stored("ptz serial no"), std::to_string(0x01020304));
  cam_msg m = HostMsg(CAM_INQ_SERIAL_NUMBER);
  cam_msg reply;
  ctx_->state = CAM_STATE_NORMAL;
  // With a reply buffer, the answer comes back in the message instead of going to the host as a
  // frame.
  ASSERT_EQ(cam_handle_message(&m, &reply), 0);
  int32_t serial;
  memcpy(&serial, reply.payload, sizeof(serial));
  EXPECT_EQ(reply.code, 260);
  EXPECT_EQ(serial, 0x01020304);
}

TEST_F(CamSystem, VersionAnswerComesFromTheConfigurationOrTheCameraModel) {
  struct Case {
    const char* name;
    bool configured;
    bool model_disabled;
    int result;
    cam_version_payload answer;
  };
  // With no configured answer, the reply comes from Camera Model and Socket Size. A configured
  // answer uses the three values passed below. If Camera Model is disabled, the inquiry fails with
  // -1.
  const Case cases[] = {
      {"from Camera Model 7 and Socket Size 1", false, false, 0, {13, 0x0501, 256, 1}},
      {"configured by the camera API", true, false, 0, {0x20, 0x0617, 0x0102, 1}},
      {"Camera Model disabled", false, true, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cam_cfg_version_inquiry(c.configured, 0x20, 0x0617, 0x0102);
    // The case's enable flag is set each time, so a case disabled earlier does not carry into the
    // next one.
    option_item_enable(Item(CAM_ITEM_CAMERA_MODEL), !c.model_disabled);
    cam_msg m = HostMsg(CAM_INQ_VERSION);
    cam_msg reply;
    ctx_->state = CAM_STATE_NORMAL;
    EXPECT_EQ(cam_handle_message(&m, &reply), c.result);
    if (c.result != 0) continue;
    cam_version_payload v;
    memcpy(&v, reply.payload, sizeof(v));
    EXPECT_EQ(reply.code, CAM_ANS_VERSION);
    EXPECT_EQ(v.vendor_id, c.answer.vendor_id);
    EXPECT_EQ(v.model_id, c.answer.model_id);
    EXPECT_EQ(v.rom_version, c.answer.rom_version);
    EXPECT_EQ(v.sockets, c.answer.sockets);
  }
  // Model 17 maps to 0x0105, while 12 and 18 map to 0 and have no id.
  EXPECT_EQ(cam_model_visca_id(17), 0x0105);
  EXPECT_EQ(cam_model_visca_id(12), 0);
  EXPECT_EQ(cam_model_visca_id(18), 0);
}

TEST_F(CamSystem, KeypadAddressSetsIrAndCameraAddress) {
  ctx_->state = CAM_STATE_NORMAL;
  // The refused 5 changes nothing. The accepted 3 sets both the IR and the camera address, and a
  // refused IR address 0 leaves them where they were.
  EXPECT_EQ(cam_set_ir_and_cam_address(ctx_, 5), -1);
  EXPECT_EQ(cam_set_ir_and_cam_address(ctx_, 3), 0);
  EXPECT_EQ(Value(CAM_ITEM_IR_ADDRESS), 3);
  EXPECT_EQ(Value(CAM_ITEM_ADDRESS), 3);
  EXPECT_NE(cam_set_ir_address(ctx_, 0), 0);
  EXPECT_EQ(Value(CAM_ITEM_IR_ADDRESS), 3);
}

// ---- reserved preset numbers -----------------------------------------------------

TEST_F(CamSystem, OrdinaryPresetNumbersAreLeftToThePresetCall) {
  // Speed presets are on so that the numbers they reserve stay out of this list. Each number
  // listed must still return -1 and send only the host offer.
  ctx_->speed_presets_enable = 1;
  ctx_->state = CAM_STATE_NORMAL;
  std::vector<int> ordinary = {0, 42, 104, 120, 121, 122, 123, 249, 250};
  for (int n = 109; n <= 119; n++) ordinary.push_back(n);
  for (int n : ordinary) {
    SCOPED_TRACE(n);
    TestHost::Get().Reset();
    cam_msg reply = HostMsg(CAM_MSG_ACK);
    // -1 means the number is not reserved, which leaves the caller to run an ordinary preset call.
    EXPECT_EQ(cam_preset_special_call(ctx_, &reply, n), -1);
    // Only the host offer went out.
    EXPECT_THAT(TestHost::Get().Frames(), ElementsAre("285:" + std::to_string(n) + ":2"));
  }
}

TEST_F(CamSystem, SpeedPresetAppliesItsProfileAndWritesConfOnce) {
  ctx_->speed_presets_enable = 1;
  // Preset 40 sets a whole speed profile but saves it in a single conf.ini write.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_PRESET_CALL, 40)),
              ElementsAre("285:40:2", "213:0", "214:0"));
  EXPECT_EQ(IniWrites(), 1);
  // Each pan item is followed by its tilt item, so index + 1 must hold the tilt speed of 250.
  for (int index : {CAM_ITEM_MAX_SPEED_DRIVE_PAN, CAM_ITEM_MAX_SPEED_TARGET_PAN, CAM_ITEM_MAX_SPEED_PRESET_PAN,
                    CAM_ITEM_MAX_SPEED_REMOTE_PAN}) {
    EXPECT_EQ(Value(index), 500);
    EXPECT_EQ(Value(index + 1), 250);
  }
  EXPECT_EQ(Stored("max speed remote tilt"), "250");
  // Off by default: the same number is an ordinary preset.
  ctx_->speed_presets_enable = 0;
  cam_msg reply = HostMsg(CAM_MSG_ACK);
  // Once speed presets are disabled, 43 returns -1 like any other ordinary number.
  EXPECT_EQ(cam_preset_special_call(ctx_, &reply, 43), -1);
}

TEST_F(CamSystem, MenuPresetTogglesTheMenuInNormalAndMenuStatesOnly) {
  // From normal, 95 opens the menu. Called again from the menu state, it closes it.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_PRESET_CALL, 95)), ElementsAre("285:95:2", "213:0", "214:0"));
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_MENU);
  EXPECT_EQ(Value(CAM_ITEM_MENU_MODE), 1);
  cam_msg reply = HostMsg(CAM_MSG_ACK);
  EXPECT_EQ(cam_preset_special_call(ctx_, &reply, 95), 0);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
  EXPECT_EQ(Value(CAM_ITEM_MENU_MODE), 0);
  ctx_->state = CAM_STATE_STANDBY;
  TestHost::Get().Reset();
  // In standby the call still returns 0, since the number is reserved, but the host gets the offer
  // followed by an error instead of the done frames.
  EXPECT_EQ(cam_preset_special_call(ctx_, &reply, 95), 0);
  EXPECT_THAT(TestHost::Get().Frames(), ElementsAre("285:95:2", "218:14"));
}

TEST_F(CamSystem, RebootPresetRebootsAfterItsAnswers) {
  std::vector<std::string> seen;
  // The handler copies the frames sent up to the moment of the reboot. Matching the full answer
  // proves both done frames went out before the reboot.
  PtzSetRebootHandler([&seen] { seen = TestHost::Get().Frames(); });
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_PRESET_CALL, 99)), ElementsAre("285:99:2", "213:0", "214:0"));
  EXPECT_THAT(seen, ElementsAre("285:99:2", "213:0", "214:0"));
  EXPECT_NE(root_.Read("/sim/commands.log").find("reboot\n"), std::string::npos);
}

TEST_F(CamSystem, RebootPresetFromRs232WritesItsAnswersBeforeTheReboot) {
  StartMenu();
  std::promise<std::vector<std::string>> at_reboot;
  int fd = ptyMaster_[0];
  // The handler reads with a zero wait, so it collects only bytes already written. Fulfilling the
  // promise from inside the handler lets the test thread check them.
  PtzSetRebootHandler([&at_reboot, fd] {
    // Already on the wire: no wait for more than what is there.
    std::vector<std::string> frames;
    for (std::string f; !(f = ReadFrame(fd, 0)).empty();) frames.push_back(f);
    at_reboot.set_value(frames);
  });
  // A preset call for 99, which is 0x63 in the sixth byte.
  const uint8_t call99[] = {0x81, 0x01, 0x04, 0x3F, 0x02, 0x63, 0xFF};
  ASSERT_EQ(write(fd, call99, sizeof(call99)), static_cast<ssize_t>(sizeof(call99)));
  auto seen = at_reboot.get_future();
  // Waits at most 20 s, so a missing reboot fails the test instead of hanging it.
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_THAT(seen.get(), ElementsAre("90 41 FF", "90 51 FF"));
}

TEST_F(CamSystem, HostTakingTheCallOverLeavesNothingToDo) {
  bool rebooted = false;
  PtzSetRebootHandler([&rebooted] { rebooted = true; });
  TestHost::Get().Reset();
  // With output_result 1 the host takes the call over. The camera then sends only the offer,
  // neither answers nor reboots.
  TestHost::Get().output_result = 1;
  ctx_->state = CAM_STATE_NORMAL;
  cam_msg m = HostMsg(CAM_MSG_PRESET_CALL, 99);
  cam_handle_message(&m, nullptr);
  EXPECT_FALSE(rebooted);
  EXPECT_THAT(TestHost::Get().Frames(), ElementsAre("285:99:2"));
}

TEST_F(CamSystem, VideoFormatPresetsSwitchTheFormat) {
  // Preset 100 switches to format 2. The 287 notices with 0 and then 1 come between the two done
  // frames, and the new format is saved.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_PRESET_CALL, 100)),
              ElementsAre("285:100:2", "213:0", "287:2:0", "287:2:1", "214:0"));
  EXPECT_EQ(Value(CAM_ITEM_VIDEO_FORMAT), 2);
  EXPECT_EQ(Stored("video format"), "2");
}

TEST_F(CamSystem, TourAndLockPresetsActWhenEnabled) {
  ctx_->tour_presets_enable = 1;
  ctx_->tour_start_preset = 60;
  ctx_->tour_stop_preset = 61;
  ctx_->limit_presets = 1;
  struct Case {
    int preset;
    uint8_t armed;
    int32_t limit;
  };
  // The cases run in order: 60 arms the idle tour, 61 disarms it, 93 arms it again, 249 sets the
  // preset limit mode to 1 and 250 clears it.
  const Case cases[] = {{60, 1, 0}, {61, 0, 0}, {93, 1, 0}, {249, 1, 1}, {250, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_PRESET_CALL, static_cast<uint8_t>(c.preset))),
                ElementsAre("285:" + std::to_string(c.preset) + ":2", "213:0", "214:0"));
    EXPECT_EQ(ctx_->idle_tour_armed, c.armed);
    EXPECT_EQ(Value(CAM_ITEM_PRESET_LIMIT_MODE), c.limit);
  }
  // 250 has cleared the limit mode last, so the file must hold 0.
  EXPECT_EQ(Stored("preset limit mode"), "0");
}

// ---- settings by id, video format, menu mode, factory defaults ------------------------

TEST_F(CamSystem, ItemInfoOfThePanTiltWordsFollowsTheMounting) {
  // The value word packs pan in the high half and tilt in the low half: -100 is 0xFF9C and 200 is
  // 0x00C8, which gives 0xFF9C00C8.
  ctx_->pan_pos = -100;
  ctx_->tilt_pos = 200;
  struct Case {
    int32_t mount;
    uint32_t min, max;
  };
  // The range words differ by mount mode while the value word stays the same, so the mounting
  // changes only the limits.
  for (const Case& c : {Case{0, 0xBD98F448u, 0x42682328u}, Case{1, 0xBD980BB8u, 0x4268DCD8u}}) {
    SCOPED_TRACE(c.mount);
    Set(CAM_ITEM_MOUNT_MODE, c.mount);
    cam_item_info info = {};
    info.id = 197;
    ASSERT_EQ(cam_get_item_info(&info), 0);
    EXPECT_EQ(static_cast<uint32_t>(info.value), 0xFF9C00C8u);
    EXPECT_EQ(static_cast<uint32_t>(info.min), c.min);
    EXPECT_EQ(static_cast<uint32_t>(info.max), c.max);
    // The step is 1 in both halves.
    EXPECT_EQ(info.step, 0x00010001);
  }
  cam_item_info info = {};
  info.id = 198;
  ASSERT_EQ(cam_get_item_info(&info), 0);
  // Id 198 packs 7 into both halves of its maximum and 5 into both halves of its default. An
  // unknown id such as 5000 returns -1.
  EXPECT_EQ(info.max, 0x00070007);
  EXPECT_EQ(info.def, 0x00050005);
  info.id = 5000;
  EXPECT_EQ(cam_get_item_info(&info), -1);
}

TEST_F(CamSystem, SetItemInfoChangesRangesButNotTheFixedWords) {
  // The three packed-word ids refuse any new range and keep their packed maximum, 458759 being
  // 0x00070007.
  for (int32_t id : {196, 197, 198}) {
    cam_item_info info = {id, 1, 0, 3, 1, 2};
    EXPECT_EQ(cam_set_item_info(&info), -1);
  }
  EXPECT_EQ(Item(CAM_ITEM_PAN_TILT_DIR_VAR)->max, 458759);
  // A value outside the new range: the new default is stored (state 0).
  cam_item_info info = {214, 40, 5, 20, 1, 12};  // Cruise Parking Time
  // 40 lies outside the new range of 5 to 20, so the new default of 12 is stored instead. Outside
  // the running state nothing is saved.
  EXPECT_EQ(cam_set_item_info(&info), 0);
  EXPECT_EQ(Value(CAM_ITEM_CRUISE_PARKING_TIME), 12);
  EXPECT_EQ(option_item_get_max(Item(CAM_ITEM_CRUISE_PARKING_TIME)), 20);
  // Running: the value goes through the setting's handler and is saved.
  ctx_->state = CAM_STATE_NORMAL;
  // Now that the camera is running, a value inside the range goes through the setting's handler,
  // which saves it.
  info = {214, 15, 5, 20, 1, 12};
  EXPECT_EQ(cam_set_item_info(&info), 0);
  EXPECT_EQ(Stored("cruise parking time"), "15");
}

TEST_F(CamSystem, SettingsByIdGoThroughTheirHandlers) {
  struct Case {
    const char* name;
    int32_t id, value;
    std::vector<std::string> frames;  // 290 with the result's low byte
  };
  // The cases run in order under VISCA. -1 has 0xFF as its low byte, so 255 marks a refusal.
  // Notices come before the 290 answer, and a refused value sends no notice.
  const Case cases[] = {
      {"Power Mode 2 refused", 0, 2, {"290:0:255"}},
      {"Address 8 refused under VISCA", 2, 8, {"290:0:255"}},
      {"Address 5 announced", 2, 5, {"288:1:5", "290:0:0"}},
      {"Protocol 9 refused", 3, 9, {"290:0:255"}},
      {"Baudrate 38400 announced", 4, 5, {"288:0:5", "290:0:0"}},
      {"Mount Mode 2 refused: no notice", 5, 2, {"290:0:255"}},
      {"Mount Mode announces", 5, 1, {"288:3:1", "290:0:0"}},
      {"Smart Mode refused", 211, 7, {"290:0:255"}},
      {"Video Format switches", 7, 9, {"287:9:0", "287:9:1", "290:0:0"}},
      {"Camera Model without a module", 18, 4, {"290:0:255"}},
      {"Camera Model 17", 18, 17, {"290:0:0"}},
      {"unknown id", 9999, 1, {"290:0:255"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Run(CAM_STATE_NORMAL, SetItem(c.id, c.value)), ElementsAreArray(c.frames));
  }
  // The accepted model 17 reaches both the file and the module, and the address and baud rate
  // reach the ports.
  EXPECT_EQ(Stored("camera model"), "17");
  EXPECT_EQ(ctx_->module->id[1], 17);
  EXPECT_EQ(Stored("address"), "5");
  EXPECT_EQ(ctx_->rs232.address, 5);
  EXPECT_EQ(ctx_->rs485.baud, 38400);
  // A refused power value leaves the camera on, as its inquiry says.
  Run(CAM_STATE_NORMAL, SetItem(0, 2));
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_INQ_POWER)), ElementsAre("223:1"));
  // Socket Size from the menu: a refused size saves nothing.
  EXPECT_EQ(cam_set_socket_size(ctx_, 9), -1);
  EXPECT_EQ(Value(CAM_ITEM_SOCKET_SIZE), 1);
  EXPECT_EQ(cam_set_socket_size(ctx_, 2), 0);
  EXPECT_EQ(Stored("socket size"), "2");
}

// A save that cannot write conf.ini (disk full) is the answer's error; the
// value took effect and is written once the disk takes it again.
TEST_F(CamSystem, AFailedSaveIsAnErrorAndWrittenAgainLater) {
  struct Case {
    const char* name;
    cam_msg msg;
    std::vector<std::string> frames;
    const char* key;
    const char* stored;
  };
  // Notices still go out because the value took effect in memory; only the answer turns into an
  // error. Sharpness has no expected text, so the final check only requires its stored value to
  // change.
  const Case cases[] = {
      {"address", HostMsg(CAM_MSG_ADDRESS, 5), {"288:1:5", "218:14"}, "address", "5"},
      {"mount mode", HostMsg(CAM_MSG_MOUNT_MODE, 1), {"288:3:1", "218:14"}, "mount mode", "1"},
      {"smart mode", HostMsg(CAM_MSG_SMART_MODE, 2), {"288:109:2", "218:14"}, "smart mode", "2"},
      {"display info", HostMsg(CAM_MSG_DISPLAY_INFO, 1), kError14, "display info", "1"},
      {"serial number", Word(CAM_MSG_SERIAL_NUMBER, 77), kError14, "ptz serial no", "77"},
      {"sharpness", HostMsg(CAM_MSG_SHARPNESS_UP), kError14, "sharpness", ""},
      {"baud rate by id", SetItem(4, 2), {"288:0:2", "290:0:255"}, "baudrate", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every durable step fails with ENOSPC, so conf.ini must keep its earlier value.
    PtzDurableSetFailHook([](const std::string&, PtzDurableStep) { return ENOSPC; });
    std::string before = Stored(c.key);
    EXPECT_THAT(Run(CAM_STATE_NORMAL, c.msg), ElementsAreArray(c.frames));
    EXPECT_EQ(Stored(c.key), before);
    PtzDurableSetFailHook(nullptr);
    // Once the hook is cleared, a flush writes the pending values without any further command.
    ASSERT_EQ(option_set_flush(&ctx_->options), 0);
    if (*c.stored != 0) {
      EXPECT_EQ(Stored(c.key), c.stored);
    }
    EXPECT_NE(Stored(c.key), before);
  }
}

// On the running camera the retry needs no further command.
TEST_F(CamSystem, TheRunningCameraWritesAFailedSaveAgainByItself) {
  StartMenu();
  PtzDurableSetFailHook([](const std::string&, PtzDurableStep) { return ENOSPC; });
  // Id 5 is Mount Mode. Set by id through the sync call, it returns -1 when the save fails.
  cam_item_value mount = {5, 1};
  EXPECT_EQ(cam_sync_set_item_value(&mount), -1);
  EXPECT_EQ(Stored("mount mode"), "0");
  PtzDurableSetFailHook(nullptr);
  // The toolkit's 20 ms ticks, by hand: the action poll runs every second
  // tick and tries the write about once a second.
  for (int i = 0; i < 2000 && Stored("mount mode") != "1"; ++i) {
    ui_tick_handler();
    usleep(1000);
  }
  EXPECT_EQ(Stored("mount mode"), "1");
}

TEST_F(CamSystem, SystemResetByIdRebootsOnlyFor255) {
  int reboots = 0;
  PtzSetRebootHandler([&reboots] { reboots++; });
  ctx_->state = CAM_STATE_NORMAL;
  // For id 213, only the value 255 reboots; 0 returns 0 without one.
  EXPECT_EQ(cam_set_item_value(213, 0), 0);
  EXPECT_EQ(reboots, 0);
  EXPECT_EQ(cam_set_item_value(213, 255), 0);
  EXPECT_EQ(reboots, 1);
}

TEST_F(CamSystem, VideoFormatNoticesFrameTheSwitch) {
  Set(CAM_ITEM_VIDEO_FORMAT, 8);
  // Asking for the format that is already set sends no notices and sets nothing on the host.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_VIDEO_FORMAT, 8)), ElementsAreArray(kDone));
  EXPECT_THAT(SetIds(), IsEmpty());
  // The camera gets the new format between the two notices.
  std::vector<std::vector<int32_t>> at_notice;
  TestHost::Get().Reset();
  // Records the control sets made so far each time a frame goes out, so the list can show what the
  // camera had received when each notice was sent.
  TestHost::Get().on_output = [this, &at_notice] { at_notice.push_back(SetIds()); };
  ctx_->state = CAM_STATE_NORMAL;
  cam_msg m = HostMsg(CAM_MSG_VIDEO_FORMAT, 0);
  cam_handle_message(&m, nullptr);
  EXPECT_THAT(TestHost::Get().Frames(), ElementsAre("287:0:0", "287:0:1", "213:0", "214:0"));
  ASSERT_GE(at_notice.size(), 2u);
  EXPECT_THAT(at_notice[0], IsEmpty());
  EXPECT_THAT(at_notice[1], ElementsAre(kSystemContrl, 7));  // saved, then applied
  // A format of 30 is refused. Format 8 counts as a 50 Hz format.
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_VIDEO_FORMAT, 30)), ElementsAreArray(kError14));
  EXPECT_EQ(cam_video_format_is_50hz(8), 1);
}

TEST_F(CamSystem, MenuModeStopsMotionAndOpensTheMenuOnlyWhenRunning) {
  // From standby, both the message and the direct call refuse to open the menu, and Menu Mode
  // stays 0.
  EXPECT_THAT(Run(CAM_STATE_STANDBY, HostMsg(CAM_MSG_MENU, 1)), ElementsAreArray(kError14));
  ctx_->state = CAM_STATE_STANDBY;
  EXPECT_EQ(cam_set_menu_mode(ctx_, 1), -1);
  EXPECT_EQ(Value(CAM_ITEM_MENU_MODE), 0);
  // Freeze is turned on first to show that opening the menu turns it off.
  Set(CAM_ITEM_FREEZE_MODE, 1);
  EXPECT_THAT(Run(CAM_STATE_NORMAL, HostMsg(CAM_MSG_MENU, 1)), ElementsAreArray(kDone));
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_MENU);
  EXPECT_EQ(Value(CAM_ITEM_FREEZE_MODE), 0);
  // The zoom stopped (Zoom Dir Var), freeze off, then Menu Mode applied.
  EXPECT_THAT(SetIds(), ElementsAre(196, 130, 1));
  // The toggle from the menu state closes the menu and sets Menu Mode back to 0.
  EXPECT_THAT(Run(CAM_STATE_MENU, HostMsg(CAM_MSG_MENU_TOGGLE)), ElementsAreArray(kDone));
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
  EXPECT_EQ(Value(CAM_ITEM_MENU_MODE), 0);
}

TEST_F(CamSystem, FactoryDefaultWritesConfOnceDeletesPresetsAndReappliesEverything) {
  // Each value is saved as well as set, so the reset has something in the file to overwrite.
  const std::pair<int, int32_t> changed[] = {
      {CAM_ITEM_SHARPNESS, 3}, {CAM_ITEM_DISPLAY_INFO, 1}, {CAM_ITEM_MOUNT_MODE, 1}, {CAM_ITEM_ADDRESS, 4}};
  for (auto [index, value] : changed) {
    Set(index, value);
    option_item_save(Item(index));
  }
  const int32_t sharpness = option_item_get_default(Item(CAM_ITEM_SHARPNESS));
  TestHost::Get().Reset();
  IniWrites();
  ctx_->state = CAM_STATE_NORMAL;
  // Id 19 with value 1 is the factory default. It must rewrite conf.ini in one batch.
  EXPECT_EQ(cam_set_item_value(19, 1), 0);
  EXPECT_EQ(IniWrites(), 1);
  // Reset announced first; nothing reaches the camera but the file's
  // System Contrl notes until the re-apply (Power Mode first); the reset's
  // end last.
  std::vector<int32_t> ids = SetIds();
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(ids.front(), 19);
  // The search starts after the first id, because the re-apply begins with Power Mode, whose id is
  // 0. Every set before it must be the save note, and there must be at least one.
  auto reapply = std::find(ids.begin() + 1, ids.end(), 0);
  ASSERT_NE(reapply, ids.end());
  EXPECT_GT(reapply - ids.begin(), 1);
  EXPECT_TRUE(std::all_of(ids.begin() + 1, reapply, [](int32_t id) { return id == kSystemContrl; }));
  EXPECT_EQ(ids.back(), 19);
  // The last set, id 19, has the value 0.
  EXPECT_EQ(TestHost::Get().Calls().back().value, 0);
  EXPECT_EQ(Value(CAM_ITEM_SHARPNESS), sharpness);
  EXPECT_EQ(Stored("sharpness"), std::to_string(sharpness));
  EXPECT_EQ(Stored("display info"), "0");
  // Without the flip feature the mounting stays; the address is never reset.
  EXPECT_EQ(Stored("mount mode"), "1");
  EXPECT_EQ(Stored("address"), "4");
}

TEST_F(CamSystem, AdvancedFactoryDefaultAlsoResetsSpeedsAndSockets) {
  Set(CAM_ITEM_MAX_SPEED_DRIVE_PAN, 500);
  Set(CAM_ITEM_SOCKET_SIZE, 3);
  option_item_save(Item(CAM_ITEM_SOCKET_SIZE));
  TestHost::Get().Reset();
  IniWrites();
  ctx_->state = CAM_STATE_NORMAL;
  EXPECT_EQ(cam_factory_default_advanced(ctx_), 0);
  // Sets the speeds and socket size of its own and then runs the factory default, so there are two
  // writes. Ids 20 begin and end the sets sent to the host.
  EXPECT_EQ(IniWrites(), 2);  // its own batch and the factory default's
  EXPECT_EQ(Value(CAM_ITEM_MAX_SPEED_DRIVE_PAN), option_item_get_default(Item(CAM_ITEM_MAX_SPEED_DRIVE_PAN)));
  EXPECT_EQ(Stored("socket size"), "1");
  EXPECT_EQ(ctx_->rs232.socket_count, 1);
  std::vector<int32_t> ids = SetIds();
  EXPECT_EQ(ids.front(), 20);
  EXPECT_EQ(ids.back(), 20);
}

}  // namespace
