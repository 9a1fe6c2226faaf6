// The surface device: the display over the overlay surface that the
// application core supplies.  Opening creates the surface and a zeroed frame
// buffer of its size; an update hands the whole frame buffer to the surface.
#include "ui/ui_surface_device.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ui/ui_display.h"
#include "ui/ui_log.h"
#include "ui/ui_pixel_format.h"

namespace {
ui_surface_device* Surface(ui_device* dev) { return reinterpret_cast<ui_surface_device*>(dev); }

int SurfaceInit(ui_device* dev) {
  UI_LOG_INFO("%.16s init\n", dev->hdr.name);
  return 0;
}

int SurfaceOpen(ui_device* dev, int) {
  ui_surface_device* s = Surface(dev);
  if (s->surface.ops->create(&s->surface) != 0) return -1;
  size_t bytes = static_cast<size_t>(s->info.width) * s->info.height * ui_pixel_format_bytes(s->info.format);
  // Zeroed: the first update must not push stale memory to the overlay (0 is
  // transparent).
  s->info.framebuffer = calloc(1, bytes ? bytes : 1);
  if (s->info.framebuffer == nullptr) {
    s->surface.ops->destroy(&s->surface);
    return -1;
  }
  UI_LOG_INFO("%.16s open %dx%d\n", dev->hdr.name, s->info.width, s->info.height);
  return 0;
}

int SurfaceClose(ui_device* dev) {
  ui_surface_device* s = Surface(dev);
  if (s->surface.ops->destroy(&s->surface) != 0) return -1;
  free(s->info.framebuffer);
  s->info.framebuffer = nullptr;
  UI_LOG_INFO("%.16s close\n", dev->hdr.name);
  return 0;
}

int SurfaceControl(ui_device* dev, int command, void* arg) {
  ui_surface_device* s = Surface(dev);
  UI_LOG_INFO("%.16s control %d\n", dev->hdr.name, command);
  if (command == UI_DEV_CTRL_UPDATE) {
    // Always the whole frame buffer; nothing while the device is not open.
    if (s->info.framebuffer != nullptr) s->surface.ops->set_bitmap(&s->surface, 0, s->info.framebuffer);
  } else if (command == UI_DEV_CTRL_GET_INFO && arg != nullptr) {
    memcpy(arg, &s->info, sizeof(s->info));
  }
  return 0;
}

const ui_device_ops kSurfaceOps = {SurfaceInit, SurfaceOpen, SurfaceClose, nullptr, nullptr, SurfaceControl};
}  // namespace

int ui_surface_device_init(ui_surface_device* dev, const char* name, const ui_surface* surface) {
  if (dev == nullptr || surface == nullptr || surface->ops == nullptr || !ui_pixel_format_is_graphic(surface->format))
    return -1;
  memset(dev, 0, sizeof(*dev));
  dev->surface = *surface;
  dev->info.format = static_cast<uint8_t>(surface->format);
  dev->info.bpp = static_cast<uint8_t>(ui_pixel_format_bits(surface->format));
  dev->info.width = static_cast<uint16_t>(surface->width);
  dev->info.height = static_cast<uint16_t>(surface->height);
  dev->info.framebuffer = nullptr;
  return ui_dev_register(&dev->dev, name, UI_DEVICE_TYPE_GRAPHIC, &kSurfaceOps, UI_DEVICE_EXCLUSIVE, nullptr);
}

int ui_surface_device_create(const ui_surface* surface) {
  ui_surface_device* dev = static_cast<ui_surface_device*>(calloc(1, sizeof(ui_surface_device)));
  if (dev == nullptr) return -1;
  if (ui_surface_device_init(dev, "fb", surface) != 0) {
    free(dev);
    return -1;
  }
  int ret = ui_dev_open(&dev->dev, 3);
  if (ret != 0) {
    // Without its surface the device has no frame buffer to draw into: it is
    // not made the display, so drawing finds no device and does nothing.
    printf("ui_surface_device_create: open %.16s failed, result=%d\n", dev->dev.hdr.name, ret);
    ui_dev_unregister(&dev->dev);
    free(dev);
    return -1;
  }
  ui_display_attach(&dev->dev);
  return 0;
}

int ui_surface_device_destroy(void) {
  ui_device* dev = ui_display_get_device();
  if (dev == nullptr || dev->ops != &kSurfaceOps) return -1;
  ui_display_init();
  ui_dev_close(dev);
  ui_dev_unregister(dev);
  free(dev);
  return 0;
}
