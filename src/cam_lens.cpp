// Lens handlers (see cam_lens.h): zoom, focus and digital zoom as writes of
// the lens items, on "ui_menu".
#include "src/cam_lens.h"

#include "src/option.h"
#include "src/cam_inquiry.h"
#include "src/cam_action.h"
#include "src/preset_tour.h"

namespace {

// Looks up a lens item by its index; every handler and reading below reaches its item through
// this.
option_item* Item(cam_context* ctx, int index) { return cam_item(ctx, index); }

// The value the item holds now, with no host refresh. The setters and the cached inquiries read
// through this.
int32_t Value(cam_context* ctx, int index) { return option_item_get_value(Item(ctx, index)); }

// Focus Mode 0 is manual. Every focus drive, stop, one-push and Focus Position write is refused
// with -1 in any other mode.
bool FocusManual(cam_context* ctx) { return Value(ctx, CAM_ITEM_FOCUS_MODE) == 0; }

// Holds a speed to 1..8 before it becomes speed - 1 in a drive word; for example 0 gives 1 and 12
// gives 8.
int ClampSpeed(int speed) {
  if (speed < CAM_LENS_SPEED_MIN) return CAM_LENS_SPEED_MIN;
  if (speed > CAM_LENS_SPEED_MAX) return CAM_LENS_SPEED_MAX;
  return speed;
}

// Stores a drive or position word as the item's current value and applies
// it.  The words are built here and always lie inside the items' ranges.
int WriteWord(cam_context* ctx, int index, int32_t word) {
  option_item* item = Item(ctx, index);
  // The word is stored first and applied only if the item accepts it, so a refused word is never
  // handed to the host.
  int ret = option_item_set_value(item, word);
  if (ret != 0) return ret;
  return option_item_apply(item);
}

// A zoom position a move may go to: inside Zoom Position's range.
bool ZoomPositionValid(cam_context* ctx, int position) {
  // A check result of 0 means the position lies inside Zoom Position's range. Var and Zoom Focus
  // Position writes are checked against this item because their words carry more than the
  // position.
  return option_item_check_value(Item(ctx, CAM_ITEM_ZOOM_POSITION), position) == 0;
}

// A zoom command from a protocol replaces whatever moved the zoom before.
void TakeOverZoom(cam_context* ctx) {
  // The preset tour is stopped before the zoom action is aborted, so neither keeps driving the
  // zoom after the new command.
  cam_preset_tour_stop(ctx);
  action_abort_zoom();
}

void TrigAutoFocus(cam_context* ctx) {
  // Only a PTZ Trig AF value of exactly 1 switches focus to auto (mode 1). The switch's result is
  // discarded, so a failed switch never stops the zoom command.
  if (Value(ctx, CAM_ITEM_PTZ_TRIG_AF) == 1) cam_set_focus_mode(ctx, 1);
}

// A setting the lens keeps but the camera does not save; a refused value is
// the protocol's error, a host error of the apply is not.
int SetUnsaved(cam_context* ctx, int index, int value) {
  option_item* item = Item(ctx, index);
  // The check runs before anything is stored: a refused value returns its error and leaves the
  // item alone. The apply's own result is discarded and 0 is returned.
  int ret = option_item_check_value(item, value);
  if (ret != 0) return ret;
  option_item_set_and_apply(item, value);
  return 0;
}

// Refreshes an item from the host; on success its value through out.
template <typename T>
int Read(cam_context* ctx, int index, T* out) {
  option_item* item = Item(ctx, index);
  // A missing item gives -1 without refreshing and without touching out.
  if (item == nullptr) return -1;
  int ret = option_item_refresh(item);
  // out is written only after a successful refresh, narrowed to T; a uint16_t output keeps the low
  // 16 bits.
  if (ret == 0) *out = static_cast<T>(option_item_get_value(item));
  return ret;
}

int Moving(cam_context* ctx, int index, int* moving) {
  int32_t value = 0;
  int ret = Read(ctx, index, &value);
  // Any non-zero reading becomes 1, so callers only ever see 0 or 1.
  if (ret == 0) *moving = value != 0 ? 1 : 0;
  return ret;
}

}  // namespace

int32_t cam_lens_drive_word(int direction, int speed) {
  // Direction 1 with speed 5 gives 0x100 | 0x200 | 4 = 0x304. Only the low byte of direction is
  // kept, and because CAM_LENS_MOVE is always set, a move word is never the stop word 0.
  return (direction & 0xFF) << 8 | CAM_LENS_MOVE | (ClampSpeed(speed) - 1);
}

// ---- write primitives ---------------------------------------------------------------

int cam_zoom_write_drive(cam_context* ctx, int32_t word) {
  option_item* item = Item(ctx, CAM_ITEM_ZOOM_DIR_VAR);
  // The word is stored before the abort and the AF switch and applied after them, so a refused
  // word triggers neither. The stop word 0 skips both.
  int ret = option_item_set_value(item, word);
  if (ret != 0) return ret;
  if (word & CAM_LENS_MOVE) {
    action_abort_zoom();
    TrigAutoFocus(ctx);
  }
  return option_item_apply(item);
}

int cam_focus_write_drive(cam_context* ctx, int32_t word) {
  // action_abort_focus runs only once focus is known to be manual, so a refused drive leaves
  // running focus actions alone.
  if (!FocusManual(ctx)) return -1;
  action_abort_focus();
  return WriteWord(ctx, CAM_ITEM_FOCUS_DIR_VAR, word);
}

int cam_zoom_set_position(cam_context* ctx, int position) {
  return option_item_set_and_apply(Item(ctx, CAM_ITEM_ZOOM_POSITION), position);
}

int cam_zoom_set_position_speed(cam_context* ctx, int position, int speed) {
  // Zoom Position Var takes any word: the position is held to the range
  // Zoom Position itself would take.
  if (!ZoomPositionValid(ctx, position)) return -1;
  // Speed 3 at position 0x1000 gives 0x20000 | 0x1000 = 0x21000. Speed is not clamped here; the
  // masks keep only the low byte of speed - 1 and the low 16 bits of position.
  int32_t word = ((speed - 1) << 16 & 0xFF0000) | (position & 0xFFFF);
  return option_item_set_and_apply(Item(ctx, CAM_ITEM_ZOOM_POSITION_VAR), word);
}

int cam_zoom_goto(cam_context* ctx, int position, int speed) {
  // Speed 8 needs no Var word and goes to Zoom Position. Any other value goes through the Var
  // path.
  if (speed == CAM_LENS_SPEED_MAX) return cam_zoom_set_position(ctx, position);
  return cam_zoom_set_position_speed(ctx, position, speed);
}

int cam_zoom_goto_record(cam_context* ctx, const cam_zoom_goto_rec* record) {
  return cam_zoom_goto(ctx, record->position, record->speed);
}

int cam_zoom_focus_set_position(cam_context* ctx, int32_t word) {
  // The zoom half is taken with an unsigned shift, so a zoom of 0x8000 or more is not
  // sign-extended: 0x80001234 checks 0x8000.
  if (!ZoomPositionValid(ctx, static_cast<uint32_t>(word) >> 16)) return -1;
  // A refused zoom half leaves the focus mode as it was. Once the check passes, focus is switched
  // to manual before the write and stays manual even if the write fails.
  cam_set_focus_mode(ctx, 0);
  return WriteWord(ctx, CAM_ITEM_ZOOM_FOCUS_POSITION, word);
}

int cam_focus_set_position(cam_context* ctx, int position) {
  if (!FocusManual(ctx)) return -1;
  // Only the low 16 bits are written, so 0x12345 becomes 0x2345.
  return WriteWord(ctx, CAM_ITEM_FOCUS_POSITION, position & 0xFFFF);
}

// ---- zoom ---------------------------------------------------------------------------

int cam_zoom_stop(cam_context* ctx) {
  // TakeOverZoom already aborts zoom actions. The 0 word then writes the stop without a second
  // abort or an AF switch.
  TakeOverZoom(ctx);
  return cam_zoom_write_drive(ctx, 0);
}

int cam_zoom_drive(cam_context* ctx, int direction) {
  // The speed is Zoom Speed's held value, clamped later in cam_lens_drive_word.
  return cam_zoom_drive_speed(ctx, direction, Value(ctx, CAM_ITEM_ZOOM_SPEED));
}

int cam_zoom_drive_speed(cam_context* ctx, int direction, int speed) {
  TakeOverZoom(ctx);
  return cam_zoom_write_drive(ctx, cam_lens_drive_word(direction, speed));
}

int cam_zoom_direct(cam_context* ctx, uint16_t position) {
  TakeOverZoom(ctx);
  // In both direct moves, the AF switch comes before the position is written.
  TrigAutoFocus(ctx);
  return cam_zoom_set_position(ctx, position);
}

int cam_zoom_direct_speed(cam_context* ctx, int speed, uint16_t position) {
  TakeOverZoom(ctx);
  TrigAutoFocus(ctx);
  // Speed is clamped here, so 8 or more takes the Zoom Position path and 0 or less becomes 1 on
  // the Var path.
  return cam_zoom_goto(ctx, position, ClampSpeed(speed));
}

int cam_zoom_focus_direct(cam_context* ctx, uint16_t zoom, uint16_t focus) {
  // Zoom is shifted as unsigned before the cast, so zoom 0x4000 with focus 0x1234 gives
  // 0x40001234.
  return cam_zoom_focus_set_position(ctx, static_cast<int32_t>(static_cast<uint32_t>(zoom) << 16 | focus));
}

int cam_set_dzoom_mode(cam_context* ctx, int value) {
  // The camera answers "not supported" even when it takes the value.
  option_item* item = Item(ctx, CAM_ITEM_DZOOM_MODE);
  // A disabled item is left unwritten, and the set's result is discarded; the answer is -6 either
  // way.
  if (!option_item_is_disabled(item)) option_item_set_and_apply(item, value);
  return -6;
}

int cam_set_dzoom_limit(cam_context* ctx, int value) {
  return option_item_set_and_apply(Item(ctx, CAM_ITEM_DZOOM_LIMIT), value);
}

// ---- focus --------------------------------------------------------------------------

int cam_focus_stop(cam_context* ctx) {
  // Answers -1 in auto mode. Otherwise the 0 word reaches Focus Dir Var after action_abort_focus.
  if (!FocusManual(ctx)) return -1;
  return cam_focus_write_drive(ctx, 0);
}

int cam_focus_drive(cam_context* ctx, int direction) {
  // The speed is Focus Speed's held value, clamped later in cam_lens_drive_word.
  return cam_focus_drive_speed(ctx, direction, Value(ctx, CAM_ITEM_FOCUS_SPEED));
}

int cam_focus_drive_speed(cam_context* ctx, int direction, int speed) {
  if (!FocusManual(ctx)) return -1;
  return cam_focus_write_drive(ctx, cam_lens_drive_word(direction, speed));
}

int cam_set_focus_mode(cam_context* ctx, int mode) {
  return option_item_set_and_apply(Item(ctx, CAM_ITEM_FOCUS_MODE), mode);
}

int cam_toggle_focus_mode(cam_context* ctx) {
  // A held 1 becomes 0; any other held value, 0 included, becomes 1.
  return cam_set_focus_mode(ctx, Value(ctx, CAM_ITEM_FOCUS_MODE) == 1 ? 0 : 1);
}

int cam_focus_one_push(cam_context* ctx) {
  if (!FocusManual(ctx)) return -1;
  action_abort_focus();
  // The trigger's own result is discarded, so the handler answers 0 whenever focus is manual.
  option_item_set_and_apply(Item(ctx, CAM_ITEM_FOCUS_ONE_PUSH_TRIGGER), 1);
  return 0;
}

int cam_set_focus_near_limit(cam_context* ctx, int value) {
  return SetUnsaved(ctx, CAM_ITEM_FOCUS_NEAR_LIMIT, value);
}

int cam_set_af_sensitivity(cam_context* ctx, int value) { return SetUnsaved(ctx, CAM_ITEM_AF_SENSITIVITY, value); }

int cam_set_af_mode(cam_context* ctx, int value) { return SetUnsaved(ctx, CAM_ITEM_AF_MODE, value); }

// ---- inquiries and readings ----------------------------------------------------------

int cam_get_zoom_position(cam_context* ctx, uint16_t* position) { return Read(ctx, CAM_ITEM_ZOOM_POSITION, position); }

int cam_get_dzoom_mode(cam_context* ctx, uint8_t* value) {
  option_item* item = Item(ctx, CAM_ITEM_DZOOM_MODE);
  // A disabled item answers -6 and leaves value unwritten. Otherwise the held value is read
  // without a host refresh.
  if (option_item_is_disabled(item)) return -6;
  *value = static_cast<uint8_t>(option_item_get_value(item));
  return 0;
}

int cam_get_dzoom_limit(cam_context* ctx, uint8_t* value) {
  option_item* item = Item(ctx, CAM_ITEM_DZOOM_LIMIT);
  if (option_item_is_disabled(item)) return -6;
  *value = static_cast<uint8_t>(option_item_get_value(item));
  return 0;
}

// Like the near-limit and AF inquiries below, this reads the held value without a host refresh,
// narrows it to the output's width and always answers 0.
int cam_get_focus_mode(cam_context* ctx, uint8_t* value) {
  *value = static_cast<uint8_t>(Value(ctx, CAM_ITEM_FOCUS_MODE));
  return 0;
}

int cam_get_focus_position(cam_context* ctx, uint16_t* position) {
  return Read(ctx, CAM_ITEM_FOCUS_POSITION, position);
}

int cam_get_focus_near_limit(cam_context* ctx, uint16_t* value) {
  *value = static_cast<uint16_t>(Value(ctx, CAM_ITEM_FOCUS_NEAR_LIMIT));
  return 0;
}

int cam_get_af_sensitivity(cam_context* ctx, uint8_t* value) {
  *value = static_cast<uint8_t>(Value(ctx, CAM_ITEM_AF_SENSITIVITY));
  return 0;
}

int cam_get_af_mode(cam_context* ctx, uint8_t* value) {
  *value = static_cast<uint8_t>(Value(ctx, CAM_ITEM_AF_MODE));
  return 0;
}

// Reads Zoom Stop through Moving: the result is 0 or 1, written only on success.
int cam_get_zoom_moving(cam_context* ctx, int* moving) { return Moving(ctx, CAM_ITEM_ZOOM_STOP, moving); }

int cam_get_focus_moving(cam_context* ctx, int* moving) { return Moving(ctx, CAM_ITEM_FOCUS_STOP, moving); }

int cam_get_zoom_focus_position(cam_context* ctx, uint16_t* zoom, uint16_t* focus) {
  uint32_t word = 0;
  // One 32-bit read means both halves come from a single refresh; 0x40001234 splits into zoom
  // 0x4000 and focus 0x1234.
  int ret = Read(ctx, CAM_ITEM_ZOOM_FOCUS_POSITION, &word);
  if (ret == 0) {
    *zoom = static_cast<uint16_t>(word >> 16);
    *focus = static_cast<uint16_t>(word & 0xFFFF);
  }
  return ret;
}
