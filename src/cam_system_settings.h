// Interface and system settings of the camera: the handlers that change or
// report the control-interface settings (address, protocol, baud rate,
// sockets, IR address), mounting, tracking mode, power, the position line,
// the test pattern, the serial number and the version answer.
//
// They run on "ui_menu": the camera message switch calls them for their
// message codes (a result of 0 is acknowledged, anything else answered with
// error 14); the menu, the keypad functions and the item dispatcher call
// some of them directly.  Settings go through the option registry and are
// saved to conf.ini.  Changes of address, protocol, baud rate, mounting and
// smart mode are announced to the host with notice 288.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"

// Change codes of notice 288.
enum cam_change_code : uint8_t {
  CAM_CHANGE_BAUDRATE = 0,
  CAM_CHANGE_ADDRESS = 1,
  CAM_CHANGE_PROTOCOL = 2,
  CAM_CHANGE_MOUNT_MODE = 3,
  CAM_CHANGE_SMART_MODE = 109,
};

// Sends a notice {byte0, byte1} to the host ("dcd"); the host's result.
int cam_notify_host(cam_context* ctx, int16_t code, uint8_t byte0, uint8_t byte1);
// Notice 288 {change code, new value}.
void cam_notify_setting_change(cam_context* ctx, uint8_t code, uint8_t value);

// Commands: 0, or the error of the setting (-1 for a value refused here).
// Message 124: VISCA takes 1..7 only; Pelco any byte.
int cam_set_address(cam_context* ctx, int value);
// Messages 125, 126: a value the setting refuses answers its error.
int cam_set_protocol(cam_context* ctx, int value);
int cam_set_baudrate(cam_context* ctx, int value);
int cam_set_socket_size(cam_context* ctx, int value);
int cam_set_ir_address(cam_context* ctx, int value);
// Keypad F1 n ENTER: IR address and camera address n (1..4).
int cam_set_ir_and_cam_address(cam_context* ctx, int value);
// Messages 127 and 82: Mount Mode, with Flip Mode following it.
int cam_set_mount_mode(cam_context* ctx, int value);
int cam_set_flip_mode(cam_context* ctx, int value);
// Message 129.
int cam_set_smart_mode(cam_context* ctx, int value);
// Message 15: 1 normal, anything else standby; only in states 1 and 3.
int cam_set_power_mode(cam_context* ctx, int value);
int cam_toggle_power_mode(cam_context* ctx);
// Message 83 and the keypad's DATA key.
int cam_set_display_info(cam_context* ctx, int value);
int cam_toggle_display_info(cam_context* ctx);
// Messages 84 and 90.
int cam_set_test_mode(cam_context* ctx, int value);
int cam_set_serial_number(cam_context* ctx, int32_t value);

// Inquiries: the answer written to out (one byte unless said otherwise);
// 0, or -1 when the setting cannot be read.
// The value of the setting of a cam_item_index as one answer byte.
int cam_get_setting_byte(cam_context* ctx, int index, uint8_t* out);
int cam_get_address(cam_context* ctx, uint8_t* out);
int cam_get_protocol(cam_context* ctx, uint8_t* out);
int cam_get_baudrate(cam_context* ctx, uint8_t* out);
int cam_get_ir_address(cam_context* ctx, uint8_t* out);
int cam_get_mount_mode(cam_context* ctx, uint8_t* out);
int cam_get_flip_mode(cam_context* ctx, uint8_t* out);
int cam_get_smart_mode(cam_context* ctx, uint8_t* out);
int cam_get_power_mode(cam_context* ctx, uint8_t* out);
int cam_get_display_info(cam_context* ctx, uint8_t* out);
int cam_get_test_mode(cam_context* ctx, uint8_t* out);
int cam_get_last_preset(cam_context* ctx, uint8_t* out);
// A 32-bit value (copied, the payload is only 4-byte aligned).
int cam_get_serial_number(cam_context* ctx, uint8_t* out);
// Four 32-bit values {vendor id, model id, ROM version, sockets}; -1 when
// no answer is configured and Camera Model is disabled.
int cam_get_version_info(cam_context* ctx, uint8_t* out);

// The VISCA model id of a camera module id; 0 for an unknown one.
int32_t cam_model_visca_id(int module_id);
