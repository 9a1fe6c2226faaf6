// Key events of the camera: one 4-byte kbd_event for keys of the IR remote,
// of VISCA key frames, of the menu and of the camera API, all executed on
// "ui_menu"; the key state with its numeric entry (digits typed before
// ENTER); the IR remote's reader thread "kbd"; and the small value maps of
// the Pelco codecs.
#pragma once
#include <stdint.h>

#include "src/kbd_event.h"

// Key codes.
enum {
  KBD_KEY_0 = 0,
  KBD_KEY_1 = 1,
  KBD_KEY_9 = 9,
  KBD_KEY_F1 = 10,
  KBD_KEY_F2 = 11,
  KBD_KEY_F3 = 12,
  KBD_KEY_F4 = 13,
  KBD_KEY_HOME = 14,
  KBD_KEY_POWER = 15,
  KBD_KEY_SCAN1 = 16,
  KBD_KEY_SCAN2 = 17,
  KBD_KEY_BLC = 18,
  KBD_KEY_FOCUS_AUTO = 19,
  KBD_KEY_FOCUS_MANU = 20,
  KBD_KEY_FOCUS_TRIG = 21,
  KBD_KEY_FOCUS_NEAR = 22,
  KBD_KEY_FOCUS_FAR = 23,
  KBD_KEY_IRIS_OPEN = 24,
  KBD_KEY_IRIS_CLOSE = 25,
  KBD_KEY_IRIS_RESET = 26,
  KBD_KEY_ZOOM_WIDE = 27,
  KBD_KEY_ZOOM_TELE = 28,
  KBD_KEY_MENU = 29,
  KBD_KEY_BACK = 30,
  KBD_KEY_UP = 31,
  KBD_KEY_DOWN = 32,
  KBD_KEY_LEFT = 33,
  KBD_KEY_RIGHT = 34,
  KBD_KEY_LEFT_UP = 35,
  KBD_KEY_LEFT_DOWN = 36,
  KBD_KEY_RIGHT_UP = 37,
  KBD_KEY_RIGHT_DOWN = 38,
  KBD_KEY_CRUISE = 39,
  KBD_KEY_AREA_SCAN = 40,
  KBD_KEY_ESC = 41,
  KBD_KEY_SPD = 42,
  KBD_KEY_DATA = 43,
  KBD_KEY_CALL = 44,
  KBD_KEY_SET = 45,
  KBD_KEY_DEL = 46,
  KBD_KEY_CLEAR = 47,
  KBD_KEY_ENTER = 48,
  KBD_KEY_SAVE = 49,
  KBD_KEY_UNKNOWN = 50,
};

#define KBD_DIGITS_MAX 16

struct kbd_state {
  kbd_event last;
  uint8_t digit_count;
  uint8_t digit_limit;
  uint8_t digits[KBD_DIGITS_MAX];  // most recent first
};

kbd_state* kbd_get_state(void);
// 0 when the key is accepted, -1 when refused (a repeat of the same press,
// ENTER without digits).
int kbd_feed_key(kbd_state* state, const kbd_event* event);
int kbd_get_digit_count(const kbd_state* state);
// The decimal value of the first n digits (the most recent is the units),
// -1 when there is none; clear empties the entry.
int kbd_get_digit_value(kbd_state* state, int n, int clear);
int kbd_set_digit_limit(kbd_state* state, int n);
int kbd_clear_digits(kbd_state* state);
int kbd_reset_last_key(kbd_state* state);
int kbd_state_reset(kbd_state* state);
int kbd_state_init(kbd_state* state);
int kbd_state_exit(kbd_state* state);
const char* kbd_key_name(int code);

// Pelco value maps: -1 (out unchanged) for a value outside the map.
int pelco_map_onoff(int* out, int value);
int pelco_map_wb_mode(int* out, int value);

// The IR key map: key index 0..63 to key code.
extern const uint8_t _ir_key_map[64];
// The key event of an IR driver record.
kbd_event ir_key_event(uint32_t channel_word, uint32_t key_index, uint32_t state_word);
