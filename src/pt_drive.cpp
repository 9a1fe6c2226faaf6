// Pan/tilt drive and speed scaling (pt_drive.h).
#include "src/pt_drive.h"

#include "menu/osd_zoom_ratio.h"
#include "src/cam_lens.h"
#include "src/option.h"
#include "src/cam_inquiry.h"
#include "src/pt_motor.h"
#include "src/pt_series.h"
#include "ui/ui_log.h"
#include "src/cam_action.h"
#include "src/preset_tour.h"

namespace {

option_item* Item(cam_context* ctx, int index) { return cam_item(ctx, index); }

int32_t Setting(cam_context* ctx, int index) { return pt_setting(ctx, index); }

// speed * level / the level setting's maximum; 0 for a maximum of 0.
int64_t ByLevel(cam_context* ctx, int64_t speed, int index) {
  // Integer division rounds down: speed 200 at level 3 of a maximum of 7 gives 600 * ... = 200 * 3
  // / 7 = 85.
  int32_t max = option_item_get_max(Item(ctx, index));
  return max > 0 ? speed * Setting(ctx, index) / max : 0;
}

// "PT Max Speed Level" takes part when the camera offers it.
bool MaxLevelOffered(cam_context* ctx) {
  option_item* item = Item(ctx, CAM_ITEM_PT_MAX_SPEED_LEVEL);
  // A missing item counts as not offered, the same as a disabled one.
  return item != nullptr && !option_item_is_disabled(item);
}

// Maps a protocol speed of 0..range onto 0..the max-speed setting. The cast to unsigned makes a
// negative speed clamp to range. Example: speed 12 of range 24 with a setting of 1000 gives 12 *
// 1000 / 24 = 500.
int32_t ProtocolSpeed(cam_context* ctx, int32_t speed, uint32_t range, int maxIndex) {
  uint32_t s = static_cast<uint32_t>(speed);
  if (s > range) s = range;
  return static_cast<int32_t>(s * static_cast<uint32_t>(Setting(ctx, maxIndex)) / range);
}

// Step 1 of a drive: the direction flips.  Ceiling mount turns every axis
// round; a mirrored picture turns pan round again when the camera says so.
int FlipDirection(cam_context* ctx, int axis, int direction) {
  // Mount mode 1 is the ceiling mount; it flips tilt as well as pan.
  if (Setting(ctx, CAM_ITEM_MOUNT_MODE) == 1) direction = !direction;
  if (axis == PT_AXIS_PAN && ctx->cfg_mirror && ctx->cfg_mirror_pan_reverse &&
      Setting(ctx, CAM_ITEM_MIRROR_MODE) == 1) {
    direction = !direction;
  }
  return direction;
}

// One axis of a drive after the flips and the speed chain.
struct Drive {
  // Non-zero runs the axis; zero stops it, and speed is then 0.
  int act;
  // The direction after FlipDirection, not the one the message carried.
  int dir;
  int32_t speed;
};

Drive Prepare(cam_context* ctx, int axis, const cam_drive_axis* d) {
  Drive out;
  out.act = d->action;
  out.dir = FlipDirection(ctx, axis, d->direction);
  // With divisor and multiplier both 255 the level step keeps the speed's own scale. Because
  // cam_pt_ratio_speed never returns less than 1, an active axis always gets at least speed 1,
  // even when the message asked for 0.
  out.speed = d->action != 0 ? cam_pt_ratio_speed(ctx, d->speed, 255, 255) : 0;
  return out;
}

// Steps 3 and 4: the tour stops, running actions of the group are aborted,
// and a move may switch the focus to auto.
void BeforeDrive(cam_context* ctx, int group) {
  // Group 1 is pan, 2 is tilt and 3 is both, matching the action_abort_* call chosen below.
  cam_preset_tour_stop(ctx);
  if (group == 1) action_abort_pan();
  if (group == 2) action_abort_tilt();
  if (group == 3) action_abort_pt();
  if (Setting(ctx, CAM_ITEM_PTZ_TRIG_AF) == 1) cam_set_focus_mode(ctx, 1);
}

// Step 6: run or stop.
void Issue(int axis, const Drive& d) {
  if (d.act != 0) {
    pt_motor_run_axis(axis, d.dir, d.speed);
  } else {
    pt_motor_stop_axis(axis);
  }
}

// Messages 99 and 100: one axis, action group 1 (pan) or 2 (tilt).
int OneAxisDrive(cam_context* ctx, int axis, const cam_drive_axis* drive) {
  // The speed is worked out before the tour stops and the actions abort. The speed step reads the
  // zoom position when ratio speed is on.
  Drive d = Prepare(ctx, axis, drive);
  BeforeDrive(ctx, axis == PT_AXIS_PAN ? 1 : 2);
  if (axis == PT_AXIS_PAN) {
    UI_LOG_VERBOSE("[x]: act=%d dir=%d spd=%d!\n", d.act, d.dir, d.speed);
  } else {
    UI_LOG_VERBOSE("[y]: act=%d dir=%d spd=%d!\n", d.act, d.dir, d.speed);
  }
  Issue(axis, d);
  return 0;
}

// The same focus rule as the last step of BeforeDrive, for moves that do not go through it.
void TrigAf(cam_context* ctx) {
  if (Setting(ctx, CAM_ITEM_PTZ_TRIG_AF) == 1) cam_set_focus_mode(ctx, 1);
}

// Absolute (from the centre) or relative (from where the axes are) move of
// message 103 or 104.
int CodeMove(cam_context* ctx, const cam_pt_move_payload* move, int absolute) {
  // Step 1: the maxima of the speed indices.
  int64_t panMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_PAN);
  int64_t tiltMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_TILT);
  // The level setting scales the target maxima only when the camera offers it and the series
  // enables target levels.
  if (MaxLevelOffered(ctx) && ctx->cfg_target_speed_levels) {
    panMax = ByLevel(ctx, panMax, CAM_ITEM_PT_MAX_SPEED_LEVEL);
    tiltMax = ByLevel(ctx, tiltMax, CAM_ITEM_PT_MAX_SPEED_LEVEL);
  }
  // One value serves as both acceleration and deceleration.
  int32_t acc = Setting(ctx, CAM_ITEM_ACC_SPEED_TARGET);
  // Step 2: speeds from the series' index tables, targets from the codes.
  const struct cam_series_profile* p = cam_series_profile();
  cam_pt_target t;
  t.pan_speed = cam_pt_index_speed(ctx, PT_AXIS_PAN, move->pan.speed, &p->pan, static_cast<int32_t>(panMax));
  t.tilt_speed = cam_pt_index_speed(ctx, PT_AXIS_TILT, move->tilt.speed, &p->tilt, static_cast<int32_t>(tiltMax));
  // With absolute 0 the codes are converted as offsets from the current position.
  t.pan = cam_pan_code_to_steps(ctx, move->pan.position, &p->scale, absolute);
  t.tilt = cam_tilt_code_to_steps(ctx, move->tilt.position, &p->scale, absolute);
  UI_LOG_VERBOSE("[x]: act=%d pos=%x spd=%d, [y]: act=%d pos=%x spd=%d!\n", move->pan.enable, move->pan.position,
                 t.pan_speed, move->tilt.enable, move->tilt.position, t.tilt_speed);
  // Step 4: the tour stops; a move may switch the focus to auto.
  cam_preset_tour_stop(ctx);
  // Only absolute moves switch focus here; cam_pt_relative_move does it itself before reading the
  // positions.
  if (absolute) TrigAf(ctx);
  // Step 5: both axes at their own speeds.
  return cam_pt_move(ctx, &t, acc, acc, 0);
}

}  // namespace

// Rewrites the payload speeds in place, from protocol units to motor units; message codes not
// listed are left untouched. Pan and tilt drives use ranges 24 and 20. The PTZ drive uses 64, the
// range the Pelco decoder produces as (byte & 0x3F) + 1.
void cam_pt_protocol_speeds(cam_context* ctx, cam_msg* msg) {
  bool level = MaxLevelOffered(ctx);
  bool targetLevels = level && ctx->cfg_target_speed_levels;
  auto scale = [&](cam_drive_axis* a, uint32_t range, int maxIndex, bool byLevel) {
    a->speed = ProtocolSpeed(ctx, a->speed, range, maxIndex);
    if (byLevel) a->speed = static_cast<int32_t>(ByLevel(ctx, a->speed, CAM_ITEM_PT_MAX_SPEED_LEVEL));
  };
  switch (msg->code) {
    case CAM_MSG_PAN_DRIVE:
      scale(cam_msg_payload<cam_drive_axis>(msg), 24, CAM_ITEM_MAX_SPEED_DRIVE_PAN, targetLevels);
      break;
    case CAM_MSG_TILT_DRIVE:
      scale(cam_msg_payload<cam_drive_axis>(msg), 20, CAM_ITEM_MAX_SPEED_DRIVE_TILT, targetLevels);
      break;
    case CAM_MSG_PT_DRIVE: {
      cam_pt_drive_payload* p = cam_msg_payload<cam_pt_drive_payload>(msg);
      scale(&p->pan, 24, CAM_ITEM_MAX_SPEED_DRIVE_PAN, targetLevels);
      scale(&p->tilt, 20, CAM_ITEM_MAX_SPEED_DRIVE_TILT, targetLevels);
      break;
    }
    case CAM_MSG_PTZ_DRIVE: {
      cam_ptz_drive_payload* p = cam_msg_payload<cam_ptz_drive_payload>(msg);
      scale(&p->pan, 64, CAM_ITEM_MAX_SPEED_DRIVE_PAN, targetLevels);
      // The PTZ tilt is level-scaled whenever the level is offered, without the
      // cfg_target_speed_levels condition the other axes need.
      scale(&p->tilt, 64, CAM_ITEM_MAX_SPEED_DRIVE_TILT, level);
      break;
    }
    default:
      break;
  }
}

// Works out speed * multiplier * level / divisor / level maximum in 64 bits, with a floor of 1.
// Example: speed 128, 255/255, level 5 of 10 gives 128 * 255 * 5 / 255 / 10 = 64. A zero speed or
// divisor gives 0; a level maximum of 0 gives 1.
int32_t cam_pt_level_speed(cam_context* ctx, int32_t speed, int32_t divisor, int32_t multiplier) {
  if (speed == 0 || divisor == 0) return 0;
  int64_t s = static_cast<int64_t>(speed) * multiplier * Setting(ctx, CAM_ITEM_PT_SPEED_LEVEL) / divisor;
  int32_t max = option_item_get_max(Item(ctx, CAM_ITEM_PT_SPEED_LEVEL));
  s = max > 0 ? s / max : 0;
  return static_cast<int32_t>(s < 1 ? 1 : s);
}

// With ratio speed on, the speed is divided by the zoom ratio, given in hundredths. A ratio of 400
// turns 64 into 16. A failed zoom read counts as position 0. A ratio of 0 gives 0, which the final
// floor lifts to 1.
int32_t cam_pt_ratio_speed(cam_context* ctx, int32_t speed, int32_t divisor, int32_t multiplier) {
  int64_t s = cam_pt_level_speed(ctx, speed, divisor, multiplier);
  if (Setting(ctx, CAM_ITEM_RATIO_SPEED) == 1) {
    uint16_t zoom = 0;
    if (cam_get_zoom_position(ctx, &zoom) != 0) zoom = 0;
    uint16_t r = static_cast<uint16_t>(osd_get_zoom_ratio(zoom, 100));
    s = r != 0 ? s * 100 / r : 0;
  }
  return static_cast<int32_t>(s < 1 ? 1 : s);
}

int cam_pan_drive(cam_context* ctx, const cam_drive_axis* drive) { return OneAxisDrive(ctx, PT_AXIS_PAN, drive); }

int cam_tilt_drive(cam_context* ctx, const cam_drive_axis* drive) { return OneAxisDrive(ctx, PT_AXIS_TILT, drive); }

// Both axes are prepared before the single group-3 abort, and pan is issued before tilt.
int cam_pt_drive(cam_context* ctx, const cam_pt_drive_payload* pair) {
  Drive pan = Prepare(ctx, PT_AXIS_PAN, &pair->pan);
  Drive tilt = Prepare(ctx, PT_AXIS_TILT, &pair->tilt);
  BeforeDrive(ctx, 3);
  UI_LOG_VERBOSE("[x]: act=%d dir=%d spd=%d, [y]: act=%d dir=%d spd=%d!\n", pan.act, pan.dir, pan.speed, tilt.act,
                 tilt.dir, tilt.speed);
  Issue(PT_AXIS_PAN, pan);
  Issue(PT_AXIS_TILT, tilt);
  return 0;
}

// The zoom speed comes from the zoom-speed setting, not from the request. Any zoom_action other
// than 1 stops the zoom.
int cam_pt_zoom_drive(cam_context* ctx, const cam_ptz_drive_payload* request) {
  cam_pt_drive_payload pair = {request->pan, request->tilt};
  cam_pt_drive(ctx, &pair);
  if (request->zoom_action == 1) {
    return cam_zoom_drive_speed(ctx, request->zoom_direction, Setting(ctx, CAM_ITEM_ZOOM_SPEED));
  }
  return cam_zoom_stop(ctx);
}

int cam_remote_pt_drive(cam_context* ctx, int pan_act, int pan_dir, int tilt_act, int tilt_dir) {
  int32_t pan = Setting(ctx, CAM_ITEM_MAX_SPEED_REMOTE_PAN);
  int32_t tilt = Setting(ctx, CAM_ITEM_MAX_SPEED_REMOTE_TILT);
  // The shift halves both speeds, rounding down.
  if (ctx->remote_slow) {
    pan >>= 1;
    tilt >>= 1;
  }
  cam_pt_drive_payload pair = {};
  pair.pan = {static_cast<uint8_t>(pan_act), static_cast<uint8_t>(pan_dir), pan_act == 1 ? pan : 0};
  pair.tilt = {static_cast<uint8_t>(tilt_act), static_cast<uint8_t>(tilt_dir), tilt_act == 1 ? tilt : 0};
  // The remote maxima still pass through Prepare, so the level and ratio scaling apply to them as
  // well.
  return cam_pt_drive(ctx, &pair);
}

int cam_toggle_remote_slow_speed(cam_context* ctx) {
  ctx->remote_slow = ctx->remote_slow ? 0 : 1;
  return 0;
}

int cam_pt_stop(cam_context* ctx) {
  cam_preset_tour_stop(ctx);
  // The action groups are aborted before the motors are told to stop.
  action_abort_pt();
  pt_motor_stop_axis(PT_AXIS_PAN);
  pt_motor_stop_axis(PT_AXIS_TILT);
  return 0;
}

int cam_stop_all_motion(cam_context* ctx) {
  // The second tour stop inside cam_pt_stop returns at once, because tour_running is already
  // cleared here.
  cam_preset_tour_stop(ctx);
  cam_pt_stop(ctx);
  cam_zoom_stop(ctx);
  cam_focus_stop(ctx);
  return 0;
}

int cam_pt_absolute_move(cam_context* ctx, const cam_pt_move_payload* move) { return CodeMove(ctx, move, 1); }

int cam_pt_relative_move(cam_context* ctx, const cam_pt_move_payload* move) {
  // The focus rule runs before the position check, so focus may switch to auto even when the move
  // then fails.
  TrigAf(ctx);
  // A relative move needs both positions: when one cannot be read the move
  // would start from nowhere, so nothing moves and the command fails.
  int64_t pos[2];
  if (pt_motor_get_positions(pos) != 0) return -1;
  return CodeMove(ctx, move, 0);
}

int cam_ptz_absolute_move(cam_context* ctx, const cam_ptz_move_payload* move) {
  // 0 becomes 1. A negative value read as unsigned exceeds hi and clamps to it: -5 becomes 255.
  auto clamp = [](int32_t v, uint32_t hi) {
    uint32_t u = static_cast<uint32_t>(v);
    return static_cast<int32_t>(u == 0 ? 1 : (u > hi ? hi : u));
  };
  int32_t panSpeed = clamp(move->pan.speed, 255);
  int32_t tiltSpeed = clamp(move->tilt.speed, 255);
  int32_t zoomSpeed = clamp(move->zoom.speed, 8);
  UI_LOG_VERBOSE("[x]: act=%d pos=%x spd=%d, [y]: act=%d pos=%x spd=%d!, , [z]: act=%d pos=%x spd=%d!\n",
                 move->pan.enable, move->pan.position, panSpeed, move->tilt.enable, move->tilt.position, tiltSpeed,
                 move->zoom.enable, move->zoom.position, zoomSpeed);
  const struct cam_series_profile* p = cam_series_profile();
  cam_ptz_target t;
  // Speeds are scaled by 10 and then capped by the target maxima, so 255 becomes 2550 unless the
  // setting is lower.
  t.pt.pan_speed = panSpeed * 10;
  t.pt.tilt_speed = tiltSpeed * 10;
  t.pt.pan = cam_pan_code_to_steps(ctx, move->pan.position, &p->scale, 1);
  t.pt.tilt = cam_tilt_code_to_steps(ctx, move->tilt.position, &p->scale, 1);
  int32_t panMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_PAN);
  int32_t tiltMax = Setting(ctx, CAM_ITEM_MAX_SPEED_TARGET_TILT);
  if (t.pt.pan_speed > panMax) t.pt.pan_speed = panMax;
  if (t.pt.tilt_speed > tiltMax) t.pt.tilt_speed = tiltMax;
  t.zoom_position = move->zoom.position;
  t.zoom_speed = zoomSpeed;
  cam_preset_tour_stop(ctx);
  TrigAf(ctx);
  int32_t acc = Setting(ctx, CAM_ITEM_ACC_SPEED_TARGET);
  // Unlike CodeMove, this move passes matched as 1.
  return cam_ptz_move(ctx, &t, acc, acc, 1);
}

int cam_pt_move(cam_context*, const cam_pt_target* move, int32_t acc, int32_t dec, int matched) {
  return pt_motor_move_to(move->pan, move->pan_speed, move->tilt, move->tilt_speed, acc, dec, matched);
}

int cam_ptz_move(cam_context* ctx, const cam_ptz_target* move, int32_t acc, int32_t dec, int matched) {
  int ret = cam_pt_move(ctx, &move->pt, acc, dec, matched);
  // The zoom moves only after the pan/tilt move was accepted.
  if (ret != 0) return ret;
  return cam_zoom_goto(ctx, move->zoom_position, move->zoom_speed);
}

int cam_pt_position_inquiry(cam_context* ctx, int32_t out[2]) {
  int64_t pos[2];
  // A failed read leaves out unchanged.
  if (pt_motor_get_positions(pos) != 0) return -1;
  const struct cam_series_profile* p = cam_series_profile();
  out[0] = cam_pan_steps_to_code(ctx, pos[0], &p->scale);
  out[1] = cam_tilt_steps_to_code(ctx, pos[1], &p->scale);
  return 0;
}

int cam_ptz_position_inquiry(cam_context* ctx, cam_ptz_position* out) {
  int32_t codes[2];
  if (cam_pt_position_inquiry(ctx, codes) != 0) return -1;
  uint16_t zoom = 0;
  int ret = cam_get_zoom_position(ctx, &zoom);
  // A failed zoom read returns its error before any field of out is written.
  if (ret != 0) return ret;
  out->pan = codes[0];
  out->tilt = codes[1];
  out->zoom = zoom;
  return 0;
}

int cam_get_pt_position(cam_context*, int32_t* pan, int32_t* tilt, int32_t unit) {
  return pt_motor_get_position_units(pan, tilt, unit);
}

int pt_drive_value(cam_context* ctx, int32_t value) {
  // The word is a command, not a setting: stored as it came, not applied.
  option_item* item = Item(ctx, CAM_ITEM_PAN_TILT_DIR_VAR);
  if (item != nullptr) item->current = value;
  uint32_t v = static_cast<uint32_t>(value);
  // Bit layout: bit 25 pan act, bit 24 pan direction, bits 16-23 pan level minus 1; bit 9 tilt
  // act, bit 8 tilt direction, bits 0-7 tilt level minus 1. Example: 0x03030002 gives a pan that
  // is active, direction 1, level 4, and a tilt that is inactive at level 3.
  int panAct = (v >> 25) & 1, panDir = (v >> 24) & 1, panLevel = static_cast<int>((v >> 16) & 0xFF) + 1;
  int tiltAct = (v >> 9) & 1, tiltDir = (v >> 8) & 1, tiltLevel = static_cast<int>(v & 0xFF) + 1;
  UI_LOG_VERBOSE("pt_drive_value, [x]: act=%d dir=%d spd=%d, [y]: act=%d dir=%d spd=%d!\n", panAct, panDir, panLevel,
                 tiltAct, tiltDir, tiltLevel);
  // The maximum uses the same layout. Without the item, 0x70007 gives 8 levels per axis.
  uint32_t max = item != nullptr ? static_cast<uint32_t>(option_item_get_max(item)) : 0x70007;
  int panCount = static_cast<int>((max >> 16) & 0xFF) + 1;
  int tiltCount = static_cast<int>(max & 0xFF) + 1;
  // The level is clamped to 1..count and then scaled linearly. Pan level 4 of 8 gives 4 * 1600 / 8
  // = 800.
  auto speed = [](int level, int count, int32_t full) {
    if (level > count) level = count;
    if (level < 1) level = 1;
    return level * full / count;
  };
  cam_pt_drive_payload pair = {};
  pair.pan = {static_cast<uint8_t>(panAct), static_cast<uint8_t>(panDir), speed(panLevel, panCount, 1600)};
  pair.tilt = {static_cast<uint8_t>(tiltAct), static_cast<uint8_t>(tiltDir), speed(tiltLevel, tiltCount, 800)};
  UI_LOG_VERBOSE("pt_drive_value, [x]: act=%d dir=%d spd=%d, levels=%d\n", panAct, panDir, pair.pan.speed, panCount);
  UI_LOG_VERBOSE("pt_drive_value, [y]: act=%d dir=%d spd=%d, levels=%d\n", tiltAct, tiltDir, pair.tilt.speed,
                 tiltCount);
  return cam_pt_drive(ctx, &pair);
}

int cam_set_pt_position(cam_context* ctx, int32_t value) {
  option_item* item = Item(ctx, CAM_ITEM_PAN_TILT_POS);
  if (item != nullptr) item->current = value;
  // The upper half is pan and the lower half is tilt, read as signed 16-bit: 0x0010FFF6 gives pan
  // 16 and tilt -10.
  int32_t pan = value >> 16;
  int32_t tilt = static_cast<int16_t>(value & 0xFFFF);
  return pt_motor_move_to_units(pan, tilt, 100);
}
