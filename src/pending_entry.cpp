#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/option.h"
#include "src/visca_codec.h"

namespace {
const char kSwitch[] = "camera message handlers";
}  // namespace

void cam_osd_message(cam_context*, cam_msg*) { NotBuiltYet("cam_osd_message", kSwitch); }
void cam_view_message(cam_context*, cam_msg*) { NotBuiltYet("cam_view_message", kSwitch); }


