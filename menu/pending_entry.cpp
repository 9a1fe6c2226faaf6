#include "menu/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_context.h"

namespace {
const char kKeys[] = "menu key handling";
const char kOsd[] = "OSD titles";
const char kView[] = "menu view";
}  // namespace

int menu_key_event_handler(kbd_event*) { NotBuiltYet("menu_key_event_handler", kKeys); return 0; }
int menu_page_key_dispatch(int) { NotBuiltYet("menu_page_key_dispatch", kKeys); return 0; }
int osd_titles_init(void) { NotBuiltYet("osd_titles_init", kOsd); return 0; }
int osd_time_init(void) { return 0; }
void osd_titles_forget_fonts(void) {}
void menu_view_timeout(ui_timer*, void*) { NotBuiltYet("menu_view_timeout", kView); }
void osd_show_preset_call(int, int) { NotBuiltYet("osd_show_preset_call", kOsd); }
void osd_show_preset_save(int) { NotBuiltYet("osd_show_preset_save", kOsd); }
void osd_show_preset_clear(int) { NotBuiltYet("osd_show_preset_clear", kOsd); }

// The state changes without a window until the menu view is built.
int menu_view_enter(void) {
  NotBuiltYet("menu_view_enter", kView);
  // Only the state changes here; no window is opened.
  cam_get_context()->state = CAM_STATE_MENU;
  return 0;
}
int menu_view_exit(void) {
  NotBuiltYet("menu_view_exit", kView);
  cam_get_context()->state = CAM_STATE_NORMAL;
  return 0;
}
