// The display: the one graphic device the toolkit draws into, with its
// size, pixel format and frame buffer.
#pragma once
#include <stdint.h>

#include "ui/ui_rect.h"

struct ui_device;
struct ui_pixel_ops;

struct ui_display {
  uint8_t format;       // pixel format of the device
  uint8_t bpp;          // bits per pixel
  uint16_t stride;      // bytes per row
  uint16_t width;
  uint16_t height;
  void* framebuffer;    // NULL when the device has none
  ui_device* device;    // NULL while no device is attached
  // Pixel access for the format, chosen at attach: the frame-buffer table
  // when the device has a frame buffer, the per-pixel table otherwise; NULL
  // when there is none (nothing is drawn).
  const ui_pixel_ops* pixel_ops;
};

ui_display* ui_display_get(void);
// (0, 0, width, height) of display (the current one when NULL).
void ui_display_get_rect(ui_display* display, ui_rect* rect);
ui_device* ui_display_get_device(void);
// Takes size, format and frame buffer from the device (control 3).  When the
// display had no size yet and no screen rectangle was set, the screen
// rectangle becomes the device's size; a screen rectangle set earlier is
// kept.  0, or -1 (nothing changed) when the device does not answer.
int ui_display_attach(ui_device* device);
// Brings rect of the drawn screen to the output (device control 0); 0
// without a device.
int ui_display_update(ui_display* display, const ui_rect* rect);
void ui_display_set_framebuffer(void* framebuffer);
void* ui_display_get_framebuffer(ui_display* display);
// No size, no device, no frame buffer: nothing is shown and nothing may be
// drawn until a device is attached.
void ui_display_init(void);
void ui_display_exit(void);
int ui_display_is_suspended(void);
