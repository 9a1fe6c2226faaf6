// Moving pixels between formats: row converters chosen by the bytes per
// pixel of destination and source (24-bit BMP rows, memory-DC copies onto
// the display), and the converting blit between RGB565 (format 7) and
// ARGB8888 (format 11) that blends by alpha (images, memory-DC copies).
#pragma once
#include <stdint.h>

#include <array>

// Converts one row: length is the number of source bytes; the destination
// holds length / source bytes per pixel destination pixels.
typedef void (*ui_row_converter)(void* dst, const void* src, int length);

// Entry [destination bytes][source bytes] (0 to 4 each; row and column 0
// empty) of the general table and of the table for BGR565 displays.
ui_row_converter ui_row_converter_get(int dst_bytes, int src_bytes);
ui_row_converter ui_row_converter_get_bgr(int dst_bytes, int src_bytes);

// The entry of the pairs that have no conversion: it writes nothing, so a
// caller that would hand the row on draws nothing instead.
void ui_row_none(void* dst, const void* src, int length);
void ui_row_copy(void* dst, const void* src, int length);
void ui_row_24_to_8(void* dst, const void* src, int length);
void ui_row_32_to_8(void* dst, const void* src, int length);
void ui_row_24_to_16(void* dst, const void* src, int length);
void ui_row_24_to_16_bgr(void* dst, const void* src, int length);
void ui_row_32_to_16(void* dst, const void* src, int length);
void ui_row_16_swap(void* dst, const void* src, int length);
void ui_row_32_to_24(void* dst, const void* src, int length);
void ui_row_24_to_32(void* dst, const void* src, int length);
void ui_row_16_to_24(void* dst, const void* src, int length);

// A rectangle of pixels to move.  Skips are the bytes from the end of one
// copied row to the start of the next.
struct ui_blit_job {
  const uint8_t* src;
  int src_width, src_height, src_stride, src_skip;
  uint8_t* dst;
  int dst_width, dst_height, dst_stride, dst_skip;
  uint8_t src_format, dst_format;
  uint8_t alpha;  // surface alpha, read only for RGB565 onto RGB565
};

// Copies the common width and height of the job for the pairs (7, 7),
// (7, 11), (11, 7) and (11, 11), blending by alpha; any other pair draws
// nothing.  Narrows the job's widths, height and skips to what is copied.
void ui_blit_convert(ui_blit_job* job);

// RGB565 expansions: a 16-bit pixel with bytes lo, hi is
// lut[2 * lo] + lut[2 * hi + 1] (ARGB8888, or RGBA8888 with alpha low).
extern const std::array<uint32_t, 512> ui_rgb565_argb8888_lut;
extern const std::array<uint32_t, 512> ui_rgb565_rgba8888_lut;
