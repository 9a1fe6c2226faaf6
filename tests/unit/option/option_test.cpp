// The option registry: kinds, run-time access, device access, dump.
#include <gmock/gmock.h>

#include <string>

#include "src/option.h"
#include "test_root.h"
#include "ui/ui_fixture.h"

using ::testing::HasSubstr;

namespace {

// Two rows share the value 20; only row 1 carries a second text, the one option_item_get_text_gbk
// returns.
const option_tbl_row kRows[] = {
    {10, "TEN", nullptr}, {20, "TWENTY", "\xb6\xfe\xca\xae"}, {20, "TWENTY-2", nullptr}, {30, "THIRTY", nullptr}};

// Counts the device operations of the items that use it.
struct Device {
  // Static counters shared by every item made with kDeviceOps and zeroed in SetUp; result is what
  // both operations return, and Get writes 7 into the item only when result is 0.
  static int sets, gets, result;
  static int Set(option_item*) {
    sets++;
    return result;
  }
  static int Get(option_item* item) {
    gets++;
    if (result == 0) item->current = 7;
    return result;
  }
};
int Device::sets = 0;
int Device::gets = 0;
int Device::result = 0;
// Initialised by position; the middle slot is left null here.
const option_reg_ops kDeviceOps = {Device::Get, nullptr, Device::Set};

class OptionTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    option_set_init(&set_, "/usr", "/usr/conf.ini", "MAR-17-2021 10:17:20", nullptr, nullptr);
    Device::sets = Device::gets = Device::result = 0;
  }
  void TearDown() override {
    option_set_destroy(&set_);
    UiTest::TearDown();
  }
  option_set set_;
};

TEST_F(OptionTest, IntegerStepsWrapAndClamp) {
  // Steps of 3 between 0 and 10, starting at 9.
  option_item* item = option_item_new_int(&set_, nullptr, 1, "Level", 9, 0, 10, 3);
  ASSERT_NE(item, nullptr);
  struct Step {
    const char* what;
    int (*op)(option_item*, int);
    int wrap;
    int32_t want;
  };
  // Traced from 9: next gives 12, clamped to 10; at 10 next stays without wrap and goes to 0 with
  // it; at 0 prev stays or wraps to 10; then prev gives 7.
  const Step steps[] = {
      {"next overshoots to max", option_item_next, 0, 10},
      {"next at max stays", option_item_next, 0, 10},
      {"next at max wraps", option_item_next, 1, 0},
      {"prev at min stays", option_item_prev, 0, 0},
      {"prev at min wraps", option_item_prev, 1, 10},
      {"prev steps", option_item_prev, 0, 7},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(s.op(item, s.wrap), 0) << s.what;
    EXPECT_EQ(option_item_get_value(item), s.want) << s.what;
  }
  // From 7, peeking next gives 10 and peeking prev gives 4.
  EXPECT_EQ(option_item_peek_next(item, 0), 10);
  EXPECT_EQ(option_item_peek_prev(item, 0), 4);
  EXPECT_EQ(option_item_get_value(item), 7);  // peeking changes nothing
  EXPECT_EQ(option_item_set_value(item, 11), -1);
  EXPECT_EQ(option_item_set_value(item, -1), -1);
  EXPECT_EQ(option_item_set_value(item, 5), 0);
  EXPECT_EQ(option_item_is_changed(item), 1);
  // After setting 5, revert returns to 9, the value the item was made with.
  EXPECT_EQ(option_item_revert(item), 0);
  EXPECT_EQ(option_item_get_value(item), 9);
  EXPECT_STREQ(option_item_get_text(item), "9");
}

TEST_F(OptionTest, TableItemsStoreRowIndexes) {
  option_item* item = option_item_new_tbl(&set_, nullptr, 2, "Mode", 30, kRows, 3);
  ASSERT_NE(item, nullptr);
  // current holds a row index: the default value 30 is row 3.
  EXPECT_EQ(item->current, 3);
  EXPECT_EQ(option_item_get_value(item), 30);
  EXPECT_EQ(option_item_get_default(item), 30);
  // Two rows with one value: the first within min..max is taken.
  EXPECT_EQ(option_item_set_value(item, 20), 0);
  EXPECT_EQ(item->current, 1);
  EXPECT_STREQ(option_item_get_text(item), "TWENTY");
  EXPECT_STREQ(option_item_get_text_gbk(item), "\xb6\xfe\xca\xae");
  // No row holds 25, so the set fails.
  EXPECT_EQ(option_item_set_value(item, 25), -1);
  EXPECT_EQ(option_item_peek_next(item, 0), 20);  // row 2
  EXPECT_EQ(option_item_value_by_name(item, "THIRTY"), 30);
  // Name lookup here is case sensitive.
  EXPECT_EQ(option_item_value_by_name(item, "thirty"), -1);
  EXPECT_STREQ(option_item_name_by_value(item, 10), "TEN");
  // Narrowing the rows keeps the current index even outside them.
  ASSERT_EQ(option_item_set_value(item, 30), 0);
  // After this call the default is held as row index 1 and row 0 is refused, yet current stays at
  // row 3 until the next set.
  EXPECT_EQ(option_item_modify_tbl(item, 20, 1, 2, kRows, 3), 0);
  EXPECT_EQ(item->current, 3);
  EXPECT_EQ(item->def, 1);
  EXPECT_EQ(option_item_set_value(item, 20), 0);
  EXPECT_EQ(item->current, 1);
  EXPECT_EQ(option_item_set_value(item, 10), -1);  // row 0 no longer usable
}

TEST_F(OptionTest, DisabledComesBeforeReadOnly) {
  option_item_cfg cfg = {};
  cfg.id = 3;
  cfg.name = "Fixed";
  cfg.kind = OPTION_INT;
  cfg.min = 0;
  cfg.max = 5;
  cfg.def = 1;
  cfg.step = 1;
  cfg.flags = OPTION_FLAG_READONLY;
  option_item* item = option_item_new_custom(&set_, &cfg, 0);
  ASSERT_NE(item, nullptr);
  // The read-only refusal is -13, for setting and for checking a value alike.
  EXPECT_EQ(option_item_set_value(item, 2), -13);
  EXPECT_EQ(option_item_check_value(item, 2), -13);
  option_item_enable(item, 0);
  // Once disabled, every access fails with -1 and the text is "UNKNOW", ahead of the read-only
  // rule; enabling again shows the stored 1.
  EXPECT_EQ(option_item_set_value(item, 2), -1);
  EXPECT_EQ(option_item_get_value(item), -1);
  EXPECT_STREQ(option_item_get_text(item), "UNKNOW");
  EXPECT_EQ(option_item_apply(item), -1);
  option_item_enable(item, 1);
  EXPECT_EQ(option_item_get_value(item), 1);
}

TEST_F(OptionTest, ApplyKeepsTheAppliedCopyOfVolatileItems) {
  option_item* plain = option_item_new_int(&set_, &kDeviceOps, 4, "Plain", 0, 0, 9, 1);
  option_item* vol = option_item_new_int(&set_, &kDeviceOps, 5, "Volatile", 0, 0, 9, 1);
  // is_volatile answers 0 for a volatile item and -1 for a plain one.
  ASSERT_EQ(option_item_set_volatile(vol), 0);
  EXPECT_EQ(option_item_is_volatile(vol), 0);
  EXPECT_EQ(option_item_is_volatile(plain), -1);
  EXPECT_EQ(option_item_set_and_apply(plain, 3), 0);
  // Both applies reach the device, but only the plain item's applied copy follows the value; the
  // volatile one keeps 0.
  EXPECT_EQ(option_item_set_and_apply(vol, 3), 0);
  EXPECT_EQ(Device::sets, 2);
  EXPECT_EQ(option_item_get_applied(plain), 3);
  EXPECT_EQ(option_item_get_applied(vol), 0);
  // A failed apply keeps the applied copy; its result comes back as it is.
  Device::result = -6;
  EXPECT_EQ(option_item_set_and_apply(plain, 4), -6);
  EXPECT_EQ(option_item_get_applied(plain), 3);
  // The range is checked before the device is called: the count moves from 2 to 3 for the failed
  // -6 apply only.
  EXPECT_EQ(option_item_set_and_apply(plain, 12), -1);  // out of range: no device call
  EXPECT_EQ(Device::sets, 3);
  // A refresh reads the device and takes it as applied, volatile or not.
  Device::result = 0;
  EXPECT_EQ(option_item_refresh(vol), 0);
  EXPECT_EQ(option_item_get_value(vol), 7);
  EXPECT_EQ(option_item_get_applied(vol), 7);
}

TEST_F(OptionTest, CreationErrorsAreReportedAndTheFirstIsKept) {
  // No row holds 25, so the row lookup warns first and the creation warns again when it returns
  // null; -34 is recorded in set_.error.
  std::string out = CaptureOut([&] { EXPECT_EQ(option_item_new_tbl(&set_, nullptr, 6, "Bad", 25, kRows, 3), nullptr); });
  EXPECT_THAT(out, HasSubstr("WARNING: Badness in option_item_new_tbl at ./src/option:579 (idx < 0)"));
  EXPECT_THAT(out, HasSubstr("WARNING: Badness in option_item_new_tbl at ./src/option:596 (item == NULL)"));
  EXPECT_EQ(set_.error, -34);
  // min 5 above max 1 fails, and the warning prints the item's parameters.
  out = CaptureOut([&] { EXPECT_EQ(option_item_new_int(&set_, nullptr, 7, "Bad", 0, 5, 1, 1), nullptr); });
  EXPECT_THAT(out, HasSubstr("type = 1, min = 5, max = 1, step = 1, def = 0"));
  EXPECT_THAT(out, HasSubstr("option_item_new_int at ./src/option:612 (item == NULL)"));
  option_item_cfg cfg = {};
  cfg.name = "Strings";
  cfg.kind = OPTION_STR_TBL;
  cfg.max = 1;
  // A string table made with no rows fails too.
  CaptureOut([&] { EXPECT_EQ(option_item_new_custom(&set_, &cfg, 0), nullptr); });
  EXPECT_EQ(set_.error, -34);  // still the first error
  // None of the failed creations linked an item into the set.
  EXPECT_EQ(set_.first, nullptr);
}

TEST_F(OptionTest, CreationChecksOfEachKind) {
  struct Case {
    int32_t kind, min, max, step, def;
    bool made;
  };
  // A bitmask needs no step but its default must lie inside max, a bool needs max 1, and an
  // unknown kind is refused.
  const Case cases[] = {
      {OPTION_INT, 0, 5, 0, 1, false},      // no step
      {OPTION_INT, 0, 5, 1, 6, false},      // default outside
      {OPTION_BOOL, 0, 1, 1, 1, true},
      {OPTION_BOOL, 0, 2, 1, 1, false},
      {OPTION_INT64, -5, 5, 1, 0, true},
      {OPTION_BITMASK, 0, 0x0F, 0, 0x03, true},
      {OPTION_BITMASK, 0, 0x0F, 0, 0x10, false},  // default bit outside the mask
      {OPTION_STRING, 4, 8, 1, 0, true},
      {OPTION_U16, 0, 0, 0, 300, true},
      {OPTION_READONLY, 0, 0, 0, 0, true},
      {300, 0, 1, 1, 0, false},  // unknown kind
  };
  for (const Case& c : cases) {
    option_item* item = nullptr;
    CaptureOut([&] {
      item = option_item_new(&set_, nullptr, nullptr, 1, "K", c.kind, c.min, c.max, c.step, c.def, 0, nullptr,
                             nullptr, 0);
    });
    EXPECT_EQ(item != nullptr, c.made) << "kind " << c.kind << " def " << c.def;
  }
  // Buffered kinds start at their default; kind 6 is read-only.
  option_item* s = option_item_find_by_name(&set_, "k");
  ASSERT_NE(s, nullptr);
  option_item* str = nullptr;
  // The items form a ring: the walk starts at first and stops when next leads back to it.
  for (option_item* i = set_.first;; i = i->next) {
    if (i->kind == OPTION_STRING) str = i;
    if (i->kind == OPTION_READONLY) {
      EXPECT_TRUE(i->flags & OPTION_FLAG_READONLY);
    }
    if (i->kind == OPTION_U16) {
      EXPECT_EQ(*static_cast<uint16_t*>(i->current_buf), 300);
    }
    if (i->next == set_.first) break;
  }
  ASSERT_NE(str, nullptr);
  // The string item made with min 4 starts as four spaces.
  EXPECT_STREQ(static_cast<char*>(str->current_buf), "    ");
}

TEST_F(OptionTest, FindTakesTheFirstOfTwoItemsWithOneId) {
  option_item* a = option_item_new_int(&set_, nullptr, 134, "LDC Level", 0, 0, 3, 1);
  option_item* b = option_item_new_int(&set_, nullptr, 134, "Ldc Level", 0, 0, 3, 1);
  ASSERT_NE(b, nullptr);
  // With one id on two items, the one created first is found, by id and by name alike.
  EXPECT_EQ(option_item_find(&set_, 134), a);
  EXPECT_EQ(option_item_find(&set_, 135), nullptr);
  EXPECT_EQ(option_item_find_by_name(&set_, "ldc level"), a);
}

TEST_F(OptionTest, ApplyAllSkipsButtonsAndReadOnlyItems) {
  option_item_new_int(&set_, &kDeviceOps, 1, "A", 0, 0, 3, 1);
  option_item* off = option_item_new_int(&set_, &kDeviceOps, 2, "B", 0, 0, 3, 1);
  option_item_enable(off, 0);  // disabled items are applied too
  option_item_new_button(&set_, &kDeviceOps, 3, "Reset");
  // Positional initializer in the field order of option_item_cfg, with OPTION_FLAG_READONLY set.
  option_item_cfg cfg = {&kDeviceOps, nullptr, 4, "C", OPTION_INT, 0, 3, 0, 1, 0, nullptr, nullptr, 0,
                         OPTION_FLAG_READONLY, 0};
  option_item_new_custom(&set_, &cfg, 0);
  EXPECT_EQ(option_set_apply_all(&set_), 0);
  // Apply reaches A and the disabled B only: the button and the read-only C are skipped.
  EXPECT_EQ(Device::sets, 2);
  // Refresh skips only the button, so the read-only C is read as well.
  EXPECT_EQ(option_set_refresh_all(&set_), 0);
  EXPECT_EQ(Device::gets, 3);  // all but the button
}

TEST_F(OptionTest, DumpText) {
  option_item* level = option_item_new_int(&set_, nullptr, 1, "Level", 1, 1, 7, 1);
  option_item_set_value(level, 3);
  option_item* mode = option_item_new_tbl(&set_, nullptr, 2, "Mode", 20, kRows, 3);
  option_item_set_volatile(mode);
  option_item_new_button(&set_, nullptr, 3, "Reset");  // not dumped
  std::string out = CaptureOut([&] { option_set_dump(&set_, "setup"); });
  // Table items show row indexes, so the default 20 prints as 001; the current row is marked with
  // ->*, and volatile follows the last row.
  EXPECT_EQ(out,
            "setup: Level:    [DEF]001, [OFS]001, [MIN]001, [MAX]007   [VAL]003\n"
            "setup: Mode:    [DEF]001, [OFS]001, [MIN]000, [MAX]003\n"
            "   [VAL]010, [NAME]TEN\n"
            "->*[VAL]020, [NAME]TWENTY\n"
            "   [VAL]020, [NAME]TWENTY-2\n"
            "   [VAL]030, [NAME]THIRTY volatile\n");
  // A prefix ending in a space is printed with no colon after it.
  out = CaptureOut([&] { option_set_dump(&set_, "x "); });
  EXPECT_THAT(out, HasSubstr("x Level: "));
}

}  // namespace
