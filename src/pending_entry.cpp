#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/option.h"
#include "src/visca_codec.h"

namespace {
const char kSwitch[] = "camera message handlers";
}  // namespace

int cam_command_execute(cam_context*, cam_msg*) { NotBuiltYet("cam_command_execute", kSwitch); return -1; }


