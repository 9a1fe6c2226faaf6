#include "ui/ui_display.h"

#include "ui/ui_device.h"
#include "ui/ui_fb_ops.h"
#include "ui/ui_init.h"

namespace {
ui_display g_display = {};
ui_display* g_current = &g_display;
}  // namespace

ui_display* ui_display_get(void) { return g_current; }

void ui_display_get_rect(ui_display* display, ui_rect* rect) {
  if (rect == nullptr) return;
  if (display == nullptr) display = g_current;
  *rect = {0, 0, static_cast<int16_t>(display->width), static_cast<int16_t>(display->height)};
}

ui_device* ui_display_get_device(void) { return g_current->device; }

int ui_display_attach(ui_device* device) {
  ui_display_info info = {};
  if (device == nullptr || ui_dev_control(device, UI_DEV_CTRL_GET_INFO, &info) != 0) return -1;
  ui_display* d = g_current;
  if (d->width == 0 || d->height == 0) {
    ui_rect screen;
    ui_get_screen_rect(&screen);
    if (screen.x2 == 0 || screen.y2 == 0) {
      screen = {0, 0, static_cast<int16_t>(info.width), static_cast<int16_t>(info.height)};
      ui_set_screen_rect(&screen);
    }
  }
  d->device = device;
  d->format = info.format;
  d->bpp = info.bpp;
  d->width = info.width;
  d->height = info.height;
  d->stride = static_cast<uint16_t>(info.width * ((info.bpp + 7) / 8));
  d->framebuffer = info.framebuffer;
  d->pixel_ops = ui_display_ops_select(d->format, d->framebuffer);
  return 0;
}

int ui_display_update(ui_display* display, const ui_rect* rect) {
  if (display == nullptr) display = g_current;
  if (display->device == nullptr || rect == nullptr) return 0;
  ui_dev_area area = {static_cast<uint16_t>(rect->x1), static_cast<uint16_t>(rect->y1),
                      static_cast<uint16_t>(rect->x2 - rect->x1), static_cast<uint16_t>(rect->y2 - rect->y1)};
  return ui_dev_control(display->device, UI_DEV_CTRL_UPDATE, &area);
}

void ui_display_set_framebuffer(void* framebuffer) { g_current->framebuffer = framebuffer; }

void* ui_display_get_framebuffer(ui_display* display) { return (display ? display : g_current)->framebuffer; }

void ui_display_init(void) {
  g_display = {};
  g_current = &g_display;
}

void ui_display_exit(void) {}

int ui_display_is_suspended(void) { return 0; }
