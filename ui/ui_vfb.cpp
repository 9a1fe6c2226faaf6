// The virtual device "vfb": a generic device with no frame buffer of its
// own, which accepts the display controls and does nothing with them.
#include "ui/ui_vfb.h"

#include "ui/ui_generic_device.h"
#include "ui/ui_log.h"

namespace {
ui_device* g_vfb = nullptr;

int VfbOpen(ui_device*, int) {
  UI_LOG_VERBOSE("_vfb_open\n");
  return 0;
}

int VfbClose(ui_device*) {
  UI_LOG_VERBOSE("_vfb_close\n");
  return 0;
}

int VfbUpdate() { return 0; }

int VfbControl(ui_device*, int command, void*) {
  int ret;
  switch (command) {
    case UI_DEV_CTRL_UPDATE:
      ret = VfbUpdate();
      break;
    case UI_DEV_CTRL_SHOW:
    case UI_DEV_CTRL_HIDE:
    case UI_DEV_CTRL_SET_GEOMETRY:
    case UI_DEV_CTRL_SET_FORMAT:
      ret = 0;
      break;
    default:
      ret = -1;
      break;
  }
  UI_LOG_VERBOSE("_vfb_control %d, ret=%d\n", command, ret);
  return ret;
}

const ui_device_inner_ops kVfbOps = {VfbOpen, VfbClose, nullptr, nullptr, VfbControl};
}  // namespace

int ui_vfb_create(void) { return ui_dev_create(&g_vfb, "vfb", &kVfbOps); }

int ui_vfb_destroy(void) {
  if (g_vfb != nullptr) ui_dev_destroy(g_vfb);
  g_vfb = nullptr;
  return 0;
}
