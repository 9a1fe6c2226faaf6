// Menu key handling: every key that reaches the camera application (event
// 256 and camera message 216) and the menu keys the message switch makes of
// motion commands while the menu is shown.  With the menu shown the keys
// walk the pages and edit settings; with it closed they drive the camera;
// in standby only POWER counts.  Runs on "ui_menu".
#pragma once
#include "src/kbd_event.h"

struct option_item;

// Entry of every key event: 0 when the application state is none of 1, 2
// and 3, else 1 (dropped keys included).
int menu_key_event_handler(kbd_event* event);
// The page keys of the menu (also called by the switch for the keys it
// makes of motion commands).  The event may be changed (KBD_ESC to MENU,
// CALL to ENTER).  1.
int menu_page_key_dispatch(kbd_event* event);
// Keys with the menu closed, and in standby.  1.
int menu_direct_key(kbd_event* event);
int menu_standby_key(kbd_event* event);
// RIGHT, LEFT or ENTER (a typed value) on a setting: changed and applied
// with its follow-up (edit), or its current value changed only (stage).
// 0, -1 for another key.
int menu_item_edit(kbd_event* event, option_item* item);
int menu_item_stage(kbd_event* event, option_item* item);
// Every staged value (the SYSTEM page's items and Smart Mode) back to its
// applied value: a closed menu keeps no choice that was not confirmed.
void menu_revert_staged(void);
// Stops a one-push sequence under way (the application is going).
void menu_keys_exit(void);
