// Images: pictures a widget draws into a drawing context.  Image engines,
// found by type name or file extension, read them from streams: the raw HDC
// format and Windows bitmaps.  An engine loads all pixels at creation or
// keeps the stream and reads the pixels again at every blit.
#pragma once
#include <stdint.h>

#include "ui/ui_dc.h"

struct filerw;
struct ui_image_engine;
struct ui_image_palette;

struct ui_image {
  uint16_t width;
  uint16_t height;
  const ui_image_engine* engine;
  ui_image_palette* palette;  // owned; BMP indexed images only
  void* data;                 // the engine's record
};

struct ui_image_engine {
  const char* name;
  ui_image_engine* next;  // the engine list (appended at the tail)
  int (*check)(filerw* stream);                             // 1: this engine's format
  int (*load)(ui_image* image, filerw* stream, int load_now);  // 1, or 0 (the caller closes the stream)
  void (*unload)(ui_image* image);
  void (*blit)(ui_image* image, ui_dc* dc, ui_rect* rect);  // top-left at rect's, clipped to it
};

// Colour entries (ARGB8888) of an indexed image, in one allocation.
struct ui_image_palette {
  ui_color* entries;
  int count;
};
// NULL for a count of 0 or above 256, or when out of memory.
ui_image_palette* ui_image_palette_new(int count);
void ui_image_palette_free(ui_image_palette* palette);

extern ui_image_engine ui_image_hdc_engine;
extern ui_image_engine ui_image_bmp_engine;
extern ui_image_engine ui_image_hdcmm_engine;  // never registered: a blit of pixels in memory

// Registers the HDC then the BMP engine, once.  0.
int ui_image_system_init(void);
void ui_image_register(ui_image_engine* engine);
// The first engine whose name is a case-insensitive prefix of type (resp.
// of the path's extension); NULL when none.
ui_image_engine* ui_image_find_engine(const char* type);
ui_image_engine* ui_image_find_engine_by_ext(const char* path);

// NULL on any failure (with the messages of the toolkit for ui_image_create).
ui_image* ui_image_create(const char* type, const char* path, int load_now);
ui_image* ui_image_create_from_file(const char* path, int load_now);
ui_image* ui_image_create_from_mem(const char* type, const void* data, int size, int load_now);
void ui_image_destroy(ui_image* image);
// Draws the image with its top-left corner at rect's, clipped to rect and
// to the DC (rect NULL: the DC's whole rectangle).  rect's right and bottom
// may be lowered to the DC's in place.
void ui_image_blit(ui_image* image, ui_dc* dc, ui_rect* rect);
void ui_image_get_rect(ui_image* image, ui_rect* rect);

// Writes the display as a 16-bit BMP file with 565 masks (16-bit displays
// only).  1, or 0 (no file left).
int ui_bmp_save_screen(const char* path);

// The pixel block an "hdcmm" image's data points to.
struct ui_image_hdcmm_data {
  uint16_t width;
  uint16_t height;
  uint16_t bytes_per_pixel;
  uint32_t row_bytes;
  const uint8_t* pixels;
};

// Inside the engines: the part of an image that a blit at rect draws.
struct ui_image_rows {
  int sx, sy;  // first image column and row drawn
  int w, h;    // pixels per row, rows
};
// A negative rect.x1 (y1) skips as many image columns (rows) and becomes 0
// in place; false when nothing remains to draw.
bool ui_image_rows_clip(int width, int height, ui_rect* rect, ui_image_rows* rows);
// Draws the rows of pixels (row_bytes apart, bpp bytes per pixel, pixel
// format) at rect's top-left: row by row when the DC has the same format
// (not 11), else converted (into a memory DC or a screen DC's frame buffer
// by the converting blit, onto other widget DCs row by row).
void ui_image_rows_draw(ui_dc* dc, const ui_rect* rect, const ui_image_rows& rows, const uint8_t* pixels,
                        uint32_t row_bytes, int bpp, int format);
