// Entry points of the camera control service's own parts that are not in
// this build yet (item access, the command and inquiry handlers, presets,
// VISCA inquiries, the motion pre-handler, tour and
// countdown, the action system): each says so on standard output and
// returns.  The issues that build them replace these.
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
// Serial firmware upgrade over YMODEM.
int cam_serial_upgrade_run(cam_context* ctx, const char* directory, int baud, int request, cam_interface_t* iface);

