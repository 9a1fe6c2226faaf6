#include "src/cam_context.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "src/cam_api.h"
#include "ui/ui_mutex.h"

namespace {
cam_context g_ctx;

// The service lock: initialised statically so that it works before
// cam_init and from any thread.
pthread_mutex_t g_service_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

void SetDefaults(cam_context* ctx) {
  ctx->row_address = ctx->row_protocol = ctx->row_baudrate = 1;
  ctx->row_video_format = ctx->row_mount_mode = 1;
  ctx->has_iris = 1;
  ctx->full_shutter = 1;
  ctx->system_presets = 1;
  ctx->dzoom_available = 1;
  ctx->tour_dwell = 10;
  ctx->tour_first = 0;
  ctx->tour_last = 29;
  memset(ctx->last_shown, 0xFF, sizeof(ctx->last_shown));
}
}  // namespace

cam_context* cam_get_context(void) { return &g_ctx; }

void cam_context_reset(cam_context* ctx) {
  free(ctx->root_dir);
  std::destroy_at(ctx);
  std::construct_at(ctx);
  SetDefaults(ctx);
}

int cam_msg_send(const cam_msg* msg) {
  if (msg == nullptr || msg->origin == nullptr) return 0;
  cam_context* ctx = cam_get_context();
  if (msg->origin != &ctx->dcd) return cam_interface_send_msg(msg->origin, msg);
  // Step 1 of a reply to the host: the "dcd" codec makes the frame.
  const cam_interface_ops* ops = ctx->dcd.ops;
  if (ops == nullptr || ops->encode_msg == nullptr) return -1;
  cam_frame frame = {};
  int ret = ops->encode_msg(&ctx->dcd, &frame, msg);
  if (ret != 0) return ret;
  // Step 2: the frame goes to the host's output callback through the hook.
  if (ctx->host == nullptr) return -1;
  cam_host_request req = {};
  req.kind = CAM_HOST_OUTPUT;
  req.output.bytes = frame.data;
  req.output.length = frame.length;
  return ctx->host(&req);
}

void cam_service_lock(void) { pthread_mutex_lock(&g_service_lock); }
void cam_service_unlock(void) { pthread_mutex_unlock(&g_service_lock); }
