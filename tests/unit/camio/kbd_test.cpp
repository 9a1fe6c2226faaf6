// Key state, numeric entry, key names, Pelco maps and IR records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/kbd.h"

namespace {

// One press and one release of a key; Up sets only KBD_FLAG_RELEASE.
kbd_event Down(int key) { return {static_cast<uint8_t>(key), 0, {0, 0}}; }
kbd_event Up(int key) { return {static_cast<uint8_t>(key), KBD_FLAG_RELEASE, {0, 0}}; }

// One row of the numeric-entry table: the keys pressed, the digit limit and the value expected
// when the digits are read.
struct Entry {
  const char* name;
  std::vector<int> keys;  // key downs, each followed by its release
  int limit;
  int value;
};

TEST(Keys, NumericEntryTable) {
  // At limit 8, a ninth digit pushes out the oldest, so 1 to 9 reads 23456789. Sixteen 9s at limit
  // 16 read as 2147483647, the int maximum. A row with no digits reads -1.
  const Entry rows[] = {
      {"123", {1, 2, 3}, 8, 123},
      {"F1 then 5", {KBD_KEY_F1, 5}, 8, 5},
      {"nothing", {}, 8, -1},
      {"only F keys", {KBD_KEY_F1, KBD_KEY_F2}, 8, -1},
      {"a ninth digit drops the oldest", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, 23456789},
      {"clear empties", {4, 2, KBD_KEY_CLEAR, 7}, 8, 7},
      {"other keys leave the digits", {4, KBD_KEY_UP, 2}, 8, 42},
      {"sixteen digits are capped", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 16, 2147483647},
  };
  for (const Entry& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh state for each row, so digits never carry over from one row to the next.
    kbd_state st;
    kbd_state_init(&st);
    kbd_set_digit_limit(&st, r.limit);
    for (int k : r.keys) {
      kbd_event d = Down(k), u = Up(k);
      EXPECT_EQ(kbd_feed_key(&st, &d), 0);
      EXPECT_EQ(kbd_feed_key(&st, &u), 0);
    }
    // Read with the largest digit count and flag 1; the next check shows that this read leaves no
    // digits behind.
    EXPECT_EQ(kbd_get_digit_value(&st, KBD_DIGITS_MAX, 1), r.value);
    EXPECT_EQ(kbd_get_digit_count(&st), 0);  // cleared
  }
}

TEST(Keys, RepeatsAndEnterAreRefused) {
  kbd_state st;
  kbd_state_init(&st);
  kbd_event up = Down(KBD_KEY_UP), upRel = Up(KBD_KEY_UP), enter = Down(KBD_KEY_ENTER), one = Down(1);
  EXPECT_EQ(kbd_feed_key(&st, &up), 0);
  // The same press fed again without its release is refused with -1.
  EXPECT_EQ(kbd_feed_key(&st, &up), -1);  // a repeated frame of the same press
  EXPECT_EQ(kbd_feed_key(&st, &upRel), 0);
  EXPECT_EQ(kbd_feed_key(&st, &up), 0);
  // Enter is refused while no digit has been entered.
  EXPECT_EQ(kbd_feed_key(&st, &enter), -1);  // no digits yet
  EXPECT_EQ(kbd_feed_key(&st, &one), 0);
  kbd_event enterRel = Up(KBD_KEY_ENTER);
  EXPECT_EQ(kbd_feed_key(&st, &enterRel), 0);
  // With one digit held and Enter's release seen, the Enter press is taken.
  EXPECT_EQ(kbd_feed_key(&st, &enter), 0);
  EXPECT_EQ(kbd_get_digit_value(&st, 3, 0), 1);
  // The reset makes the last key an unknown key with its release flag set.
  kbd_reset_last_key(&st);
  EXPECT_EQ(st.last.code, KBD_KEY_UNKNOWN);
  EXPECT_EQ(st.last.flags & KBD_FLAG_RELEASE, KBD_FLAG_RELEASE);
}

TEST(Keys, NamesAndPelcoMaps) {
  EXPECT_STREQ(kbd_key_name(0), "0");
  EXPECT_STREQ(kbd_key_name(KBD_KEY_SPD), "SPD");
  EXPECT_STREQ(kbd_key_name(KBD_KEY_AREA_SCAN), "KBD_AREA_SCAN");
  // Codes with no name, such as 50 and 51, give KUNKNOW.
  EXPECT_STREQ(kbd_key_name(50), "KUNKNOW");
  EXPECT_STREQ(kbd_key_name(51), "KUNKNOW");
  int out = 77;
  // 1 maps to 1 and 2 maps to 0. 3 is refused with -1 and leaves out at its last value.
  EXPECT_EQ(pelco_map_onoff(&out, 1), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(pelco_map_onoff(&out, 2), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(pelco_map_onoff(&out, 3), -1);
  EXPECT_EQ(out, 0);
  // The Pelco values 1 to 6 map through wb[v - 1], so 2 gives 5. 0 and 7 are out of range.
  const int wb[] = {0, 5, 1, 2, 3, 4};
  for (int v = 1; v <= 6; ++v) {
    EXPECT_EQ(pelco_map_wb_mode(&out, v), 0);
    EXPECT_EQ(out, wb[v - 1]);
  }
  EXPECT_EQ(pelco_map_wb_mode(&out, 0), -1);
  EXPECT_EQ(pelco_map_wb_mode(&out, 7), -1);
}

// The flags are the channel shifted left by one, together with KBD_FLAG_SOURCE, plus
// KBD_FLAG_RELEASE when state is 1. Channel 0xF gives 7 << 1, index 48 gives KBD_KEY_DATA, and
// indices 49, 64 and 0xFFFFFFFF give an unknown key.
TEST(Keys, IrRecordsBecomeKeyEvents) {
  struct Row {
    uint32_t channel, index, state;
    int key, flags;
  } rows[] = {
      {1, 5, 0, KBD_KEY_SPD, (1 << 1) | KBD_FLAG_SOURCE},
      {2, 0, 1, KBD_KEY_HOME, (2 << 1) | KBD_FLAG_SOURCE | KBD_FLAG_RELEASE},
      {0xF, 48, 0, KBD_KEY_DATA, (7 << 1) | KBD_FLAG_SOURCE},
      {1, 49, 0, KBD_KEY_UNKNOWN, (1 << 1) | KBD_FLAG_SOURCE},
      {1, 64, 0, KBD_KEY_UNKNOWN, (1 << 1) | KBD_FLAG_SOURCE},
      {1, 0xFFFFFFFFu, 0, KBD_KEY_UNKNOWN, (1 << 1) | KBD_FLAG_SOURCE},  // a negative index
  };
  for (const Row& r : rows) {
    kbd_event ev = ir_key_event(r.channel, r.index, r.state);
    EXPECT_EQ(ev.code, r.key) << r.index;
    EXPECT_EQ(ev.flags, r.flags) << r.index;
  }
}

}  // namespace
