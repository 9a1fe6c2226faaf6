/*
 * Implements the class system. Create allocates a zeroed record at least as large as ui_object,
 * stamps its class and constructs it: ui_class_construct recurses to the root first, so
 * constructors run from the root down. Destroy runs the destructors from the most derived class
 * up, then frees the record. Type tests walk the parent chain, and the event and user-data calls
 * are null-checked accessors.
 */
#include "ui/ui_class.h"

#include <stdio.h>
#include <stdlib.h>

const ui_class _ui_object = {"object", nullptr, ui_object_ctor, ui_object_dtor, sizeof(ui_object)};

const ui_class* ui_object_class(void) { return &_ui_object; }

ui_object* ui_object_create(const ui_class* klass) {
  if (klass == nullptr) return nullptr;
  // The size is raised to sizeof(ui_object) so the base fields always fit, even when a class
  // declares a smaller record.
  size_t size = klass->size < sizeof(ui_object) ? sizeof(ui_object) : klass->size;
  ui_object* obj = static_cast<ui_object*>(calloc(1, size));
  if (obj == nullptr) return nullptr;
  obj->klass = klass;
  ui_class_construct(klass, obj);
  return obj;
}

void ui_object_destroy(ui_object* obj) {
  // A static object is neither destructed nor freed, because its memory is not the class system's.
  if (obj == nullptr || (obj->flags & UI_OBJECT_STATIC)) return;
  ui_class_destruct(obj->klass, obj);
  free(obj);
}

void ui_class_construct(const ui_class* klass, ui_object* obj) {
  if (klass == nullptr) return;
  // Ancestors are constructed before this class's own constructor runs, so a derived constructor
  // can rely on (or override) what the base set, such as the handler.
  ui_class_construct(klass->parent, obj);
  if (klass->ctor != nullptr) klass->ctor(obj);
}

void ui_class_destruct(const ui_class* klass, ui_object* obj) {
  if (klass == nullptr) return;
  if (klass->dtor != nullptr) klass->dtor(obj);
  ui_class_destruct(klass->parent, obj);
}

int ui_class_is_a(const ui_class* klass, const ui_class* base) {
  for (const ui_class* c = klass; c != nullptr; c = c->parent) {
    if (c == base) return 1;
  }
  return 0;
}

const char* ui_class_get_name(const ui_class* klass) { return klass ? klass->name : nullptr; }
const ui_class* ui_class_get_parent(const ui_class* klass) { return klass ? klass->parent : nullptr; }

ui_object* ui_object_cast_check(ui_object* obj, const ui_class* klass, const char* func, int line) {
  if (obj == nullptr) return nullptr;
  // A mismatch only prints a report; the caller still gets the object back.
  if (!ui_class_is_a(obj->klass, klass)) {
    const char* from = ui_class_get_name(obj->klass);
    const char* to = ui_class_get_name(klass);
    printf("%s[%d]: Invalid cast from \"%s\" to \"%s\"\n", func, line, from ? from : "(null)", to ? to : "(null)");
  }
  return obj;
}

const ui_class* ui_object_get_class(const ui_object* obj) { return obj ? obj->klass : nullptr; }

int ui_object_is_live(const ui_object* obj) {
  // The whole mark must match, so a static object (0xab01) is still live, and a destructed one
  // (flags 0) is not.
  return obj != nullptr && (obj->flags & UI_OBJECT_VALID) == UI_OBJECT_VALID;
}

ui_object* ui_object_set_event_handler(ui_object* obj, ui_event_handler handler) {
  if (obj != nullptr) obj->handler = handler;
  return obj;
}

int ui_object_handle_event(ui_object* obj, ui_event* event, void* extra) {
  if (obj == nullptr || obj->handler == nullptr) return 0;
  return obj->handler(obj, event, extra);
}

int ui_object_default_handler(ui_object* /*obj*/, ui_event* /*event*/, void* /*extra*/) { return 0; }

ui_object* ui_object_set_user_data(ui_object* obj, void* user) {
  if (obj != nullptr) obj->user = user;
  return obj;
}

void* ui_object_get_user_data(const ui_object* obj) { return obj ? obj->user : nullptr; }

void ui_object_ctor(ui_object* obj) {
  // Keeps only the static bit of the earlier flags, which calloc leaves at 0 for created objects.
  obj->flags = UI_OBJECT_VALID | (obj->flags & UI_OBJECT_STATIC);
  obj->user = obj;
}

void ui_object_dtor(ui_object* obj) {
  obj->klass = nullptr;
  obj->flags = 0;
}
