// Reserved preset numbers: controllers that can only recall presets (Pelco
// keyboards, simple VISCA panels) reach system functions by recalling
// reserved numbers (tour start and stop, menu, clear all, reboot, video
// formats, speed profiles, preset lock).
//
// The camera message switch and the motion pre-handler pass every preset
// call (message 113) here first, on "ui_menu"; the number is offered to the
// host before anything else.
#pragma once
#include "src/cam_context.h"
#include "src/cam_msg.h"

// 0 when the number was handled (here, with acknowledge and completion on
// the prepared reply, or by the host), -1 when it is an ordinary preset.
int cam_preset_special_call(cam_context* ctx, cam_msg* reply, int preset);
