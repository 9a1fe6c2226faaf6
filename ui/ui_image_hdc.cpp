// The HDC image engine: the toolkit's raw format (a 20-byte header, then
// rows of pixels in a pixel format), loaded at once or read again from the
// stream at every blit; and the "hdcmm" blit of pixels already in memory.
// The header comes from outside files: every field is checked against the
// file's length and the image's limits before anything is allocated.
#include <stdlib.h>
#include <string.h>

#include "ui/ui_blit.h"
#include "ui/ui_display.h"
#include "ui/ui_filerw.h"
#include "ui/ui_image.h"
#include "ui/ui_pixel_format.h"

namespace {

constexpr uint8_t kMagic[4] = {0x48, 0x44, 0x43, 0x00};
constexpr int kHeader = 20;

struct HdcData {
  uint16_t bytes_per_pixel;
  uint32_t row_bytes;  // width * bytes per pixel (32 bits: no truncation)
  uint8_t format;
  uint32_t data_offset;  // 20 while the stream is kept, 0 once loaded
  uint8_t* pixels;
  filerw* stream;
};

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

int Check(filerw* s) {
  const int at = filerw_tell(s);
  uint8_t magic[4];
  const bool ok = filerw_seek(s, 0, 0) == 0 && filerw_read(s, magic, 1, 4) == 4 && memcmp(magic, kMagic, 4) == 0;
  filerw_seek(s, at < 0 ? 0 : at, 0);
  return ok ? 1 : 0;
}

int Load(ui_image* image, filerw* s, int load_now) {
  uint8_t h[kHeader];
  if (filerw_seek(s, 0, 0) != 0 || filerw_read(s, h, 1, kHeader) != kHeader) return 0;
  const uint32_t width = U32(h + 4), height = U32(h + 8), mode = U32(h + 12);
  const int format = mode == 0 ? ui_display_get()->format : mode == 1 ? static_cast<int>(U32(h + 16) & 0xff) : static_cast<int>(mode & 0xff);
  const int bpp = ui_pixel_format_bytes(format);
  if (width == 0 || height == 0 || width > 0xffff || height > 0xffff || bpp <= 0) return 0;
  const uint64_t row_bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp);
  const uint64_t total = row_bytes * height;
  // The rows must all be in the file.
  const int length = filerw_seek(s, 0, 2);
  if (length < 0 || total > static_cast<uint64_t>(length) - kHeader || filerw_seek(s, kHeader, 0) != kHeader) return 0;
  HdcData* d = static_cast<HdcData*>(calloc(1, sizeof(HdcData)));
  if (d == nullptr) return 0;
  d->bytes_per_pixel = static_cast<uint16_t>(bpp);
  d->row_bytes = static_cast<uint32_t>(row_bytes);
  d->format = static_cast<uint8_t>(format);
  d->data_offset = kHeader;
  if (load_now == 1) {
    d->pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
    if (d->pixels == nullptr || filerw_read(s, d->pixels, 1, static_cast<int>(total)) != static_cast<int>(total)) {
      free(d->pixels);
      free(d);
      return 0;
    }
    filerw_close(s);
    d->data_offset = 0;
  } else {
    d->stream = s;
  }
  image->width = static_cast<uint16_t>(width);
  image->height = static_cast<uint16_t>(height);
  image->data = d;
  return 1;
}

void Unload(ui_image* image) {
  HdcData* d = static_cast<HdcData*>(image->data);
  if (d == nullptr) return;
  free(d->pixels);
  if (d->stream != nullptr) filerw_close(d->stream);
  free(d);
  image->data = nullptr;
}

void Blit(ui_image* image, ui_dc* dc, ui_rect* rect) {
  if (ui_dc_ready(dc) != 1 || image == nullptr || rect == nullptr) return;
  HdcData* d = static_cast<HdcData*>(image->data);
  ui_image_rows rows;
  if (!ui_image_rows_clip(image->width, image->height, rect, &rows)) return;
  const int bpp = d->bytes_per_pixel;
  if (d->pixels != nullptr) {
    ui_image_rows_draw(dc, rect, rows, d->pixels, d->row_bytes, bpp, d->format);
    return;
  }
  // Step 5: the rows' visible parts read from the file, one row at a time,
  // each drawn as the rows in memory are (converted when the DC's format
  // differs, so a row never goes to a DC of another pixel size as it is).
  const size_t part = static_cast<size_t>(rows.w) * bpp;
  uint8_t* row = static_cast<uint8_t*>(malloc(part));
  if (row == nullptr) return;
  const long long at = d->data_offset + static_cast<long long>(rows.sy) * d->row_bytes + static_cast<long long>(rows.sx) * bpp;
  if (at <= INT32_MAX && filerw_seek(d->stream, static_cast<int>(at), 0) == at) {
    const ui_image_rows one = {0, 0, rows.w, 1};
    for (int i = 0; i < rows.h; ++i) {
      if (filerw_read(d->stream, row, 1, static_cast<int>(part)) != static_cast<int>(part)) break;
      ui_rect line = *rect;
      line.y1 = static_cast<int16_t>(rect->y1 + i);
      ui_image_rows_draw(dc, &line, one, row, static_cast<uint32_t>(part), bpp, d->format);
      if (i + 1 < rows.h) filerw_seek(d->stream, static_cast<int>(d->row_bytes - part), 1);
    }
  }
  free(row);
}

}  // namespace

ui_image_engine ui_image_hdc_engine = {"hdc", nullptr, Check, Load, Unload, Blit};

// --- hdcmm: pixels already in memory -----------------------------------------------

namespace {

void MemBlit(ui_image* image, ui_dc* dc, ui_rect* rect) {
  if (ui_dc_ready(dc) != 1 || image == nullptr || rect == nullptr || image->data == nullptr) return;
  const ui_image_hdcmm_data* m = static_cast<const ui_image_hdcmm_data*>(image->data);
  ui_image_rows rows;
  if (!ui_image_rows_clip(m->width, m->height, rect, &rows)) return;
  // The block carries no format: only a DC of its pixel size takes its rows.
  if (ui_pixel_format_bytes(ui_dc_get_format(dc)) != m->bytes_per_pixel) return;
  for (int i = 0; i < rows.h; ++i) {
    const uint8_t* src = m->pixels + static_cast<size_t>(rows.sy + i) * m->row_bytes + static_cast<size_t>(rows.sx) * m->bytes_per_pixel;
    dc->engine->put_row(dc, rect->x1, rect->x1 + rows.w, rect->y1 + i, src);
  }
}

}  // namespace

ui_image_engine ui_image_hdcmm_engine = {"hdcmm", nullptr, nullptr, nullptr, nullptr, MemBlit};
