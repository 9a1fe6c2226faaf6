// Pixel access of the display: the operations tables through which the
// drawing contexts store colours into the display, one table per pixel
// format.  A display whose device reports a frame-buffer address reads and
// writes that memory directly (the frame-buffer tables); a display without
// one hands native pixel values to the device's own pixel operations (the
// per-pixel tables).  The display's attach chooses the table once, with
// ui_display_ops_select, and keeps it in the display record's `pixel_ops`.
#pragma once
#include <stdint.h>

// A colour: 0xAARRGGBB (alpha in bits 24-31, then red, green, blue).
typedef uint32_t ui_color;

// The display's pixel access.  Coordinates are screen coordinates; the
// operations do not clip (the drawing contexts clip first and pass runs in
// increasing order).  Runs cover x1 ... x2-1 (y1 ... y2-1).  The display
// written is the current one (ui_display_get), looked up at every call.
struct ui_pixel_ops {
  void (*set_pixel)(const ui_color* color, int x, int y);
  void (*get_pixel)(ui_color* color, int x, int y);
  void (*hline)(const ui_color* color, int x1, int x2, int y);
  void (*vline)(const ui_color* color, int x, int y1, int y2);
  // Copies native pixels of the display's format into x1 ... x2-1 of row y.
  void (*copy_row)(const void* src, int x1, int x2, int y);
};

// The pixel access of a display device without a frame buffer, kept in the
// device's user-data word (ui_device::user).  Values are native pixels of
// the device's format: one byte for mono (1 = white), 16 bits for RGB565
// and BGR565, 32 bits 0x00RRGGBB for RGB888.
struct ui_device_pixel_ops {
  void (*put)(const void* value, int x, int y);
  void (*get)(void* value, int x, int y);
  void (*hline)(const void* value, int x1, int x2, int y);
  void (*vline)(const void* value, int x, int y1, int y2);
  void (*row)(const void* src, int x, int y, int count);
};

// Frame-buffer tables, by pixel format.  Format 10 (RGB888) takes three
// bytes per pixel (B, G, R in memory), as the pixel-format table gives it.
extern const ui_pixel_ops _framebuffer_mono_ops;     // 0
extern const ui_pixel_ops _framebuffer_argb444_ops;  // 5
extern const ui_pixel_ops _framebuffer_argb555_ops;  // 6
extern const ui_pixel_ops _framebuffer_rgb565_ops;   // 7
extern const ui_pixel_ops _framebuffer_rgb565p_ops;  // 8 (BGR565)
extern const ui_pixel_ops _framebuffer_rgb888_ops;   // 10
extern const ui_pixel_ops _framebuffer_argb888_ops;  // 11

// Per-pixel tables, by pixel format.
extern const ui_pixel_ops _pixel_mono_ops;     // 0
extern const ui_pixel_ops _pixel_rgb565_ops;   // 7
extern const ui_pixel_ops _pixel_rgb565p_ops;  // 8
extern const ui_pixel_ops _pixel_rgb888_ops;   // 10

// The frame-buffer table of a format (0, 5, 6, 7, 8, 10, 11); NULL otherwise.
const ui_pixel_ops* ui_framebuffer_ops_select(int format);
// The per-pixel table of a format (0, 7, 8, 10); NULL otherwise.
const ui_pixel_ops* ui_pixel_ops_select(int format);

// The choice of the display's attach: the frame-buffer table when the
// device reports a frame buffer, the per-pixel table otherwise.  NULL when
// the format has no table of that family: the display then has no pixel
// access and the drawing contexts draw nothing.
inline const ui_pixel_ops* ui_display_ops_select(int format, const void* framebuffer) {
  return framebuffer != nullptr ? ui_framebuffer_ops_select(format) : ui_pixel_ops_select(format);
}
