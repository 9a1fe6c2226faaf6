// Devices: named kernel objects (type 5) with a table of operations, opened
// and closed with a count.  The toolkit draws into a graphic device; in this
// system the core supplies an overlay surface (ui_surface) over which the
// surface device "fb" becomes the display.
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

// The overlay surface the application core supplies.
struct ui_surface;
struct ui_surface_ops {
  int (*create)(ui_surface* surface);   // 0 = success
  int (*destroy)(ui_surface* surface);  // 0 = success
  int (*set_bitmap)(ui_surface* surface, int index, void* pixels);  // the whole frame buffer
};
struct ui_surface {
  int32_t format;  // 5, 6, 7 or 11
  int32_t width;
  int32_t height;
  const ui_surface_ops* ops;
};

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

// Graphic device driving a lower device by control commands.
struct ui_graphic_device {
  ui_generic_device gen;
  ui_display_info info;
  int32_t geometry[4];  // x, y, width, height
  ui_device* lower;
};

// The surface device: the display over the core's overlay surface.
struct ui_surface_device {
  ui_device dev;
  ui_display_info info;
  ui_surface surface;  // the device's own copy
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

// Generic devices (type 18, exclusive).
int ui_dev_create(ui_device** out, const char* name, const ui_device_inner_ops* inner);
int ui_dev_destroy(ui_device* dev);
int ui_dev_generic_open(ui_device* dev);
int ui_dev_generic_close(ui_device* dev);
int ui_dev_generic_control(ui_device* dev, int command, void* arg);
int ui_dev_set_private(ui_device* dev, void* priv);
void* ui_dev_get_private(ui_device* dev);

// The virtual device "vfb".
int ui_vfb_create(void);
int ui_vfb_destroy(void);

// Graphic device over a lower device.
int ui_graphic_device_create(ui_device** out, const char* name, const char* lower_name, int format, int width,
                             int height);
int ui_graphic_device_destroy(ui_device* dev);
ui_device* ui_graphic_device_get_lower(ui_device* dev);
// Makes the named graphic device over a lower device the display.
int ui_display_select(const char* name);
int ui_display_release(void);

// The surface device.
// -1 for a format other than 5, 6, 7, 11.
int ui_surface_device_init(ui_surface_device* dev, const char* name, const ui_surface* surface);
// Makes the surface device "fb", opens it (the surface is created and a
// zeroed frame buffer of the surface's size allocated) and attaches it as
// the display.  0; -1 when the format is not supported, memory runs out or
// the open fails (the surface could not be created): then no device is
// registered and the display stays without a device, so nothing is drawn.
int ui_surface_device_create(const ui_surface* surface);
// Closes, unregisters and frees the display's device and resets the
// display; -1 when none is attached.
int ui_surface_device_destroy(void);

// Pixel formats 0-11.
int ui_pixel_format_bits(int format);
int ui_pixel_format_bytes(int format);
// 1 for the formats graphic devices accept (5, 6, 7, 11).
int ui_pixel_format_is_graphic(int format);
