// The menu view (menu_view.h).
#include "menu/menu_view.h"

#include <stdio.h>
#include <string.h>

#include "menu/menu_keys.h"
#include "menu/menu_pages.h"
#include "menu/menu_rows.h"
#include "menu/menu_window.h"
#include "menu/osd_overlay.h"
#include "src/cam_items.h"
#include "src/cam_lens.h"
#include "src/cam_item_access.h"
#include "src/kbd.h"
#include "src/option.h"
#include "src/pt_drive.h"
#include "src/pt_motor.h"
#include "ui/ui_init.h"
#include "ui/ui_log.h"
#include "ui/ui_win.h"

namespace {

// With the 100 ms view timer, ten busy passes give one position push a second.
constexpr int kPushPasses = 10;  // position pushes once a second while moving

option_item* Item(cam_context* ctx, int index) { return cam_item(ctx, index); }
// A missing item reads as -1, so tests such as == 1 come out false for it.
int Value(cam_context* ctx, int index) {
  option_item* item = Item(ctx, index);
  return item != nullptr ? option_item_get_value(item) : -1;
}

// Pan TilT Pos := pan << 16 | tilt (whole units, as 16-bit halves), applied.
void PushPosition(cam_context* ctx) {
  int32_t pan = 0, tilt = 0;
  cam_get_pt_position(ctx, &pan, &tilt, 1);
  // Each half keeps only its low 16 bits: pan -5 and tilt 3 give 0xFFFB << 16 | 0x0003 =
  // 0xFFFB0003.
  uint32_t word = static_cast<uint32_t>(static_cast<uint16_t>(pan)) << 16 | static_cast<uint16_t>(tilt);
  option_item* item = Item(ctx, CAM_ITEM_PAN_TILT_POS);
  if (item == nullptr) return;
  // The word of a position left of the centre is a negative int32, which
  // the item's range does not hold: it is stored as it is.
  item->current = static_cast<int32_t>(word);
  option_item_apply(item);
}

// Calls of these presets show no OSD message; the FormatPreset subset also rearms the position
// line.
bool SpecialCall(int preset) { return preset == 93 || preset == 96 || (preset >= 99 && preset <= 103) || (preset >= 105 && preset <= 108); }
bool FormatPreset(int preset) { return (preset >= 99 && preset <= 103) || (preset >= 105 && preset <= 108); }

}  // namespace

int menu_view_enter(void) {
  cam_context* ctx = cam_get_context();
  // A second enter is a no-op, so the window is never created twice.
  if (ctx->state.load() == CAM_STATE_MENU) return 0;
  ctx->state = CAM_STATE_MENU;
  ctx->menu_page = MENU_PAGE_MAIN;
  ctx->menu_row = 1;
  kbd_state_reset(kbd_get_state());
  ui_rect screen;
  ui_get_screen_rect(&screen);
  ui_rect_inflate(&screen, -16);
  ui_rect r;
  // 28 columns by 14 rows of the menu font plus 56 pixels, centred in the screen inset by 16 on
  // each side; a 12x24 font gives 336 by 392.
  ui_rect_init(&r, 0, 0, 28 * ctx->font_width, 14 * ctx->font_height + 56);
  ui_rect_align(&screen, &r, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER);
  ctx->menu_win = menu_window_create(ctx->app_win, &r, ctx->menu_font);
  osd_hide_position();
  osd_clear_message();
  // Drawn here because the window's paint handler draws nothing.
  menu_page_repaint(MENU_PAGE_MAIN, 1);
  UI_LOG_INFO("menu_view_enter!\n");
  return 0;
}

int menu_view_exit(void) {
  cam_context* ctx = cam_get_context();
  if (ctx->state.load() == CAM_STATE_NORMAL) return 0;
  ctx->state = CAM_STATE_NORMAL;
  kbd_state_reset(kbd_get_state());
  // Whatever closed the menu, the next open starts from the applied values.
  menu_revert_staged();
  menu_window_destroy(ctx->menu_win);
  ctx->menu_win = nullptr;
  // The position line comes back only when Display Info is 1.
  if (Value(ctx, CAM_ITEM_DISPLAY_INFO) == 1) osd_show_position();
  UI_LOG_INFO("menu_view_exit!\n");
  return 0;
}

int demo_menu_win_event_handler(ui_object* win, ui_event* event, void* extra) {
  if (event->code == UI_EVENT_PAINT) return 0;
  return ui_win_event_handler(win, event, extra);
}

void menu_view_timeout(ui_timer*, void*) {
  cam_context* ctx = cam_get_context();
  // Steps 1 to 4: motion and position items for the host.
  option_item* stop = Item(ctx, CAM_ITEM_PAN_TILT_STOP);
  if (stop != nullptr) {
    // Taken before the update, so the pass on which motion stops (before nonzero, busy 0) still
    // pushes the final position once.
    int before = option_item_get_value(stop);
    int busy = pt_motor_get_busy();
    option_item_set_value(stop, busy);
    if (busy != 0) {
      // view_rounds is reset only after a push, so a count left from an earlier motion carries
      // into the next one.
      if (++ctx->view_rounds >= kPushPasses) {
        PushPosition(ctx);
        ctx->view_rounds = 0;
      }
    } else if (before != 0) {
      PushPosition(ctx);
    }
    // Applied only when option_item_is_changed reports a difference, not on every pass.
    if (option_item_is_changed(stop)) option_item_apply(stop);
  }
  // Step 5: the OSD position line and the message line's time-out, with the
  // menu closed.
  if (ctx->state.load() != CAM_STATE_NORMAL) return;
  // 0xFF bytes make each stored int32 -1; zoom is widened from uint16 and can never be -1, so the
  // next pass always differs and redraws. This pass returns because osd_show_position draws
  // nothing while first_round is 0.
  if (ctx->first_round == 0) {
    memset(ctx->last_shown, 0xFF, sizeof(ctx->last_shown));
    ctx->first_round = 1;
    return;
  }
  if (Value(ctx, CAM_ITEM_DISPLAY_INFO) != 1) return;
  int32_t pan = 0, tilt = 0;
  uint16_t zoom = 0;
  cam_get_pt_position(ctx, &pan, &tilt, 100);
  cam_get_zoom_position(ctx, &zoom);
  ctx->pan_pos = pan;
  ctx->tilt_pos = tilt;
  ctx->zoom_pos = zoom;
  int32_t now[3] = {pan, tilt, static_cast<int32_t>(zoom)};
  static_assert(sizeof(now) == sizeof(ctx->last_shown), "three positions");
  if (memcmp(now, ctx->last_shown, sizeof(now)) != 0) {
    osd_show_position();
    memcpy(ctx->last_shown, now, sizeof(now));
  }
  // osd_show_message sets duration * 20; a duration of 3 gives 60 passes, about 6 s, counted only
  // while the menu is closed and Display Info is 1.
  if (ctx->msg_countdown != 0 && --ctx->msg_countdown == 0) osd_clear_message();
}

void menu_on_preset_report(cam_context* ctx, const cam_msg* msg) {
  if (ctx->state.load() != CAM_STATE_NORMAL) return;
  int preset = msg->payload[0];
  // Signed, so 0 and any negative op take the clear branch.
  int8_t op = static_cast<int8_t>(msg->payload[1]);
  bool info = Value(ctx, CAM_ITEM_DISPLAY_INFO) == 1;
  if (op == 1) {
    if (info) osd_show_message(3, "PRESET %03d SET", preset);
  } else if (op < 1) {
    if (info) osd_show_message(3, "PRESET %03d CLEAR", preset);
  } else if (op == 2) {
    // Rearming comes before the special-call return, so format presets reset the position line
    // even though they show no message.
    if (FormatPreset(preset)) ctx->first_round = 0;
    if (SpecialCall(preset)) return;
    if (info) osd_show_message(3, msg->payload[2] ? "PRESET %03d NOT SET" : "PRESET %03d CALL", preset);
  } else if (op == 66) {
    if (FormatPreset(preset) && info) osd_hide_position();
  } else {
    printf("ERROR: UNKNOW PRESET OPS!\n");
  }
}

void menu_reapply_mirror(cam_context* ctx, const cam_msg* msg) {
  if (msg->payload[1] == 1) option_item_apply(Item(ctx, CAM_ITEM_MIRROR_MODE));
}

int menu_item_set_by_msg(cam_context* ctx, const cam_msg* msg) {
  const cam_item_payload* p = cam_msg_payload<cam_item_payload>(msg);
  option_item* item = option_item_find(&ctx->options, static_cast<uint32_t>(p->id));
  if (item == nullptr) {
    UI_LOG_INFO("error: no mach item id = [%d]!\n", p->id);
    return 0;
  }
  // The sync error is only logged; the OSD handling below runs regardless and the function returns
  // 0.
  int err = option_item_sync_value(item, p->value);
  UI_LOG_INFO("cam: msg [%03d]%s: %s, err = %d\n", p->id, item->name, option_item_get_text(item), err);
  int state = ctx->state.load();
  if (state == CAM_STATE_NORMAL) {
    switch (p->id) {
      case 15:  // Display Info
      case 0:   // Power Mode
        // Power Mode rearms the position line on any nonzero value, Display Info only on 1;
        // Display Info 2 or Power Mode 0 hides both OSD lines.
        if (p->value != 0 && (p->id == 0 || p->value == 1)) {
          ctx->first_round = 0;
        } else {
          osd_hide_position();
          osd_clear_message();
        }
        break;
      case 37: {  // Expsosure Comp Level: compensation is on
        option_item* mode = Item(ctx, CAM_ITEM_EXPSOSURE_COMP_MODE);
        // Set only, not applied here.
        if (mode != nullptr) option_item_set_value(mode, 1);
        break;
      }
      default:
        // Other settings echo "name:text" for 3 units.
        if (Value(ctx, CAM_ITEM_DISPLAY_INFO) == 1) osd_show_message(3, "%s:%s", item->name, option_item_get_text(item));
        break;
    }
  } else if (state == CAM_STATE_MENU && p->id == 0 && Value(ctx, CAM_ITEM_POWER_MODE) == 0) {
    cam_set_menu_mode(ctx, 0);
    osd_hide_position();
  }
  return 0;
}

void cam_view_message(cam_context* ctx, cam_msg* msg) {
  switch (msg->code) {
    case CAM_MSG_PRESET_REPORT: menu_on_preset_report(ctx, msg); break;
    case CAM_MSG_VIDEO_FORMAT_CHANGE: menu_reapply_mirror(ctx, msg); break;
    case CAM_MSG_SETTING_CHANGED: menu_item_set_by_msg(ctx, msg); break;
    default: break;
  }
}
