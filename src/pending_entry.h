// Entry points of the camera control service's own parts that are not in
// this build yet (the commands no handler takes, the OSD and menu-view
// messages), each saying so on standard output and returning.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_msg.h"


// The command handlers of the lens, picture, interface and system settings,
// presets, tour and menu (message codes 15..130 that the switch does not
// execute itself): the handler's result, 0 on success.
int cam_command_execute(cam_context* ctx, cam_msg* msg);
// The inquiry handlers: the answer written into the reply's payload; 0 or
// the handler's error.
int cam_inquiry_answer(cam_context* ctx, const cam_msg* msg, cam_msg* reply);

