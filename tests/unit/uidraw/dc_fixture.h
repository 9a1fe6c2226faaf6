// Drawing-context fixtures: memory DCs shown as text pictures, a display
// over a zeroed frame buffer, and widgets and windows of our own behind the
// widget access of the drawing contexts.
#pragma once
#include <string>
#include <vector>

#include "ui/ui_dc.h"
#include "ui/ui_device.h"
#include "ui/ui_display.h"
#include "ui/ui_pixel_format.h"
#include "ui/ui_pixel.h"

// Rows of a DC's pixels: '.' for 0, '#' for any other value.
inline std::vector<std::string> Picture(const uint8_t* pixels, int bytes, int width, int height, int stride) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += ui_pixel_load(pixels + y * stride + x * bytes, bytes) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}
inline std::vector<std::string> Picture(ui_dc* dc) {
  const ui_dc_mem* m = reinterpret_cast<const ui_dc_mem*>(dc);
  return Picture(m->pixels, ui_pixel_format_bytes(m->format), m->width, m->height, m->stride);
}

// The current display over a zeroed frame buffer of format.
class TestDisplay {
 public:
  TestDisplay(int format, int width, int height)
      : bytes_(ui_pixel_format_bytes(format)), mem_(static_cast<size_t>(width) * height * bytes_, 0) {
    ui_display_init();
    ui_display* d = ui_display_get();
    d->format = static_cast<uint8_t>(format);
    d->bpp = static_cast<uint8_t>(ui_pixel_format_bits(format));
    d->width = static_cast<uint16_t>(width);
    d->height = static_cast<uint16_t>(height);
    d->stride = static_cast<uint16_t>(width * bytes_);
    d->framebuffer = mem_.data();
    d->pixel_ops = ui_display_ops_select(format, mem_.data());
  }
  ~TestDisplay() { ui_display_init(); }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  std::vector<std::string> Picture() const {
    const ui_display* d = ui_display_get();
    return ::Picture(mem_.data(), bytes_, d->width, d->height, d->stride);
  }
  uint32_t At(int x, int y) const { return ui_pixel_load(&mem_[y * ui_display_get()->stride + x * bytes_], bytes_); }

 private:
  int bytes_;
  std::vector<uint8_t> mem_;
};

// A top-level window and its widgets as the drawing contexts see them (the
// toolkit's window record is opaque to them: the access table reads it).
struct TestWin {
  int paint_count = 0;
  bool active = true;
  ui_region visible = {};
  ui_rect extent = {};
};
struct ui_widget {
  ui_widget* parent = nullptr;
  TestWin* win = nullptr;
  bool visible = true;
  ui_rect extent = {};
  ui_region clip = {};
  ui_dc client = {};  // the embedded client DC, directly ahead of ...
  ui_dc_attr attr = {default_foreground, default_background, 0, 0, nullptr};  // ... the attribute block
};

inline const ui_dc_widget_access kTestWidgets = {
    [](ui_widget* w) { return reinterpret_cast<ui_win*>(w->win); },
    [](ui_widget* w) { return w->parent; },
    [](ui_widget* w) { return w->visible ? 1 : 0; },
    [](ui_widget* w) -> const ui_rect* { return &w->extent; },
    [](ui_widget* w) { return &w->clip; },
    [](ui_widget* w) { return &w->attr; },
    [](ui_widget* w) { return &w->client; },
    [](ui_dc* dc) {
      return reinterpret_cast<ui_widget*>(reinterpret_cast<char*>(dc) - offsetof(ui_widget, client));
    },
    [](ui_win* w) { return &reinterpret_cast<TestWin*>(w)->paint_count; },
    [](ui_win* w) { return reinterpret_cast<TestWin*>(w)->active ? 1 : 0; },
    [](ui_win* w) { return &reinterpret_cast<TestWin*>(w)->visible; },
    [](ui_win* w) -> const ui_rect* { return &reinterpret_cast<TestWin*>(w)->extent; },
};

// A region of the given boxes (banded, sorted), owned by the caller's
// storage.
struct BoxRegion {
  explicit BoxRegion(std::vector<ui_rect> boxes) : store(sizeof(ui_region_data) + boxes.size() * sizeof(ui_rect)) {
    ui_region_data* data = reinterpret_cast<ui_region_data*>(store.data());
    data->size = 0;  // not a heap block: never freed
    data->count = static_cast<int>(boxes.size());
    memcpy(data + 1, boxes.data(), boxes.size() * sizeof(ui_rect));
    region.data = data;
    region.extents = boxes.empty() ? ui_rect{0, 0, 0, 0} : boxes[0];
    for (const ui_rect& b : boxes) {
      region.extents.x1 = std::min(region.extents.x1, b.x1);
      region.extents.y1 = std::min(region.extents.y1, b.y1);
      region.extents.x2 = std::max(region.extents.x2, b.x2);
      region.extents.y2 = std::max(region.extents.y2, b.y2);
    }
  }
  std::vector<uint8_t> store;
  ui_region region = {};
};
