// The inquiry handlers of the camera message switch.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_msg.h"

// Answers an inquiry: the answer written into the reply's payload; 0 or the
// handler's error.
int cam_inquiry_answer(cam_context* ctx, const cam_msg* msg, cam_msg* reply);
