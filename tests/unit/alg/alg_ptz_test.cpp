// Camera moves of the tracking link: the library's PTZ requests and the
// message-queue form, as the VISCA frames they send to the camera service,
// and the position queries with and without the service's answer.
#include <gtest/gtest.h>

#include <chrono>

#include "app/alg_link.h"
#include "mcu/mcu_fixture.h"

namespace {

// One case of the library's PTZ callback: the device type goes into ctx before the call, kind and
// request are passed as they stand, and frames lists the VISCA frames expected in order, with an
// empty list meaning nothing reaches the camera.
struct AlgPtzRow {
  const char* what;
  int deviceType;
  int kind;
  _ALG_PTZ_CONTROL_SPARAM_S_ request;  // preset, pan, tilt, zoom, pan/tilt/zoom speed
  std::vector<std::string> frames;
};

// Worked example from the absolute rows: pan 0x123 becomes the nibbles 00 01 02 03, tilt -2 is
// taken as 0xFFFE and becomes 0F 0F 0F 0E, and zoom 0x4000 becomes 04 00 00 00.
TEST_F(McuTest, LibraryRequestsBecomeCommandFrames) {
  const AlgPtzRow rows[] = {
      {"recall preset", 1, 0, {5, 0, 0, 0, 0, 0, 0}, {"81 01 04 3F 02 05 FF"}},
      {"store preset", 1, 1, {6, 0, 0, 0, 0, 0, 0}, {"81 01 04 3F 01 06 FF"}},
      {"clear preset", 1, 2, {7, 0, 0, 0, 0, 0, 0}, {"81 01 04 3F 00 07 FF"}},
      {"drive right, up, tele at z-1", 1, 3, {0, 0, 0, 0, 10, 9, 3}, {"81 01 06 01 0A 09 02 01 FF", "81 01 04 07 22 FF"}},
      {"drive left, down, wide", 1, 3, {0, 0, 0, 0, -10, -9, -1}, {"81 01 06 01 0A 09 01 02 FF", "81 01 04 07 30 FF"}},
      {"drive stop", 1, 3, {0, 0, 0, 0, 0, 0, 0}, {"81 01 06 01 00 00 03 03 FF", "81 01 04 07 00 FF"}},
      {"zoom drive: positive is wide", 1, 4, {0, 0, 0, 0, 0, 0, 3}, {"81 01 04 07 30 FF"}},
      {"zoom drive: negative is tele", 1, 4, {0, 0, 0, 0, 0, 0, -3}, {"81 01 04 07 20 FF"}},
      {"absolute on type 1: pan/tilt, then zoom", 1, 5, {0, 0x123, -2, 0x4000, 10, 9, 3},
       {"81 01 06 02 0A 09 00 01 02 03 0F 0F 0F 0E FF", "81 01 04 47 04 00 00 00 FF"}},
      {"absolute on type 2: one frame", 2, 5, {0, 0x123, -2, 0x4000, 10, 9, 3},
       {"81 01 06 02 0A 09 03 00 01 02 03 0F 0F 0F 0E 04 00 00 00 FF"}},
      {"zoom position", 1, 6, {0, 0, 0, 0x1234, 0, 0, 0}, {"81 01 04 47 01 02 03 04 FF"}},
      {"unknown kind", 1, 8, {1, 1, 1, 1, 1, 1, 1}, {}},
      {"a preset beyond a VISCA byte is refused", 1, 0, {300, 0, 0, 0, 0, 0, 0}, {}},
  };
  // Each row clears sent first, so Frames() shows only that row's output; the device type chosen
  // here is what splits kind 5 into two frames on type 1 and one joined frame on type 2.
  for (const AlgPtzRow& r : rows) {
    SCOPED_TRACE(r.what);
    ctx.s32DeviceType = r.deviceType;
    sent.clear();
    _ALG_PTZ_CONTROL_SPARAM_S_ request = r.request;
    _ALG_PTZ_CONTROL_GPARAM_S_ got = {};
    // The callback returns 0 even for an unknown kind or a preset of 300, so a refusal shows only
    // as an empty frame list.
    EXPECT_EQ(0, AlgPtzControlCB(r.kind, &request, &got));
    EXPECT_EQ(r.frames, Frames());
  }
}

// Same shape as AlgPtzRow for DoPtzCtrolCmd, but speeds are percents and a channel word comes
// last; the rows never set the device type.
struct QueueRow {
  const char* what;
  int kind;
  _EPTZ_CONTROL_SPARAM_S_ request;  // preset, pan, tilt, zoom, pan/tilt/zoom speed (percent), channel
  std::vector<std::string> frames;
};

// Scaling read from the rows: pan 100% is 0x18 (24) and 50% is 0x0C (12), while tilt 100% is 0x14
// (20) and 50% is 0x0A (10). Positive pan sends direction 01 here, where the library callback
// sends 02 for positive pan.
TEST_F(McuTest, QueueRequestsScalePercentSpeedsAndReversePan) {
  const QueueRow rows[] = {
      {"+50 pan is left at 12, -100 tilt down at 20, +3 zoom tele at 0", 3, {0, 0, 0, 0, 50, -100, 3, 0},
       {"81 01 06 01 0C 14 01 02 FF", "81 01 04 07 20 FF"}},
      {"-100 pan is right at 24, +50 tilt up at 10, -100 zoom wide at 7", 3, {0, 0, 0, 0, -100, 50, -100, 0},
       {"81 01 06 01 18 0A 02 01 FF", "81 01 04 07 37 FF"}},
      {"zoom only, same sense", 4, {0, 0, 0, 0, 0, 0, 60, 0}, {"81 01 04 07 24 FF"}},
      {"absolute with scaled speeds", 5, {0, 0x123, -2, 0x4000, 100, 100, 0, 0},
       {"81 01 06 02 18 14 00 01 02 03 0F 0F 0F 0E FF", "81 01 04 47 04 00 00 00 FF"}},
      {"auto focus", 8, {}, {"81 01 04 38 02 FF"}},
      {"manual focus", 9, {}, {"81 01 04 38 03 FF"}},
      {"focus position from the zoom word", 10, {0, 0, 0, 0x0ABC, 0, 0, 0, 0},
       {"81 01 04 38 03 FF", "81 01 04 48 00 0A 0B 0C FF"}},
      {"focus near", 11, {0, 0, 0, 0, 0, 0, 5, 0}, {"81 01 04 08 03 FF"}},
      {"focus far", 11, {0, 0, 0, 0, 0, 0, -5, 0}, {"81 01 04 08 02 FF"}},
      {"focus stop", 11, {}, {"81 01 04 08 00 FF"}},
      {"home", 28, {}, {"81 01 06 04 FF"}},
      {"unknown kind", 40, {1, 1, 1, 1, 1, 1, 1, 1}, {}},
  };
  for (const QueueRow& r : rows) {
    SCOPED_TRACE(r.what);
    sent.clear();
    _EPTZ_CONTROL_SPARAM_S_ request = r.request;
    int32_t got[3] = {};
    // Unknown kind 40 still returns 0 with no frames, as in the library form.
    EXPECT_EQ(0, DoPtzCtrolCmd(r.kind, &request, got));
    EXPECT_EQ(r.frames, Frames());
  }
}

// No answer hook is set, so the pan/tilt and zoom inquiries go out unanswered and the values come
// from the link's stored positions; focus is not filled, so it keeps its -1.
TEST_F(McuTest, PositionQueriesAnswerWhatTheLinkHolds) {
  link->s32PanPos.store(100);
  link->s32TiltPos.store(-20);
  link->s32ZoomPos.store(3000);
  _ALG_PTZ_CONTROL_SPARAM_S_ request = {};
  _ALG_PTZ_CONTROL_GPARAM_S_ pos = {-1, -1, -1, -1};
  EXPECT_EQ(0, AlgPtzControlCB(32, &request, &pos));
  EXPECT_EQ((std::vector<std::string>{"81 09 06 12 FF", "81 09 04 47 FF"}), Frames());
  EXPECT_EQ(100, pos.s32PanPos);
  EXPECT_EQ(-20, pos.s32TiltPos);
  EXPECT_EQ(3000, pos.s32ZoomPos);
  EXPECT_EQ(-1, pos.s32FocusPos);

  // The meeting form: words the kind does not answer are zeros, word 0 is
  // the library's.
  _ALG_PTZ_CONTROL_GPARAM_EX_S_ ex = {77, -1, -1, -1};
  // The second argument selects what is answered: 33 fills zoom from the link but leaves pan at 0,
  // 0 zeroes all three position words, and word 0 keeps the caller's 77 both times.
  EXPECT_EQ(0, AlgPtzControlExCB(0, 33, &request, &ex));
  EXPECT_EQ(77, ex.s32Word0);
  EXPECT_EQ(0, ex.s32PanPos);
  EXPECT_EQ(3000, ex.s32ZoomPos);
  ex = {77, -1, -1, -1};
  EXPECT_EQ(0, AlgPtzControlExCB(0, 0, &request, &ex));
  EXPECT_EQ(0, ex.s32PanPos);
  EXPECT_EQ(0, ex.s32TiltPos);
  EXPECT_EQ(0, ex.s32ZoomPos);

  // Relative moves of the queue form start from the positions read.
  sent.clear();
  // The fed reply carries pan nibbles 00 00 01 00 (0x10) and tilt 00 00 00 05 (5). Kind 29 adds
  // the request: 0x10+0x10=0x20 gives 00 00 02 00, and 5+(-3)=2 gives 00 00 00 02, sent at 50%
  // speeds 0C and 0A. got receives the positions read, not the targets.
  answer = [this](int, const std::string& f) {
    if (f == "81 09 06 12 FF") Feed("90 50 00 00 01 00 00 00 00 05 FF");
  };
  _EPTZ_CONTROL_SPARAM_S_ rel = {0, 0x10, -3, 0, 50, 50, 0, 0};
  int32_t got[3] = {};
  EXPECT_EQ(0, DoPtzCtrolCmd(29, &rel, got));
  EXPECT_EQ(0x10, got[0]);
  EXPECT_EQ(5, got[1]);
  EXPECT_EQ((std::vector<std::string>{"81 09 06 12 FF", "81 01 06 02 0C 0A 00 00 02 00 00 00 00 02 FF"}), Frames());
  sent.clear();
  rel = {0, 0, 0, 100, 0, 0, 0, 0};
  // The zoom inquiry gets no reply, so the relative zoom starts from the link's 3000:
  // 3000+100=3100=0xC1C, sent as 00 0C 01 0C, while got[2] reports the 3000 read.
  EXPECT_EQ(0, DoPtzCtrolCmd(30, &rel, got));
  EXPECT_EQ(3000, got[2]);
  EXPECT_EQ((std::vector<std::string>{"81 09 04 47 FF", "81 01 04 47 00 0C 01 0C FF"}), Frames());
  // Without an answer record nothing is written through a null pointer.
  EXPECT_EQ(0, DoPtzCtrolCmd(32, &rel, nullptr));
}

// Kind 34 asks for preset 5 and needs all sixteen digits: 00 01 02 03 gives pan 0x0123, 00 00 0F
// 0F gives tilt 0x00FF, 04 00 00 00 gives zoom 0x4000, and 00 0A 0B 0C gives focus 0x0ABC.
TEST_F(McuTest, PresetPositionNeedsItsSixteenDigitReplyInTime) {
  answer = [this](int, const std::string& f) {
    if (f == "81 09 0E 06 00 05 FF") Feed("90 50 00 01 02 03 00 00 0F 0F 04 00 00 00 00 0A 0B 0C FF");
  };
  _ALG_PTZ_CONTROL_SPARAM_S_ request = {5, 0, 0, 0, 0, 0, 0};
  _ALG_PTZ_CONTROL_GPARAM_S_ got = {};
  EXPECT_EQ(0, AlgPtzControlCB(34, &request, &got));
  EXPECT_EQ(0x0123, got.s32PanPos);
  EXPECT_EQ(0x00FF, got.s32TiltPos);
  EXPECT_EQ(0x4000, got.s32ZoomPos);
  EXPECT_EQ(0x0ABC, got.s32FocusPos);
  _EPTZ_CONTROL_SPARAM_S_ queued = {5, 0, 0, 0, 0, 0, 0, 0};
  int32_t three[3] = {};
  EXPECT_EQ(0, DoPtzCtrolCmd(34, &queued, three));
  EXPECT_EQ(0x4000, three[2]);

  // No answer: -1 after about 60 ms, the answer record untouched.
  answer = nullptr;
  got = {-1, -1, -1, -1};
  // With the hook removed, the wait must run out; the 55 to 1000 ms window checks that the timeout
  // is near 60 ms without depending on exact scheduling.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, AlgPtzControlCB(34, &request, &got));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 55);
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(-1, got.s32PanPos);
  EXPECT_EQ(-1, DoPtzCtrolCmd(34, &queued, three));
}

}  // namespace
