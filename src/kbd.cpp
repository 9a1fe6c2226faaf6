// Key state, key names and value maps (kbd.h); all on "ui_menu".
#include "src/kbd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The name of each key code, indexed by code; the static_assert ties the table's length to
// KBD_KEY_UNKNOWN.
const char* const kKeyNames[] = {
    "0",          "1",          "2",          "3",           "4",          "5",
    "6",          "7",          "8",          "9",           "F1",         "F2",
    "F3",         "F4",         "HOME",       "POWER",       "SCAN1",      "SCAN2",
    "BLC",        "FOCUS_AUTO", "FOCUS_MANU", "FOCUS_TRIG",  "FOCUS_NEAR", "FOCUS_FAR",
    "IRIS_OPEN",  "IRIS_CLOSE", "IRIS_RESET", "ZOOM_WIDE",   "ZOOM_TELE",  "MENU",
    "BACK",       "UP",         "DOWN",       "LEFT",        "RIGHT",      "LEFT_UP",
    "LEFT_DOWN",  "RIGHT_UP",   "RIGHT_DOWN", "KBD_CRUISE",  "KBD_AREA_SCAN", "KBD_ESC",
    "SPD",        "DATA",       "CALL",       "SET",         "DEL",        "CLEAR",
    "ENTER",      "SAVE",       "KUNKNOW",
};
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == KBD_KEY_UNKNOWN + 1);

// Starts as kbd_state_reset leaves a state: last key unknown and released, no digits, a limit of
// 8.
kbd_state g_state = {{KBD_KEY_UNKNOWN, KBD_FLAG_RELEASE, {0, 0}}, 0, 8, {}};

}  // namespace

// Driver key index to key code; indexes 49 to 63 give 50, the code named KUNKNOW.
const uint8_t _ir_key_map[64] = {
    14, 17, 10, 11, 46, 42, 16, 15, 39, 44, 29, 35, 37, 9,  6,  3,  33, 34, 36, 38, 0,  8,
    5,  2,  47, 48, 24, 27, 23, 22, 25, 28, 26, 18, 40, 30, 41, 19, 20, 21, 32, 31, 12, 13,
    45, 7,  4,  1,  43, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50,
};

kbd_state* kbd_get_state(void) { return &g_state; }

const char* kbd_key_name(int code) {
  if (code < 0 || code > KBD_KEY_UNKNOWN) return "KUNKNOW";
  return kKeyNames[code];
}

int kbd_feed_key(kbd_state* state, const kbd_event* event) {
  bool release = (event->flags & KBD_FLAG_RELEASE) != 0;
  printf("kbd: [dest]%d, [type]%-4s, [key]%s\n", (event->flags & KBD_FLAG_DEST_MASK) >> KBD_FLAG_DEST_SHIFT,
         release ? "UP" : "DOWN", kbd_key_name(event->code));
  // A repeat of the last key in the same up or down state is refused with -1, so only changes are
  // taken.
  if (event->code == state->last.code && release == ((state->last.flags & KBD_FLAG_RELEASE) != 0)) return -1;
  state->last = *event;
  if (release) return 0;
  if (event->code == KBD_KEY_CLEAR) {
    kbd_clear_digits(state);
  } else if (event->code == KBD_KEY_ENTER) {
    if (state->digit_count == 0) return -1;
  } else if (event->code <= KBD_KEY_F4) {
    int limit = state->digit_limit > KBD_DIGITS_MAX ? KBD_DIGITS_MAX : state->digit_limit;
    if (limit < 1) limit = 1;
    if (state->digit_count < limit) state->digit_count++;
    // The newest key goes to digits[0] and the oldest past the limit is pushed out: keys 1, 2, 3
    // leave 3, 2, 1, read back as 123.
    std::memmove(state->digits + 1, state->digits, static_cast<size_t>(limit - 1));
    state->digits[0] = event->code;
  }
  return 0;
}

int kbd_get_digit_count(const kbd_state* state) { return state->digit_count; }

int kbd_get_digit_value(kbd_state* state, int n, int clear) {
  if (state->digit_count == 0) return -1;
  int take = n < state->digit_count ? n : state->digit_count;
  // Sixteen digits do not fit an int: summed in 64 bits, the value is capped
  // at the largest int.
  int64_t sum = 0, place = 1;
  bool found = false;
  for (int i = 0; i < take; ++i) {
    uint8_t code = state->digits[i];
    // A non-digit code adds nothing and does not move the place: digits 5, F1, 4 give 5 + 4 × 10 =
    // 45.
    if (code >= 10) continue;
    found = true;
    sum += code * place;
    place *= 10;
  }
  // Cleared even when no digit is found; with no digits at all the function returned earlier and
  // the state is left as is.
  if (clear) kbd_clear_digits(state);
  if (!found) return -1;
  return sum > INT32_MAX ? INT32_MAX : static_cast<int>(sum);
}

int kbd_set_digit_limit(kbd_state* state, int n) {
  // Only the top is clamped here; a limit under 1 is treated as 1 when digits are fed.
  if (n > KBD_DIGITS_MAX) n = KBD_DIGITS_MAX;
  state->digit_limit = static_cast<uint8_t>(n);
  return 0;
}

int kbd_clear_digits(kbd_state* state) {
  state->digit_count = 0;
  std::memset(state->digits, 0, sizeof state->digits);
  return 0;
}

int kbd_reset_last_key(kbd_state* state) {
  state->last.code = KBD_KEY_UNKNOWN;
  // The upper four flag bits are kept; after this any next press is taken, since it differs from a
  // released last key.
  state->last.flags = static_cast<uint8_t>((state->last.flags & 0xF0) | KBD_FLAG_RELEASE);
  return 0;
}

int kbd_state_reset(kbd_state* state) {
  kbd_reset_last_key(state);
  state->digit_limit = 8;
  return kbd_clear_digits(state);
}

int kbd_state_init(kbd_state* state) { return kbd_state_reset(state); }

int kbd_state_exit(kbd_state*) { return 0; }

int pelco_map_onoff(int* out, int value) {
  // 1 gives 1 and 2 gives 0; any other value returns -1 and leaves out unchanged.
  if (value == 1) {
    *out = 1;
  } else if (value == 2) {
    *out = 0;
  } else {
    return -1;
  }
  return 0;
}

int pelco_map_wb_mode(int* out, int value) {
  // Values 1 to 6 index this table, so 2 gives 5; outside that range out is untouched.
  static const int kModes[] = {0, 5, 1, 2, 3, 4};
  if (value < 1 || value > 6) return -1;
  *out = kModes[value - 1];
  return 0;
}

kbd_event ir_key_event(uint32_t channel_word, uint32_t key_index, uint32_t state_word) {
  kbd_event ev = {};
  // The index is tested unsigned: a "negative" index from the driver is out of the map too.
  ev.code = key_index < 64 ? _ir_key_map[key_index] : static_cast<uint8_t>(KBD_KEY_UNKNOWN);
  // The channel word's low three bits go to the destination field, the state word's low bit to
  // flag bit 0, and the source flag is always set.
  ev.flags = static_cast<uint8_t>(((channel_word & 7u) << KBD_FLAG_DEST_SHIFT) | (state_word & 1u) | KBD_FLAG_SOURCE);
  return ev;
}
