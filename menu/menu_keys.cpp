// Menu key handling (menu_keys.h).  The rows a key acts on are numbered by
// the same function the drawing uses (menu_visible_rows), so the marked row
// is the row a key changes.
#include "menu/menu_keys.h"

#include <stdio.h>

#include "menu/menu_pages.h"
#include "menu/menu_rows.h"
#include "menu/osd_overlay.h"
#include "src/cam_context.h"
#include "src/cam_item_access.h"
#include "src/cam_lens.h"
#include "src/cam_picture.h"
#include "src/cam_preset.h"
#include "src/cam_system_settings.h"
#include "src/gpio_pin.h"
#include "src/kbd.h"
#include "src/preset_tour.h"
#include "src/pt_drive.h"
#include "src/pt_series.h"
#include "src/reserved_presets.h"
#include "ui/ui_log.h"
#include "ui/ui_tick.h"
#include "ui/ui_timer.h"

namespace {

// Digits taken by ENTER, and by CALL, SET and DEL.
constexpr int kValueDigits = 8;
constexpr int kPresetDigits = 3;
// Numbers typed on page 0 that open the hidden pages.
constexpr int kVersionCode = 416;
constexpr int kAdvancedCode = 417;

// A key event counts as a press when the release flag is clear. Every handler below ignores
// releases except menu_direct_key, which uses them to stop the motion a press started.
bool Pressed(const kbd_event* e) { return (e->flags & KBD_FLAG_RELEASE) == 0; }
// The destination field is masked out of the flags and shifted down. menu_key_event_handler
// accepts only keys whose destination is 5 or equals the applied IR address.
int Destination(const kbd_event* e) { return (e->flags & KBD_FLAG_DEST_MASK) >> KBD_FLAG_DEST_SHIFT; }

option_item* Item(cam_context* ctx, int index) { return cam_item(ctx, index); }
// A missing item reads as -1, so a comparison such as Value(...) != 1 treats it as not matching.
// For example, with no IR receive item, menu_key_event_handler drops every key.
int Value(cam_context* ctx, int index) {
  option_item* item = Item(ctx, index);
  return item != nullptr ? option_item_get_value(item) : -1;
}
// Reads the applied value rather than the current one, so a staged but unconfirmed IR address does
// not yet change which keys pass the address filter.
int Applied(cam_context* ctx, int index) {
  option_item* item = Item(ctx, index);
  return item != nullptr ? option_item_get_applied(item) : -1;
}

void Repaint(cam_context* ctx) { menu_page_repaint(ctx->menu_page, ctx->menu_row); }
void MenuOff(cam_context* ctx) { cam_set_menu_mode(ctx, 0); }

// Opens a page at its first row and saves the row of the page being left. Only one row is saved,
// so a later Enter overwrites what an earlier one saved.
void Enter(cam_context* ctx, int page) {
  ctx->menu_prev_row = ctx->menu_row;
  ctx->menu_page = page;
  ctx->menu_row = 1;
  Repaint(ctx);
}

// The caller names the parent page; the row saved by the last Enter becomes the marked row again.
void Back(cam_context* ctx, int page) {
  ctx->menu_page = page;
  ctx->menu_row = ctx->menu_prev_row;
  Repaint(ctx);
}

// A negative count from menu_visible_rows becomes zero rows, which makes Up and Down do nothing.
int RowCount(cam_context* ctx) {
  menu_rows rows;
  int n = menu_visible_rows(ctx, ctx->menu_page, &rows);
  return n < 0 ? 0 : n;
}

// Wraps at the top: with 4 rows, row 1 (or anything below it) goes to 4, and row 3 goes to 2.
void Up(cam_context* ctx, int count) {
  if (count <= 0) return;
  ctx->menu_row = ctx->menu_row <= 1 ? count : ctx->menu_row - 1;
  Repaint(ctx);
}
// Wraps at the bottom: with 4 rows, row 4 (or anything above it) goes to 1, and row 2 goes to 3.
void Down(cam_context* ctx, int count) {
  if (count <= 0) return;
  ctx->menu_row = ctx->menu_row >= count ? 1 : ctx->menu_row + 1;
  Repaint(ctx);
}

// The row selected now, NULL when there is none.
const menu_row* Selected(cam_context* ctx) {
  // The list is static, so whatever menu_row_at returns from it stays usable after return. Each
  // call refills it from the current page, so the previous result is overwritten.
  static thread_local menu_rows rows;
  menu_visible_rows(ctx, ctx->menu_page, &rows);
  return menu_row_at(&rows, ctx->menu_row);
}

// LEFT, RIGHT, ENTER on a setting row: edited (or staged), then repainted.
void EditSelected(cam_context* ctx, kbd_event* e, bool staged_rows) {
  const menu_row* row = Selected(ctx);
  // Only setting rows that carry an item index are edited; rows of any other kind ignore LEFT,
  // RIGHT and ENTER.
  if (row == nullptr || row->kind != MENU_ROW_SETTING || row->item < 0) return;
  option_item* item = Item(ctx, row->item);
  if (item == nullptr) return;
  // With staged_rows set, rows flagged MENU_ROW_STAGED only change their value and wait for SPD to
  // confirm it. Every other row is edited and applied with its follow-up at once.
  if (staged_rows && (row->flags & MENU_ROW_STAGED)) {
    menu_item_stage(e, item);
  } else {
    menu_item_edit(e, item);
  }
  Repaint(ctx);
}

// Shared rules of the pages: UP, DOWN, LEFT, RIGHT, ENTER, BACK, MENU.
// true when the key was one of them.
bool SharedKey(cam_context* ctx, kbd_event* e, int parent) {
  switch (e->code) {
    case KBD_KEY_UP: Up(ctx, RowCount(ctx)); return true;
    case KBD_KEY_DOWN: Down(ctx, RowCount(ctx)); return true;
    case KBD_KEY_LEFT:
    case KBD_KEY_RIGHT:
    case KBD_KEY_ENTER: EditSelected(ctx, e, false); return true;
    case KBD_KEY_BACK: Back(ctx, parent); return true;
    case KBD_KEY_MENU: MenuOff(ctx); return true;
    default: return false;
  }
}

// ---- the one-push sequence of the COLOR page --------------------------------------
// Notice, trigger held for the calibration time, success notice, a second's
// pause, repaint: each step on a UI timer, so "ui_menu" goes on serving its
// queue meanwhile.

enum OnePushStep { kIdle, kCalibrating, kShowingSuccess };
// Only one sequence exists at a time: OnePushStart refuses to start while step is not kIdle.
struct OnePush {
  OnePushStep step = kIdle;
  ui_timer* timer = nullptr;
};
OnePush g_one_push;

// Stops and destroys the timer if there is one, then resets step and timer together. It is also
// called when nothing is running.
void OnePushEnd() {
  if (g_one_push.timer != nullptr) {
    ui_timer_stop(g_one_push.timer);
    ui_timer_destroy(g_one_push.timer);
  }
  g_one_push = {};
}

// The notices of the sequence belong to the COLOR page and are drawn only
// while it is shown.
bool OnColorPage(cam_context* ctx) { return ctx->state.load() == CAM_STATE_MENU && ctx->menu_page == MENU_PAGE_COLOR; }

// Runs twice per sequence. At kCalibrating it finishes the calibration, shows the success notice
// and rearms the same periodic timer for one second. On the next tick it ends the sequence and
// repaints if the menu is still shown.
void OnePushTimer(ui_timer*, void*) {
  cam_context* ctx = cam_get_context();
  if (g_one_push.step == kCalibrating) {
    cam_wb_one_push_finish(ctx);
    if (!OnColorPage(ctx)) {
      // The page was left meanwhile: no notice over another page.
      OnePushEnd();
      return;
    }
    menu_show_one_push_notice(1);
    g_one_push.step = kShowingSuccess;
    // The same periodic timer is reused for the pause instead of making a second one.
    ui_timer_set_period(g_one_push.timer, static_cast<uint32_t>(ui_ms_to_ticks(1000)));
    ui_timer_start(g_one_push.timer);
    return;
  }
  OnePushEnd();
  if (ctx->state.load() == CAM_STATE_MENU) Repaint(ctx);
}

void OnePushStart(cam_context* ctx) {
  if (g_one_push.step != kIdle) return;
  menu_show_one_push_notice(0);
  // A wait that converts to 0 ticks is raised to 1 tick.
  int ticks = ui_ms_to_ticks(g_cam_one_push_wait_ms);
  g_one_push.timer = ui_timer_create(static_cast<uint32_t>(ticks > 0 ? ticks : 1), UI_KTIMER_PERIODIC, OnePushTimer,
                                     nullptr);
  if (g_one_push.timer == nullptr || cam_wb_one_push_begin(ctx) != 0) {
    // No timer of an application here (a caller off "ui_menu"): the
    // sequence runs at once.
    OnePushEnd();
    // In this path the trigger replaces the begin/finish pair, and the success notice follows at
    // once with no pause.
    cam_wb_one_push_trigger(ctx);
    menu_show_one_push_notice(1);
    Repaint(ctx);
    return;
  }
  // From here the timer callback drives the sequence; another SPD before it ends is ignored by the
  // idle check above.
  g_one_push.step = kCalibrating;
  ui_timer_start(g_one_push.timer);
}

// ---- pages ----------------------------------------------------------------------------

void RevertStaged(cam_context* ctx, std::initializer_list<int> items) {
  // Missing items are skipped; each present item is reverted by option_item_revert.
  for (int index : items) {
    option_item* item = Item(ctx, index);
    if (item != nullptr) option_item_revert(item);
  }
}
// The items the SYSTEM page stages: leaving or moving off a row reverts every one of them.
void RevertSystem(cam_context* ctx) {
  RevertStaged(ctx, {CAM_ITEM_ADDRESS, CAM_ITEM_PROTOCOL, CAM_ITEM_BAUDRATE, CAM_ITEM_VIDEO_FORMAT,
                     CAM_ITEM_IR_ADDRESS});
}
void RevertSmartMode(cam_context* ctx) { RevertStaged(ctx, {CAM_ITEM_SMART_MODE}); }

// SPD on the SYSTEM page: the selected row's staged value is confirmed.
void ConfirmSystem(cam_context* ctx) {
  // Acts only when the marked row's item has changed. An unchanged item, a row without an item, or
  // an item not listed below returns without a repaint.
  const menu_row* row = Selected(ctx);
  if (row == nullptr || row->item < 0) return;
  option_item* item = Item(ctx, row->item);
  if (item == nullptr || !option_item_is_changed(item)) return;
  switch (row->item) {
    case CAM_ITEM_ADDRESS: {
      OptionBatch batch(&ctx->options);
      cam_set_address(ctx, Value(ctx, CAM_ITEM_ADDRESS));
      break;
    }
    case CAM_ITEM_PROTOCOL: {
      // A Protocol change may have narrowed the address: it goes first.
      OptionBatch batch(&ctx->options);
      cam_set_address(ctx, Value(ctx, CAM_ITEM_ADDRESS));
      cam_set_protocol(ctx, Value(ctx, CAM_ITEM_PROTOCOL));
      break;
    }
    // These three are set singly from the marked item's own value.
    case CAM_ITEM_BAUDRATE: cam_set_baudrate(ctx, option_item_get_value(item)); break;
    case CAM_ITEM_VIDEO_FORMAT: cam_set_video_format(ctx, option_item_get_value(item)); break;
    case CAM_ITEM_IR_ADDRESS: cam_set_ir_address(ctx, option_item_get_value(item)); break;
    default: return;
  }
  Repaint(ctx);
}

// MAIN has no LEFT or RIGHT editing. SPD opens the marked row's page and records MAIN as the page
// to return to. BACK and MENU both close the menu.
void MainPage(cam_context* ctx, kbd_event* e) {
  switch (e->code) {
    case KBD_KEY_UP: Up(ctx, RowCount(ctx)); break;
    case KBD_KEY_DOWN: Down(ctx, RowCount(ctx)); break;
    case KBD_KEY_SPD: {
      const menu_row* row = Selected(ctx);
      if (row != nullptr && row->opens >= 0) {
        ctx->menu_prev_page = MENU_PAGE_MAIN;
        Enter(ctx, row->opens);
      }
      break;
    }
    case KBD_KEY_ENTER: {
      kbd_state* keys = kbd_get_state();
      // 416 opens VERSION and raises the digit limit to 9 (VersionPage restores 8 on the way out).
      // 417 opens ADVANCED without recording a previous page. Any other number is ignored.
      int n = kbd_get_digit_value(keys, kValueDigits, 1);
      if (n == kVersionCode) {
        ctx->menu_prev_page = MENU_PAGE_MAIN;
        kbd_set_digit_limit(keys, 9);
        Enter(ctx, MENU_PAGE_VERSION);
      } else if (n == kAdvancedCode) {
        Enter(ctx, MENU_PAGE_ADVANCED);
      }
      break;
    }
    case KBD_KEY_BACK:
    case KBD_KEY_MENU: MenuOff(ctx); break;
    default: break;
  }
}

void ColorPage(cam_context* ctx, kbd_event* e) {
  const menu_row* row = Selected(ctx);
  // On the one-push entry row, LEFT, RIGHT and ENTER do nothing and SPD starts the sequence.
  // Elsewhere, SPD falls into SharedKey, which ignores it.
  bool one_push_row = row != nullptr && row->kind == MENU_ROW_ENTRY;
  if (one_push_row && (e->code == KBD_KEY_LEFT || e->code == KBD_KEY_RIGHT || e->code == KBD_KEY_ENTER)) return;
  if (one_push_row && e->code == KBD_KEY_SPD) {
    OnePushStart(ctx);
    return;
  }
  SharedKey(ctx, e, MENU_PAGE_MAIN);
}

void SystemPage(cam_context* ctx, kbd_event* e) {
  // Any key that moves off the row or leaves the page first reverts every staged SYSTEM item, so a
  // change not confirmed with SPD is lost. Editing keys only stage, and SPD confirms.
  switch (e->code) {
    case KBD_KEY_UP:
    case KBD_KEY_DOWN:
    case KBD_KEY_BACK:
    case KBD_KEY_MENU:
      RevertSystem(ctx);
      SharedKey(ctx, e, MENU_PAGE_MAIN);
      break;
    case KBD_KEY_LEFT:
    case KBD_KEY_RIGHT:
    case KBD_KEY_ENTER: EditSelected(ctx, e, true); break;
    case KBD_KEY_SPD: ConfirmSystem(ctx); break;
    default: break;
  }
}

void StatusPage(cam_context* ctx, kbd_event* e) {
  switch (e->code) {
    case KBD_KEY_UP:
    case KBD_KEY_DOWN:
      // Only the factory test mode walks the rows (none is marked).
      if (Value(ctx, CAM_ITEM_TEST_MODE) == 3) {
        // The walk uses a fixed count of 5 rows, not RowCount: DOWN on row 5 goes to 1, and UP on
        // row 1 goes to 5.
        if (e->code == KBD_KEY_UP) ctx->menu_row = ctx->menu_row <= 1 ? 5 : ctx->menu_row - 1;
        if (e->code == KBD_KEY_DOWN) ctx->menu_row = ctx->menu_row >= 5 ? 1 : ctx->menu_row + 1;
        Repaint(ctx);
      }
      break;
    case KBD_KEY_BACK: Back(ctx, MENU_PAGE_MAIN); break;
    case KBD_KEY_MENU: MenuOff(ctx); break;
    default: break;
  }
}

// SPD shows the notice, restores defaults (the advanced set or the plain one), and returns to the
// parent at row 1 rather than at the saved row.
void RestorePage(cam_context* ctx, kbd_event* e, bool advanced) {
  int parent = advanced ? MENU_PAGE_ADVANCED : MENU_PAGE_MAIN;
  switch (e->code) {
    case KBD_KEY_SPD:
      menu_show_restore_notice(advanced);
      if (advanced) {
        cam_factory_default_advanced(ctx);
      } else {
        cam_factory_default(ctx);
      }
      ctx->menu_page = parent;
      ctx->menu_row = 1;
      Repaint(ctx);
      break;
    case KBD_KEY_BACK: Back(ctx, parent); break;
    case KBD_KEY_MENU: MenuOff(ctx); break;
    default: break;
  }
}

void VersionPage(cam_context* ctx, kbd_event* e) {
  kbd_state* keys = kbd_get_state();
  switch (e->code) {
    case KBD_KEY_ENTER:
    case KBD_KEY_SET:
      // ENTER and SET clear the typed digits, repainting only when there were digits to clear.
      if (kbd_get_digit_count(keys) > 0) {
        kbd_clear_digits(keys);
        Repaint(ctx);
      }
      break;
    case KBD_KEY_BACK:
      // Both ways out put the digit limit back to 8. BACK returns to menu_prev_page, which
      // MainPage sets to MAIN before opening this page with 416.
      kbd_set_digit_limit(keys, kValueDigits);
      ctx->menu_page = ctx->menu_prev_page;
      ctx->menu_row = ctx->menu_prev_row;
      Repaint(ctx);
      break;
    case KBD_KEY_MENU:
      kbd_set_digit_limit(keys, kValueDigits);
      MenuOff(ctx);
      break;
    default: break;
  }
}

void AdvancedPage(cam_context* ctx, kbd_event* e) {
  switch (e->code) {
    case KBD_KEY_UP: Up(ctx, RowCount(ctx)); break;
    case KBD_KEY_DOWN: Down(ctx, RowCount(ctx)); break;
    case KBD_KEY_SPD: {
      const menu_row* row = Selected(ctx);
      if (row == nullptr || row->opens < 0) break;
      // Only IMAGE records ADVANCED as its previous page; the other pages opened here leave
      // menu_prev_page as it was.
      if (row->opens == MENU_PAGE_IMAGE) ctx->menu_prev_page = MENU_PAGE_ADVANCED;
      Enter(ctx, row->opens);
      break;
    }
    case KBD_KEY_BACK:
      // Always returns to MAIN at row 1, not at a saved row.
      ctx->menu_page = MENU_PAGE_MAIN;
      ctx->menu_row = 1;
      Repaint(ctx);
      break;
    case KBD_KEY_MENU: MenuOff(ctx); break;
    default: break;
  }
}

// Follows the SYSTEM page's staging pattern, but for Smart Mode only. SPD applies it only when the
// marked row is Smart Mode and its value has changed.
void AdvSystemPage(cam_context* ctx, kbd_event* e) {
  switch (e->code) {
    case KBD_KEY_UP:
    case KBD_KEY_DOWN:
    case KBD_KEY_BACK:
    case KBD_KEY_MENU:
      RevertSmartMode(ctx);
      SharedKey(ctx, e, MENU_PAGE_ADVANCED);
      break;
    case KBD_KEY_LEFT:
    case KBD_KEY_RIGHT:
    case KBD_KEY_ENTER: {
      // The IR remote cannot switch its own receiver off: only keys a
      // control protocol made change IR RECEIVE.
      const menu_row* row = Selected(ctx);
      if (row != nullptr && row->item == CAM_ITEM_IR_RECEIVE_MODE && (e->flags & KBD_FLAG_PROTOCOL) == 0) break;
      EditSelected(ctx, e, true);
      break;
    }
    case KBD_KEY_SPD: {
      const menu_row* row = Selected(ctx);
      option_item* smart = Item(ctx, CAM_ITEM_SMART_MODE);
      if (row != nullptr && row->item == CAM_ITEM_SMART_MODE && smart != nullptr && option_item_is_changed(smart)) {
        cam_set_smart_mode(ctx, option_item_get_value(smart));
        Repaint(ctx);
      }
      break;
    }
    default: break;
  }
}

void CorrectionPage(cam_context* ctx, kbd_event* e) {
  // SPD on rows 1 to 3 closes the menu first, then sets and applies the item to row + 1 (row 2
  // gives 3). SPD on any other row, and LEFT, RIGHT and ENTER, do nothing.
  if (e->code == KBD_KEY_SPD && ctx->menu_row >= 1 && ctx->menu_row <= 3) {
    int value = ctx->menu_row + 1;  // 2 lens, 3 defect pixels, 4 camera correction
    MenuOff(ctx);
    option_item* item = Item(ctx, CAM_ITEM_SYSTEM_CONTRL);
    if (item != nullptr) option_item_set_and_apply(item, value);
    return;
  }
  if (e->code == KBD_KEY_UP || e->code == KBD_KEY_DOWN || e->code == KBD_KEY_BACK || e->code == KBD_KEY_MENU)
    SharedKey(ctx, e, MENU_PAGE_ADVANCED);
}

// The follow-up of an edit, by the item's id.
void EditFollowUp(cam_context* ctx, option_item* item) {
  // Ids 5, 12, 13, 17, 29 and 40 return right after their setter, skipping the save and apply at
  // the end. Ids 129 and 132 call their setter and then go on to the save and apply.
  int value = option_item_get_value(item);
  switch (item->id) {
    case 5: cam_set_mount_mode(ctx, value); return;
    case 12: cam_set_socket_size(ctx, value); return;
    case 13:
      cam_set_test_mode(ctx, value);
      // Turning test mode on sets the global log variable to 9; turning it off sets it to 0.
      __ui_print_log = value != 0 ? 9 : 0;
      return;
    case 17: cam_set_camera_series(ctx, value); return;
    case 29: cam_set_exposure_mode(ctx, value); return;
    case 40: cam_set_wb_mode(ctx, value); return;
    case 41:
    case 42:
      if (option_item_is_changed(item)) option_item_save(item);
      // Ids 41 and 42 save themselves, and reapply the red gain, blue gain and mode only while the
      // white balance mode is 5.
      if (Value(ctx, CAM_ITEM_WHITE_BALANCE_MODE) == 5) {
        for (int index : {CAM_ITEM_RED_GAIN, CAM_ITEM_BLUE_GAIN, CAM_ITEM_WHITE_BALANCE_MODE})
          option_item_apply(Item(ctx, index));
      }
      return;
    case 129: cam_set_mirror_mode(ctx, value); break;
    case 132: cam_set_flip_mode(ctx, value); break;
    default: break;
  }
  if (option_item_is_changed(item)) option_item_save(item);
  option_item_apply(item);
  // After id 36 is applied with value 1, the exposure compensation level is applied again as well.
  if (item->id == 36 && option_item_get_value(item) == 1) option_item_apply(Item(ctx, CAM_ITEM_EXPSOSURE_COMP_LEVEL));
}

// The step of an edit: 0 when the key is one, -1 otherwise.
int Step(kbd_event* e, option_item* item) {
  switch (e->code) {
    case KBD_KEY_RIGHT: option_item_next(item, 1); return 0;
    case KBD_KEY_LEFT: option_item_prev(item, 1); return 0;
    case KBD_KEY_ENTER: {
      // ENTER with no valid number still returns 0, so the follow-up runs with the value
      // unchanged.
      int n = kbd_get_digit_value(kbd_get_state(), kValueDigits, 1);
      if (n >= 0) option_item_set_value(item, n);
      return 0;
    }
    default: return -1;
  }
}

}  // namespace

int menu_item_edit(kbd_event* e, option_item* item) {
  // A key that is not a step, or a missing item, gives -1 with nothing changed; otherwise the
  // follow-up runs on the current context.
  if (item == nullptr || Step(e, item) != 0) return -1;
  EditFollowUp(cam_get_context(), item);
  return 0;
}

int menu_item_stage(kbd_event* e, option_item* item) {
  // No follow-up runs, so nothing is applied until a page confirms. A protocol value of 0 counts
  // as VISCA here.
  if (item == nullptr || Step(e, item) != 0) return -1;
  cam_context* ctx = cam_get_context();
  bool visca = Value(ctx, CAM_ITEM_PROTOCOL) == 0;
  if (item->id == 2 && visca) {
    // VISCA addresses are 1..7: a typed one is clamped, the arrows wrap.
    int v = option_item_get_value(item);
    // An arrow that steps past 7 to 8 lands on 1, and one that steps past 1 to 0 lands on 7. A
    // typed 12 becomes 7 and a typed 0 becomes 1.
    if (v < 1 || v > 7) option_item_set_value(item, 1);
    if (e->code == KBD_KEY_ENTER) {
      v = v < 1 ? 1 : (v > 7 ? 7 : v);
    } else {
      v = v < 1 ? 7 : (v > 7 ? 1 : v);
    }
    option_item_set_value(item, v);
  } else if (item->id == 3 && option_item_get_value(item) == 0) {
    option_item* address = Item(ctx, CAM_ITEM_ADDRESS);
    int a = address != nullptr ? option_item_get_value(address) : 1;
    if (address != nullptr && (a < 1 || a > 7)) option_item_set_value(address, 1);
  }
  return 0;
}

int menu_page_key_dispatch(kbd_event* e) {
  // ESC and CALL are renamed before the release check, so the caller's event is rewritten even for
  // a release. Releases, a null event and unknown pages do nothing and return 1.
  if (e == nullptr) return 1;
  if (e->code == KBD_KEY_ESC) e->code = KBD_KEY_MENU;
  if (e->code == KBD_KEY_CALL) e->code = KBD_KEY_ENTER;
  if (!Pressed(e)) return 1;
  cam_context* ctx = cam_get_context();
  switch (ctx->menu_page) {
    case MENU_PAGE_MAIN: MainPage(ctx, e); break;
    case MENU_PAGE_VIDEO:
    case MENU_PAGE_EXPOSURE:
    case MENU_PAGE_PTZ: SharedKey(ctx, e, MENU_PAGE_MAIN); break;
    case MENU_PAGE_COLOR: ColorPage(ctx, e); break;
    case MENU_PAGE_SYSTEM: SystemPage(ctx, e); break;
    case MENU_PAGE_STATUS: StatusPage(ctx, e); break;
    case MENU_PAGE_RESTORE: RestorePage(ctx, e, false); break;
    case MENU_PAGE_VERSION: VersionPage(ctx, e); break;
    case MENU_PAGE_ADVANCED: AdvancedPage(ctx, e); break;
    case MENU_PAGE_ADV_SYSTEM: AdvSystemPage(ctx, e); break;
    case MENU_PAGE_PT_SPEED:
    case MENU_PAGE_PT_CURRENT:
    case MENU_PAGE_CAMERA:
    case MENU_PAGE_IMAGE: SharedKey(ctx, e, MENU_PAGE_ADVANCED); break;
    case MENU_PAGE_ADV_RESTORE: RestorePage(ctx, e, true); break;
    case MENU_PAGE_CORRECTION: CorrectionPage(ctx, e); break;
    default: printf("<unknow page>\n"); break;
  }
  return 1;
}

int menu_direct_key(kbd_event* e) {
  cam_context* ctx = cam_get_context();
  kbd_state* keys = kbd_get_state();
  // Releases stop motion: focus keys stop focus, zoom keys stop zoom, and any code from KBD_KEY_UP
  // to KBD_KEY_RIGHT_DOWN stops pan and tilt. This relies on the direction keys lying in that
  // order.
  if (!Pressed(e)) {
    switch (e->code) {
      case KBD_KEY_FOCUS_NEAR:
      case KBD_KEY_FOCUS_FAR: cam_focus_stop(ctx); break;
      case KBD_KEY_ZOOM_WIDE:
      case KBD_KEY_ZOOM_TELE: cam_zoom_stop(ctx); break;
      default:
        if (e->code >= KBD_KEY_UP && e->code <= KBD_KEY_RIGHT_DOWN) cam_pt_stop(ctx);
        break;
    }
    return 1;
  }
  switch (e->code) {
    case KBD_KEY_HOME: cam_pt_home(ctx); break;
    case KBD_KEY_POWER: cam_set_power_mode(ctx, 0); break;
    case KBD_KEY_SCAN1: cam_scan_start(ctx, 1); break;
    case KBD_KEY_SCAN2: cam_scan_start(ctx, 2); break;
    case KBD_KEY_BLC: cam_toggle_blc_mode(ctx); break;
    case KBD_KEY_FOCUS_AUTO: cam_set_focus_mode(ctx, 1); break;
    case KBD_KEY_FOCUS_MANU: cam_set_focus_mode(ctx, 0); break;
    case KBD_KEY_FOCUS_TRIG: cam_focus_one_push(ctx); break;
    case KBD_KEY_FOCUS_NEAR:
    case KBD_KEY_FOCUS_FAR:
      // Driving focus switches to manual focus first; the iris keys likewise switch exposure
      // compensation on before stepping it.
      cam_set_focus_mode(ctx, 0);
      cam_focus_drive(ctx, e->code == KBD_KEY_FOCUS_FAR ? 1 : 0);
      break;
    case KBD_KEY_IRIS_OPEN:
    case KBD_KEY_IRIS_CLOSE:
    case KBD_KEY_IRIS_RESET:
      cam_set_exposure_comp_mode(ctx, 1);
      if (e->code == KBD_KEY_IRIS_OPEN) cam_exposure_comp_up(ctx);
      if (e->code == KBD_KEY_IRIS_CLOSE) cam_exposure_comp_down(ctx);
      if (e->code == KBD_KEY_IRIS_RESET) cam_exposure_comp_reset(ctx);
      break;
    case KBD_KEY_ZOOM_WIDE: cam_zoom_drive(ctx, 0); break;
    case KBD_KEY_ZOOM_TELE: cam_zoom_drive(ctx, 1); break;
    case KBD_KEY_MENU: cam_set_menu_mode(ctx, 1); break;
    case KBD_KEY_BACK:
      // BACK opens the menu only for keys with destination 5.
      if (Destination(e) == 5) cam_set_menu_mode(ctx, 1);
      break;
    // As the diagonal cases show, the first pair carries the horizontal part (on, then 0 left or 1
    // right) and the second pair the vertical part (on, then 0 up or 1 down).
    case KBD_KEY_UP: cam_remote_pt_drive(ctx, 0, 0, 1, 0); break;
    case KBD_KEY_DOWN: cam_remote_pt_drive(ctx, 0, 0, 1, 1); break;
    case KBD_KEY_LEFT: cam_remote_pt_drive(ctx, 1, 0, 0, 0); break;
    case KBD_KEY_RIGHT: cam_remote_pt_drive(ctx, 1, 1, 0, 0); break;
    case KBD_KEY_LEFT_UP: cam_remote_pt_drive(ctx, 1, 0, 1, 0); break;
    case KBD_KEY_LEFT_DOWN: cam_remote_pt_drive(ctx, 1, 0, 1, 1); break;
    case KBD_KEY_RIGHT_UP: cam_remote_pt_drive(ctx, 1, 1, 1, 0); break;
    case KBD_KEY_RIGHT_DOWN: cam_remote_pt_drive(ctx, 1, 1, 1, 1); break;
    case KBD_KEY_CRUISE: cam_cruise_start(ctx); break;
    case KBD_KEY_AREA_SCAN: cam_area_scan_start(ctx); break;
    case KBD_KEY_SPD: cam_toggle_remote_slow_speed(ctx); break;
    case KBD_KEY_DATA:
      cam_toggle_display_info(ctx);
      if (Value(ctx, CAM_ITEM_DISPLAY_INFO) == 1) {
        ctx->first_round = 0;  // the position line is drawn again
      } else {
        osd_hide_position();
        osd_clear_message();
      }
      break;
    case KBD_KEY_CALL: {
      int n = kbd_get_digit_value(keys, kPresetDigits, 1);
      if (n < 0) break;
      cam_msg reply = {};  // no origin: nobody to answer
      // A special call is tried first; the plain preset call runs only when the special call
      // returns nonzero. A negative number is ignored, as it is for SET and DEL.
      if (cam_preset_special_call(ctx, &reply, n) != 0) cam_preset_call(ctx, n);
      break;
    }
    case KBD_KEY_SET: {
      int n = kbd_get_digit_value(keys, kPresetDigits, 1);
      if (n >= 0) cam_preset_set(ctx, n);
      break;
    }
    case KBD_KEY_DEL: {
      int n = kbd_get_digit_value(keys, kPresetDigits, 1);
      if (n >= 0) cam_preset_clear(ctx, n);
      break;
    }
    case KBD_KEY_CLEAR: kbd_clear_digits(keys); break;
    default: break;  // digits, F1..F4, KBD_ESC, ENTER, SAVE, KUNKNOW
  }
  return 1;
}

int menu_standby_key(kbd_event* e) {
  if (Pressed(e) && e->code == KBD_KEY_POWER) cam_set_power_mode(cam_get_context(), 1);
  return 1;
}

// The order matters. The IR switch drops keys before anything else. With keypad functions on,
// every key is fed to the digit entry before the address filter, so F1 n ENTER can set addresses 1
// to 4 whatever the destination.
int menu_key_event_handler(kbd_event* e) {
  if (e == nullptr) return 0;
  cam_context* ctx = cam_get_context();
  kbd_state* keys = kbd_get_state();
  int state = ctx->state.load();
  // Step 1: the IR receiver switched off drops every key.
  if (Value(ctx, CAM_ITEM_IR_RECEIVE_MODE) != 1) return 1;
  // Step 2: the keypad's F1 n ENTER functions.
  if (ctx->cfg_keypad_functions) {
    if (kbd_feed_key(keys, e) != 0) return 1;
    // The last entry must be the digit n and the entry before it F1; the digits are cleared
    // afterwards whether or not the 5 and 6 destination check passed.
    if (state == CAM_STATE_NORMAL && Pressed(e) && e->code == KBD_KEY_ENTER && keys->digit_count >= 2 &&
        keys->digits[1] == KBD_KEY_F1 && keys->digits[0] >= 1 && keys->digits[0] <= 6) {
      int n = keys->digits[0];
      if (n <= 4) {
        cam_set_ir_and_cam_address(ctx, n);
      } else if (Destination(e) == 5 || Destination(e) == Applied(ctx, CAM_ITEM_IR_ADDRESS)) {
        // 5 offers preset 80 and 6 offers preset 81; both go to the host with the value 2.
        cam_preset_offer_host(ctx, n == 5 ? 80 : 81, 2);
      }
      kbd_clear_digits(keys);
      return 1;
    }
  }
  // Step 3: the address filter.
  if (Destination(e) != 5 && Destination(e) != Applied(ctx, CAM_ITEM_IR_ADDRESS)) return 1;
  // Step 4: the LED blinks for a press.
  if (Pressed(e)) led_blink(100, 1);
  // Step 5: the numeric entry.
  if (!ctx->cfg_keypad_functions && kbd_feed_key(keys, e) != 0) return 1;
  // Step 6: the host may take a key while the menu is closed.
  if (state == CAM_STATE_NORMAL && ctx->host != nullptr) {
    // The host receives a copy of the event; a return of 0 means it took the key, and anything
    // else lets the key continue to the state switch.
    cam_host_request req = {};
    req.kind = CAM_HOST_KEY;
    req.key = *e;
    if (ctx->host(&req) == 0) return 1;
  }
  // Step 7: by state.
  switch (state) {
    case CAM_STATE_MENU: return menu_page_key_dispatch(e);
    case CAM_STATE_STANDBY: return menu_standby_key(e);
    case CAM_STATE_NORMAL: return menu_direct_key(e);
    // States other than menu, standby and normal return 0.
    default: return 0;
  }
}

// Reverts the same items as leaving the SYSTEM and advanced SYSTEM pages.
void menu_revert_staged(void) {
  cam_context* ctx = cam_get_context();
  RevertSystem(ctx);
  RevertSmartMode(ctx);
}

// Ends any one-push sequence without its success notice or repaint.
void menu_keys_exit(void) { OnePushEnd(); }
