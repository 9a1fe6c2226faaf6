// Service start-up and shut-down of the camera control service: settings
// built and loaded, LED, IR reader and stepper motors started, the three
// control interfaces opened with the protocol, address and baud rate of the
// settings; the setters that keep the serial interfaces in step with those
// settings; the re-apply of every setting; the power-up action and the
// system command.  Start-up and shut-down run on the host's start-up
// thread; the rest runs on "ui_menu".
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/cam_interface.h"

// The start-up sequence; 0.  unused is not looked at.
int cam_service_init(cam_context* ctx, void* unused, cam_host_hook hook);
// Closes the serial interfaces, the motors, the IR reader, the LED and the
// settings; "dcd" stays open.  0.
int cam_service_exit(cam_context* ctx);
// The receive callback of "rs232-in" and "rs485": posts the message to
// "ui_menu"; 0.
int cam_serial_rx_callback(cam_interface_t* iface, cam_msg* msg, const cam_frame* frame);

// The serial interfaces' settings applied to one interface: 0, or -1 for a
// NULL interface or a value the setting would refuse.
int cam_apply_address(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_protocol(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_baudrate(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_socket_size(cam_context* ctx, cam_interface_t* iface, int32_t value);
int cam_apply_rs422_port(cam_context* ctx, cam_interface_t* iface, int32_t value);

// Re-applies every setting to the camera, in the camera's order; 0.
int cam_apply_all_settings(cam_context* ctx);
// Calls the preset of Powerup Action; when that preset is not set, focus
// goes to auto and zoom to the start position.  0.
int cam_powerup_action(cam_context* ctx);
// 255: "reboot"; otherwise bit 0 re-applies every setting.  0.
int cam_system_command(cam_context* ctx, int32_t value);
// The serial firmware upgrade on the port of iface: request 32 stops the
// interface, receives the signed upgrade file by YMODEM at baud, checks it,
// unpacks it and runs its update script and "reboot"; anything else that
// fails gives the port back to the interface at its old baud rate.  0; -1
// for an interface without a serial port.  directory is not used.
int cam_serial_upgrade_run(cam_context* ctx, const char* directory, int baud, int request, cam_interface_t* iface);
