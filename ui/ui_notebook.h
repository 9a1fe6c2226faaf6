// Notebooks: pages behind a row of tabs, one page shown at a time.
#pragma once
#include <stdint.h>

#include "ui/ui_widget.h"

// Tab sides.
#define UI_NOTEBOOK_TOP 0
#define UI_NOTEBOOK_BOTTOM 1
#define UI_NOTEBOOK_NO_TABS 2
#define UI_NOTEBOOK_LEFT 3
#define UI_NOTEBOOK_RIGHT 4

struct ui_notebook_page {
  ui_widget* widget;
  ui_widget* focus;  // the focus widget saved while the page is not shown
  char* label;       // heap copy
};

struct ui_notebook : ui_widget {
  int8_t side;
  ui_notebook_page* pages;
  uint16_t count;
  int16_t current;  // -1: none
  uint16_t tab_width;
  uint16_t tab_height;
};

extern const ui_class _ui_notebook;
const ui_class* ui_notebook_class(void);
void ui_notebook_ctor(ui_object* obj);
void ui_notebook_dtor(ui_object* obj);

ui_notebook* ui_notebook_create(const ui_rect* rect, int side);
void ui_notebook_destroy(ui_notebook* notebook);
// The tab strip and the page area in the notebook's own coordinates.
void ui_notebook_get_tab_rect(ui_notebook* notebook, ui_rect* rect);
void ui_notebook_get_page_rect(ui_notebook* notebook, ui_rect* rect);
// 0, or -1 (nothing changed) when out of memory.
int ui_notebook_add_page(ui_notebook* notebook, const char* label, ui_widget* widget);
void ui_notebook_remove_page(ui_notebook* notebook, int index);
void ui_notebook_set_current(ui_notebook* notebook, int index);
void ui_notebook_select_page(ui_notebook* notebook, ui_widget* widget);
int ui_notebook_page_count(ui_notebook* notebook);
int ui_notebook_get_current_index(ui_notebook* notebook);
ui_widget* ui_notebook_get_current_page(ui_notebook* notebook);
ui_widget* ui_notebook_get_page(ui_notebook* notebook, int index);
int ui_notebook_event_handler(ui_object* obj, ui_event* event, void* extra);
