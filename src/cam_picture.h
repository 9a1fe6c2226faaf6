// Picture handlers: white balance with its one-push calibration and manual
// gains, the exposure modes with their manual parameters, exposure and
// backlight compensation, sharpness, saturation, hue, wide dynamic range,
// mirror and freeze.  Each sets and applies a setting of the catalogue (the
// register operations pass it to the host) and saves it to conf.ini when it
// changed; the exposure and white-balance modes also keep the settings that
// depend on them consistent on the camera.  Everything runs on "ui_menu": the
// message switch calls the handlers for messages 36..80 and inquiries
// 142..162, the menu, keypad and item access call some directly, and the
// service start re-runs the two mode handlers.
//
// Results: 0 on success; -1 when the exposure or white-balance mode does not
// allow the parameter, or when the setting refuses the value; else the
// host's error of the apply.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"

// The camera application thread's wait during a one-push calibration (ms);
// tests shorten it.
extern int32_t g_cam_one_push_wait_ms;

// White balance (36, 37) and the manual gains (38..45).
int cam_set_wb_mode(cam_context* ctx, int mode);
int cam_wb_one_push_trigger(cam_context* ctx);
// The trigger in two halves, for a caller that waits the calibration time
// itself (the menu, on a timer): begin holds the trigger (-1 unless in ONE
// PUSH), finish releases it and stores the calibration.
int cam_wb_one_push_begin(cam_context* ctx);
int cam_wb_one_push_finish(cam_context* ctx);
int cam_set_red_gain(cam_context* ctx, int value);
int cam_red_gain_up(cam_context* ctx);
int cam_red_gain_down(cam_context* ctx);
int cam_red_gain_reset(cam_context* ctx);
int cam_set_blue_gain(cam_context* ctx, int value);
int cam_blue_gain_up(cam_context* ctx);
int cam_blue_gain_down(cam_context* ctx);
int cam_blue_gain_reset(cam_context* ctx);

// Exposure mode (46) and its parameters (50..65).
int cam_set_exposure_mode(cam_context* ctx, int mode);
int cam_set_shutter(cam_context* ctx, int value);
int cam_shutter_up(cam_context* ctx);
int cam_shutter_down(cam_context* ctx);
int cam_shutter_reset(cam_context* ctx);
int cam_set_iris(cam_context* ctx, int value);
int cam_iris_up(cam_context* ctx);
int cam_iris_down(cam_context* ctx);
int cam_iris_reset(cam_context* ctx);
int cam_set_gain(cam_context* ctx, int value);
int cam_gain_up(cam_context* ctx);
int cam_gain_down(cam_context* ctx);
int cam_gain_reset(cam_context* ctx);
int cam_set_bright(cam_context* ctx, int value);
int cam_bright_up(cam_context* ctx);
int cam_bright_down(cam_context* ctx);
int cam_bright_reset(cam_context* ctx);

// Exposure compensation (66..70) and backlight compensation (71; the keypad
// toggles it).
int cam_set_exposure_comp_mode(cam_context* ctx, int on);
int cam_set_exposure_comp_level(cam_context* ctx, int level);
int cam_exposure_comp_up(cam_context* ctx);
int cam_exposure_comp_down(cam_context* ctx);
int cam_exposure_comp_reset(cam_context* ctx);
int cam_set_blc_mode(cam_context* ctx, int on);
int cam_toggle_blc_mode(cam_context* ctx);

// Sharpness (72..75), saturation, hue, wide dynamic, mirror, freeze (76..80).
int cam_set_sharpness(cam_context* ctx, int value);
int cam_sharpness_up(cam_context* ctx);
int cam_sharpness_down(cam_context* ctx);
int cam_sharpness_reset(cam_context* ctx);
int cam_set_saturation(cam_context* ctx, int value);
int cam_set_hue(cam_context* ctx, int value);
int cam_set_wide_dynamic(cam_context* ctx, int value);
int cam_set_mirror_mode(cam_context* ctx, int on);
int cam_set_freeze_mode(cam_context* ctx, int on);  // not saved

// The image-tuning mode of the menu: the camera has no tuning settings, so
// it answers -1.
int cam_set_image_tune_mode(cam_context* ctx, int mode);

// Inquiries 142..160 and 162: the setting's value as the answer byte, 0 or
// -1 (Iris offered by no lens).
int cam_get_wb_mode(cam_context* ctx, uint8_t* value);
int cam_get_red_gain(cam_context* ctx, uint8_t* value);
int cam_get_blue_gain(cam_context* ctx, uint8_t* value);
int cam_get_exposure_mode(cam_context* ctx, uint8_t* value);
int cam_get_shutter(cam_context* ctx, uint8_t* value);
int cam_get_iris(cam_context* ctx, uint8_t* value);
int cam_get_gain(cam_context* ctx, uint8_t* value);
int cam_get_bright(cam_context* ctx, uint8_t* value);
int cam_get_exposure_comp_mode(cam_context* ctx, uint8_t* value);
int cam_get_exposure_comp_level(cam_context* ctx, uint8_t* value);
int cam_get_blc_mode(cam_context* ctx, uint8_t* value);
int cam_get_sharpness(cam_context* ctx, uint8_t* value);
int cam_get_saturation(cam_context* ctx, uint8_t* value);
int cam_get_hue(cam_context* ctx, uint8_t* value);
int cam_get_wide_dynamic(cam_context* ctx, uint8_t* value);
int cam_get_mirror_mode(cam_context* ctx, uint8_t* value);
int cam_get_freeze_mode(cam_context* ctx, uint8_t* value);
int cam_get_effect_mode(cam_context* ctx, uint8_t* value);
