// The answer function of the inquiries that no setting handler answers:
// the fixed answers of the camera (zeros where it has nothing to report,
// and the pan-tilt status word).  Runs on "ui_menu" (or the sender's thread
// while the application is not running) after the switch's own cases; the
// switch sends the answer code it pairs with the inquiry.
#include <string.h>

#include "src/codec_bytes.h"
#include "src/cam_inquiry.h"

namespace {
// The pan-tilt status word of inquiry 208.
constexpr int kPanTiltStatus = 10240;
}  // namespace

int cam_inquiry_answer(cam_context* ctx, const cam_msg* msg, cam_msg* reply) {
  if (ctx == nullptr || msg == nullptr || reply == nullptr) return -1;
  switch (msg->code) {
    // Always zero: digital zoom position, slow shutter, 147, the exposure
    // sub-settings (two zero bytes) and 169 (a 32-bit 0).
    case CAM_INQ_DZOOM_POSITION:
    case CAM_INQ_ZERO_146:
    case CAM_INQ_ZERO_147:
    case CAM_INQ_166:
    case CAM_INQ_ZERO_169:
      memset(reply->payload, 0, sizeof(int32_t));
      return 0;
    case CAM_INQ_208:
      codec_put16(reply, 0, kPanTiltStatus);
      return 0;
    default:
      return -1;
  }
}
