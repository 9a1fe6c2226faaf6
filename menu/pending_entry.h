// Entry points of the on-screen menu that are not in this build yet (key
// handling, OSD titles, the menu view poll): each says so on standard
// output and returns.  The issues that build them replace these.
#pragma once
#include "src/kbd_event.h"

struct ui_timer;

int menu_key_event_handler(kbd_event* event);
// A menu key for the page shown (the motion commands turned into keys).
int menu_page_key_dispatch(int key);
int osd_titles_init(void);
int osd_time_init(void);
// Forgets the font each OSD title keeps (the menu font is going away).
void osd_titles_forget_fonts(void);
void menu_view_timeout(ui_timer* timer, void* arg);
// The OSD message line's preset messages (call, call of a preset not set,
// save, clear).
void osd_show_preset_call(int preset, int not_set);
void osd_show_preset_save(int preset);
void osd_show_preset_clear(int preset);

// Opens and closes the menu window; the application state follows (2 while
// the menu is shown, 1 after).  0.
int menu_view_enter(void);
int menu_view_exit(void);
