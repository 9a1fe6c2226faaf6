// Devices: named kernel objects (type 5) with a table of operations, opened
// and closed with a count.  The toolkit draws into a graphic device; in this
// system the core supplies an overlay surface (ui_surface) over which the
// surface device "fb" becomes the display.  This file is the registry; the
// device kinds have their own (ui_generic_device, ui_vfb, ui_graphic_device,
// ui_surface_device) and ui_display_select picks a graphic device.
#pragma once
#include <stdint.h>

#include "ui/ui_kobject.h"

#define UI_DEVICE_TYPE_GRAPHIC 7
#define UI_DEVICE_TYPE_OTHER 18

// Device flags.
#define UI_DEVICE_EXCLUSIVE 0x08    // a second open fails with -7
#define UI_DEVICE_INITIALISED 0x10  // the init operation has succeeded
// Open flags: the mode of the current open plus this bit.
#define UI_DEVICE_OPEN 0x08

// Results of device operations.
#define UI_DEV_EOK 0
#define UI_DEV_EFAIL (-1)
#define UI_DEV_ENOTSUP (-6)  // open and close count it as success
#define UI_DEV_EBUSY (-7)

// Control commands of graphic devices.
#define UI_DEV_CTRL_UPDATE 0           // ui_dev_area of the frame buffer to bring out
#define UI_DEV_CTRL_GET_INFO 3         // ui_display_info to fill
#define UI_DEV_CTRL_SHOW 6
#define UI_DEV_CTRL_HIDE 7
#define UI_DEV_CTRL_SET_GEOMETRY 8     // int32_t[4]: x, y, width, height
#define UI_DEV_CTRL_SET_FORMAT 9       // ui_display_info
#define UI_DEV_CTRL_GET_FRAMEBUFFER 10  // void* to store the frame-buffer address

struct ui_device;

struct ui_device_ops {
  int (*init)(ui_device* dev);
  int (*open)(ui_device* dev, int mode);
  int (*close)(ui_device* dev);
  int (*read)(ui_device* dev, int position, void* buffer, int size);
  int (*write)(ui_device* dev, int position, const void* buffer, int size);
  int (*control)(ui_device* dev, int command, void* arg);
};

struct ui_device {
  ui_kobject hdr;  // static, type 5; name up to 15 characters
  int32_t type;    // UI_DEVICE_TYPE_*
  uint16_t flags;
  uint16_t open_flags;
  uint8_t open_count;
  const ui_device_ops* ops;
  uintptr_t word_a, word_b;  // the owner's; cleared at registration
  void* user;
};

// The area of a frame-buffer update, from the display layer.
struct ui_dev_area {
  uint16_t x, y, width, height;
};

struct ui_display_info {
  uint8_t format;
  uint8_t bpp;
  uint16_t reserved;
  uint16_t width;
  uint16_t height;
  void* framebuffer;  // NULL when the device has none
};

// Registry.
// 0, or -1 when device, name or ops is NULL or the name is registered.
int ui_dev_register(ui_device* dev, const char* name, int type, const ui_device_ops* ops, int flags, void* user);
int ui_dev_unregister(ui_device* dev);
int ui_dev_unregister_checked(ui_device* dev);
ui_device* ui_dev_find(const char* name);
int ui_dev_open(ui_device* dev, int mode);
// -1 when not open; the close operation runs when the count reaches 0.
int ui_dev_close(ui_device* dev);
// 0 when not open or without the operation.
int ui_dev_read(ui_device* dev, int position, void* buffer, int size);
int ui_dev_write(ui_device* dev, int position, const void* buffer, int size);
// The control operation's result (0 without one), open or not.
int ui_dev_control(ui_device* dev, int command, void* arg);
int ui_dev_init(ui_device* dev);
int ui_dev_set_word_a(ui_device* dev, uintptr_t value);
int ui_dev_set_word_b(ui_device* dev, uintptr_t value);
