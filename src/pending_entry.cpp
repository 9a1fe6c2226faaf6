#include "src/pending_entry.h"

#include "app/not_built.h"
#include "src/cam_module.h"
#include "src/option.h"
#include "src/visca_codec.h"

namespace {
const char kSwitch[] = "camera message handlers";
const char kUpgrade[] = "serial firmware upgrade";
const char kInquiry[] = "VISCA inquiries";
}  // namespace

int cam_command_execute(cam_context*, cam_msg*) { NotBuiltYet("cam_command_execute", kSwitch); return -1; }
int cam_inquiry_answer(cam_context*, const cam_msg*, cam_msg*) { NotBuiltYet("cam_inquiry_answer", kSwitch); return -1; }
void cam_osd_message(cam_context*, cam_msg*) { NotBuiltYet("cam_osd_message", kSwitch); }
void cam_view_message(cam_context*, cam_msg*) { NotBuiltYet("cam_view_message", kSwitch); }
int cam_serial_upgrade_run(cam_context*, const char*, int, int, cam_interface_t*) {
  NotBuiltYet("cam_serial_upgrade_run", kUpgrade);
  return 0;
}

int visca_decode_inquiry(cam_msg*, const uint8_t*, int) { NotBuiltYet("visca_decode_inquiry", kInquiry); return CAM_ERR_SYNTAX; }
int visca_encode_answer(cam_interface_t*, cam_frame*, const cam_msg*, const uint8_t*, int) { NotBuiltYet("visca_encode_answer", kInquiry); return -1; }

