// The BMP image engine: Windows bitmaps with a core or an information
// header, 1, 4, 8, 16, 24 or 32 bits per pixel, indexed ones with a
// palette; loaded at once or read again from the stream at every blit.
// Headers come from outside files: sizes, offsets, bit counts and the
// palette are checked against the file's length and the image's limits
// before anything is read or allocated.  Headers are read with item size 1,
// so file and memory streams alike give byte counts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ui/ui_blit.h"
#include "ui/ui_display.h"
#include "ui/ui_filerw.h"
#include "ui/ui_image.h"
#include "ui/ui_pixel_format.h"

namespace {

constexpr int kPiece = 384;  // the largest read of a row

struct BmpData {
  int loaded;
  uint8_t* pixels;  // rows top first, (bpp + 7) / 8 bytes per pixel (an index for 1, 4, 8)
  filerw* stream;
  uint32_t width;
  uint32_t height;
  uint32_t data_offset;
  uint32_t row_bytes;  // in the file, without padding
  uint8_t bpp;
  uint8_t padding;
  bool top_down;  // negative height in the file
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool ReadAll(filerw* s, void* buffer, int n) { return filerw_read(s, buffer, 1, n) == n; }

int Check(filerw* s) {
  uint8_t head[26];
  if (filerw_seek(s, 0, 0) != 0) return 0;
  return ReadAll(s, head, 18) && head[0] == 'B' && head[1] == 'M' && ReadAll(s, head + 18, 8) ? 1 : 0;
}

// Index n (0-based) of a row of packed 1-, 4- or 8-bit indices.
int IndexAt(const uint8_t* row, int bpp, int n) {
  if (bpp == 8) return row[n];
  if (bpp == 4) return (row[n / 2] >> (n % 2 ? 0 : 4)) & 0x0f;
  return (row[n / 8] >> (7 - n % 8)) & 1;
}

ui_color PaletteColor(const ui_image* image, int index) {
  const ui_image_palette* p = image->palette;
  if (p == nullptr || p->count == 0) return 0;
  return p->entries[index < p->count ? index : p->count - 1];
}

int ReadPalette(ui_image* image, filerw* s, int count, int entry) {
  image->palette = ui_image_palette_new(count);
  if (image->palette == nullptr) return 0;
  uint8_t e[4];
  for (int i = 0; i < count; ++i) {
    if (!ReadAll(s, e, entry)) return 0;
    image->palette->entries[i] =
        (entry == 4 ? static_cast<ui_color>(e[3]) << 24 : 0xff000000u) | e[2] << 16 | e[1] << 8 | e[0];
  }
  return 1;
}

// Step 8: every row read, expanded and stored top first.
int LoadPixels(BmpData* d, filerw* s, uint8_t* piece) {
  const size_t bytes = (d->bpp + 7u) / 8u;
  const size_t out_row = bytes * d->width;
  d->pixels = static_cast<uint8_t*>(malloc(out_row * d->height));
  if (d->pixels == nullptr) {
    printf("BMP err: no mem to load (%d)\n", static_cast<int>(out_row * d->height));
    return 0;
  }
  std::vector<uint8_t> row(d->row_bytes);
  if (filerw_seek(s, static_cast<int>(d->data_offset), 0) != static_cast<int>(d->data_offset)) return 0;
  for (uint32_t i = 0; i < d->height; ++i) {
    for (uint32_t got = 0; got < d->row_bytes;) {
      const int n = static_cast<int>(d->row_bytes - got < kPiece ? d->row_bytes - got : kPiece);
      if (!ReadAll(s, piece, n)) {
        puts("BMP err: read failed");
        return 0;
      }
      memcpy(row.data() + got, piece, static_cast<size_t>(n));
      got += static_cast<uint32_t>(n);
    }
    uint8_t* dst = d->pixels + out_row * (d->top_down ? i : d->height - 1 - i);
    if (d->bpp <= 8) {
      for (uint32_t x = 0; x < d->width; ++x) dst[x] = static_cast<uint8_t>(IndexAt(row.data(), d->bpp, static_cast<int>(x)));
    } else {
      memcpy(dst, row.data(), out_row);
    }
    if (d->padding != 0 && filerw_seek(s, d->padding, 1) < 0) return 0;
  }
  return 1;
}

int Load(ui_image* image, filerw* s, int load_now) {
  puts("bmp load start");
  uint8_t* piece = static_cast<uint8_t*>(malloc(kPiece));
  BmpData* d = static_cast<BmpData*>(calloc(1, sizeof(BmpData)));
  if (piece == nullptr || d == nullptr) {
    puts("BMP err: no mem");
    free(piece);
    free(d);
    return 0;
  }
  auto fail = [&] {
    puts("bmp load err");
    free(piece);
    ui_image_palette_free(image->palette);
    image->palette = nullptr;
    free(d->pixels);
    free(d);
    return 0;
  };
  uint8_t h[18 + 36];
  const int length = filerw_seek(s, 0, 2);
  if (length < 0 || filerw_seek(s, 0, 0) != 0 || !ReadAll(s, h, 18) || h[0] != 'B' || h[1] != 'M') return fail();
  d->data_offset = U32(h + 10);
  const uint32_t header = U32(h + 14);
  if (header > static_cast<uint32_t>(length) - 14) return fail();  // the header lies in the file
  int32_t width, height;
  uint16_t planes, bpp;
  uint32_t compression = 0, used = 0;
  int entry;
  if (header == 12) {
    if (!ReadAll(s, h + 18, 8)) return fail();
    width = U16(h + 18);
    height = U16(h + 20);
    planes = U16(h + 22);
    bpp = U16(h + 24);
    entry = 3;
  } else {
    if (header < 40 || !ReadAll(s, h + 18, 36)) return fail();
    width = static_cast<int32_t>(U32(h + 18));
    height = static_cast<int32_t>(U32(h + 22));
    planes = U16(h + 26);
    bpp = U16(h + 28);
    compression = U32(h + 30);
    used = U32(h + 46);
    entry = 4;
  }
  // The header's own fields, whole, before any is narrowed: one plane, a
  // bit count of the format, and bit fields only on 16- or 32-bit pixels.
  const bool known_bpp = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  const bool known_compression = compression == 0 || (compression == 3 && (bpp == 16 || bpp == 32));
  if (planes != 1 || !known_bpp || !known_compression) {
    puts("BMP err: unsupported format");
    return fail();
  }
  d->bpp = static_cast<uint8_t>(bpp);
  // At most as many colours as the indices can name.
  const int colours = d->bpp > 8 ? 0 : used == 0 || used > (1u << d->bpp) ? 1 << d->bpp : static_cast<int>(used);
  d->top_down = height < 0;
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  if (width <= 0 || width > 0xffff || rows == 0 || rows > 0xffff) {
    puts("BMP err: unsupported format");
    return fail();
  }
  d->width = static_cast<uint32_t>(width);
  d->height = static_cast<uint32_t>(rows);
  d->row_bytes = d->bpp == 1 ? (d->width + 7) / 8 : d->bpp == 4 ? (d->width + 1) / 2 : d->width * (d->bpp / 8u);
  d->padding = static_cast<uint8_t>((4 - d->row_bytes % 4) % 4);
  // The pixel rows lie wholly inside the file.
  const uint64_t end = d->data_offset + static_cast<uint64_t>(d->row_bytes + d->padding) * d->height;
  if (end - d->padding > static_cast<uint64_t>(length)) return fail();
  if (colours > 0) {
    const int at = 14 + static_cast<int>(header);
    if (filerw_seek(s, at, 0) != at || !ReadPalette(image, s, colours, entry)) return fail();
  }
  d->loaded = 0;
  d->stream = s;
  image->width = static_cast<uint16_t>(d->width);
  image->height = static_cast<uint16_t>(d->height);
  image->engine = &ui_image_bmp_engine;
  image->data = d;
  if (load_now == 1) {
    if (!LoadPixels(d, s, piece)) {
      image->data = nullptr;
      return fail();
    }
    filerw_close(s);
    d->stream = nullptr;
    d->loaded = 1;
    puts("bmp load ok");
  }
  puts("bmp load ok1");
  free(piece);
  return 1;
}

void Unload(ui_image* image) {
  BmpData* d = static_cast<BmpData*>(image->data);
  if (d == nullptr) return;
  free(d->pixels);
  if (d->stream != nullptr) filerw_close(d->stream);
  free(d);
  image->data = nullptr;
}

ui_row_converter Converter(int image_bytes) {
  const ui_display* disp = ui_display_get();
  const int db = (disp->bpp + 7) / 8;
  return disp->format == 8 ? ui_row_converter_get_bgr(db, image_bytes) : ui_row_converter_get(db, image_bytes);
}

void BlitLoaded(ui_image* image, BmpData* d, ui_dc* dc, const ui_rect* rect, int w, int h) {
  const int bytes = (d->bpp + 7) / 8;
  if (d->bpp <= 8) {
    for (int k = 0; k < h; ++k)
      for (int l = 0; l < w; ++l)
        dc->engine->set_pixel(dc, rect->x1 + l, rect->y1 + k, PaletteColor(image, d->pixels[static_cast<size_t>(k) * d->width + l]));
    return;
  }
  ui_row_converter convert = Converter(bytes);
  // Room for the DC's pixels too: put_row reads the DC's pixel size.
  const int db = (ui_display_get()->bpp + 7) / 8, dcb = ui_pixel_format_bytes(ui_dc_get_format(dc));
  const size_t room = static_cast<size_t>(w) * (db > dcb ? db : dcb);
  uint8_t* row = convert != nullptr ? static_cast<uint8_t*>(calloc(1, room)) : nullptr;
  if (row == nullptr) return;
  for (int k = 0; k < h; ++k) {
    convert(row, d->pixels + static_cast<size_t>(k) * d->width * bytes, w * bytes);
    dc->engine->put_row(dc, rect->x1, rect->x1 + w, rect->y1 + k, row);
  }
  free(row);
}

void BlitStreamed(ui_image* image, BmpData* d, ui_dc* dc, const ui_rect* rect, int w, int h) {
  filerw* s = d->stream;
  if (filerw_seek(s, static_cast<int>(d->data_offset), 0) != static_cast<int>(d->data_offset)) return;
  const int stride = static_cast<int>(d->row_bytes + d->padding);
  // Bottom-up files: the rows below the rectangle come first.
  if (!d->top_down && static_cast<int>(d->height) > h) filerw_seek(s, (static_cast<int>(d->height) - h) * stride, 1);
  const int size = static_cast<int>(d->row_bytes < kPiece ? d->row_bytes : kPiece);
  uint8_t* piece = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (piece == nullptr) {
    printf("BMP err: no mem (%d)\n", kPiece);
    return;
  }
  const int bytes = (d->bpp + 7) / 8;
  ui_row_converter convert = d->bpp > 8 ? Converter(bytes) : nullptr;
  uint8_t cell[4];
  for (int i = 0; i < h; ++i) {
    const int y = d->top_down ? rect->y1 + i : rect->y1 + h - 1 - i;
    int x = 0;  // pixels of the row drawn
    int pending = 0;  // bytes of a pixel split across pieces
    uint8_t split[4];
    for (uint32_t got = 0; got < d->row_bytes;) {
      const int n = static_cast<int>(d->row_bytes - got < static_cast<uint32_t>(size) ? d->row_bytes - got : size);
      if (!ReadAll(s, piece, n)) {
        puts("BMP err: read failed");
        free(piece);
        return;
      }
      got += static_cast<uint32_t>(n);
      if (d->bpp <= 8) {
        const int per_byte = 8 / d->bpp;
        for (int j = 0; j < n * per_byte && x < w; ++j, ++x)
          dc->engine->set_pixel(dc, rect->x1 + x, y, PaletteColor(image, IndexAt(piece, d->bpp, j)));
      } else {
        for (int j = 0; j < n; ++j) {
          split[pending++] = piece[j];
          if (pending < bytes) continue;
          pending = 0;
          if (x < w && convert != nullptr) {
            memset(cell, 0, sizeof(cell));
            convert(cell, split, bytes);
            dc->engine->put_row(dc, rect->x1 + x, rect->x1 + x + 1, y, cell);
          }
          ++x;
        }
      }
    }
    if (d->padding != 0 && filerw_seek(s, d->padding, 1) < 0) break;
  }
  free(piece);
}

void Blit(ui_image* image, ui_dc* dc, ui_rect* rect) {
  if (ui_dc_ready(dc) != 1 || image == nullptr || rect == nullptr || image->data == nullptr) return;
  BmpData* d = static_cast<BmpData*>(image->data);
  const int w = rect->x2 - rect->x1 < static_cast<int>(d->width) ? rect->x2 - rect->x1 : static_cast<int>(d->width);
  const int h = rect->y2 - rect->y1 < static_cast<int>(d->height) ? rect->y2 - rect->y1 : static_cast<int>(d->height);
  if (w <= 0 || h <= 0) return;
  if (d->loaded) {
    BlitLoaded(image, d, dc, rect, w, h);
  } else {
    BlitStreamed(image, d, dc, rect, w, h);
  }
}

}  // namespace

ui_image_engine ui_image_bmp_engine = {"bmp", nullptr, Check, Load, Unload, Blit};

int ui_image_system_init(void) {
  ui_image_register(&ui_image_hdc_engine);
  ui_image_register(&ui_image_bmp_engine);
  return 0;
}
