// Labels (a widget showing a text) and buttons (labels that can be pushed
// or toggled, with an optional image per state).
#pragma once
#include <stdint.h>

#include "ui/ui_widget.h"

struct ui_image;
struct ui_button;

struct ui_label : ui_widget {
  char* text;  // a heap copy or NULL
};

// Button state.
#define UI_BUTTON_STATE_PRESSED 0x01
#define UI_BUTTON_STATE_TOGGLE 0x10

typedef int (*ui_button_click_fn)(ui_button* button, ui_event* event);

struct ui_button : ui_label {
  uint32_t button_state;  // UI_BUTTON_STATE_*
  ui_image* pressed_image;  // owned, or NULL
  ui_image* image;          // owned, or NULL
  ui_button_click_fn onclick;
};

extern const ui_class _ui_label;
extern const ui_class _ui_button;
const ui_class* ui_label_class(void);
const ui_class* ui_button_class(void);
void ui_label_dtor(ui_object* obj);
void ui_button_ctor(ui_object* obj);
void ui_button_dtor(ui_object* obj);

// A label at (0, 0) as large as its text in the current font plus 4 pixels
// in width and height; NULL when out of memory.
ui_label* ui_label_create(const char* text);
// Inside the toolkit: the same for a class derived from "label".
ui_label* ui_label_make(const ui_class* klass, const char* text);
void ui_label_destroy(ui_label* label);
const char* ui_label_get_text(ui_label* label);
// Stores a copy and repaints, unless the text is the same.
void ui_label_set_text(ui_label* label, const char* text);
int ui_label_event_handler(ui_object* obj, ui_event* event, void* extra);

// Buttons sized like labels; the toggle form flips on every release.
ui_button* ui_button_create(const char* text);
ui_button* ui_button_create_toggle(const char* text);
void ui_button_destroy(ui_button* button);
ui_button* ui_button_set_pressed_image(ui_button* button, ui_image* image);
ui_button* ui_button_set_image(ui_button* button, ui_image* image);
ui_button* ui_button_set_onclick(ui_button* button, ui_button_click_fn callback);
int ui_button_event_handler(ui_object* obj, ui_event* event, void* extra);
