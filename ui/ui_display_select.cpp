// Display selection: makes a named graphic device over a lower device the
// display, with the lower device's frame buffer or, when it has none, one
// allocated here; release gives that buffer back and resets the display.
#include "ui/ui_display_select.h"

#include <stdlib.h>

#include "ui/ui_display.h"
#include "ui/ui_graphic_device.h"
#include "ui/ui_log.h"
#include "ui/ui_pixel_format.h"

namespace {
// The frame buffer that ui_display_select allocated (the lower device had none).
void* g_selected_framebuffer = nullptr;
}  // namespace

int ui_display_select(const char* name) {
  ui_device* dev = ui_dev_find(name);
  if (dev == nullptr) return -1;
  UI_LOG_VERBOSE("%s, UI_DEVICE_TYPE=%d\n", name, dev->type);
  // Only a graphic device over a lower device has the record this reads.
  ui_graphic_device* g = ui_graphic_device_of(dev);
  if (g == nullptr) return -1;
  int ret = ui_dev_open(dev, 3);
  if (ret != 0 && ret != UI_DEV_ENOTSUP) return -1;
  UI_LOG_VERBOSE("%s, framebuffer=%p\n", name, g->info.framebuffer);
  if (ui_dev_control(g->lower, UI_DEV_CTRL_GET_FRAMEBUFFER, &g->info.framebuffer) != 0 &&
      g->info.framebuffer == nullptr) {
    size_t bytes = static_cast<size_t>(g->info.width) * g->info.height * ui_pixel_format_bytes(g->info.format);
    g->info.framebuffer = calloc(1, bytes ? bytes : 1);
    g_selected_framebuffer = g->info.framebuffer;
  }
  UI_LOG_VERBOSE("%s, framebuffer=%p\n", name, g->info.framebuffer);
  ui_display_attach(dev);
  UI_LOG_VERBOSE("%s set as main win, framebuffer=%p\n", name, g->info.framebuffer);
  return 0;
}

int ui_display_release(void) {
  ui_device* dev = ui_display_get_device();
  ui_graphic_device* g = ui_graphic_device_of(dev);
  if (g == nullptr) return -1;
  void* lower_fb = nullptr;
  if (ui_dev_control(g->lower, UI_DEV_CTRL_GET_FRAMEBUFFER, &lower_fb) != 0 &&
      g->info.framebuffer == g_selected_framebuffer) {
    free(g_selected_framebuffer);
    g_selected_framebuffer = nullptr;
    g->info.framebuffer = nullptr;
  }
  ui_display_init();
  return ui_dev_close(dev) == 0 ? 0 : -1;
}
