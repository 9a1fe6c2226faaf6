// The camera settings catalogue (see cam_option.h).  Set-up runs on the
// start-up thread before "ui_menu" exists; afterwards everything runs on
// "ui_menu".  The register operations call the host hook on the caller's
// thread.
#include "src/cam_option.h"

#include <stdio.h>
#include <unistd.h>

#include "platform/host/ptz_root.h"
#include "src/cam_module.h"
#include "src/cam_option_tables.h"
#include "src/cam_service.h"
#include "src/cam_inquiry.h"
#include "src/pt_series.h"
#include "ui/ui_init.h"
#include "ui/ui_log.h"

#define CAM_EOK 0

namespace {
const char kSrc[] = "./src/cam_option";

enum CamKind { CAM_KIND_INT, CAM_KIND_TBL, CAM_KIND_BUTTON };

// One row of the catalogue.  Table items: default is a row value, min 0,
// max the last row.
struct CamItemDef {
  int index;  // cam_item_index
  uint32_t id;
  const char* name;
  CamKind kind;
  int32_t def, min, max, step;
  const option_tbl_row* rows;
};

// The catalogue, in creation order.
const CamItemDef kCatalogue[] = {
#include "src/cam_option_catalogue.inc"
};
static_assert(sizeof(kCatalogue) / sizeof(kCatalogue[0]) == CAM_ITEM_COUNT, "one row per catalogue item");

const char kUhd4k[] = "/usr/USING_VIDEO_FORMAT_UHD4K";
const char kUhd4k60[] = "/usr/USING_VIDEO_FORMAT_UHD4KP_60_50";

void Create(cam_context* ctx, const CamItemDef& d) {
  option_set* set = &ctx->options;
  option_item* item = nullptr;
  switch (d.kind) {
    case CAM_KIND_INT:
      item = option_item_new_int(set, &_cam_option_reg_ops, d.id, d.name, d.def, d.min, d.max, d.step);
      break;
    case CAM_KIND_TBL:
      item = option_item_new_tbl(set, &_cam_option_reg_ops, d.id, d.name, d.def, d.rows, d.max);
      break;
    case CAM_KIND_BUTTON:
      item = option_item_new_button(set, &_cam_option_reg_ops, d.id, d.name);
      break;
  }
  ctx->items[d.index] = item;
}

// Creates the catalogue rows [first, last).
void CreateRange(cam_context* ctx, int first, int last) {
  for (int i = first; i < last; i++) Create(ctx, kCatalogue[i]);
}

// Part of the set-up: the image and lens items.
int cam_option_init_image(cam_context* ctx) {
  CreateRange(ctx, CAM_ITEM_FIRST_IMAGE, CAM_ITEM_COUNT);
  return 0;
}

bool Exists(const char* path) { return access(PtzPath(path).c_str(), F_OK) == 0; }

// Video Format over another table with the same rows; its current and
// applied index become the new default.
void UseVideoFormatTable(option_item* vf, const option_tbl_row* rows) {
  if (option_item_modify_tbl(vf, 8, 0, 7, rows, 7) == 0) vf->current = vf->applied = vf->def;
}

int32_t HostControl(cam_context* ctx, option_item* item, int32_t op, int32_t* value) {
  if (ctx->host == nullptr) return -6;
  cam_host_request req = {};
  req.kind = CAM_HOST_CONTROL;
  req.control.id = static_cast<int32_t>(item->id);
  req.control.value = *value;
  req.control.op = op;
  int32_t err = ctx->host(&req);
  *value = req.control.value;
  return err;
}

// A local setter on both serial interfaces; the second result is returned.
template <typename Fn>
int BothInterfaces(cam_context* ctx, Fn fn) {
  fn(&ctx->rs232);
  return fn(&ctx->rs485);
}
}  // namespace

const option_reg_ops _cam_option_reg_ops = {_g_reg_ex, _s_reg_ex_try, _s_reg_ex};

cam_context* cam_option_context(const option_item* item) {
  return item != nullptr && item->set != nullptr ? static_cast<cam_context*>(item->set->user) : nullptr;
}

int cam_video_format_is_50hz(int value) {
  switch (value) {
    case 2: case 5: case 8: case 11: case 14: case 17: case 20:
      return 1;
    default:
      return 0;
  }
}

int _g_reg_ex(option_item* item) {
  cam_context* ctx = cam_option_context(item);
  if (ctx == nullptr) return -1;
  int32_t value = 0;
  int err = HostControl(ctx, item, CAM_HOST_OP_GET, &value);
  if (item->id == 195) {
    // Zoom Position: read back into both copies only while the position
    // line is shown and a move is under way; otherwise quietly.
    option_item* info = cam_item(ctx, CAM_ITEM_DISPLAY_INFO);
    if (!(option_item_get_value(info) == 1 && item->current != item->applied)) {
      if (err == CAM_EOK) option_item_set_value(item, value);
      return err;
    }
    if (err == CAM_EOK) option_item_sync_value(item, value);
  } else if (err == CAM_EOK) {
    option_item_set_value(item, value);
  }
  UI_WARN_ON(err != CAM_EOK, kSrc, 1347);
  UI_LOG_INFO("cam: get [%03d]%s: %s, err = %d\n", item->id, item->name, option_item_get_text(item), err);
  return err;
}

int _s_reg_ex_try(option_item* item) {
  cam_context* ctx = cam_option_context(item);
  if (ctx == nullptr) return -1;
  int32_t value = option_item_get_value(item);
  int err = HostControl(ctx, item, CAM_HOST_OP_TRY, &value);
  UI_WARN_ON(err != CAM_EOK, kSrc, 1382);
  UI_LOG_INFO("cam: set [%03d]%s: %s, err = %d\n", item->id, item->name, option_item_get_text(item), err);
  return err;
}

int _s_reg_ex(option_item* item) {
  cam_context* ctx = cam_option_context(item);
  if (ctx == nullptr) return -1;
  int32_t value = option_item_get_value(item);
  int err = 0;
  switch (item->id) {
    case 2:
      err = BothInterfaces(ctx, [&](cam_interface_t* i) { return cam_apply_address(ctx, i, value); });
      break;
    case 3:
      err = BothInterfaces(ctx, [&](cam_interface_t* i) { return cam_apply_protocol(ctx, i, value); });
      break;
    case 4:
      err = BothInterfaces(ctx, [&](cam_interface_t* i) { return cam_apply_baudrate(ctx, i, value); });
      break;
    case 12:
      err = BothInterfaces(ctx, [&](cam_interface_t* i) { return cam_apply_socket_size(ctx, i, value); });
      break;
    case 16:
      err = cam_apply_rs422_port(ctx, &ctx->rs485, value);
      break;
    default:
      err = HostControl(ctx, item, CAM_HOST_OP_SET, &value);
      break;
  }
  UI_WARN_ON(err != CAM_EOK, kSrc, 1530);
  UI_LOG_INFO("cam: set [%03d]%s: %s, err = %d\n", item->id, item->name, option_item_get_text(item), err);
  return err;
}

void cam_option_after_write(void* user) {
  cam_context* ctx = static_cast<cam_context*>(user);
  option_item_set_and_apply(cam_item(ctx, CAM_ITEM_SYSTEM_CONTRL), 5);
}

int cam_option_init(cam_context* ctx) {
  // Step 1: the set over <root>/conf.ini, stamped with this build.
  char path[128];
  const char* root = ctx->root_dir != nullptr ? ctx->root_dir : "/usr";
  snprintf(path, sizeof(path), "%s/conf.ini", root);
  option_set_init(&ctx->options, root, path, ui_get_build_string(), cam_option_after_write, ctx);
  // Steps 2 to 4: the main items, the module, the image and lens items.
  CreateRange(ctx, 0, CAM_ITEM_FIRST_IMAGE);
  ctx->module = &_fbs_2001;
  cam_option_init_image(ctx);
  // Step 5: the video-format map starts as the identity.
  for (int i = 0; i < CAM_VIDEO_FORMATS; i++) ctx->video_format_map[i] = static_cast<uint8_t>(i);
  // Step 6: 4K cameras mark themselves with files at fixed paths.
  option_item* vf = cam_item(ctx, CAM_ITEM_VIDEO_FORMAT);
  if (Exists(kUhd4k)) UseVideoFormatTable(vf, _option_tbl_video_format_4kp30);
  if (Exists(kUhd4k60)) UseVideoFormatTable(vf, _option_tbl_video_format_4kp60);
  // Step 7: the host's start-of-day sequence, which may move defaults.
  option_item_set_and_apply(cam_item(ctx, CAM_ITEM_SYSTEM_CONTRL), 0);
  // Step 8: the speed defaults of the Camera Series profile.
  int32_t speeds[12];
  if (cam_series_speed_defaults(option_item_get_value(cam_item(ctx, CAM_ITEM_CAMERA_SERIES)), speeds) == 0) {
    for (int i = 0; i < 12; i++) option_item_set_default(cam_item(ctx, CAM_ITEM_ACC_SPEED_DRIVE + i), speeds[i]);
  }
  // Step 9: conf.ini.
  option_set_load(&ctx->options);
  // Step 10: the menu is off at every start.
  option_item_sync_value(cam_item(ctx, CAM_ITEM_MENU_MODE), 0);
  return 0;
}

int cam_option_exit(cam_context* ctx) {
  option_set_destroy(&ctx->options);
  for (option_item*& item : ctx->items) item = nullptr;
  return 0;
}

int cam_option_adapt_module(cam_context* ctx) {
  // Step 1: a module without iris.
  if (!ctx->has_iris) {
    option_item_modify_tbl(cam_item(ctx, CAM_ITEM_EXPSOSURE_MODE), 0, 0, 3, _option_tbl_exp_mode_no_iris, 3);
    option_item_enable(cam_item(ctx, CAM_ITEM_IRIS), 0);
  }
  // Step 2: the shutter table of the video format's frame rate.
  const option_tbl_row* shutter = cam_video_format_is_50hz(option_item_get_value(cam_item(ctx, CAM_ITEM_VIDEO_FORMAT)))
                                      ? _option_tbl_shutter_value_sony_50_25
                                      : _option_tbl_shutter_value_sony_60_30;
  option_item_modify_tbl(cam_item(ctx, CAM_ITEM_SHUTTER), 6, ctx->full_shutter ? 0 : 5, 21, shutter, 21);
  // Steps 3 and 4: lens correction and digital zoom.
  if (!ctx->ldc_available) option_item_enable(cam_item(ctx, CAM_ITEM_LDC_LEVEL), 0);
  if (!ctx->dzoom_available) {
    option_item_enable(cam_item(ctx, CAM_ITEM_DZOOM_MODE), 0);
    option_item_enable(cam_item(ctx, CAM_ITEM_DZOOM_LIMIT), 0);
  }
  return 0;
}
