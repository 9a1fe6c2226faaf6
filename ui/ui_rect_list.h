// Singly linked lists and the pointer-watch lists built on them: a window's
// list of rectangles that restricts where it receives pointer-motion
// events.  Used on the UI server thread only.
#pragma once
#include "ui/ui_rect.h"

// A link; a list is a head link whose next is NULL when the list is empty.
struct ui_slist {
  ui_slist* next;
};

void ui_slist_init(ui_slist* link);
// Appends entry behind the last link of list.
void ui_slist_append(ui_slist* list, ui_slist* entry);
// Unlinks the first link equal to entry.
void ui_slist_remove(ui_slist* list, ui_slist* entry);

// One watched rectangle.
struct ui_rect_list_entry {
  ui_rect rect;
  ui_slist link;
};

// Appends a copy of rect; list, or NULL when out of memory or when list or
// rect is NULL.
ui_slist* ui_rect_list_add(ui_slist* list, const ui_rect* rect);
// Unlinks and frees the first entry equal to rect in all four edges.
void ui_rect_list_remove(ui_slist* list, const ui_rect* rect);
// 1 when (x, y) lies in any entry (half-open), else 0 (0 for NULL).
int ui_rect_list_hit(const ui_slist* list, int x, int y);
// Moves every entry by (dx, dy).
void ui_rect_list_offset(ui_slist* list, int dx, int dy);
// Frees every entry; the list is empty afterwards.
void ui_rect_list_free(ui_slist* list);
