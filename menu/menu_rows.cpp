// The menu pages as data (menu_rows.h).  Chinese texts are GBK, each with
// the characters it encodes beside it.
#include "menu/menu_rows.h"

#include <stddef.h>

#include "src/cam_items.h"
#include "src/option.h"

namespace {

// ---- extra conditions of rows ---------------------------------------------------

int Value(cam_context* ctx, int index) {
  // A missing item reads as -1, so the mode switches fall to their default and tests such as == 1
  // or > 0 come out false.
  option_item* item = cam_item(ctx, index);
  return item != nullptr ? option_item_get_value(item) : -1;
}
// 1 only when the item exists and is not disabled; a missing item counts as disabled.
int Enabled(cam_context* ctx, int index) {
  option_item* item = cam_item(ctx, index);
  return item != nullptr && option_item_is_disabled(item) == 0;
}

// These predicates read switches kept in the context; a row carrying one is hidden whenever it
// returns 0, before its item is looked at.
int HasMirror(cam_context* ctx) { return ctx->cfg_mirror; }
int HasFlip(cam_context* ctx) { return ctx->cfg_flip; }
// Has3dnr and No3dnr are opposites, so of the two kVideo rows on CAM_ITEM_2DNR_LELVEL at most one
// passes: "2DNR LEVEL" while the 3DNR item is enabled, "DNR LEVEL" while it is not.
int Has3dnr(cam_context* ctx) { return Enabled(ctx, CAM_ITEM_3DNR_LELVEL); }
int No3dnr(cam_context* ctx) { return !Enabled(ctx, CAM_ITEM_3DNR_LELVEL); }
int HasTargetSpeedLevels(cam_context* ctx) { return ctx->cfg_target_speed_levels; }
int HasPresetSpeedLevels(cam_context* ctx) { return ctx->cfg_preset_speed_levels; }
int HasPresetFreezeRow(cam_context* ctx) { return ctx->cfg_preset_freeze_row; }
int HasCustomCruise(cam_context* ctx) { return ctx->custom_cruise; }
// Together with the ST or A flags of kSystem these switches alone decide whether a row shows; the
// item's enabled state is not consulted.
int RowAddress(cam_context* ctx) { return ctx->row_address; }
int RowProtocol(cam_context* ctx) { return ctx->row_protocol; }
int RowBaudrate(cam_context* ctx) { return ctx->row_baudrate; }
int RowIrAddress(cam_context* ctx) { return ctx->row_ir_address; }
int RowVideoFormat(cam_context* ctx) { return ctx->row_video_format; }
int RowMountMode(cam_context* ctx) { return ctx->row_mount_mode; }
// DISPLAY INFO shows when the configuration asks for it or while the TEST MODE value is above 0.
int RowDisplayInfo(cam_context* ctx) { return ctx->cfg_display_info_row || Value(ctx, CAM_ITEM_TEST_MODE) > 0; }
// LANGUAGE shows only when the LANGUAGE_MODE value is exactly 1; a missing item reads -1 and hides
// it.
int RowLanguage(cam_context* ctx) { return Value(ctx, CAM_ITEM_LANGUAGE_MODE) == 1; }
// Used by the LEVEL row, so it shows only while EXP-COMP has value 1.
int CompOn(cam_context* ctx) { return Value(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE) == 1; }

// Short names for the table columns; A is MENU_ROW_ALWAYS, which makes Shown skip the item's
// enabled test.
constexpr uint8_t S = MENU_ROW_SETTING;
constexpr uint8_t E = MENU_ROW_ENTRY;
constexpr uint8_t TXT = MENU_VALUE_TEXT;
constexpr uint8_t EN = MENU_VALUE_TEXT_EN;
constexpr uint8_t A = MENU_ROW_ALWAYS;

// ---- pages ------------------------------------------------------------------------------

const menu_page_def kPages[] = {
    {MENU_PAGE_MAIN, "<MENU>", "<\xb2\xcb\xb5\xa5>" /* <菜单> */, -1},
    {MENU_PAGE_VIDEO, "<VIDEO>", "<\xca\xd3\xc6\xb5\xc9\xe8\xd6\xc3>" /* <视频设置> */, MENU_PAGE_MAIN},
    {MENU_PAGE_EXPOSURE, "<EXPOSURE>", "<\xc6\xd8\xb9\xe2\xc9\xe8\xd6\xc3>" /* <曝光设置> */, MENU_PAGE_MAIN},
    {MENU_PAGE_COLOR, "<COLOR>", "<\xc9\xab\xb2\xca\xc9\xe8\xd6\xc3>" /* <色彩设置> */, MENU_PAGE_MAIN},
    {MENU_PAGE_PTZ, "<PAN TILT ZOOM>", "<\xd4\xc6\xcc\xa8\xc9\xe8\xd6\xc3>" /* <云台设置> */, MENU_PAGE_MAIN},
    {MENU_PAGE_SYSTEM, "<SYSTEM>", "<\xcf\xb5\xcd\xb3\xc9\xe8\xd6\xc3>" /* <系统设置> */, MENU_PAGE_MAIN},
    {MENU_PAGE_STATUS, "<STATUS>", "<\xd7\xb4\xcc\xac\xd0\xc5\xcf\xa2>" /* <状态信息> */, MENU_PAGE_MAIN},
    {MENU_PAGE_RESTORE, "<RESTORE DEFAULTS", "<\xbb\xd6\xb8\xb4\xc4\xac\xc8\xcf\xc9\xe8\xd6\xc3>" /* <恢复默认设置> */, MENU_PAGE_MAIN},
    {MENU_PAGE_VERSION, "<VERSION INFORMATION>", nullptr, MENU_PAGE_MAIN},
    {MENU_PAGE_ADVANCED, "<ADVANCED SETTINGS>", nullptr, MENU_PAGE_MAIN},
    {MENU_PAGE_ADV_SYSTEM, "<SYSTEM SETTINGS>", nullptr, MENU_PAGE_ADVANCED},
    {MENU_PAGE_PT_SPEED, "<PT SPEED SETTINGS>", nullptr, MENU_PAGE_ADVANCED},
    {MENU_PAGE_PT_CURRENT, "<PT CURRENT SETTINGS>", nullptr, MENU_PAGE_ADVANCED},
    {MENU_PAGE_CAMERA, "<CAMERA SETTINGS>", nullptr, MENU_PAGE_ADVANCED},
    {MENU_PAGE_ADV_RESTORE, "<RESTORE DEFAULTS", nullptr, MENU_PAGE_ADVANCED},
    {MENU_PAGE_IMAGE, "<IMAGE SETTINGS>", nullptr, MENU_PAGE_ADVANCED},
    {MENU_PAGE_CORRECTION, "<CORRECTION SETTINS>", nullptr, MENU_PAGE_ADVANCED},
};

// Every MAIN row is an entry with item -1 and no predicate, so Shown passes all seven and the page
// always lists them.
const menu_row kMain[] = {
    {" VIDEO...", " \xca\xd3\xc6\xb5\xc9\xe8\xd6\xc3..." /*  视频设置... */, -1, E, TXT, 0, MENU_PAGE_VIDEO, nullptr},
    {" EXPOSURE...", " \xc6\xd8\xb9\xe2\xc9\xe8\xd6\xc3..." /*  曝光设置... */, -1, E, TXT, 0, MENU_PAGE_EXPOSURE, nullptr},
    {" COLOR...", " \xc9\xab\xb2\xca\xc9\xe8\xd6\xc3..." /*  色彩设置... */, -1, E, TXT, 0, MENU_PAGE_COLOR, nullptr},
    {" PAN TILT ZOOM...", " \xd4\xc6\xcc\xa8\xc9\xe8\xd6\xc3..." /*  云台设置... */, -1, E, TXT, 0, MENU_PAGE_PTZ, nullptr},
    {" SYSTEM...", " \xcf\xb5\xcd\xb3\xc9\xe8\xd6\xc3..." /*  系统设置... */, -1, E, TXT, 0, MENU_PAGE_SYSTEM, nullptr},
    {" STATUS...", " \xd7\xb4\xcc\xac\xd0\xc5\xcf\xa2..." /*  状态信息... */, -1, E, TXT, 0, MENU_PAGE_STATUS, nullptr},
    {" RESTORE DEFAULTS...", " \xbb\xd6\xb8\xb4\xc4\xac\xc8\xcf..." /*  恢复默认... */, -1, E, TXT, 0, MENU_PAGE_RESTORE, nullptr},
};

// All VIDEO rows have flags 0, so each shows only while its item is enabled and its predicate, if
// any, holds.
const menu_row kVideo[] = {
    {" SHARPNESS", " \xc8\xf1\xb6\xc8" /*  锐度 */, CAM_ITEM_SHARPNESS, S, TXT, 0, -1, nullptr},
    {" BRIGHTNESS", " \xc1\xc1\xb6\xc8" /*  亮度 */, CAM_ITEM_BRIGHTNESS, S, TXT, 0, -1, nullptr},
    {" CONTRAST", " \xb6\xd4\xb1\xc8\xb6\xc8" /*  对比度 */, CAM_ITEM_CONTRAST, S, TXT, 0, -1, nullptr},
    {" GAMMA MODE", " \xd9\xa4\xc2\xed\xc4\xa3\xca\xbd" /*  伽马模式 */, CAM_ITEM_GAMMA, S, EN, 0, -1, nullptr},
    {" 2DNR LEVEL", " 2D\xbd\xb5\xd4\xeb" /*  2D降噪 */, CAM_ITEM_2DNR_LELVEL, S, TXT, 0, -1, Has3dnr},
    {" DNR LEVEL", " \xca\xfd\xd7\xd6\xbd\xb5\xd4\xeb" /*  数字降噪 */, CAM_ITEM_2DNR_LELVEL, S, TXT, 0, -1, No3dnr},
    {" 3DNR LEVEL", " 3D\xbd\xb5\xd4\xeb" /*  3D降噪 */, CAM_ITEM_3DNR_LELVEL, S, TXT, 0, -1, nullptr},
    {" WIDE DYNAMIC", " \xbf\xed\xb6\xaf\xcc\xac" /*  宽动态 */, CAM_ITEM_WIDE_DYNAMIC, S, TXT, 0, -1, nullptr},
    {" MIRROR", " \xcb\xae\xc6\xbd\xbe\xb5\xcf\xf1" /*  水平镜像 */, CAM_ITEM_MIRROR_MODE, S, TXT, 0, -1, HasMirror},
    {" FLIP", " \xb4\xb9\xd6\xb1\xbe\xb5\xcf\xf1" /*  垂直镜像 */, CAM_ITEM_FLIP_MODE, S, TXT, 0, -1, HasFlip},
    {" LDC LEVEL", " \xcd\xbc\xcf\xf1\xd0\xa3\xd5\xfd" /*  图像校正 */, CAM_ITEM_LDC_LEVEL, S, TXT, 0, -1, nullptr},
    {" FV BRIGHTNESS", " FV-\xc1\xc1\xb6\xc8" /*  FV-亮度 */, CAM_ITEM_FV_BRIGHTNESS, S, TXT, 0, -1, nullptr},
    {" FV LDC LEVEL", " FV-\xcd\xbc\xcf\xf1\xd0\xa3\xd5\xfd" /*  FV-图像校正 */, CAM_ITEM_FV_LDC_LEVEL, S, TXT, 0, -1, nullptr},
};

// EXPOSURE: MODE, then the rows of the mode.
const menu_row kExpMode = {" MODE", " \xc6\xd8\xb9\xe2\xc4\xa3\xca\xbd" /*  曝光模式 */, CAM_ITEM_EXPSOSURE_MODE, S, TXT, 0, -1, nullptr};
// EXP-COMP, LEVEL, BLC and BRIGHT carry A and show whatever their item's enabled state; LEVEL also
// needs EXP-COMP at 1.
const menu_row kExpComp = {" EXP-COMP", " \xc6\xd8\xb9\xe2\xb2\xb9\xb3\xa5" /*  曝光补偿 */, CAM_ITEM_EXPSOSURE_COMP_MODE, S, TXT, A, -1, nullptr};
const menu_row kExpLevel = {"  LEVEL", "  \xb5\xc8\xbc\xb6" /*   等级 */, CAM_ITEM_EXPSOSURE_COMP_LEVEL, S, TXT, A, -1, CompOn};
const menu_row kExpBlc = {" BLC", " \xb1\xb3\xb9\xe2\xb2\xb9\xb3\xa5" /*  背光补偿 */, CAM_ITEM_BLC_MODE, S, TXT, A, -1, nullptr};
// ANTI-FLICKER has flags 0 and shows only while its item is enabled, in each of the three modes
// that add it.
const menu_row kExpFlicker = {" ANTI-FLICKER", " \xbf\xb9\xc9\xc1\xcb\xb8" /*  抗闪烁 */, CAM_ITEM_ANTI_FLICKER, S, TXT, 0, -1, nullptr};
// GAIN, SPEED and IRIS with flags 0 serve MANUAL mode, where each shows only while its item is
// enabled.
const menu_row kExpGain = {"  GAIN", "  \xd4\xf6\xd2\xe6" /*   增益 */, CAM_ITEM_GAIN, S, TXT, 0, -1, nullptr};
const menu_row kExpSpeed = {"  SPEED", "  \xbf\xec\xc3\xc5" /*   快门 */, CAM_ITEM_SHUTTER, S, TXT, 0, -1, nullptr};
// The Always twins differ from SPEED and IRIS only in the A flag: SHUTTER PRI and IRIS PRI show
// them even with the item disabled.
const menu_row kExpSpeedAlways = {"  SPEED", "  \xbf\xec\xc3\xc5" /*   快门 */, CAM_ITEM_SHUTTER, S, TXT, A, -1, nullptr};
const menu_row kExpIris = {"  IRIS", "  \xb9\xe2\xc8\xa6" /*   光圈 */, CAM_ITEM_IRIS, S, TXT, 0, -1, nullptr};
const menu_row kExpIrisAlways = {"  IRIS", "  \xb9\xe2\xc8\xa6" /*   光圈 */, CAM_ITEM_IRIS, S, TXT, A, -1, nullptr};
const menu_row kExpBright = {"  BRIGHT", "  \xc1\xc1\xb6\xc8" /*   亮度 */, CAM_ITEM_BRIGHT, S, TXT, A, -1, nullptr};

// COLOR: WB MODE, the rows of the mode, SATURATION, HUE.
const menu_row kWbMode = {" WB MODE", " \xb0\xd7\xc6\xbd\xba\xe2\xc4\xa3\xca\xbd" /*  白平衡模式 */, CAM_ITEM_WHITE_BALANCE_MODE, S, TXT, 0, -1, nullptr};
// AUTO and ATW show these three gains on the HUE_*GAIN items.
const menu_row kHueR = {"  R.GAIN", "  R.\xd4\xf6\xd2\xe6" /*   R.增益 */, CAM_ITEM_HUE_RGAIN, S, TXT, A, -1, nullptr};
const menu_row kHueG = {"  G.GAIN", "  G.\xd4\xf6\xd2\xe6" /*   G.增益 */, CAM_ITEM_HUE_GGAIN, S, TXT, A, -1, nullptr};
const menu_row kHueB = {"  B.GAIN", "  B.\xd4\xf6\xd2\xe6" /*   B.增益 */, CAM_ITEM_HUE_BGAIN, S, TXT, A, -1, nullptr};
// MANUAL shows R and B gains with the same labels as the AUTO rows but on the RED_GAIN and
// BLUE_GAIN items.
const menu_row kRedGain = {"  R.GAIN", "  R.\xd4\xf6\xd2\xe6" /*   R.增益 */, CAM_ITEM_RED_GAIN, S, TXT, A, -1, nullptr};
const menu_row kBlueGain = {"  B.GAIN", "  B.\xd4\xf6\xd2\xe6" /*   B.增益 */, CAM_ITEM_BLUE_GAIN, S, TXT, A, -1, nullptr};
// The one-push row is an entry with no item and MENU_ROW_RIGHT, so DrawRow right-aligns its label
// and a marked row gets its 's' drawn separately.
const menu_row kOnePush = {"  ONE PUSH TRIGGER PRESS OK", "\xd2\xbb\xbc\xfc\xb4\xa5\xb7\xa2 \xb0\xb4[OK]\xbc\xfc" /* 一键触发 按[OK]键 */, -1, E, TXT, MENU_ROW_RIGHT, -1, nullptr};
// SATURATION and HUE have flags 0 and show only while their items are enabled.
const menu_row kSaturation = {" SATURATION", " \xb1\xa5\xba\xcd\xb6\xc8" /*  饱和度 */, CAM_ITEM_SATURATION, S, TXT, 0, -1, nullptr};
const menu_row kHue = {" HUE", " \xc9\xab\xb5\xf7" /*  色调 */, CAM_ITEM_HUE, S, TXT, 0, -1, nullptr};

// PTZ mixes A rows, shown regardless of their item, with flags-0 rows whose context switch and
// enabled item must both hold.
const menu_row kPtz[] = {
    {" PAN/TILT SPEED", " \xd4\xc6\xcc\xa8\xcb\xd9\xb6\xc8" /*  云台速度 */, CAM_ITEM_PT_SPEED_LEVEL, S, TXT, A, -1, nullptr},
    {" PAN/TILT MAX SPEED", " \xd4\xc6\xcc\xa8\xcb\xd9\xb6\xc8\xb5\xc8\xbc\xb6" /*  云台速度等级 */, CAM_ITEM_PT_MAX_SPEED_LEVEL, S, EN, 0, -1, HasTargetSpeedLevels},
    {" PRESET MAX SPEED", " \xd4\xa4\xd6\xc3\xb5\xe3\xcb\xd9\xb6\xc8\xb5\xc8\xbc\xb6" /*  预置点速度等级 */, CAM_ITEM_PT_PRESET_SPEED_LEVEL, S, EN, 0, -1, HasPresetSpeedLevels},
    {" D-ZOOM LIMIT", " \xca\xfd\xd7\xd6\xb1\xe4\xbd\xb9\xcf\xde\xd6\xc6" /*  数字变焦限制 */, CAM_ITEM_DZOOM_LIMIT, S, MENU_VALUE_ZOOM, 0, -1, nullptr},
    {" PTZ TRIG AF", " \xd4\xc6\xcc\xa8\xb4\xa5\xb7\xa2\xd7\xd4\xb6\xaf\xbe\xdb\xbd\xb9" /*  云台触发自动聚焦 */, CAM_ITEM_PTZ_TRIG_AF, S, TXT, A, -1, nullptr},
    {" RATIO SPEED", " \xcb\xd9\xb6\xc8\xc6\xa5\xc5\xe4" /*  速度匹配 */, CAM_ITEM_RATIO_SPEED, S, TXT, A, -1, nullptr},
    {" PRESET FREEZE", " \xd4\xa4\xd6\xc3\xb5\xe3\xb6\xb3\xbd\xe1" /*  预置点冻结 */, CAM_ITEM_PRESET_FREEZE, S, TXT, 0, -1, HasPresetFreezeRow},
    {" CRUISE TIME", " \xd1\xb2\xba\xbd\xca\xb1\xbc\xe4" /*  巡航时间 */, CAM_ITEM_CRUISE_PARKING_TIME, S, TXT, 0, -1, HasCustomCruise},
    {" POWER UP ACTION", " \xc9\xcf\xb5\xe7\xb6\xaf\xd7\xf7" /*  上电动作 */, CAM_ITEM_POWERUP_ACTION, S, TXT, A, -1, nullptr},
};

// SYSTEM and STATUS share their first six rows; on these pages the row
// switches alone decide.
constexpr uint8_t ST = MENU_ROW_ALWAYS | MENU_ROW_STAGED;
// Order matters: STATUS takes the first six rows of this table by index, ADDRESS through MOUNT
// MODE.
const menu_row kSystem[] = {
    {" ADDRESS", " \xb5\xd8\xd6\xb7" /*  地址 */, CAM_ITEM_ADDRESS, S, TXT, ST, -1, RowAddress},
    {" PROTOCOL", " \xd0\xad\xd2\xe9" /*  协议 */, CAM_ITEM_PROTOCOL, S, TXT, ST, -1, RowProtocol},
    {" BAUDRATE", " \xb2\xa8\xcc\xd8\xc2\xca" /*  波特率 */, CAM_ITEM_BAUDRATE, S, TXT, ST, -1, RowBaudrate},
    {" IR ADDRESS", " \xba\xec\xcd\xe2\xb5\xd8\xd6\xb7" /*  红外地址 */, CAM_ITEM_IR_ADDRESS, S, EN, ST, -1, RowIrAddress},
    {" VIDEO FORMAT", " \xca\xd3\xc6\xb5\xb8\xf1\xca\xbd" /*  视频格式 */, CAM_ITEM_VIDEO_FORMAT, S, TXT, ST, -1, RowVideoFormat},
    {" MOUNT MODE", " \xb0\xb2\xd7\xb0\xb7\xbd\xca\xbd" /*  安装方式 */, CAM_ITEM_MOUNT_MODE, S, TXT, A, -1, RowMountMode},
    {" RS485 PORT", " RS485\xbd\xd3\xbf\xda\xc4\xa3\xca\xbd" /*  RS485接口模式 */, CAM_ITEM_RS422_PORT, S, TXT, A, -1, nullptr},
    {" DISPLAY INFO", " \xcf\xd4\xca\xbe\xd0\xc5\xcf\xa2" /*  显示信息 */, CAM_ITEM_DISPLAY_INFO, S, TXT, A, -1, RowDisplayInfo},
    {" LANGUAGE", " \xd3\xef\xd1\xd4" /*  语言 */, CAM_ITEM_LANGUAGE, S, TXT, A, -1, RowLanguage},
};
// The firmware row has no item; its value text comes from menu_firmware_version_text.
const menu_row kFirmware = {" FIRMWARE VER", " \xb9\xcc\xbc\xfe\xb0\xe6\xb1\xbe" /*  固件版本 */, -1, S, MENU_VALUE_FIRMWARE, A, -1, nullptr};

// VERSION rows have no Chinese labels and its title_zh is null, so the page always draws English;
// the version values come from the ISP and UI calls, not items.
const menu_row kVersion[] = {
    {" CAMERA SERIES", nullptr, CAM_ITEM_CAMERA_SERIES, S, TXT, A, -1, nullptr},
    {" CAMERA MODEL", nullptr, CAM_ITEM_CAMERA_MODEL, S, TXT, A, -1, nullptr},
    {" ISP FW VER", nullptr, -1, S, MENU_VALUE_ISP_VERSION, A, -1, nullptr},
    {" BUILD", nullptr, -1, S, MENU_VALUE_ISP_BUILD, A, -1, nullptr},
    {" UI FW VER", nullptr, -1, S, MENU_VALUE_UI_VERSION, A, -1, nullptr},
    {" BUILD", nullptr, -1, S, MENU_VALUE_UI_BUILD, A, -1, nullptr},
};

// Each ADVANCED row is an entry with item -1 and no predicate, so all seven always show.
const menu_row kAdvanced[] = {
    {" SYSTEM SETTINGS...", nullptr, -1, E, TXT, 0, MENU_PAGE_ADV_SYSTEM, nullptr},
    {" PT SPEED SETTINGS...", nullptr, -1, E, TXT, 0, MENU_PAGE_PT_SPEED, nullptr},
    {" PT CURRENT SETTINGS...", nullptr, -1, E, TXT, 0, MENU_PAGE_PT_CURRENT, nullptr},
    {" CAMERA SETTINGS...", nullptr, -1, E, TXT, 0, MENU_PAGE_CAMERA, nullptr},
    {" IMAGE SETTINGS...", nullptr, -1, E, TXT, 0, MENU_PAGE_IMAGE, nullptr},
    {" CORRECTION SETTINGS...", nullptr, -1, E, TXT, 0, MENU_PAGE_CORRECTION, nullptr},
    {" RESTORE DEFAULTS...", nullptr, -1, E, TXT, 0, MENU_PAGE_ADV_RESTORE, nullptr},
};

// TRACKING MODE is the only ST row here; its item and the five ST items of kSystem are the six
// that menu_has_pending_system_change scans.
const menu_row kAdvSystem[] = {
    {" CAMERA SERIES", nullptr, CAM_ITEM_CAMERA_SERIES, S, TXT, A, -1, nullptr},
    {" CAMERA MODEL", nullptr, CAM_ITEM_CAMERA_MODEL, S, TXT, A, -1, nullptr},
    {" CHINESE SUPPORT", nullptr, CAM_ITEM_LANGUAGE_MODE, S, TXT, A, -1, nullptr},
    {" TRACKING MODE", nullptr, CAM_ITEM_SMART_MODE, S, TXT, ST, -1, nullptr},
    {" LED COMM BLINK", nullptr, CAM_ITEM_LED_COMM_BLINK, S, TXT, A, -1, nullptr},
    {" IR RECEIVE", nullptr, CAM_ITEM_IR_RECEIVE_MODE, S, TXT, A, -1, nullptr},
    {" SOCKET SIZE", nullptr, CAM_ITEM_SOCKET_SIZE, S, TXT, A, -1, nullptr},
    {" TEST MODE", nullptr, CAM_ITEM_TEST_MODE, S, TXT, A, -1, nullptr},
};

// N prints the item's value as a decimal number, or 0 when the item is missing.
constexpr uint8_t N = MENU_VALUE_NUMBER;
// Twelve rows; DrawBody shows them as rows 1–9 or, while row 10 or later is selected, rows 10–12.
const menu_row kPtSpeed[] = {
    {" ACC SPEED-DRIVE", nullptr, CAM_ITEM_ACC_SPEED_DRIVE, S, N, A, -1, nullptr},
    {" MAX SPEED-DRIVE-P", nullptr, CAM_ITEM_MAX_SPEED_DRIVE_PAN, S, N, A, -1, nullptr},
    {" MAX SPEED-DRIVE-T", nullptr, CAM_ITEM_MAX_SPEED_DRIVE_TILT, S, N, A, -1, nullptr},
    {" ACC SPEED-TARGET", nullptr, CAM_ITEM_ACC_SPEED_TARGET, S, N, A, -1, nullptr},
    {" MAX SPEED-TARGET-P", nullptr, CAM_ITEM_MAX_SPEED_TARGET_PAN, S, N, A, -1, nullptr},
    {" MAX SPEED-TARGET-T", nullptr, CAM_ITEM_MAX_SPEED_TARGET_TILT, S, N, A, -1, nullptr},
    {" ACC SPEED-PRESET", nullptr, CAM_ITEM_ACC_SPEED_PRESET, S, N, A, -1, nullptr},
    {" MAX SPEED-PRESET-P", nullptr, CAM_ITEM_MAX_SPEED_PRESET_PAN, S, N, A, -1, nullptr},
    {" MAX SPEED-PRESET-T", nullptr, CAM_ITEM_MAX_SPEED_PRESET_TILT, S, N, A, -1, nullptr},
    {" ACC SPEED-REMOTE", nullptr, CAM_ITEM_ACC_SPEED_REMOTE, S, N, A, -1, nullptr},
    {" MAX SPEED-REMOTE-P", nullptr, CAM_ITEM_MAX_SPEED_REMOTE_PAN, S, N, A, -1, nullptr},
    {" MAX SPEED-REMOTE-T", nullptr, CAM_ITEM_MAX_SPEED_REMOTE_TILT, S, N, A, -1, nullptr},
};

// Every PT CURRENT row carries A, so all five show whatever their items' state.
const menu_row kPtCurrent[] = {
    {" PT-CS-P-HOLD", nullptr, CAM_ITEM_CS_HOLD_PAN, S, TXT, A, -1, nullptr},
    {" PT-CS-P-RUN", nullptr, CAM_ITEM_CS_RUN_PAN, S, TXT, A, -1, nullptr},
    {" PT-CS-T-HOLD", nullptr, CAM_ITEM_CS_HOLD_TILT, S, TXT, A, -1, nullptr},
    {" PT-CS-T-RUN", nullptr, CAM_ITEM_CS_RUN_TILT, S, TXT, A, -1, nullptr},
    {" PT-CS-HOLD-DLY", nullptr, CAM_ITEM_CS_HOLD_DELAY, S, TXT, A, -1, nullptr},
};

// CAMERA rows have flags 0 and show only while their items are enabled.
const menu_row kCamera[] = {
    {" ZOOM SPEED", nullptr, CAM_ITEM_ZOOM_SPEED, S, TXT, 0, -1, nullptr},
    {" ZOOM SPEED MODE", nullptr, CAM_ITEM_ZOOM_SPEED_MODE, S, TXT, 0, -1, nullptr},
    {" FOCUS SPEED", nullptr, CAM_ITEM_FOCUS_SPEED, S, TXT, 0, -1, nullptr},
    {" FOCUS NEAR LIMIT", nullptr, CAM_ITEM_FOCUS_NEAR_LIMIT, S, TXT, 0, -1, nullptr},
    {" AF SENSITIVITY", nullptr, CAM_ITEM_AF_SENSITIVITY, S, TXT, 0, -1, nullptr},
    {" AF MODE", nullptr, CAM_ITEM_AF_MODE, S, TXT, 0, -1, nullptr},
    {" AF AREA", nullptr, CAM_ITEM_AF_AREA, S, TXT, 0, -1, nullptr},
    {" AE AREA", nullptr, CAM_ITEM_AE_AREA, S, TXT, 0, -1, nullptr},
    {" GAIN LIMIT", nullptr, CAM_ITEM_GAIN_LIMIT_VALUE, S, TXT, 0, -1, nullptr},
    {" DYNAMIC DPC", nullptr, CAM_ITEM_DYNAMIC_DPC, S, TXT, 0, -1, nullptr},
};

const menu_row kCorrection[] = {
    {" LENS CORRECTION", nullptr, -1, E, TXT, 0, -1, nullptr},
    {" DEFECT PIXELS CORRECTION", nullptr, -1, E, TXT, 0, -1, nullptr},
    {" CAMERA CORRECTION", nullptr, -1, E, TXT, 0, -1, nullptr},
};

// The predicate is checked first: kExpLevel with EXP-COMP at 0 is hidden at once; a row with A or
// no item then shows, and any other shows only while its item is enabled, e.g. MIRROR with
// cfg_mirror set but its item disabled stays hidden.
bool Shown(cam_context* ctx, const menu_row& row) {
  if (row.shown != nullptr && !row.shown(ctx)) return false;
  if ((row.flags & MENU_ROW_ALWAYS) != 0 || row.item < 0) return true;
  return Enabled(ctx, row.item);
}

void Add(cam_context* ctx, menu_rows* out, const menu_row& row) {
  // Rows past MENU_ROWS_MAX are dropped without notice; the list stores pointers to these static
  // rows, so they stay valid after the call.
  if (out->count < MENU_ROWS_MAX && Shown(ctx, row)) out->rows[out->count++] = &row;
}

// N is deduced from the array, so a row added to a table is picked up without a count to update.
template <size_t N>
void AddAll(cam_context* ctx, menu_rows* out, const menu_row (&rows)[N]) {
  for (const menu_row& row : rows) Add(ctx, out, row);
}

// MODE comes first, then the rows of the current mode value; an unknown mode, or -1 from a missing
// item, leaves MODE alone.
void ExposureRows(cam_context* ctx, menu_rows* out) {
  Add(ctx, out, kExpMode);
  switch (Value(ctx, CAM_ITEM_EXPSOSURE_MODE)) {
    case 0:  // FULL AUTO
      for (const menu_row* r : {&kExpComp, &kExpLevel, &kExpBlc, &kExpFlicker}) Add(ctx, out, *r);
      break;
    case 1:  // MANUAL
      for (const menu_row* r : {&kExpGain, &kExpSpeed, &kExpIris}) Add(ctx, out, *r);
      break;
    case 2:  // SHUTTER PRI
      Add(ctx, out, kExpSpeedAlways);
      break;
    case 3:  // IRIS PRI
      for (const menu_row* r : {&kExpIrisAlways, &kExpFlicker}) Add(ctx, out, *r);
      break;
    case 4:  // BRIGHT PRI
      for (const menu_row* r : {&kExpBright, &kExpFlicker}) Add(ctx, out, *r);
      break;
    default:
      break;
  }
}

// WB MODE comes first, then its mode rows, and SATURATION and HUE always follow, even for an
// unknown or missing mode.
void ColorRows(cam_context* ctx, menu_rows* out) {
  Add(ctx, out, kWbMode);
  switch (Value(ctx, CAM_ITEM_WHITE_BALANCE_MODE)) {
    case 0:  // AUTO
    case 4:  // ATW
      for (const menu_row* r : {&kHueR, &kHueG, &kHueB}) Add(ctx, out, *r);
      break;
    case 5:  // MANUAL
      for (const menu_row* r : {&kRedGain, &kBlueGain}) Add(ctx, out, *r);
      break;
    case 3:  // ONE PUSH
      Add(ctx, out, kOnePush);
      break;
    default:
      break;
  }
  Add(ctx, out, kSaturation);
  Add(ctx, out, kHue);
}

}  // namespace

// Footer texts; DrawFooter picks their en or zh string by the page language.
const menu_text menu_txt_select_ud = {"[ud]SELECT", "[ud]\xd1\xa1\xd4\xf1" /* [ud]选择 */};
const menu_text menu_txt_select_udlr = {"[udlr]SELECT", "[udlr]\xd1\xa1\xd4\xf1" /* [udlr]选择 */};
const menu_text menu_txt_next = {"[OK]NEXT", "[OK]\xcf\xc2\xd2\xbb\xbc\xb6" /* [OK]下一级 */};
const menu_text menu_txt_exit = {"[b]EXIT", "[b]\xcd\xcb\xb3\xf6" /* [b]退出 */};
const menu_text menu_txt_back = {"[b]BACK", "[b]\xb7\xb5\xbb\xd8" /* [b]返回 */};
// The confirmation hint is drawn on the SYSTEM pages in the page language and, in English, on
// CORRECTION.
const menu_text menu_txt_confirm_hint = {"!PRESS [OK] TO CONFIRM", "!\xb0\xb4[OK]\xbc\xfc\xc8\xb7\xc8\xcf" /* !按[OK]键确认 */};
const menu_text menu_txt_press_ok = {" PRESS [OK]", " \xb0\xb4[OK]\xbc\xfc" /*  按[OK]键 */};
const menu_text menu_txt_confirm = {"CONFIRM", "\xc8\xb7\xc8\xcf" /* 确认 */};
const menu_text menu_txt_press_back = {" PRESS [BACK]", " \xb0\xb4[BACK]\xbc\xfc" /*  按[BACK]键 */};
const menu_text menu_txt_cancel = {"CANCEL ", "\xc8\xa1\xcf\xfb" /* 取消 */};
const menu_text menu_txt_one_push_wait = {"ONE PUSH TRIGGER  WAIT...", "\xd2\xbb\xbc\xfc\xb4\xa5\xb7\xa2 ......" /* 一键触发 ...... */};
const menu_text menu_txt_one_push_done = {"ONE PUSH TRIGGER  SUCCESS", "\xd2\xbb\xbc\xfc\xb4\xa5\xb7\xa2     \xb3\xc9\xb9\xa6" /* 一键触发     成功 */};
const menu_text menu_txt_restoring = {"    RESTORE DEFAULTS...    ", "     \xd5\xfd\xd4\xda\xbb\xd6\xb8\xb4\xc4\xac\xc8\xcf\xc9\xe8\xd6\xc3...    " /*      正在恢复默认设置...     */};
// The preset texts carry %03d, so they are format strings taking one int: 7 gives "PRESET 007
// CALL".
const menu_text menu_txt_preset_call = {"PRESET %03d CALL", "\xd4\xa4\xd6\xc3\xce\xbb %03d \xb5\xf7\xd3\xc3" /* 预置位 %03d 调用 */};
const menu_text menu_txt_preset_not_set = {"PRESET %03d NOT SET", "\xd4\xa4\xd6\xc3\xce\xbb %03d \xc3\xbb\xd3\xd0\xc9\xe8\xd6\xc3" /* 预置位 %03d 没有设置 */};
const menu_text menu_txt_preset_save = {"PRESET %03d SAVE", "\xd4\xa4\xd6\xc3\xce\xbb %03d \xc9\xe8\xd6\xc3\xb3\xc9\xb9\xa6" /* 预置位 %03d 设置成功 */};
const menu_text menu_txt_preset_clear = {"PRESET %03d CLEAR", "\xd4\xa4\xd6\xc3\xce\xbb %03d \xc9\xbe\xb3\xfd\xb3\xc9\xb9\xa6" /* 预置位 %03d 删除成功 */};

// Linear search returning the first entry whose page matches; an unknown page gives nullptr, which
// page draw and repaint treat as nothing to draw.
const menu_page_def* menu_page_find(int page) {
  for (const menu_page_def& p : kPages) {
    if (p.page == page) return &p;
  }
  return nullptr;
}

int menu_visible_rows(cam_context* ctx, int page, menu_rows* out) {
  // The count is reset first, so out holds only this page's rows; an unknown page returns -1 with
  // count 0.
  out->count = 0;
  switch (page) {
    case MENU_PAGE_MAIN: AddAll(ctx, out, kMain); break;
    case MENU_PAGE_VIDEO: AddAll(ctx, out, kVideo); break;
    case MENU_PAGE_EXPOSURE: ExposureRows(ctx, out); break;
    case MENU_PAGE_COLOR: ColorRows(ctx, out); break;
    case MENU_PAGE_PTZ: AddAll(ctx, out, kPtz); break;
    case MENU_PAGE_SYSTEM: AddAll(ctx, out, kSystem); break;
    case MENU_PAGE_STATUS:
      // STATUS reuses kSystem's first six rows with their flags and predicates, so they show under
      // the same conditions as on SYSTEM, followed by the firmware row.
      for (size_t i = 0; i < 6; i++) Add(ctx, out, kSystem[i]);
      Add(ctx, out, kFirmware);
      break;
    // These pages have no rows and return 0; DrawBody draws RESTORE and ADV_RESTORE from fixed
    // texts instead.
    case MENU_PAGE_RESTORE:
    case MENU_PAGE_ADV_RESTORE:
    case MENU_PAGE_IMAGE:
      break;
    case MENU_PAGE_VERSION: AddAll(ctx, out, kVersion); break;
    case MENU_PAGE_ADVANCED: AddAll(ctx, out, kAdvanced); break;
    case MENU_PAGE_ADV_SYSTEM: AddAll(ctx, out, kAdvSystem); break;
    case MENU_PAGE_PT_SPEED: AddAll(ctx, out, kPtSpeed); break;
    case MENU_PAGE_PT_CURRENT: AddAll(ctx, out, kPtCurrent); break;
    case MENU_PAGE_CAMERA: AddAll(ctx, out, kCamera); break;
    case MENU_PAGE_CORRECTION: AddAll(ctx, out, kCorrection); break;
    default:
      return -1;
  }
  return out->count;
}

// n is 1-based like the row numbers DrawBody draws: n = 1 gives rows[0], while 0, a negative n or
// one past count gives nullptr.
const menu_row* menu_row_at(const menu_rows* rows, int n) {
  if (rows == nullptr || n < 1 || n > rows->count) return nullptr;
  return rows->rows[n - 1];
}

// Calls fn once for each string of the page, row and footer tables, English first; null Chinese
// titles and labels are skipped, and a text present in two tables, such as " CAMERA SERIES", is
// visited twice.
void menu_for_each_text(void (*fn)(const char* text, void* arg), void* arg) {
  auto row = [&](const menu_row& r) {
    fn(r.en, arg);
    if (r.zh != nullptr) fn(r.zh, arg);
  };
  auto rows = [&](const menu_row* begin, const menu_row* end) {
    for (const menu_row* r = begin; r != end; ++r) row(*r);
  };
  for (const menu_page_def& p : kPages) {
    fn(p.title_en, arg);
    if (p.title_zh != nullptr) fn(p.title_zh, arg);
  }
  rows(std::begin(kMain), std::end(kMain));
  rows(std::begin(kVideo), std::end(kVideo));
  // The standalone rows are listed by hand; kExpSpeedAlways, kExpIrisAlways, kRedGain and
  // kBlueGain are not, but their texts are identical to those of kExpSpeed, kExpIris, kHueR and
  // kHueB, which are.
  for (const menu_row* r : {&kExpMode, &kExpComp, &kExpLevel, &kExpBlc, &kExpFlicker, &kExpGain, &kExpSpeed, &kExpIris,
                            &kExpBright, &kWbMode, &kHueR, &kHueG, &kHueB, &kOnePush, &kSaturation, &kHue, &kFirmware})
    row(*r);
  rows(std::begin(kPtz), std::end(kPtz));
  rows(std::begin(kSystem), std::end(kSystem));
  rows(std::begin(kVersion), std::end(kVersion));
  rows(std::begin(kAdvanced), std::end(kAdvanced));
  rows(std::begin(kAdvSystem), std::end(kAdvSystem));
  rows(std::begin(kPtSpeed), std::end(kPtSpeed));
  rows(std::begin(kPtCurrent), std::end(kPtCurrent));
  rows(std::begin(kCamera), std::end(kCamera));
  rows(std::begin(kCorrection), std::end(kCorrection));
  // Both strings of each menu_text are passed without a null check; every menu_text defined above
  // has both.
  for (const menu_text* t : {&menu_txt_select_ud, &menu_txt_select_udlr, &menu_txt_next, &menu_txt_exit, &menu_txt_back,
                             &menu_txt_confirm_hint, &menu_txt_press_ok, &menu_txt_confirm, &menu_txt_press_back,
                             &menu_txt_cancel, &menu_txt_one_push_wait, &menu_txt_one_push_done, &menu_txt_restoring,
                             &menu_txt_preset_call, &menu_txt_preset_not_set, &menu_txt_preset_save,
                             &menu_txt_preset_clear}) {
    fn(t->en, arg);
    fn(t->zh, arg);
  }
}
