// Widgets: every visible element of the toolkit.  A widget is an object of
// a class derived from "widget": a rectangle on the screen (its extent, in
// screen coordinates), colours and a font, a clip region saying where it
// may draw, a parent and a top-level window, and the event handler of its
// class.  A container is a widget with a list of children to which it hands
// events on.  Widgets are driven by direct calls of their handlers on the
// thread of the application that owns their window; nothing here locks.
//
// The records derive from one another (ui_widget -> ui_container -> ui_win),
// so a window is usable wherever a widget or container is expected, and the
// object header stays at offset 0 for the class system.
#pragma once
#include <stdint.h>

#include "ui/ui_class.h"
#include "ui/ui_dc.h"
#include "ui/ui_event.h"
#include "ui/ui_rect.h"
#include "ui/ui_region.h"

struct ui_widget;
struct ui_container;
struct ui_win;
struct ui_box;

// State flags.
#define UI_WIDGET_VISIBLE 0x001
#define UI_WIDGET_DISABLED 0x002  // refuses focus; buttons ignore input
#define UI_WIDGET_FOCUSED 0x004
#define UI_WIDGET_TRANSPARENT 0x008  // owns no area in its parent's clip region
#define UI_WIDGET_FOCUSABLE 0x010
#define UI_WIDGET_NO_PAINT 0x200  // ui_widget_paint skips it

// Callbacks of a widget: (widget, event, extra) -> int.
typedef int (*ui_widget_callback)(ui_widget* widget, ui_event* event, void* extra);

struct ui_widget {
  ui_object obj;
  ui_widget* parent;    // the container or notebook holding it; NULL for a window
  ui_win* toplevel;     // the window it belongs to (a window: itself)
  ui_widget* next;      // next sibling in the parent's child list
  uint32_t state;       // UI_WIDGET_*
  ui_dc dc;             // the embedded client DC, directly ahead of ...
  ui_dc_attr attr;      // ... the attributes that it and screen DCs draw with
  ui_rect extent;       // screen coordinates
  uint16_t hint_width;  // size hint, read by the layout box
  uint16_t hint_height;
  uint32_t layout;      // placement rules of a layout box (ui_box.h)
  uint16_t kind_class;  // written by ui_widget_set_kind
  uint16_t kind;
  ui_region clip;       // where the widget may draw, screen coordinates
  ui_widget_callback onfocusin;
  ui_widget_callback onfocusout;
  ui_widget_callback onkey;
  ui_widget_callback onresize;
  ui_widget_callback onappmessage;
  void* data;  // user data word
};

struct ui_container : ui_widget {
  ui_box* box;        // layout box or NULL
  ui_widget* first;   // children in insertion order
};

extern const ui_class _ui_widget;
extern const ui_class _ui_container;
const ui_class* ui_widget_class(void);
const ui_class* ui_container_class(void);

// Creation.  NULL when out of memory.
ui_widget* ui_widget_create(const ui_class* klass);
void ui_widget_destroy(ui_widget* widget);
void ui_widget_ctor(ui_object* obj);
void ui_widget_dtor(ui_object* obj);
// 1 when the widget's class is klass or derives from it.
int ui_widget_is_a(const ui_widget* widget, const ui_class* klass);

// Geometry.  Extents are screen coordinates.
void ui_widget_set_extent(ui_widget* widget, const ui_rect* rect);
void ui_widget_set_geometry(ui_widget* widget, int x, int y, int width, int height);
void ui_widget_get_extent(ui_widget* widget, ui_rect* rect);
// (0, 0, width, height): what painters use with the widget's DC.
void ui_widget_get_rect(ui_widget* widget, ui_rect* rect);
// Moves the extent (and every descendant's); clip regions stay.
void ui_widget_move_by(ui_widget* widget, int dx, int dy);
void ui_widget_set_size(ui_widget* widget, int width, int height);
void ui_widget_set_width(ui_widget* widget, int width);
void ui_widget_set_height(ui_widget* widget, int height);
void ui_widget_rect_to_screen(ui_widget* widget, ui_rect* rect);
void ui_widget_rect_to_client(ui_widget* widget, ui_rect* rect);
void ui_widget_point_to_screen(ui_widget* widget, ui_point* point);
void ui_widget_point_to_client(ui_widget* widget, ui_point* point);
ui_widget* ui_widget_set_parent(ui_widget* widget, ui_widget* parent);

// State and look.  Show and hide hand UI_EVENT_SHOW / UI_EVENT_HIDE to the
// handler when the visible flag changes; their result is the handler's.
int ui_widget_show(ui_widget* widget);
int ui_widget_hide(ui_widget* widget);
// The default handlers of UI_EVENT_SHOW and UI_EVENT_HIDE.  0.
int ui_widget_onshow(ui_widget* widget);
int ui_widget_onhide(ui_widget* widget, ui_event* event);
// UI_EVENT_PAINT to the handler, unless UI_WIDGET_NO_PAINT.
void ui_widget_paint(ui_widget* widget);
// The colours of the nearest ancestor that is not transparent.
ui_color ui_widget_get_foreground(ui_widget* widget);
ui_color ui_widget_get_background(ui_widget* widget);
void ui_widget_set_kind(ui_widget* widget, int kind);

ui_widget* ui_widget_set_onfocusin(ui_widget* widget, ui_widget_callback callback);
ui_widget* ui_widget_set_onfocusout(ui_widget* widget, ui_widget_callback callback);
ui_widget* ui_widget_set_onkey(ui_widget* widget, ui_widget_callback callback);
ui_widget* ui_widget_set_onresize(ui_widget* widget, ui_widget_callback callback);
ui_widget* ui_widget_set_onappmessage(ui_widget* widget, ui_widget_callback callback);

// Focus: a focusable, enabled widget becomes its window's focus widget; the
// previous one loses the focus first (focus-out before focus-in).
void ui_widget_set_focus(ui_widget* widget);
void ui_widget_kill_focus(ui_widget* widget);

// Tree.
int ui_widget_set_toplevel(ui_widget* widget, ui_event* event);
// The top level; a missing one is repaired from the parent chain (with a
// message).
ui_win* ui_widget_get_toplevel(ui_widget* widget);
ui_widget* ui_widget_next_sibling(ui_widget* widget);
ui_widget* ui_widget_prev_sibling(ui_widget* widget);
void ui_widget_dump(ui_widget* widget);
// Recomputes the clip regions of the widget and its descendants from its
// parent's region, taking the widget's area out of its nearest
// non-transparent container ancestor.
void ui_widget_update_clip(ui_widget* widget);

int ui_widget_event_handler(ui_object* obj, ui_event* event, void* extra);

// Containers.
ui_container* ui_container_create(void);
void ui_container_destroy(ui_container* container);
void ui_container_dtor(ui_object* obj);
void ui_container_add(ui_container* container, ui_widget* child);
void ui_container_remove(ui_container* container, ui_widget* child);
void ui_container_destroy_children(ui_container* container);
ui_widget* ui_container_first_child(ui_container* container);
ui_container* ui_container_set_box(ui_container* container, ui_box* box);
void ui_container_layout(ui_container* container);
// The children's handlers in list order until one answers 1: then 1, else 0.
int ui_container_offer_event(ui_container* container, ui_event* event);
// Every child's handler; 0.
int ui_container_broadcast(ui_container* container, ui_event* event);
// Pointer events to the children under the point (focusing them first).
int ui_container_dispatch_pointer(ui_container* container, ui_event* event);
// Takes the container's DC, fills it with the background, offers the paint
// to the children and releases the DC.  0.
int ui_container_paint(ui_container* container, ui_event* event);
int ui_container_event_handler(ui_object* obj, ui_event* event, void* extra);

// Inside the toolkit: an event of code with the calling thread's
// application as sender and no reply object.
ui_event ui_widget_event(int32_t code);
// The widget's window: its top level when that is a window, else NULL (a
// top level repaired from a parent chain outside any window).
ui_win* ui_widget_window(const ui_widget* widget);
// Takes child out of the list (nothing else changes).
void ui_container_unlink(ui_container* container, ui_widget* child);
// 1 when widget is ancestor or lies below it.
int ui_widget_is_below(const ui_widget* widget, const ui_widget* ancestor);
