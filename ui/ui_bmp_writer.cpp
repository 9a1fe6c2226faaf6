// Writing the display as a BMP file.  The whole file is built in memory by
// one routine (headers, then rows padded to 4 bytes); the stream writers
// hand it to a stream, the snapshot to the durable-write helper, so an
// interrupted snapshot leaves no half file under the real name.
#include "ui/ui_bmp_writer.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "ui/ui_display.h"
#include "ui/ui_filerw.h"
#include "ui/ui_image.h"

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Red, green and blue masks of the 16-bit display formats; false for others.
bool Masks(int format, uint32_t masks[3]) {
  switch (format) {
    case 5: masks[0] = 0x0F00; masks[1] = 0x00F0; masks[2] = 0x000F; return true;
    case 6: masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; return true;
    case 7: masks[0] = 0xF800; masks[1] = 0x07E0; masks[2] = 0x001F; return true;
    default: return false;
  }
}

uint32_t Padded(int width, int bytes) { return (static_cast<uint32_t>(width) * bytes + 3u) & ~3u; }

// Both headers of an image; height_field negative for top-down rows.
uint32_t Headers(int width, int height_field, int bits, const uint32_t* masks, uint8_t* fh, uint8_t* ih) {
  const int rows = height_field < 0 ? -height_field : height_field;
  const uint32_t data = Padded(width, bits / 8) * static_cast<uint32_t>(rows);
  const uint32_t offset = UI_BMP_FILE_HEADER + UI_BMP_INFO_HEADER + (masks != nullptr ? UI_BMP_MASKS : 0);
  memset(fh, 0, UI_BMP_FILE_HEADER);
  fh[0] = 'B';
  fh[1] = 'M';
  Put32(fh + 2, offset + data);
  Put32(fh + 10, offset);
  memset(ih, 0, UI_BMP_INFO_HEADER + (masks != nullptr ? UI_BMP_MASKS : 0));
  Put32(ih, UI_BMP_INFO_HEADER);
  Put32(ih + 4, static_cast<uint32_t>(width));
  Put32(ih + 8, static_cast<uint32_t>(height_field));
  Put16(ih + 12, 1);
  Put16(ih + 14, static_cast<uint32_t>(bits));
  Put32(ih + 16, masks != nullptr ? 3 : 0);
  Put32(ih + 20, data);
  for (int i = 0; masks != nullptr && i < 3; ++i) Put32(ih + UI_BMP_INFO_HEADER + 4 * i, masks[i]);
  return data;
}

// The whole file: headers, then rows (each row_bytes of pixels, stride
// apart; bottom_up reverses them), padded to 4 bytes.
std::string File(const uint8_t* fh, const uint8_t* ih, int ih_size, const uint8_t* pixels, int width, int height,
                 int bytes, int stride, bool bottom_up) {
  const uint32_t padded = Padded(width, bytes);
  std::string out(reinterpret_cast<const char*>(fh), UI_BMP_FILE_HEADER);
  out.append(reinterpret_cast<const char*>(ih), static_cast<size_t>(ih_size));
  out.reserve(out.size() + static_cast<size_t>(padded) * height);
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = pixels + static_cast<size_t>(bottom_up ? height - 1 - r : r) * stride;
    out.append(reinterpret_cast<const char*>(row), static_cast<size_t>(width) * bytes);
    out.append(padded - static_cast<size_t>(width) * bytes, '\0');
  }
  return out;
}

// The file of a top-down image of the display's format; empty when the
// format has no writer.
std::string Build(int width, int height, const void* pixels, int stride) {
  uint8_t fh[UI_BMP_FILE_HEADER], ih[UI_BMP_INFO_HEADER + UI_BMP_MASKS];
  const int format = ui_display_get()->format;
  if (format == 10) {
    if (ui_bmp_header_rgb888(width, height, fh, ih) == 0) return {};
    // A 32-bit word 0x00RRGGBB per pixel keeps B, G, R in its first bytes.
    const int bytes = (ui_display_get()->bpp + 7) / 8;
    std::string packed;
    const uint8_t* rows = static_cast<const uint8_t*>(pixels);
    if (bytes == 4) {
      packed.resize(static_cast<size_t>(width) * 3 * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          memcpy(&packed[(static_cast<size_t>(y) * width + x) * 3], rows + static_cast<size_t>(y) * stride + x * 4, 3);
      rows = reinterpret_cast<const uint8_t*>(packed.data());
      stride = width * 3;
    }
    return File(fh, ih, UI_BMP_INFO_HEADER, rows, width, height, 3, stride, false);
  }
  if (ui_bmp_header_rgb16(width, height, fh, ih) == 0) return {};
  return File(fh, ih, UI_BMP_INFO_HEADER + UI_BMP_MASKS, static_cast<const uint8_t*>(pixels), width, height, 2, stride,
              false);
}

int WriteAll(filerw* stream, const std::string& bytes) {
  return !bytes.empty() && filerw_write(stream, bytes.data(), 1, static_cast<int>(bytes.size())) == static_cast<int>(bytes.size())
             ? 1
             : 0;
}

}  // namespace

uint32_t ui_bmp_header_rgb16(int width, int height, uint8_t* file_header, uint8_t* info_header) {
  uint32_t masks[3];
  if (file_header == nullptr || info_header == nullptr) return 0;
  if (!Masks(ui_display_get()->format, masks)) {
    printf("error: not support format(bits:16)!\n");
    return 0;
  }
  return Headers(width, -height, 16, masks, file_header, info_header);
}

uint32_t ui_bmp_header_rgb888(int width, int height, uint8_t* file_header, uint8_t* info_header) {
  if (file_header == nullptr || info_header == nullptr) return 0;
  const uint32_t data = Headers(width, -height, 24, nullptr, file_header, info_header);
  printf("rgb888:%dbit,%d*%d,%d\n", 24, width, height, static_cast<int>(data + UI_BMP_FILE_HEADER + UI_BMP_INFO_HEADER));
  return data;
}

int ui_bmp_write_rgb16(filerw* stream, int width, int height, const void* pixels) {
  uint8_t fh[UI_BMP_FILE_HEADER], ih[UI_BMP_INFO_HEADER + UI_BMP_MASKS];
  if (pixels == nullptr || ui_bmp_header_rgb16(width, height, fh, ih) == 0) return 0;
  return WriteAll(stream, File(fh, ih, sizeof(ih), static_cast<const uint8_t*>(pixels), width, height, 2, width * 2, false));
}

int ui_bmp_write_rgb888(filerw* stream, int width, int height, const void* pixels) {
  uint8_t fh[UI_BMP_FILE_HEADER], ih[UI_BMP_INFO_HEADER];
  if (pixels == nullptr || ui_bmp_header_rgb888(width, height, fh, ih) == 0) return 0;
  return WriteAll(stream, File(fh, ih, sizeof(ih), static_cast<const uint8_t*>(pixels), width, height, 3, width * 3, false));
}

int ui_screen_snapshot_bmp(const char* path) {
  const ui_display* d = ui_display_get();
  if (path == nullptr) {
    printf("create file failed\n");
    return 0;
  }
  if (d->format != 5 && d->format != 6 && d->format != 7 && d->format != 10) {
    printf("error: not support format!\n");
    return 0;
  }
  if (d->framebuffer == nullptr) {
    printf("create file failed\n");
    return 0;
  }
  std::string bytes;
  {
    ui_display_lock_guard lock;  // a picture of the screen between two drawing steps
    bytes = Build(d->width, d->height, d->framebuffer, d->stride);
  }
  if (bytes.empty() || PtzDurableWrite(PtzPath(path).c_str(), bytes.data(), bytes.size()) != 0) {
    printf("create file failed\n");
    return 0;
  }
  printf("create file %s\n", "ok");
  return 1;
}

int ui_bmp_save_screen(const char* path) {
  const ui_display* d = ui_display_get();
  uint32_t masks[3];
  // Only the 16-bit formats, with their own masks.
  if (d->framebuffer == nullptr || !Masks(d->format, masks)) {
    printf("error: not support format(bits:16)!\n");
    return 0;
  }
  filerw* stream = filerw_create_file(path, "wb");
  if (stream == nullptr) {
    printf("create file failed\n");
    return 0;
  }
  uint8_t fh[UI_BMP_FILE_HEADER], ih[UI_BMP_INFO_HEADER + UI_BMP_MASKS];
  Headers(d->width, d->height, 16, masks, fh, ih);
  std::string bytes;
  {
    ui_display_lock_guard lock;
    bytes = File(fh, ih, sizeof(ih), static_cast<const uint8_t*>(d->framebuffer), d->width, d->height, 2, d->stride, true);
  }
  const int ok = WriteAll(stream, bytes);
  filerw_close(stream);
  if (!ok) {
    filerw_delete_file(path);
    return 0;
  }
  printf("bmp create succeed.\n");
  return 1;
}
