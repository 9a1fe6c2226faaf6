// Generic devices: a registered device whose operations forward to an inner
// table of the owner's, with a private pointer for the owner.  The graphic
// device builds on the same record.
#include "ui/ui_generic_device.h"

#include <stdlib.h>

#include "ui/ui_log.h"

namespace {
// The device must be the first member of a ui_generic_device record; this cast and the free in
// ui_dev_destroy both rely on it.
const ui_device_inner_ops* Inner(ui_device* dev) { return reinterpret_cast<ui_generic_device*>(dev)->inner; }

int GenericOpen(ui_device* dev, int mode) {
  const ui_device_inner_ops* in = Inner(dev);
  // An absent inner table or slot makes the call succeed with 0, so the owner supplies only the
  // operations it needs.
  int ret = in && in->open ? in->open(dev, mode) : 0;
  UI_LOG_VERBOSE("_ui_dev_open: %.16s, ret=%d\n", dev->hdr.name, ret);
  return ret;
}

int GenericClose(ui_device* dev) {
  const ui_device_inner_ops* in = Inner(dev);
  int ret = in && in->close ? in->close(dev) : 0;
  UI_LOG_VERBOSE("_ui_dev_close: %.16s, ret=%d\n", dev->hdr.name, ret);
  return ret;
}

int GenericRead(ui_device* dev, int position, void* buffer, int size) {
  const ui_device_inner_ops* in = Inner(dev);
  // Reads and writes forward the same way but are not logged, unlike open, close and control.
  return in && in->read ? in->read(dev, position, buffer, size) : 0;
}

int GenericWrite(ui_device* dev, int position, const void* buffer, int size) {
  const ui_device_inner_ops* in = Inner(dev);
  return in && in->write ? in->write(dev, position, buffer, size) : 0;
}

int GenericControl(ui_device* dev, int command, void* arg) {
  const ui_device_inner_ops* in = Inner(dev);
  int ret = in && in->control ? in->control(dev, command, arg) : 0;
  UI_LOG_VERBOSE("_ui_dev_control: %.16s, cmd=%d, ret=%d\n", dev->hdr.name, command, ret);
  return ret;
}

const ui_device_ops kGenericOps = {nullptr, GenericOpen, GenericClose, GenericRead, GenericWrite, GenericControl};
}  // namespace

int ui_generic_device_init(ui_generic_device* gen, const char* name, int type, const ui_device_ops* ops, int flags,
                           void* user, const ui_device_inner_ops* inner) {
  // Inner and priv are set before registration, so the forwarding operations see them once the
  // device is registered.
  gen->inner = inner;
  gen->priv = nullptr;
  int ret = ui_dev_register(&gen->dev, name, type, ops, flags, user);
  UI_LOG_VERBOSE("_ui_dev_init: %s, type=%d\n", name, type);
  return ret;
}

int ui_dev_create(ui_device** out, const char* name, const ui_device_inner_ops* inner) {
  if (name == nullptr || inner == nullptr) return -1;
  UI_LOG_VERBOSE("ui_dev_create: %s, type=%d\n", name, UI_DEVICE_TYPE_OTHER);
  ui_generic_device* gen = static_cast<ui_generic_device*>(calloc(1, sizeof(ui_generic_device)));
  // The record is zeroed by calloc; on a failed registration it is freed and *out is left
  // untouched.
  if (gen == nullptr) return -1;
  if (ui_generic_device_init(gen, name, UI_DEVICE_TYPE_OTHER, &kGenericOps, UI_DEVICE_EXCLUSIVE, nullptr, inner) !=
      0) {
    free(gen);
    return -1;
  }
  // out may be NULL when the caller only wants the device registered.
  if (out != nullptr) *out = &gen->dev;
  return 0;
}

int ui_dev_destroy(ui_device* dev) {
  if (dev == nullptr) return -1;
  ui_dev_unregister(dev);
  // Frees the whole record, so only devices made by ui_dev_create may be passed here.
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
  // priv belongs to the owner; the device never reads or frees it.
  reinterpret_cast<ui_generic_device*>(dev)->priv = priv;
  return 0;
}

void* ui_dev_get_private(ui_device* dev) { return dev ? reinterpret_cast<ui_generic_device*>(dev)->priv : nullptr; }
