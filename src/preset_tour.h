// Preset tour and countdown.  The tour calls the set presets of the range
// first..last one after the other, each held for the dwell, until something
// stops it: on a 1 s toolkit timer of the camera application, or, with
// action-driven motion, as the action system's cruise scan.  A resume rule,
// run by the action poll every 40 ms, restarts the tour after a quiet
// period.  The countdown blinks the status LED once a second for the
// requested seconds and offers presets 80 (start) and 81 (end) to the host.
//
// Everything runs on "ui_menu": the timers are created by the camera
// application and fire there.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"

struct ui_timer;

// Creates the tour timer (1 s, periodic, not started) when the calling
// thread has an application; tour idle.  0.
int cam_preset_tour_init(cam_context* ctx);
// Stops and destroys the tour timer.  0.
int cam_preset_tour_exit(cam_context* ctx);
// -1 unless the state is normal; else starts the tour, 0.
int cam_preset_tour_start(cam_context* ctx);
// Stops a running tour (the cruise scan with action-driven motion); 0.
int cam_preset_tour_stop(cam_context* ctx);
// One step of the timer tour (the tour timer's callback; arg the context).
void cam_preset_tour_step(ui_timer* timer, void* arg);
// The resume rule.
void cam_preset_tour_resume(void);

// The countdown timer (1 s, periodic, not started); exit destroys it.  0.
int cam_countdown_timer_init(cam_context* ctx);
int cam_countdown_timer_exit(cam_context* ctx);
// Message 130: -1 unless the state is normal; counts seconds (low byte) from
// now, offering preset 80 to the host.  0.
int cam_countdown_start(cam_context* ctx, int32_t seconds);
// One second of the countdown (the timer's callback; arg the context).
void cam_countdown_tick(ui_timer* timer, void* arg);

// Keypad functions accepted without effect: 0.
int cam_scan_start(cam_context* ctx, int scan);
int cam_cruise_start(cam_context* ctx);
int cam_area_scan_start(cam_context* ctx);
