// Buttons: labels that are pushed (a click is a release while pressed) or
// toggled (every release flips them), by pointer or by Enter and Space.
#include <stddef.h>

#include "ui/ui_draw.h"
#include "ui/ui_image.h"
#include "ui/ui_label.h"
#include "ui/ui_look.h"
#include "ui/ui_win.h"

namespace {

ui_button* Btn(ui_object* obj) { return static_cast<ui_button*>(reinterpret_cast<ui_widget*>(obj)); }

// Passes the triggering pointer or key event on to the callback; a button with no callback does
// nothing on a click.
void Click(ui_button* b, ui_event* event) {
  if (b->onclick != nullptr) b->onclick(b, event);
}

// The focus-out callback: wipes the dotted focus rectangle with the
// background colour.
int EraseFocus(ui_widget* w, ui_event*, void*) {
  ui_dc* dc = ui_widget_get_dc(w);
  if (dc == nullptr) return 1;
  // Only a widget that has lost focus is wiped: the foreground is swapped for the background for
  // one focus-rectangle draw two pixels inside the widget, then restored.
  if (!(w->state & UI_WIDGET_FOCUSED)) {
    ui_dc_attr* attr = ui_dc_get_attr(dc);
    const ui_color fg = attr->foreground;
    attr->foreground = attr->background;
    ui_rect r;
    ui_widget_get_rect(w, &r);
    ui_rect_inflate(&r, -2);
    ui_dc_draw_focus_rect(dc, &r);
    attr->foreground = fg;
  }
  ui_widget_release_dc(dc);
  return 1;
}

int Pointer(ui_button* b, ui_event* event) {
  if (!(b->state & UI_WIDGET_VISIBLE)) return 0;
  const ui_event_pointer* p = reinterpret_cast<const ui_event_pointer*>(event);
  if (ui_rect_contains_point(&b->extent, p->x, p->y) != 0) {
    b->button_state &= ~UI_BUTTON_STATE_PRESSED;
    ui_widget_paint(b);
    return 0;
  }
  if (b->state & UI_WIDGET_DISABLED) return 0;
  const bool release = (p->buttons & UI_BUTTON_RELEASED) != 0;
  // A toggle flips on every release of any pointer button and clicks each time; presses change
  // nothing but are still consumed.
  if (b->button_state & UI_BUTTON_STATE_TOGGLE) {
    if (release) {
      b->button_state ^= UI_BUTTON_STATE_PRESSED;
      ui_widget_paint(b);
      Click(b, event);
    }
    return 1;
  }
  if (!(p->buttons & UI_BUTTON_LEFT)) return 1;
  ui_win* win = ui_widget_window(b);
  // This is read before the release clears PRESSED, so only a release that follows a press on this
  // button clicks.
  const bool click = release && (b->button_state & UI_BUTTON_STATE_PRESSED);
  if (release) {
    b->button_state &= ~UI_BUTTON_STATE_PRESSED;
    // The capture set at the press is dropped only when this button still holds it, leaving
    // another widget's capture in place.
    if (win != nullptr && win->capture == b) win->capture = nullptr;
  } else {
    b->button_state |= UI_BUTTON_STATE_PRESSED;
    if (win != nullptr) win->capture = b;
  }
  ui_widget_paint(b);
  if (click) Click(b, event);
  return 1;
}

int Key(ui_button* b, ui_event* event) {
  const ui_event_key* k = reinterpret_cast<const ui_event_key*>(event);
  if (!(b->state & UI_WIDGET_VISIBLE) || (b->state & UI_WIDGET_DISABLED)) return 0;
  // Only key codes 13 and 32 act, and key[0] nonzero marks the release. Unlike the pointer path,
  // every release clicks with no press needed first, and the event is always left unhandled.
  if (k->key[1] != 13 && k->key[1] != 32) return 0;
  const bool release = k->key[0] != 0;
  if (release) {
    b->button_state &= ~UI_BUTTON_STATE_PRESSED;
  } else {
    b->button_state |= UI_BUTTON_STATE_PRESSED;
  }
  ui_widget_paint(b);
  if (release) Click(b, event);
  return 0;
}

}  // namespace

const ui_class _ui_button = {"button", &_ui_label, ui_button_ctor, ui_button_dtor, sizeof(ui_button)};
const ui_class* ui_button_class(void) { return &_ui_button; }

// Buttons take focus, wipe their focus rectangle on focus-out and centre their text both ways;
// images and the callback start empty.
void ui_button_ctor(ui_object* obj) {
  ui_button* b = Btn(obj);
  obj->handler = ui_button_event_handler;
  b->state |= UI_WIDGET_FOCUSABLE;
  b->onfocusout = EraseFocus;
  b->button_state = 0;
  b->pressed_image = nullptr;
  b->image = nullptr;
  b->onclick = nullptr;
  b->attr.foreground = default_foreground;
  b->attr.background = 0xffd4d0c8u;
  b->attr.align = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;
}

// The button owns both images: each is destroyed here, while the setters replace the pointers
// without destroying the previous ones.
void ui_button_dtor(ui_object* obj) {
  ui_button* b = Btn(obj);
  ui_image_destroy(b->pressed_image);
  ui_image_destroy(b->image);
  b->pressed_image = b->image = nullptr;
}

ui_button* ui_button_create(const char* text) { return static_cast<ui_button*>(ui_label_make(&_ui_button, text)); }

ui_button* ui_button_create_toggle(const char* text) {
  ui_button* b = ui_button_create(text);
  // This assigns rather than adds, so the toggle starts released.
  if (b != nullptr) b->button_state = UI_BUTTON_STATE_TOGGLE;
  return b;
}

void ui_button_destroy(ui_button* button) { ui_widget_destroy(button); }

ui_button* ui_button_set_pressed_image(ui_button* button, ui_image* image) {
  if (button != nullptr) button->pressed_image = image;
  return button;
}
ui_button* ui_button_set_image(ui_button* button, ui_image* image) {
  if (button != nullptr) button->image = image;
  return button;
}
ui_button* ui_button_set_onclick(ui_button* button, ui_button_click_fn callback) {
  if (button != nullptr) button->onclick = callback;
  return button;
}

// Painting goes to the look module; events other than paint, pointer button and key go to the
// widget handler, not the label's.
int ui_button_event_handler(ui_object* obj, ui_event* event, void* extra) {
  ui_button* b = Btn(obj);
  switch (event->code) {
    case UI_EVENT_PAINT:
      ui_look_draw_button(b);
      return 0;
    case UI_EVENT_POINTER_BUTTON:
      return Pointer(b, event);
    case UI_EVENT_KEY:
      return Key(b, event);
    default:
      return ui_widget_event_handler(obj, event, extra);
  }
}
