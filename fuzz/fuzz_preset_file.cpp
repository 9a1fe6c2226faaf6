// A preset file as the camera reads it: whatever bytes "<root>/preset/NNN.ini"
// holds are read as a preset (inquiry and call), then a save of another
// position loads the same file and writes it back.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/cam_preset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cam_context* ctx = [] {
    mkdir(PtzPath("/usr").c_str(), 0755);
    mkdir(PtzPath("/usr/preset").c_str(), 0755);
    cam_set_root_dir("/usr");
    return cam_get_context();
  }();
  FuzzPutFile("/usr/preset/007.ini", data, size);
  cam_preset p;
  if (cam_preset_read(ctx, 7, &p) == 0 && (p.mode < 0 || p.number != 7)) __builtin_trap();
  cam_preset_payload record;
  cam_preset_inquiry(ctx, 7, &record);
  cam_preset next = {7, 1, 45000, 14000, 100, 200};
  if (cam_preset_write(ctx, 7, &next) == 0) {
    cam_preset back;
    // What was written reads back as written.
    if (cam_preset_read(ctx, 7, &back) != 0 || back.xpos != next.xpos || back.fpos != next.fpos) __builtin_trap();
  }
  return 0;
}
