// The widget base class: geometry, show and hide, painting, focus, the tree
// links and clip regions; and the access through which the drawing contexts
// reach widget and window records.  Runs on the thread of the application
// that owns the widget's window.
#include "ui/ui_widget.h"

#include <stddef.h>
#include <stdio.h>

#include "ui/ui_app.h"
#include "ui/ui_font.h"
#include "ui/ui_label.h"
#include "ui/ui_notebook.h"
#include "ui/ui_win.h"

namespace {

// Narrows an int coordinate to the 16-bit rectangle and point fields by keeping the low 16 bits;
// it does not clamp out-of-range values.
int16_t S16(int v) { return static_cast<int16_t>(v); }


// What the drawing contexts read of widgets and windows.
const ui_dc_widget_access kAccess = {
    [](ui_widget* w) { return ui_widget_window(w); },
    [](ui_widget* w) { return w->parent; },
    [](ui_widget* w) { return (w->state & UI_WIDGET_VISIBLE) ? 1 : 0; },
    [](ui_widget* w) -> const ui_rect* { return &w->extent; },
    [](ui_widget* w) { return &w->clip; },
    [](ui_widget* w) { return &w->attr; },
    [](ui_widget* w) { return &w->dc; },
    [](ui_dc* dc) { return reinterpret_cast<ui_widget*>(reinterpret_cast<char*>(dc) - offsetof(ui_widget, dc)); },
    [](ui_win* w) { return &w->paint_count; },
    [](ui_win* w) { return (w->win_state & UI_WIN_STATE_ACTIVE) ? 1 : 0; },
    [](ui_win* w) { return &w->visible; },
    [](ui_win* w) -> const ui_rect* { return &w->extent; },
};

// Installed once, before the first widget exists.
void InstallAccess() {
  // A function-local static is initialized only once, so the comma expression registers kAccess on
  // the first construction and later calls do nothing.
  static const bool installed = (ui_dc_set_widget_access(&kAccess), true);
  (void)installed;
}

// Walks the class chain, so any class derived from _ui_container counts as a container too.
bool IsContainer(const ui_widget* w) { return ui_widget_is_a(w, &_ui_container) != 0; }

// The nearest ancestor above w that is not transparent, or NULL; with
// topmost, the topmost ancestor when all are transparent.
ui_widget* OpaqueAncestor(ui_widget* w, bool topmost) {
  // Example: for w under transparent T under transparent root R, the walk goes T, then R, and
  // returns R with topmost or NULL without it; if R were opaque, the walk would stop at R and
  // return it; a widget without a parent gets NULL.
  ui_widget* p = w->parent;
  while (p != nullptr && (p->state & UI_WIDGET_TRANSPARENT)) {
    if (p->parent == nullptr) return topmost ? p : nullptr;
    p = p->parent;
  }
  return p;
}

// Callbacks are optional; a missing one counts as handled, with result 0.
int CallCallback(ui_widget_callback cb, ui_widget* w, ui_event* event, void* extra) {
  return cb != nullptr ? cb(w, event, extra) : 0;
}

}  // namespace

// The class record gives the name, the base class, the constructor and destructor, and the
// instance size that ui_object_create uses.
const ui_class _ui_widget = {"widget", &_ui_object, ui_widget_ctor, ui_widget_dtor, sizeof(ui_widget)};
const ui_class* ui_widget_class(void) { return &_ui_widget; }

// The sender is the calling thread's application, so it is NULL on a thread that has none.
ui_event ui_widget_event(int32_t code) {
  ui_event ev = {};
  ev.code = code;
  ev.sender = ui_app_self();
  return ev;
}

int ui_widget_is_a(const ui_widget* widget, const ui_class* klass) {
  return widget != nullptr && ui_class_is_a(widget->obj.klass, klass);
}

ui_win* ui_widget_window(const ui_widget* widget) {
  if (widget == nullptr || widget->toplevel == nullptr) return nullptr;
  // The toplevel is returned only if it really is a window; a root cached by
  // ui_widget_get_toplevel that is not a window yields NULL.
  return ui_widget_is_a(widget->toplevel, &_ui_win) ? widget->toplevel : nullptr;
}

// Inclusive: a widget counts as below itself, and a NULL ancestor never matches.
int ui_widget_is_below(const ui_widget* widget, const ui_widget* ancestor) {
  for (; widget != nullptr; widget = widget->parent) {
    if (widget == ancestor) return 1;
  }
  return 0;
}

ui_widget* ui_widget_create(const ui_class* klass) {
  return reinterpret_cast<ui_widget*>(ui_object_create(klass));
}

void ui_widget_destroy(ui_widget* widget) {
  if (widget != nullptr) ui_object_destroy(&widget->obj);
}

void ui_widget_ctor(ui_object* obj) {
  // Installing first guarantees that the drawing contexts can read widget records before any
  // widget is drawn.
  InstallAccess();
  ui_widget* w = reinterpret_cast<ui_widget*>(obj);
  obj->handler = ui_widget_event_handler;
  w->parent = nullptr;
  w->toplevel = nullptr;
  w->next = nullptr;
  w->state = 0;
  ui_dc_client_init(&w->dc);
  w->attr = {default_foreground, default_background, 0, 0, ui_font_get_current()};
  w->extent = ui_empty_rect;
  ui_region_init(&w->clip);
}

void ui_widget_dtor(ui_object* obj) {
  ui_widget* w = reinterpret_cast<ui_widget*>(obj);
  // The window keeps no pointer to a destroyed widget; no callback of the
  // widget runs any more.
  ui_win_forget(w->toplevel, w);
  // Only container parents keep child lists, so the widget is unlinked from a parent only when
  // that parent is a container.
  if (w->parent != nullptr && IsContainer(w->parent)) ui_container_unlink(static_cast<ui_container*>(w->parent), w);
  w->parent = nullptr;
  // Resetting after fini leaves an empty, initialized region rather than a released one.
  ui_region_fini(&w->clip);
  ui_region_init(&w->clip);
}

// --- Geometry -------------------------------------------------------------------

void ui_widget_set_extent(ui_widget* widget, const ui_rect* rect) {
  if (widget == nullptr || rect == nullptr) return;
  // A container first moves its children by the change of origin; for example, when x1 goes from
  // 10 to 30, every descendant moves right by 20. Then layout runs on the new extent; move_by also
  // shifts the container's own extent, which the next line overwrites.
  if (IsContainer(widget)) ui_widget_move_by(widget, rect->x1 - widget->extent.x1, rect->y1 - widget->extent.y1);
  widget->extent = *rect;
  if (IsContainer(widget)) ui_container_layout(static_cast<ui_container*>(widget));
  // The size hints follow the new extent, for example a width of 60 - 10 = 50.
  widget->hint_width = static_cast<uint16_t>(rect->x2 - rect->x1);
  widget->hint_height = static_cast<uint16_t>(rect->y2 - rect->y1);
  if (ui_region_not_empty(&widget->clip)) ui_region_fini(&widget->clip);
  // The clip is reset to the whole extent; the parent's update below then cuts it to the parent's
  // clip and removes its children's areas.
  ui_region_init_rect(&widget->clip, &widget->extent);
  // The clip is recomputed only for a widget that hangs in a tree with a known window.
  if (widget->parent != nullptr && widget->toplevel != nullptr) ui_widget_update_clip(widget->parent);
}

void ui_widget_set_geometry(ui_widget* widget, int x, int y, int width, int height) {
  // Origin plus size: x=10 and width=50 give x1=10 and x2=60.
  ui_rect r = {S16(x), S16(y), S16(x + width), S16(y + height)};
  ui_widget_set_extent(widget, &r);
}

void ui_widget_get_extent(ui_widget* widget, ui_rect* rect) {
  if (widget != nullptr && rect != nullptr) *rect = widget->extent;
}

void ui_widget_get_rect(ui_widget* widget, ui_rect* rect) {
  if (widget == nullptr || rect == nullptr) return;
  *rect = {0, 0, S16(widget->extent.x2 - widget->extent.x1), S16(widget->extent.y2 - widget->extent.y1)};
}

void ui_widget_move_by(ui_widget* widget, int dx, int dy) {
  if (widget == nullptr) return;
  ui_rect_offset(&widget->extent, dx, dy);
  if (!IsContainer(widget)) return;
  // Recurses through the whole container subtree, so all descendants keep their offset from this
  // widget.
  for (ui_widget* c = static_cast<ui_container*>(widget)->first; c != nullptr; c = c->next) ui_widget_move_by(c, dx, dy);
}

void ui_widget_set_size(ui_widget* widget, int width, int height) {
  if (widget == nullptr) return;
  // Sets only the size hints; the extent and the clip stay as they are.
  widget->hint_width = static_cast<uint16_t>(width);
  widget->hint_height = static_cast<uint16_t>(height);
}
void ui_widget_set_width(ui_widget* widget, int width) {
  if (widget != nullptr) widget->hint_width = static_cast<uint16_t>(width);
}
void ui_widget_set_height(ui_widget* widget, int height) {
  if (widget != nullptr) widget->hint_height = static_cast<uint16_t>(height);
}

void ui_widget_rect_to_screen(ui_widget* widget, ui_rect* rect) {
  if (widget != nullptr && rect != nullptr) ui_rect_offset(rect, widget->extent.x1, widget->extent.y1);
}
void ui_widget_rect_to_client(ui_widget* widget, ui_rect* rect) {
  if (widget != nullptr && rect != nullptr) ui_rect_offset(rect, -widget->extent.x1, -widget->extent.y1);
}
void ui_widget_point_to_screen(ui_widget* widget, ui_point* point) {
  if (widget == nullptr || point == nullptr) return;
  point->x = S16(point->x + widget->extent.x1);
  point->y = S16(point->y + widget->extent.y1);
}
void ui_widget_point_to_client(ui_widget* widget, ui_point* point) {
  if (widget == nullptr || point == nullptr) return;
  point->x = S16(point->x - widget->extent.x1);
  point->y = S16(point->y - widget->extent.y1);
}

// Sets only the parent pointer: the widget is not linked into the parent's child list and no
// toplevel is set.
ui_widget* ui_widget_set_parent(ui_widget* widget, ui_widget* parent) {
  if (widget != nullptr) widget->parent = parent;
  return widget;
}

// --- State and look ---------------------------------------------------------------

namespace {
int HandOver(ui_widget* widget, int32_t code) {
  ui_event ev = ui_widget_event(code);
  // The change goes through the object's handler, so a subclass handler can intercept show and
  // hide.
  return ui_object_handle_event(&widget->obj, &ev);
}
}  // namespace

int ui_widget_show(ui_widget* widget) {
  // Showing a visible widget or hiding a hidden one does nothing and returns 0.
  if (widget == nullptr || (widget->state & UI_WIDGET_VISIBLE)) return 0;
  return HandOver(widget, UI_EVENT_SHOW);
}

int ui_widget_hide(ui_widget* widget) {
  if (widget == nullptr || !(widget->state & UI_WIDGET_VISIBLE)) return 0;
  return HandOver(widget, UI_EVENT_HIDE);
}

int ui_widget_onshow(ui_widget* widget) {
  if (widget != nullptr) widget->state |= UI_WIDGET_VISIBLE;
  return 0;
}

int ui_widget_onhide(ui_widget* widget, ui_event*) {
  if (widget == nullptr || !(widget->state & UI_WIDGET_VISIBLE)) return 0;
  widget->state &= ~UI_WIDGET_VISIBLE;
  ui_widget* to = OpaqueAncestor(widget, false);
  // Hiding gives the widget's clip back to the nearest opaque ancestor, undoing the subtraction
  // that ui_widget_update_clip made.
  if (to != nullptr) ui_region_union(&to->clip, &to->clip, &widget->clip);
  return 0;
}

void ui_widget_paint(ui_widget* widget) {
  // Widgets without a handler or flagged UI_WIDGET_NO_PAINT are skipped silently.
  if (widget == nullptr || widget->obj.handler == nullptr || (widget->state & UI_WIDGET_NO_PAINT)) return;
  ui_event ev = ui_widget_event(UI_EVENT_PAINT);
  ui_object_handle_event(&widget->obj, &ev);
}

ui_color ui_widget_get_foreground(ui_widget* widget) {
  // A root uses its own colors; a child takes them from its nearest opaque ancestor, or from the
  // topmost one when all ancestors are transparent, never from itself. OpaqueAncestor cannot
  // return NULL here because the parent is set.
  ui_widget* from = widget->parent != nullptr ? OpaqueAncestor(widget, true) : widget;
  return from->attr.foreground;
}

ui_color ui_widget_get_background(ui_widget* widget) {
  ui_widget* from = widget->parent != nullptr ? OpaqueAncestor(widget, true) : widget;
  return from->attr.background;
}

void ui_widget_set_kind(ui_widget* widget, int kind) {
  if (widget == nullptr) return;
  widget->kind = static_cast<uint16_t>(kind);
  // Kind 0 maps to class 0; kinds 1, 7 and 8 map to class 1; every other kind, for example 5, maps
  // to class 2.
  widget->kind_class = kind == 0 ? 0 : (kind == 1 || kind == 7 || kind == 8) ? 1 : 2;
}

// Each generated setter stores one callback and returns the widget, so calls can be chained; a
// NULL widget is passed straight through.
#define UI_WIDGET_SETTER(name, field)                                              \
  ui_widget* ui_widget_set_##name(ui_widget* widget, ui_widget_callback callback) { \
    if (widget != nullptr) widget->field = callback;                              \
    return widget;                                                                \
  }
UI_WIDGET_SETTER(onfocusin, onfocusin)
UI_WIDGET_SETTER(onfocusout, onfocusout)
UI_WIDGET_SETTER(onkey, onkey)
UI_WIDGET_SETTER(onresize, onresize)
UI_WIDGET_SETTER(onappmessage, onappmessage)
#undef UI_WIDGET_SETTER

// --- Focus --------------------------------------------------------------------------

void ui_widget_set_focus(ui_widget* widget) {
  if (widget == nullptr || !(widget->state & UI_WIDGET_FOCUSABLE) || (widget->state & UI_WIDGET_DISABLED)) return;
  ui_win* win = ui_widget_window(widget);
  // The previous focus widget is cleared first, so its onfocusout runs before the new widget's
  // onfocusin; without a window, only the flag is set.
  if (win != nullptr && win->focus != nullptr && win->focus != widget) ui_widget_kill_focus(win->focus);
  widget->state |= UI_WIDGET_FOCUSED;
  if (win != nullptr) win->focus = widget;
  CallCallback(widget->onfocusin, widget, nullptr, nullptr);
}

void ui_widget_kill_focus(ui_widget* widget) {
  // A widget without a toplevel is left as it is, even when its focused flag is set.
  if (widget == nullptr || widget->toplevel == nullptr) return;
  if (widget->state & UI_WIDGET_FOCUSED) {
    widget->state &= ~UI_WIDGET_FOCUSED;
    CallCallback(widget->onfocusout, widget, nullptr, nullptr);
    if (ui_win* win = ui_widget_window(widget)) win->focus = nullptr;
  }
  // A container's focused descendants lose the focus with it, so no window
  // keeps a focus widget inside a subtree that lost it.
  if (IsContainer(widget)) {
    for (ui_widget* c = static_cast<ui_container*>(widget)->first; c != nullptr; c = c->next) {
      // Only visible children are visited, so a hidden descendant keeps its focused flag.
      if (c->state & UI_WIDGET_VISIBLE) ui_widget_kill_focus(c);
    }
  }
}

// --- Tree -------------------------------------------------------------------------------

int ui_widget_set_toplevel(ui_widget* widget, ui_event* event) {
  // A UI_EVENT_TOPLEVEL event carries the window in its target.
  if (widget != nullptr && event != nullptr) widget->toplevel = static_cast<ui_win*>(static_cast<ui_widget*>(event->target));
  return 0;
}

ui_win* ui_widget_get_toplevel(ui_widget* widget) {
  if (widget == nullptr) return nullptr;
  if (widget->toplevel == nullptr) {
    printf("widget->toplevel not properly set\n");
    ui_widget* top = widget;
    while (top->parent != nullptr) top = top->parent;
    // The fallback caches the root of the parent chain even when it is not a window;
    // ui_widget_window then rejects it.
    widget->toplevel = static_cast<ui_win*>(top);
  }
  return widget->toplevel;
}

ui_widget* ui_widget_next_sibling(ui_widget* widget) { return widget != nullptr ? widget->next : nullptr; }

ui_widget* ui_widget_prev_sibling(ui_widget* widget) {
  if (widget == nullptr || widget->parent == nullptr || !IsContainer(widget->parent)) return nullptr;
  ui_widget* prev = nullptr;
  // Scans linearly from the parent's first child; the result is NULL for the first child or when
  // the widget is not in the list.
  for (ui_widget* c = static_cast<ui_container*>(widget->parent)->first; c != nullptr && c != widget; c = c->next)
    prev = c;
  return prev;
}

void ui_widget_dump(ui_widget* widget) {
  if (widget == nullptr) return;
  printf("widget type: %s ", ui_class_get_name(widget->obj.klass));
  const char* text = nullptr;
  bool named = false;
  if (ui_widget_is_a(widget, &_ui_win)) {
    text = static_cast<ui_win*>(widget)->title;
    named = true;
  } else if (ui_widget_is_a(widget, &_ui_label)) {
    text = static_cast<ui_label*>(widget)->text;
    named = true;
  }
  // Only windows and labels print their title or text.
  if (named) printf(":%s ", text != nullptr ? text : "(null)");
  printf("extent(%d, %d) - (%d, %d)\n", widget->extent.x1, widget->extent.y1, widget->extent.x2, widget->extent.y2);
}

void ui_widget_update_clip(ui_widget* widget) {
  // Hidden and parentless widgets are skipped, and with them their whole subtree.
  if (widget == nullptr || !(widget->state & UI_WIDGET_VISIBLE) || widget->parent == nullptr) return;
  // Step 1: the extent inside what the parent may draw.
  ui_region_reset(&widget->clip, &widget->extent);
  ui_region_intersect(&widget->clip, &widget->clip, &widget->parent->clip);
  // Step 2: the nearest opaque container above gives the area up.
  ui_widget* owner = OpaqueAncestor(widget, false);
  // Example: the parent's clip is 0..100, the child's extent is 10..20; the child's clip becomes
  // 10..20 and the opaque container loses that rectangle. Transparent widgets take nothing away.
  if (owner != nullptr && IsContainer(owner) && !(widget->state & UI_WIDGET_TRANSPARENT))
    ui_region_subtract_rect(&owner->clip, &owner->clip, &widget->extent);
  // Step 3: the children (a notebook: its current page) inside what is left.
  if (IsContainer(widget)) {
    // Children are done after this widget's own clip is final, and each child subtracts its area
    // from it in turn.
    for (ui_widget* c = static_cast<ui_container*>(widget)->first; c != nullptr; c = c->next) ui_widget_update_clip(c);
  } else if (ui_widget_is_a(widget, &_ui_notebook)) {
    // Of a notebook, only the current page is recomputed.
    ui_widget_update_clip(ui_notebook_get_current_page(static_cast<ui_notebook*>(widget)));
  }
}

int ui_widget_event_handler(ui_object* obj, ui_event* event, void* extra) {
  ui_widget* w = reinterpret_cast<ui_widget*>(obj);
  // Codes not listed here return 0, so subclass handlers that fall back to this one treat them as
  // handled.
  switch (event->code) {
    case UI_EVENT_SHOW:
      return ui_widget_onshow(w);
    case UI_EVENT_HIDE:
      return ui_widget_onhide(w, event);
    case UI_EVENT_TOPLEVEL:
      return ui_widget_set_toplevel(w, event);
    case UI_EVENT_KEY:
      return CallCallback(w->onkey, w, event, extra);
    case UI_EVENT_RESIZE:
      return CallCallback(w->onresize, w, event, extra);
    case UI_EVENT_APP_MESSAGE:
      return CallCallback(w->onappmessage, w, event, extra);
    default:
      return 0;
  }
}
