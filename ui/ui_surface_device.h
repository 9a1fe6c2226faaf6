// The surface device: the display over the core's overlay surface.
#pragma once
#include <stdint.h>

#include "ui/ui_device.h"

// The overlay surface the application core supplies.
struct ui_surface;
struct ui_surface_ops {
  int (*create)(ui_surface* surface);   // 0 = success
  int (*destroy)(ui_surface* surface);  // 0 = success
  int (*set_bitmap)(ui_surface* surface, int index, void* pixels);  // the whole frame buffer
};
struct ui_surface {
  int32_t format;  // 5, 6, 7 or 11
  int32_t width;
  int32_t height;
  const ui_surface_ops* ops;
};

// The surface device: the display over the core's overlay surface.
struct ui_surface_device {
  ui_device dev;
  ui_display_info info;
  ui_surface surface;  // the device's own copy
};

// The surface device.
// -1 for a format other than 5, 6, 7, 11.
int ui_surface_device_init(ui_surface_device* dev, const char* name, const ui_surface* surface);
// Makes the surface device "fb", opens it (the surface is created and a
// zeroed frame buffer of the surface's size allocated) and attaches it as
// the display.  0; -1 when the format is not supported, memory runs out or
// the open fails (the surface could not be created): then no device is
// registered and the display stays without a device, so nothing is drawn.
int ui_surface_device_create(const ui_surface* surface);
// Closes, unregisters and frees the display's device and resets the
// display; -1 when none is attached.
int ui_surface_device_destroy(void);
