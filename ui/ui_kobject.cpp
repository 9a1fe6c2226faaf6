/*
 * Keeps every kernel object in a circular list for its type, with the list heads in a table built
 * at compile time, and guards all of those lists with one recursive, process-wide lock. An object
 * is either set up in caller memory and marked static in bit 7 of its type byte, or allocated
 * zeroed at its type's record size. Both ways name the object and link it at the front of its
 * list, so a search by name finds the newest match first. Static objects are only detached, while
 * allocated ones are detached and then freed.
 */
#include "ui/ui_kobject.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "ui/ui_device.h"
#include "ui/ui_mempool.h"
#include "ui/ui_msgq.h"
#include "ui/ui_mutex.h"
#include "ui/ui_thread.h"
#include "ui/ui_timer.h"

// Each head starts out pointing to itself, which is an empty list, so the lists can be used before
// any init call runs.
#define UI_KOBJECT_ROW(t, rec) {t, {&ui_kobject_container[t].head, &ui_kobject_container[t].head}, rec}

ui_kobject_info ui_kobject_container[UI_KOBJECT_TYPES] = {
    UI_KOBJECT_ROW(UI_KOBJECT_THREAD, sizeof(ui_thread)),
    UI_KOBJECT_ROW(UI_KOBJECT_MUTEX, sizeof(ui_mutex)),
    UI_KOBJECT_ROW(UI_KOBJECT_ACK, sizeof(ui_ack)),
    UI_KOBJECT_ROW(UI_KOBJECT_MSGQ, sizeof(ui_msgq)),
    UI_KOBJECT_ROW(UI_KOBJECT_MEMPOOL, sizeof(ui_mempool)),
    UI_KOBJECT_ROW(UI_KOBJECT_DEVICE, sizeof(ui_device)),
    UI_KOBJECT_ROW(UI_KOBJECT_KTIMER, sizeof(ui_ktimer)),
};

namespace {
// Recursive, so code that already holds the lock can still call ui_kobject_init, ui_kobject_new or
// ui_kobject_find, which take it again.
ui_mutex g_ui_lock = {{}, PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

void SetName(ui_kobject* obj, const char* name) {
  // Zero-fills the field, then copies at most 16 bytes: a 5-character name ends in zeros, while a
  // name of 16 or more characters fills the field with no terminator.
  memset(obj->name, 0, sizeof(obj->name));
  if (name != nullptr) memcpy(obj->name, name, strnlen(name, sizeof(obj->name)));
}

void Link(ui_kobject* obj, int type) {
  ui_lock();
  ui_list_insert_after(&ui_kobject_container[type].head, &obj->link);
  ui_unlock();
}
}  // namespace

void ui_lock(void) { ui_mutex_lock(&g_ui_lock, -1); }
void ui_unlock(void) { ui_mutex_unlock(&g_ui_lock); }

void ui_kernel_init(void) {
  SetName(&g_ui_lock.hdr, "ui");
  ui_thread_list_init();
}

void ui_kernel_exit(void) {}

void ui_kobject_init(ui_kobject* obj, int type, const char* name) {
  if (obj == nullptr || type < 0 || type >= UI_KOBJECT_TYPES) return;
  // The static bit sets caller-owned objects apart, and ui_kobject_get_type masks it off again, so
  // type 3 is stored as 0x83 and read back as 3.
  obj->type = static_cast<uint8_t>(type | UI_KOBJECT_STATIC);
  SetName(obj, name);
  Link(obj, type);
}

void ui_kobject_detach(ui_kobject* obj) {
  if (obj == nullptr) return;
  ui_lock();
  ui_list_remove(&obj->link);
  ui_unlock();
}

ui_kobject* ui_kobject_new(int type, const char* name) {
  if (type < 0 || type >= UI_KOBJECT_TYPES) return nullptr;
  size_t size = ui_kobject_container[type].size;
  // Never smaller than the header, so the header fields written below always lie inside the block.
  ui_kobject* obj = static_cast<ui_kobject*>(calloc(1, size < sizeof(ui_kobject) ? sizeof(ui_kobject) : size));
  if (obj == nullptr) return nullptr;
  obj->type = static_cast<uint8_t>(type);
  obj->flag = 0;
  SetName(obj, name);
  Link(obj, type);
  return obj;
}

void ui_kobject_delete(ui_kobject* obj) {
  if (obj == nullptr) return;
  ui_kobject_detach(obj);
  free(obj);
}

ui_kobject* ui_kobject_find(const char* name, int type) {
  if (name == nullptr || type < 0 || type >= UI_KOBJECT_TYPES) return nullptr;
  ui_kobject* found = nullptr;
  ui_list* head = &ui_kobject_container[type].head;
  ui_lock();
  // Walks from newest to oldest while holding the lock. strncmp stops at 16 characters, so an
  // unterminated full-length name is compared within its field, and any two names equal in their
  // first 16 characters match.
  for (ui_list* n = head->next; n != head; n = n->next) {
    ui_kobject* obj = ui_list_entry(n, ui_kobject, link);
    if (strncmp(obj->name, name, UI_KOBJECT_NAME_LEN) == 0) {
      found = obj;
      break;
    }
  }
  ui_unlock();
  return found;
}

int ui_kobject_is_static(const ui_kobject* obj) { return (obj->type & UI_KOBJECT_STATIC) ? 1 : 0; }
int ui_kobject_get_type(const ui_kobject* obj) { return obj->type & ~UI_KOBJECT_STATIC; }

ui_kobject_info* ui_kobject_get_info(int type) {
  if (type < 0 || type >= UI_KOBJECT_TYPES) return nullptr;
  return &ui_kobject_container[type];
}
