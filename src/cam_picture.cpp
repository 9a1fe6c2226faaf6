// Picture handlers (see cam_picture.h), on "ui_menu".
#include "src/cam_picture.h"

#include <time.h>

#include <cerrno>

#include "src/option.h"
#include "ui/ui_log.h"

int32_t g_cam_one_push_wait_ms = 2000;

namespace {

// Exposure modes and white-balance modes (table values).
enum { EXP_FULL_AUTO = 0, EXP_MANUAL = 1, EXP_SHUTTER_PRI = 2, EXP_IRIS_PRI = 3, EXP_BRIGHT_PRI = 4 };
enum { WB_AUTO = 0, WB_ONE_PUSH = 3, WB_ATW = 4, WB_MANUAL = 5 };

option_item* Item(cam_context* ctx, int index) { return cam_item(ctx, index); }

int32_t Value(cam_context* ctx, int index) { return option_item_get_value(Item(ctx, index)); }

void Apply(cam_context* ctx, int index) { option_item_apply(Item(ctx, index)); }

int SetAndApply(cam_context* ctx, int index, int32_t value) {
  return option_item_set_and_apply(Item(ctx, index), value);
}

void WaitMs(int32_t ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The mode a parameter needs before it may change.
typedef bool (*Guard)(cam_context* ctx);
bool Always(cam_context*) { return true; }
bool WbManual(cam_context* ctx) { return Value(ctx, CAM_ITEM_WHITE_BALANCE_MODE) == WB_MANUAL; }
bool ShutterMode(cam_context* ctx) {
  int32_t m = Value(ctx, CAM_ITEM_EXPSOSURE_MODE);
  return m == EXP_MANUAL || m == EXP_SHUTTER_PRI;
}
bool IrisMode(cam_context* ctx) {
  int32_t m = Value(ctx, CAM_ITEM_EXPSOSURE_MODE);
  return m == EXP_MANUAL || m == EXP_IRIS_PRI;
}
bool GainMode(cam_context* ctx) { return Value(ctx, CAM_ITEM_EXPSOSURE_MODE) == EXP_MANUAL; }
bool BrightMode(cam_context* ctx) { return Value(ctx, CAM_ITEM_EXPSOSURE_MODE) == EXP_BRIGHT_PRI; }

// A parameter: set and apply while the guard holds, saved when the applied
// value changed.  -1 when the guard fails or the setting refuses the value.
int SetParameter(cam_context* ctx, int index, Guard guard, int32_t value) {
  option_item* item = Item(ctx, index);
  int32_t before = option_item_get_applied(item);
  if (!guard(ctx)) return -1;
  int ret = option_item_set_and_apply(item, value);
  if (ret != 0 || value == before) return ret;
  return option_item_save(item);
}

// Up and down step to the neighbouring row (or one step), without wrap;
// reset goes to the default.
int StepUp(cam_context* ctx, int index, Guard guard) {
  return SetParameter(ctx, index, guard, option_item_peek_next(Item(ctx, index), 0));
}
int StepDown(cam_context* ctx, int index, Guard guard) {
  return SetParameter(ctx, index, guard, option_item_peek_prev(Item(ctx, index), 0));
}
int Reset(cam_context* ctx, int index, Guard guard) {
  return SetParameter(ctx, index, guard, option_item_get_default(Item(ctx, index)));
}

// A switch of the picture: set and apply (the host's result is not looked
// at), saved when it changed.  A refused value changes nothing and is the
// protocol's error.
int SetSwitch(cam_context* ctx, int index, int32_t value) {
  option_item* item = Item(ctx, index);
  int ret = option_item_check_value(item, value);
  if (ret != 0) return ret;
  int32_t before = option_item_get_applied(item);
  option_item_set_and_apply(item, value);
  return value != before ? option_item_save(item) : 0;
}

// The answer byte of a setting.
int Answer(cam_context* ctx, int index, uint8_t* value) {
  *value = static_cast<uint8_t>(Value(ctx, index));
  return 0;
}

}  // namespace

// ---- white balance --------------------------------------------------------------------

int cam_set_wb_mode(cam_context* ctx, int mode) {
  // Step 1: the value must be a mode of the table.
  option_item* item = Item(ctx, CAM_ITEM_WHITE_BALANCE_MODE);
  int32_t before = option_item_get_applied(item);
  int ret = option_item_check_value(item, mode);
  if (ret != 0) return ret;
  // Step 2: what the mode depends on, and the mode the camera gets.
  int32_t send = mode;
  switch (mode) {
    case WB_AUTO:
    case WB_ATW:
      Apply(ctx, CAM_ITEM_HUE_RGAIN);
      Apply(ctx, CAM_ITEM_HUE_GGAIN);
      Apply(ctx, CAM_ITEM_HUE_BGAIN);
      break;
    case WB_ONE_PUSH:
      if (Value(ctx, CAM_ITEM_WB_TRIG_ACTIVE) != 0) {
        Apply(ctx, CAM_ITEM_RED_GAIN_TRIG);
        Apply(ctx, CAM_ITEM_GREEN_GAIN_TRIG);
        Apply(ctx, CAM_ITEM_BLUE_GAIN_TRIG);
      } else {
        send = WB_AUTO;
        ui_log_printf("white balance ONE PUSH: no calibration stored, the camera runs AUTO until one is made\n");
      }
      break;
    case WB_MANUAL:
      Apply(ctx, CAM_ITEM_RED_GAIN);
      Apply(ctx, CAM_ITEM_BLUE_GAIN);
      break;
    default:
      break;
  }
  // Step 3: the camera gets the mode to send; the item shows the one asked.
  option_item_set_value(item, send);
  option_item_apply(item);
  ret = option_item_set_value(item, mode);
  // Step 4: saved when it changed.
  if (ret != 0 || mode == before) return ret;
  return option_item_save(item);
}

int cam_wb_one_push_begin(cam_context* ctx) {
  // Step 1: only in ONE PUSH.
  if (Value(ctx, CAM_ITEM_WHITE_BALANCE_MODE) != WB_ONE_PUSH) return -1;
  // Step 2: the calibration runs while the trigger is held for a while.
  SetAndApply(ctx, CAM_ITEM_ONE_PUSH_TRIGGER, 1);
  return 0;
}

int cam_wb_one_push_finish(cam_context* ctx) {
  SetAndApply(ctx, CAM_ITEM_ONE_PUSH_TRIGGER, 0);
  // Step 3: its gains, read back and saved (a failed read keeps the old one).
  static const int kGains[] = {CAM_ITEM_RED_GAIN_TRIG, CAM_ITEM_GREEN_GAIN_TRIG, CAM_ITEM_BLUE_GAIN_TRIG};
  int saved = 0;
  for (int index : kGains) {
    option_item_refresh(Item(ctx, index));
    if (option_item_save(Item(ctx, index)) != 0) saved = -1;
  }
  // Step 4: a calibration is stored.
  option_item* active = Item(ctx, CAM_ITEM_WB_TRIG_ACTIVE);
  option_item_set_value(active, 1);
  if (option_item_save(active) != 0) saved = -1;
  // Step 5: the camera runs on it; a calibration conf.ini could not keep is
  // the answer's error.
  for (int index : kGains) Apply(ctx, index);
  Apply(ctx, CAM_ITEM_WHITE_BALANCE_MODE);
  return saved;
}

int cam_wb_one_push_trigger(cam_context* ctx) {
  int ret = cam_wb_one_push_begin(ctx);
  if (ret != 0) return ret;
  WaitMs(g_cam_one_push_wait_ms);
  return cam_wb_one_push_finish(ctx);
}

int cam_set_red_gain(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_RED_GAIN, WbManual, value); }
int cam_red_gain_up(cam_context* ctx) { return StepUp(ctx, CAM_ITEM_RED_GAIN, WbManual); }
int cam_red_gain_down(cam_context* ctx) { return StepDown(ctx, CAM_ITEM_RED_GAIN, WbManual); }
int cam_red_gain_reset(cam_context* ctx) { return Reset(ctx, CAM_ITEM_RED_GAIN, WbManual); }
int cam_set_blue_gain(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_BLUE_GAIN, WbManual, value); }
int cam_blue_gain_up(cam_context* ctx) { return StepUp(ctx, CAM_ITEM_BLUE_GAIN, WbManual); }
int cam_blue_gain_down(cam_context* ctx) { return StepDown(ctx, CAM_ITEM_BLUE_GAIN, WbManual); }
int cam_blue_gain_reset(cam_context* ctx) { return Reset(ctx, CAM_ITEM_BLUE_GAIN, WbManual); }

// ---- exposure -------------------------------------------------------------------------

int cam_set_exposure_mode(cam_context* ctx, int mode) {
  // A mode the table does not hold would switch compensation and backlight
  // off on the camera for nothing: refused before anything moves.
  option_item* item = Item(ctx, CAM_ITEM_EXPSOSURE_MODE);
  int ret = option_item_check_value(item, mode);
  if (ret != 0) return ret;
  // Step 1: what to come back to.
  int32_t before = option_item_get_applied(item);
  int32_t comp = Value(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE);
  int32_t blc = Value(ctx, CAM_ITEM_BLC_MODE);
  int32_t flicker = Value(ctx, CAM_ITEM_ANTI_FLICKER);
  bool manual_shutter = mode == EXP_MANUAL || mode == EXP_SHUTTER_PRI;
  // Step 2: compensation and backlight off on the camera; the items keep
  // the user's choice.
  if (mode != EXP_FULL_AUTO) {
    SetAndApply(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE, 0);
    option_item_sync_value(Item(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE), comp);
    SetAndApply(ctx, CAM_ITEM_BLC_MODE, 0);
    option_item_sync_value(Item(ctx, CAM_ITEM_BLC_MODE), blc);
  }
  // Step 3: no anti-flicker while the shutter is set by hand.
  if (manual_shutter) {
    SetAndApply(ctx, CAM_ITEM_ANTI_FLICKER, 0);
    option_item_sync_value(Item(ctx, CAM_ITEM_ANTI_FLICKER), flicker);
  }
  // Step 4: the mode.
  option_item_set_and_apply(item, mode);
  // Step 5: the parameters of the mode.
  switch (mode) {
    case EXP_MANUAL:
      Apply(ctx, CAM_ITEM_SHUTTER);
      Apply(ctx, CAM_ITEM_IRIS);
      Apply(ctx, CAM_ITEM_GAIN);
      break;
    case EXP_SHUTTER_PRI: Apply(ctx, CAM_ITEM_SHUTTER); break;
    case EXP_IRIS_PRI: Apply(ctx, CAM_ITEM_IRIS); break;
    case EXP_BRIGHT_PRI: Apply(ctx, CAM_ITEM_BRIGHT); break;
    default: break;
  }
  // Step 6: back in FULL AUTO, the user's compensation and backlight.
  if (mode == EXP_FULL_AUTO) {
    SetAndApply(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE, comp);
    if (Value(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE) == 1) {
      SetAndApply(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL, Value(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL));
    }
    SetAndApply(ctx, CAM_ITEM_BLC_MODE, blc);
  }
  // Step 7: and the user's anti-flicker.
  if (!manual_shutter) SetAndApply(ctx, CAM_ITEM_ANTI_FLICKER, flicker);
  // Step 8: saved when it changed.
  return mode != before ? option_item_save(item) : 0;
}

int cam_set_shutter(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_SHUTTER, ShutterMode, value); }
int cam_shutter_up(cam_context* ctx) { return StepUp(ctx, CAM_ITEM_SHUTTER, ShutterMode); }
int cam_shutter_down(cam_context* ctx) { return StepDown(ctx, CAM_ITEM_SHUTTER, ShutterMode); }
int cam_shutter_reset(cam_context* ctx) { return Reset(ctx, CAM_ITEM_SHUTTER, ShutterMode); }
int cam_set_iris(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_IRIS, IrisMode, value); }
int cam_iris_up(cam_context* ctx) { return StepUp(ctx, CAM_ITEM_IRIS, IrisMode); }
int cam_iris_down(cam_context* ctx) { return StepDown(ctx, CAM_ITEM_IRIS, IrisMode); }
int cam_iris_reset(cam_context* ctx) { return Reset(ctx, CAM_ITEM_IRIS, IrisMode); }
int cam_set_gain(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_GAIN, GainMode, value); }
int cam_gain_up(cam_context* ctx) { return StepUp(ctx, CAM_ITEM_GAIN, GainMode); }
int cam_gain_down(cam_context* ctx) { return StepDown(ctx, CAM_ITEM_GAIN, GainMode); }
int cam_gain_reset(cam_context* ctx) { return Reset(ctx, CAM_ITEM_GAIN, GainMode); }
int cam_set_bright(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_BRIGHT, BrightMode, value); }
int cam_bright_up(cam_context* ctx) { return StepUp(ctx, CAM_ITEM_BRIGHT, BrightMode); }
int cam_bright_down(cam_context* ctx) { return StepDown(ctx, CAM_ITEM_BRIGHT, BrightMode); }
int cam_bright_reset(cam_context* ctx) { return Reset(ctx, CAM_ITEM_BRIGHT, BrightMode); }

// ---- compensation ---------------------------------------------------------------------

int cam_set_exposure_comp_mode(cam_context* ctx, int on) {
  option_item* item = Item(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE);
  int ret = option_item_check_value(item, on);
  if (ret != 0) return ret;
  int32_t before = option_item_get_applied(item);
  option_item_set_and_apply(item, on);
  // Switched on: the camera gets the level that goes with it.
  if (on == 1 && before != 1) Apply(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL);
  return on != before ? option_item_save(item) : 0;
}

int cam_set_exposure_comp_level(cam_context* ctx, int level) {
  return SetSwitch(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL, level);
}

namespace {
// One step of the level, taken through cam_set_exposure_comp_level so that
// it is applied and saved like a direct level.
int CompStep(cam_context* ctx, int (*step)(option_item*, int)) {
  option_item* item = Item(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL);
  step(item, 0);
  int32_t level = option_item_get_value(item);
  option_item_revert(item);
  return cam_set_exposure_comp_level(ctx, level);
}
}  // namespace

int cam_exposure_comp_up(cam_context* ctx) { return CompStep(ctx, option_item_next); }
int cam_exposure_comp_down(cam_context* ctx) { return CompStep(ctx, option_item_prev); }
int cam_exposure_comp_reset(cam_context* ctx) {
  return cam_set_exposure_comp_level(ctx, option_item_get_default(Item(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL)));
}

int cam_set_blc_mode(cam_context* ctx, int on) { return SetSwitch(ctx, CAM_ITEM_BLC_MODE, on); }
int cam_toggle_blc_mode(cam_context* ctx) { return cam_set_blc_mode(ctx, Value(ctx, CAM_ITEM_BLC_MODE) == 1 ? 0 : 1); }

// ---- picture --------------------------------------------------------------------------

int cam_set_sharpness(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_SHARPNESS, Always, value); }
int cam_sharpness_up(cam_context* ctx) { return StepUp(ctx, CAM_ITEM_SHARPNESS, Always); }
int cam_sharpness_down(cam_context* ctx) { return StepDown(ctx, CAM_ITEM_SHARPNESS, Always); }
int cam_sharpness_reset(cam_context* ctx) { return Reset(ctx, CAM_ITEM_SHARPNESS, Always); }
int cam_set_saturation(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_SATURATION, Always, value); }
int cam_set_hue(cam_context* ctx, int value) { return SetParameter(ctx, CAM_ITEM_HUE, Always, value); }
int cam_set_wide_dynamic(cam_context* ctx, int value) {
  return SetParameter(ctx, CAM_ITEM_WIDE_DYNAMIC, Always, value);
}
int cam_set_mirror_mode(cam_context* ctx, int on) { return SetSwitch(ctx, CAM_ITEM_MIRROR_MODE, on); }
int cam_set_freeze_mode(cam_context* ctx, int on) { return SetAndApply(ctx, CAM_ITEM_FREEZE_MODE, on); }

int cam_set_image_tune_mode(cam_context* ctx, int mode) {
  option_item* item = Item(ctx, CAM_ITEM_IMAGE_TUNE);
  int ret = option_item_check_value(item, mode);
  if (ret != 0) return ret;
  int32_t before = option_item_get_applied(item);
  option_item_set_and_apply(item, mode);
  if (mode == 0) {
    Apply(ctx, CAM_ITEM_TUNE_GAMMA);
    Apply(ctx, CAM_ITEM_DRC_LEVEL);
  }
  return mode != before ? option_item_save(item) : 0;
}

// ---- inquiries ------------------------------------------------------------------------

int cam_get_wb_mode(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_WHITE_BALANCE_MODE, value); }
int cam_get_red_gain(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_RED_GAIN, value); }
int cam_get_blue_gain(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_BLUE_GAIN, value); }
int cam_get_exposure_mode(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_EXPSOSURE_MODE, value); }
int cam_get_shutter(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_SHUTTER, value); }
int cam_get_iris(cam_context* ctx, uint8_t* value) {
  if (option_item_is_disabled(Item(ctx, CAM_ITEM_IRIS))) return -1;
  return Answer(ctx, CAM_ITEM_IRIS, value);
}
int cam_get_gain(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_GAIN, value); }
int cam_get_bright(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_BRIGHT, value); }
int cam_get_exposure_comp_mode(cam_context* ctx, uint8_t* value) {
  return Answer(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE, value);
}
int cam_get_exposure_comp_level(cam_context* ctx, uint8_t* value) {
  return Answer(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL, value);
}
int cam_get_blc_mode(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_BLC_MODE, value); }
int cam_get_sharpness(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_SHARPNESS, value); }
int cam_get_saturation(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_SATURATION, value); }
int cam_get_hue(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_HUE, value); }
int cam_get_wide_dynamic(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_WIDE_DYNAMIC, value); }
int cam_get_mirror_mode(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_MIRROR_MODE, value); }
int cam_get_freeze_mode(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_FREEZE_MODE, value); }
int cam_get_effect_mode(cam_context* ctx, uint8_t* value) { return Answer(ctx, CAM_ITEM_EFFECT_MODE, value); }
