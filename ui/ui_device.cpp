#include "ui/ui_device.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ui/ui_display.h"
#include "ui/ui_log.h"

namespace {
const int kFormatBits[] = {1, 2, 4, 8, 12, 16, 16, 16, 16, 18, 24, 32};
const int kFormats = sizeof(kFormatBits) / sizeof(kFormatBits[0]);

bool Succeeded(int result) { return result == UI_DEV_EOK || result == UI_DEV_ENOTSUP; }

// Step 1 of an open: the init operation runs once per registration.
int InitOnce(ui_device* dev) {
  if (dev->flags & UI_DEVICE_INITIALISED) return 0;
  if (dev->ops->init != nullptr) {
    int ret = dev->ops->init(dev);
    if (ret != 0) {
      printf("To initialize device:%s failed. The error code is %d\n", dev->hdr.name, ret);
      return ret;
    }
  }
  dev->flags |= UI_DEVICE_INITIALISED;
  return 0;
}
}  // namespace

// ---- registry --------------------------------------------------------------

int ui_dev_register(ui_device* dev, const char* name, int type, const ui_device_ops* ops, int flags, void* user) {
  if (dev == nullptr || name == nullptr || ops == nullptr) return -1;
  ui_lock();
  if (ui_dev_find(name) != nullptr) {
    ui_unlock();
    return -1;
  }
  dev->type = type;
  dev->flags = static_cast<uint16_t>(flags);
  dev->ops = ops;
  dev->user = user;
  dev->open_flags = 0;
  dev->open_count = 0;
  dev->word_a = dev->word_b = 0;
  ui_kobject_init(&dev->hdr, UI_KOBJECT_DEVICE, name);
  ui_unlock();
  UI_LOG_VERBOSE("device %s register\n", dev->hdr.name);
  return 0;
}

int ui_dev_unregister(ui_device* dev) {
  if (dev == nullptr) return 0;
  ui_kobject_detach(&dev->hdr);
  UI_LOG_VERBOSE("device %s unregister\n", dev->hdr.name);
  return 0;
}

int ui_dev_unregister_checked(ui_device* dev) { return dev == nullptr ? -1 : ui_dev_unregister(dev); }

ui_device* ui_dev_find(const char* name) {
  return reinterpret_cast<ui_device*>(ui_kobject_find(name, UI_KOBJECT_DEVICE));
}

int ui_dev_open(ui_device* dev, int mode) {
  if (dev == nullptr) return -1;
  int ret = InitOnce(dev);
  if (ret != 0) return ret;
  if (dev->open_count > 0) {
    if (dev->flags & UI_DEVICE_EXCLUSIVE) return UI_DEV_EBUSY;
    ret = 0;
  } else {
    ret = dev->ops->open ? dev->ops->open(dev, mode) : 0;
  }
  if (Succeeded(ret)) {
    dev->open_flags = static_cast<uint16_t>(mode | UI_DEVICE_OPEN);
    dev->open_count++;
  }
  UI_LOG_VERBOSE("device %s open, result=%d\n", dev->hdr.name, ret);
  return ret;
}

int ui_dev_close(ui_device* dev) {
  if (dev == nullptr || dev->open_count == 0) return -1;
  if (--dev->open_count > 0) return 0;
  int ret = dev->ops->close ? dev->ops->close(dev) : 0;
  if (Succeeded(ret)) dev->open_flags = 0;
  UI_LOG_VERBOSE("device %s close, result=%d\n", dev->hdr.name, ret);
  return ret;
}

int ui_dev_read(ui_device* dev, int position, void* buffer, int size) {
  if (dev == nullptr || dev->open_count == 0 || dev->ops->read == nullptr) return 0;
  return dev->ops->read(dev, position, buffer, size);
}

int ui_dev_write(ui_device* dev, int position, const void* buffer, int size) {
  if (dev == nullptr || dev->open_count == 0 || dev->ops->write == nullptr) return 0;
  return dev->ops->write(dev, position, buffer, size);
}

int ui_dev_control(ui_device* dev, int command, void* arg) {
  if (dev == nullptr) return -1;
  return dev->ops->control ? dev->ops->control(dev, command, arg) : 0;
}

int ui_dev_init(ui_device* dev) {
  if (dev == nullptr) return -1;
  int ret = InitOnce(dev);
  UI_LOG_VERBOSE("device %s init, result=%d\n", dev->hdr.name, ret);
  return ret;
}

int ui_dev_set_word_a(ui_device* dev, uintptr_t value) {
  if (dev != nullptr) dev->word_a = value;
  return 0;
}

int ui_dev_set_word_b(ui_device* dev, uintptr_t value) {
  if (dev != nullptr) dev->word_b = value;
  return 0;
}

// ---- generic devices -------------------------------------------------------

namespace {
const ui_device_inner_ops* Inner(ui_device* dev) { return reinterpret_cast<ui_generic_device*>(dev)->inner; }

int GenericOpen(ui_device* dev, int mode) {
  const ui_device_inner_ops* in = Inner(dev);
  int ret = in && in->open ? in->open(dev, mode) : 0;
  UI_LOG_VERBOSE("_ui_dev_open: %s, ret=%d\n", dev->hdr.name, ret);
  return ret;
}

int GenericClose(ui_device* dev) {
  const ui_device_inner_ops* in = Inner(dev);
  int ret = in && in->close ? in->close(dev) : 0;
  UI_LOG_VERBOSE("_ui_dev_close: %s, ret=%d\n", dev->hdr.name, ret);
  return ret;
}

int GenericRead(ui_device* dev, int position, void* buffer, int size) {
  const ui_device_inner_ops* in = Inner(dev);
  return in && in->read ? in->read(dev, position, buffer, size) : 0;
}

int GenericWrite(ui_device* dev, int position, const void* buffer, int size) {
  const ui_device_inner_ops* in = Inner(dev);
  return in && in->write ? in->write(dev, position, buffer, size) : 0;
}

int GenericControl(ui_device* dev, int command, void* arg) {
  const ui_device_inner_ops* in = Inner(dev);
  int ret = in && in->control ? in->control(dev, command, arg) : 0;
  UI_LOG_VERBOSE("_ui_dev_control: %s, cmd=%d, ret=%d\n", dev->hdr.name, command, ret);
  return ret;
}

const ui_device_ops kGenericOps = {nullptr, GenericOpen, GenericClose, GenericRead, GenericWrite, GenericControl};

int GenericInit(ui_generic_device* gen, const char* name, int type, const ui_device_ops* ops, int flags, void* user,
                const ui_device_inner_ops* inner) {
  gen->inner = inner;
  gen->priv = nullptr;
  int ret = ui_dev_register(&gen->dev, name, type, ops, flags, user);
  UI_LOG_VERBOSE("_ui_dev_init: %s, type=%d\n", name, type);
  return ret;
}
}  // namespace

int ui_dev_create(ui_device** out, const char* name, const ui_device_inner_ops* inner) {
  if (name == nullptr || inner == nullptr) return -1;
  UI_LOG_VERBOSE("ui_dev_create: %s, type=%d\n", name, UI_DEVICE_TYPE_OTHER);
  ui_generic_device* gen = static_cast<ui_generic_device*>(calloc(1, sizeof(ui_generic_device)));
  if (gen == nullptr) return -1;
  if (GenericInit(gen, name, UI_DEVICE_TYPE_OTHER, &kGenericOps, UI_DEVICE_EXCLUSIVE, nullptr, inner) != 0) {
    free(gen);
    return -1;
  }
  if (out != nullptr) *out = &gen->dev;
  return 0;
}

int ui_dev_destroy(ui_device* dev) {
  if (dev == nullptr) return -1;
  ui_dev_unregister(dev);
  free(dev);
  return 0;
}

int ui_dev_generic_open(ui_device* dev) { return dev ? ui_dev_open(dev, 3) : -1; }
int ui_dev_generic_close(ui_device* dev) { return dev ? ui_dev_close(dev) : -1; }
int ui_dev_generic_control(ui_device* dev, int command, void* arg) {
  return dev ? ui_dev_control(dev, command, arg) : -1;
}

int ui_dev_set_private(ui_device* dev, void* priv) {
  if (dev == nullptr) return -1;
  reinterpret_cast<ui_generic_device*>(dev)->priv = priv;
  return 0;
}

void* ui_dev_get_private(ui_device* dev) { return dev ? reinterpret_cast<ui_generic_device*>(dev)->priv : nullptr; }

// ---- the virtual device "vfb" -----------------------------------------------

namespace {
ui_device* g_vfb = nullptr;

int VfbOpen(ui_device*, int) {
  UI_LOG_VERBOSE("_vfb_open\n");
  return 0;
}

int VfbClose(ui_device*) {
  UI_LOG_VERBOSE("_vfb_close\n");
  return 0;
}

int VfbUpdate() { return 0; }

int VfbControl(ui_device*, int command, void*) {
  int ret;
  switch (command) {
    case UI_DEV_CTRL_UPDATE:
      ret = VfbUpdate();
      break;
    case UI_DEV_CTRL_SHOW:
    case UI_DEV_CTRL_HIDE:
    case UI_DEV_CTRL_SET_GEOMETRY:
    case UI_DEV_CTRL_SET_FORMAT:
      ret = 0;
      break;
    default:
      ret = -1;
      break;
  }
  UI_LOG_VERBOSE("_vfb_control %d, ret=%d\n", command, ret);
  return ret;
}

const ui_device_inner_ops kVfbOps = {VfbOpen, VfbClose, nullptr, nullptr, VfbControl};
}  // namespace

int ui_vfb_create(void) { return ui_dev_create(&g_vfb, "vfb", &kVfbOps); }

int ui_vfb_destroy(void) {
  if (g_vfb != nullptr) ui_dev_destroy(g_vfb);
  g_vfb = nullptr;
  return 0;
}

// ---- graphic device over a lower device ---------------------------------------

namespace {
ui_graphic_device* Graphic(ui_device* dev) { return reinterpret_cast<ui_graphic_device*>(dev); }

int FbOpen(ui_device* dev, int) {
  ui_graphic_device* g = Graphic(dev);
  int ret = ui_dev_control(g->lower, UI_DEV_CTRL_SET_FORMAT, &g->info);
  if (ret == 0) ret = ui_dev_control(g->lower, UI_DEV_CTRL_SET_GEOMETRY, g->geometry);
  if (ret == 0) ret = ui_dev_open(g->lower, 3);
  if (ret == 0) ret = ui_dev_control(g->lower, UI_DEV_CTRL_SHOW, nullptr);
  if (ret != 0) return ret;
  UI_LOG_VERBOSE("_fb_device_open: %s %dx%d\n", dev->hdr.name, g->info.width, g->info.height);
  return 0;
}

int FbClose(ui_device* dev) {
  ui_graphic_device* g = Graphic(dev);
  ui_dev_control(g->lower, UI_DEV_CTRL_HIDE, nullptr);
  int ret = ui_dev_close(g->lower);
  UI_LOG_VERBOSE("_fb_device_close: %s\n", dev->hdr.name);
  return ret;
}

int FbControl(ui_device* dev, int command, void* arg) {
  ui_graphic_device* g = Graphic(dev);
  int ret;
  if (command == UI_DEV_CTRL_UPDATE) {
    ret = ui_dev_control(g->lower, UI_DEV_CTRL_UPDATE, g->info.framebuffer);
  } else if (command == UI_DEV_CTRL_GET_INFO) {
    if (arg != nullptr) memcpy(arg, &g->info, sizeof(g->info));
    ret = 0;
  } else {
    ret = ui_dev_control(g->lower, command, arg);
  }
  UI_LOG_VERBOSE("_fb_device_control: %s, cmd=%d, err=%d\n", dev->hdr.name, command, ret);
  return ret;
}

const ui_device_ops kFbOps = {nullptr, FbOpen, FbClose, nullptr, nullptr, FbControl};

// The frame buffer that ui_display_select allocated (the lower device had none).
void* g_selected_framebuffer = nullptr;
}  // namespace

int ui_pixel_format_is_graphic(int format) { return format == 5 || format == 6 || format == 7 || format == 11; }

int ui_graphic_device_create(ui_device** out, const char* name, const char* lower_name, int format, int width,
                             int height) {
  if (!ui_pixel_format_is_graphic(format)) {
    UI_LOG_INFO("%s: unsupport pixel format!\n", name ? name : "");
    return -1;
  }
  ui_device* lower = ui_dev_find(lower_name);
  if (name == nullptr || lower == nullptr) return -1;
  ui_graphic_device* g = static_cast<ui_graphic_device*>(calloc(1, sizeof(ui_graphic_device)));
  if (g == nullptr) return -1;
  UI_LOG_VERBOSE("ui_graphic_device_create: %s, type=%d\n", name, UI_DEVICE_TYPE_GRAPHIC);
  if (GenericInit(&g->gen, name, UI_DEVICE_TYPE_GRAPHIC, &kFbOps, UI_DEVICE_EXCLUSIVE, nullptr, nullptr) != 0) {
    free(g);
    return -1;
  }
  g->info.format = static_cast<uint8_t>(format);
  g->info.bpp = static_cast<uint8_t>(ui_pixel_format_bits(format));
  g->info.width = static_cast<uint16_t>(width);
  g->info.height = static_cast<uint16_t>(height);
  g->info.framebuffer = nullptr;
  g->geometry[0] = 0;
  g->geometry[1] = 0;
  g->geometry[2] = width;
  g->geometry[3] = height;
  g->lower = lower;
  UI_LOG_VERBOSE("ui_graphic_device_create: %s, device_name=%s, w=%d, h=%d\n", name, lower_name, width, height);
  if (out != nullptr) *out = &g->gen.dev;
  return 0;
}

int ui_graphic_device_destroy(ui_device* dev) {
  if (dev == nullptr || dev->type != UI_DEVICE_TYPE_GRAPHIC || dev->ops != &kFbOps) return -1;
  ui_dev_unregister(dev);
  free(dev);
  return 0;
}

ui_device* ui_graphic_device_get_lower(ui_device* dev) {
  return dev != nullptr && dev->ops == &kFbOps ? Graphic(dev)->lower : nullptr;
}

int ui_display_select(const char* name) {
  ui_device* dev = ui_dev_find(name);
  if (dev == nullptr) return -1;
  UI_LOG_VERBOSE("%s, UI_DEVICE_TYPE=%d\n", name, dev->type);
  // Only a graphic device over a lower device has the record this reads.
  if (dev->type != UI_DEVICE_TYPE_GRAPHIC || dev->ops != &kFbOps) return -1;
  ui_graphic_device* g = Graphic(dev);
  int ret = ui_dev_open(dev, 3);
  if (ret != 0 && ret != UI_DEV_ENOTSUP) return -1;
  UI_LOG_VERBOSE("%s, framebuffer=%p\n", name, g->info.framebuffer);
  if (ui_dev_control(g->lower, UI_DEV_CTRL_GET_FRAMEBUFFER, &g->info.framebuffer) != 0 &&
      g->info.framebuffer == nullptr) {
    size_t bytes = static_cast<size_t>(g->info.width) * g->info.height * ui_pixel_format_bytes(g->info.format);
    g->info.framebuffer = calloc(1, bytes ? bytes : 1);
    g_selected_framebuffer = g->info.framebuffer;
  }
  UI_LOG_VERBOSE("%s, framebuffer=%p\n", name, g->info.framebuffer);
  ui_display_attach(dev);
  UI_LOG_VERBOSE("%s set as main win, framebuffer=%p\n", name, g->info.framebuffer);
  return 0;
}

int ui_display_release(void) {
  ui_device* dev = ui_display_get_device();
  if (dev == nullptr || dev->ops != &kFbOps) return -1;
  ui_graphic_device* g = Graphic(dev);
  void* lower_fb = nullptr;
  if (ui_dev_control(g->lower, UI_DEV_CTRL_GET_FRAMEBUFFER, &lower_fb) != 0 &&
      g->info.framebuffer == g_selected_framebuffer) {
    free(g_selected_framebuffer);
    g_selected_framebuffer = nullptr;
    g->info.framebuffer = nullptr;
  }
  ui_display_init();
  return ui_dev_close(dev) == 0 ? 0 : -1;
}

// ---- the surface device -----------------------------------------------------

namespace {
ui_surface_device* Surface(ui_device* dev) { return reinterpret_cast<ui_surface_device*>(dev); }

int SurfaceInit(ui_device* dev) {
  UI_LOG_INFO("%s init\n", dev->hdr.name);
  return 0;
}

int SurfaceOpen(ui_device* dev, int) {
  ui_surface_device* s = Surface(dev);
  if (s->surface.ops->create(&s->surface) != 0) return -1;
  size_t bytes = static_cast<size_t>(s->info.width) * s->info.height * ui_pixel_format_bytes(s->info.format);
  // Zeroed: the first update must not push stale memory to the overlay (0 is
  // transparent).
  s->info.framebuffer = calloc(1, bytes ? bytes : 1);
  if (s->info.framebuffer == nullptr) {
    s->surface.ops->destroy(&s->surface);
    return -1;
  }
  UI_LOG_INFO("%s open %dx%d\n", dev->hdr.name, s->info.width, s->info.height);
  return 0;
}

int SurfaceClose(ui_device* dev) {
  ui_surface_device* s = Surface(dev);
  if (s->surface.ops->destroy(&s->surface) != 0) return -1;
  free(s->info.framebuffer);
  s->info.framebuffer = nullptr;
  UI_LOG_INFO("%s close\n", dev->hdr.name);
  return 0;
}

int SurfaceControl(ui_device* dev, int command, void* arg) {
  ui_surface_device* s = Surface(dev);
  UI_LOG_INFO("%s control %d\n", dev->hdr.name, command);
  if (command == UI_DEV_CTRL_UPDATE) {
    // Always the whole frame buffer; nothing while the device is not open.
    if (s->info.framebuffer != nullptr) s->surface.ops->set_bitmap(&s->surface, 0, s->info.framebuffer);
  } else if (command == UI_DEV_CTRL_GET_INFO && arg != nullptr) {
    memcpy(arg, &s->info, sizeof(s->info));
  }
  return 0;
}

const ui_device_ops kSurfaceOps = {SurfaceInit, SurfaceOpen, SurfaceClose, nullptr, nullptr, SurfaceControl};
}  // namespace

int ui_surface_device_init(ui_surface_device* dev, const char* name, const ui_surface* surface) {
  if (dev == nullptr || surface == nullptr || surface->ops == nullptr || !ui_pixel_format_is_graphic(surface->format))
    return -1;
  memset(dev, 0, sizeof(*dev));
  dev->surface = *surface;
  dev->info.format = static_cast<uint8_t>(surface->format);
  dev->info.bpp = static_cast<uint8_t>(ui_pixel_format_bits(surface->format));
  dev->info.width = static_cast<uint16_t>(surface->width);
  dev->info.height = static_cast<uint16_t>(surface->height);
  dev->info.framebuffer = nullptr;
  return ui_dev_register(&dev->dev, name, UI_DEVICE_TYPE_GRAPHIC, &kSurfaceOps, UI_DEVICE_EXCLUSIVE, nullptr);
}

int ui_surface_device_create(const ui_surface* surface) {
  ui_surface_device* dev = static_cast<ui_surface_device*>(calloc(1, sizeof(ui_surface_device)));
  if (dev == nullptr) return -1;
  if (ui_surface_device_init(dev, "fb", surface) != 0) {
    free(dev);
    return -1;
  }
  int ret = ui_dev_open(&dev->dev, 3);
  if (ret != 0) {
    // Without its surface the device has no frame buffer to draw into: it is
    // not made the display, so drawing finds no device and does nothing.
    printf("ui_surface_device_create: open %s failed, result=%d\n", dev->dev.hdr.name, ret);
    ui_dev_unregister(&dev->dev);
    free(dev);
    return -1;
  }
  ui_display_attach(&dev->dev);
  return 0;
}

int ui_surface_device_destroy(void) {
  ui_device* dev = ui_display_get_device();
  if (dev == nullptr || dev->ops != &kSurfaceOps) return -1;
  ui_display_init();
  ui_dev_close(dev);
  ui_dev_unregister(dev);
  free(dev);
  return 0;
}

// ---- pixel formats -----------------------------------------------------------

int ui_pixel_format_bits(int format) { return format >= 0 && format < kFormats ? kFormatBits[format] : 32; }

int ui_pixel_format_bytes(int format) { return (ui_pixel_format_bits(format) + 7) / 8; }
