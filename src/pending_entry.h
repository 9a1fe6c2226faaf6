// Entry points of the camera control service's own parts that are not in
// this build yet (the commands no handler takes, the OSD and menu-view
// messages), each saying so on standard output and returning, and the
// headers of the handlers the switch calls.
#pragma once
#include <stdint.h>

#include "src/cam_action.h"
#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_item_access.h"
#include "src/cam_lens.h"
#include "src/cam_msg.h"
#include "src/cam_picture.h"
#include "src/cam_preset.h"
#include "src/cam_special_presets.h"
#include "src/cam_system_settings.h"
#include "src/motion_target.h"
#include "src/preset_tour.h"


// The command handlers of the lens, picture, interface and system settings,
// presets, tour and menu (message codes 15..130 that the switch does not
// execute itself): the handler's result, 0 on success.
int cam_command_execute(cam_context* ctx, cam_msg* msg);
// The inquiry handlers: the answer written into the reply's payload; 0 or
// the handler's error.
int cam_inquiry_answer(cam_context* ctx, const cam_msg* msg, cam_msg* reply);
// Messages 2, 3, 4 (OSD titles, date/time) and 285, 287, 289 (menu view).
void cam_osd_message(cam_context* ctx, cam_msg* msg);
void cam_view_message(cam_context* ctx, cam_msg* msg);

