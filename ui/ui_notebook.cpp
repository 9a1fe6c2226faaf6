// Notebooks: pages behind a strip of tabs.  Each page entry keeps the focus
// widget its page had when another page was chosen, so choosing it again
// gives the focus back there.
#include "ui/ui_notebook.h"

#include <stdlib.h>
#include <string.h>

#include "ui/ui_draw.h"
#include "ui/ui_font.h"
#include "ui/ui_win.h"

namespace {

// The notebook object is reached through its widget part.
ui_notebook* Nb(ui_object* obj) { return static_cast<ui_notebook*>(reinterpret_cast<ui_widget*>(obj)); }

bool Sideways(const ui_notebook* nb) { return nb->side == UI_NOTEBOOK_LEFT || nb->side == UI_NOTEBOOK_RIGHT; }

// The page widget shown now; NULL when there is none.
ui_widget* Current(ui_notebook* nb) {
  ui_widget* page = ui_notebook_get_current_page(nb);
  // An entry whose widget is the notebook itself counts as no page.
  return page == nb ? nullptr : page;
}

int ToCurrent(ui_notebook* nb, ui_event* event, void* extra) {
  ui_widget* page = Current(nb);
  return page != nullptr ? ui_object_handle_event(&page->obj, event, extra) : 0;
}

// 1 when candidate is root or lies in root's subtree: container children and
// notebook pages, walked down from root.  candidate itself is never read,
// so a pointer to a widget that was destroyed since is safe to ask about.
bool InSubtree(ui_widget* root, const ui_widget* candidate) {
  if (root == nullptr || candidate == nullptr) return false;
  if (root == candidate) return true;
  // A notebook is tested before the container case, because its descendants are its pages.
  if (ui_widget_is_a(root, &_ui_notebook)) {
    ui_notebook* inner = Nb(&root->obj);
    for (int i = 0; i < inner->count; ++i) {
      // Entries that hold the notebook itself are skipped, which keeps the walk from recursing
      // into the same notebook forever.
      if (inner->pages[i].widget != inner && InSubtree(inner->pages[i].widget, candidate)) return true;
    }
    return false;
  }
  if (!ui_widget_is_a(root, &_ui_container)) return false;
  for (ui_widget* child = static_cast<ui_container*>(root)->first; child != nullptr; child = child->next) {
    if (InSubtree(child, candidate)) return true;
  }
  return false;
}

// Gives the focus back to the page's saved focus widget while that still
// lies under the page (it may have been destroyed or moved away since it
// was saved), else to the page itself.
void RestoreFocus(ui_notebook* nb, int index) {
  ui_notebook_page* entry = &nb->pages[index];
  // A saved focus no longer under the page falls back to the page widget, and the entry keeps that
  // fallback.
  if (!InSubtree(entry->widget, entry->focus)) entry->focus = entry->widget;
  ui_widget_set_focus(entry->focus);
}

void PlacePage(ui_notebook* nb, ui_widget* page) {
  ui_rect r;
  ui_notebook_get_page_rect(nb, &r);
  // The page rectangle is in the notebook's own coordinates and is moved to screen coordinates
  // before it becomes the page's extent.
  ui_widget_rect_to_screen(nb, &r);
  ui_widget_set_extent(page, &r);
}

void DrawTabs(ui_notebook* nb, ui_dc* dc) {
  if (nb->side == UI_NOTEBOOK_NO_TABS) return;
  ui_rect strip;
  ui_notebook_get_tab_rect(nb, &strip);
  ui_dc_fill_rect(dc, &strip);
  // Without a font of its own the notebook draws with the current font.
  ui_font* font = nb->attr.font != nullptr ? nb->attr.font : ui_font_get_current();
  for (int i = 0; i < nb->count; ++i) {
    ui_rect tab = strip;
    if (Sideways(nb)) {
      // Tab i starts i tab heights down the strip; with a height of 25, tab 2 spans strip.y1 + 50
      // to strip.y1 + 75.
      tab.y1 = static_cast<int16_t>(strip.y1 + i * nb->tab_height);
      tab.y2 = static_cast<int16_t>(tab.y1 + nb->tab_height);
    } else {
      tab.x1 = static_cast<int16_t>(strip.x1 + i * nb->tab_width);
      tab.x2 = static_cast<int16_t>(tab.x1 + nb->tab_width);
    }
    // The current tab is framed with style 3, the others with style 4.
    ui_dc_draw_frame(dc, &tab, i == nb->current ? 3 : 4);
    // A page added without a label gets an empty tab caption.
    const char* label = nb->pages[i].label != nullptr ? nb->pages[i].label : "";
    ui_rect text;
    ui_font_get_extent(font, label, &text);
    ui_rect_align(&tab, &text, UI_ALIGN_HCENTER | UI_ALIGN_VCENTER);
    ui_dc_draw_text(dc, label, &text);
  }
}

void Paint(ui_notebook* nb) {
  ui_dc* dc = ui_widget_get_dc(nb);
  if (dc == nullptr) return;
  if (nb->count > 0) {
    // With pages present, a current index of -1 is reset to the first page before drawing.
    if (nb->current == -1) nb->current = 0;
    DrawTabs(nb, dc);
    ui_widget_paint(Current(nb));
  } else {
    ui_rect r;
    ui_widget_get_rect(nb, &r);
    ui_dc_fill_rect(dc, &r);
  }
  ui_widget_release_dc(dc);
}

void SelectTab(ui_notebook* nb, ui_event* event, void* extra) {
  const ui_event_pointer* p = reinterpret_cast<const ui_event_pointer*>(event);
  ui_rect strip;
  ui_notebook_get_tab_rect(nb, &strip);
  // The strip is computed in the notebook's coordinates and moved to the screen ones the pointer
  // event uses.
  ui_widget_rect_to_screen(nb, &strip);
  if (ui_rect_contains_point(&strip, p->x, p->y) != 0) {
    ToCurrent(nb, event, extra);
    return;
  }
  // A tab size of 0 is read as 1, so the division never divides by zero; x 170 from strip.x1 with
  // 80-pixel tabs gives index 2.
  const int index = Sideways(nb) ? (p->y - strip.y1) / (nb->tab_height ? nb->tab_height : 1)
                                 : (p->x - strip.x1) / (nb->tab_width ? nb->tab_width : 1);
  // An index past the last tab, or the tab already shown, changes nothing.
  if (index >= nb->count || index == nb->current) return;
  ui_dc* dc = ui_widget_get_dc(nb);
  ui_notebook_set_current(nb, index);
  if (dc != nullptr) {
    DrawTabs(nb, dc);
    ui_widget_release_dc(dc);
  }
}

}  // namespace

const ui_class _ui_notebook = {"notebook", &_ui_widget, ui_notebook_ctor, ui_notebook_dtor, sizeof(ui_notebook)};
const ui_class* ui_notebook_class(void) { return &_ui_notebook; }

void ui_notebook_ctor(ui_object* obj) {
  ui_notebook* nb = Nb(obj);
  obj->handler = ui_notebook_event_handler;
  nb->side = UI_NOTEBOOK_TOP;
  nb->pages = nullptr;
  nb->count = 0;
  // The first page added has index 0, equal to current, so it is the one left visible.
  nb->current = 0;
  nb->tab_width = 80;
  nb->tab_height = 25;
  nb->attr.align = UI_ALIGN_HCENTER | UI_ALIGN_VCENTER;
}

void ui_notebook_dtor(ui_object* obj) {
  ui_notebook* nb = Nb(obj);
  for (int i = 0; i < nb->count; ++i) {
    ui_widget* page = nb->pages[i].widget;
    if (page != nullptr && page != nb) {
      page->parent = nullptr;
      ui_widget_destroy(page);
    }
    // Labels are freed for every entry, including ones whose widget is the notebook itself.
    free(nb->pages[i].label);
  }
  free(nb->pages);
  nb->pages = nullptr;
  nb->count = 0;
}

ui_notebook* ui_notebook_create(const ui_rect* rect, int side) {
  ui_notebook* nb = static_cast<ui_notebook*>(ui_widget_create(&_ui_notebook));
  if (nb == nullptr) return nullptr;
  nb->side = static_cast<int8_t>(side);
  ui_widget_set_extent(nb, rect);
  return nb;
}

void ui_notebook_destroy(ui_notebook* notebook) { ui_widget_destroy(notebook); }

void ui_notebook_get_tab_rect(ui_notebook* nb, ui_rect* rect) {
  if (nb == nullptr || rect == nullptr) return;
  ui_rect r;
  ui_widget_get_rect(nb, &r);
  // The strip is built from 0 with the far edges of the widget's rectangle; a top strip on a
  // rectangle ending at x 300 with tabs 25 high is {0, 0, 300, 25}.
  const int16_t tw = static_cast<int16_t>(nb->tab_width), th = static_cast<int16_t>(nb->tab_height);
  switch (nb->side) {
    case UI_NOTEBOOK_TOP: *rect = {0, 0, r.x2, th}; break;
    case UI_NOTEBOOK_BOTTOM: *rect = {0, static_cast<int16_t>(r.y2 - th), r.x2, r.y2}; break;
    case UI_NOTEBOOK_LEFT: *rect = {0, 0, tw, r.y2}; break;
    case UI_NOTEBOOK_RIGHT: *rect = {static_cast<int16_t>(r.x2 - tw), 0, r.x2, r.y2}; break;
    default: *rect = ui_empty_rect; break;
  }
}

void ui_notebook_get_page_rect(ui_notebook* nb, ui_rect* rect) {
  if (nb == nullptr || rect == nullptr) return;
  ui_rect strip;
  ui_notebook_get_tab_rect(nb, &strip);
  ui_widget_get_rect(nb, rect);
  switch (nb->side) {
    // The page area is the widget's rectangle with the strip's side cut off; NO_TABS and unknown
    // sides leave the whole rectangle.
    case UI_NOTEBOOK_TOP: rect->y1 = strip.y2; break;
    case UI_NOTEBOOK_BOTTOM: rect->y2 = strip.y1; break;
    case UI_NOTEBOOK_LEFT: rect->x1 = strip.x2; break;
    case UI_NOTEBOOK_RIGHT: rect->x2 = strip.x1; break;
    default: break;
  }
}

int ui_notebook_add_page(ui_notebook* nb, const char* label, ui_widget* widget) {
  // A page is refused once count has reached UINT16_MAX.
  if (nb == nullptr || widget == nullptr || nb->count == UINT16_MAX) return -1;
  // All or nothing: the array and the label copy both exist, or nothing
  // changed.
  char* copy = label != nullptr ? strdup(label) : nullptr;
  if (label != nullptr && copy == nullptr) return -1;
  // The array grows by one entry on each add; the count is made unsigned before the size is
  // multiplied.
  void* grown = realloc(nb->pages, (nb->count + 1u) * sizeof(ui_notebook_page));
  if (grown == nullptr) {
    free(copy);
    return -1;
  }
  nb->pages = static_cast<ui_notebook_page*>(grown);
  const int index = nb->count++;
  // The saved focus starts as the page widget itself.
  nb->pages[index] = {widget, widget, copy};
  widget->parent = nb;
  // Only the entry at the current index stays visible; every later page starts hidden.
  if (index != nb->current) ui_widget_hide(widget);
  PlacePage(nb, widget);
  // When the notebook already sits in a window, the new page is told of it the same way TOPLEVEL
  // events reach pages later.
  if (ui_win* win = ui_widget_window(nb)) {
    ui_event ev = ui_widget_event(UI_EVENT_TOPLEVEL);
    ev.target = static_cast<ui_widget*>(win);
    ui_object_handle_event(&widget->obj, &ev);
  }
  return 0;
}

void ui_notebook_remove_page(ui_notebook* nb, int index) {
  if (nb == nullptr || index < 0 || index >= nb->count) return;
  ui_widget* removed = nb->pages[index].widget;
  free(nb->pages[index].label);
  // Moves the entries behind index down by one; with count 4 and index 1 that is 2 entries.
  memmove(&nb->pages[index], &nb->pages[index + 1], (nb->count - index - 1u) * sizeof(ui_notebook_page));
  if (--nb->count == 0) {
    free(nb->pages);
    nb->pages = nullptr;
  } else {
    // A failed shrink keeps the larger array, which still holds every entry.
    void* shrunk = realloc(nb->pages, nb->count * sizeof(ui_notebook_page));
    if (shrunk != nullptr) nb->pages = static_cast<ui_notebook_page*>(shrunk);
  }
  if (index == nb->current && nb->count > 0) {
    // The current index now names the entry that moved into the removed one's place, or the last
    // entry when the last was removed; count 3 and index 2 leave count 2 and current 1.
    if (nb->current > nb->count - 1) nb->current = static_cast<int16_t>(nb->count - 1);
    ui_widget_hide(removed);
    ui_widget* page = Current(nb);
    ui_widget_show(page);
    if (page != nullptr) RestoreFocus(nb, nb->current);
    ui_widget_paint(nb);
  } else if (index < nb->current) {
    // Removing an earlier page shifts every later entry down, so current follows its page.
    --nb->current;
  }
  // The page's widgets are no longer the window's to focus.
  ui_win_forget(nb->toplevel, removed);
  if (removed != nullptr && removed != nb) removed->parent = nullptr;
}

void ui_notebook_set_current(ui_notebook* nb, int index) {
  // Choosing the page already shown, or an index out of range, does nothing.
  if (nb == nullptr || index < 0 || index >= nb->count || index == nb->current) return;
  ui_win* win = ui_widget_window(nb);
  if (nb->current >= 0 && nb->current < nb->count) {
    ui_notebook_page* old = &nb->pages[nb->current];
    ui_widget_hide(old->widget);
    // Saves the window's focus into the outgoing entry; RestoreFocus checks later that it still
    // lies under that page.
    if (win != nullptr) old->focus = win->focus;
  }
  nb->current = static_cast<int16_t>(index);
  ui_widget* page = Current(nb);
  ui_widget_show(page);
  ui_widget_update_clip(page);
  // Focus moves into the new page before the notebook repaints.
  RestoreFocus(nb, index);
  ui_widget_paint(nb);
}

void ui_notebook_select_page(ui_notebook* nb, ui_widget* widget) {
  if (nb == nullptr) return;
  for (int i = 0; i < nb->count; ++i) {
    if (nb->pages[i].widget == widget) {
      ui_notebook_set_current(nb, i);
      return;
    }
  }
}

int ui_notebook_page_count(ui_notebook* nb) { return nb != nullptr ? nb->count : 0; }
int ui_notebook_get_current_index(ui_notebook* nb) { return nb != nullptr ? nb->current : -1; }

ui_widget* ui_notebook_get_current_page(ui_notebook* nb) {
  if (nb == nullptr || nb->current < 0 || nb->current >= nb->count) return nullptr;
  return nb->pages[nb->current].widget;
}

ui_widget* ui_notebook_get_page(ui_notebook* nb, int index) {
  if (nb == nullptr || index < 0 || index >= nb->count) return nullptr;
  return nb->pages[index].widget;
}

// Show, hide and key events go only to the current page; TOPLEVEL and resize reach every page; an
// app message goes to each page in order until one returns 1; other codes fall to the widget
// handler.
int ui_notebook_event_handler(ui_object* obj, ui_event* event, void* extra) {
  ui_notebook* nb = Nb(obj);
  switch (event->code) {
    case UI_EVENT_SHOW:
      ui_widget_onshow(nb);
      return ToCurrent(nb, event, extra);
    case UI_EVENT_HIDE:
      ui_widget_onhide(nb, event);
      return ToCurrent(nb, event, extra);
    case UI_EVENT_PAINT:
      Paint(nb);
      return 0;
    case UI_EVENT_TOPLEVEL:
      // The notebook records its own window first, then passes the same event on to every page.
      ui_widget_set_toplevel(nb, event);
      for (int i = 0; i < nb->count; ++i) {
        if (nb->pages[i].widget != nb) ui_object_handle_event(&nb->pages[i].widget->obj, event, extra);
      }
      return 0;
    case UI_EVENT_POINTER_BUTTON:
      SelectTab(nb, event, extra);
      return 0;
    case UI_EVENT_KEY:
      return ToCurrent(nb, event, extra);
    case UI_EVENT_RESIZE:
      for (int i = 0; i < nb->count; ++i) {
        if (nb->pages[i].widget != nb) PlacePage(nb, nb->pages[i].widget);
      }
      return 0;
    case UI_EVENT_APP_MESSAGE:
      for (int i = 0; i < nb->count; ++i) {
        ui_widget* page = nb->pages[i].widget;
        // A page returning 1 stops the app message from reaching later pages.
        if (page != nb && ui_object_handle_event(&page->obj, event, extra) == 1) break;
      }
      return 0;
    default:
      return ui_widget_event_handler(obj, event, extra);
  }
}
