// Colour packing: a ui_color (0xAARRGGBB) to the stored value of each pixel
// format and back.  The frame-buffer tables, the per-pixel device tables and
// the memory drawing contexts all store colours through these rules.
// Shifts truncate; values live in memory in the machine's byte order.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ui/ui_fb_ops.h"

inline uint32_t ui_color_a(ui_color c) { return c >> 24; }
inline uint32_t ui_color_r(ui_color c) { return (c >> 16) & 0xFF; }
inline uint32_t ui_color_g(ui_color c) { return (c >> 8) & 0xFF; }
inline uint32_t ui_color_b(ui_color c) { return c & 0xFF; }

inline uint16_t ui_pack_argb4444(ui_color c) {
  return static_cast<uint16_t>((ui_color_a(c) >> 4) << 12 | (ui_color_r(c) >> 4) << 8 | (ui_color_g(c) >> 4) << 4 |
                               ui_color_b(c) >> 4);
}
inline uint16_t ui_pack_argb1555(ui_color c) {
  return static_cast<uint16_t>((ui_color_a(c) >> 7) << 15 | (ui_color_r(c) >> 3) << 10 | (ui_color_g(c) >> 3) << 5 |
                               ui_color_b(c) >> 3);
}
inline uint16_t ui_pack_rgb565(ui_color c) {
  return static_cast<uint16_t>((ui_color_r(c) >> 3) << 11 | (ui_color_g(c) >> 2) << 5 | ui_color_b(c) >> 3);
}
inline uint16_t ui_pack_bgr565(ui_color c) {
  return static_cast<uint16_t>((ui_color_b(c) >> 3) << 11 | (ui_color_g(c) >> 2) << 5 | ui_color_r(c) >> 3);
}
inline uint32_t ui_pack_rgb888(ui_color c) { return c & 0x00FFFFFF; }

inline ui_color ui_unpack_argb4444(uint32_t v) {
  return ((v >> 12) & 15) * 255 / 15 << 24 | ((v >> 8) & 15) * 255 / 15 << 16 | ((v >> 4) & 15) * 255 / 15 << 8 |
         (v & 15) * 255 / 15;
}
inline ui_color ui_unpack_argb1555(uint32_t v) {
  return ((v >> 15) & 1) * 255 << 24 | ((v >> 10) & 31) * 255 / 31 << 16 | ((v >> 5) & 31) * 255 / 31 << 8 |
         (v & 31) * 255 / 31;
}
// The RGB565 formats read back alpha 0.
inline ui_color ui_unpack_rgb565(uint32_t v) {
  return ((v >> 11) & 31) * 255 / 31 << 16 | ((v >> 5) & 63) * 255 / 63 << 8 | (v & 31) * 255 / 31;
}
inline ui_color ui_unpack_bgr565(uint32_t v) {
  return (v & 31) * 255 / 31 << 16 | ((v >> 5) & 63) * 255 / 63 << 8 | ((v >> 11) & 31) * 255 / 31;
}
// RGB888 reads back opaque.
inline ui_color ui_unpack_rgb888(uint32_t v) { return v | 0xFF000000u; }

// The stored value of a colour in a colour format (5, 6, 7, 8, 10, 11); 0
// for any other format.
inline uint32_t ui_color_pack(int format, ui_color c) {
  switch (format) {
    case 5: return ui_pack_argb4444(c);
    case 6: return ui_pack_argb1555(c);
    case 7: return ui_pack_rgb565(c);
    case 8: return ui_pack_bgr565(c);
    case 10: return ui_pack_rgb888(c);
    case 11: return c;
    default: return 0;
  }
}

// Loads and stores of 1-, 2-, 3- (B, G, R) and 4-byte pixels at any
// alignment.
inline uint32_t ui_pixel_load(const uint8_t* p, int bytes) {
  if (bytes == 1) return p[0];
  if (bytes == 2) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
  }
  if (bytes == 3) return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void ui_pixel_store(uint8_t* p, int bytes, uint32_t v) {
  if (bytes == 1) {
    p[0] = static_cast<uint8_t>(v);
  } else if (bytes == 2) {
    uint16_t w = static_cast<uint16_t>(v);
    memcpy(p, &w, 2);
  } else if (bytes == 3) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  } else {
    memcpy(p, &v, 4);
  }
}

// Stores value into count pixels from p on: the loop of every run and fill.
void ui_pixel_fill(uint8_t* p, int bytes, uint32_t value, int count);
