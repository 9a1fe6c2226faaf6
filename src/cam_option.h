// The camera settings catalogue: builds the camera's one option set (every
// setting with its control id, name, kind, default and range or value
// table), loads conf.ini, adapts the settings to the fitted module, and
// supplies the register operations that carry an item between the service
// and the camera: a host control request for most ids, the serial
// interfaces themselves for Address, Protocol, Baudrate, Socket Size and
// RS422 Port.
#pragma once
#include "src/cam_context.h"
#include "src/option.h"

extern const option_reg_ops _cam_option_reg_ops;

// Builds the set and loads conf.ini; 0.  Runs once at service start, after
// the module registries are filled.
int cam_option_init(cam_context* ctx);
// Destroys the set; 0.
int cam_option_exit(cam_context* ctx);
// Adapts items to the module's capabilities (iris, slow shutter, lens
// correction, digital zoom) and the shutter table to the video format; 0.
int cam_option_adapt_module(cam_context* ctx);
// After every write of conf.ini: System Contrl 5 to the host.
void cam_option_after_write(void* ctx);
// The camera context of an item's set.
cam_context* cam_option_context(const option_item* item);
// 1 for the 50 Hz (and 25 Hz) Video Format values.
int cam_video_format_is_50hz(int value);

// Register operations.
int _g_reg_ex(option_item* item);
int _s_reg_ex_try(option_item* item);
int _s_reg_ex(option_item* item);
