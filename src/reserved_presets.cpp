// Reserved preset numbers (see reserved_presets.h).  Runs on "ui_menu".
#include "src/reserved_presets.h"

#include <unistd.h>

#include "src/cam_item_access.h"
#include "src/cam_service.h"
#include "src/cam_switch.h"
#include "src/cam_inquiry.h"
#include "src/cam_preset.h"
#include "src/preset_tour.h"

namespace {
// Preset operation "call" of the host offer.
constexpr int kOfferCall = 2;

// Speed profiles: pan maximum v x 10, tilt maximum half of it, for the
// drive, target, preset and remote speeds.
struct SpeedProfile {
  int preset;
  int32_t v;
};
const SpeedProfile kSpeedProfiles[] = {{40, 50}, {41, 100}, {43, 5}, {44, 10}, {45, 20}, {46, 70}, {47, 120}};

// Video formats by preset number.  120..123 name formats this camera's
// table does not hold: the check refuses them and they stay ordinary.
struct FormatPreset {
  int preset;
  int value;
};
const FormatPreset kFormatPresets[] = {{100, 2},  {101, 8},  {102, 5},  {103, 11}, {105, 0},  {106, 6},
                                       {107, 3},  {108, 9},  {120, 15}, {121, 17}, {122, 18}, {123, 20}};

enum : int {
  kPresetTourStart = 93,
  kPresetMenu = 95,
  kPresetClearAll = 96,
  kPresetReboot = 99,
  kPresetLockOn = 249,
  kPresetLockOff = 250,
};

// Acknowledge, the action, completion.
template <typename Fn>
int Answered(cam_context* ctx, cam_msg* reply, Fn action) {
  cam_reply_ack(ctx, reply);
  action();
  cam_reply_completion(ctx, reply);
  return 0;
}

void TourStart(cam_context* ctx) {
  cam_preset_tour_start(ctx);
  ctx->idle_tour_armed = 1;
}

void ApplySpeedProfile(cam_context* ctx, int32_t v) {
  static const int kPan[] = {CAM_ITEM_MAX_SPEED_DRIVE_PAN, CAM_ITEM_MAX_SPEED_TARGET_PAN,
                             CAM_ITEM_MAX_SPEED_PRESET_PAN, CAM_ITEM_MAX_SPEED_REMOTE_PAN};
  static const int kTilt[] = {CAM_ITEM_MAX_SPEED_DRIVE_TILT, CAM_ITEM_MAX_SPEED_TARGET_TILT,
                              CAM_ITEM_MAX_SPEED_PRESET_TILT, CAM_ITEM_MAX_SPEED_REMOTE_TILT};
  option_item* items[8] = {};
  for (int i = 0; i < 4; i++) {
    items[2 * i] = cam_item(ctx, kPan[i]);
    items[2 * i + 1] = cam_item(ctx, kTilt[i]);
    if (items[2 * i] != nullptr) option_item_set_and_apply(items[2 * i], v * 10);
    if (items[2 * i + 1] != nullptr) option_item_set_and_apply(items[2 * i + 1], v * 10 / 2);
  }
  // The eight saves write conf.ini once.
  OptionBatch batch(&ctx->options);
  for (option_item* item : items) {
    if (item != nullptr) option_item_save(item);
  }
}

int SpeedProfileOf(int preset) {
  for (const SpeedProfile& p : kSpeedProfiles) {
    if (p.preset == preset) return p.v;
  }
  return 0;
}

int FormatOf(int preset) {
  for (const FormatPreset& p : kFormatPresets) {
    if (p.preset == preset) return p.value;
  }
  return -1;
}

// The system numbers; -1 for any other.
int SystemPreset(cam_context* ctx, cam_msg* reply, int preset) {
  switch (preset) {
    case kPresetTourStart:
      return Answered(ctx, reply, [ctx] { TourStart(ctx); });
    case kPresetMenu: {
      int state = ctx->state.load();
      if (state != CAM_STATE_NORMAL && state != CAM_STATE_MENU) {
        cam_reply_error(ctx, reply, CAM_ERR_NOT_EXECUTABLE);
        return 0;
      }
      return Answered(ctx, reply, [ctx] { cam_toggle_menu_mode(ctx); });
    }
    case kPresetClearAll:
      return Answered(ctx, reply, [ctx] { cam_preset_clear_all(ctx); });
    case kPresetReboot:
      // The completion is out before the camera goes down.
      cam_reply_ack(ctx, reply);
      usleep(100000);
      cam_reply_completion(ctx, reply);
      usleep(100000);
      cam_system_command(ctx, 255);
      return 0;
    default:
      break;
  }
  int format = FormatOf(preset);
  if (format < 0 || cam_check_video_format(ctx, format) != 0) return -1;
  return Answered(ctx, reply, [ctx, format] { cam_set_video_format(ctx, format); });
}
}  // namespace

int cam_preset_special_call(cam_context* ctx, cam_msg* reply, int preset) {
  // Step 1: the host may carry the call out itself.
  if (cam_preset_offer_host(ctx, preset, kOfferCall) == 1) return 0;
  // Step 2: the tour's own numbers.
  if (ctx->tour_presets_enable) {
    if (preset == ctx->tour_start_preset) return Answered(ctx, reply, [ctx] { TourStart(ctx); });
    if (preset == ctx->tour_stop_preset) {
      return Answered(ctx, reply, [ctx] {
        cam_preset_tour_stop(ctx);
        ctx->idle_tour_armed = 0;
      });
    }
  }
  // Step 3: speed profiles (42 stays an ordinary preset).
  int result = -1;
  int32_t v = ctx->speed_presets_enable ? SpeedProfileOf(preset) : 0;
  if (v != 0) result = Answered(ctx, reply, [ctx, v] { ApplySpeedProfile(ctx, v); });
  // Step 4: system numbers.
  if (ctx->system_presets && SystemPreset(ctx, reply, preset) == 0) result = 0;
  // Step 5: the preset lock.
  if (ctx->limit_presets && (preset == kPresetLockOn || preset == kPresetLockOff)) {
    return Answered(ctx, reply, [ctx, preset] { cam_set_preset_limit_mode(ctx, preset == kPresetLockOn ? 1 : 0); });
  }
  return result;
}
