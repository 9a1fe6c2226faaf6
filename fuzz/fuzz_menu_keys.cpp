// Key events of the remote and the control protocols, as decoded, into the
// menu's key handling with the menu open: every two input bytes are one
// event (key code, flags: release, destination, source).  The camera service
// runs on the fuzzer's thread in the normal state, as the menu tests run it,
// drawing into a display that goes nowhere; each input starts from the
// menu's first page.  The toolkit's queues and the service's threads end
// with the run (atexit), so a run leaves no message queue behind.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz_support.h"
#include "menu/menu_keys.h"
#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_item_access.h"
#include "src/cam_picture.h"
#include "src/kbd.h"
#include "ui/ui.h"
#include "ui/ui_surface_device.h"

namespace {

int SurfaceOk(ui_surface*) { return 0; }
int SurfaceBitmap(ui_surface*, int, void*) { return 0; }
int32_t Output(const uint8_t*, int32_t) { return 0; }
int32_t KeyHook(kbd_event*) { return -1; }  // the camera takes every key
int32_t Control(cam_control_value*, int32_t) { return 0; }

ui_font* g_font = nullptr;

void CameraDown() {
  cam_context* ctx = cam_get_context();
  if (ctx->state.load() == CAM_STATE_MENU) cam_set_menu_mode(ctx, 0);
  ctx->state = CAM_STATE_NOT_RUNNING;
  ctx->menu_font = nullptr;
  cam_service_stop();
  cam_exit();
  ui_font_set_current(nullptr);
  ui_font_destroy(g_font);
  ui_surface_device_destroy();
  ui_server_stop();
}

bool CameraUp() {
  std::error_code ec;
  for (const char* d : {"/mnt/app", "/usr/preset", "/var/res", "/ipc", "/dev", "/sim/inject"})
    std::filesystem::create_directories(PtzPath(d), ec);
  ui_kernel_init();
  ui_rect screen = {0, 0, 1920, 1080};
  ui_set_screen_rect(&screen);
  ui_server_start();
  static const ui_surface_ops ops = {SurfaceOk, SurfaceOk, SurfaceBitmap};
  ui_surface surface = {6, 1920, 1080, &ops};
  ui_surface_device_create(&surface);
  ui_font_system_init();
  g_font = ui_palette_font_create("32x42", 32, 42, &ui_menu_font_palette, ui_menu_glyphs_32x42);
  ui_font_set_current(g_font);
  cam_init();
  cam_service_start(nullptr, Output, KeyHook, Control);
  cam_context* ctx = cam_get_context();
  ctx->menu_font = g_font;
  ctx->font_width = 32;
  ctx->font_height = 42;
  ctx->state = CAM_STATE_NORMAL;
  // The white-balance calibration is not waited for.
  g_cam_one_push_wait_ms = 0;
  atexit(CameraDown);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool up = CameraUp();
  (void)up;
  cam_context* ctx = cam_get_context();
  // Every input starts on the menu's first page, with the camera powered.
  ctx->state = CAM_STATE_NORMAL;
  option_item* power = cam_item(ctx, CAM_ITEM_POWER_MODE);
  if (power != nullptr) option_item_set_value(power, 1);
  option_item* ir = cam_item(ctx, CAM_ITEM_IR_RECEIVE_MODE);
  if (ir != nullptr) option_item_set_value(ir, 1);
  kbd_state_reset(kbd_get_state());
  cam_set_menu_mode(ctx, 1);
  for (size_t at = 0; at + 2 <= size; at += 2) {
    kbd_event e = {data[at], data[at + 1], {0, 0}};
    menu_key_event_handler(&e);
  }
  if (ctx->state.load() == CAM_STATE_MENU) cam_set_menu_mode(ctx, 0);
  return 0;
}
