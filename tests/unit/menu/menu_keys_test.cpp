// Menu key handling: key sequences from the menu's first page to the state,
// page, row, setting and conf.ini they leave; the staged SYSTEM settings;
// the filters of the key entry.
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "src/cam_switch.h"

namespace {

enum : int {
  UP = KBD_KEY_UP,
  DOWN = KBD_KEY_DOWN,
  LEFT = KBD_KEY_LEFT,
  RIGHT = KBD_KEY_RIGHT,
  SPD = KBD_KEY_SPD,
  BACK = KBD_KEY_BACK,
  MENU = KBD_KEY_MENU,
  ENTER = KBD_KEY_ENTER,
  CALL = KBD_KEY_CALL,
};

struct WalkCase {
  const char* name;
  std::vector<int> keys;  // after MENU
  int state, page, row;
  int item;          // cam_item_index whose value is checked, -1 none
  int value;         // its current value
  int stored;        // its value in conf.ini
};

class MenuKeys : public MenuTest {};

TEST_F(MenuKeys, SequencesWalkPagesAndEditSettings) {
  const WalkCase cases[] = {
      {"open", {}, CAM_STATE_MENU, 0, 1, -1, 0, 0},
      {"up wraps to the last row", {UP}, CAM_STATE_MENU, 0, 7, -1, 0, 0},
      {"down wraps to row 1", {UP, DOWN}, CAM_STATE_MENU, 0, 1, -1, 0, 0},
      {"spd enters video", {SPD}, CAM_STATE_MENU, 1, 1, -1, 0, 0},
      {"right edits and saves", {SPD, RIGHT}, CAM_STATE_MENU, 1, 1, CAM_ITEM_SHARPNESS, 8, 8},
      {"left edits and saves", {SPD, LEFT, LEFT}, CAM_STATE_MENU, 1, 1, CAM_ITEM_SHARPNESS, 5, 5},
      {"typed value", {SPD, 1, 2, ENTER}, CAM_STATE_MENU, 1, 1, CAM_ITEM_SHARPNESS, 12, 12},
      {"typed value out of range keeps the old", {SPD, 9, 9, ENTER}, CAM_STATE_MENU, 1, 1, CAM_ITEM_SHARPNESS, 7, 7},
      {"back returns to the entry row", {DOWN, DOWN, SPD, DOWN, BACK}, CAM_STATE_MENU, 0, 3, -1, 0, 0},
      {"back on page 0 closes", {BACK}, CAM_STATE_NORMAL, 0, 1, -1, 0, 0},
      {"menu closes from a sub-page", {SPD, MENU}, CAM_STATE_NORMAL, 1, 1, -1, 0, 0},
      {"416 opens version information", {4, 1, 6, ENTER}, CAM_STATE_MENU, 10, 1, -1, 0, 0},
      {"417 opens advanced settings", {DOWN, 4, 1, 7, CALL}, CAM_STATE_MENU, 20, 1, -1, 0, 0},
      {"another number does nothing", {4, 1, 8, ENTER}, CAM_STATE_MENU, 0, 1, -1, 0, 0},
      {"version back", {DOWN, 4, 1, 6, ENTER, BACK}, CAM_STATE_MENU, 0, 2, -1, 0, 0},
      {"advanced back to page 0 row 1", {DOWN, 4, 1, 7, ENTER, DOWN, BACK}, CAM_STATE_MENU, 0, 1, -1, 0, 0},
      {"pt speed second screen", {4, 1, 7, ENTER, DOWN, SPD, UP}, CAM_STATE_MENU, 22, 12, -1, 0, 0},
      {"status rows are not walked", {UP, UP, SPD, DOWN}, CAM_STATE_MENU, 6, 1, -1, 0, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(CAM_ITEM_SHARPNESS, 7);
    ASSERT_EQ(option_item_save(cam_item(ctx_, CAM_ITEM_SHARPNESS)), 0);
    OpenMenu();
    Keys(c.keys);
    EXPECT_EQ(ctx_->state.load(), c.state);
    if (c.state == CAM_STATE_MENU) {
      EXPECT_EQ(ctx_->menu_page, c.page);
      EXPECT_EQ(ctx_->menu_row, c.row);
    }
    if (c.item >= 0) {
      EXPECT_EQ(Value(c.item), c.value);
      EXPECT_EQ(option_item_get_applied(cam_item(ctx_, c.item)), c.value);
      EXPECT_EQ(Stored(c.item), c.stored);
    }
    if (ctx_->state.load() == CAM_STATE_MENU) cam_set_menu_mode(ctx_, 0);
    kbd_state_reset(kbd_get_state());
  }
}

struct StagedCase {
  const char* name;
  int protocol, address;  // applied before
  std::vector<int> keys;  // on SYSTEM, from row 1 (ADDRESS)
  int protocol_now, address_now;
  int address_applied, address_stored;
  int saves;  // conf.ini writes by the keys
};

TEST_F(MenuKeys, SystemAddressAndProtocolAreStagedUntilSpd) {
  const StagedCase cases[] = {
      {"right wraps 7 to 1", 0, 7, {RIGHT}, 0, 1, 7, 7, 0},
      {"left wraps 1 to 7", 0, 1, {LEFT}, 0, 7, 1, 1, 0},
      {"typed 9 is clamped to 7", 0, 1, {9, ENTER}, 0, 7, 1, 1, 0},
      {"down drops the change", 0, 7, {RIGHT, DOWN}, 0, 7, 7, 7, 0},
      {"spd confirms", 0, 7, {RIGHT, SPD}, 0, 1, 1, 1, 1},
      {"pelco address is not narrowed", 1, 200, {RIGHT}, 1, 201, 200, 200, 0},
      {"visca narrows address 200 at once", 1, 200, {DOWN, LEFT}, 0, 1, 200, 200, 0},
      {"protocol spd writes address and protocol once", 1, 200, {DOWN, LEFT, SPD}, 0, 1, 1, 1, 1},
  };
  for (const StagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMenu();
    Keys({DOWN, DOWN, DOWN, DOWN, SPD});
    ASSERT_EQ(ctx_->menu_page, 5);
    Set(CAM_ITEM_PROTOCOL, c.protocol);
    Set(CAM_ITEM_ADDRESS, c.address);
    {
      OptionBatch batch(&ctx_->options);
      option_item_save(cam_item(ctx_, CAM_ITEM_PROTOCOL));
      option_item_save(cam_item(ctx_, CAM_ITEM_ADDRESS));
    }
    TestHost::Get().Reset();
    Keys(c.keys);
    EXPECT_EQ(Value(CAM_ITEM_PROTOCOL), c.protocol_now);
    EXPECT_EQ(Value(CAM_ITEM_ADDRESS), c.address_now);
    EXPECT_EQ(option_item_get_applied(cam_item(ctx_, CAM_ITEM_ADDRESS)), c.address_applied);
    EXPECT_EQ(Stored(CAM_ITEM_ADDRESS), c.address_stored);
    EXPECT_EQ(Saves(), c.saves);
    Key(MENU);
    ASSERT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
    // Leaving the menu drops what is still staged.
    EXPECT_EQ(Value(CAM_ITEM_ADDRESS), option_item_get_applied(cam_item(ctx_, CAM_ITEM_ADDRESS)));
    kbd_state_reset(kbd_get_state());
  }
}

// Whatever closes the menu drops what is staged: the next open shows the
// applied values, and SPD there confirms nothing chosen in an earlier visit.
TEST_F(MenuKeys, StagedValuesDoNotSurviveAClosedMenu) {
  struct Case {
    const char* name;
    std::vector<int> to_page;  // from page 0
    int item;                  // staged by RIGHT on row `row`
    int row;
    void (*close)(cam_context*);
  };
  auto menu_off = [](cam_context* ctx) { cam_set_menu_mode(ctx, 0); };
  auto power_report = [](cam_context* ctx) {
    // Message 289: Power Mode changed to standby.
    option_item_sync_value(cam_item(ctx, CAM_ITEM_POWER_MODE), 0);
    cam_msg m = HostMsg(CAM_MSG_SETTING_CHANGED);
    *cam_msg_payload<cam_item_payload>(&m) = {0, 0, 0};
    cam_handle_message(&m, nullptr);
  };
  const std::vector<int> system = {DOWN, DOWN, DOWN, DOWN, SPD};
  const std::vector<int> adv_system = {4, 1, 7, ENTER, SPD, DOWN, DOWN, DOWN};
  const Case cases[] = {
      {"address, menu-off command", system, CAM_ITEM_ADDRESS, 1, menu_off},
      {"address, setting-changed message", system, CAM_ITEM_ADDRESS, 1, power_report},
      {"smart mode, menu-off command", adv_system, CAM_ITEM_SMART_MODE, 4, menu_off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(CAM_ITEM_POWER_MODE, 1);
    Set(CAM_ITEM_ADDRESS, 1);
    Set(CAM_ITEM_SMART_MODE, 0);
    const int applied = Value(c.item);
    OpenMenu();
    Keys(c.to_page);
    ASSERT_EQ(ctx_->menu_row, c.row);
    Key(RIGHT);
    ASSERT_NE(Value(c.item), applied);  // staged
    TestHost::Get().Reset();
    c.close(ctx_);
    ASSERT_NE(ctx_->state.load(), CAM_STATE_MENU);
    EXPECT_EQ(Value(c.item), applied);
    ctx_->state = CAM_STATE_NORMAL;
    Set(CAM_ITEM_POWER_MODE, 1);
    // Reopened: SPD on the same row confirms nothing.
    OpenMenu();
    Keys(c.to_page);
    Key(SPD);
    EXPECT_EQ(Value(c.item), applied);
    EXPECT_EQ(option_item_get_applied(cam_item(ctx_, c.item)), applied);
    EXPECT_EQ(Saves(), 0);
    cam_set_menu_mode(ctx_, 0);
    kbd_state_reset(kbd_get_state());
  }
}

TEST_F(MenuKeys, EntryFiltersDropKeysBeforeTheMenu) {
  struct FilterCase {
    const char* name;
    int receive;  // IR Receive Mode
    int ir_address;
    int dest;
    int state;  // after MENU
  };
  const FilterCase cases[] = {
      {"receive off drops", 0, 1, 1, CAM_STATE_NORMAL},
      {"another remote channel drops", 1, 1, 3, CAM_STATE_NORMAL},
      {"any-camera channel passes", 1, 2, 5, CAM_STATE_MENU},
      {"own channel passes", 1, 3, 3, CAM_STATE_MENU},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(CAM_ITEM_IR_RECEIVE_MODE, c.receive);
    Set(CAM_ITEM_IR_ADDRESS, c.ir_address);
    Key(KBD_KEY_MENU, c.dest);
    EXPECT_EQ(ctx_->state.load(), c.state);
    if (ctx_->state.load() == CAM_STATE_MENU) cam_set_menu_mode(ctx_, 0);
    kbd_state_reset(kbd_get_state());
  }
}

TEST_F(MenuKeys, ProtocolKeysSwitchIrReceiveBackOnWhichTheRemoteCannot) {
  // ADVANCED SETTINGS -> SYSTEM SETTINGS, row 6 IR RECEIVE.
  OpenMenu();
  Keys({4, 1, 7, ENTER, SPD, DOWN, DOWN, DOWN, DOWN, DOWN});
  ASSERT_EQ(ctx_->menu_page, 21);
  ASSERT_EQ(ctx_->menu_row, 6);
  Key(RIGHT);  // the remote's own key: refused
  EXPECT_EQ(Value(CAM_ITEM_IR_RECEIVE_MODE), 1);
  Key(RIGHT, 1, true);
  EXPECT_EQ(Value(CAM_ITEM_IR_RECEIVE_MODE), 0);
  EXPECT_EQ(Stored(CAM_ITEM_IR_RECEIVE_MODE), 0);
  // Every key of the remote is dropped now; the switch's menu keys (made of
  // motion commands) still reach the page.
  Key(LEFT);
  EXPECT_EQ(Value(CAM_ITEM_IR_RECEIVE_MODE), 0);
  kbd_event left = {KBD_KEY_LEFT, 0x32, {0, 0}};
  g_menu_key_dispatch(&left);
  EXPECT_EQ(Value(CAM_ITEM_IR_RECEIVE_MODE), 1);
}

TEST_F(MenuKeys, DirectKeysDriveTheCameraWithTheMenuClosed) {
  // CALL with three digits recalls a preset; the address filter and the
  // numeric entry run first.
  ASSERT_EQ(cam_preset_set(ctx_, 12), 0);
  TestHost::Get().Reset();
  Keys({1, 2, CALL});
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
  EXPECT_EQ(ctx_->last_preset, 12);
  // POWER goes to standby, where only POWER counts.
  Key(KBD_KEY_POWER);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_STANDBY);
  Key(KBD_KEY_MENU);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_STANDBY);
  Key(KBD_KEY_POWER);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
  // BACK opens the menu only for the any-camera channel.
  Key(KBD_KEY_BACK, 1);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_NORMAL);
  Key(KBD_KEY_BACK, 5);
  EXPECT_EQ(ctx_->state.load(), CAM_STATE_MENU);
}

TEST_F(MenuKeys, EditFollowUpsReachTheirHandlers) {
  OpenMenu();
  // EXPOSURE row 1 MODE: FULL AUTO -> MANUAL through the exposure handler,
  // which keeps MANUAL's rows: GAIN, SPEED, IRIS follow MODE.
  Keys({DOWN, SPD, RIGHT});
  EXPECT_EQ(Value(CAM_ITEM_EXPSOSURE_MODE), 1);
  EXPECT_EQ(Stored(CAM_ITEM_EXPSOSURE_MODE), 1);
  menu_rows rows;
  menu_visible_rows(ctx_, 2, &rows);
  ASSERT_GE(rows.count, 2);
  EXPECT_EQ(rows.rows[1]->item, CAM_ITEM_GAIN);
  // Test Mode on the advanced page sets the toolkit's log level.
  Keys({BACK, BACK});
  OpenMenu();
  Keys({4, 1, 7, ENTER, SPD, UP, RIGHT});
  EXPECT_EQ(Value(CAM_ITEM_TEST_MODE), 1);
  EXPECT_EQ(__ui_print_log.load(), 9);
  Key(LEFT);
  EXPECT_EQ(__ui_print_log.load(), 0);
}

}  // namespace
