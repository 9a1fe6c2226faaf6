// Generic devices: operations forwarded to an inner table of the owner's.
#pragma once
#include "ui/ui_device.h"

// Generic devices forward to an inner table.
struct ui_device_inner_ops {
  int (*open)(ui_device* dev, int mode);
  int (*close)(ui_device* dev);
  int (*read)(ui_device* dev, int position, void* buffer, int size);
  int (*write)(ui_device* dev, int position, const void* buffer, int size);
  int (*control)(ui_device* dev, int command, void* arg);
};
struct ui_generic_device {
  ui_device dev;
  const ui_device_inner_ops* inner;
  void* priv;
};

// Registers a generic device record with the given operations; the graphic
// device registers its record this way too.
int ui_generic_device_init(ui_generic_device* gen, const char* name, int type, const ui_device_ops* ops, int flags,
                           void* user, const ui_device_inner_ops* inner);

// Generic devices (type 18, exclusive).
int ui_dev_create(ui_device** out, const char* name, const ui_device_inner_ops* inner);
int ui_dev_destroy(ui_device* dev);
int ui_dev_generic_open(ui_device* dev);
int ui_dev_generic_close(ui_device* dev);
int ui_dev_generic_control(ui_device* dev, int command, void* arg);
int ui_dev_set_private(ui_device* dev, void* priv);
void* ui_dev_get_private(ui_device* dev);
