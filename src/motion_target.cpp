// Motion targets (motion_target.h): the operations of each target type,
// their setups and the start functions.
#include "src/motion_target.h"

#include <unistd.h>

#include "menu/osd_overlay.h"
#include "platform/host/ptz_root.h"
#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_preset.h"
#include "src/option.h"
#include "src/cam_inquiry.h"
#include "src/pt_motor.h"
#include "ui/ui_log.h"
#include "ui/ui_tick.h"
#include "src/cam_lens.h"
#include "src/cam_picture.h"

namespace {

// Each call fetches the context again, so the helpers below need no context argument.
cam_context* Ctx() { return cam_get_context(); }
int32_t Setting(int index) { return pt_setting(Ctx(), index); }

// Lens speeds are kept in 1..8: for example 0 becomes 1 and 12 becomes 8.
int ClampSpeed(int speed) { return speed < 1 ? 1 : (speed > 8 ? 8 : speed); }

// True when the marker file at the path PtzPath builds exists; it is checked on every call, so
// creating or removing the file takes effect without a restart.
bool MarkerExists() { return access(PtzPath("/ipc/CONFIG_CUSTOM_VELMOR").c_str(), F_OK) == 0; }

void LogStep(const char* name, const char* step) { UI_LOG_VERBOSE("cam: target %s %s\n", name, step); }

// A lens reading that fails counts as not moving, so a camera module that
// does not report never blocks completion.
bool ZoomMoving() {
  int moving = 0;
  return cam_get_zoom_moving(Ctx(), &moving) == 0 && moving != 0;
}
bool FocusMoving() {
  int moving = 0;
  return cam_get_focus_moving(Ctx(), &moving) == 0 && moving != 0;
}

// Single axis.
int AxisStartup(cam_action* a) {
  // The cast relies on the action header being the first member of the axis target, so the same
  // pointer serves as both.
  cam_target_axis* t = reinterpret_cast<cam_target_axis*>(a);
  LogStep(t->axis != nullptr ? t->axis->name : "", "startup...");
  // Only a standalone axis target with autofocus set changes the focus mode; the pan/tilt setup
  // passes 0 here, so its two axes never do.
  if (t->autofocus) cam_set_focus_mode(Ctx(), 1);
  step_axis_move_to(t->axis, t->target, &t->speed);
  return 0;
}
int AxisAbort(cam_action* a, cam_action* by) {
  cam_target_axis* t = reinterpret_cast<cam_target_axis*>(a);
  LogStep(t->axis != nullptr ? t->axis->name : "", "abort!");
  // A command that takes this axis over drives it itself.
  if (by == nullptr || (by->abort_mask & a->group) == 0) step_axis_stop(t->axis);
  return 0;
}
int AxisComplete(cam_action* a) {
  cam_target_axis* t = reinterpret_cast<cam_target_axis*>(a);
  LogStep(t->axis != nullptr ? t->axis->name : "", "complete!");
  return 0;
}
int AxisPoll(cam_action* a) {
  // An axis counts as arrived as soon as its motor has stopped, whether it reached the target or
  // was stopped early.
  return step_axis_is_stopped(reinterpret_cast<cam_target_axis*>(a)->axis) ? CAM_TARGET_ARRIVED : CAM_TARGET_RUNNING;
}
const cam_target_ops _target_axis = {AxisStartup, AxisAbort, AxisComplete, AxisPoll};

// Both arrived -> arrived.
int Both(int a, int b) { return a == CAM_TARGET_ARRIVED && b == CAM_TARGET_ARRIVED ? CAM_TARGET_ARRIVED : CAM_TARGET_RUNNING; }

// Pan/tilt.
int PtStartup(cam_action* a) {
  cam_target_pt* t = reinterpret_cast<cam_target_pt*>(a);
  LogStep("pt", "startup...");
  // The focus mode is set once for the pair, before either axis starts.
  if (t->autofocus) cam_set_focus_mode(Ctx(), 1);
  AxisStartup(&t->pan.head);
  AxisStartup(&t->tilt.head);
  return 0;
}
int PtAbort(cam_action* a, cam_action* by) {
  cam_target_pt* t = reinterpret_cast<cam_target_pt*>(a);
  LogStep("pt", "abort!");
  AxisAbort(&t->pan.head, by);
  AxisAbort(&t->tilt.head, by);
  return 0;
}
int PtComplete(cam_action* a) {
  cam_target_pt* t = reinterpret_cast<cam_target_pt*>(a);
  LogStep("pt", "complete!");
  AxisComplete(&t->pan.head);
  AxisComplete(&t->tilt.head);
  return 0;
}
int PtPoll(cam_action* a) {
  cam_target_pt* t = reinterpret_cast<cam_target_pt*>(a);
  // Both axis polls run on every call, so the result is arrived only once each axis has stopped.
  return Both(AxisPoll(&t->pan.head), AxisPoll(&t->tilt.head));
}
const cam_target_ops _target_pt = {PtStartup, PtAbort, PtComplete, PtPoll};

// Zoom.
int ZoomStartup(cam_action* a) {
  cam_target_zoom* t = reinterpret_cast<cam_target_zoom*>(a);
  LogStep("zoom", "startup...");
  if (t->autofocus) cam_set_focus_mode(Ctx(), 1);
  // The result of the lens call becomes the startup result, which a caller such as CruiseSelect
  // uses to skip a target that failed to start.
  return cam_zoom_goto(Ctx(), t->zoom.position, t->zoom.speed);
}
// Only a log line: no lens stop command is sent here.
int ZoomAbort(cam_action*, cam_action*) {
  LogStep("zoom", "abort!");
  return 0;
}
int ZoomComplete(cam_action*) {
  LogStep("zoom", "complete!");
  return 0;
}
int ZoomPoll(cam_action*) { return ZoomMoving() ? CAM_TARGET_RUNNING : CAM_TARGET_ARRIVED; }
const cam_target_ops _target_zoom = {ZoomStartup, ZoomAbort, ZoomComplete, ZoomPoll};

// Focus.
int FocusStartup(cam_action* a) {
  cam_target_focus* t = reinterpret_cast<cam_target_focus*>(a);
  LogStep("focus", "startup...");
  // Focus mode 0 is set before the position is sent, so the lens accepts the position.
  cam_set_focus_mode(Ctx(), 0);
  return cam_focus_set_position(Ctx(), t->focus.position);
}
int FocusAbort(cam_action*, cam_action*) {
  LogStep("focus", "abort!");
  return 0;
}
int FocusComplete(cam_action*) {
  LogStep("focus", "complete!");
  return 0;
}
int FocusPoll(cam_action*) { return FocusMoving() ? CAM_TARGET_RUNNING : CAM_TARGET_ARRIVED; }
const cam_target_ops _target_focus = {FocusStartup, FocusAbort, FocusComplete, FocusPoll};

// Pan/tilt/zoom.
int PtzStartup(cam_action* a) {
  // The pan/tilt startup result is ignored; only the zoom result is returned.
  cam_target_ptz* t = reinterpret_cast<cam_target_ptz*>(a);
  LogStep("ptz", "startup...");
  if (t->autofocus) cam_set_focus_mode(Ctx(), 1);
  PtStartup(&t->pt.head);
  return ZoomStartup(&t->zoom.head);
}
int PtzAbort(cam_action* a, cam_action* by) {
  cam_target_ptz* t = reinterpret_cast<cam_target_ptz*>(a);
  LogStep("ptz", "abort!");
  PtAbort(&t->pt.head, by);
  ZoomAbort(&t->zoom.head, by);
  return 0;
}
int PtzComplete(cam_action* a) {
  cam_target_ptz* t = reinterpret_cast<cam_target_ptz*>(a);
  LogStep("ptz", "complete!");
  PtComplete(&t->pt.head);
  ZoomComplete(&t->zoom.head);
  return 0;
}
int PtzPoll(cam_action* a) {
  cam_target_ptz* t = reinterpret_cast<cam_target_ptz*>(a);
  // Both polls run each time, so zoom and head progress together and the whole move ends only when
  // both are done.
  return Both(PtPoll(&t->pt.head), ZoomPoll(&t->zoom.head));
}
const cam_target_ops _target_ptz = {PtzStartup, PtzAbort, PtzComplete, PtzPoll};

// Zoom-focus.
int ZoomFocusStartup(cam_action* a) {
  cam_target_zoom_focus* t = reinterpret_cast<cam_target_zoom_focus*>(a);
  LogStep("zoom focus", "startup...");
  // Mode 0 sends zoom and focus in one direct command (phase 2); any other mode zooms first with
  // focus mode 1 (phase 1) and leaves focus to the poll.
  if (t->mode != 0) {
    cam_set_focus_mode(Ctx(), 1);
    t->phase = 1;
    return cam_zoom_goto(Ctx(), t->zoom_position, t->zoom_speed);
  }
  cam_set_focus_mode(Ctx(), 0);
  t->phase = 2;
  return cam_zoom_focus_direct(Ctx(), t->zoom_position, t->focus_position);
}
int ZoomFocusAbort(cam_action*, cam_action*) {
  LogStep("zoom focus", "abort!");
  return 0;
}
int ZoomFocusComplete(cam_action*) {
  LogStep("zoom focus", "complete!");
  return 0;
}
// Zoom first; then, unless the mode is zoom only, focus to its position.
int ZoomFocusPoll(cam_action* a) {
  cam_target_zoom_focus* t = reinterpret_cast<cam_target_zoom_focus*>(a);
  // Every phase first waits for the zoom to stop, including the direct phase 2.
  if (ZoomMoving()) return CAM_TARGET_RUNNING;
  if (t->phase == 1) {
    // Mode 2 ends after the zoom and never touches focus; mode 1 switches focus mode to 0 and
    // sends the focus position once, then moves to phase 2.
    if (t->mode == 2) return CAM_TARGET_ARRIVED;
    cam_set_focus_mode(Ctx(), 0);
    cam_focus_set_position(Ctx(), t->focus_position);
    t->phase = 2;
  }
  return FocusMoving() ? CAM_TARGET_RUNNING : CAM_TARGET_ARRIVED;
}
const cam_target_ops _target_zoom_focus = {ZoomFocusStartup, ZoomFocusAbort, ZoomFocusComplete, ZoomFocusPoll};

void ZoomFocusSetup(cam_target_zoom_focus* t, uint16_t zoom, int speed, uint16_t focus, int mode) {
  // Phase 0 marks a target whose startup has not run yet; the startup sets phase 1 or 2.
  t->phase = 0;
  t->mode = static_cast<uint8_t>(mode);
  t->zoom_speed = static_cast<uint8_t>(ClampSpeed(speed));
  t->zoom_position = zoom;
  t->focus_position = focus;
}

// Preset: the head and the lens, with the picture frozen on the way when
// "Preset Freeze" is on.
int PresetStartup(cam_action* a) {
  cam_target_preset* t = reinterpret_cast<cam_target_preset*>(a);
  LogStep("preset", "startup...");
  // Freeze is turned on only when the setting equals 1, but abort and complete always turn it off.
  if (Setting(CAM_ITEM_PRESET_FREEZE) == 1) cam_set_freeze_mode(Ctx(), 1);
  PtStartup(&t->pt.head);
  return ZoomFocusStartup(&t->zoom_focus.head);
}
int PresetAbort(cam_action* a, cam_action* by) {
  cam_target_preset* t = reinterpret_cast<cam_target_preset*>(a);
  LogStep("preset", "abort!");
  PtAbort(&t->pt.head, by);
  ZoomFocusAbort(&t->zoom_focus.head, by);
  cam_set_freeze_mode(Ctx(), 0);
  return 0;
}
int PresetComplete(cam_action* a) {
  cam_target_preset* t = reinterpret_cast<cam_target_preset*>(a);
  LogStep("preset", "complete!");
  PtComplete(&t->pt.head);
  ZoomFocusComplete(&t->zoom_focus.head);
  cam_set_freeze_mode(Ctx(), 0);
  return 0;
}
int PresetPoll(cam_action* a) {
  cam_target_preset* t = reinterpret_cast<cam_target_preset*>(a);
  // The lens poll runs even while the head is still moving, so the zoom-then-focus sequence
  // advances in parallel with pan and tilt.
  return Both(PtPoll(&t->pt.head), ZoomFocusPoll(&t->zoom_focus.head));
}
const cam_target_ops _target_preset = {PresetStartup, PresetAbort, PresetComplete, PresetPoll};

// Cruise scan.
int CruiseStartup(cam_action*) {
  UI_LOG_VERBOSE("cam: curise scan startup...\n");
  return 0;
}
int CruiseAbort(cam_action* a, cam_action* by) {
  cam_target_cruise* t = reinterpret_cast<cam_target_cruise*>(a);
  UI_LOG_VERBOSE("cam: curise scan abort!\n");
  // Only state 2 has a preset move under way; in the dwell of state 3 there is nothing to stop.
  if (t->state == 2) PresetAbort(&t->preset.head, by);
  return 0;
}
int CruiseComplete(cam_action*) {
  UI_LOG_VERBOSE("cam: curise scan complete!\n");
  return 0;
}
// State 1: the next set preset from current on that starts; none up to the
// last ends the cruise when the pass began at the first, else the next
// poll starts again from the first.
int CruiseSelect(cam_target_cruise* t) {
  // Example: first 10, last 12, presets 0b101 (10 and 12 set), current 11: 11 is skipped, 12 is
  // set up and started, and current becomes 12.
  for (int n = t->current; n <= t->last; ++n) {
    if ((t->presets & (1u << (n - t->first))) == 0) continue;
    // A preset that cannot be read or set up is skipped, as is one whose startup fails.
    if (cam_target_preset_setup(&t->preset, n, &t->pan, &t->tilt, t->zoom_speed, t->zoom_focus_mode, t->match) != 0)
      continue;
    if (PresetStartup(&t->preset.head) != 0) continue;
    t->state = 2;
    t->current = static_cast<uint8_t>(n);
    return CAM_TARGET_RUNNING;
  }
  // Reaching this line with current equal to first means a whole pass found nothing to start, so
  // the cruise ends; otherwise current goes back to first for the next poll.
  if (t->current == t->first) return CAM_TARGET_ARRIVED;
  t->current = t->first;
  return CAM_TARGET_RUNNING;
}
int CruisePoll(cam_action* a) {
  cam_target_cruise* t = reinterpret_cast<cam_target_cruise*>(a);
  switch (t->state) {
    case 1:
      return CruiseSelect(t);
    case 2:
      // Until the preset arrives the cruise stays in state 2; on arrival it completes the preset,
      // which also turns freeze off.
      if (PresetPoll(&t->preset.head) != CAM_TARGET_ARRIVED) return CAM_TARGET_RUNNING;
      PresetComplete(&t->preset.head);
      // The deadline is the dwell in seconds converted to ticks; the subtraction in state 3 stays
      // correct across the wrap: with deadline 0xFFFFFFF0, ticks 0x10 give 0x20 (passed), while
      // ticks 0xFFFFFFE0 give 0xFFFFFFF0, above the limit (not yet).
      t->deadline = ui_get_ticks() + static_cast<uint32_t>(ui_ms_to_ticks(static_cast<int>(t->dwell) * 1000));
      t->state = 3;
      // A single byte goes back to the origin of the command only when the marker file exists and
      // the action has an origin.
      if (MarkerExists() && a->has_origin) {
        const uint8_t arrived = 0xAA;
        cam_interface_write(a->reply.origin, &arrived, 1);
      }
      return CAM_TARGET_RUNNING;
    case 3:
      // The deadline has passed (wrap-safe).
      if (ui_get_ticks() - t->deadline <= 0x7FFFFFFEu) {
        // After the last preset the cruise wraps to the first; CruiseSelect then skips presets
        // that are not set.
        t->current = static_cast<uint8_t>(t->current >= t->last ? t->first : t->current + 1);
        t->state = 1;
      }
      return CAM_TARGET_RUNNING;
    default:
      // Any other state, including 0, ends the cruise as arrived.
      return CAM_TARGET_ARRIVED;
  }
}
const cam_target_ops _target_cruise = {CruiseStartup, CruiseAbort, CruiseComplete, CruisePoll};

// The common end of every start function.
int Start(cam_action* a) {
  // When the action system refuses the start the action is freed here, so a caller never frees it
  // twice; -1 from the start functions instead means no action could be allocated or set up, which
  // is what the pre-handler turns into a "not executable" answer.
  if (action_start(a) == 0) return 0;
  action_free(a);
  return CAM_START_REFUSED;
}

int PtzTrigAf() { return Setting(CAM_ITEM_PTZ_TRIG_AF) == 1; }

void ZoomSetup(cam_target_zoom* t, const cam_lens_move* zoom, int autofocus) {
  t->autofocus = static_cast<uint8_t>(autofocus);
  t->zoom.speed = static_cast<uint8_t>(ClampSpeed(zoom->speed));
  t->zoom.position = zoom->position;
}

// The preset speeds of preset targets.
void PresetTriples(cam_speed_triple* pan, cam_speed_triple* tilt) {
  // Acceleration and deceleration both take the preset acceleration setting; the speeds come from
  // the preset speeds for the value 1.
  int32_t acc = Setting(CAM_ITEM_ACC_SPEED_PRESET);
  int32_t p, q;
  cam_preset_speeds(Ctx(), 1, &p, &q);
  *pan = {acc, acc, p};
  *tilt = {acc, acc, q};
}

int PresetStart(int number, const cam_speed_triple& pan, const cam_speed_triple& tilt, const cam_msg* origin) {
  // The value 15 combines the pan/tilt 3 and the zoom-focus 12 used for the nested actions.
  cam_action* a = action_new(CAM_KIND_PRESET, 15, &_target_preset, origin);
  if (a == nullptr) return -1;
  cam_target_preset* t = reinterpret_cast<cam_target_preset*>(a);
  // Zoom speed 8, zoom-focus mode 0 (direct zoom and focus unless the preset itself asks for zoom
  // only) and matched pan/tilt speeds.
  if (cam_target_preset_setup(t, number, &pan, &tilt, 8, 0, 1) != 0) {
    action_free(a);
    return -1;
  }
  return Start(a);
}

}  // namespace

void cam_target_axis_setup(cam_target_axis* t, step_axis* axis, const cam_speed_triple* speed, int64_t target,
                           int autofocus) {
  t->axis = axis;
  t->autofocus = static_cast<uint8_t>(autofocus);
  // The target is clamped to the axis range before it is stored, so the motor is never sent beyond
  // its limits.
  t->target = step_axis_clamp_position(axis, target);
  // Acceleration and deceleration are narrowed to 16 bits, so values above 65535 wrap.
  t->speed.acc = static_cast<uint16_t>(speed->acc);
  t->speed.dec = static_cast<uint16_t>(speed->dec);
  t->speed.speed = static_cast<uint32_t>(step_axis_speed_to_steps(axis, speed->speed, 10));
}

void cam_target_pt_setup(cam_target_pt* t, const cam_speed_triple* pan, const cam_speed_triple* tilt,
                         int64_t pan_target, int64_t tilt_target, int autofocus, int match) {
  // The triples are copied, so matching the speeds never changes the caller's values.
  cam_speed_triple p = *pan, q = *tilt;
  step_axis* panAxis = pt_motor_axis(PT_AXIS_PAN);
  step_axis* tiltAxis = pt_motor_axis(PT_AXIS_TILT);
  // Matching works on clamped positions, so the speeds are matched on distances the axes can
  // actually travel; the axis setup clamps again with the same result.
  if (match) {
    pan_target = step_axis_clamp_position(panAxis, pan_target);
    tilt_target = step_axis_clamp_position(tiltAxis, tilt_target);
    pt_motor_match_speeds(pan_target, &p.speed, tilt_target, &q.speed);
  }
  t->autofocus = static_cast<uint8_t>(autofocus);
  t->match = static_cast<uint8_t>(match);
  // Pan and tilt take the values 1 and 2, which together make the 3 given to the pan/tilt action.
  action_init(&t->pan.head, CAM_KIND_PAN, 1, &_target_axis, nullptr);
  action_init(&t->tilt.head, CAM_KIND_TILT, 2, &_target_axis, nullptr);
  cam_target_axis_setup(&t->pan, panAxis, &p, pan_target, 0);
  cam_target_axis_setup(&t->tilt, tiltAxis, &q, tilt_target, 0);
}

int cam_target_preset_setup(cam_target_preset* t, int number, const cam_speed_triple* pan,
                            const cam_speed_triple* tilt, int zoom_speed, int mode, int match) {
  cam_context* ctx = Ctx();
  cam_preset p;
  int found = cam_preset_read(ctx, number, &p);
  // The preset number is shown only in the normal state with the info display on, and is shown
  // even when the preset is missing, with that outcome passed along.
  if (ctx->state.load() == CAM_STATE_NORMAL && Setting(CAM_ITEM_DISPLAY_INFO) == 1)
    osd_show_preset_call(number, found != 0);
  if (found != 0) {
    UI_LOG_INFO("cam: preset %03d not set\n", number);
    return -1;
  }
  UI_LOG_INFO("cam: preset %03d read\n", number);
  UI_LOG_INFO("mode = %d\n", p.mode);
  UI_LOG_INFO("xpos = %x\n", static_cast<unsigned>(p.xpos));
  UI_LOG_INFO("ypos = %x\n", static_cast<unsigned>(p.ypos));
  UI_LOG_INFO("zpos = %x\n", p.zpos);
  UI_LOG_INFO("fpos = %x\n", p.fpos);
  action_init(&t->pt.head, CAM_KIND_PT, 3, &_target_pt, nullptr);
  cam_target_pt_setup(&t->pt, pan, tilt, p.xpos, p.ypos, 0, match);
  action_init(&t->zoom_focus.head, CAM_KIND_ZOOM_FOCUS, 12, &_target_zoom_focus, nullptr);
  // Bit 0 of the stored preset mode forces mode 2 (zoom without focus) whatever mode the caller
  // asked for.
  ZoomFocusSetup(&t->zoom_focus, p.zpos, zoom_speed, p.fpos, (p.mode & 1) != 0 ? 2 : mode);
  // The last preset is recorded only after a successful setup.
  ctx->last_preset = static_cast<uint8_t>(number);
  return 0;
}

int cam_cruise_scan_setup(cam_target_cruise* t, int first, int last, int dwell, const cam_speed_triple* pan,
                          const cam_speed_triple* tilt, int zoom_speed, int match) {
  // The set presets are kept as bits in 32 bits, so the range may span at most 32 numbers: first 1
  // and last 32 is allowed, last 33 is refused.
  if (first < 0 || last > 255 || last <= first || last - first > 31) return -1;
  uint32_t presets = 0;
  for (int n = first; n <= last; ++n)
    if (cam_preset_is_set(Ctx(), n) == 0) presets |= 1u << (n - first);
  if (presets == 0) return -1;
  // Only the preset header is set up here; its nested pan/tilt and zoom-focus actions are set up
  // again for each stop by cam_target_preset_setup.
  action_init(&t->preset.head, CAM_KIND_PRESET, 15, &_target_preset, nullptr);
  t->presets = presets;
  t->first = static_cast<uint8_t>(first);
  t->last = static_cast<uint8_t>(last);
  t->current = t->first;
  t->dwell = dwell < 0 ? 0 : static_cast<uint32_t>(dwell);
  // The cruise starts in state 1, so its first poll selects and starts the first preset; the
  // startup itself only logs.
  t->state = 1;
  t->zoom_speed = static_cast<uint8_t>(ClampSpeed(zoom_speed));
  // Mode 1 zooms first and then focuses at each stop, unless the preset forces zoom only.
  t->zoom_focus_mode = 1;
  t->match = static_cast<uint8_t>(match);
  t->pan = *pan;
  t->tilt = *tilt;
  return 0;
}

int cam_target_pt_start(const cam_pt_move_payload* move, const cam_msg* origin) {
  int trig = PtzTrigAf();
  // With the trigger setting on, the action also takes the value 8 used by focus actions, since
  // its startup changes the focus mode.
  cam_action* a = action_new(CAM_KIND_PT, trig ? 3 | 8 : 3, &_target_pt, origin);
  if (a == nullptr) return -1;
  int32_t acc = Setting(CAM_ITEM_ACC_SPEED_TARGET);
  cam_speed_triple pan = {acc, acc, move->pan.speed}, tilt = {acc, acc, move->tilt.speed};
  cam_target_pt_setup(reinterpret_cast<cam_target_pt*>(a), &pan, &tilt, move->pan.position, move->tilt.position,
                      trig, 0);
  return Start(a);
}

int cam_target_zoom_start(const cam_lens_move* zoom, const cam_msg* origin) {
  int trig = PtzTrigAf();
  // A focus move under way joins this zoom move (zoom first, then focus).
  cam_action* focus = action_find_kind(CAM_KIND_FOCUS);
  // A running focus move is merged only when the trigger setting is off; its position is read
  // before it is aborted.
  if (!trig && focus != nullptr) {
    uint16_t position = reinterpret_cast<cam_target_focus*>(focus)->focus.position;
    action_abort(focus, nullptr);
    return cam_target_zoom_focus_start(zoom->position, zoom->speed, position, origin);
  }
  // With the trigger setting on, the zoom takes 12 instead of 4, as it also changes the focus
  // mode.
  cam_action* a = action_new(CAM_KIND_ZOOM, trig ? 12 : 4, &_target_zoom, origin);
  if (a == nullptr) return -1;
  ZoomSetup(reinterpret_cast<cam_target_zoom*>(a), zoom, trig);
  return Start(a);
}

int cam_target_focus_start(const cam_lens_move* focus, const cam_msg* origin) {
  // A zoom move under way joins this focus move.
  cam_action* zoom = action_find_kind(CAM_KIND_ZOOM);
  // Unlike the zoom start, this merge always happens: the running zoom's speed and position are
  // kept, and the combined move uses mode 1.
  if (zoom != nullptr) {
    cam_lens_move z = reinterpret_cast<cam_target_zoom*>(zoom)->zoom;
    action_abort(zoom, nullptr);
    return cam_target_zoom_focus_start(z.position, z.speed, focus->position, origin);
  }
  cam_action* a = action_new(CAM_KIND_FOCUS, 8, &_target_focus, origin);
  if (a == nullptr) return -1;
  cam_target_focus* t = reinterpret_cast<cam_target_focus*>(a);
  t->focus.speed = static_cast<uint8_t>(ClampSpeed(focus->speed));
  t->focus.position = focus->position;
  return Start(a);
}

int cam_target_zoom_focus_start(uint16_t zoom_position, int zoom_speed, uint16_t focus_position,
                                const cam_msg* origin) {
  cam_action* a = action_new(CAM_KIND_ZOOM_FOCUS, 12, &_target_zoom_focus, origin);
  if (a == nullptr) return -1;
  ZoomFocusSetup(reinterpret_cast<cam_target_zoom_focus*>(a), zoom_position, zoom_speed, focus_position, 1);
  return Start(a);
}

int cam_target_ptz_start(const cam_ptz_move_payload* move, const cam_msg* origin) {
  // The kind stays pan/tilt while the value 15 covers head and lens.
  cam_action* a = action_new(CAM_KIND_PT, 15, &_target_ptz, origin);
  if (a == nullptr) return -1;
  cam_target_ptz* t = reinterpret_cast<cam_target_ptz*>(a);
  int32_t acc = Setting(CAM_ITEM_ACC_SPEED_TARGET);
  cam_speed_triple pan = {acc, acc, move->pan.speed}, tilt = {acc, acc, move->tilt.speed};
  // Autofocus 1 makes PtzStartup set focus mode 1 once; the nested pan/tilt and zoom get 0 so they
  // do not set it again.
  t->autofocus = 1;
  action_init(&t->pt.head, CAM_KIND_PT, 3, &_target_pt, nullptr);
  // Speeds are matched here, so pan and tilt of a pan/tilt/zoom move take their speeds from
  // pt_motor_match_speeds.
  cam_target_pt_setup(&t->pt, &pan, &tilt, move->pan.position, move->tilt.position, 0, 1);
  action_init(&t->zoom.head, CAM_KIND_ZOOM, 4, &_target_zoom, nullptr);
  cam_lens_move zoom = {static_cast<uint8_t>(ClampSpeed(move->zoom.speed)), static_cast<uint16_t>(move->zoom.position)};
  ZoomSetup(&t->zoom, &zoom, 0);
  return Start(a);
}

int cam_target_preset_start(int number, const cam_msg* origin) {
  cam_speed_triple pan, tilt;
  PresetTriples(&pan, &tilt);
  return PresetStart(number, pan, tilt, origin);
}

int cam_target_preset_speed_start(const cam_preset_speeds_payload* request, const cam_msg* origin) {
  // The requested speeds are turned into steps by cam_preset_speed against the preset maxima for
  // each axis.
  int32_t acc = Setting(CAM_ITEM_ACC_SPEED_PRESET);
  cam_speed_triple pan = {acc, acc, cam_preset_speed(request->pan_speed, Setting(CAM_ITEM_MAX_SPEED_PRESET_PAN))};
  cam_speed_triple tilt = {acc, acc, cam_preset_speed(request->tilt_speed, Setting(CAM_ITEM_MAX_SPEED_PRESET_TILT))};
  cam_action* a = action_new(CAM_KIND_PRESET, 15, &_target_preset, origin);
  if (a == nullptr) return -1;
  cam_target_preset* t = reinterpret_cast<cam_target_preset*>(a);
  if (cam_target_preset_setup(t, request->preset, &pan, &tilt, ClampSpeed(request->zoom_speed), 0, 1) != 0) {
    action_free(a);
    return -1;
  }
  return Start(a);
}

int cam_cruise_scan_start(int first, int last, int dwell, int32_t pan_speed, int32_t tilt_speed, int zoom_speed,
                          int match, const cam_msg* origin) {
  int32_t acc = Setting(CAM_ITEM_ACC_SPEED_PRESET);
  cam_speed_triple pan = {acc, acc, pan_speed}, tilt = {acc, acc, tilt_speed};
  cam_action* a = action_new(CAM_KIND_CRUISE, 15, &_target_cruise, origin);
  if (a == nullptr) return -1;
  cam_target_cruise* t = reinterpret_cast<cam_target_cruise*>(a);
  if (cam_cruise_scan_setup(t, first, last, dwell, &pan, &tilt, zoom_speed, match) != 0) {
    action_free(a);
    return -1;
  }
  int ret = Start(a);
  // tour_running is set only when the cruise actually started; a refused start returns
  // CAM_START_REFUSED and leaves it unchanged.
  if (ret != 0) return ret;
  Ctx()->tour_running = 1;
  return 0;
}

int cam_cruise_scan_stop(void) {
  // The flag is cleared before the abort, and the abort applies whether or not a cruise is
  // running.
  Ctx()->tour_running = 0;
  action_abort_kind(CAM_KIND_CRUISE);
  return 0;
}

int cam_custom_cruise(cam_context* ctx, cam_msg* msg) {
  // A command returns 0 untouched unless custom cruise is on, the marker file exists and its first
  // byte is 1; then 6 stops and 5 starts the cruise over the context's tour range.
  if (!ctx->custom_cruise || !MarkerExists() || msg->payload[0] != 1) return 0;
  if (msg->payload[1] == 6) return cam_cruise_scan_stop();
  if (msg->payload[1] != 5) return 0;
  cam_speed_triple pan, tilt;
  PresetTriples(&pan, &tilt);
  // The cruise uses the preset speeds and acceleration, zoom speed 8 and matched speeds; its
  // result, 0, -1 or the refusal code, is returned to the caller.
  return cam_cruise_scan_start(ctx->tour_first, ctx->tour_last, ctx->tour_dwell, pan.speed, tilt.speed, 8, 1, msg);
}
