// Labels: a widget showing a text with its alignment, font and colours.
#include "ui/ui_label.h"

#include <stdlib.h>
#include <string.h>

#include "ui/ui_font.h"
#include "ui/ui_look.h"

namespace {

// Runs when a label-class object is built: it installs the label's event handler, centres text
// vertically by default and starts with no text.
void LabelCtor(ui_object* obj) {
  ui_label* label = static_cast<ui_label*>(reinterpret_cast<ui_widget*>(obj));
  obj->handler = ui_label_event_handler;
  label->attr.align = UI_ALIGN_VCENTER;
  label->text = nullptr;
}

}  // namespace

// The class record holds the name, the parent class, the constructor, the destructor and the
// record size.
const ui_class _ui_label = {"label", &_ui_widget, LabelCtor, ui_label_dtor, sizeof(ui_label)};
const ui_class* ui_label_class(void) { return &_ui_label; }

void ui_label_dtor(ui_object* obj) {
  ui_label* label = static_cast<ui_label*>(reinterpret_cast<ui_widget*>(obj));
  free(label->text);
  label->text = nullptr;
}

// Makes a label-sized widget of class klass with a copy of text.
ui_label* ui_label_make(const ui_class* klass, const char* text) {
  ui_label* label = static_cast<ui_label*>(ui_widget_create(klass));
  if (label == nullptr) return nullptr;
  // When copying the text fails, the half-built widget is destroyed and the caller gets NULL, so a
  // returned label always holds its own copy.
  if (text != nullptr && (label->text = strdup(text)) == nullptr) {
    ui_widget_destroy(label);
    return nullptr;
  }
  ui_rect size = ui_empty_rect;
  if (text != nullptr) ui_font_get_extent(ui_font_get_current(), text, &size);
  // Without text, the size is that of ui_empty_rect plus the 4-pixel margin.
  ui_widget_set_geometry(label, 0, 0, size.x2 - size.x1 + 4, size.y2 - size.y1 + 4);
  return label;
}

ui_label* ui_label_create(const char* text) { return ui_label_make(&_ui_label, text); }
void ui_label_destroy(ui_label* label) { ui_widget_destroy(label); }
const char* ui_label_get_text(ui_label* label) { return label != nullptr ? label->text : nullptr; }

void ui_label_set_text(ui_label* label, const char* text) {
  if (label == nullptr) return;
  // The same pointer (both NULL included) or equal text returns without copying or repainting.
  if (text == label->text || (text != nullptr && label->text != nullptr && strcmp(text, label->text) == 0)) return;
  char* copy = nullptr;
  if (text != nullptr && (copy = strdup(text)) == nullptr) return;  // out of memory: the old text stays
  free(label->text);
  label->text = copy;
  ui_widget_paint(label);
}

int ui_label_event_handler(ui_object* obj, ui_event* event, void* extra) {
  // Only painting is handled here; every other event goes to the widget handler.
  if (event->code == UI_EVENT_PAINT) {
    ui_look_draw_label(static_cast<ui_label*>(reinterpret_cast<ui_widget*>(obj)));
    return 0;
  }
  return ui_widget_event_handler(obj, event, extra);
}
