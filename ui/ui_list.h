// Circular doubly linked lists with a head node that points to itself when
// the list is empty.  Kernel objects, the thread list and the timer lists
// are all kept this way.
#pragma once
#include <stddef.h>

struct ui_list {
  ui_list* next;
  ui_list* prev;
};

static inline void ui_list_init(ui_list* head) { head->next = head->prev = head; }
static inline int ui_list_empty(const ui_list* head) { return head->next == head; }

// Links node behind pos (at the front when pos is the head).
static inline void ui_list_insert_after(ui_list* pos, ui_list* node) {
  node->next = pos->next;
  node->prev = pos;
  pos->next->prev = node;
  pos->next = node;
}
// Links node in front of pos (at the end when pos is the head).
static inline void ui_list_insert_before(ui_list* pos, ui_list* node) { ui_list_insert_after(pos->prev, node); }

// Unlinks node; afterwards it points to itself, so a second removal is harmless.
static inline void ui_list_remove(ui_list* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = node->prev = node;
}

#define ui_list_entry(ptr, type, member) ((type*)((char*)(ptr)-offsetof(type, member)))
