// The graphic device over a lower device: it holds the display record
// (format, size, frame buffer) and drives the lower device by control
// commands (format, geometry, open, show; update with its frame buffer).
#include "ui/ui_graphic_device.h"

#include <stdlib.h>
#include <string.h>

#include "ui/ui_log.h"
#include "ui/ui_pixel_format.h"

namespace {
// The cast works because ui_graphic_device begins with gen, whose first member is dev, so both
// share one address; use it only on records from ui_graphic_device_create, which
// ui_graphic_device_of checks.
ui_graphic_device* Graphic(ui_device* dev) { return reinterpret_cast<ui_graphic_device*>(dev); }

// Sets format, then geometry, opens the lower device with mode 3, then shows it, stopping at the
// first nonzero result and returning it, so a failed step skips every later one.
int FbOpen(ui_device* dev, int) {
  ui_graphic_device* g = Graphic(dev);
  int ret = ui_dev_control(g->lower, UI_DEV_CTRL_SET_FORMAT, &g->info);
  if (ret == 0) ret = ui_dev_control(g->lower, UI_DEV_CTRL_SET_GEOMETRY, g->geometry);
  if (ret == 0) ret = ui_dev_open(g->lower, 3);
  if (ret == 0) ret = ui_dev_control(g->lower, UI_DEV_CTRL_SHOW, nullptr);
  if (ret != 0) return ret;
  UI_LOG_VERBOSE("_fb_device_open: %.16s %dx%d\n", dev->hdr.name, g->info.width, g->info.height);
  return 0;
}

int FbClose(ui_device* dev) {
  ui_graphic_device* g = Graphic(dev);
  // The hide's result is ignored; only the lower close decides the return value.
  ui_dev_control(g->lower, UI_DEV_CTRL_HIDE, nullptr);
  int ret = ui_dev_close(g->lower);
  UI_LOG_VERBOSE("_fb_device_close: %.16s\n", dev->hdr.name);
  return ret;
}

int FbControl(ui_device* dev, int command, void* arg) {
  ui_graphic_device* g = Graphic(dev);
  int ret;
  // UPDATE ignores arg and always hands the lower device this record's info.framebuffer; GET_INFO
  // is answered here by copying the whole display record into arg, which must hold a
  // ui_display_info; every other command goes to the lower device unchanged.
  if (command == UI_DEV_CTRL_UPDATE) {
    ret = ui_dev_control(g->lower, UI_DEV_CTRL_UPDATE, g->info.framebuffer);
  } else if (command == UI_DEV_CTRL_GET_INFO) {
    if (arg != nullptr) memcpy(arg, &g->info, sizeof(g->info));
    ret = 0;
  } else {
    ret = ui_dev_control(g->lower, command, arg);
  }
  UI_LOG_VERBOSE("_fb_device_control: %.16s, cmd=%d, err=%d\n", dev->hdr.name, command, ret);
  return ret;
}

// Read and write slots stay NULL; the address of this table is also what ui_graphic_device_of uses
// to recognise graphic devices.
const ui_device_ops kFbOps = {nullptr, FbOpen, FbClose, nullptr, nullptr, FbControl};
}  // namespace

int ui_graphic_device_create(ui_device** out, const char* name, const char* lower_name, int format, int width,
                             int height) {
  // The format is checked before name is, so this log line must cope with a NULL name.
  if (!ui_pixel_format_is_graphic(format)) {
    UI_LOG_INFO("%s: unsupport pixel format!\n", name ? name : "");
    return -1;
  }
  ui_device* lower = ui_dev_find(lower_name);
  if (name == nullptr || lower == nullptr) return -1;
  ui_graphic_device* g = static_cast<ui_graphic_device*>(calloc(1, sizeof(ui_graphic_device)));
  if (g == nullptr) return -1;
  UI_LOG_VERBOSE("ui_graphic_device_create: %s, type=%d\n", name, UI_DEVICE_TYPE_GRAPHIC);
  // Registered exclusive, with no user data and no inner table; the record is freed if
  // registration fails, so nothing is left registered.
  if (ui_generic_device_init(&g->gen, name, UI_DEVICE_TYPE_GRAPHIC, &kFbOps, UI_DEVICE_EXCLUSIVE, nullptr, nullptr) !=
      0) {
    free(g);
    return -1;
  }
  // Width and height are narrowed to 16 bits here, but geometry below keeps the full ints, so a
  // size above 65535 differs between the two.
  g->info.format = static_cast<uint8_t>(format);
  g->info.bpp = static_cast<uint8_t>(ui_pixel_format_bits(format));
  g->info.width = static_cast<uint16_t>(width);
  g->info.height = static_cast<uint16_t>(height);
  g->info.framebuffer = nullptr;
  // The geometry is the whole display at origin (0, 0).
  g->geometry[0] = 0;
  g->geometry[1] = 0;
  g->geometry[2] = width;
  g->geometry[3] = height;
  g->lower = lower;
  UI_LOG_VERBOSE("ui_graphic_device_create: %s, device_name=%s, w=%d, h=%d\n", name, lower_name, width, height);
  if (out != nullptr) *out = &g->gen.dev;
  return 0;
}

int ui_graphic_device_destroy(ui_device* dev) {
  if (ui_graphic_device_of(dev) == nullptr) return -1;
  ui_dev_unregister(dev);
  // Freeing dev frees the whole calloc'd record, since dev sits at its start.
  free(dev);
  return 0;
}

ui_graphic_device* ui_graphic_device_of(ui_device* dev) {
  return dev != nullptr && dev->type == UI_DEVICE_TYPE_GRAPHIC && dev->ops == &kFbOps ? Graphic(dev) : nullptr;
}

ui_device* ui_graphic_device_get_lower(ui_device* dev) {
  ui_graphic_device* g = ui_graphic_device_of(dev);
  return g != nullptr ? g->lower : nullptr;
}
