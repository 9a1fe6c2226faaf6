// Presets (cam_preset.h): the preset files, the host offer, save, clear,
// read, call and HOME.
#include "src/cam_preset.h"

#include <errno.h>
#include <iniparser.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "menu/osd_overlay.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"
#include "src/cam_action.h"
#include "src/motion_target.h"
#include "src/option.h"
#include "src/cam_inquiry.h"
#include "src/preset_tour.h"
#include "src/pt_drive.h"
#include "src/pt_motor.h"
#include "src/pt_series.h"
#include "ui/ui_log.h"
#include "src/cam_lens.h"

namespace {

// The five keys in file order, with the record's field each one holds.
const char* const kKeys[] = {"preset:mode", "preset:xpos", "preset:ypos", "preset:zpos", "preset:fpos"};

// A new file starts with every key at -1. cam_preset_read rejects negative values, so a file that
// was created but never filled reads as not set.
const char kTemplate[] = "#\n[preset]\nmode = -1\nxpos = -1\nypos = -1\nzpos = -1\nfpos = -1\n#\n";

// Valid numbers run from 0 to CAM_PRESET_COUNT - 1. cam_preset_run, is_set and inquiry get this
// check through cam_preset_read.
bool ValidNumber(int number) { return number >= 0 && number < CAM_PRESET_COUNT; }

int32_t Setting(cam_context* ctx, int index) { return pt_setting(ctx, index); }

// On-screen preset messages appear only while the camera is in CAM_STATE_NORMAL and the Display
// Info setting is 1.
bool ShowMessages(cam_context* ctx) {
  return ctx->state.load() == CAM_STATE_NORMAL && Setting(ctx, CAM_ITEM_DISPLAY_INFO) == 1;
}

// Preset Limit Mode forbids saving and clearing when the host enabled it.
bool Locked(cam_context* ctx) { return ctx->limit_presets && Setting(ctx, CAM_ITEM_PRESET_LIMIT_MODE) == 1; }

// The host path of a preset's file; empty without a root directory.
std::string PresetPath(cam_context* ctx, int number) {
  // An empty path makes write and read answer -1, and makes clear skip the unlink.
  if (ctx->root_dir == nullptr) return std::string();
  char path[512];
  // For example, root "/r" and number 7 give "/r/preset/007.ini". snprintf cuts the path at 511
  // characters.
  snprintf(path, sizeof(path), "%s/preset/%03d.ini", ctx->root_dir, number);
  return PtzPath(path);
}

// "System Contrl" 5 tells the host that a settings or preset file changed.
void NotifyHost(cam_context* ctx) {
  // When the catalogue has no such item, the host is not told.
  option_item* item = cam_item(ctx, CAM_ITEM_SYSTEM_CONTRL);
  if (item != nullptr) option_item_set_and_apply(item, 5);
}

// Pan and tilt are cast to unsigned, so a negative step position prints as its two's-complement
// hex.
void LogValues(const cam_preset& p) {
  UI_LOG_INFO("mode = %d\n", p.mode);
  UI_LOG_INFO("xpos = %x\n", static_cast<unsigned>(p.xpos));
  UI_LOG_INFO("ypos = %x\n", static_cast<unsigned>(p.ypos));
  UI_LOG_INFO("zpos = %x\n", p.zpos);
  UI_LOG_INFO("fpos = %x\n", p.fpos);
}

// The number field is not compared, only the five stored values.
bool SameValues(const cam_preset& a, const cam_preset& b) {
  return a.mode == b.mode && a.xpos == b.xpos && a.ypos == b.ypos && a.zpos == b.zpos && a.fpos == b.fpos;
}

// The preset's dictionary; a file that cannot be loaded is made from the
// template first.  Every file write is durable: a crash leaves the old file.
dictionary* LoadOrCreate(const std::string& path) {
  // The access check sends a missing file straight to the template. A file that exists but fails
  // to parse is overwritten by the template.
  dictionary* dict = access(path.c_str(), F_OK) == 0 ? iniparser_load(path.c_str()) : nullptr;
  if (dict != nullptr) return dict;
  UI_LOG_INFO("create ini file: %s\n", path.c_str());
  // A failed template write gives nullptr, which cam_preset_write turns into -1.
  if (PtzDurableWrite(path, std::string(kTemplate)) != 0) return nullptr;
  return iniparser_load(path.c_str());
}

}  // namespace

// The protocol speed is multiplied by 10 in 64 bits, then clamped to [1, max]. For example, 24
// with max 300 gives 240, 50 gives 300 and 0 gives 1. With max below 1 the result is max.
int32_t cam_preset_speed(int32_t speed, int32_t max) {
  int64_t s = static_cast<int64_t>(speed) * 10;
  if (s < 1) s = 1;
  if (s > max) s = max;
  return static_cast<int32_t>(s);
}

// Starts from the preset maximum speeds. When the level item exists and is enabled, and either
// configured_only is 0 or the level is configured, both are scaled by value / max. For example,
// pan 300 at level 6 of 10 gives 180. A max of 0 gives speeds of 0.
void cam_preset_speeds(cam_context* ctx, int configured_only, int32_t* pan, int32_t* tilt) {
  int64_t p = Setting(ctx, CAM_ITEM_MAX_SPEED_PRESET_PAN);
  int64_t t = Setting(ctx, CAM_ITEM_MAX_SPEED_PRESET_TILT);
  option_item* level = cam_item(ctx, CAM_ITEM_PT_PRESET_SPEED_LEVEL);
  if (level != nullptr && !option_item_is_disabled(level) && (!configured_only || ctx->cfg_preset_speed_levels)) {
    int32_t max = option_item_get_max(level);
    int32_t value = option_item_get_value(level);
    p = max > 0 ? p * value / max : 0;
    t = max > 0 ? t * value / max : 0;
  }
  *pan = static_cast<int32_t>(p);
  *tilt = static_cast<int32_t>(t);
}

// Sends the number and the operation to the host. The callers take a result of 1 as "the host
// handled it" and do no local work.
int cam_preset_offer_host(cam_context* ctx, int number, int op) {
  cam_msg offer = {};
  cam_interface_msg_init(&ctx->dcd, &offer, nullptr);
  offer.code = CAM_MSG_PRESET_REPORT;
  offer.payload[0] = static_cast<uint8_t>(number);
  offer.payload[1] = static_cast<uint8_t>(op);
  offer.payload[2] = 0;
  return cam_msg_send(&offer);
}

// When the host takes the clear, the local file, the notice and the OSD message are all skipped.
int cam_preset_clear(cam_context* ctx, int number) {
  if (!ValidNumber(number)) return -1;
  if (Locked(ctx)) return -1;
  UI_LOG_INFO("cam: preset %03d delete\n", number);
  if (cam_preset_offer_host(ctx, number, CAM_PRESET_OP_CLEAR) == 1) return 0;
  std::string path = PresetPath(ctx, number);
  // The unlink result is ignored, so clearing a preset that was never set still answers 0.
  if (!path.empty()) unlink(path.c_str());
  NotifyHost(ctx);
  if (ShowMessages(ctx)) osd_show_preset_clear(number);
  return 0;
}

// Removes every .ini file in the preset directory through a shell command and always answers 0.
// Without a root directory, only the host notice happens.
int cam_preset_clear_all(cam_context* ctx) {
  if (ctx->root_dir != nullptr) {
    char command[512];
    snprintf(command, sizeof(command), "rm -rf %s/preset/*.ini", ctx->root_dir);
    PtzSystem(command);
  }
  NotifyHost(ctx);
  return 0;
}

int cam_preset_set(cam_context* ctx, int number) {
  if (!ValidNumber(number)) return -1;
  if (Locked(ctx)) return -1;
  if (cam_preset_offer_host(ctx, number, CAM_PRESET_OP_SET) == 1) return 0;
  int64_t pos[2];
  // Pan and tilt come from the motors and zoom and focus from the lens. Any failed read returns
  // before the file is touched, and mode stays 0.
  if (pt_motor_get_positions(pos) != 0) return -1;
  cam_preset p = {};
  p.number = static_cast<uint8_t>(number);
  p.xpos = static_cast<int32_t>(pos[0]);
  p.ypos = static_cast<int32_t>(pos[1]);
  int ret = cam_get_zoom_position(ctx, &p.zpos);
  if (ret != 0) return ret;
  ret = cam_get_focus_position(ctx, &p.fpos);
  if (ret != 0) return ret;
  return cam_preset_write(ctx, number, &p);
}

// The protocol codes are converted to motor steps with the series scale. A position outside either
// axis's range is refused before anything is written.
int cam_preset_set_codes(cam_context* ctx, const cam_preset_payload* request) {
  int number = request->preset;
  if (!ValidNumber(number)) return -1;
  if (Locked(ctx)) return -1;
  // The mode byte comes from the protocol: a negative one would be stored
  // as "not set" while the save answered success.
  int8_t mode = static_cast<int8_t>(request->mode);
  // The cast makes mode bytes 128..255 negative, and they are refused here.
  if (mode < 0) return -1;
  const struct cam_series_profile* profile = cam_series_profile();
  int64_t x = cam_pan_code_to_steps(ctx, request->pan, &profile->scale, 1);
  int64_t y = cam_tilt_code_to_steps(ctx, request->tilt, &profile->scale, 1);
  if (step_axis_check_position(pt_motor_axis(PT_AXIS_PAN), x) != 0) return -1;
  if (step_axis_check_position(pt_motor_axis(PT_AXIS_TILT), y) != 0) return -1;
  cam_preset p = {};
  p.number = static_cast<uint8_t>(number);
  p.mode = mode;
  p.xpos = static_cast<int32_t>(x);
  p.ypos = static_cast<int32_t>(y);
  p.zpos = static_cast<uint16_t>(request->zoom);
  p.fpos = static_cast<uint16_t>(request->focus);
  return cam_preset_write(ctx, number, &p);
}

int cam_preset_write(cam_context* ctx, int number, const cam_preset* preset) {
  // A negative mode is refused because cam_preset_read would treat it as not set.
  if (!ValidNumber(number) || preset == nullptr || preset->mode < 0) return -1;
  cam_preset old;
  // An unchanged preset is neither rewritten nor announced, and no OSD message is shown.
  if (cam_preset_read(ctx, number, &old) == 0 && SameValues(old, *preset)) {
    UI_LOG_INFO("cam: preset %03d save same value\n", number);
    return 0;
  }
  std::string path = PresetPath(ctx, number);
  if (path.empty()) return -1;
  dictionary* dict = LoadOrCreate(path);
  if (dict == nullptr) return -1;
  // The section must exist for its keys to be written out.
  iniparser_set(dict, "preset", nullptr);
  const int32_t values[] = {preset->mode, preset->xpos, preset->ypos, preset->zpos, preset->fpos};
  for (int i = 0; i < 5; ++i) {
    char text[16];
    // zpos and fpos are uint16 values widened into int32, so they print without sign.
    snprintf(text, sizeof(text), "%d", values[i]);
    iniparser_set(dict, kKeys[i], text);
  }
  // The dump goes into the durable file, and Commit's result decides success. A file that is not
  // Ok leaves ret at -1.
  PtzDurableFile file(path);
  int ret = -1;
  if (file.Ok()) {
    iniparser_dump_ini(dict, file.File());
    ret = file.Commit();
  }
  // The dictionary is freed on both the success and failure paths.
  iniparser_freedict(dict);
  if (ret != 0) {
    UI_LOG_INFO("cam: preset %03d save failed: %s\n", number, strerror(errno));
    return -1;
  }
  // The host is notified only after the commit succeeded.
  NotifyHost(ctx);
  UI_LOG_INFO("cam: preset %03d save\n", number);
  LogValues(*preset);
  if (ShowMessages(ctx)) osd_show_preset_save(number);
  return 0;
}

// All five keys must be present and non-negative; a missing key reads as the default -1. A file
// with no read access counts as not set.
int cam_preset_read(cam_context* ctx, int number, cam_preset* out) {
  if (!ValidNumber(number)) return -1;
  std::string path = PresetPath(ctx, number);
  if (path.empty() || access(path.c_str(), R_OK) != 0) return -1;
  dictionary* dict = iniparser_load(path.c_str());
  if (dict == nullptr) return -1;
  int values[5];
  int ret = 0;
  // The loop stops at the first bad key.
  for (int i = 0; i < 5 && ret == 0; ++i) {
    values[i] = iniparser_getint(dict, kKeys[i], -1);
    if (values[i] < 0) ret = -1;
  }
  iniparser_freedict(dict);
  if (ret != 0) return -1;
  // A mode the record cannot hold, or positions the fields cannot hold, are
  // not a preset this camera saved.
  if (values[0] > INT8_MAX || values[3] > UINT16_MAX || values[4] > UINT16_MAX) return -1;
  out->number = static_cast<uint8_t>(number);
  out->mode = static_cast<int8_t>(values[0]);
  out->xpos = values[1];
  out->ypos = values[2];
  out->zpos = static_cast<uint16_t>(values[3]);
  out->fpos = static_cast<uint16_t>(values[4]);
  return 0;
}

// Returns 0 when the preset is set and -1 otherwise, which is cam_preset_read's own result.
int cam_preset_is_set(cam_context* ctx, int number) {
  cam_preset p;
  return cam_preset_read(ctx, number, &p);
}

// A preset that is not set still answers 0, with every field except the number zeroed.
int cam_preset_inquiry(cam_context* ctx, int number, cam_preset_payload* out) {
  *out = {};
  out->preset = static_cast<uint8_t>(number);
  cam_preset p;
  if (cam_preset_read(ctx, number, &p) != 0) {
    UI_LOG_INFO("cam: preset %03d not set!\n", number);
    return 0;
  }
  const struct cam_series_profile* profile = cam_series_profile();
  // Steps are converted back to protocol codes. Zoom and focus are cast to int16, so values above
  // 32767 come out negative.
  out->mode = static_cast<uint8_t>(p.mode);
  out->pan = cam_pan_steps_to_code(ctx, p.xpos, &profile->scale);
  out->tilt = cam_tilt_steps_to_code(ctx, p.ypos, &profile->scale);
  out->zoom = static_cast<int16_t>(p.zpos);
  out->focus = static_cast<int16_t>(p.fpos);
  return 0;
}

int cam_preset_run(cam_context* ctx, int number, int autofocus, int32_t pan_speed, int32_t tilt_speed,
                   int zoom_speed, int32_t acc, int32_t dec) {
  // Step 1: the preset, and the call message.
  cam_preset p;
  int found = cam_preset_read(ctx, number, &p);
  // The call message is shown before the not-set check, so a failed call is reported on screen
  // too.
  if (ShowMessages(ctx)) osd_show_preset_call(number, found != 0);
  // Step 2: not set.
  if (found != 0) {
    UI_LOG_INFO("cam: preset %03d not set\n", number);
    return -1;
  }
  // Step 3.
  UI_LOG_INFO("cam: preset %03d call\n", number);
  LogValues(p);
  // Step 4: pan and tilt arrive together.
  cam_pt_target t = {p.xpos, p.ypos, pan_speed, tilt_speed};
  // Pan and tilt move first. If that move fails, the lens is not touched.
  int ret = cam_pt_move(ctx, &t, acc, dec, 1);
  if (ret != 0) return ret;
  // Step 5: zoom with autofocus, or zoom and focus to their positions.
  if ((p.mode & 1) != 0) autofocus = 1;
  if (autofocus) {
    // The focus mode is set before the lens moves. With autofocus only zoom is driven; otherwise
    // zoom and focus go to their stored positions together.
    ret = cam_set_focus_mode(ctx, 1);
    if (ret == 0) ret = cam_zoom_goto(ctx, p.zpos, zoom_speed);
  } else {
    ret = cam_set_focus_mode(ctx, 0);
    if (ret == 0) ret = cam_zoom_focus_direct(ctx, p.zpos, p.fpos);
  }
  // Step 6.
  if (ret != 0) return ret;
  // last_preset changes only after every step succeeded.
  ctx->last_preset = static_cast<uint8_t>(number);
  return 0;
}

int cam_preset_goto(cam_context* ctx, int number) {
  if (!ValidNumber(number)) return -1;
  // With motion actions configured and the camera in the normal state, the target handler takes
  // the call, and the speeds below are not used.
  if (ctx->cfg_action_motion && ctx->state.load() == CAM_STATE_NORMAL) return cam_target_preset_start(number, nullptr);
  int32_t pan, tilt;
  // configured_only is 0, so the level scaling applies whenever the level item is enabled.
  cam_preset_speeds(ctx, 0, &pan, &tilt);
  int32_t acc = Setting(ctx, CAM_ITEM_ACC_SPEED_PRESET);
  // Autofocus is off unless the preset's mode asks for it. Zoom runs at speed 8, and the same
  // acceleration is used to start and to stop.
  return cam_preset_run(ctx, number, 0, pan, tilt, 8, acc, acc);
}

int cam_preset_call(cam_context* ctx, int number) {
  int ret = cam_preset_goto(ctx, number);
  // The tour is stopped only when the call succeeded.
  if (ret == 0) cam_preset_tour_stop(ctx);
  return ret;
}

int cam_preset_call_speed(cam_context* ctx, const cam_preset_speeds_payload* request) {
  int32_t pan = cam_preset_speed(request->pan_speed, Setting(ctx, CAM_ITEM_MAX_SPEED_PRESET_PAN));
  int32_t tilt = cam_preset_speed(request->tilt_speed, Setting(ctx, CAM_ITEM_MAX_SPEED_PRESET_TILT));
  // Zoom speed is clamped to 1..8, and autofocus is forced for this call.
  int zoom = request->zoom_speed < 1 ? 1 : (request->zoom_speed > 8 ? 8 : request->zoom_speed);
  int32_t acc = Setting(ctx, CAM_ITEM_ACC_SPEED_PRESET);
  int ret = cam_preset_run(ctx, request->preset, 1, pan, tilt, zoom, acc, acc);
  if (ret == 0) cam_preset_tour_stop(ctx);
  return ret;
}

int cam_preset_run_speed(cam_context* ctx, const cam_msg* msg) {
  int number = msg->payload[0];
  // The decoder gives speeds 1..64 and 1..8, so no clamp is needed here.
  int32_t speed = msg->payload[1] * 10;
  int zoom = msg->payload[2];
  UI_LOG_INFO("cam: preset %03d run, pt_speed=%d, zoom_speed=%d\n", number, speed, zoom);
  // This path uses a fixed acceleration of 300 and deceleration of 500.
  int ret = cam_preset_run(ctx, number, 1, speed, speed, zoom, 300, 500);
  if (ret == 0) cam_preset_tour_stop(ctx);
  return ret;
}

// The tour is stopped first. When preset 0 is set, HOME calls it. Otherwise all actions are
// aborted, autofocus is turned on, and pan and tilt go to the axis centres with zoom at 0 at the
// maximum preset speeds. HOME answers 0 whatever the move returns.
int cam_pt_home(cam_context* ctx) {
  cam_preset_tour_stop(ctx);
  if (cam_preset_goto(ctx, 0) == 0) return 0;
  action_abort_all();
  cam_set_focus_mode(ctx, 1);
  cam_ptz_target t = {};
  t.pt.pan = step_axis_get_centre(pt_motor_axis(PT_AXIS_PAN));
  t.pt.tilt = step_axis_get_centre(pt_motor_axis(PT_AXIS_TILT));
  t.pt.pan_speed = Setting(ctx, CAM_ITEM_MAX_SPEED_PRESET_PAN);
  t.pt.tilt_speed = Setting(ctx, CAM_ITEM_MAX_SPEED_PRESET_TILT);
  t.zoom_position = 0;
  t.zoom_speed = 8;
  int32_t acc = Setting(ctx, CAM_ITEM_ACC_SPEED_PRESET);
  cam_ptz_move(ctx, &t, acc, acc, 1);
  return 0;
}
