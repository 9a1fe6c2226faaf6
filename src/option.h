// The option registry: the typed settings store of the camera control
// service.  Every camera setting is an option_item (a named, numbered value
// with a kind, a range or a value table, a default, a current value and an
// applied copy) in an option_set, a circular list that also owns the
// settings file (option_file.cpp).  An item reaches the hardware only
// through its register operations, which the settings catalogue supplies.
//
// All calls come from "ui_menu", or before it runs from the start-up thread
// (under the service lock): the registry has no lock of its own.
#pragma once
#include <stdint.h>

struct _dictionary_;
struct option_item;
struct option_set;

// Kinds.
enum option_kind : int32_t {
  OPTION_INT = 1,
  OPTION_BOOL = 2,
  OPTION_STR_TBL = 3,
  OPTION_BUTTON = 4,
  OPTION_INT64 = 5,
  OPTION_READONLY = 6,
  OPTION_STRING = 7,
  OPTION_BITMASK = 8,
  OPTION_INT_TBL = 9,
  OPTION_TBL = 10,
  OPTION_U8 = 256,
  OPTION_U16 = 257,
  OPTION_U32 = 258,
};

// Item flags.
#define OPTION_FLAG_DISABLED 0x01  // not offered by the camera module
#define OPTION_FLAG_GRABBED 0x02
#define OPTION_FLAG_READONLY 0x04
#define OPTION_FLAG_INACTIVE 0x10
#define OPTION_FLAG_NOSAVE 0x40    // not persisted, not refreshed, not dumped
#define OPTION_FLAG_VOLATILE 0x80  // an apply leaves the applied copy

// State bits.
#define OPTION_STATE_INLINE 0x01
#define OPTION_STATE_STRING 0x02
#define OPTION_STATE_BUFFERS 0x04
#define OPTION_STATE_TABLE 0x08
#define OPTION_STATE_HIDDEN 0x10

// Errors besides -1.
#define OPTION_ENOMEM (-12)
#define OPTION_EREADONLY (-13)
#define OPTION_EINVAL (-22)
#define OPTION_EDEF (-34)

// One row of a value table: value, English name, GBK name (or NULL).
struct option_tbl_row {
  int32_t value;
  const char* name;
  const char* gbk;
};

// Device access: each takes the item and returns 0 or an error code.
struct option_reg_ops {
  int (*get)(option_item* item);      // read the device value into the item
  int (*try_set)(option_item* item);  // would the device take the current value?
  int (*set)(option_item* item);      // push the current value to the device
};

// Typed buffer operations.
struct option_value_ops {
  int (*equal)(option_item* item, int index, const void* a, const void* b);
  int (*reset)(option_item* item, int index, void* buffer);
  void (*dump)(option_item* item);
};
extern const option_value_ops _option_value_ops;

struct option_item {
  option_item* next;
  option_item* prev;
  option_set* set;
  uint8_t state;
  const option_reg_ops* reg;
  const option_value_ops* vops;
  uint32_t id;       // for the camera: the host's control id
  const char* name;  // display name and settings-file key (not owned)
  int32_t kind;
  int32_t min, max;  // kind 10: first and last usable row index
  int32_t def;       // kind 10: a row index
  int32_t count;     // always 1
  int32_t size;      // bytes per element
  int32_t step;      // kinds 3 and 9: the menu skip mask
  const char* const* strings;  // kind 3
  const int32_t* ints;         // kind 9
  const option_tbl_row* rows;  // kind 10
  int32_t last;                // kind 10: index of the last row
  uint32_t flags;
  uint32_t user;
  int32_t current;  // kind 10: row index
  int32_t applied;
  void* current_buf;
  void* applied_buf;
};

typedef void (*option_after_write_fn)(void* user);

struct option_set {
  option_item* first;
  option_item* last;
  void* user;       // for the camera: the camera context
  int32_t error;    // first error recorded, 0 when none
  char* root_dir;   // owned
  char* ini_path;   // device-side path of the settings file, owned
  const char* build;
  int32_t deferred;  // deferred-write mode
  int32_t dirty;     // the dictionary holds values the file lacks (a write failed)
  option_after_write_fn after_write;
  _dictionary_* dict;  // NULL until loaded
};

// Input of option_item_new_custom.
struct option_item_cfg {
  const option_reg_ops* reg;
  const option_value_ops* vops;
  uint32_t id;
  const char* name;
  int32_t kind;
  int32_t min, max, def, step;
  int32_t menu_skip_mask;
  const char* const* strings;
  const int32_t* ints;
  int32_t unused;
  uint32_t flags;
  uint8_t hidden;
};

// Creation (the new item, or NULL with the error recorded in the set).
option_item* option_item_new_int(option_set* set, const option_reg_ops* reg, uint32_t id, const char* name,
                                 int32_t def, int32_t min, int32_t max, int32_t step);
option_item* option_item_new_tbl(option_set* set, const option_reg_ops* reg, uint32_t id, const char* name,
                                 int32_t def_value, const option_tbl_row* rows, int32_t last);
option_item* option_item_new_button(option_set* set, const option_reg_ops* reg, uint32_t id, const char* name);
option_item* option_item_new_custom(option_set* set, const option_item_cfg* cfg, uint32_t user);
option_item* option_item_new(option_set* set, const option_reg_ops* reg, const option_value_ops* vops, uint32_t id,
                             const char* name, int32_t kind, int32_t min, int32_t max, int32_t step, int32_t def,
                             uint32_t flags, const char* const* strings, const int32_t* ints, uint32_t user);
int option_item_modify_int(option_item* item, int32_t def, int32_t min, int32_t max, int32_t step);
int option_item_modify_tbl(option_item* item, int32_t def_value, int32_t min, int32_t max,
                           const option_tbl_row* rows, int32_t last);
int option_item_modify(option_item* item, int32_t def, int32_t min, int32_t max, int32_t step);
int option_item_set_default(option_item* item, int32_t def);
int option_set_init(option_set* set, const char* root_dir, const char* ini_path, const char* build,
                    option_after_write_fn after_write, void* user);
int option_set_destroy(option_set* set);
int option_set_error(option_set* set, int code);

// Run-time access.
int option_item_is_disabled(const option_item* item);
int option_item_enable(option_item* item, int on);
int32_t option_item_get_value(const option_item* item);
int32_t option_item_get_applied(const option_item* item);
int32_t option_item_get_default(const option_item* item);
int32_t option_item_get_min(const option_item* item);
int32_t option_item_get_max(const option_item* item);
int option_item_is_changed(const option_item* item);
int option_item_set_value(option_item* item, int32_t value);
int option_item_check_value(const option_item* item, int32_t value);
int option_item_sync_value(option_item* item, int32_t value);
int option_item_revert(option_item* item);
int option_item_next(option_item* item, int wrap);
int option_item_prev(option_item* item, int wrap);
int32_t option_item_peek_next(const option_item* item, int wrap);
int32_t option_item_peek_prev(const option_item* item, int wrap);
// The value as text.  Numbers are formatted into one buffer per thread,
// overwritten by the next call on that thread.
const char* option_item_get_text(const option_item* item);
const char* option_item_get_text_gbk(const option_item* item);
int32_t option_item_value_by_name(const option_item* item, const char* text);
const char* option_item_name_by_value(const option_item* item, int32_t value);
int option_item_is_volatile(const option_item* item);
int option_item_set_volatile(option_item* item);
option_item* option_item_find(option_set* set, uint32_t id);
option_item* option_item_find_by_name(option_set* set, const char* name);

// Device access.
int option_item_apply(option_item* item);
int option_item_set_and_apply(option_item* item, int32_t value);
int option_item_refresh(option_item* item);
int option_set_apply_all(option_set* set);
int option_set_refresh_all(option_set* set);

// Debug output.
void option_item_dump(option_item* item, const char* prefix, const char* separator);
void option_set_dump(option_set* set, const char* prefix);
void option_set_dump_item(option_set* set, const char* name);

// The settings file (option_file.cpp).
int option_set_load(option_set* set);
int option_set_write_default_ini(option_set* set);
int option_set_write_ini(option_set* set);
int option_set_batch(option_set* set, int on);
// Writes the file again when an earlier write failed (outside deferred-write
// mode); 0 when there was nothing to write or it is written now, else -1.
int option_set_flush(option_set* set);
int option_item_save(option_item* item);
int option_item_reset(option_item* item);
int option_item_load(option_item* item);
// 1 when the item is kept in the settings file.
int option_item_is_stored(const option_item* item);

// Deferred-write mode for the life of a scope: the file is written once
// when the scope ends, whichever way it ends.
class OptionBatch {
 public:
  explicit OptionBatch(option_set* set) : set_(set) { option_set_batch(set_, 1); }
  ~OptionBatch() {
    if (set_ != nullptr) option_set_batch(set_, 0);
  }
  // Ends the batch before the scope does; the result of the one write.
  int End() {
    option_set* set = set_;
    set_ = nullptr;
    return option_set_batch(set, 0);
  }
  OptionBatch(const OptionBatch&) = delete;
  OptionBatch& operator=(const OptionBatch&) = delete;

 private:
  option_set* set_;
};
