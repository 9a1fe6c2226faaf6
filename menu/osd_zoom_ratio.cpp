// The zoom-ratio law (osd_zoom_ratio.h).
#include "menu/osd_zoom_ratio.h"

#include "src/cam_module.h"

// A null table, a null entry array or a zero count gives s, magnification 1. Example: entries
// {100, 200, 300}, s 10, p 250 stops at i 2 (250 <= 300), span 100, part 10 * 50 / 100 = 5, result
// 2 * 10 + 5 = 25, that is 2.5 times; p at or past 300 gives 30.
uint32_t osd_zoom_interpolate(uint16_t p, uint8_t s, const cam_zoom_table* table) {
  if (table == nullptr || table->table == nullptr || table->count == 0) return s;
  const uint16_t* e = table->table;
  uint32_t n = table->count;
  if (p <= e[0]) return s;
  if (p >= e[n - 1]) return static_cast<uint32_t>(s) * n;
  for (uint32_t i = 1; i < n; i++) {
    if (p <= e[i]) {
      uint32_t span = static_cast<uint32_t>(e[i] - e[i - 1]);
      // Two equal neighbouring entries would divide by zero, so that span adds nothing.
      uint32_t part = span == 0 ? 0 : static_cast<uint32_t>(s) * (p - e[i - 1]) / span;
      return i * s + part;
    }
  }
  return static_cast<uint32_t>(s) * n;
}

uint32_t osd_get_zoom_ratio(uint16_t p, uint8_t s) {
  if (s == 0) return 0;
  cam_context* ctx = cam_get_context();
  const cam_module_info* info = ctx->module != nullptr ? ctx->module->info : nullptr;
  const cam_zoom_table* optical = ctx->custom_zoom ? &ctx->custom_zoom_table : (info ? info->optical : nullptr);
  uint32_t a = osd_zoom_interpolate(p, s, optical);
  uint32_t b = osd_zoom_interpolate(p, s, info ? info->digital : nullptr);
  // Each factor already carries the scale s, so dividing once keeps the product at scale s: a 25
  // and b 20 with s 10 give 50, 5.0 times.
  return a * b / s;
}
