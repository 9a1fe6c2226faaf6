// Image files (HDC and BMP, read by the toolkit's image engines from
// outside files) through both engines, loaded at once and streamed, read
// from memory streams and from files (file streams, as the camera reads
// them), then blitted into small memory DCs of two formats, clipped at the
// edges.
#include <stddef.h>
#include <stdint.h>

#include "ui/ui_dc.h"
#include "ui/ui_display.h"
#include "ui/ui_image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    ui_image_system_init();
    ui_display_get()->format = 7;  // HDC mode 0 takes the display's format
    ui_display_get()->bpp = 16;
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  // First byte: engine, load mode, target format, placement and stream.
  const uint8_t sel = data[0];
  const char* type = (sel & 1) ? "bmp" : "hdc";
  const int load_now = (sel & 2) ? 1 : 0;
  ui_image* img;
  if (sel & 0x80) {
    FuzzPutFile("/fuzz-image", data + 1, size - 1);
    img = ui_image_create(type, "/fuzz-image", load_now);
  } else {
    img = ui_image_create_from_mem(type, data + 1, static_cast<int>(size - 1), load_now);
  }
  if (img == nullptr) return 0;
  ui_dc* dc = ui_dc_mem_create((sel & 4) ? 11 : 7, 24, 16);
  ui_rect r = {static_cast<int16_t>((sel >> 3 & 3) * -3), static_cast<int16_t>((sel >> 5 & 3) * -2), 20, 14};
  ui_image_blit(img, dc, &r);
  ui_image_blit(img, dc, nullptr);
  ui_dc_mem_destroy(dc);
  ui_image_destroy(img);
  return 0;
}
