// Capture devices for the OSD lines and titles: toolkit devices registered
// under "title<n>" that record every command as a short text ("9 fmt=6",
// "8 12,1040,512,44", "open", "6", "0", "7", "close") and keep the last
// bitmap with its geometry.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "ui/ui_device.h"
#include "ui/ui_pixel.h"

struct TitleCapture {
  ui_device dev = {};
  std::vector<std::string> log;
  int32_t geometry[4] = {};
  uint8_t format = 0;
  std::vector<uint16_t> pixels;  // the last bitmap, 16-bit formats

  static TitleCapture* Of(ui_device* d) { return static_cast<TitleCapture*>(d->user); }
  static int Open(ui_device* d, int) {
    Of(d)->log.push_back("open");
    return 0;
  }
  static int Close(ui_device* d) {
    Of(d)->log.push_back("close");
    return 0;
  }
  static int Control(ui_device* d, int cmd, void* arg) {
    TitleCapture* c = Of(d);
    switch (cmd) {
      case UI_DEV_CTRL_SET_FORMAT:
        c->format = *static_cast<uint8_t*>(arg);
        c->log.push_back("9 fmt=" + std::to_string(c->format));
        break;
      case UI_DEV_CTRL_SET_GEOMETRY: {
        memcpy(c->geometry, arg, sizeof(c->geometry));
        std::string g = "8 ";
        for (int i = 0; i < 4; i++) g += (i ? "," : "") + std::to_string(c->geometry[i]);
        c->log.push_back(g);
        break;
      }
      case UI_DEV_CTRL_UPDATE: {
        const uint16_t* px = static_cast<const uint16_t*>(arg);
        c->pixels.assign(px, px + static_cast<size_t>(c->geometry[2]) * c->geometry[3]);
        c->log.push_back("0");
        break;
      }
      default:
        c->log.push_back(std::to_string(cmd));
        break;
    }
    return 0;
  }
  int Register(const char* name) {
    static const ui_device_ops ops = {nullptr, Open, Close, nullptr, nullptr, Control};
    return ui_dev_register(&dev, name, UI_DEVICE_TYPE_OTHER, &ops, 0, this);
  }
  ~TitleCapture() {
    if (dev.ops != nullptr) ui_dev_unregister(&dev);
  }
  // Opaque pixels of the last bitmap (ARGB1555: bit 15).
  int Opaque() const {
    int n = 0;
    for (uint16_t p : pixels) n += (p & 0x8000) != 0;
    return n;
  }
};
