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
// without a device.  While a window is in a painting pass the copy waits:
// rect is kept and goes out, joined with the next one, at the first update
// that finds no pass open (the end of every pass posts one), so the output
// never shows a half-painted window.
int ui_display_update(ui_display* display, const ui_rect* rect);
void ui_display_set_framebuffer(void* framebuffer);
void* ui_display_get_framebuffer(ui_display* display);
// No size, no device, no frame buffer: nothing is shown and nothing may be
// drawn until a device is attached.
void ui_display_init(void);
void ui_display_exit(void);
int ui_display_is_suspended(void);

// The frame buffer's lock.  Every thread that writes or reads the frame
// buffer holds it for that access alone: a widget DC's drawing operation, a
// blit onto the screen, a snapshot, the copy of ui_display_update.  It is a
// leaf: nothing that waits for another thread (events, replies, other
// locks taken in the other order) runs under it, so no thread can hold it
// while it waits for one that wants it.  Nested takes on one thread are
// counted, so a blit may draw through DC operations that take it again.
void ui_display_lock(void);
void ui_display_unlock(void);
struct ui_display_lock_guard {
  ui_display_lock_guard() { ui_display_lock(); }
  ~ui_display_lock_guard() { ui_display_unlock(); }
  ui_display_lock_guard(const ui_display_lock_guard&) = delete;
  ui_display_lock_guard& operator=(const ui_display_lock_guard&) = delete;
};

// Painting passes: a window's first widget DC opens one, the release of its
// last closes it (ui_widget_get_dc / ui_widget_release_dc).  Only the count
// of open passes is kept; ui_display_update holds back its copy while it is
// not zero.
void ui_display_pass_open(void);
void ui_display_pass_close(void);
