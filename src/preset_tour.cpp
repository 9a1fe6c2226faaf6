// Preset tour and countdown (preset_tour.h).
#include "src/preset_tour.h"

#include "src/cam_action.h"
#include "src/cam_preset.h"
#include "src/gpio_pin.h"
#include "src/motion_target.h"
#include "src/option.h"
#include "src/cam_inquiry.h"
#include "src/pt_motor.h"
#include "ui/ui_tick.h"
#include "ui/ui_timer.h"
#include "src/cam_lens.h"

namespace {

const uint32_t kOneSecond = UI_TICKS_PER_SECOND;

bool Normal(cam_context* ctx) { return ctx->state.load() == CAM_STATE_NORMAL; }

// The resume rule's conditions, the host read last (it fails on this
// camera's host and would be asked every 40 ms otherwise).
bool ResumeEligible(cam_context* ctx) {
  if (!Normal(ctx) || ctx->idle_tour_seconds == 0 || !ctx->idle_tour_armed || ctx->tour_running) return false;
  if (pt_setting(ctx, CAM_ITEM_PAN_TILT_STOP) != 0) return false;
  int moving = 0;
  if (cam_get_zoom_moving(ctx, &moving) != 0) moving = 0;
  return moving == 0;
}

}  // namespace

int cam_preset_tour_init(cam_context* ctx) {
  ctx->tour_running = 0;
  ctx->tour_index = ctx->tour_first;
  if (ctx->tour_timer == nullptr) {
    ctx->tour_timer = ui_timer_create(kOneSecond, UI_KTIMER_PERIODIC, cam_preset_tour_step, ctx);
  }
  return 0;
}

int cam_preset_tour_exit(cam_context* ctx) {
  if (ctx->tour_timer != nullptr) {
    ui_timer_stop(ctx->tour_timer);
    ui_timer_destroy(ctx->tour_timer);
    ctx->tour_timer = nullptr;
  }
  return 0;
}

int cam_preset_tour_start(cam_context* ctx) {
  // Step 1.
  if (!Normal(ctx)) return -1;
  // Step 2: the dwell of the setting (3 to 30 s), when asked for.
  option_item* parking = ctx->tour_dwell_from_setting ? cam_item(ctx, CAM_ITEM_CRUISE_PARKING_TIME) : nullptr;
  if (parking != nullptr) ctx->tour_dwell = static_cast<uint8_t>(option_item_get_value(parking));
  // Step 3: the cruise scan sets the touring flag itself when it starts.
  if (ctx->cfg_action_motion) {
    int32_t pan, tilt;
    cam_preset_speeds(ctx, 1, &pan, &tilt);
    cam_cruise_scan_start(ctx->tour_first, ctx->tour_last, ctx->tour_dwell, pan, tilt, 8, 1, nullptr);
    return 0;
  }
  // Step 4: the first step at once, then one per dwell.
  ctx->tour_running = 1;
  ctx->tour_index = ctx->tour_first;
  if (ctx->tour_timer != nullptr) {
    cam_preset_tour_step(ctx->tour_timer, ctx);
    ui_timer_set_period(ctx->tour_timer, static_cast<uint32_t>(ui_ms_to_ticks(ctx->tour_dwell * 1000)));
    ui_timer_start(ctx->tour_timer);
  }
  return 0;
}

int cam_preset_tour_stop(cam_context* ctx) {
  if (!ctx->tour_running) return 0;
  ctx->tour_running = 0;
  if (ctx->cfg_action_motion) {
    cam_cruise_scan_stop();
  } else if (ctx->tour_timer != nullptr) {
    ui_timer_stop(ctx->tour_timer);
  }
  return 0;
}

void cam_preset_tour_step(ui_timer*, void* arg) {
  cam_context* ctx = static_cast<cam_context*>(arg);
  // Step 1.
  if (ctx->tour_running != 1) return;
  // Steps 2 and 3: unset presets are skipped; none up to the last one makes
  // this step idle and the next one start again from the first.
  int first = ctx->tour_first, last = ctx->tour_last;
  for (int n = ctx->tour_index; n <= last; ++n) {
    if (cam_preset_is_set(ctx, n) != 0) continue;
    // Step 4.
    cam_preset_goto(ctx, n);
    ctx->tour_index = static_cast<uint8_t>(n >= last ? first : n + 1);
    return;
  }
  ctx->tour_index = static_cast<uint8_t>(first);
}

void cam_preset_tour_resume(void) {
  cam_context* ctx = cam_get_context();
  uint32_t now = ui_get_ticks();
  bool eligible = ResumeEligible(ctx);
  if (eligible) {
    // Step 2: still quiet for less than the delay.
    if (now - ctx->last_activity < static_cast<uint32_t>(ctx->idle_tour_seconds) * kOneSecond) return;
    // Step 3.
    if (ctx->idle_cruise_enable) {
      cam_cruise_scan_start(ctx->tour_first, ctx->tour_last, ctx->tour_dwell, ctx->idle_cruise_param[0],
                            ctx->idle_cruise_param[1], ctx->idle_cruise_param[2], 0, nullptr);
    } else {
      cam_preset_tour_start(ctx);
    }
  }
  // Step 4.
  ctx->last_activity = now;
}

int cam_countdown_timer_init(cam_context* ctx) {
  if (ctx->countdown_timer == nullptr) {
    ctx->countdown_timer = ui_timer_create(kOneSecond, UI_KTIMER_PERIODIC, cam_countdown_tick, ctx);
  }
  return 0;
}

int cam_countdown_timer_exit(cam_context* ctx) {
  if (ctx->countdown_timer != nullptr) {
    ui_timer_destroy(ctx->countdown_timer);
    ctx->countdown_timer = nullptr;
  }
  return 0;
}

int cam_countdown_start(cam_context* ctx, int32_t seconds) {
  if (!Normal(ctx)) return -1;
  ctx->countdown_count = 0;
  ctx->countdown_limit = static_cast<uint8_t>(seconds & 0xFF);
  if (ctx->countdown_timer != nullptr) ui_timer_start(ctx->countdown_timer);
  cam_preset_offer_host(ctx, 80, CAM_PRESET_OP_CALL);
  return 0;
}

void cam_countdown_tick(ui_timer* timer, void* arg) {
  cam_context* ctx = static_cast<cam_context*>(arg);
  led_blink(500, 1);
  ctx->countdown_count++;
  // Reached at or past the limit, so that a limit of 0 ends at the first tick.
  if (ctx->countdown_count >= ctx->countdown_limit) {
    cam_preset_offer_host(ctx, 81, CAM_PRESET_OP_CALL);
    if (timer != nullptr) ui_timer_stop(timer);
  }
}

int cam_scan_start(cam_context*, int) { return 0; }
int cam_cruise_start(cam_context*) { return 0; }
int cam_area_scan_start(cam_context*) { return 0; }
