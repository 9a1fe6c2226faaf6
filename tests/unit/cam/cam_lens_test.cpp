// Lens handlers: each zoom, focus and digital-zoom message in, the drive and
// position words the host gets out, and the replies.
#include <gmock/gmock.h>

#include "cam_handler_fixture.h"
#include "src/cam_lens.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Uses the handler fixture as it is: Run, Controls, Set and Stored.
class CamLens : public CamHandlerTest {};

// Each case sets focus mode and PTZ Trig AF before running, because focus handlers refuse in auto
// and zoom moves may switch focus to auto first.
TEST_F(CamLens, EachMessageWritesItsWord) {
  struct Case {
    const char* name;
    int focus_mode;  // 1 auto, 0 manual
    int trig_af;
    cam_msg msg;
    std::vector<std::string> controls;
    std::vector<std::string> frames;
  };
  // Drive-word examples: tele is 1<<8 | 0x200 | 8-1 = 0x307 and wide is 0x207. Speeds outside 1..8
  // are clamped. Zoom positions up to 31424 are accepted; 31425 is refused with no control call. A
  // direct zoom at speed 5 goes to id 240 as (5-1)<<16 | position, while speed 8 uses the plain
  // position on id 195. Focus drives default to speed 3, so far is 0x302 and near is 0x202.
  const Case cases[] = {
      // Zoom: drive word direction << 8 | 0x200 | speed - 1 on id 196.
      {"zoom stop", 1, 0, Msg(CAM_MSG_ZOOM_STOP), {Word(196, 0)}, kDone},
      {"zoom tele at Zoom Speed 8", 1, 0, Msg(CAM_MSG_ZOOM_DRIVE, {1}), {Word(196, 0x307)}, kDone},
      {"zoom wide at Zoom Speed 8", 1, 0, Msg(CAM_MSG_ZOOM_DRIVE, {0}), {Word(196, 0x207)}, kDone},
      {"zoom speed 0 goes as 1", 1, 0, Msg(CAM_MSG_ZOOM_DRIVE_SPEED, {0, 0}), {Word(196, 0x200)}, kDone},
      {"zoom speed 12 goes as 8", 1, 0, Msg(CAM_MSG_ZOOM_DRIVE_SPEED, {1, 12}), {Word(196, 0x307)}, kDone},
      {"zoom tele speed 3", 1, 0, Msg(CAM_MSG_ZOOM_DRIVE_SPEED, {1, 3}), {Word(196, 0x302)}, kDone},
      {"PTZ Trig AF: a zoom move switches focus to auto first", 0, 1, Msg(CAM_MSG_ZOOM_DRIVE, {1}),
       {Word(71, 1), Word(196, 0x307)}, kDone},
      {"PTZ Trig AF: a zoom stop leaves focus alone", 0, 1, Msg(CAM_MSG_ZOOM_STOP), {Word(196, 0)}, kDone},
      // Positions.
      {"zoom direct to the end with PTZ Trig AF", 0, 1, Msg16(CAM_MSG_ZOOM_DIRECT, 0, 31424),
       {Word(71, 1), Word(195, 31424)}, kDone},
      {"zoom direct, second code", 1, 0, Msg16(CAM_MSG_ZOOM_DIRECT_ALT, 0, 1000), {Word(195, 1000)}, kDone},
      {"zoom direct past the end refused", 1, 0, Msg16(CAM_MSG_ZOOM_DIRECT, 0, 31425), {}, kError},
      {"zoom direct at speed 8: Zoom Position", 1, 0, Msg16(CAM_MSG_ZOOM_DIRECT_SPEED, 2, 1000, {8}),
       {Word(195, 1000)}, kDone},
      {"zoom direct at speed 5: Zoom Position Var", 1, 0, Msg16(CAM_MSG_ZOOM_DIRECT_SPEED, 2, 1000, {5}),
       {Word(240, 4 << 16 | 1000)}, kDone},
      {"zoom direct at speed 0 goes as 1", 1, 0, Msg16(CAM_MSG_ZOOM_DIRECT_SPEED, 2, 1000, {0}),
       {Word(240, 1000)}, kDone},
      {"zoom direct at speed 5 past the end refused", 1, 0, Msg16(CAM_MSG_ZOOM_DIRECT_SPEED, 2, 40000, {5}), {},
       kError},
      {"zoom and focus direct: focus manual, then both", 1, 0,
       [] {
         // Zoom goes at offset 0 and focus at offset 2. The apply packs them as zoom<<16 | focus:
         // 0x1000<<16 | 0x0200 = 0x10000200.
         cam_msg m = Msg16(CAM_MSG_ZOOM_FOCUS_DIRECT, 0, 0x1000);
         codec_put16(&m, 2, 0x0200);
         return m;
       }(),
       {Word(71, 0), Word(207, 0x10000200)}, kDone},
      // Digital zoom.
      {"digital zoom mode applied but answered not supported", 1, 0, Msg(CAM_MSG_DZOOM_MODE, {0}), {Word(76, 0)},
       kError},
      {"digital zoom limit", 1, 0, Msg(CAM_MSG_DZOOM_LIMIT, {4}), {Word(77, 4)}, kDone},
      {"digital zoom limit 13 refused", 1, 0, Msg(CAM_MSG_DZOOM_LIMIT, {13}), {}, kError},
      // Focus: refused in auto, drive word on id 202 at Focus Speed 3.
      {"focus stop in auto: nothing written", 1, 0, Msg(CAM_MSG_FOCUS_STOP), {}, kError},
      {"focus stop in manual", 0, 0, Msg(CAM_MSG_FOCUS_STOP), {Word(202, 0)}, kDone},
      {"focus far in auto", 1, 0, Msg(CAM_MSG_FOCUS_DRIVE, {1}), {}, kError},
      {"focus far at Focus Speed 3", 0, 0, Msg(CAM_MSG_FOCUS_DRIVE, {1}), {Word(202, 0x302)}, kDone},
      {"focus near at speed 12 goes as 8", 0, 0, Msg(CAM_MSG_FOCUS_DRIVE_SPEED, {0, 12}), {Word(202, 0x207)}, kDone},
      {"focus near at speed in auto", 1, 0, Msg(CAM_MSG_FOCUS_DRIVE_SPEED, {0, 2}), {}, kError},
      {"focus direct in manual", 0, 0, Msg16(CAM_MSG_FOCUS_DIRECT, 0, 300), {Word(205, 300)}, kDone},
      {"focus direct in auto", 1, 0, Msg16(CAM_MSG_FOCUS_DIRECT, 0, 300), {}, kError},
      {"manual focus drive: manual, then the drive", 1, 0, Msg(CAM_MSG_FOCUS_MANUAL_DRIVE, {0}),
       {Word(71, 0), Word(202, 0x202)}, kDone},
      {"focus mode manual", 1, 0, Msg(CAM_MSG_FOCUS_MODE, {0}), {Word(71, 0)}, kDone},
      {"focus mode 2 refused", 1, 0, Msg(CAM_MSG_FOCUS_MODE, {2}), {}, kError},
      {"focus toggle from auto", 1, 0, Msg(CAM_MSG_FOCUS_TOGGLE), {Word(71, 0)}, kDone},
      {"focus toggle from manual", 0, 0, Msg(CAM_MSG_FOCUS_TOGGLE), {Word(71, 1)}, kDone},
      {"focus one push in manual", 0, 0, Msg(CAM_MSG_FOCUS_ONE_PUSH), {Word(206, 1)}, kDone},
      {"focus one push in auto", 1, 0, Msg(CAM_MSG_FOCUS_ONE_PUSH), {}, kError},
      // Focus settings the camera keeps without saving.
      {"near limit 1M", 1, 0, Msg16(CAM_MSG_FOCUS_NEAR_LIMIT, 0, 8), {Word(73, 8)}, kDone},
      {"near limit not a row refused", 1, 0, Msg16(CAM_MSG_FOCUS_NEAR_LIMIT, 0, 7), {}, kError},
      {"AF sensitivity", 1, 0, Msg(CAM_MSG_AF_SENSITIVITY, {2}), {Word(78, 2)}, kDone},
      {"AF sensitivity 3 refused", 1, 0, Msg(CAM_MSG_AF_SENSITIVITY, {3}), {}, kError},
      {"AF mode zoom trigger", 1, 0, Msg(CAM_MSG_AF_MODE, {2}), {Word(79, 2)}, kDone},
      {"AF mode 1 refused", 1, 0, Msg(CAM_MSG_AF_MODE, {1}), {}, kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Syncing both items every time keeps one case's changes, such as a toggle or the switch to
    // auto, from reaching the next case.
    Set(CAM_ITEM_FOCUS_MODE, c.focus_mode);
    Set(CAM_ITEM_PTZ_TRIG_AF, c.trig_af);
    // Run resets the host record, so Controls() sees only this case's calls.
    EXPECT_THAT(Run(c.msg), ElementsAreArray(c.frames));
    EXPECT_THAT(Controls(), ElementsAreArray(c.controls));
  }
}

// The zoom under PTZ Trig AF turns focus from manual to auto, and the near limit changes to 4.
// Both take effect in memory only: no 208=5 save appears, and conf.ini keeps its earlier values.
// The ASSERT_NE keeps the focus mode comparison from matching two -1000s.
TEST_F(CamLens, FocusAndFocusSettingsAreNotSaved) {
  Set(CAM_ITEM_FOCUS_MODE, 0);
  Set(CAM_ITEM_PTZ_TRIG_AF, 1);
  int32_t stored_mode = Stored(CAM_ITEM_FOCUS_MODE);
  int32_t stored_limit = Stored(CAM_ITEM_FOCUS_NEAR_LIMIT);
  ASSERT_NE(stored_mode, -1000);
  EXPECT_THAT(Run(Msg16(CAM_MSG_ZOOM_DIRECT, 0, 31424)), ElementsAreArray(kDone));
  EXPECT_EQ(Value(CAM_ITEM_FOCUS_MODE), 1);
  EXPECT_THAT(Run(Msg16(CAM_MSG_FOCUS_NEAR_LIMIT, 0, 4)), ElementsAreArray(kDone));
  EXPECT_EQ(Value(CAM_ITEM_FOCUS_NEAR_LIMIT), 4);
  EXPECT_THAT(Controls(), Not(Contains(kSaved)));
  EXPECT_EQ(Stored(CAM_ITEM_FOCUS_MODE), stored_mode);
  EXPECT_EQ(Stored(CAM_ITEM_FOCUS_NEAR_LIMIT), stored_limit);
}

// With every control call failing at -5, each message gives the error reply.
TEST_F(CamLens, AHostErrorOfTheApplyIsTheErrorReply) {
  Set(CAM_ITEM_FOCUS_MODE, 0);
  Set(CAM_ITEM_PTZ_TRIG_AF, 0);
  host_result_ = -5;
  for (cam_msg m : {Msg(CAM_MSG_ZOOM_DRIVE, {1}), Msg16(CAM_MSG_ZOOM_DIRECT, 0, 10), Msg(CAM_MSG_FOCUS_STOP),
                    Msg16(CAM_MSG_ZOOM_FOCUS_DIRECT, 0, 10)}) {
    SCOPED_TRACE(m.code);
    // Focus is put back to manual each time, so focus stop gets past its auto-mode refusal and the
    // error comes from the host.
    Set(CAM_ITEM_FOCUS_MODE, 0);
    EXPECT_THAT(Run(m), ElementsAreArray(kError));
  }
}

// Position inquiries read the host (get 195, get 205) and answer host_value_. The frame shows only
// payload byte 0: 0x34, or 52, the low byte of 0x1234. The full 16 bits are checked in reply_.
// Settings inquiries answer the stored values with no host call, and the digital zoom mode and
// position answer 1 and 0.
TEST_F(CamLens, InquiriesAnswerTheSettingsAndTheHostsPositions) {
  Set(CAM_ITEM_FOCUS_MODE, 0);
  Set(CAM_ITEM_FOCUS_NEAR_LIMIT, 21);
  Set(CAM_ITEM_AF_SENSITIVITY, 1);
  Set(CAM_ITEM_AF_MODE, 2);
  Set(CAM_ITEM_DZOOM_LIMIT, 12);
  struct Case {
    int code;
    std::vector<std::string> frames;
    uint16_t word;  // the answer as 16 bits
    std::vector<std::string> controls;
  };
  host_value_ = 0x1234;
  const Case cases[] = {
      {CAM_INQ_ZOOM_POSITION, {"224:52"}, 0x1234, {"get 195"}},
      {CAM_INQ_DZOOM_MODE, {"225:1"}, 1, {}},
      {CAM_INQ_DZOOM_LIMIT, {"227:12"}, 12, {}},
      {CAM_INQ_DZOOM_POSITION, {"226:0"}, 0, {}},
      {CAM_INQ_FOCUS_MODE, {"228:0"}, 0, {}},
      {CAM_INQ_FOCUS_POSITION, {"229:52"}, 0x1234, {"get 205"}},
      {CAM_INQ_FOCUS_NEAR_LIMIT, {"230:21"}, 21, {}},
      {CAM_INQ_AF_SENSITIVITY, {"231:1"}, 1, {}},
      {CAM_INQ_AF_MODE, {"232:2"}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_THAT(Run(Msg(c.code)), ElementsAreArray(c.frames));
    EXPECT_EQ(codec_get16(&reply_, 0), c.word);
    EXPECT_THAT(Controls(), ElementsAreArray(c.controls));
  }
}

// A failed host read gives the error reply. With the digital zoom items disabled, their inquiries
// and the mode set are refused before any control call. Controls() covers only the last Run.
TEST_F(CamLens, PositionReadsAndDigitalZoomFailAsErrors) {
  // A failed read of the host is no answer.
  host_result_ = -1;
  EXPECT_THAT(Run(Msg(CAM_INQ_ZOOM_POSITION)), ElementsAreArray(kError));
  EXPECT_THAT(Run(Msg(CAM_INQ_FOCUS_POSITION)), ElementsAreArray(kError));
  host_result_ = 0;
  // A camera without digital zoom answers neither its mode nor its limit.
  option_item_enable(cam_item(ctx_, CAM_ITEM_DZOOM_MODE), 0);
  option_item_enable(cam_item(ctx_, CAM_ITEM_DZOOM_LIMIT), 0);
  EXPECT_THAT(Run(Msg(CAM_INQ_DZOOM_MODE)), ElementsAreArray(kError));
  EXPECT_THAT(Run(Msg(CAM_INQ_DZOOM_LIMIT)), ElementsAreArray(kError));
  EXPECT_THAT(Run(Msg(CAM_MSG_DZOOM_MODE, {1})), ElementsAreArray(kError));
  EXPECT_THAT(Controls(), IsEmpty());
}

TEST_F(CamLens, ReadingsForToursAndTargetsFillTheirOutputOnlyOnSuccess) {
  // The moving readers return the host's value as it is.
  TestHost::Get().get_value = 1;
  int moving = -1;
  EXPECT_EQ(cam_get_zoom_moving(ctx_, &moving), 0);
  EXPECT_EQ(moving, 1);
  TestHost::Get().get_value = 0;
  EXPECT_EQ(cam_get_focus_moving(ctx_, &moving), 0);
  EXPECT_EQ(moving, 0);
  // The combined reading splits the high half into zoom and the low half into focus, the same
  // packing as the zoom and focus direct apply.
  TestHost::Get().get_value = 0x10000200;
  uint16_t zoom = 0, focus = 0;
  EXPECT_EQ(cam_get_zoom_focus_position(ctx_, &zoom, &focus), 0);
  EXPECT_EQ(zoom, 0x1000);
  EXPECT_EQ(focus, 0x0200);
  // When the control call fails, the reader returns -1 and leaves its output untouched.
  TestHost::Get().control_result = -1;
  moving = -1;
  EXPECT_EQ(cam_get_zoom_moving(ctx_, &moving), -1);
  EXPECT_EQ(moving, -1);
  // The record of presets and motion targets.
  TestHost::Get().Reset();
  // The first value, 3, goes into the upper half as 2, as speed 5 became 4 above, and 2000 fills
  // the lower half.
  cam_zoom_goto_rec rec = {3, 0, 2000};
  EXPECT_EQ(cam_zoom_goto_record(ctx_, &rec), 0);
  EXPECT_THAT(Controls(), ElementsAre(Word(240, 2 << 16 | 2000)));
}

}  // namespace
