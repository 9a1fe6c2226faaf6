// The settings file of an option set (for the camera: <root>/conf.ini),
// read and written through iniparser.  The file carries the build stamp of
// the firmware that wrote it: a well-formed file of another build is
// replaced by the defaults and the presets are deleted.  Every write goes
// through the durable-write helper, so a crash leaves the old or the new
// file whole, never a cut one.
#include <stdio.h>
#include <string.h>

#include <iniparser.h>

#include <string>

#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"
#include "src/option.h"
#include "ui/ui_log.h"

namespace {
const char kBuildKey[] = "magic:build";

std::string SetupKey(const option_item* item) {
  char key[128];
  snprintf(key, sizeof(key), "setup:%s", item->name);
  return key;
}

void AfterWrite(option_set* set) {
  if (set->after_write != nullptr) set->after_write(set->user);
}

// Runs "<verb> <root>/preset/<what>" through the shell runner.
void PresetCommand(option_set* set, const char* format) {
  char command[128];
  snprintf(command, sizeof(command), format, set->root_dir);
  PtzSystem(command);
}

dictionary* LoadDict(option_set* set) { return iniparser_load(PtzPath(set->ini_path).c_str()); }

// The stored value of an item as the file holds it (table items: the row's value).
int32_t DefaultValue(const option_item* item) {
  return item->kind == OPTION_TBL ? item->rows[item->def].value : item->def;
}

// An item takes its value from the dictionary (its default when the key is
// absent); a value it refuses leaves it as it was (-1).
int LoadValue(dictionary* dict, option_item* item) {
  int32_t value = iniparser_getint(dict, SetupKey(item).c_str(), DefaultValue(item));
  if (option_item_set_value(item, value) != 0) return -1;
  item->applied = item->current;
  return 0;
}
}  // namespace

int option_item_is_stored(const option_item* item) {
  return item != nullptr && !(item->flags & (OPTION_FLAG_DISABLED | OPTION_FLAG_NOSAVE)) &&
                 item->kind != OPTION_READONLY
             ? 1
             : 0;
}

int option_set_write_default_ini(option_set* set) {
  if (set == nullptr) return -1;
  std::string text = "#\n# This is the default ini file\n#\n[magic]\n";
  text += "build = " + std::string(set->build) + ";\n#\n[setup]\n";
  if (set->first != nullptr) {
    option_item* item = set->first;
    do {
      if (option_item_is_stored(item)) {
        char line[160];
        snprintf(line, sizeof(line), "%s = %d;\n", item->name, DefaultValue(item));
        text += line;
      }
      item = item->next;
    } while (item != set->first);
  }
  text += "#\n[wb_trig]\nrgain_value = -1\nbgain_value = -1\n#\n#\n";
  if (PtzDurableWrite(PtzPath(set->ini_path), text) != 0) {
    ui_log_printf("cannot write ini file: %s\n", set->ini_path);
    return -1;
  }
  UI_LOG_VERBOSE("create ini file: %s\n", set->ini_path);
  AfterWrite(set);
  return 0;
}

int option_set_write_ini(option_set* set) {
  if (set == nullptr || set->dict == nullptr) return -1;
  PtzDurableFile file(PtzPath(set->ini_path));
  bool written = file.Ok();
  if (written) {
    iniparser_dump_ini(set->dict, file.File());
    written = file.Commit() == 0;
  }
  if (!written) {
    // The dictionary keeps the values: the file is written again later.
    // One line per episode, not one per retry.
    if (!set->dirty) ui_log_printf("cannot write ini file: %s\n", set->ini_path);
    set->dirty = 1;
    return -1;
  }
  if (set->dirty) ui_log_printf("ini file written again: %s\n", set->ini_path);
  set->dirty = 0;
  AfterWrite(set);
  return 0;
}

int option_set_flush(option_set* set) {
  if (set == nullptr || !set->dirty || set->deferred) return 0;
  return option_set_write_ini(set);
}

int option_set_load(option_set* set) {
  if (set == nullptr) return -1;
  // Step 1: the file as it is.
  dictionary* dict = LoadDict(set);
  bool stamp_differs = false;
  if (dict != nullptr) {
    // Step 2: a file of another build (or without a build stamp) is replaced
    // by the defaults; only a stamp that is there and differs deletes the
    // presets, never a file that is empty or lost its stamp.
    const char* build = iniparser_getstring(dict, kBuildKey, nullptr);
    if (build == nullptr || strcmp(build, set->build) != 0) {
      stamp_differs = build != nullptr;
      iniparser_freedict(dict);
      dict = nullptr;
    }
  }
  if (dict == nullptr) {
    // Step 3: defaults written and read back.
    if (option_set_write_default_ini(set) != 0) return -1;
    dict = LoadDict(set);
    if (dict == nullptr) return -1;
    if (stamp_differs) PresetCommand(set, "rm -rf %s/preset/*.ini");
  }
  if (set->dict != nullptr) iniparser_freedict(set->dict);
  set->dict = dict;
  set->dirty = 0;
  // Saves go to keys of the "setup" section, which must exist for them to
  // be kept: a file of this build that lost it gets it back (empty, so every
  // item takes its default below).
  if (iniparser_find_entry(dict, "setup") == 0 && iniparser_set(dict, "setup", nullptr) != 0) return -1;
  // Step 4: the preset folder.
  PresetCommand(set, "mkdir -p %s/preset/");
  // Step 5: every stored item takes its value; a value it refuses leaves it
  // at its default.
  if (set->first != nullptr) {
    option_item* item = set->first;
    do {
      if (option_item_is_stored(item)) LoadValue(dict, item);
      item = item->next;
    } while (item != set->first);
  }
  return 0;
}

int option_set_batch(option_set* set, int on) {
  if (set == nullptr || set->dict == nullptr) return -1;
  int ret = 0;
  if (set->deferred == 1 && on == 0) ret = option_set_write_ini(set);
  set->deferred = on;
  return ret;
}

int option_item_save(option_item* item) {
  if (item == nullptr || (item->flags & OPTION_FLAG_DISABLED) || item->set == nullptr || item->set->dict == nullptr) {
    return -1;
  }
  option_set* set = item->set;
  char value[16];
  snprintf(value, sizeof(value), "%d", option_item_get_value(item));
  if (iniparser_set(set->dict, SetupKey(item).c_str(), value) != 0) return -1;
  UI_LOG_VERBOSE("setup: save %s = %s\n", item->name, option_item_get_text(item));
  if (set->deferred) return 0;
  return option_set_write_ini(set);
}

int option_item_reset(option_item* item) {
  if (option_item_is_disabled(item) != 0) return -1;
  if (option_item_set_value(item, option_item_get_default(item)) != 0) return -1;
  item->applied = item->current;
  return option_item_save(item);
}

int option_item_load(option_item* item) {
  if (item == nullptr || (item->flags & OPTION_FLAG_DISABLED) || item->set == nullptr || item->set->dict == nullptr) {
    return -1;
  }
  return LoadValue(item->set->dict, item);
}
