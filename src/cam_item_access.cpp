// Item access, video format, menu mode and factory defaults (see
// cam_item_access.h).  Runs on "ui_menu", or on the start-up thread under
// the service lock before it exists.
#include "src/cam_item_access.h"

#include "menu/menu_view.h"
#include "src/cam_module.h"
#include "src/cam_service.h"
#include "src/cam_system_settings.h"
#include "src/cam_inquiry.h"
#include "src/pt_drive.h"
#include "src/pt_motor.h"
#include "src/pt_series.h"
#include "ui/ui_log.h"
#include "src/cam_action.h"
#include "src/cam_lens.h"
#include "src/cam_picture.h"
#include "src/cam_preset.h"
#include "src/preset_tour.h"

namespace {
// Control ids with their own rows in the info and dispatch tables.
enum : int32_t {
  // Each of these five ids has its own case in both cam_get_item_info and
  // cam_set_item_value_dispatch. cam_set_item_info refuses 196, 197 and 198 outright, because
  // their ranges are built in code rather than read from the setting.
  kIdZoomPosition = 195,
  kIdZoomDirVar = 196,
  kIdPanTiltPos = 197,
  kIdPanTiltDirVar = 198,
  kIdPanTiltStop = 199,
};

// Pan/tilt position range as {pan << 16 | tilt}: hundredths of a degree.
constexpr int32_t kPtStep = 0x00010001;
// These constants are packed the same way as PanTilt, so PanTilt(7, 7) equals kPtDirMax and
// PanTilt(5, 5) equals kPtDirDefault. Pan and tilt therefore each range from 0 to 7 and default to
// 5.
constexpr int32_t kPtDirMax = 0x00070007;
constexpr int32_t kPtDirDefault = 0x00050005;

// Pan goes in the upper 16 bits and tilt in the lower 16, both as two's complement; higher pan
// bits are shifted out. Example: PanTilt(-17000, -3000) gives 0xBD98 in the upper half and 0xF448
// in the lower half, so the int32 result is 0xBD98F448, a negative number.
int32_t PanTilt(int32_t pan, int32_t tilt) {
  return static_cast<int32_t>((static_cast<uint32_t>(pan) << 16) | (static_cast<uint32_t>(tilt) & 0xFFFF));
}

// Writes the item's name and every field of info at verbose level. It runs after a successful get,
// and before the range checks of a set.
void LogInfo(const char* head, const option_item* item, const cam_item_info* info) {
  UI_LOG_VERBOSE("%s: %s\n", head, item->name);
  UI_LOG_VERBOSE("id = %d\n", info->id);
  UI_LOG_VERBOSE("value = %d\n", info->value);
  UI_LOG_VERBOSE("minimum = %d\n", info->min);
  UI_LOG_VERBOSE("maximum = %d\n", info->max);
  UI_LOG_VERBOSE("default_value = %d\n", info->def);
  UI_LOG_VERBOSE("step = %d\n", info->step);
}

// The row of every setting without a handler of its own: set and applied,
// saved when the applied value changed.
int SetApplySave(option_item* item, int32_t value) {
  // The applied value is compared before and after the change, so rewriting the current value
  // skips option_item_save and returns 0. A failed set returns its error without saving.
  int32_t before = option_item_get_applied(item);
  int ret = option_item_set_and_apply(item, value);
  if (ret == 0 && option_item_get_applied(item) != before) ret = option_item_save(item);
  return ret;
}

// Each setting back to its default and saved, without writing it to the
// camera; a setting this camera does not have or has disabled is skipped.
void ResetAll(cam_context* ctx, const int* indexes, size_t count) {
  // Errors from option_item_reset are not collected; only the surrounding OptionBatch's End
  // reports a failed write.
  for (size_t i = 0; i < count; i++) {
    option_item* item = cam_item(ctx, indexes[i]);
    if (item != nullptr) option_item_reset(item);
  }
}

// Both a missing item and an apply error are ignored; the factory resets use this to raise and
// lower their flag settings.
void SetAndApply(cam_context* ctx, int index, int32_t value) {
  option_item* item = cam_item(ctx, index);
  if (item != nullptr) option_item_set_and_apply(item, value);
}
}  // namespace

// A negative id is never passed to option_item_find. It takes the same logged NULL path as an id
// that is not found.
option_item* cam_find_item_by_id(cam_context* ctx, int32_t id) {
  option_item* item = id >= 0 ? option_item_find(&ctx->options, static_cast<uint32_t>(id)) : nullptr;
  if (item == nullptr) UI_LOG_INFO("error: no mach item id = [%d]!\n", id);
  return item;
}

int cam_get_item_info(cam_item_info* info) {
  cam_context* ctx = cam_get_context();
  option_item* item = cam_find_item_by_id(ctx, info->id);
  if (item == nullptr) return -1;
  switch (info->id) {
    // The fields are ordered id, value, min, max, step, default. The zoom drive word therefore
    // reports min 0, max 7, step 1 and default 5, whatever range the setting itself holds.
    case kIdZoomDirVar:
      *info = {info->id, option_item_get_value(item), 0, 7, 1, 5};
      break;
    case kIdPanTiltPos: {
      option_item* mount = cam_item(ctx, CAM_ITEM_MOUNT_MODE);
      // A missing Mount Mode setting counts as the standing mount.
      bool stand = mount == nullptr || option_item_get_value(mount) == 0;
      // A ceiling mount turns the tilt range upside down.
      int32_t min = stand ? PanTilt(-17000, -3000) : PanTilt(-17000, 3000);
      // Standing: min is pan -17000 / tilt -3000 and max is pan 17000 / tilt 9000. Ceiling: the
      // tilt signs flip to +3000 and -9000. The reported value is the context's current pan and
      // tilt, packed; it is not the setting's stored value.
      int32_t max = stand ? PanTilt(17000, 9000) : PanTilt(17000, -9000);
      *info = {info->id, PanTilt(ctx->pan_pos, ctx->tilt_pos), min, max, kPtStep, 0};
      break;
    }
    // Range 0..0x00070007 in steps of 0x00010001, so both halves move together; the default is 5
    // in each half.
    case kIdPanTiltDirVar:
      *info = {info->id, option_item_get_value(item), 0, kPtDirMax, kPtStep, kPtDirDefault};
      break;
    case kIdZoomPosition:
    case kIdPanTiltStop:
      // Read fresh: the zoom from the camera, the moving bits from the motors.
      if (info->id == kIdZoomPosition) {
        option_item_refresh(item);
      } else {
        // The stop row's value is overwritten with the motors' busy bits, so reading it reports
        // whether the motors are moving.
        option_item_set_value(item, pt_motor_get_busy());
      }
      *info = {info->id, option_item_get_value(item), option_item_get_min(item), option_item_get_max(item),
               item->step, item->def};
      break;
    default:
      *info = {info->id, option_item_get_value(item), option_item_get_min(item), option_item_get_max(item),
               item->step, option_item_get_default(item)};
      break;
  }
  LogInfo("get item info", item, info);
  return 0;
}

// The order is: look up, log, refuse the fixed-range ids, change the range, then store the value
// and act on it according to the camera state.
int cam_set_item_info(cam_item_info* info) {
  cam_context* ctx = cam_get_context();
  option_item* item = cam_find_item_by_id(ctx, info->id);
  if (item == nullptr) return -1;
  LogInfo("set item info", item, info);
  // The drive words and the position have fixed ranges.
  if (info->id == kIdZoomDirVar || info->id == kIdPanTiltPos || info->id == kIdPanTiltDirVar) return -1;
  // The range and default change even when the value is left as it was.
  int ret = option_item_modify(item, info->def, info->min, info->max, info->step);
  if (ret != 0) return ret;
  // An unchanged value returns here, so no handler runs for a request that changes only the range.
  if (info->value == option_item_get_value(item)) return 0;
  // The new range may exclude the value: the new default takes its place.
  ret = option_item_set_value(item, info->value);
  if (ret != 0) ret = option_item_set_value(item, option_item_get_default(item));
  if (ret != 0) return ret;
  // In normal and menu state the full handler runs. In standby the stored value is only applied.
  // In every other state it stays stored until later.
  switch (ctx->state.load()) {
    case CAM_STATE_NORMAL:
    case CAM_STATE_MENU:
      return cam_set_item_value_dispatch(ctx, item, info->value);
    case CAM_STATE_STANDBY:
      return option_item_apply(item);
    default:
      return 0;
  }
}

// No state check is made here, unlike cam_set_item_info; the handler itself decides whether the
// change is allowed.
int cam_set_item_value(int32_t id, int32_t value) {
  cam_context* ctx = cam_get_context();
  option_item* item = cam_find_item_by_id(ctx, id);
  if (item == nullptr) return -1;
  return cam_set_item_value_dispatch(ctx, item, value);
}

// Going through cam_get_item_info gives the computed values for the special ids; id 197, for
// example, yields the packed pan/tilt position. *value is left untouched on error.
int cam_get_item_value(int32_t id, int32_t* value) {
  cam_item_info info = {};
  info.id = id;
  int ret = cam_get_item_info(&info);
  if (ret == 0) *value = info.value;
  return ret;
}

int cam_set_item_value_dispatch(cam_context* ctx, option_item* item, int32_t value) {
  // Choices from a table travel as one byte, like their commands' payloads.
  int choice = item->kind == OPTION_TBL ? static_cast<uint8_t>(value) : value;
  int ret;
  switch (item->id) {
    case 0: ret = cam_set_power_mode(ctx, choice); break;
    case 1: ret = cam_set_menu_mode(ctx, choice); break;
    // The interface settings take their handlers' checks and notices.
    case 2: ret = cam_set_address(ctx, value); break;
    case 3: ret = cam_set_protocol(ctx, value); break;
    case 4: ret = cam_set_baudrate(ctx, value); break;
    case 5: ret = cam_set_mount_mode(ctx, choice); break;
    case 7: ret = cam_set_video_format(ctx, choice); break;
    case 13: ret = cam_set_test_mode(ctx, choice); break;
    case 14: ret = cam_set_ir_address(ctx, value); break;
    case 17: ret = cam_set_camera_series(ctx, choice); break;
    // An unknown module id returns -1 and leaves the setting and its saved value untouched.
    case 18: {
      const cam_module* module = cam_module_find_by_id(value);
      if (module == nullptr) {
        ret = -1;
        break;
      }
      ctx->module = module;
      ret = SetApplySave(item, value);
      break;
    }
    case 19: ret = cam_factory_default(ctx); break;
    case 29: ret = cam_set_exposure_mode(ctx, choice); break;
    case 40: ret = cam_set_wb_mode(ctx, choice); break;
    case 41: ret = cam_set_red_gain(ctx, value); break;
    case 42: ret = cam_set_blue_gain(ctx, value); break;
    case 43: ret = cam_wb_one_push_trigger(ctx); break;
    case 71: ret = cam_set_focus_mode(ctx, choice); break;
    case 129: ret = cam_set_mirror_mode(ctx, choice); break;
    case 132: ret = cam_set_flip_mode(ctx, choice); break;
    // Only the low 16 bits reach the zoom, so 0x12345 moves to 0x2345. Focus position (205) is
    // truncated the same way.
    case kIdZoomPosition: ret = cam_zoom_direct(ctx, static_cast<uint16_t>(value)); break;
    case kIdZoomDirVar: ret = cam_zoom_write_drive(ctx, value); break;
    case kIdPanTiltPos: ret = cam_set_pt_position(ctx, value); break;
    case kIdPanTiltDirVar: ret = pt_drive_value(ctx, value); break;
    case kIdPanTiltStop: ret = cam_pt_stop(ctx); break;
    case 202: ret = cam_focus_write_drive(ctx, value); break;
    case 205: ret = cam_focus_set_position(ctx, static_cast<uint16_t>(value)); break;
    case 206: ret = cam_focus_one_push(ctx); break;
    case 207: ret = cam_zoom_focus_set_position(ctx, value); break;
    case 211: ret = cam_set_smart_mode(ctx, choice); break;
    case 212: ret = cam_set_preset_limit_mode(ctx, choice); break;
    case 213: ret = cam_system_command(ctx, value); break;
    // Ids without a handler are set, applied and saved only when the applied value changes.
    default: ret = SetApplySave(item, value); break;
  }
  // The logged value is the one stored after the handler ran, which need not be the requested one.
  UI_LOG_VERBOSE("set item value, %s = %d, err = %d\n", item->name, option_item_get_value(item), ret);
  return ret;
}

// The format index is stored and saved first, then the mapped device value is written to the
// camera, then the index is stored again. This leaves the setting showing the index rather than
// the device value.
int cam_apply_video_format(cam_context* ctx, int value) {
  option_item* item = cam_item(ctx, CAM_ITEM_VIDEO_FORMAT);
  if (item == nullptr) return -1;
  int32_t before = option_item_get_applied(item);
  int ret = option_item_sync_value(item, value);
  if (ret != 0) return ret;
  // Only a value that differs from the applied one is saved to conf.ini.
  int saved = value != before ? option_item_save(item) : 0;
  // The camera gets the device value of the format; unknown ones use 1080P25's.
  int entry = ctx->video_format_map[value >= 0 && value < CAM_VIDEO_FORMATS ? value : 8];
  UI_LOG_VERBOSE("video format: %s => %s\n", option_item_name_by_value(item, value),
                 option_item_name_by_value(item, entry));
  // The result of the camera write is not returned; the second sync's error or the save's result
  // is.
  option_item_set_and_apply(item, entry);
  ret = option_item_sync_value(item, value);
  return ret != 0 ? ret : saved;
}

// The value stored from conf.ini is applied even if it equals the applied one, because
// cam_apply_video_format does no equality check.
int cam_apply_saved_video_format(cam_context* ctx) {
  option_item* item = cam_item(ctx, CAM_ITEM_VIDEO_FORMAT);
  if (item == nullptr) return -1;
  return cam_apply_video_format(ctx, option_item_get_value(item));
}

int cam_set_video_format(cam_context* ctx, int value) {
  option_item* item = cam_item(ctx, CAM_ITEM_VIDEO_FORMAT);
  if (item == nullptr) return -1;
  // Requesting the already applied format sends no notices and does no switch.
  if (value == option_item_get_applied(item)) return 0;
  int ret = option_item_set_value(item, value);
  if (ret != 0) return ret;
  if (!option_item_is_changed(item)) return 0;
  // The host switches its video pipeline between the two notices.
  cam_notify_host(ctx, CAM_MSG_VIDEO_FORMAT_CHANGE, static_cast<uint8_t>(value), 0);
  // The returned value is the save result from cam_apply_video_format; the notice results are
  // ignored.
  int saved = cam_apply_video_format(ctx, value);
  cam_notify_host(ctx, CAM_MSG_VIDEO_FORMAT_CHANGE, static_cast<uint8_t>(value), 1);
  return saved;
}

int cam_check_video_format(cam_context* ctx, int value) {
  option_item* item = cam_item(ctx, CAM_ITEM_VIDEO_FORMAT);
  // Only a range check against the setting; nothing is stored.
  return item != nullptr ? option_item_check_value(item, value) : -1;
}

int cam_get_video_format(cam_context* ctx, uint8_t* out) {
  return cam_get_setting_byte(ctx, CAM_ITEM_VIDEO_FORMAT, out);
}

int cam_set_menu_mode(cam_context* ctx, int on) {
  int state = ctx->state.load();
  // States 0 and 3 refuse the menu. A value equal to the stored one returns 0 with none of the
  // side effects.
  if (state == CAM_STATE_NOT_RUNNING || state == CAM_STATE_STANDBY) return -1;
  option_item* item = cam_item(ctx, CAM_ITEM_MENU_MODE);
  if (item == nullptr || option_item_check_value(item, on) != 0) return -1;
  if (option_item_get_value(item) == on) return 0;
  option_item_set_value(item, on);
  // Turning the menu on stops every action, the pan/tilt, zoom, focus, freeze and preset tour
  // before the setting is applied and the view opens. Turning it off closes the view before
  // applying.
  if (on != 0) {
    // Nothing moves while the menu is shown.
    action_abort_all();
    cam_pt_stop(ctx);
    cam_zoom_stop(ctx);
    cam_focus_stop(ctx);
    cam_set_freeze_mode(ctx, 0);
    cam_preset_tour_stop(ctx);
    option_item_apply(item);
    menu_view_enter();
  } else {
    menu_view_exit();
    option_item_apply(item);
  }
  return 0;
}

int cam_toggle_menu_mode(cam_context* ctx) {
  uint8_t on = 0;
  if (cam_get_menu_mode(ctx, &on) != 0) return -1;
  // Any stored value other than 1 counts as off, so a 2 toggles to 1.
  return cam_set_menu_mode(ctx, on != 1 ? 1 : 0);
}

int cam_get_menu_mode(cam_context* ctx, uint8_t* out) { return cam_get_setting_byte(ctx, CAM_ITEM_MENU_MODE, out); }

int cam_set_preset_limit_mode(cam_context* ctx, int value) {
  option_item* item = cam_item(ctx, CAM_ITEM_PRESET_LIMIT_MODE);
  if (item == nullptr) return -1;
  // Unlike SetApplySave, this saves even when the value did not change.
  int ret = option_item_set_and_apply(item, value);
  if (ret != 0) return ret;
  return option_item_save(item);
}

int cam_factory_default(cam_context* ctx) {
  // Step 1: the host sees the reset start.
  SetAndApply(ctx, CAM_ITEM_FACTORY_DEFAULT, 1);
  int saved;
  {
    // Steps 2 to 4: the picture settings back to their defaults, conf.ini
    // written once when the batch ends.
    OptionBatch batch(&ctx->options);
    static const int kPicture[] = {
        CAM_ITEM_SHARPNESS,   CAM_ITEM_BRIGHTNESS,   CAM_ITEM_CONTRAST,     CAM_ITEM_GAMMA,       CAM_ITEM_SATURATION,
        CAM_ITEM_HUE,         CAM_ITEM_2DNR_LELVEL,  CAM_ITEM_3DNR_LELVEL,  CAM_ITEM_WIDE_DYNAMIC, CAM_ITEM_MIRROR_MODE,
        CAM_ITEM_FREEZE_MODE,
    };
    ResetAll(ctx, kPicture, sizeof(kPicture) / sizeof(kPicture[0]));
    // Mount and flip are reset only on cameras whose configuration enables flip.
    if (ctx->cfg_flip) {
      static const int kMount[] = {CAM_ITEM_MOUNT_MODE, CAM_ITEM_FLIP_MODE};
      ResetAll(ctx, kMount, sizeof(kMount) / sizeof(kMount[0]));
    }
    static const int kRest[] = {
        CAM_ITEM_LDC_LEVEL,          CAM_ITEM_FV_LDC_LEVEL,         CAM_ITEM_FV_BRIGHTNESS,
        CAM_ITEM_EXPSOSURE_MODE,     CAM_ITEM_SHUTTER,              CAM_ITEM_IRIS,
        CAM_ITEM_GAIN,               CAM_ITEM_BRIGHT,               CAM_ITEM_EXPSOSURE_COMP_MODE,
        CAM_ITEM_EXPSOSURE_COMP_LEVEL, CAM_ITEM_BLC_MODE,           CAM_ITEM_ANTI_FLICKER,
        CAM_ITEM_WHITE_BALANCE_MODE, CAM_ITEM_RED_GAIN,             CAM_ITEM_BLUE_GAIN,
        CAM_ITEM_RED_GAIN_TRIG,      CAM_ITEM_GREEN_GAIN_TRIG,      CAM_ITEM_BLUE_GAIN_TRIG,
        CAM_ITEM_WB_TRIG_ACTIVE,     CAM_ITEM_HUE_RGAIN,            CAM_ITEM_HUE_GGAIN,
        CAM_ITEM_HUE_BGAIN,          CAM_ITEM_PT_SPEED_LEVEL,       CAM_ITEM_PT_MAX_SPEED_LEVEL,
        CAM_ITEM_PT_PRESET_SPEED_LEVEL, CAM_ITEM_DZOOM_LIMIT,       CAM_ITEM_PTZ_TRIG_AF,
        CAM_ITEM_RATIO_SPEED,        CAM_ITEM_PRESET_FREEZE,        CAM_ITEM_CRUISE_PARKING_TIME,
        CAM_ITEM_POWERUP_ACTION,     CAM_ITEM_RS422_PORT,           CAM_ITEM_DISPLAY_INFO,
    };
    ResetAll(ctx, kRest, sizeof(kRest) / sizeof(kRest[0]));
    // End writes conf.ini once for all the resets above. Its result becomes the return value; the
    // later steps' errors are ignored.
    saved = batch.End();
  }
  // Steps 5 to 7: presets gone, the camera set up again, the reset done.
  cam_preset_clear_all(ctx);
  cam_apply_all_settings(ctx);
  SetAndApply(ctx, CAM_ITEM_FACTORY_DEFAULT, 0);
  // A conf.ini that could not be written is the answer's error.
  return saved;
}

// The advanced items are reset in their own batch. cam_factory_default then runs inside, raising
// and lowering its own flag while the advanced flag stays at 1.
int cam_factory_default_advanced(cam_context* ctx) {
  SetAndApply(ctx, CAM_ITEM_FACTORY_DEFAULT_ADVANCED, 1);
  int saved;
  {
    OptionBatch batch(&ctx->options);
    static const int kAdvanced[] = {
        CAM_ITEM_LANGUAGE_MODE,       CAM_ITEM_LANGUAGE,         CAM_ITEM_LED_COMM_BLINK,
        CAM_ITEM_SOCKET_SIZE,         CAM_ITEM_TEST_MODE,        CAM_ITEM_ACC_SPEED_DRIVE,
        CAM_ITEM_MAX_SPEED_DRIVE_PAN, CAM_ITEM_MAX_SPEED_DRIVE_TILT, CAM_ITEM_ACC_SPEED_TARGET,
        CAM_ITEM_MAX_SPEED_TARGET_PAN, CAM_ITEM_MAX_SPEED_TARGET_TILT, CAM_ITEM_ACC_SPEED_PRESET,
        CAM_ITEM_MAX_SPEED_PRESET_PAN, CAM_ITEM_MAX_SPEED_PRESET_TILT, CAM_ITEM_ACC_SPEED_REMOTE,
        CAM_ITEM_MAX_SPEED_REMOTE_PAN, CAM_ITEM_MAX_SPEED_REMOTE_TILT, CAM_ITEM_ZOOM_SPEED,
        CAM_ITEM_ZOOM_SPEED_MODE,     CAM_ITEM_FOCUS_SPEED,      CAM_ITEM_FOCUS_NEAR_LIMIT,
        CAM_ITEM_AF_SENSITIVITY,      CAM_ITEM_AF_MODE,          CAM_ITEM_AF_AREA,
        CAM_ITEM_AE_AREA,             CAM_ITEM_GAIN_LIMIT_VALUE, CAM_ITEM_DYNAMIC_DPC,
        // Image tuning of the modules that have it.
        CAM_ITEM_IMAGE_TUNE,          CAM_ITEM_TUNE_SHARPNESS,   CAM_ITEM_TUNE_SHARPNESS_MODE,
        CAM_ITEM_TUNE_SKIN,           CAM_ITEM_TUNE_GAMMA,       CAM_ITEM_TUNE_STYLE,
        CAM_ITEM_DRC_LEVEL,           CAM_ITEM_AF_MOVEMENT,      CAM_ITEM_AF_MOTION,
    };
    ResetAll(ctx, kAdvanced, sizeof(kAdvanced) / sizeof(kAdvanced[0]));
    saved = batch.End();
  }
  int ret = cam_factory_default(ctx);
  // The first nonzero save error wins: an advanced-batch failure takes precedence over one from
  // the basic reset.
  if (saved == 0) saved = ret;
  option_item* sockets = cam_item(ctx, CAM_ITEM_SOCKET_SIZE);
  // The socket count is pushed out again using the value just reset, so the interfaces follow the
  // default size.
  if (sockets != nullptr) cam_set_socket_size(ctx, option_item_get_value(sockets));
  SetAndApply(ctx, CAM_ITEM_FACTORY_DEFAULT_ADVANCED, 0);
  return saved;
}
