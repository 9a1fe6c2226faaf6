// What each menu page shows, as data: its title, its rows (label in two
// languages, the setting behind it, how its value reads, when it is shown)
// and which rows are shown right now.  One function, menu_visible_rows,
// numbers the rows for both the drawing (menu_pages.cpp) and the keys
// (menu_keys.cpp), so what is marked is what the keys act on.
#pragma once
#include <stdint.h>

#include "src/cam_context.h"

// Page numbers.
enum menu_page_id {
  MENU_PAGE_MAIN = 0,
  MENU_PAGE_VIDEO = 1,
  MENU_PAGE_EXPOSURE = 2,
  MENU_PAGE_COLOR = 3,
  MENU_PAGE_PTZ = 4,
  MENU_PAGE_SYSTEM = 5,
  MENU_PAGE_STATUS = 6,
  MENU_PAGE_RESTORE = 7,
  MENU_PAGE_VERSION = 10,
  MENU_PAGE_ADVANCED = 20,
  MENU_PAGE_ADV_SYSTEM = 21,
  MENU_PAGE_PT_SPEED = 22,
  MENU_PAGE_PT_CURRENT = 23,
  MENU_PAGE_CAMERA = 24,
  MENU_PAGE_ADV_RESTORE = 26,
  MENU_PAGE_IMAGE = 30,
  MENU_PAGE_CORRECTION = 40,
};

enum menu_row_kind : uint8_t {
  MENU_ROW_SETTING,  // label at the left, the setting's value at the right
  MENU_ROW_ENTRY,    // a text alone: a sub-page entry or an action
};

// How a setting row's value reads.
enum menu_value_kind : uint8_t {
  MENU_VALUE_TEXT,         // the item's value text, GBK on Chinese pages
  MENU_VALUE_TEXT_EN,      // the English value text in both languages
  MENU_VALUE_ZOOM,         // "X%s" of the value text
  MENU_VALUE_NUMBER,       // "%d" of the value
  MENU_VALUE_FIRMWARE,     // the firmware version text
  MENU_VALUE_ISP_VERSION,  // cam_get_isp_version
  MENU_VALUE_ISP_BUILD,    // cam_get_isp_build
  MENU_VALUE_UI_VERSION,   // "V%d.%d.%d" of the toolkit version
  MENU_VALUE_UI_BUILD,     // the toolkit build stamp
};

// Row flags.
#define MENU_ROW_ALWAYS 0x01  // shown whether or not its item is enabled
#define MENU_ROW_RIGHT 0x02   // an entry drawn right-aligned
#define MENU_ROW_STAGED 0x04  // a staged setting: LEFT, RIGHT, ENTER change the current value only

struct menu_row {
  const char* en;
  const char* zh;  // GBK; NULL on the English-only pages
  int16_t item;    // cam_item_index, -1 for none
  uint8_t kind;    // menu_row_kind
  uint8_t value;   // menu_value_kind
  uint8_t flags;   // MENU_ROW_*
  int16_t opens;   // entries: the page SPD opens, -1 for none
  // Extra condition of the row; NULL: none.
  int (*shown)(cam_context* ctx);
};

struct menu_page_def {
  int page;
  const char* title_en;
  const char* title_zh;  // NULL: the page is always English
  int parent;            // the page BACK returns to; -1: BACK closes the menu
};

#define MENU_ROWS_MAX 16

// The rows shown now, in order: rows[0] is row number 1.
struct menu_rows {
  int count;
  const menu_row* rows[MENU_ROWS_MAX];
};

// The page's record; NULL for a number that is no page.
const menu_page_def* menu_page_find(int page);
// Fills out with the rows the page shows in the current settings; the
// count, or -1 for a number that is no page.
int menu_visible_rows(cam_context* ctx, int page, menu_rows* out);
// The row of row number n (1-based), NULL when there is none.
const menu_row* menu_row_at(const menu_rows* rows, int n);

// Every text a page can show, for the glyph coverage check: calls fn with
// each label, title and fixed text (both languages).
void menu_for_each_text(void (*fn)(const char* text, void* arg), void* arg);

// A fixed text of the menu and the OSD in English and GBK Chinese.
struct menu_text {
  const char* en;
  const char* zh;
};
extern const menu_text menu_txt_select_ud;     // footer, left
extern const menu_text menu_txt_select_udlr;   // footer, left
extern const menu_text menu_txt_next;          // footer, centre
extern const menu_text menu_txt_exit;          // footer, right
extern const menu_text menu_txt_back;          // footer, right
extern const menu_text menu_txt_confirm_hint;  // "!PRESS [OK] TO CONFIRM"
extern const menu_text menu_txt_press_ok;      // restore page, line 1
extern const menu_text menu_txt_confirm;
extern const menu_text menu_txt_press_back;    // restore page, line 2
extern const menu_text menu_txt_cancel;
extern const menu_text menu_txt_one_push_wait;
extern const menu_text menu_txt_one_push_done;
extern const menu_text menu_txt_restoring;
// OSD preset messages (formats of one %03d).
extern const menu_text menu_txt_preset_call;
extern const menu_text menu_txt_preset_not_set;
extern const menu_text menu_txt_preset_save;
extern const menu_text menu_txt_preset_clear;
