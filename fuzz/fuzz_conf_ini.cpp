// conf.ini as the camera reads it at start: whatever bytes the file holds
// are loaded into a set of settings of each stored kind, then one setting
// is saved, which writes the dictionary back.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "platform/host/ptz_root.h"
#include "src/option.h"

namespace {
const option_tbl_row kRows[] = {{0, "VISCA", nullptr}, {1, "PELCO-D", nullptr}, {2, "PELCO-P", nullptr}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    mkdir(PtzPath("/usr").c_str(), 0755);
    return true;
  }();
  (void)ready;
  FILE* f = fopen(PtzPath("/usr/conf.ini").c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  option_set set;
  option_set_init(&set, "/usr", "/usr/conf.ini", "MAR-17-2021 10:17:20", nullptr, nullptr);
  option_item* address = option_item_new_int(&set, nullptr, 2, "Address", 1, 0, 255, 1);
  option_item_new_tbl(&set, nullptr, 3, "Protocol", 0, kRows, 2);
  option_item_new_int(&set, nullptr, 195, "Zoom Position", 0, 0, 31424, 1);
  option_item_new_int(&set, nullptr, 163, "Red Gain Trig", 0, 0, 2147483647, 1);
  option_item_new_button(&set, nullptr, 19, "Factory Default");
  if (option_set_load(&set) == 0) option_item_save(address);
  option_set_destroy(&set);
  return 0;
}
