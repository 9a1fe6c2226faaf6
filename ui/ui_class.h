// The toolkit's single-inheritance class system.  A class is a constant
// descriptor; an object is a heap record whose first field names its class.
// Construction runs the constructors from the root class down, destruction
// the destructors from the most derived class up.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ui_object;
struct ui_event;

// Event handler of an object: (object, event, extra) -> int.  What a result
// means is up to the caller (applications ignore it; widgets and windows
// answer 1 for handled, 0 for not).
typedef int (*ui_event_handler)(ui_object* obj, ui_event* event, void* extra);

struct ui_class {
  const char* name;
  const ui_class* parent;  // NULL for the root
  void (*ctor)(ui_object* obj);
  void (*dtor)(ui_object* obj);
  size_t size;  // the object record, ancestors' records included
};

// Object flags word.
#define UI_OBJECT_VALID 0xab00u   // the validity mark, set by the root constructor
#define UI_OBJECT_STATIC 0x0001u  // memory not owned by the class system

struct ui_object {
  const ui_class* klass;
  ui_event_handler handler;
  uint32_t flags;
  void* user;  // the object itself after construction; the owner may replace it
};

extern const ui_class _ui_object;
const ui_class* ui_object_class(void);

// Allocates a zeroed object of the class and constructs it; NULL for a NULL
// class or when out of memory.
ui_object* ui_object_create(const ui_class* klass);
// Destructs and frees; nothing for NULL or a static object.
void ui_object_destroy(ui_object* obj);
void ui_class_construct(const ui_class* klass, ui_object* obj);
void ui_class_destruct(const ui_class* klass, ui_object* obj);
// 1 when base is klass or one of its ancestors.
int ui_class_is_a(const ui_class* klass, const ui_class* base);
const char* ui_class_get_name(const ui_class* klass);
const ui_class* ui_class_get_parent(const ui_class* klass);
// Reports "<func>[<line>]: Invalid cast from "<class>" to "<class>"" when
// the object is not of klass; returns the object in either case.
ui_object* ui_object_cast_check(ui_object* obj, const ui_class* klass, const char* func, int line);
const ui_class* ui_object_get_class(const ui_object* obj);
// 1 when the object carries the validity mark.
int ui_object_is_live(const ui_object* obj);
ui_object* ui_object_set_event_handler(ui_object* obj, ui_event_handler handler);
// The handler's result, or 0 when the object has none.
int ui_object_handle_event(ui_object* obj, ui_event* event, void* extra = nullptr);
// 0: not handled.  The fall-back of the handlers for codes they do not know.
int ui_object_default_handler(ui_object* obj, ui_event* event, void* extra = nullptr);
ui_object* ui_object_set_user_data(ui_object* obj, void* user);
void* ui_object_get_user_data(const ui_object* obj);
// Root constructor and destructor.
void ui_object_ctor(ui_object* obj);
void ui_object_dtor(ui_object* obj);
