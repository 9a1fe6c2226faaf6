// Layout boxes.  The column and the row are one algorithm over a main axis
// (down a column, across a row) and a cross axis.
#include "ui/ui_box.h"

#include "ui/ui_widget.h"

namespace {

// Rounds down, also for negative numbers.
int HalfDown(int d) { return d >= 0 ? d / 2 : -((-d + 1) / 2); }

// A span on each axis; for a vertical box main is y and cross is x.
struct Spans {
  int main1, main2, cross1, cross2;
};

// Narrows each coordinate to the int16_t of ui_rect; a vertical box takes x from the cross span
// and y from the main span, and a horizontal box the reverse.
ui_rect ToRect(const Spans& s, bool vertical) {
  if (vertical) return {static_cast<int16_t>(s.cross1), static_cast<int16_t>(s.main1), static_cast<int16_t>(s.cross2), static_cast<int16_t>(s.main2)};
  return {static_cast<int16_t>(s.main1), static_cast<int16_t>(s.cross1), static_cast<int16_t>(s.main2), static_cast<int16_t>(s.cross2)};
}

// Makes two passes over the children in list order: the first sums spacing and fixed lengths, the
// second places each child. Example: vertical, length 100, spacing 2, hints 20, stretch, 30 give
// total 2 + 3 * 2 + 50 = 58 and extra 42, so the children cover 2 to 22, 24 to 66 and 68 to 98
// from the top.
void Place(ui_box* box, const ui_rect* r) {
  const bool vertical = (box->flags & UI_BOX_VERTICAL) != 0;
  const int s = box->spacing;
  const int centre = vertical ? UI_LAYOUT_VCENTER : UI_LAYOUT_HCENTER;
  const int length = vertical ? r->y2 - r->y1 : r->x2 - r->x1;
  const int across = vertical ? r->x2 - r->x1 : r->y2 - r->y1;
  auto main_hint = [&](const ui_widget* c) { return vertical ? c->hint_height : c->hint_width; };
  auto cross_hint = [&](const ui_widget* c) { return vertical ? c->hint_width : c->hint_height; };
  // Steps 1 and 2: the free length shared by the stretching children.
  int stretching = 0, total = s;
  for (ui_widget* c = box->container->first; c != nullptr; c = c->next) {
    total += s;
    if (c->layout & UI_LAYOUT_STRETCH) {
      ++stretching;
    } else {
      total += main_hint(c);
    }
  }
  // Zero when nothing stretches or the fixed lengths already fill the box; the division drops the
  // remainder, so 43 free among two children gives each 21 and leaves one unit after the last.
  const int extra = stretching > 0 && length > total ? (length - total) / stretching : 0;
  // Steps 3 and 4: each child in list order.
  const int cross = (vertical ? r->x1 : r->y1) + s, w = across - 2 * s;
  int pos = (vertical ? r->y1 : r->x1) + s;
  for (ui_widget* c = box->container->first; c != nullptr; c = c->next) {
    Spans sp = {pos, pos + main_hint(c), cross, cross + cross_hint(c)};
    if (c->layout & UI_LAYOUT_FILL) sp.cross2 = sp.cross1 + w;
    if (c->layout & centre) {
      // HalfDown keeps the centred span at least as wide as the hint: w 50 and hint 21 give d 14
      // and width 22; w 10 and hint 15 give d -3 and width 16, reaching past both inner edges.
      // Centring wins over FAR and replaces a FILL width.
      const int d = HalfDown(w - cross_hint(c));
      sp.cross1 = cross + d;
      sp.cross2 = cross + w - d;
    } else if (c->layout & UI_LAYOUT_FAR) {
      const int width = sp.cross2 - sp.cross1;
      sp.cross2 = cross + w;
      sp.cross1 = sp.cross2 - width;
    }
    if (c->layout & UI_LAYOUT_STRETCH) sp.main2 = sp.main1 + extra;
    c->extent = ToRect(sp, vertical);
    // The extent is stored before the child sees the resize, whose geometry carries width and
    // height instead of corners.
    ui_event ev = ui_widget_event(UI_EVENT_RESIZE);
    ev.geometry = {c->extent.x1, c->extent.y1, static_cast<int16_t>(c->extent.x2 - c->extent.x1),
                   static_cast<int16_t>(c->extent.y2 - c->extent.y1)};
    ui_object_handle_event(&c->obj, &ev);
    pos = sp.main2 + s;
  }
}

}  // namespace

const ui_class _ui_box = {"box", &_ui_object, ui_box_ctor, nullptr, sizeof(ui_box)};
const ui_class* ui_box_class(void) { return &_ui_box; }

void ui_box_ctor(ui_object* obj) {
  ui_box* box = reinterpret_cast<ui_box*>(obj);
  obj->handler = nullptr;
  box->flags = 1;
  box->spacing = 2;
  box->container = nullptr;
}

ui_box* ui_box_create(int flags, int spacing) {
  ui_box* box = reinterpret_cast<ui_box*>(ui_object_create(&_ui_box));
  if (box == nullptr) return nullptr;
  box->flags = static_cast<uint16_t>(flags);
  box->spacing = static_cast<uint16_t>(spacing);
  return box;
}

void ui_box_destroy(ui_box* box) {
  if (box != nullptr) ui_object_destroy(&box->obj);
}

void ui_box_layout(ui_box* box) {
  if (box != nullptr && box->container != nullptr) ui_box_layout_rect(box, &box->container->extent);
}

void ui_box_layout_rect(ui_box* box, const ui_rect* rect) {
  if (box == nullptr || box->container == nullptr || rect == nullptr) return;
  Place(box, rect);
  if (box->container->state & UI_WIDGET_VISIBLE) ui_widget_update_clip(box->container);
}
