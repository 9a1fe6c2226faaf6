// Service start-up and shut-down, interface settings, re-apply, power-up
// action and system command (see cam_service.h).
#include "src/cam_service.h"

#include "platform/host/ptz_runner.h"
#include "src/cam_api.h"
#include "src/cam_lens.h"
#include "src/cam_module.h"
#include "src/cam_option.h"
#include "src/cam_picture.h"
#include "src/gpio_pin.h"
#include "src/ir_remote.h"
#include "src/pelco_codec.h"
#include "src/cam_inquiry.h"
#include "src/pt_motor.h"
#include "ui/ui_log.h"
#include "src/cam_preset.h"

namespace {
// Baud rates of the run-time change, by the index the Baudrate value gives.
const int kBaudTable[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

int32_t Value(cam_context* ctx, int index, int32_t fallback) {
  option_item* item = cam_item(ctx, index);
  return item != nullptr ? option_item_get_value(item) : fallback;
}

const char* Text(cam_context* ctx, int index) {
  option_item* item = cam_item(ctx, index);
  const char* text = item != nullptr ? option_item_get_text(item) : nullptr;
  return text != nullptr ? text : "";
}

// The codec of a Protocol value; NULL for a value that names none.
const cam_interface_ops* ProtocolOps(int32_t value) {
  switch (value) {
    case 0: return &_visca_std_ops;
    case 1: return &_cam_interface_ops_pelco_d;
    case 2: return &_cam_interface_ops_pelco_p;
    default: return nullptr;
  }
}

// The baud rate a stored Baudrate value opens the ports at.
int StartupBaud(int32_t value) {
  switch (value) {
    case 1: return 2400;
    case 2: return 4800;
    case 5: return 38400;
    default: return 9600;
  }
}

// 0 when the setting of index would take value.
int Accepts(cam_context* ctx, int index, int32_t value) {
  option_item* item = cam_item(ctx, index);
  return item != nullptr && option_item_check_value(item, value) == 0 ? 0 : -1;
}

void Apply(cam_context* ctx, int index) {
  option_item* item = cam_item(ctx, index);
  if (item != nullptr) option_item_apply(item);
}

void SetAndApply(cam_context* ctx, int index, int32_t value) {
  option_item* item = cam_item(ctx, index);
  if (item != nullptr) option_item_set_and_apply(item, value);
}
}  // namespace

int cam_service_init(cam_context* ctx, void*, cam_host_hook hook) {
  // Steps 1 to 3: the host hook, the module registries, the settings.
  ctx->host = hook;
  cam_module_register_all();
  cam_option_init(ctx);
  // Step 4: the status LED and the IR reader thread "kbd".
  led_init();
  ir_reader_start();
  // Step 5: the pan and tilt stepper axes.
  pt_motor_init();
  // Step 6: what the serial ports will speak.
  UI_LOG_INFO("ADDRESS       = %s\n", Text(ctx, CAM_ITEM_ADDRESS));
  UI_LOG_INFO("PROTOCOL      = %s\n", Text(ctx, CAM_ITEM_PROTOCOL));
  UI_LOG_INFO("BAUDRATE      = %s\n", Text(ctx, CAM_ITEM_BAUDRATE));
  UI_LOG_INFO("MOUNT MODE    = %s\n", Text(ctx, CAM_ITEM_MOUNT_MODE));
  UI_LOG_INFO("VIDEO FORMAT  = %s\n", Text(ctx, CAM_ITEM_VIDEO_FORMAT));
  // Step 7: settings fitted to the module; the tour stopped at its first
  // preset (its timer comes with the camera application).
  cam_option_adapt_module(ctx);
  ctx->tour_running = 0;
  ctx->tour_index = ctx->tour_first;
  // Steps 8 and 9: the interfaces, with the codec, address and baud rate of
  // the settings.
  int address = Value(ctx, CAM_ITEM_ADDRESS, 1);
  const cam_interface_ops* ops = ProtocolOps(Value(ctx, CAM_ITEM_PROTOCOL, 0));
  if (ops == nullptr) ops = &_visca_std_ops;
  int baud = StartupBaud(Value(ctx, CAM_ITEM_BAUDRATE, 3));
  int rs485_mode = Value(ctx, CAM_ITEM_RS422_PORT, 1);
  int sockets = Value(ctx, CAM_ITEM_SOCKET_SIZE, 1);
  cam_interface_open(&ctx->rs232, "rs232-in", nullptr, CAM_ROLE_DEVICE, 0, "/dev/ttyAMA3", ops, address, baud, sockets,
                     cam_serial_rx_callback);
  cam_interface_open(&ctx->rs485, "rs485", nullptr, CAM_ROLE_DEVICE, rs485_mode, "/dev/ttyAMA1", ops, address, baud,
                     sockets, cam_serial_rx_callback);
  cam_interface_open(&ctx->dcd, "dcd", nullptr, CAM_ROLE_DEVICE, 0, nullptr, &_visca_std_ops, 1, 115200, 1, nullptr);
  // Step 10: the Pelco-P decoders' address offset.
  ctx->rs232.pelco_p_offset = ctx->pelco_p_offset;
  ctx->rs485.pelco_p_offset = ctx->pelco_p_offset;
  return 0;
}

int cam_service_exit(cam_context* ctx) {
  cam_interface_close(&ctx->rs232);
  cam_interface_close(&ctx->rs485);
  pt_motor_exit();
  ir_reader_stop();
  led_exit();
  cam_option_exit(ctx);
  return 0;
}

int cam_serial_rx_callback(cam_interface_t*, cam_msg* msg, const cam_frame*) { return cam_post_command(msg); }

int cam_apply_address(cam_context* ctx, cam_interface_t* iface, int32_t value) {
  if (iface == nullptr || Accepts(ctx, CAM_ITEM_ADDRESS, value) != 0) return -1;
  return cam_interface_set_address(iface, value);
}

int cam_apply_protocol(cam_context* ctx, cam_interface_t* iface, int32_t value) {
  const cam_interface_ops* ops = ProtocolOps(value);
  if (iface == nullptr || ops == nullptr || Accepts(ctx, CAM_ITEM_PROTOCOL, value) != 0) return -1;
  // Commands running under the old codec's sockets are forgotten.
  cam_interface_set_socket_size(iface, Value(ctx, CAM_ITEM_SOCKET_SIZE, 1));
  return cam_interface_set_ops(iface, ops);
}

int cam_apply_baudrate(cam_context* ctx, cam_interface_t* iface, int32_t value) {
  if (iface == nullptr || Accepts(ctx, CAM_ITEM_BAUDRATE, value) != 0) return -1;
  // The setting's table keeps the value inside the rate table.
  if (value < 0 || value >= static_cast<int32_t>(sizeof(kBaudTable) / sizeof(kBaudTable[0]))) return -1;
  return cam_interface_set_baudrate(iface, kBaudTable[value]);
}

int cam_apply_socket_size(cam_context* ctx, cam_interface_t* iface, int32_t value) {
  if (iface == nullptr || Accepts(ctx, CAM_ITEM_SOCKET_SIZE, value) != 0) return -1;
  return cam_interface_set_socket_size(iface, value);
}

int cam_apply_rs422_port(cam_context* ctx, cam_interface_t* iface, int32_t value) {
  if (iface == nullptr || Accepts(ctx, CAM_ITEM_RS422_PORT, value) != 0) return -1;
  cam_interface_set_rs485(iface, value);
  return 0;
}

int cam_apply_all_settings(cam_context* ctx) {
  // Step 1: the module's capabilities.
  cam_option_adapt_module(ctx);
  // Step 2: fixed modes of a running camera.
  SetAndApply(ctx, CAM_ITEM_POWER_MODE, 1);
  SetAndApply(ctx, CAM_ITEM_DISPLAY_MODE, 0);
  SetAndApply(ctx, CAM_ITEM_ICR_AUTO_MODE, 0);
  SetAndApply(ctx, CAM_ITEM_ICR_MODE, 0);
  SetAndApply(ctx, CAM_ITEM_DZOOM_MODE, 1);
  SetAndApply(ctx, CAM_ITEM_DZOOM_COMBINE_MODE, 1);
  // Step 3: the stored picture settings.
  static const int kPicture[] = {
      CAM_ITEM_MOUNT_MODE,  CAM_ITEM_SHARPNESS,   CAM_ITEM_BRIGHTNESS,   CAM_ITEM_CONTRAST,    CAM_ITEM_GAMMA,
      CAM_ITEM_SATURATION,  CAM_ITEM_HUE,         CAM_ITEM_HUE_RGAIN,    CAM_ITEM_HUE_GGAIN,   CAM_ITEM_HUE_BGAIN,
      CAM_ITEM_2DNR_LELVEL, CAM_ITEM_3DNR_LELVEL, CAM_ITEM_WIDE_DYNAMIC, CAM_ITEM_MIRROR_MODE, CAM_ITEM_FREEZE_MODE,
      CAM_ITEM_LDC_LEVEL,   CAM_ITEM_FV_LDC_LEVEL, CAM_ITEM_FV_BRIGHTNESS,
  };
  for (int index : kPicture) Apply(ctx, index);
  // Step 4: the exposure and white-balance modes with what depends on them.
  option_item* exposure = cam_item(ctx, CAM_ITEM_EXPSOSURE_MODE);
  if (exposure != nullptr && !option_item_is_disabled(exposure)) {
    cam_set_exposure_mode(ctx, option_item_get_value(exposure));
    cam_set_wb_mode(ctx, Value(ctx, CAM_ITEM_WHITE_BALANCE_MODE, 0));
  }
  // Step 5: lens, exposure areas, image tuning and pan/tilt limits.
  static const int kRest[] = {
      CAM_ITEM_FOCUS_NEAR_LIMIT, CAM_ITEM_AF_SENSITIVITY,  CAM_ITEM_AF_MODE,        CAM_ITEM_AF_AREA,
      CAM_ITEM_AE_AREA,          CAM_ITEM_GAIN_LIMIT_VALUE, CAM_ITEM_DYNAMIC_DPC,   CAM_ITEM_IMAGE_TUNE,
      CAM_ITEM_TUNE_SHARPNESS,   CAM_ITEM_TUNE_SHARPNESS_MODE, CAM_ITEM_TUNE_SKIN,  CAM_ITEM_TUNE_GAMMA,
      CAM_ITEM_TUNE_STYLE,       CAM_ITEM_DRC_LEVEL,        CAM_ITEM_AF_MOVEMENT,   CAM_ITEM_AF_MOTION,
      CAM_ITEM_PT_LIMIT_MODE,    CAM_ITEM_PT_LIMIT_UP,      CAM_ITEM_PT_LIMIT_DOWN, CAM_ITEM_PT_LIMIT_LEFT,
      CAM_ITEM_PT_LIMIT_RIGHT,   CAM_ITEM_DZOOM_LIMIT,
  };
  for (int index : kRest) Apply(ctx, index);
  return 0;
}

int cam_powerup_action(cam_context* ctx) {
  // HOME is preset 0.
  if (cam_preset_goto(ctx, Value(ctx, CAM_ITEM_POWERUP_ACTION, 0)) != 0) {
    cam_set_focus_mode(ctx, 1);
    cam_zoom_direct(ctx, ctx->start_zoom);
  }
  return 0;
}

int cam_system_command(cam_context* ctx, int32_t value) {
  if (value == 255) {
    PtzSystem("reboot");
  } else if ((value & 1) != 0) {
    cam_apply_all_settings(ctx);
  }
  return 0;
}
