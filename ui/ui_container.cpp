// Containers: widgets with a list of children (in insertion order) to which
// they hand events on, an optional layout box, and the painting order of a
// widget tree (background first, then the children in list order).
#include <stddef.h>

#include "ui/ui_box.h"
#include "ui/ui_widget.h"
#include "ui/ui_win.h"

namespace {

bool IsContainer(const ui_widget* w) { return ui_widget_is_a(w, &_ui_container) != 0; }

void ContainerCtor(ui_object* obj) {
  ui_container* c = static_cast<ui_container*>(reinterpret_cast<ui_widget*>(obj));
  // The widget constructor has already run, so this replaces its handler with the container's.
  obj->handler = ui_container_event_handler;
  c->first = nullptr;
  c->box = nullptr;
  c->state |= UI_WIDGET_FOCUSABLE;
}

// Hands an event with target to every child.
void BroadcastTopLevel(ui_container* container, ui_win* win) {
  // The event is a toplevel event whose target is the window; each child's handler gets it.
  ui_event ev = ui_widget_event(UI_EVENT_TOPLEVEL);
  ev.target = static_cast<ui_widget*>(win);
  ui_container_broadcast(container, &ev);
}

}  // namespace

void ui_container_unlink(ui_container* container, ui_widget* child) {
  // Walks the links themselves, so removing the first child needs no special case; a child that is
  // not in the list leaves it unchanged.
  for (ui_widget** link = &container->first; *link != nullptr; link = &(*link)->next) {
    if (*link == child) {
      *link = child->next;
      child->next = nullptr;
      return;
    }
  }
}

const ui_class _ui_container = {"container", &_ui_widget, ContainerCtor, ui_container_dtor, sizeof(ui_container)};
const ui_class* ui_container_class(void) { return &_ui_container; }

ui_container* ui_container_create(void) { return static_cast<ui_container*>(ui_widget_create(&_ui_container)); }
void ui_container_destroy(ui_container* container) { ui_widget_destroy(container); }

void ui_container_dtor(ui_object* obj) {
  ui_container* c = static_cast<ui_container*>(reinterpret_cast<ui_widget*>(obj));
  ui_container_destroy_children(c);
  ui_box_destroy(c->box);
  c->box = nullptr;
}

void ui_container_add(ui_container* container, ui_widget* child) {
  if (container == nullptr || child == nullptr) return;
  child->parent = container;
  child->next = nullptr;
  ui_widget** link = &container->first;
  while (*link != nullptr) link = &(*link)->next;
  *link = child;
  // When the container already belongs to a window, every child is told about it again, not only
  // the new one.
  if (ui_win* win = ui_widget_window(container)) BroadcastTopLevel(container, win);
}

void ui_container_remove(ui_container* container, ui_widget* child) {
  if (container == nullptr || child == nullptr) return;
  // Focus and the window's references go before unlinking; the child's toplevel field is still set
  // at this point.
  ui_widget_kill_focus(child);
  // Nothing of the subtree stays the window's focus widget or capture.
  ui_win_forget(child->toplevel, child);
  ui_container_unlink(container, child);
  child->parent = nullptr;
  child->toplevel = nullptr;
}

void ui_container_destroy_children(ui_container* container) {
  if (container == nullptr) return;
  // Each child is detached before it is destroyed, so the list never points at a freed widget.
  while (container->first != nullptr) {
    ui_widget* child = container->first;
    container->first = child->next;
    child->next = nullptr;
    child->parent = nullptr;
    // Nested containers are emptied depth first, so a child's list is already empty when that
    // child itself is destroyed.
    if (IsContainer(child)) ui_container_destroy_children(static_cast<ui_container*>(child));
    ui_widget_destroy(child);
  }
  // The window's clipping is refreshed once, after all children are gone.
  ui_win_update_clip(ui_widget_window(container));
}

ui_widget* ui_container_first_child(ui_container* container) { return container ? container->first : nullptr; }

ui_container* ui_container_set_box(ui_container* container, ui_box* box) {
  if (container == nullptr) return container;
  container->box = box;
  // The box gets a back link to the container; the container's destructor destroys the box it
  // holds.
  if (box != nullptr) box->container = container;
  return container;
}

void ui_container_layout(ui_container* container) {
  if (container != nullptr) ui_box_layout(container->box);
}

int ui_container_offer_event(ui_container* container, ui_event* event) {
  if (container == nullptr) return 0;
  // Stops at the first child that answers 1, so later children do not see a handled event.
  for (ui_widget* c = container->first; c != nullptr; c = c->next) {
    if (ui_object_handle_event(&c->obj, event) == 1) return 1;
  }
  return 0;
}

int ui_container_broadcast(ui_container* container, ui_event* event) {
  if (container == nullptr) return 0;
  // Unlike an offer, every child gets the event whatever it answers, and the result is always 0.
  for (ui_widget* c = container->first; c != nullptr; c = c->next) ui_object_handle_event(&c->obj, event);
  return 0;
}

int ui_container_dispatch_pointer(ui_container* container, ui_event* event) {
  if (container == nullptr) return 0;
  const ui_event_pointer* p = reinterpret_cast<const ui_event_pointer*>(event);
  for (ui_widget* c = container->first; c != nullptr; c = c->next) {
    // A non-zero answer from ui_rect_contains_point skips the child, so only children the point
    // falls in are tried.
    if (ui_rect_contains_point(&c->extent, p->x, p->y) != 0) continue;
    // A focusable child takes the focus before it handles the event, unless it already holds the
    // window's focus.
    if ((c->state & UI_WIDGET_FOCUSABLE) && (ui_widget_window(c) == nullptr || ui_widget_window(c)->focus != c)) ui_widget_set_focus(c);
    if (ui_object_handle_event(&c->obj, event) == 1) return 1;
  }
  return 0;
}

int ui_container_paint(ui_container* container, ui_event* event) {
  ui_dc* dc = ui_widget_get_dc(container);
  if (dc == nullptr) return 0;
  ui_rect r;
  ui_widget_get_rect(container, &r);
  // The background goes first, so children painted afterwards lie on top of it.
  dc->engine->fill_rect(dc, &r);
  // The children take their own DCs while this one is still held, so the window's paint count
  // stays above 0 and the whole tree is drawn in one painting pass.
  ui_container_offer_event(container, event);
  ui_widget_release_dc(dc);
  return 0;
}

int ui_container_event_handler(ui_object* obj, ui_event* event, void* extra) {
  ui_container* c = static_cast<ui_container*>(reinterpret_cast<ui_widget*>(obj));
  switch (event->code) {
    case UI_EVENT_SHOW:
      ui_widget_onshow(c);
      ui_container_offer_event(c, event);
      return 0;
    case UI_EVENT_HIDE:
      ui_widget_onhide(c, event);
      ui_container_offer_event(c, event);
      return 0;
    case UI_EVENT_PAINT:
      return ui_container_paint(c, event);
    case UI_EVENT_TOPLEVEL:
      ui_widget_set_toplevel(c, event);
      ui_container_broadcast(c, event);
      return 0;
    case UI_EVENT_POINTER_MOTION:
    case UI_EVENT_POINTER_BUTTON:
      return ui_container_dispatch_pointer(c, event);
    case UI_EVENT_KEY:
      // Keys are neither handled nor handed on to the children.
      return 0;
    case UI_EVENT_RESIZE:
      // A resize relays the children through the layout box, if the container has one.
      ui_container_layout(c);
      return 0;
    case UI_EVENT_APP_MESSAGE:
      ui_container_offer_event(c, event);
      return 0;
    default:
      // Every other code goes to the widget base handler.
      return ui_widget_event_handler(obj, event, extra);
  }
}
