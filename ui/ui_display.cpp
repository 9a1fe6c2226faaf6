// The display record, the frame buffer's lock and the flush of a painted
// rectangle to the display device.  Application threads draw into the frame
// buffer through widget DCs; the UI server thread copies it out on
// UI_EVENT_UPDATE; the lock and the count of open painting passes keep the
// two apart.
#include "ui/ui_display.h"

#include <mutex>

#include "ui/ui_device.h"
#include "ui/ui_fb_ops.h"
#include "ui/ui_init.h"

namespace {
ui_display g_display = {};
ui_display* g_current = &g_display;

std::mutex g_fb_lock;
thread_local int t_fb_depth = 0;  // takes of g_fb_lock by this thread
// Under g_fb_lock: windows in a painting pass, and the area whose copy waits
// for them to end (empty when x1 == x2).
int g_open_passes = 0;
ui_rect g_held = {};

void Join(ui_rect* into, const ui_rect& r) {
  if (r.x1 >= r.x2 || r.y1 >= r.y2) return;
  if (into->x1 >= into->x2 || into->y1 >= into->y2) {
    *into = r;
    return;
  }
  if (r.x1 < into->x1) into->x1 = r.x1;
  if (r.y1 < into->y1) into->y1 = r.y1;
  if (r.x2 > into->x2) into->x2 = r.x2;
  if (r.y2 > into->y2) into->y2 = r.y2;
}
}  // namespace

void ui_display_lock(void) {
  if (t_fb_depth++ == 0) g_fb_lock.lock();
}

void ui_display_unlock(void) {
  if (t_fb_depth > 0 && --t_fb_depth == 0) g_fb_lock.unlock();
}

void ui_display_pass_open(void) {
  ui_display_lock_guard lock;
  ++g_open_passes;
}

void ui_display_pass_close(void) {
  ui_display_lock_guard lock;
  if (g_open_passes > 0) --g_open_passes;
}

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
  ui_display_lock_guard lock;
  if (g_open_passes > 0) {
    // A window is half painted: its pass's end posts the update that copies.
    Join(&g_held, *rect);
    return 0;
  }
  ui_rect r = *rect;
  if (g_held.x1 < g_held.x2) {
    Join(&r, g_held);
    g_held = {};
  }
  ui_dev_area area = {static_cast<uint16_t>(r.x1), static_cast<uint16_t>(r.y1), static_cast<uint16_t>(r.x2 - r.x1),
                      static_cast<uint16_t>(r.y2 - r.y1)};
  return ui_dev_control(display->device, UI_DEV_CTRL_UPDATE, &area);
}

void ui_display_set_framebuffer(void* framebuffer) { g_current->framebuffer = framebuffer; }

void* ui_display_get_framebuffer(ui_display* display) { return (display ? display : g_current)->framebuffer; }

void ui_display_init(void) {
  ui_display_lock_guard lock;
  g_display = {};
  g_current = &g_display;
  g_open_passes = 0;
  g_held = {};
}

void ui_display_exit(void) {}

int ui_display_is_suspended(void) { return 0; }
