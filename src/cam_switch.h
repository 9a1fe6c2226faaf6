// The camera message switch: executes one camera message on "ui_menu" (or
// on the sender's thread while the camera application does not run), lets
// the filter of the application state claim it first, and answers as a
// VISCA camera answers: acknowledge and completion, an inquiry answer, or
// error 14 for what failed or is unknown.
#pragma once
#include "src/cam_context.h"
#include "src/cam_msg.h"

// The handler's result (0 success), or 0 when a filter took the message.
// The last reply prepared is copied to reply_copy when given.
int cam_handle_message(cam_msg* msg, cam_msg* reply_copy);

// Runs the handler of a command code (the codes answered with acknowledge
// and completion); the handler's result, -1 for a code no handler takes.
int cam_command_execute(cam_context* ctx, cam_msg* msg);

// Replies built on a prepared reply: 0, or -1 for a NULL argument.
int cam_reply_ack(cam_context* ctx, cam_msg* reply);
int cam_reply_completion(cam_context* ctx, cam_msg* reply);
int cam_reply_error(cam_context* ctx, cam_msg* reply, uint8_t error);
int cam_reply_aborted(cam_context* ctx, cam_msg* reply);

// Filters of the application states: 1 when the message is fully handled
// (replies sent), 0 to let the switch execute it.
int cam_filter_not_running(cam_msg* msg);  // state 0
int cam_filter_standby(cam_msg* msg);      // state 3
int cam_filter_menu_keys(cam_msg* msg);    // state 2

// The status LED's blink for a message, when Led Comm Blink is on.
void cam_switch_comm_blink(cam_context* ctx);

// Where the menu-key filter sends its keys (menu_page_key_dispatch); tests
// watch the keys here.
extern int (*g_menu_key_dispatch)(kbd_event* key);

