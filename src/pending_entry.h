// Entry points of the camera control service's own parts that are not in
// this build yet (the OSD and menu-view messages), each saying so on
// standard output and returning.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_msg.h"


// The inquiry handlers: the answer written into the reply's payload; 0 or
// the handler's error.
int cam_inquiry_answer(cam_context* ctx, const cam_msg* msg, cam_msg* reply);

