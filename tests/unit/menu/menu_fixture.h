// Fixture of the menu tests: the camera service started on the test thread
// in the normal state (as cam_handler_fixture.h), the menu's palette font
// made current as the camera application makes it, and keys fed as the IR
// remote feeds them (press, then release).
#pragma once
#include <string>
#include <vector>

#include "cam/cam_handler_fixture.h"
#include "menu/menu_keys.h"
#include "menu/menu_rows.h"
#include "src/cam_item_access.h"
#include "src/cam_preset.h"
#include "src/kbd.h"
#include "ui/ui_font.h"
#include "ui/ui_surface_device.h"

class MenuTest : public CamHandlerTest {
 protected:
  void SetUp() override {
    CamHandlerTest::SetUp();
    // The display over an ARGB1555 surface of 1920 x 1080, as on the camera.
    static const ui_surface_ops kOps = {[](ui_surface*) { return 0; }, [](ui_surface*) { return 0; },
                                        [](ui_surface*, int, void*) { return 0; }};
    ui_surface surface = {6, 1920, 1080, &kOps};
    ASSERT_EQ(ui_surface_device_create(&surface), 0);
    ui_font_system_init();
    font_ = ui_palette_font_create("32x42", 32, 42, &ui_menu_font_palette, ui_menu_glyphs_32x42);
    before_ = ui_font_get_current();
    ui_font_set_current(font_);
    ctx_->menu_font = font_;
    ctx_->font_width = 32;
    ctx_->font_height = 42;
    kbd_state_reset(kbd_get_state());
    TestHost::Get().Reset();
  }
  void TearDown() override {
    if (ctx_->state.load() == CAM_STATE_MENU) cam_set_menu_mode(ctx_, 0);
    ui_font_set_current(before_);
    ui_font_destroy(font_);
    ctx_->menu_font = nullptr;
    ui_font_system_exit();
    ui_surface_device_destroy();
    CamHandlerTest::TearDown();
  }
  // A key pressed and released: destination dest, made by the IR remote
  // (or a control protocol).
  void Key(int code, int dest = 1, bool protocol = false) {
    for (uint8_t release : {0, 1}) {
      kbd_event e = {static_cast<uint8_t>(code),
                     static_cast<uint8_t>(release | dest << KBD_FLAG_DEST_SHIFT | KBD_FLAG_SOURCE |
                                          (protocol ? KBD_FLAG_PROTOCOL : 0)),
                     {0, 0}};
      menu_key_event_handler(&e);
    }
  }
  void Keys(const std::vector<int>& codes) {
    for (int c : codes) Key(c);
  }
  // Opens the menu by its key, as a user does.
  void OpenMenu() {
    Key(KBD_KEY_MENU);
    ASSERT_EQ(ctx_->state.load(), CAM_STATE_MENU);
  }
  // Saves of conf.ini since the last Reset (each shows as "208=5").
  static int Saves() {
    int n = 0;
    for (const std::string& c : Controls()) n += c == kSaved;
    return n;
  }
  ui_font* font_ = nullptr;
  ui_font* before_ = nullptr;
};
