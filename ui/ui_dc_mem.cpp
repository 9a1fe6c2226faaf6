// Memory drawing contexts: off-screen pixel buffers of a chosen format that
// own their pixels.  The on-screen menu renders its texts into them and hands
// the pixels to the overlay; their blit copies them onto the display or into
// another memory DC, converting formats where needed.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "ui/ui_blit.h"
#include "ui/ui_dc.h"
#include "ui/ui_dc_widget.h"
#include "ui/ui_device.h"
#include "ui/ui_pixel_format.h"
#include "ui/ui_display.h"
#include "ui/ui_font.h"
#include "ui/ui_pixel.h"

namespace {

// The cast takes the DC for the ui_dc_mem record that ui_dc_mem_create allocated, whose &m->hdr it
// handed out, so it only holds for memory DCs.
ui_dc_mem* Mem(ui_dc* dc) { return reinterpret_cast<ui_dc_mem*>(dc); }

// The formats whose colours a memory DC can store; others draw nothing.
bool Encodable(int format) {
  // SetPixel, VLine, HLine and FillRect check this; PutRow and Blit copy raw bytes and do not.
  return format == 5 || format == 6 || format == 7 || format == 8 || format == 10 || format == 11;
}

// Bytes per pixel of the DC's own format, used for every address and copy size below.
int Bytes(const ui_dc_mem* m) { return ui_pixel_format_bytes(m->format); }
// Byte address of pixel (x, y), e.g. stride 640 and 2-byte pixels give (3, 2) at 2*640 + 3*2 =
// 1286; there is no bounds check, so callers clip first, and the ptrdiff_t casts keep y * stride
// out of int arithmetic.
uint8_t* At(const ui_dc_mem* m, int x, int y) {
  return m->pixels + static_cast<ptrdiff_t>(y) * m->stride + static_cast<ptrdiff_t>(x) * Bytes(m);
}

void SetPixel(ui_dc* dc, int x, int y, ui_color color) {
  ui_dc_mem* m = Mem(dc);
  // Points outside the DC, a DC whose pixels were released, or a format it cannot store are
  // dropped silently.
  if (m->pixels == nullptr || !Encodable(m->format) || x < 0 || y < 0 || x >= m->width || y >= m->height) return;
  ui_pixel_store(At(m, x, y), Bytes(m), ui_color_pack(m->format, color));
}

// Draws in the DC's foreground; SetPixel is the variant with an explicit colour.
void DrawPixel(ui_dc* dc, int x, int y) { SetPixel(dc, x, y, Mem(dc)->attr.foreground); }

// A run from a to b as the rows (columns) it writes: a ... b-1 when a <= b,
// b+1 ... a when a > b; cut to 0 ... limit-1.  False when nothing is left.
bool RunOf(int a, int b, int limit, int* first, int* end) {
  // Example: a=2, b=5 gives rows 2..4 (first 2, end 5); a=5, b=2 gives lo 3 and hi 6, rows 3..5;
  // with limit 4 that is cut to row 3 alone.
  int lo = a <= b ? a : b + 1;
  int hi = a <= b ? b : a + 1;
  if (lo < 0) lo = 0;
  if (hi > limit) hi = limit;
  *first = lo;
  *end = hi;
  return lo < hi;
}

void VLine(ui_dc* dc, int x, int y1, int y2) {
  ui_dc_mem* m = Mem(dc);
  int first, end;
  if (m->pixels == nullptr || !Encodable(m->format) || x < 0 || x >= m->width) return;
  // The run is clipped against the height only after x is known to be inside.
  if (!RunOf(y1, y2, m->height, &first, &end)) return;
  const uint32_t v = ui_color_pack(m->format, m->attr.foreground);
  // first and p advance together, one row (stride bytes) per step.
  for (uint8_t* p = At(m, x, first); first < end; ++first, p += m->stride) ui_pixel_store(p, Bytes(m), v);
}

void HLine(ui_dc* dc, int x1, int x2, int y) {
  ui_dc_mem* m = Mem(dc);
  int first, end;
  if (m->pixels == nullptr || !Encodable(m->format) || y < 0 || y >= m->height) return;
  if (!RunOf(x1, x2, m->width, &first, &end)) return;
  // One fill of end - first pixels, e.g. x1=2, x2=6 writes pixels 2..5.
  ui_pixel_fill(At(m, first, y), Bytes(m), ui_color_pack(m->format, m->attr.foreground), end - first);
}

void FillRect(ui_dc* dc, const ui_rect* rect) {
  ui_dc_mem* m = Mem(dc);
  if (m->pixels == nullptr || !Encodable(m->format)) return;
  // A NULL rect fills the whole DC.
  int x1 = 0, y1 = 0, x2 = m->width, y2 = m->height;
  if (rect != nullptr) {
    // A rect starting past the edge draws nothing; one starting exactly at the edge is caught by
    // the empty check below.
    if (rect->x1 > m->width || rect->y1 > m->height) return;
    x1 = rect->x1 < 0 ? 0 : rect->x1;
    y1 = rect->y1 < 0 ? 0 : rect->y1;
    x2 = rect->x2 > m->width ? m->width : rect->x2;
    y2 = rect->y2 > m->height ? m->height : rect->y2;
  }
  if (x2 <= x1 || y2 <= y1) return;
  // Fills with the background colour; ui_dc_fill_rect_fg swaps the foreground in to fill with
  // that.
  const uint32_t v = ui_color_pack(m->format, m->attr.background);
  for (int y = y1; y < y2; ++y) ui_pixel_fill(At(m, x1, y), Bytes(m), v, x2 - x1);
}

// The row is taken in the DC's own format, byte for byte, with no conversion.
void PutRow(ui_dc* dc, int x1, int x2, int y, const void* pixels) {
  ui_dc_mem* m = Mem(dc);
  if (m->pixels == nullptr || y < 0 || y >= m->height) return;
  const uint8_t* src = static_cast<const uint8_t*>(pixels);
  // A negative x1 skips that many source pixels, e.g. x1=-3 starts three pixels into the given row
  // and writes from column 0.
  if (x1 < 0) {
    src += static_cast<ptrdiff_t>(-x1) * Bytes(m);
    x1 = 0;
  }
  if (x2 > m->width) x2 = m->width;
  if (x2 > x1) memcpy(At(m, x1, y), src, static_cast<size_t>(x2 - x1) * Bytes(m));
}

int Release(ui_dc* dc) {
  // Only the pixels are freed here; the record itself is freed by ui_dc_mem_destroy, and the NULL
  // left behind makes every later drawing call on this DC do nothing.
  if (dc == nullptr || dc->kind != UI_DC_MEMORY) return 0;
  free(Mem(dc)->pixels);
  Mem(dc)->pixels = nullptr;
  return 1;
}

// Describes a same-size copy of width by height pixels from (sx, sy) of the source to dst with
// full opacity.
ui_blit_job Job(const ui_dc_mem* src, int sx, int sy, int width, int height, uint8_t* dst, int dst_stride,
                int dst_format) {
  ui_blit_job job = {};
  job.src = At(src, sx, sy);
  job.src_width = job.dst_width = width;
  job.src_height = job.dst_height = height;
  job.src_stride = src->stride;
  // Skip is the padding after a row's pixels, e.g. stride 100 with width 10 and 4-byte pixels
  // leaves 60.
  job.src_skip = src->stride - width * Bytes(src);
  job.dst = dst;
  job.dst_stride = dst_stride;
  job.dst_skip = dst_stride - width * ui_pixel_format_bytes(dst_format);
  job.src_format = src->format;
  job.dst_format = static_cast<uint8_t>(dst_format);
  job.alpha = 255;
  return job;
}

// Onto a screen or client DC: rows go to the display unchanged when the
// pixel sizes agree, through a converter otherwise.
void BlitToWidget(const ui_dc_mem* s, int sx, int sy, ui_dc* dst, const ui_rect& r, int w, int h) {
  ui_display_lock_guard lock;  // rows may go straight into the frame buffer
  const ui_display* d = ui_display_get();
  // Bits rounded up to whole bytes, so 24 bpp gives 3.
  const int dbytes = (d->bpp + 7) / 8;
  const bool screen_fb = dst->kind == UI_DC_SCREEN && d->framebuffer != nullptr;
  const ui_rect* e = screen_fb ? ui_dc_widget_extent_of(dst) : nullptr;
  // A screen DC over a frame buffer needs the widget's extent to place rows; without it nothing is
  // drawn.
  if (screen_fb && e == nullptr) return;
  if (d->bpp == ui_pixel_format_bits(s->format)) {
    if (screen_fb) {
      // r is relative to the widget, so the row lands at the extent's corner plus r, one stride
      // per row, w * dbytes bytes each.
      for (int y = 0; y < h; ++y)
        memcpy(static_cast<uint8_t*>(d->framebuffer) + static_cast<ptrdiff_t>(e->y1 + r.y1 + y) * d->stride +
                   static_cast<ptrdiff_t>(e->x1 + r.x1) * dbytes,
               At(s, sx, sy + y), static_cast<size_t>(w) * dbytes);
    } else {
      // Client DCs, and screen DCs without a frame buffer, take each row through the destination
      // engine's put_row.
      for (int y = 0; y < h; ++y) dst->engine->put_row(dst, r.x1, r.x1 + w, r.y1 + y, At(s, sx, sy + y));
    }
    return;
  }
  // A format-11 source onto a format-7 frame buffer is converted straight into the buffer, at 2
  // bytes per destination pixel.
  if (s->format == 11 && screen_fb && d->format == 7) {
    uint8_t* to = static_cast<uint8_t*>(d->framebuffer) + static_cast<ptrdiff_t>(e->y1 + r.y1) * d->stride +
                  static_cast<ptrdiff_t>(e->x1 + r.x1) * 2;
    ui_blit_job job = Job(s, sx, sy, w, h, to, d->stride, 7);
    ui_blit_convert(&job);
    return;
  }
  const int sbytes = Bytes(s);
  // The converter is chosen by byte sizes alone, not by formats.
  ui_row_converter convert = ui_row_converter_get(dbytes, sbytes);
  if (convert == nullptr || convert == ui_row_none) return;  // a pair without a converter draws nothing
  // One row buffer is reused for every row and freed at the end.
  uint8_t* row = static_cast<uint8_t*>(malloc(static_cast<size_t>(w) * dbytes));
  if (row == nullptr) return;
  for (int y = 0; y < h; ++y) {
    convert(row, At(s, sx, sy + y), w * sbytes);
    dst->engine->put_row(dst, r.x1, r.x1 + w, r.y1 + y, row);
  }
  free(row);
}

// Copies the source from point into rect of the destination.  A rectangle
// given is clipped in place: a negative x1 (y1) moves the source position
// on and becomes 0, x2 and y2 are cut to the destination.
void Blit(ui_dc* src, const ui_point* point, ui_dc* dst, ui_rect* rect) {
  if (src == nullptr || dst == nullptr || src->kind != UI_DC_MEMORY) return;
  const ui_dc_mem* s = Mem(src);
  if (s->pixels == nullptr) return;
  // Without a point the copy starts at the source's origin.
  int sx = point ? point->x : 0, sy = point ? point->y : 0;
  ui_rect b = {0, 0, 0, 0};
  ui_dc_get_rect(dst, &b);
  ui_rect r = b;
  if (rect != nullptr) {
    if (rect->x1 > b.x2 || rect->y1 > b.y2) return;
    if (rect->x1 < 0) {
      // An offset larger than the source leaves nothing to copy, and rect stays as it was.
      if (-rect->x1 > s->width) return;
      sx += -rect->x1;
      rect->x1 = 0;
    }
    if (rect->y1 < 0) {
      if (-rect->y1 > s->height) return;
      sy += -rect->y1;
      rect->y1 = 0;
    }
    if (rect->x2 > b.x2) rect->x2 = b.x2;
    if (rect->y2 > b.y2) rect->y2 = b.y2;
    r = *rect;
  }
  if (sx < 0 || sy < 0 || sx >= s->width || sy >= s->height) return;
  // Width is the smaller of what is left of the source and the rectangle, e.g. source width 100,
  // sx 30, rect width 80 gives 70.
  const int w = s->width - sx < r.x2 - r.x1 ? s->width - sx : r.x2 - r.x1;
  const int h = s->height - sy < r.y2 - r.y1 ? s->height - sy : r.y2 - r.y1;
  if (w <= 0 || h <= 0) return;
  if (dst->kind == UI_DC_SCREEN || dst->kind == UI_DC_CLIENT) {
    BlitToWidget(s, sx, sy, dst, r, w, h);
    return;
  }
  // Destinations of any other kind get nothing.
  if (dst->kind != UI_DC_MEMORY) return;
  ui_dc_mem* m = Mem(dst);
  if (m->pixels == nullptr) return;
  // Two format-7 memory DCs copy rows directly at 2 bytes per pixel; other pairs go through
  // ui_blit_convert.
  if (s->format == 7 && m->format == 7) {
    for (int y = 0; y < h; ++y) memcpy(At(m, r.x1, r.y1 + y), At(s, sx, sy + y), static_cast<size_t>(w) * 2);
    return;
  }
  ui_blit_job job = Job(s, sx, sy, w, h, At(m, r.x1, r.y1), m->stride, m->format);
  ui_blit_convert(&job);
}

// The initialiser is positional, so its order has to follow the members of ui_dc_engine.
const ui_dc_engine ui_dc_mem_engine = {DrawPixel, SetPixel, VLine, HLine, FillRect, PutRow, Blit, Release};

}  // namespace

ui_dc* ui_dc_mem_create(int format, int width, int height) {
  // Width, height and stride are stored in 16 bits, hence the limits.
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return nullptr;
  // The stride is kept in 16 bits: a wider row cannot be addressed.
  const long stride = static_cast<long>(width) * ui_pixel_format_bytes(format);
  // Rows carry no padding: 20000 pixels of 4 bytes would need 80000 and are refused.
  if (stride > 0xFFFF) return nullptr;
  ui_dc_mem* m = static_cast<ui_dc_mem*>(calloc(1, sizeof(ui_dc_mem)));
  if (m == nullptr) return nullptr;
  m->hdr.kind = UI_DC_MEMORY;
  m->hdr.engine = &ui_dc_mem_engine;
  // New DCs start with the default colours and whatever font is current at creation.
  m->attr = {default_foreground, default_background, 0, 0, ui_font_get_current()};
  m->format = static_cast<uint8_t>(format);
  m->width = static_cast<uint16_t>(width);
  m->height = static_cast<uint16_t>(height);
  m->stride = static_cast<uint16_t>(stride);
  const size_t bytes = static_cast<size_t>(stride) * height;
  // An empty DC still gets one byte, so a successful create always has non-NULL pixels.
  m->pixels = static_cast<uint8_t*>(calloc(1, bytes ? bytes : 1));
  if (m->pixels == nullptr) {
    // A failed pixel allocation takes the record with it, so the caller sees only NULL.
    free(m);
    return nullptr;
  }
  return &m->hdr;
}

ui_dc* ui_dc_mem_create_screen(int width, int height) {
  return ui_dc_mem_create(ui_display_get()->format, width, height);
}

ui_dc* ui_dc_mem_clone(ui_dc* dc) {
  if (dc == nullptr || dc->kind != UI_DC_MEMORY) return nullptr;
  const ui_dc_mem* s = Mem(dc);
  // Same format and width give the same stride, so the copy size below fits the new buffer; the
  // attributes are not copied and start at their defaults.
  ui_dc* copy = ui_dc_mem_create(s->format, s->width, s->height);
  if (copy != nullptr && s->pixels != nullptr)
    memcpy(Mem(copy)->pixels, s->pixels, static_cast<size_t>(s->stride) * s->height);
  return copy;
}

// No kind check: the caller must pass a memory DC.
void* ui_dc_mem_get_pixels(ui_dc* dc) { return Mem(dc)->pixels; }

int ui_dc_mem_get_format(ui_dc* dc) { return Mem(dc)->format; }

void ui_dc_mem_destroy(ui_dc* dc) {
  if (dc == nullptr) return;
  // The engine's release frees the pixels before the record itself goes; the pointer is dead
  // afterwards.
  dc->engine->release(dc);
  free(dc);
}
