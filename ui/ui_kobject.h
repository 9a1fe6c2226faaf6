// Named kernel objects of the toolkit, kept in one list per object type, and
// the toolkit's one process-wide recursive lock "ui".
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ui/ui_list.h"

#define UI_KOBJECT_NAME_LEN 16

enum ui_kobject_type {
  UI_KOBJECT_THREAD = 0,
  UI_KOBJECT_MUTEX = 1,
  UI_KOBJECT_ACK = 2,
  UI_KOBJECT_MSGQ = 3,
  UI_KOBJECT_MEMPOOL = 4,
  UI_KOBJECT_DEVICE = 5,
  UI_KOBJECT_KTIMER = 6,
  UI_KOBJECT_TYPES = 7,
};

// Bit 7 of the type byte: the object lives in memory its caller owns.
#define UI_KOBJECT_STATIC 0x80

// The header that starts every kernel object.
struct ui_kobject {
  char name[UI_KOBJECT_NAME_LEN];  // no terminator when the name has 16 or more characters
  uint8_t type;                    // type, plus UI_KOBJECT_STATIC
  uint8_t flag;                    // meaning depends on the type; 0 after allocation
  ui_list link;                    // link in the type's list
};

// One row per type: the head of that type's object list (newest first) and
// the size of the type's record, which ui_kobject_new allocates.
struct ui_kobject_info {
  int type;
  ui_list head;
  size_t size;
};
extern ui_kobject_info ui_kobject_container[UI_KOBJECT_TYPES];

// Initialises an object in caller memory (static) and lists it at the front.
void ui_kobject_init(ui_kobject* obj, int type, const char* name);
// Unlinks the object from its type's list.
void ui_kobject_detach(ui_kobject* obj);
// Allocates a zeroed record of the type's size, names it and lists it at the
// front; NULL when out of memory or the type is unknown.
ui_kobject* ui_kobject_new(int type, const char* name);
// Unlinks and frees an object made by ui_kobject_new.
void ui_kobject_delete(ui_kobject* obj);
// The most recently listed object of the type whose name equals name in its
// first 16 characters; NULL when none, for a NULL name or a type of 7 or more.
ui_kobject* ui_kobject_find(const char* name, int type);
int ui_kobject_is_static(const ui_kobject* obj);
int ui_kobject_get_type(const ui_kobject* obj);
ui_kobject_info* ui_kobject_get_info(int type);

// The global lock: guards every kernel-object list, the thread list, the
// timer lists and the setting of the tick counter.  Recursive.  Never held
// across a callback, a sleep or a blocking receive.
void ui_lock(void);
void ui_unlock(void);

// Makes the thread list empty and names the global lock.  The lock itself is
// initialised statically, so it is usable before this call and stays valid
// after ui_kernel_exit (threads that outlive the toolkit may still take it).
void ui_kernel_init(void);
void ui_kernel_exit(void);
