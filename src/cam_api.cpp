// The camera service API (see cam_api.h).  Called from any thread: the
// application core's start-up thread, the network handlers, the IR reader,
// the interfaces' transfer threads and "ui_menu" itself.
#include "src/cam_api.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "menu/menu_app.h"
#include "src/cam_interface.h"
#include "src/cam_item_access.h"
#include "src/gpio_pin.h"
#include "src/cam_service.h"
#include "src/cam_inquiry.h"
#include "ui/ui_vfb.h"
#include "ui/ui_app.h"
#include "ui/ui_vfb.h"
#include "ui/ui_log.h"
#include "ui/ui_thread.h"

std::atomic<int32_t> g_cam_sync_timeout_ms{CAM_SYNC_TIMEOUT_MS};

namespace {
cam_host_callbacks g_host = {nullptr, nullptr, nullptr};

std::mutex g_version_lock;
char g_firmware_version[CAM_FIRMWARE_VERSION_SIZE] = "1.0.0";
char g_isp_version[CAM_ISP_TEXT_SIZE] = "NONE";
char g_isp_build[CAM_ISP_TEXT_SIZE] = "NONE";

const char kRootDefault[] = "/usr";

// True when the caller must hand work to "ui_menu" and wait: the thread
// exists and the caller is not it.
bool OffMenuThread() {
  ui_thread* t = menu_app_thread();
  return t != nullptr && !pthread_equal(t->tid, pthread_self());
}

bool OnMenuThread() {
  ui_thread* t = menu_app_thread();
  return t != nullptr && pthread_equal(t->tid, pthread_self());
}

// Runs fn on the caller's thread: under the service lock unless the caller
// is "ui_menu" itself.
template <typename Fn>
int RunDirect(Fn fn) {
  bool locked = !OnMenuThread();
  if (locked) cam_service_lock();
  int ret = fn();
  if (locked) cam_service_unlock();
  return ret;
}

void ReleaseSync(cam_sync_request* req) {
  if (req->holders.fetch_sub(1) == 1) {
    ui_sem_destroy(&req->sem);
    delete req;
  }
}

// Step 1 of a synchronous call off "ui_menu": the request is shared with
// "ui_menu" and posted as message code; step 2, the caller waits (at most
// the safety time-out) and takes the result.
int SyncCall(int16_t code, cam_item_info* info) {
  cam_sync_request* req = new (std::nothrow) cam_sync_request;
  if (req == nullptr) return -1;
  req->info = *info;
  req->result = 0;
  ui_sem_init(&req->sem);
  req->holders.store(2);
  cam_msg msg = {};
  msg.code = code;
  cam_msg_set_sync_request(&msg, req);
  if (menu_post_cam_msg(&msg) != 0) {
    // Refused: "ui_menu" never saw the request.
    ui_sem_destroy(&req->sem);
    delete req;
    return -1;
  }
  int ret = -1;
  if (ui_sem_wait_timeout(&req->sem, g_cam_sync_timeout_ms.load()) == 0) {
    *info = req->info;
    ret = req->result;
  } else {
    ui_log_printf("item request %d for id %d timed out\n", code, info->id);
  }
  ReleaseSync(req);
  return ret;
}

// Posts a powered-up action to "ui_menu" as a call event of this object.
int PowerupHandler(ui_object*, ui_event*, void*) {
  cam_powerup_action(cam_get_context());
  return 1;
}
ui_object g_powerup_call = {&_ui_object, PowerupHandler, UI_OBJECT_VALID | UI_OBJECT_STATIC, nullptr};

int CopyText(char* buffer, size_t size, const char* text) {
  std::lock_guard<std::mutex> guard(g_version_lock);
  snprintf(buffer, size, "%s", text != nullptr ? text : "");
  return 0;
}

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

int PostOsd(int16_t code, const void* payload, size_t size) {
  cam_msg msg = {};
  msg.code = code;
  memcpy(msg.payload, payload, size);
  cam_post_msg(&msg);
  return 0;
}
}  // namespace

void cam_sync_request_done(cam_sync_request* request, int32_t result) {
  request->result = result;
  ui_sem_post(&request->sem);
  ReleaseSync(request);
}

// ---- lifecycle -----------------------------------------------------------------

int cam_init(void) {
  ui_vfb_create();
  gpio_pins_register();
  cam_context_reset(cam_get_context());
  return 0;
}

int cam_exit(void) {
  gpio_pins_unregister();
  ui_vfb_destroy();
  return 0;
}

namespace {
int SetFlag(uint8_t cam_context::*field, int on) {
  cam_get_context()->*field = on != 0;
  return 0;
}
}  // namespace

int cam_cfg_mirror(int on) { return SetFlag(&cam_context::cfg_mirror, on); }
int cam_cfg_mirror_pan_reverse(int on) { return SetFlag(&cam_context::cfg_mirror_pan_reverse, on); }
int cam_cfg_flip(int on) { return SetFlag(&cam_context::cfg_flip, on); }
int cam_cfg_keypad_functions(int on) { return SetFlag(&cam_context::cfg_keypad_functions, on); }
int cam_cfg_action_motion(int on) { return SetFlag(&cam_context::cfg_action_motion, on); }
int cam_cfg_target_speed_level(int on) { return SetFlag(&cam_context::cfg_target_speed_levels, on); }
int cam_cfg_preset_speed_level(int on) { return SetFlag(&cam_context::cfg_preset_speed_levels, on); }

int cam_cfg_version_inquiry(int on, int32_t vendor_id, int32_t model_id, int32_t rom_version) {
  cam_context* ctx = cam_get_context();
  ctx->version_enable = on != 0;
  ctx->vendor_id = vendor_id;
  ctx->model_id = model_id;
  ctx->rom_version = rom_version;
  ctx->sockets = 1;
  return 0;
}

namespace {
bool IsByte(int v) { return v >= 0 && v <= 0xFF; }
}  // namespace

int cam_cfg_menu_rows(int address, int protocol, int baudrate, int video_format, int mount_mode) {
  cam_context* ctx = cam_get_context();
  ctx->row_address = address != 0;
  ctx->row_protocol = protocol != 0;
  ctx->row_baudrate = baudrate != 0;
  ctx->row_video_format = video_format != 0;
  ctx->row_mount_mode = mount_mode != 0;
  return 0;
}

int cam_cfg_module_flags(int has_iris, int full_shutter, int ldc_available) {
  cam_context* ctx = cam_get_context();
  ctx->has_iris = has_iris != 0;
  ctx->full_shutter = full_shutter != 0;
  ctx->ldc_available = ldc_available != 0;
  return 0;
}

int cam_cfg_tour_range(int first, int last) {
  if (!IsByte(first) || !IsByte(last) || first > last || last - first > 31) return -1;
  cam_context* ctx = cam_get_context();
  ctx->tour_first = static_cast<uint8_t>(first);
  ctx->tour_last = static_cast<uint8_t>(last);
  // A tour that does not run starts again from the new first preset.
  if (!ctx->tour_running) ctx->tour_index = ctx->tour_first;
  return 0;
}

int cam_cfg_tour_dwell_from_setting(int on) { return SetFlag(&cam_context::tour_dwell_from_setting, on); }

int cam_cfg_idle_tour(int seconds) {
  if (!IsByte(seconds)) return -1;
  cam_get_context()->idle_tour_seconds = static_cast<uint8_t>(seconds);
  return 0;
}

int cam_cfg_idle_cruise(int on, int pan_speed, int tilt_speed, int zoom_speed) {
  if (!IsByte(pan_speed) || !IsByte(tilt_speed) || !IsByte(zoom_speed)) return -1;
  cam_context* ctx = cam_get_context();
  ctx->idle_cruise_enable = on != 0;
  ctx->idle_cruise_param[0] = static_cast<uint8_t>(pan_speed);
  ctx->idle_cruise_param[1] = static_cast<uint8_t>(tilt_speed);
  ctx->idle_cruise_param[2] = static_cast<uint8_t>(zoom_speed);
  return 0;
}

int cam_cfg_tour_presets(int on, int start_preset, int stop_preset) {
  if (!IsByte(start_preset) || !IsByte(stop_preset)) return -1;
  cam_context* ctx = cam_get_context();
  ctx->tour_presets_enable = on != 0;
  ctx->tour_start_preset = static_cast<uint8_t>(start_preset);
  ctx->tour_stop_preset = static_cast<uint8_t>(stop_preset);
  return 0;
}

int cam_cfg_speed_presets(int on) { return SetFlag(&cam_context::speed_presets_enable, on); }

int cam_cfg_pelco_p_offset(int32_t offset) {
  cam_get_context()->pelco_p_offset = offset;
  return 0;
}

int cam_cfg_start_zoom(int zoom) {
  if (zoom < 0 || zoom > 0xFFFF) return -1;
  cam_get_context()->start_zoom = static_cast<uint16_t>(zoom);
  return 0;
}

int cam_cfg_display_info_row(int on) { return SetFlag(&cam_context::cfg_display_info_row, on); }

int cam_set_root_dir(const char* path) {
  cam_context* ctx = cam_get_context();
  if (ctx->root_dir != nullptr || path == nullptr) return -1;
  ctx->root_dir = strdup(path);
  return ctx->root_dir != nullptr ? 0 : -1;
}

int cam_service_start(void*, cam_output_fn output, cam_key_fn key, cam_control_fn control) {
  cam_context* ctx = cam_get_context();
  if (ctx->root_dir == nullptr) cam_set_root_dir(kRootDefault);
  g_host = {output, key, control};
  ctx->host = _cam_host_request;
  return cam_service_init(ctx, nullptr, _cam_host_request);
}

int cam_apply_startup_settings(void) {
  cam_context* ctx = cam_get_context();
  RunDirect([ctx] {
    cam_apply_saved_video_format(ctx);
    return cam_apply_all_settings(ctx);
  });
  return 0;
}

int cam_menu_start(void) { return menu_app_start(); }

int cam_run_powerup_action(void) {
  // The action edits the running motions, which "ui_menu" owns: it runs
  // there, in turn with the camera messages.
  cam_context* ctx = cam_get_context();
  ui_app* app = ctx->app.load();
  if (OffMenuThread() && app != nullptr && ctx->state.load() != CAM_STATE_NOT_RUNNING) {
    ui_event_call ev = {};
    ev.hdr.code = UI_EVENT_CALL;
    ev.object = &g_powerup_call;
    if (ui_post_event(app, &ev.hdr, UI_EVENT_LEN_CALL) == 0) return 0;
  }
  RunDirect([ctx] { return cam_powerup_action(ctx); });
  return 0;
}

int cam_service_stop(void) {
  cam_context* ctx = cam_get_context();
  // The camera application runs service code on "ui_menu" (camera
  // messages, the power-up action, its timers and its own teardown, which
  // writes Menu Mode): it ends before the ports, motors and settings it uses
  // are torn down.  The host's cam_menu_stop afterwards finds it ended.
  if (!OnMenuThread()) menu_app_stop();
  RunDirect([ctx] { return cam_service_exit(ctx); });
  free(ctx->root_dir);
  ctx->root_dir = nullptr;
  return 0;
}

int cam_menu_stop(void) { return menu_app_stop(); }

// ---- host hook -----------------------------------------------------------------

int32_t _cam_host_request(cam_host_request* request) {
  if (request == nullptr) return -1;
  switch (request->kind) {
    case CAM_HOST_CONTROL: {
      if (g_host.control == nullptr) return -6;
      cam_control_value item = {request->control.id, request->control.value};
      int32_t ret = g_host.control(&item, request->control.op);
      request->control.value = item.value;
      return ret;
    }
    case CAM_HOST_OUTPUT:
      return g_host.output != nullptr ? g_host.output(request->output.bytes, request->output.length) : 0;
    case CAM_HOST_KEY:
      return g_host.key != nullptr ? g_host.key(&request->key) : 0;
    default:
      return -1;
  }
}

// ---- messages and keys ------------------------------------------------------------

int cam_post_msg(cam_msg* msg) {
  if (msg != nullptr) menu_post_cam_msg(msg);
  return 0;
}

int cam_post_command(cam_msg* msg) {
  if (msg == nullptr) return -1;
  if (menu_post_cam_msg(msg) == 0) return 0;
  // The application's queue refused it: the controller hears "command
  // buffer full" now rather than waiting out its time-out for a reply
  // that never comes.
  cam_msg reply = {};
  cam_interface_msg_init(msg->origin, &reply, msg);
  reply.code = CAM_MSG_ERROR;
  reply.payload[0] = CAM_ERR_BUFFER_FULL;
  cam_msg_send(&reply);
  return -1;
}

int cam_post_key(kbd_event* event) {
  if (event != nullptr) menu_post_key(event);
  return 0;
}

int cam_visca_input(const uint8_t* bytes, int length) {
  cam_context* ctx = cam_get_context();
  cam_interface_t* dcd = &ctx->dcd;
  const cam_interface_ops* ops = dcd->ops;
  if (bytes == nullptr || length < 0) return -1;
  if (length > 0 && (ops == nullptr || ops->split_frame == nullptr || ops->decode_cmd == nullptr)) return -1;
  while (length > 0) {
    // Step 1 of a host command: the codec cuts one frame from the bytes.
    cam_frame frame = {};
    int ret = ops->split_frame(dcd, &frame, bytes, length);
    if (ret != 0) return ret;
    int used = frame.length > 0 ? frame.length : 1;
    if (used > length) used = length;
    bytes += used;
    length -= used;
    // Step 2: decoded into a message from "dcd" and posted to "ui_menu".  A
    // frame with a syntax error is answered as on the serial ports, so that
    // a relayed request's waiter gets its error rather than waiting out its
    // time; other frames that do not decode are dropped without a reply.
    cam_msg msg = {};
    cam_interface_msg_init(dcd, &msg, nullptr);
    int decoded = ops->decode_cmd(dcd, &msg, &frame);
    if (decoded == 0) {
      cam_post_command(&msg);
    } else if (decoded == CAM_ERR_SYNTAX) {
      cam_msg reply = {};
      cam_interface_msg_init(dcd, &reply, &msg);
      reply.code = CAM_MSG_ERROR;
      reply.payload[0] = CAM_ERR_SYNTAX;
      cam_msg_send(&reply);
    }
  }
  return 0;
}

int cam_send_to_interface(int number, const uint8_t* bytes, int length) {
  cam_context* ctx = cam_get_context();
  switch (number) {
    case 0:
      return cam_visca_input(bytes, length);
    case 1:
      cam_interface_write(&ctx->rs232, bytes, length);
      return 0;
    case 2:
      cam_interface_write(&ctx->rs485, bytes, length);
      return 0;
    default:
      return -1;
  }
}

// ---- settings across threads ---------------------------------------------------------

int cam_sync_get_item_info(cam_item_info* info) {
  if (info == nullptr) return -1;
  if (!OffMenuThread()) return RunDirect([info] { return cam_get_item_info(info); });
  return SyncCall(CAM_MSG_SYNC_GET_INFO, info);
}

int cam_sync_set_item_info(cam_item_info* info) {
  if (info == nullptr) return -1;
  if (!OffMenuThread()) return RunDirect([info] { return cam_set_item_info(info); });
  cam_item_info copy = *info;
  return SyncCall(CAM_MSG_SYNC_SET_INFO, &copy);
}

int cam_sync_get_item_value(cam_item_value* item) {
  if (item == nullptr) return -1;
  cam_item_info info = {};
  info.id = item->id;
  int ret = cam_sync_get_item_info(&info);
  if (ret == 0) item->value = info.value;
  return ret;
}

int cam_sync_set_item_value(cam_item_value* item) {
  if (item == nullptr) return -1;
  if (!OffMenuThread()) return RunDirect([item] { return cam_set_item_value(item->id, item->value); });
  cam_item_info info = {};
  info.id = item->id;
  info.value = item->value;
  return SyncCall(CAM_MSG_SYNC_SET_VALUE, &info);
}

int cam_post_set_item_value(cam_item_value* item) {
  if (item == nullptr) return -1;
  // Without the application thread the value is set here (a message would
  // be answered "not running" and set nothing).
  if (menu_app_thread() == nullptr) return RunDirect([item] { return cam_set_item_value(item->id, item->value); });
  cam_msg msg = {};
  msg.code = CAM_MSG_SET_ITEM;
  *cam_msg_payload<cam_item_payload>(&msg) = {0, item->id, item->value};
  return menu_post_cam_msg(&msg) == 0 ? 0 : -1;
}

// ---- OSD --------------------------------------------------------------------------

int cam_osd_set_title_argb(int title, int enable, int x, int y, int size, uint8_t a, uint8_t r, uint8_t g,
                           uint8_t b, const char* text) {
  if (title < 0 || title > 15) return -1;
  cam_osd_title_payload p = {};
  p.title = static_cast<uint8_t>(title);
  p.enable = enable != 0;
  p.x = static_cast<uint8_t>(Clamp255(x));
  p.y = static_cast<uint8_t>(Clamp255(y));
  p.size = static_cast<uint8_t>(size);
  if (text == nullptr || !p.enable) {
    snprintf(p.text, sizeof(p.text), " ");
    p.color = 0;
  } else {
    p.color = static_cast<int32_t>((uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b);
    snprintf(p.text, sizeof(p.text), "%s", text);
  }
  return PostOsd(CAM_MSG_OSD_TITLE_SET, &p, sizeof(p));
}

int cam_osd_show_title(int title, int enable) {
  if (title < 0 || title > 15) return -1;
  cam_osd_show_payload p = {static_cast<uint8_t>(title), static_cast<uint8_t>(enable != 0)};
  return PostOsd(CAM_MSG_OSD_TITLE_SHOW, &p, sizeof(p));
}

int cam_osd_set_time(int enable, int x, int y, int size, int32_t color, int format) {
  cam_osd_time_payload p = {};
  p.enable = enable != 0;
  p.x = static_cast<uint8_t>(Clamp255(x));
  p.y = static_cast<uint8_t>(Clamp255(y));
  p.size = static_cast<uint8_t>(size);
  p.color = color;
  p.format = static_cast<uint8_t>(format);
  return PostOsd(CAM_MSG_OSD_TIME, &p, sizeof(p));
}

// ---- versions ----------------------------------------------------------------------

const char* cam_get_firmware_version(void) { return g_firmware_version; }
const char* cam_set_isp_version(const char* text) {
  CopyText(g_isp_version, sizeof(g_isp_version), text);
  return g_isp_version;
}
const char* cam_set_isp_build(const char* text) {
  CopyText(g_isp_build, sizeof(g_isp_build), text);
  return g_isp_build;
}
const char* cam_get_isp_version(void) { return g_isp_version; }
const char* cam_get_isp_build(void) { return g_isp_build; }
