// Camera settings by their numeric id (the host's control id), and the
// system operations that several roads share: the video format switch, the
// menu on/off, the preset lock and the two factory resets.
//
// The SDK handlers and the application core reach the id calls through the
// synchronous calls of the camera API, VISCA controllers through messages 1
// and 6; either way they run on "ui_menu" (or on the start-up thread before
// it exists).  A write by id behaves like the matching command: it goes
// through that command's handler with all its side effects.
#pragma once
#include <stdint.h>

#include "src/cam_api.h"
#include "src/cam_context.h"

// The setting with the control id, or NULL (logged above log level 3).
option_item* cam_find_item_by_id(cam_context* ctx, int32_t id);

// Value, range, step and default of the setting info->id; 0, or -1 for an
// unknown id.
int cam_get_item_info(cam_item_info* info);
// New range, step, default and value; -1 for an unknown id and for ids 196,
// 197 and 198, else the first error met.
int cam_set_item_info(cam_item_info* info);
// Executes a change of the setting id (-1 for an unknown id).
int cam_set_item_value(int32_t id, int32_t value);
int cam_get_item_value(int32_t id, int32_t* value);
// The change of one setting through its handler; 0 or the error.
int cam_set_item_value_dispatch(cam_context* ctx, option_item* item, int32_t value);

// Video format.  Set: notice 287 phase 0 to the host, the switch, notice
// 287 phase 1 (nothing when the value is the applied one).  Apply: the
// value stored and its device value (the map's entry) written to the camera.
int cam_set_video_format(cam_context* ctx, int value);
int cam_apply_video_format(cam_context* ctx, int value);
// Applies the Video Format saved in conf.ini (at start-up).
int cam_apply_saved_video_format(cam_context* ctx);
// 0 when the Video Format setting would take value.
int cam_check_video_format(cam_context* ctx, int value);
int cam_get_video_format(cam_context* ctx, uint8_t* out);

// Menu on (1) or off (0): -1 in states 0 and 3 and for a refused value.
int cam_set_menu_mode(cam_context* ctx, int on);
int cam_toggle_menu_mode(cam_context* ctx);
int cam_get_menu_mode(cam_context* ctx, uint8_t* out);

// Preset Limit Mode set, applied and saved; 0 or the set's error.
int cam_set_preset_limit_mode(cam_context* ctx, int value);

// Every picture setting back to its default (conf.ini written once), every
// preset deleted, every setting applied again; 0.
int cam_factory_default(cam_context* ctx);
// The same with the speed, lens, language and interface settings too; 0.
int cam_factory_default_advanced(cam_context* ctx);
