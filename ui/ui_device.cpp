// The device registry: named kernel objects with a table of operations,
// opened and closed with a count; the init operation runs once per
// registration.  The device kinds (generic, "vfb", graphic, surface) build
// on it in their own files.
#include "ui/ui_device.h"

#include <stdio.h>

#include "ui/ui_log.h"

namespace {
bool Succeeded(int result) { return result == UI_DEV_EOK || result == UI_DEV_ENOTSUP; }

// Step 1 of an open: the init operation runs once per registration.
int InitOnce(ui_device* dev) {
  if (dev->flags & UI_DEVICE_INITIALISED) return 0;
  if (dev->ops->init != nullptr) {
    int ret = dev->ops->init(dev);
    if (ret != 0) {
      printf("To initialize device:%.16s failed. The error code is %d\n", dev->hdr.name, ret);
      return ret;
    }
  }
  dev->flags |= UI_DEVICE_INITIALISED;
  return 0;
}
}  // namespace

int ui_dev_register(ui_device* dev, const char* name, int type, const ui_device_ops* ops, int flags, void* user) {
  if (dev == nullptr) return -1;
  ui_lock();
  ui_device* same = name != nullptr ? ui_dev_find(name) : nullptr;
  if (name == nullptr || ops == nullptr || same != nullptr) {
    // A refused device is left unlisted, so unregistering it does nothing
    // (a device already registered under this name keeps its place).
    if (same != dev) ui_list_init(&dev->hdr.link);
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
  UI_LOG_VERBOSE("device %.16s register\n", dev->hdr.name);
  return 0;
}

int ui_dev_unregister(ui_device* dev) {
  if (dev == nullptr || dev->hdr.link.next == nullptr) return 0;
  ui_kobject_detach(&dev->hdr);
  UI_LOG_VERBOSE("device %.16s unregister\n", dev->hdr.name);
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
  UI_LOG_VERBOSE("device %.16s open, result=%d\n", dev->hdr.name, ret);
  return ret;
}

int ui_dev_close(ui_device* dev) {
  if (dev == nullptr || dev->open_count == 0) return -1;
  if (--dev->open_count > 0) return 0;
  int ret = dev->ops->close ? dev->ops->close(dev) : 0;
  if (Succeeded(ret)) dev->open_flags = 0;
  UI_LOG_VERBOSE("device %.16s close, result=%d\n", dev->hdr.name, ret);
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
  UI_LOG_VERBOSE("device %.16s init, result=%d\n", dev->hdr.name, ret);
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
