// The graphic device over a lower device.
#pragma once
#include "ui/ui_generic_device.h"

// Graphic device driving a lower device by control commands.
struct ui_graphic_device {
  ui_generic_device gen;
  ui_display_info info;
  int32_t geometry[4];  // x, y, width, height
  ui_device* lower;
};

// Graphic device over a lower device.
int ui_graphic_device_create(ui_device** out, const char* name, const char* lower_name, int format, int width,
                             int height);
int ui_graphic_device_destroy(ui_device* dev);
ui_device* ui_graphic_device_get_lower(ui_device* dev);
// The graphic device record of a device, or NULL when it is not one.
ui_graphic_device* ui_graphic_device_of(ui_device* dev);
