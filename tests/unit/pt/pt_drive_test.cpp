// Pan/tilt drive messages in, stepper journal and state out: the speed
// chain, the direction flips, the packed item drives and the moves in
// protocol codes with their inquiries.
#include "pt_fixture.h"
#include "menu/osd_zoom_ratio.h"
#include "src/pt_drive.h"

namespace {

cam_msg DriveMsg(int code, uint8_t act, uint8_t dir, int32_t speed) {
  cam_msg m = {};
  m.code = static_cast<int16_t>(code);
  cam_drive_axis a = {act, dir, speed};
  if (code == CAM_MSG_PAN_DRIVE || code == CAM_MSG_TILT_DRIVE) {
    *cam_msg_payload<cam_drive_axis>(&m) = a;
  } else {
    cam_ptz_drive_payload* p = cam_msg_payload<cam_ptz_drive_payload>(&m);
    p->pan = a;
    p->tilt = a;
  }
  return m;
}

// The message as the switch hands it over: protocol speeds, then the handler.
void Execute(cam_context* ctx, cam_msg* m) {
  cam_pt_protocol_speeds(ctx, m);
  switch (m->code) {
    case CAM_MSG_PAN_DRIVE:
      ASSERT_EQ(cam_pan_drive(ctx, cam_msg_payload<cam_drive_axis>(m)), 0);
      break;
    case CAM_MSG_TILT_DRIVE:
      ASSERT_EQ(cam_tilt_drive(ctx, cam_msg_payload<cam_drive_axis>(m)), 0);
      break;
    case CAM_MSG_PT_DRIVE:
      ASSERT_EQ(cam_pt_drive(ctx, cam_msg_payload<cam_pt_drive_payload>(m)), 0);
      break;
    case CAM_MSG_PTZ_DRIVE:
      ASSERT_EQ(cam_pt_zoom_drive(ctx, cam_msg_payload<cam_ptz_drive_payload>(m)), 0);
      break;
    default:
      FAIL() << m->code;
  }
}

TEST_F(PtTest, TheSpeedChainFromProtocolSpeedToDriverSteps) {
  Open();
  cam_cfg_target_speed_level(1);
  struct Row {
    const char* what;
    int code;
    int32_t speed;
    int maxLevel, level, ratio;
    int32_t zoom;
    uint32_t panSteps, tiltSteps;  // 0: that axis is not driven
  } rows[] = {
      {"pan speed 30 taken as 24", CAM_MSG_PAN_DRIVE, 30, 8, 8, 0, 0, 16000, 0},
      {"speed level 5", CAM_MSG_PAN_DRIVE, 24, 8, 5, 0, 0, 10000, 0},
      {"max speed level 4", CAM_MSG_PAN_DRIVE, 24, 4, 8, 0, 0, 8000, 0},
      {"speed 12", CAM_MSG_PAN_DRIVE, 12, 8, 8, 0, 0, 8000, 0},
      {"speed 0 still runs", CAM_MSG_PAN_DRIVE, 0, 8, 8, 0, 0, 10, 0},
      {"ratio on at 1x", CAM_MSG_PAN_DRIVE, 24, 8, 8, 1, 0, 16000, 0},
      {"ratio on at 5x", CAM_MSG_PAN_DRIVE, 24, 8, 8, 1, 8992, 3200, 0},
      {"tilt speed 20", CAM_MSG_TILT_DRIVE, 20, 8, 8, 0, 0, 0, 8000},
      {"tilt at level 5 and 5x", CAM_MSG_TILT_DRIVE, 20, 8, 5, 1, 8992, 0, 1000},
      {"pair", CAM_MSG_PT_DRIVE, 12, 8, 8, 0, 0, 8000, 4800},
      {"pair with zoom, 64 steps", CAM_MSG_PTZ_DRIVE, 32, 8, 8, 0, 0, 8000, 4000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Set(CAM_ITEM_PT_MAX_SPEED_LEVEL, r.maxLevel);
    Set(CAM_ITEM_PT_SPEED_LEVEL, r.level);
    Set(CAM_ITEM_RATIO_SPEED, r.ratio);
    TestHost::Get().get_value = r.zoom;
    cam_msg m = DriveMsg(r.code, 1, 1, r.speed);
    Execute(ctx_, &m);
    if (r.panSteps != 0) {
      EXPECT_EQ(State("pan").state, 3);
      EXPECT_EQ(State("pan").speed, r.panSteps);
    }
    if (r.tiltSteps != 0) {
      EXPECT_EQ(State("tlt").state, 3);
      EXPECT_EQ(State("tlt").speed, r.tiltSteps);
    }
    cam_msg stop = DriveMsg(r.code, 0, 0, 0);
    Execute(ctx_, &stop);
    EXPECT_EQ(State("pan").state, 0);
    EXPECT_EQ(State("tlt").state, 0);
  }
}

TEST_F(PtTest, DriveDirectionsFollowMountAndMirror) {
  Open();
  Set(CAM_ITEM_RATIO_SPEED, 0);
  struct Row {
    int mount, mirror, mirrorFeature;
    int panDriver, tiltDriver;  // direction at the driver for protocol direction 1
  } rows[] = {{0, 0, 1, 1, 0}, {1, 0, 1, 0, 1}, {1, 1, 1, 1, 1}, {0, 1, 1, 0, 0}, {1, 1, 0, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE("mount " + std::to_string(r.mount) + " mirror " + std::to_string(r.mirror) + " feature " +
                 std::to_string(r.mirrorFeature));
    Set(CAM_ITEM_MOUNT_MODE, r.mount);
    Set(CAM_ITEM_MIRROR_MODE, r.mirror);
    cam_cfg_mirror(r.mirrorFeature);
    cam_cfg_mirror_pan_reverse(1);
    cam_msg m = DriveMsg(CAM_MSG_PT_DRIVE, 1, 1, 10);
    Execute(ctx_, &m);
    EXPECT_EQ(State("pan").direction, r.panDriver);
    EXPECT_EQ(State("tlt").direction, r.tiltDriver);
    ASSERT_EQ(cam_pt_stop(ctx_), 0);
  }
}

TEST_F(PtTest, ItemDrivesAndRemoteDrives) {
  Open();
  Set(CAM_ITEM_RATIO_SPEED, 0);
  Set(CAM_ITEM_PT_SPEED_LEVEL, 8);
  // Pan act, direction 1, level byte 0: 1600 / 8 = 200 tenths; tilt act, level byte 7: 800.
  ASSERT_EQ(pt_drive_value(ctx_, (1 << 25) | (1 << 24) | (0 << 16) | (1 << 9) | 7), 0);
  EXPECT_EQ(State("pan").speed, 2000u);
  EXPECT_EQ(State("pan").direction, 1);
  EXPECT_EQ(State("tlt").speed, 8000u);
  EXPECT_EQ(State("tlt").direction, 1);  // tilt direction 0 reaches the driver as 1
  EXPECT_EQ(cam_item(ctx_, CAM_ITEM_PAN_TILT_DIR_VAR)->current, (1 << 25) | (1 << 24) | (1 << 9) | 7);
  // A level above the count is held at the count; no act stops the axis.
  ASSERT_EQ(pt_drive_value(ctx_, (1 << 25) | (0x20 << 16)), 0);
  EXPECT_EQ(State("pan").speed, 16000u);
  EXPECT_EQ(State("tlt").state, 0);
  ASSERT_EQ(cam_pt_stop(ctx_), 0);
  // Remote: the remote speeds, halved while the slow flag is set.
  ASSERT_EQ(cam_remote_pt_drive(ctx_, 1, 1, 0, 0), 0);
  EXPECT_EQ(State("pan").speed, 6000u);
  EXPECT_EQ(State("tlt").state, 0);
  ASSERT_EQ(cam_toggle_remote_slow_speed(ctx_), 0);
  ASSERT_EQ(cam_remote_pt_drive(ctx_, 1, 1, 1, 1), 0);
  EXPECT_EQ(State("pan").speed, 3000u);
  EXPECT_EQ(State("tlt").speed, 1500u);
  ASSERT_EQ(cam_stop_all_motion(ctx_), 0);
  EXPECT_EQ(pt_motor_get_busy(), 0);
}

TEST_F(PtTest, MovesInCodesArriveAndTheInquiryAnswersTheCodes) {
  Open();
  TestHost::Get().get_value = 1234;
  struct Row {
    const char* what;
    int kind;  // 103 absolute, 104 relative, 109 pan/tilt/zoom
    int32_t panCode, tiltCode, panSpeed, tiltSpeed;
    int32_t expectPan, expectTilt;  // codes answered once both stopped
    uint32_t panSteps, tiltSteps;   // speeds sent
  } rows[] = {
      // Series 0: index 24 of 24 at Max Speed Target Pan 1600, index 10 of 20 at 800.
      {"absolute", CAM_MSG_PT_ABSOLUTE, 1000, 100, 24, 10, 1000, 100, 16000, 4000},
      {"relative back", CAM_MSG_PT_RELATIVE, 0xFF38, 0xFFCE, 12, 20, 800, 50, 8000, 8000},
      // 109: speeds x 10 (tilt capped by Max Speed Target Tilt), matched: pan
      // 7777 steps at 50.0 units/s take 1554 ms, tilt's 347 steps are slowed to
      // 2.1 units/s to take as long.
      {"pan, tilt and zoom", CAM_MSG_PTZ_ABSOLUTE, 0xFEC0, 0, 50, 90, 0xFEC0, 0, 5000, 210},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int ret;
    if (r.kind == CAM_MSG_PTZ_ABSOLUTE) {
      cam_ptz_move_payload m = {{1, r.panSpeed, r.panCode}, {1, r.tiltSpeed, r.tiltCode}, {1, 8, 0x4000}};
      ret = cam_ptz_absolute_move(ctx_, &m);
    } else {
      cam_pt_move_payload m = {{1, r.panSpeed, r.panCode}, {1, r.tiltSpeed, r.tiltCode}};
      ret = r.kind == CAM_MSG_PT_ABSOLUTE ? cam_pt_absolute_move(ctx_, &m) : cam_pt_relative_move(ctx_, &m);
    }
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(State("pan").speed, r.panSteps);
    EXPECT_EQ(State("tlt").speed, r.tiltSteps);
    Advance(2000);
    EXPECT_EQ(pt_motor_get_busy(), 0);
    int32_t codes[2];
    ASSERT_EQ(cam_pt_position_inquiry(ctx_, codes), 0);
    EXPECT_EQ(codes[0], r.expectPan);
    EXPECT_EQ(codes[1], r.expectTilt);
  }
  cam_ptz_position p = {};
  ASSERT_EQ(cam_ptz_position_inquiry(ctx_, &p), 0);
  EXPECT_EQ(p.pan, 0xFEC0);
  EXPECT_EQ(p.zoom, 1234);
}

TEST_F(PtTest, MatchedPanTiltZoomMoveArrivesTogether) {
  Open();
  cam_ptz_move_payload m = {{1, 50, 300}, {1, 80, 100}, {1, 8, 0}};
  ASSERT_EQ(cam_ptz_absolute_move(ctx_, &m), 0);
  // Pan 2083 steps at 50.0 units/s: 416 ms; tilt's 694 steps at 80.0 units/s
  // would take 87 ms and are slowed to arrive with pan (within the rounding
  // of whole tenths of a unit).
  int panArrival = 0, tiltArrival = 0;
  for (int t = 1; t <= 1000 && (panArrival == 0 || tiltArrival == 0); t++) {
    Advance(1);
    int busy = pt_motor_get_busy();
    if (!(busy & 1) && panArrival == 0) panArrival = t;
    if (!(busy & 2) && tiltArrival == 0) tiltArrival = t;
  }
  EXPECT_NEAR(panArrival, 417, 2);
  EXPECT_NEAR(tiltArrival, panArrival, 8);
}

TEST_F(PtTest, FarCodesStopAtTheEndOfTravel) {
  Open();
  cam_pt_move_payload m = {{1, 24, 0x8000}, {1, 20, 0x7FFF}};
  ASSERT_EQ(cam_pt_absolute_move(ctx_, &m), 0);
  EXPECT_EQ(State("pan").target, 34000);  // the lower end, never wrapped round
  EXPECT_EQ(State("tlt").target, 24000);
}

TEST_F(PtTest, FailedReadsFailInquiriesAndRelativeMoves) {
  Open();
  std::string before = Journal("pan");
  PtzSimFind("/dev/tlt")->InjectFailure("ioctl:0x1", 5, 1);
  cam_pt_move_payload m = {{1, 24, 100}, {1, 20, 100}};
  EXPECT_EQ(cam_pt_relative_move(ctx_, &m), -1);
  EXPECT_EQ(Journal("pan").find("set cmd=4", before.size()), std::string::npos) << "moved without a position";
  PtzSimFind("/dev/pan")->InjectFailure("ioctl:0x1", 5, 1);
  int32_t codes[2] = {7, 7};
  EXPECT_EQ(cam_pt_position_inquiry(ctx_, codes), -1);
  EXPECT_EQ(codes[0], 7);
  TestHost::Get().control_result = -5;
  cam_ptz_position p = {};
  EXPECT_EQ(cam_ptz_position_inquiry(ctx_, &p), -5);
}

TEST_F(PtTest, PositionItemMovesInHundredthsFromTheCentre) {
  Open();
  int32_t value = (1050 << 16) | static_cast<uint16_t>(-2000);
  ASSERT_EQ(cam_set_pt_position(ctx_, value), 0);
  EXPECT_EQ(State("pan").target, 52050);
  EXPECT_EQ(State("tlt").target, 13000);
  EXPECT_EQ(cam_item(ctx_, CAM_ITEM_PAN_TILT_POS)->current, value);
  Advance(3000);
  int32_t pan = 0, tilt = 0;
  ASSERT_EQ(cam_get_pt_position(ctx_, &pan, &tilt, 10), 0);
  EXPECT_EQ(pan, 105);
  EXPECT_EQ(tilt, -200);
}

}  // namespace

namespace {

// The law the drive divides by: optical times digital magnification of the
// fitted module's tables.
TEST_F(PtTest, ZoomRatioOfTheFittedModule) {
  struct Row {
    uint16_t position;
    uint8_t scale;
    uint32_t ratio;
  } rows[] = {{0, 100, 100}, {8992, 100, 500}, {16384, 100, 2000}, {31424, 100, 24000}, {8992, 0, 0},
              {1568, 100, 150}};  // halfway between 1x (0) and 2x (3136)
  for (const Row& r : rows) {
    SCOPED_TRACE(r.position);
    EXPECT_EQ(osd_get_zoom_ratio(r.position, r.scale), r.ratio);
  }
}

}  // namespace
