// Per-pixel pixel access: for a display device without a frame buffer, each
// operation packs the colour into the device's native value and hands it to
// the device's own pixel operations (ui_device_pixel_ops, kept in the
// device's user-data word, looked up through the display at every call).
#include <stdlib.h>

#include "ui/ui_device.h"
#include "ui/ui_display.h"
#include "ui/ui_fb_ops.h"
#include "ui/ui_pixel.h"

namespace {

const ui_device_pixel_ops* DeviceOps() {
  return static_cast<const ui_device_pixel_ops*>(ui_display_get()->device->user);
}

// Native value type T of the device, with its pack and unpack rules.
template <typename T, T (*Pack)(ui_color), ui_color (*Unpack)(T)>
struct DevFormat {
  static void SetPixel(const ui_color* c, int x, int y) {
    const T v = Pack(*c);
    DeviceOps()->put(&v, x, y);
  }
  static void GetPixel(ui_color* c, int x, int y) {
    T v = 0;
    DeviceOps()->get(&v, x, y);
    *c = Unpack(v);
  }
  static void HLine(const ui_color* c, int x1, int x2, int y) {
    const T v = Pack(*c);
    DeviceOps()->hline(&v, x1, x2, y);
  }
  static void VLine(const ui_color* c, int x, int y1, int y2) {
    const T v = Pack(*c);
    DeviceOps()->vline(&v, x, y1, y2);
  }
};

// The row operation shared by the tables: leftmost column and count.
void CopyRow(const void* src, int x1, int x2, int y) {
  DeviceOps()->row(src, x1 < x2 ? x1 : x2, y, abs(x2 - x1));
}

template <typename F>
constexpr ui_pixel_ops Table() {
  return {F::SetPixel, F::GetPixel, F::HLine, F::VLine, CopyRow};
}

// Mono devices: 1 when any colour channel is set (white), alpha ignored.
uint8_t PackMono(ui_color c) { return (c & 0x00FFFFFF) != 0 ? 1 : 0; }
ui_color UnpackMono(uint8_t v) { return v != 0 ? 0xFFFFFFFFu : 0xFF000000u; }
ui_color Unpack565(uint16_t v) { return ui_unpack_rgb565(v); }
ui_color UnpackBgr565(uint16_t v) { return ui_unpack_bgr565(v); }

}  // namespace

const ui_pixel_ops _pixel_mono_ops = Table<DevFormat<uint8_t, PackMono, UnpackMono>>();
const ui_pixel_ops _pixel_rgb565_ops = Table<DevFormat<uint16_t, ui_pack_rgb565, Unpack565>>();
const ui_pixel_ops _pixel_rgb565p_ops = Table<DevFormat<uint16_t, ui_pack_bgr565, UnpackBgr565>>();
const ui_pixel_ops _pixel_rgb888_ops = Table<DevFormat<uint32_t, ui_pack_rgb888, ui_unpack_rgb888>>();

const ui_pixel_ops* ui_pixel_ops_select(int format) {
  switch (format) {
    case 0: return &_pixel_mono_ops;
    case 7: return &_pixel_rgb565_ops;
    case 8: return &_pixel_rgb565p_ops;
    case 10: return &_pixel_rgb888_ops;
    default: return nullptr;
  }
}
