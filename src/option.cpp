// The option registry (see option.h): creation, run-time access, device
// access and the debug dump of typed settings.
#include "src/option.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <iniparser.h>

#include "ui/ui_log.h"

namespace {
// Source path printed by the badness lines of this module.
const char kSrc[] = "./src/option";

// Counts a null item as disabled, so every accessor that goes through this check returns its
// failure value for null instead of dereferencing it.
bool Disabled(const option_item* item) { return item == nullptr || (item->flags & OPTION_FLAG_DISABLED) != 0; }

// Bytes per element, the size of each value buffer. A string needs its capacity plus a terminator:
// max 15 gives 16. Kinds not listed give 0, which option_item_new rejects with OPTION_EDEF.
int32_t ElementSize(int32_t kind, int32_t max) {
  switch (kind) {
    case OPTION_INT: case OPTION_BOOL: case OPTION_STR_TBL: case OPTION_BUTTON: case OPTION_READONLY:
    case OPTION_BITMASK: case OPTION_INT_TBL: case OPTION_TBL: case OPTION_U32:
      return 4;
    case OPTION_INT64:
      return 8;
    case OPTION_STRING:
      return max + 1;
    case OPTION_U8:
      return 1;
    case OPTION_U16:
      return 2;
    default:
      return 0;
  }
}

// These kinds keep their values in two buffers placed after the item. All other kinds live in the
// int32 current and applied fields. U32 is 4 bytes like the inline kinds but is still buffered.
bool Buffered(int32_t kind) {
  return kind == OPTION_INT64 || kind == OPTION_STRING || kind == OPTION_U8 || kind == OPTION_U16 ||
         kind == OPTION_U32;
}

bool InRange(int32_t min, int32_t max, int32_t def) { return min <= max && min <= def && def <= max; }

// The creation check of each kind: 0, or the error.
int CheckDefinition(int32_t kind, int32_t min, int32_t max, int32_t step, int32_t def) {
  switch (kind) {
    case OPTION_BOOL:
      // A bool must have step 1 and a range inside 0..1. It then falls through to the integer
      // rule, which needs a nonzero step and min <= def <= max. For example, min 0, max 1, step 1,
      // def 1 passes.
      if (step != 1 || max > 1 || min < 0) return OPTION_EDEF;
      [[fallthrough]];
    case OPTION_INT:
    case OPTION_INT64:
      return step != 0 && InRange(min, max, def) ? 0 : OPTION_EDEF;
    case OPTION_STR_TBL:
    case OPTION_INT_TBL: {
      if (!InRange(min, max, def)) return OPTION_EDEF;
      // For tables, step is the menu skip mask. The low byte of def selects a bit, capped at 31,
      // and the default row may not be skippable. For example, def 3 with mask 0x08 gives
      // OPTION_EINVAL.
      int bit = (def & 0xFF) >= 32 ? 31 : (def & 0xFF);
      if (step != 0 && (static_cast<uint32_t>(step) & (1u << bit)) != 0) return OPTION_EINVAL;
      return 0;
    }
    case OPTION_STRING:
      // min is the length of the default text (reset fills min spaces) and max is the capacity.
      // Nothing but 0 is accepted as def.
      return min <= max && min >= 0 && step >= 1 && def == 0 ? 0 : OPTION_EDEF;
    case OPTION_BITMASK:
      // max is the mask of allowed bits, and the default may use no other bit: max 0x0F with def
      // 0x12 fails.
      return step == 0 && min == 0 && max != 0 && (def & ~max) == 0 ? 0 : OPTION_EDEF;
    // Buttons, read-only items, row tables and the U8/U16/U32 kinds pass without a range check.
    default:
      return 0;
  }
}

// Index of the first row among min..max whose value equals value; -1.
int32_t RowIndex(const option_tbl_row* rows, int32_t min, int32_t max, int32_t value) {
  // The scan covers min..max inclusive, so the caller must keep max inside the table. On duplicate
  // values the first row wins.
  if (rows == nullptr) return -1;
  for (int32_t i = min; i <= max; i++) {
    if (rows[i].value == value) return i;
  }
  return -1;
}

// A row index or a plain value, as the value the outside sees.
int32_t Visible(const option_item* item, int32_t raw) {
  // A row table stores a row index, and the outside sees that row's value. An index outside
  // 0..last gives -1. Every other kind is returned as stored.
  if (item->kind == OPTION_TBL) return item->rows != nullptr && raw >= 0 && raw <= item->last ? item->rows[raw].value : -1;
  return raw;
}

// The sum is taken in 64 bits so current + step cannot overflow, then clamped to max. Example:
// range 0..10, step 3, current 9 gives 12, clamped to 10. The next call at 10 gives min when wrap
// is set, or stays at 10.
int32_t NextRaw(const option_item* item, int wrap) {
  if (item->current != item->max) {
    int64_t v = static_cast<int64_t>(item->current) + item->step;
    return v > item->max ? item->max : static_cast<int32_t>(v);
  }
  return wrap ? item->min : item->current;
}

// The mirror of NextRaw: subtracts step in 64 bits and clamps at min. At min it goes to max only
// when wrap is set.
int32_t PrevRaw(const option_item* item, int wrap) {
  if (item->current != item->min) {
    int64_t v = static_cast<int64_t>(item->current) - item->step;
    return v < item->min ? item->min : static_cast<int32_t>(v);
  }
  return wrap ? item->max : item->current;
}

// Keeps a circular doubly linked list. A lone item points to itself, and each new item goes
// between last and first.
void Append(option_set* set, option_item* item) {
  item->set = set;
  if (set->first == nullptr) {
    item->next = item->prev = item;
    set->first = set->last = item;
    return;
  }
  item->prev = set->last;
  item->next = set->first;
  set->last->next = item;
  set->first->prev = item;
  set->last = item;
}

// Does nothing for a null or empty set and stops once it comes back to first.
template <typename Fn>
void ForEach(option_set* set, Fn fn) {
  if (set == nullptr || set->first == nullptr) return;
  option_item* item = set->first;
  do {
    // Takes next before calling fn, so fn may free the item, as option_set_destroy does.
    option_item* next = item->next;
    fn(item);
    item = next;
  } while (item != set->first);
}

// ---- default value ops -----------------------------------------------------------

int ValueEqual(option_item* item, int, const void* a, const void* b) {
  // The index argument is ignored. Buttons never compare equal. Inline kinds compare their int32,
  // and any other kind compares size bytes.
  switch (item->kind) {
    case OPTION_BUTTON:
      return 0;
    case OPTION_INT64:
      return *static_cast<const int64_t*>(a) == *static_cast<const int64_t*>(b);
    case OPTION_STRING:
      return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
    case OPTION_U8:
      return *static_cast<const uint8_t*>(a) == *static_cast<const uint8_t*>(b);
    case OPTION_U16:
      return *static_cast<const uint16_t*>(a) == *static_cast<const uint16_t*>(b);
    case OPTION_U32:
      return *static_cast<const uint32_t*>(a) == *static_cast<const uint32_t*>(b);
    default:
      if (item->state & OPTION_STATE_INLINE) return *static_cast<const int32_t*>(a) == *static_cast<const int32_t*>(b);
      return memcmp(a, b, static_cast<size_t>(item->size)) == 0;
  }
}

// Writes an item's default into buffer. A string default is min spaces plus a terminator, which
// fits because CheckDefinition keeps min <= max and the buffer holds max + 1 bytes. For example,
// min 3 gives three spaces.
int ValueReset(option_item* item, int, void* buffer) {
  switch (item->kind) {
    case OPTION_INT: case OPTION_BOOL: case OPTION_STR_TBL: case OPTION_BITMASK: case OPTION_INT_TBL:
    case OPTION_U32:
      *static_cast<int32_t*>(buffer) = item->def;
      break;
    case OPTION_INT64:
      *static_cast<int64_t*>(buffer) = static_cast<int64_t>(item->def);
      break;
    case OPTION_STRING: {
      char* s = static_cast<char*>(buffer);
      memset(s, ' ', static_cast<size_t>(item->min));
      s[item->min] = '\0';
      break;
    }
    case OPTION_U8:
      *static_cast<uint8_t*>(buffer) = static_cast<uint8_t>(item->def);
      break;
    case OPTION_U16:
      *static_cast<uint16_t*>(buffer) = static_cast<uint16_t>(item->def);
      break;
    // Buttons, read-only items and row tables are zero-filled.
    default:
      memset(buffer, 0, static_cast<size_t>(item->size));
      break;
  }
  return 0;
}

// Lists rows min..max, with "->" marking the current row and "*" the default. String tables tag
// rows in the skip mask, and row tables print each row's value rather than its index.
void DumpRows(option_item* item) {
  for (int32_t i = item->min; i <= item->max; i++) {
    const char* cur = i == item->current ? "->" : "  ";
    const char* def = i == item->def ? "*" : " ";
    switch (item->kind) {
      case OPTION_STR_TBL: {
        bool skip = (static_cast<uint32_t>(item->step) & (1u << (i >= 32 ? 31 : i))) != 0;
        printf("\n%s%s[VAL]%03d, [NAME]%s%s", cur, def, i, item->strings[i], skip ? "(SKIP)" : "");
        break;
      }
      case OPTION_INT_TBL:
        printf("\n%s%s[VAL]%03d, [NAME]%d", cur, def, i, item->ints[i]);
        break;
      default:
        printf("\n%s%s[VAL]%03d, [NAME]%s", cur, def, item->rows[i].value, item->rows[i].name);
        break;
    }
  }
}

// The step is printed under the OFS label. Int and bool print the current value, while the
// buffered kinds and bitmask print the applied copy.
void ValueDump(option_item* item) {
  printf("   [DEF]%03d, [OFS]%03d, [MIN]%03d, [MAX]%03d", item->def, item->step, item->min, item->max);
  switch (item->kind) {
    case OPTION_INT:
      printf("   [VAL]%03d", item->current);
      break;
    case OPTION_BOOL:
      printf("   [VAL]%s", item->current ? "ON" : "OFF");
      break;
    case OPTION_INT_TBL:
      printf("%d", item->ints[item->current]);
      DumpRows(item);
      break;
    case OPTION_STR_TBL:
    case OPTION_TBL:
      DumpRows(item);
      break;
    case OPTION_INT64:
      printf("%lld", static_cast<long long>(*static_cast<int64_t*>(item->applied_buf)));
      break;
    case OPTION_STRING:
      printf("%s", static_cast<char*>(item->applied_buf));
      break;
    case OPTION_BITMASK:
      printf("0x%08x", static_cast<uint32_t>(item->applied));
      break;
    case OPTION_U8:
      printf("%u", *static_cast<uint8_t*>(item->applied_buf));
      break;
    case OPTION_U16:
      printf("%u", *static_cast<uint16_t*>(item->applied_buf));
      break;
    case OPTION_U32:
      printf("%u", *static_cast<uint32_t*>(item->applied_buf));
      break;
    default:
      printf("unknown type %d", item->kind);
      break;
  }
}
}  // namespace

// The operations given to every item created without its own.
const option_value_ops _option_value_ops = {ValueEqual, ValueReset, ValueDump};

// ---- creation ---------------------------------------------------------------------

int option_set_error(option_set* set, int code) {
  // Only the first error is kept in the set. The code is returned either way so callers can return
  // the call directly, and a null set just returns it.
  if (set != nullptr && set->error == 0) set->error = code;
  return code;
}

option_item* option_item_new(option_set* set, const option_reg_ops* reg, const option_value_ops* vops, uint32_t id,
                             const char* name, int32_t kind, int32_t min, int32_t max, int32_t step, int32_t def,
                             uint32_t flags, const char* const* strings, const int32_t* ints, uint32_t user) {
  if (set == nullptr) return nullptr;
  // A button is always 0..1, step 1, default 0, and never saved, whatever the caller passed.
  if (kind == OPTION_BUTTON) {
    min = 0;
    max = 1;
    step = 1;
    def = 0;
    flags |= OPTION_FLAG_NOSAVE;
  }
  if (kind == OPTION_READONLY) flags |= OPTION_FLAG_READONLY;
  int32_t size = ElementSize(kind, max);
  int err = 0;
  // Checks the name, the element size and the table pointers first (all OPTION_EDEF), then the
  // kind's own rule. Nothing is allocated on failure.
  if (name == nullptr || size <= 0 || (kind == OPTION_STR_TBL && strings == nullptr) ||
      (kind == OPTION_INT_TBL && ints == nullptr)) {
    err = OPTION_EDEF;
  } else {
    err = CheckDefinition(kind, min, max, step, def);
    if (err != 0) printf("type = %d, min = %d, max = %d, step = %d, def = %d\n", kind, min, max, step, def);
  }
  if (err != 0) {
    option_set_error(set, err);
    return nullptr;
  }
  bool buffered = Buffered(kind);
  // A buffered kind gets one allocation: the item, then the current buffer, then the applied
  // buffer. For example, a string with max 31 gets sizeof(option_item) + 64 bytes.
  size_t bytes = sizeof(option_item) + (buffered ? 2 * static_cast<size_t>(size) : 0);
  // calloc zeroes the list links, state and the fields not set below.
  option_item* item = static_cast<option_item*>(calloc(1, bytes));
  if (item == nullptr) {
    option_set_error(set, OPTION_ENOMEM);
    return nullptr;
  }
  item->reg = reg;
  item->vops = vops != nullptr ? vops : &_option_value_ops;
  item->id = id;
  item->name = name;
  item->kind = kind;
  item->min = min;
  item->max = max;
  item->def = def;
  item->count = 1;
  item->size = size;
  item->step = step;
  item->strings = strings;
  item->ints = ints;
  item->flags = flags;
  item->user = user;
  // Buffered kinds also set these fields, so the integer accessors see the default.
  item->current = item->applied = def;
  if (buffered) {
    item->state |= OPTION_STATE_BUFFERS;
    item->current_buf = reinterpret_cast<uint8_t*>(item + 1);
    item->applied_buf = reinterpret_cast<uint8_t*>(item + 1) + size;
  } else {
    item->state |= OPTION_STATE_INLINE;
    // Inline items point their buffers at the int fields, so the value operations work the same on
    // both layouts.
    item->current_buf = &item->current;
    item->applied_buf = &item->applied;
  }
  if (kind == OPTION_STRING) item->state |= OPTION_STATE_STRING;
  if (kind == OPTION_STR_TBL || kind == OPTION_INT_TBL) item->state |= OPTION_STATE_TABLE;
  // Buffered values start at the default, the applied buffer first (inline
  // values already hold it).
  if (buffered) {
    item->vops->reset(item, 0, item->applied_buf);
    item->vops->reset(item, 0, item->current_buf);
  }
  // The item joins the list only after every check has passed.
  Append(set, item);
  return item;
}

// The arguments come in the order def, min, max, step, not the order option_item_new takes them. A
// NULL result is logged as badness and returned.
option_item* option_item_new_int(option_set* set, const option_reg_ops* reg, uint32_t id, const char* name,
                                 int32_t def, int32_t min, int32_t max, int32_t step) {
  option_item* item = option_item_new(set, reg, nullptr, id, name, OPTION_INT, min, max, step, def, 0, nullptr,
                                      nullptr, 0);
  UI_WARN_ON(item == NULL, kSrc, 612);
  return item;
}

// def_value is a row value and becomes a row index. Example: rows with values {10, 20, 30}, last
// 2, def_value 20 give def = current = applied = 1, and option_item_get_value returns 20.
option_item* option_item_new_tbl(option_set* set, const option_reg_ops* reg, uint32_t id, const char* name,
                                 int32_t def_value, const option_tbl_row* rows, int32_t last) {
  const option_tbl_row* tbl = rows;
  int32_t max = last;
  // A null table or a negative last records OPTION_EDEF and returns NULL.
  if (UI_WARN_ON(tbl == NULL, kSrc, 577) || UI_WARN_ON(max < 0, kSrc, 578)) {
    option_set_error(set, OPTION_EDEF);
    return nullptr;
  }
  int32_t idx = RowIndex(rows, 0, last, def_value);
  if (UI_WARN_ON(idx < 0, kSrc, 579)) {
    option_set_error(set, OPTION_EDEF);
    ui_warn_badness(__func__, kSrc, 596, "item == NULL");
    return nullptr;
  }
  option_item* item =
      option_item_new(set, reg, nullptr, id, name, OPTION_TBL, 0, last, 1, idx, 0, nullptr, nullptr, 0);
  if (UI_WARN_ON(item == NULL, kSrc, 596)) return nullptr;
  // Set after creation because option_item_new has no row parameters. The row-table kind is not
  // range-checked there either.
  item->rows = rows;
  item->last = last;
  return item;
}

option_item* option_item_new_button(option_set* set, const option_reg_ops* reg, uint32_t id, const char* name) {
  option_item* item =
      option_item_new(set, reg, nullptr, id, name, OPTION_BUTTON, 0, 1, 1, 0, 0, nullptr, nullptr, 0);
  UI_WARN_ON(item == NULL, kSrc, 627);
  return item;
}

// Table kinds take the menu skip mask in the step slot and other kinds take step. The field a kind
// does not use only draws a warning. A table without its strings or ints fails here with
// OPTION_EINVAL, before option_item_new would report OPTION_EDEF.
option_item* option_item_new_custom(option_set* set, const option_item_cfg* cfg, uint32_t user) {
  if (cfg == nullptr) return nullptr;
  bool table = cfg->kind == OPTION_STR_TBL || cfg->kind == OPTION_INT_TBL;
  if (table) {
    UI_WARN_ON(cfg->step, kSrc, 548);
  } else {
    UI_WARN_ON(cfg->menu_skip_mask, kSrc, 550);
  }
  if ((cfg->kind == OPTION_STR_TBL && cfg->strings == nullptr) || (cfg->kind == OPTION_INT_TBL && cfg->ints == nullptr)) {
    option_set_error(set, OPTION_EINVAL);
    ui_warn_badness(__func__, kSrc, 565, "item == NULL");
    return nullptr;
  }
  option_item* item = option_item_new(set, cfg->reg, cfg->vops, cfg->id, cfg->name, cfg->kind, cfg->min, cfg->max,
                                      table ? cfg->menu_skip_mask : cfg->step, cfg->def, cfg->flags, cfg->strings,
                                      cfg->ints, user);
  if (UI_WARN_ON(item == NULL, kSrc, 565)) return nullptr;
  if (cfg->hidden) item->state |= OPTION_STATE_HIDDEN;
  return item;
}

// Validates against the item's own kind. current and applied are left as they are and not clamped
// to the new range. A null item returns 0.
int option_item_modify_int(option_item* item, int32_t def, int32_t min, int32_t max, int32_t step) {
  if (item == nullptr) return 0;
  int err = CheckDefinition(item->kind, min, max, step, def);
  if (err != 0) return err;
  item->def = def;
  item->min = min;
  item->max = max;
  item->step = step;
  return 0;
}

// min..max must lie within 0..last, and def_value is looked up only in min..max. On -1 nothing is
// changed, and step is kept.
int option_item_modify_tbl(option_item* item, int32_t def_value, int32_t min, int32_t max,
                           const option_tbl_row* rows, int32_t last) {
  if (item == nullptr || !(min <= max && max <= last)) return -1;
  int32_t idx = RowIndex(rows, min, max, def_value);
  if (UI_WARN_ON(idx < 0, kSrc, 668)) return -1;
  item->rows = rows;
  item->last = last;
  item->min = min;
  item->max = max;
  item->def = idx;
  return 0;
}

// Only integers and row tables can be changed. For a row table, def is a row value, step is
// ignored and the rows are kept.
int option_item_modify(option_item* item, int32_t def, int32_t min, int32_t max, int32_t step) {
  if (item == nullptr) return -1;
  if (item->kind == OPTION_INT) return option_item_modify_int(item, def, min, max, step);
  if (item->kind == OPTION_TBL) return option_item_modify_tbl(item, def, min, max, item->rows, item->last);
  return -1;
}

// Keeps the range. For a row table, min and max are already row indices, which modify_tbl expects.
int option_item_set_default(option_item* item, int32_t def) {
  if (item == nullptr) return -1;
  return option_item_modify(item, def, item->min, item->max, item->step);
}

// Zeroes the set and copies both paths (null becomes empty). build is not copied, so it must
// outlive the set. -1 means a copy failed, and option_set_destroy frees whichever copy was made.
int option_set_init(option_set* set, const char* root_dir, const char* ini_path, const char* build,
                    option_after_write_fn after_write, void* user) {
  if (set == nullptr) return -1;
  memset(set, 0, sizeof(*set));
  set->root_dir = strdup(root_dir != nullptr ? root_dir : "");
  set->ini_path = strdup(ini_path != nullptr ? ini_path : "");
  set->build = build != nullptr ? build : "";
  set->after_write = after_write;
  set->user = user;
  return set->root_dir != nullptr && set->ini_path != nullptr ? 0 : -1;
}

// Frees every item, the dictionary and the paths. After this the set can be initialised again.
int option_set_destroy(option_set* set) {
  if (set == nullptr) return -1;
  ForEach(set, [](option_item* item) { free(item); });
  set->first = set->last = nullptr;
  if (set->dict != nullptr) iniparser_freedict(set->dict);
  set->dict = nullptr;
  free(set->root_dir);
  free(set->ini_path);
  set->root_dir = set->ini_path = nullptr;
  set->error = 0;
  return 0;
}

// ---- run-time access ----------------------------------------------------------------

int option_item_is_disabled(const option_item* item) { return Disabled(item) ? -1 : 0; }

int option_item_enable(option_item* item, int on) {
  if (item == nullptr) return -1;
  if (on) {
    item->flags &= ~OPTION_FLAG_DISABLED;
  } else {
    item->flags |= OPTION_FLAG_DISABLED;
  }
  return 0;
}

// Each getter gives -1 for a null or disabled item. For a row table the value getters give row
// values, while min and max stay row indices.
int32_t option_item_get_value(const option_item* item) { return Disabled(item) ? -1 : Visible(item, item->current); }
int32_t option_item_get_applied(const option_item* item) { return Disabled(item) ? -1 : Visible(item, item->applied); }
int32_t option_item_get_default(const option_item* item) { return Disabled(item) ? -1 : Visible(item, item->def); }
int32_t option_item_get_min(const option_item* item) { return Disabled(item) ? -1 : item->min; }
int32_t option_item_get_max(const option_item* item) { return Disabled(item) ? -1 : item->max; }

// Compares the int32 fields, not the buffers, and does not check whether the item is disabled.
int option_item_is_changed(const option_item* item) {
  return item != nullptr && item->current != item->applied ? 1 : 0;
}

namespace {
// The raw value set_value would store: 0 and *raw, or the error.
int Check(const option_item* item, int32_t value, int32_t* raw) {
  if (Disabled(item)) return -1;
  if (item->flags & OPTION_FLAG_READONLY) return OPTION_EREADONLY;
  switch (item->kind) {
    case OPTION_INT:
    case OPTION_BOOL:
    case OPTION_BUTTON:
      if (value < item->min || value > item->max) return -1;
      *raw = value;
      return 0;
    case OPTION_TBL: {
      int32_t idx = RowIndex(item->rows, item->min, item->max, value);
      if (idx < 0) return -1;
      *raw = idx;
      return 0;
    }
    default:
      return -1;
  }
}
}  // namespace

// Changes only current; applied follows on a successful apply or a sync.
int option_item_set_value(option_item* item, int32_t value) {
  int32_t raw = 0;
  int ret = Check(item, value, &raw);
  if (ret == 0) item->current = raw;
  return ret;
}

int option_item_check_value(const option_item* item, int32_t value) {
  int32_t raw = 0;
  return Check(item, value, &raw);
}

// For values that already hold on the device: applied is made to match without any register write.
int option_item_sync_value(option_item* item, int32_t value) {
  int ret = option_item_set_value(item, value);
  if (ret == 0) item->applied = item->current;
  return ret;
}

int option_item_revert(option_item* item) {
  if (Disabled(item)) return -1;
  item->current = item->applied;
  return 0;
}

// Steps the raw value, which for a row table means one row index per step.
int option_item_next(option_item* item, int wrap) {
  if (Disabled(item)) return -1;
  item->current = NextRaw(item, wrap);
  return 0;
}

int option_item_prev(option_item* item, int wrap) {
  if (Disabled(item)) return -1;
  item->current = PrevRaw(item, wrap);
  return 0;
}

// Computes the same step without storing it and returns the visible value.
int32_t option_item_peek_next(const option_item* item, int wrap) {
  return Disabled(item) ? -1 : Visible(item, NextRaw(item, wrap));
}

int32_t option_item_peek_prev(const option_item* item, int wrap) {
  return Disabled(item) ? -1 : Visible(item, PrevRaw(item, wrap));
}

// Returns "UNKNOW" for a null or disabled item. Table kinds give the current row's text, and other
// kinds give current in decimal.
const char* option_item_get_text(const option_item* item) {
  if (Disabled(item)) return "UNKNOW";
  if (item->kind == OPTION_STR_TBL) return item->strings[item->current];
  if (item->kind == OPTION_TBL) return item->rows[item->current].name;
  static thread_local char text[32];
  snprintf(text, sizeof(text), "%d", item->current);
  return text;
}

// Falls back to the English text when the item is not a row table or the row has no GBK name.
const char* option_item_get_text_gbk(const option_item* item) {
  if (!Disabled(item) && item->kind == OPTION_TBL && item->rows[item->current].gbk != nullptr) {
    return item->rows[item->current].gbk;
  }
  return option_item_get_text(item);
}

// Case-sensitive exact match, searched only among the usable rows min..max, returning the row
// value.
int32_t option_item_value_by_name(const option_item* item, const char* text) {
  if (item == nullptr || item->kind != OPTION_TBL || text == nullptr) return -1;
  for (int32_t i = item->min; i <= item->max; i++) {
    if (strcmp(item->rows[i].name, text) == 0) return item->rows[i].value;
  }
  return -1;
}

// Unlike option_item_value_by_name, this searches all rows 0..last.
const char* option_item_name_by_value(const option_item* item, int32_t value) {
  if (item == nullptr || item->kind != OPTION_TBL) return nullptr;
  for (int32_t i = 0; i <= item->last; i++) {
    if (item->rows[i].value == value) return item->rows[i].name;
  }
  return nullptr;
}

// Inverted sense: 0 when volatile, -1 otherwise or for null.
int option_item_is_volatile(const option_item* item) {
  return item != nullptr && (item->flags & OPTION_FLAG_VOLATILE) ? 0 : -1;
}

int option_item_set_volatile(option_item* item) {
  if (Disabled(item)) return -1;
  item->flags |= OPTION_FLAG_VOLATILE;
  return 0;
}

// Walks the set in list order and keeps the first item with the id. A null set gives NULL.
option_item* option_item_find(option_set* set, uint32_t id) {
  option_item* found = nullptr;
  ForEach(set, [&](option_item* item) {
    if (found == nullptr && item->id == id) found = item;
  });
  return found;
}

// Matches names without regard to case; the first in list order wins.
option_item* option_item_find_by_name(option_set* set, const char* name) {
  option_item* found = nullptr;
  if (name == nullptr) return nullptr;
  ForEach(set, [&](option_item* item) {
    if (found == nullptr && strcasecmp(item->name, name) == 0) found = item;
  });
  return found;
}

// ---- device access ----------------------------------------------------------------

namespace {
// An item without a set operation counts as applied. A volatile item keeps its old applied copy,
// so option_item_is_changed can still report 1 after a successful apply.
int ApplyEnabled(option_item* item) {
  int ret = item->reg != nullptr && item->reg->set != nullptr ? item->reg->set(item) : 0;
  if (ret == 0 && !(item->flags & OPTION_FLAG_VOLATILE)) item->applied = item->current;
  return ret;
}
}  // namespace

int option_item_apply(option_item* item) {
  if (Disabled(item)) return -1;
  return ApplyEnabled(item);
}

// option_item_set_value has already rejected disabled and read-only items. If the device refuses,
// current keeps the new value while applied keeps the old one.
int option_item_set_and_apply(option_item* item, int32_t value) {
  int ret = option_item_set_value(item, value);
  if (ret != 0) return ret;
  return ApplyEnabled(item);
}

// The get operation reads the device into current, which then becomes the applied copy. A null
// item or one without get returns 0.
int option_item_refresh(option_item* item) {
  if (item == nullptr) return 0;
  int ret = item->reg != nullptr && item->reg->get != nullptr ? item->reg->get(item) : 0;
  if (ret == 0) item->applied = item->current;
  return ret;
}

// Skips buttons and read-only items only. Unlike ApplyEnabled, it updates applied for volatile
// items too. Errors are dropped, and a non-null set always gives 0.
int option_set_apply_all(option_set* set) {
  if (set == nullptr) return -1;
  ForEach(set, [](option_item* item) {
    if (item->kind == OPTION_BUTTON || (item->flags & OPTION_FLAG_READONLY)) return;
    int ret = item->reg != nullptr && item->reg->set != nullptr ? item->reg->set(item) : 0;
    if (ret == 0) item->applied = item->current;
  });
  return 0;
}

// Skips buttons and items that are not saved; each refresh's result is ignored.
int option_set_refresh_all(option_set* set) {
  ForEach(set, [](option_item* item) {
    if (item->kind == OPTION_BUTTON || (item->flags & OPTION_FLAG_NOSAVE)) return;
    option_item_refresh(item);
  });
  return 0;
}

// ---- debug output --------------------------------------------------------------------

void option_item_dump(option_item* item, const char* prefix, const char* separator) {
  // Skips disabled items, items that are not saved (buttons included) and the read-only kind.
  // Printing uses the item's own value operations.
  if (Disabled(item) || (item->flags & OPTION_FLAG_NOSAVE) || item->kind == OPTION_READONLY) return;
  printf("%s%s%s: ", prefix, separator, item->name);
  item->vops->dump(item);
  if (item->flags & OPTION_FLAG_INACTIVE) printf(" inactive");
  if (item->flags & OPTION_FLAG_GRABBED) printf(" grabbed");
  if (item->flags & OPTION_FLAG_VOLATILE) printf(" volatile");
  printf("\n");
}

void option_set_dump(option_set* set, const char* prefix) {
  if (prefix == nullptr) prefix = "";
  size_t n = strlen(prefix);
  // Adds ": " after a prefix that does not end in a space. For example, "cam" gives "cam: name: "
  // and "cam " gives "cam name: ".
  const char* separator = n > 0 && prefix[n - 1] != ' ' ? ": " : "";
  ForEach(set, [&](option_item* item) { option_item_dump(item, prefix, separator); });
}

void option_set_dump_item(option_set* set, const char* name) {
  if (name == nullptr) return;
  // Dumps every item whose name matches without regard to case, not just the first.
  ForEach(set, [&](option_item* item) {
    if (strcasecmp(item->name, name) == 0) option_item_dump(item, "", "");
  });
}
