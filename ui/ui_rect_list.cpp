// Singly linked lists and pointer-watch lists of rectangles.
#include "ui/ui_rect_list.h"

#include <stddef.h>
#include <stdlib.h>

// An empty list is a head link with next NULL; the head itself never carries a rectangle.
void ui_slist_init(ui_slist* link) { link->next = nullptr; }

// Walks from the head to the tail, so each append costs one pass over the list; entry's next is
// cleared so the list stays terminated.
void ui_slist_append(ui_slist* list, ui_slist* entry) {
  ui_slist* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = entry;
  entry->next = nullptr;
}

// The scan starts at the head so that the first entry can be unlinked through it; an entry not in
// the list leaves the list unchanged.
void ui_slist_remove(ui_slist* list, ui_slist* entry) {
  for (ui_slist* l = list; l->next != nullptr; l = l->next) {
    if (l->next == entry) {
      l->next = entry->next;
      entry->next = nullptr;
      return;
    }
  }
}

namespace {
// Steps back from a link to the entry that embeds it, so it is valid only for links inside a
// ui_rect_list_entry.
ui_rect_list_entry* EntryOf(ui_slist* link) {
  return reinterpret_cast<ui_rect_list_entry*>(reinterpret_cast<char*>(link) - offsetof(ui_rect_list_entry, link));
}
}  // namespace

ui_slist* ui_rect_list_add(ui_slist* list, const ui_rect* rect) {
  if (list == nullptr || rect == nullptr) return nullptr;
  ui_rect_list_entry* e = static_cast<ui_rect_list_entry*>(malloc(sizeof(ui_rect_list_entry)));
  if (e == nullptr) return nullptr;
  e->rect = *rect;
  ui_slist_append(list, &e->link);
  return list;
}

// Duplicates are not merged, so one call removes only one copy of a rectangle that was added
// twice.
void ui_rect_list_remove(ui_slist* list, const ui_rect* rect) {
  if (list == nullptr || rect == nullptr) return;
  for (ui_slist* l = list->next; l != nullptr; l = l->next) {
    ui_rect_list_entry* e = EntryOf(l);
    if (ui_rect_compare(&e->rect, rect) == 0) {
      ui_slist_remove(list, l);
      free(e);
      return;
    }
  }
}

int ui_rect_list_hit(const ui_slist* list, int x, int y) {
  if (list == nullptr) return 0;
  for (ui_slist* l = list->next; l != nullptr; l = l->next) {
    if (ui_rect_contains_point(&EntryOf(l)->rect, x, y) == 0) return 1;
  }
  return 0;
}

void ui_rect_list_offset(ui_slist* list, int dx, int dy) {
  for (ui_slist* l = list->next; l != nullptr; l = l->next) ui_rect_offset(&EntryOf(l)->rect, dx, dy);
}

// next is read before the free because the link lives inside the freed entry.
void ui_rect_list_free(ui_slist* list) {
  ui_slist* l = list->next;
  while (l != nullptr) {
    ui_slist* next = l->next;
    free(EntryOf(l));
    l = next;
  }
  list->next = nullptr;
}
