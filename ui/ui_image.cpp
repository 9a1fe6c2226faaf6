// Images: the engine list, creation through an engine from a file or a
// memory stream, blitting, and palettes.
#include "ui/ui_image.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "ui/ui_blit.h"
#include "ui/ui_dc_widget.h"
#include "ui/ui_display.h"
#include "ui/ui_filerw.h"
#include "ui/ui_pixel_format.h"

namespace {

// A singly linked list through each engine's next; the engines themselves belong to their callers
// and are never freed here.
ui_image_engine* g_engines = nullptr;  // filled at start-up, never emptied

bool NameMatches(const ui_image_engine* e, const char* type) {
  // Only strlen(e->name) characters are compared, so the engine name need only prefix type: "bmp"
  // matches "BMP" and also "bmpx".
  return type != nullptr && strncasecmp(e->name, type, strlen(e->name)) == 0;
}

// Steps 3 to 6 of a creation: the engine's check and load over stream,
// which is closed unless the image keeps it.
ui_image* Load(ui_image_engine* engine, filerw* stream, int load_now, bool verbose) {
  // A missing engine or a check other than 1 rejects the stream; every failure path here closes
  // it, while on success the engine decides whether the image keeps it.
  if (engine == nullptr || engine->check(stream) != 1) {
    filerw_close(stream);
    return nullptr;
  }
  if (verbose) puts("image_check start");
  ui_image* image = static_cast<ui_image*>(calloc(1, sizeof(ui_image)));
  if (image == nullptr) {
    filerw_close(stream);
    return nullptr;
  }
  if (verbose) puts("image_load start");
  image->palette = nullptr;
  // The image is freed without unload, so anything load allocated, such as a palette, must already
  // be released by load itself.
  if (engine->load(image, stream, load_now) != 1) {
    free(image);
    filerw_close(stream);
    return nullptr;
  }
  image->engine = engine;
  if (verbose) puts("image_create ok");
  return image;
}

}  // namespace

ui_image_palette* ui_image_palette_new(int count) {
  // Entries live right after the header in the same block, so the single free in
  // ui_image_palette_free releases both.
  if (count <= 0 || count > 256) return nullptr;
  ui_image_palette* p =
      static_cast<ui_image_palette*>(calloc(1, sizeof(ui_image_palette) + static_cast<size_t>(count) * sizeof(ui_color)));
  if (p == nullptr) return nullptr;
  p->entries = reinterpret_cast<ui_color*>(p + 1);
  p->count = count;
  return p;
}

void ui_image_palette_free(ui_image_palette* palette) { free(palette); }

void ui_image_register(ui_image_engine* engine) {
  if (engine == nullptr) return;
  ui_image_engine** link = &g_engines;
  // Walks to the tail link; an engine already listed returns early, so registering twice neither
  // duplicates nor loops the list.
  for (; *link != nullptr; link = &(*link)->next) {
    if (*link == engine) return;  // listed already
  }
  // Clears next so a stale link in the engine cannot drag other records into the list.
  engine->next = nullptr;
  *link = engine;
}

ui_image_engine* ui_image_find_engine(const char* type) {
  for (ui_image_engine* e = g_engines; e != nullptr; e = e->next) {
    if (NameMatches(e, type)) return e;
  }
  return nullptr;
}

ui_image_engine* ui_image_find_engine_by_ext(const char* path) {
  if (path == nullptr) return nullptr;
  const char* dot = strrchr(path, '.');
  // A dot at the very start, as in ".bmp", gives no extension; "pics/logo.BMP" gives "BMP", which
  // matches the "bmp" engine.
  if (dot == nullptr || dot == path) return nullptr;
  return ui_image_find_engine(dot + 1);
}

ui_image* ui_image_create(const char* type, const char* path, int load_now) {
  puts("image_create start");
  filerw* stream = filerw_create_file(path, "rb");
  if (stream == nullptr) {
    printf("filerw_create_file %s err\n", path != nullptr ? path : "(null)");
    return nullptr;
  }
  // Load handles a NULL engine by closing the stream, so no separate check is needed.
  return Load(ui_image_find_engine(type), stream, load_now, true);
}

ui_image* ui_image_create_from_file(const char* path, int load_now) {
  filerw* stream = filerw_create_file(path, "rb");
  if (stream == nullptr) return nullptr;
  return Load(ui_image_find_engine_by_ext(path), stream, load_now, false);
}

ui_image* ui_image_create_from_mem(const char* type, const void* data, int size, int load_now) {
  filerw* stream = filerw_create_mem(data, size);
  if (stream == nullptr) return nullptr;
  return Load(ui_image_find_engine(type), stream, load_now, false);
}

void ui_image_destroy(ui_image* image) {
  if (image == nullptr) return;
  // The engine's unload runs before the palette is freed; the palette is freed even when the
  // engine has no unload.
  if (image->engine != nullptr && image->engine->unload != nullptr) image->engine->unload(image);
  ui_image_palette_free(image->palette);
  free(image);
}

void ui_image_blit(ui_image* image, ui_dc* dc, ui_rect* rect) {
  if (ui_dc_ready(dc) != 1) return;
  ui_rect whole;
  ui_dc_get_rect(dc, &whole);
  if (rect == nullptr) {
    rect = &whole;
  } else {
    // A rect starting past the DC's right or bottom draws nothing; only right and bottom are
    // clipped, in the caller's own struct, and negative left or top edges are left to
    // ui_image_rows_clip.
    if (rect->x1 > whole.x2 || rect->y1 > whole.y2) return;
    if (rect->x2 > whole.x2) rect->x2 = whole.x2;
    if (rect->y2 > whole.y2) rect->y2 = whole.y2;
  }
  if (image != nullptr && image->engine != nullptr && image->engine->blit != nullptr) image->engine->blit(image, dc, rect);
}

void ui_image_get_rect(ui_image* image, ui_rect* rect) {
  if (image == nullptr || rect == nullptr) return;
  *rect = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
}

// --- Drawing rows of pixels in memory ----------------------------------------------

bool ui_image_rows_clip(int width, int height, ui_rect* rect, ui_image_rows* rows) {
  // Example: x1 = -5, x2 = 10, width 20 gives sx = 5, x1 = 0 and w = min(10 - 0, 20 - 5) = 10.
  rows->sx = rows->sy = 0;
  if (rect->x1 < 0) {
    rows->sx = -rect->x1;
    rect->x1 = 0;
  }
  if (rect->y1 < 0) {
    rows->sy = -rect->y1;
    rect->y1 = 0;
  }
  // x2 below 1 means the rect lies wholly left of column 0; an offset at or beyond the image's
  // size leaves nothing.
  if (rect->x2 < 1 || rect->y2 < 1 || rows->sx >= width || rows->sy >= height) return false;
  rows->w = rect->x2 - rect->x1 < width - rows->sx ? rect->x2 - rect->x1 : width - rows->sx;
  rows->h = rect->y2 - rect->y1 < height - rows->sy ? rect->y2 - rect->y1 : height - rows->sy;
  return rows->w > 0 && rows->h > 0;
}

namespace {

// The converting blit into a buffer of the destination's format.
void Convert(const ui_image_rows& rows, const uint8_t* first, uint32_t row_bytes, int bpp, int format, uint8_t* dst,
             int dst_stride, int dst_bpp, int dst_format) {
  ui_blit_job job = {};
  job.src = first;
  job.src_width = job.dst_width = rows.w;
  job.src_height = job.dst_height = rows.h;
  job.src_stride = static_cast<int>(row_bytes);
  // Bytes skipped after each drawn row: for row_bytes 300, w 50 and bpp 3, that is 300 - 150 =
  // 150.
  job.src_skip = static_cast<int>(row_bytes) - rows.w * bpp;
  job.dst = dst;
  job.dst_stride = dst_stride;
  job.dst_skip = dst_stride - rows.w * dst_bpp;
  job.src_format = static_cast<uint8_t>(format);
  job.dst_format = static_cast<uint8_t>(dst_format);
  ui_blit_convert(&job);
}

}  // namespace

void ui_image_rows_draw(ui_dc* dc, const ui_rect* rect, const ui_image_rows& in, const uint8_t* pixels,
                        uint32_t row_bytes, int bpp, int format) {
  ui_rect bounds;
  ui_dc_get_rect(dc, &bounds);
  ui_image_rows rows = in;
  // Never beyond the DC, whoever called.
  if (rect->x1 < 0 || rect->y1 < 0 || rect->x1 >= bounds.x2 || rect->y1 >= bounds.y2) return;
  if (rows.w > bounds.x2 - rect->x1) rows.w = bounds.x2 - rect->x1;
  if (rows.h > bounds.y2 - rect->y1) rows.h = bounds.y2 - rect->y1;
  // Address of the first drawn pixel, sy rows and sx pixels into the image.
  const uint8_t* first = pixels + static_cast<size_t>(rows.sy) * row_bytes + static_cast<size_t>(rows.sx) * bpp;
  const int dc_format = ui_dc_get_format(dc);
  // Rows in the DC's own format are handed to put_row unconverted, except format 11, which always
  // takes a converting path.
  if (format == dc_format && format != 11) {
    for (int i = 0; i < rows.h; ++i)
      dc->engine->put_row(dc, rect->x1, rect->x1 + rows.w, rect->y1 + i, first + static_cast<size_t>(i) * row_bytes);
    return;
  }
  if (dc->kind == UI_DC_MEMORY) {
    // A memory DC is written directly at its stride; the trimming above keeps the writes inside
    // it.
    ui_dc_mem* m = reinterpret_cast<ui_dc_mem*>(dc);
    const int mb = ui_pixel_format_bytes(m->format);
    Convert(rows, first, row_bytes, bpp, format, m->pixels + static_cast<size_t>(rect->y1) * m->stride + static_cast<size_t>(rect->x1) * mb,
            m->stride, mb, m->format);
    return;
  }
  const ui_display* d = ui_display_get();
  // Display bytes per pixel, rounded up: 16 bpp gives 2, 24 gives 3.
  const int db = (d->bpp + 7) / 8;
  const ui_rect* origin = ui_dc_widget_extent_of(dc);
  // For a screen DC, the widget's extent offsets rect into screen coordinates, and the frame
  // buffer is written while holding the display lock.
  if (dc->kind == UI_DC_SCREEN && d->framebuffer != nullptr && origin != nullptr) {
    ui_display_lock_guard lock;  // straight into the frame buffer
    uint8_t* fb = static_cast<uint8_t*>(d->framebuffer) + static_cast<size_t>(origin->y1 + rect->y1) * d->stride +
                  static_cast<size_t>(origin->x1 + rect->x1) * db;
    Convert(rows, first, row_bytes, bpp, format, fb, d->stride, db, d->format);
    return;
  }
  // A client DC (or no frame buffer): each row converted, then clipped by
  // the DC's own put_row.
  ui_row_converter convert = ui_row_converter_get(db, bpp);
  // The row converter is chosen by byte sizes alone; when no converter exists for this pair of
  // sizes, nothing is drawn.
  if (convert == nullptr) return;
  // One buffer of w display pixels is reused for every row and freed at the end.
  uint8_t* row = static_cast<uint8_t*>(malloc(static_cast<size_t>(rows.w) * db));
  if (row == nullptr) return;
  for (int i = 0; i < rows.h; ++i) {
    convert(row, first + static_cast<size_t>(i) * row_bytes, rows.w * bpp);
    dc->engine->put_row(dc, rect->x1, rect->x1 + rows.w, rect->y1 + i, row);
  }
  free(row);
}
