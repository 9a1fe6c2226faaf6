// The camera context: the one global record that every part of the camera
// control service works on (application state, menu position, host hook,
// the three control interfaces, timers, feature flags, positions, module,
// root directory), and the reply routing of camera messages.
//
// Fields are read and written on "ui_menu", except: the configuration flags
// and version answer (set before the service starts), the host hook and
// interfaces (set by the service start), the application pointer (set by the
// camera application before it signals its start, cleared before it goes)
// and the application state, which other threads read to decide how to
// deliver a message; those two are atomic.
#pragma once
#include <stdint.h>

#include <atomic>

#include "src/cam_interface.h"
#include "src/cam_items.h"
#include "src/cam_msg.h"
#include "src/option.h"
#include "src/kbd_event.h"

struct ui_app;
struct ui_win;
struct ui_device;
struct ui_timer;
struct ui_font;
struct cam_module;

// Application state.
enum cam_app_state : int32_t {
  CAM_STATE_NOT_RUNNING = 0,
  CAM_STATE_NORMAL = 1,
  CAM_STATE_MENU = 2,
  CAM_STATE_STANDBY = 3,
};

// Kinds of host requests.
enum cam_host_kind : int32_t {
  CAM_HOST_CONTROL = 1,
  CAM_HOST_OUTPUT = 2,
  CAM_HOST_KEY = 3,
};
// Ops of a control request.
enum cam_host_op : int32_t {
  CAM_HOST_OP_SET = 0,
  CAM_HOST_OP_TRY = 1,
  CAM_HOST_OP_GET = 2,
};

// What the service passes to the host hook.
struct cam_host_request {
  int32_t kind;  // cam_host_kind
  int32_t reserved;
  union {
    struct {
      int32_t id;
      int32_t value;  // in for set and try, out for get
      int32_t op;     // cam_host_op
    } control;
    struct {
      const uint8_t* bytes;
      int32_t length;
    } output;
    kbd_event key;
  };
};
typedef int32_t (*cam_host_hook)(cam_host_request* request);

// A zoom table: count entries of zoom positions.
struct cam_zoom_table {
  uint16_t count;
  const uint16_t* table;
};

#define CAM_VIDEO_FORMATS 21

struct cam_context {
  // State.
  std::atomic<int32_t> state{CAM_STATE_NOT_RUNNING};  // cam_app_state
  int32_t menu_page, menu_prev_page;
  int32_t menu_row, menu_prev_row;  // 1..12
  cam_host_hook host;               // NULL until the service starts

  // Interfaces.
  cam_interface_t rs232;  // "rs232-in"
  cam_interface_t rs485;  // "rs485"
  cam_interface_t dcd;    // "dcd": the host, inside the process
  int32_t pelco_p_offset;

  // Application.
  std::atomic<ui_app*> app;  // "UiAPP"; NULL while the application does not run
  ui_win* app_win;           // "UiWindow"
  ui_win* menu_win;          // "MenuWindow" while the menu is shown
  ui_device* title2;
  ui_device* title3;
  int32_t msg_countdown;  // menu view passes left for the OSD message line
  ui_timer* view_timer;   // 100 ms menu view poll
  int32_t view_rounds;

  // Preset tour and countdown.
  uint8_t tour_running, tour_index;
  uint8_t tour_dwell, tour_first, tour_last;
  uint8_t tour_dwell_from_setting;  // each start takes the dwell from Cruise Parking Time
  ui_timer* tour_timer;
  uint8_t countdown_count, countdown_limit;
  ui_timer* countdown_timer;
  ui_device* clock_dev;  // "title1": the date/time line
  ui_timer* clock_timer;

  // Flags.
  uint8_t row_address, row_protocol, row_baudrate, row_video_format, row_mount_mode, row_ir_address;
  uint8_t has_iris, full_shutter, ldc_available;
  uint8_t system_presets;
  uint8_t limit_presets;
  uint8_t custom_cruise;
  uint8_t idle_tour_seconds, idle_tour_armed;
  uint32_t last_activity;  // tick of the last idle check
  uint8_t idle_cruise_enable, idle_cruise_param[3];
  uint8_t tour_presets_enable, tour_start_preset, tour_stop_preset, speed_presets_enable;
  uint8_t version_enable;
  int32_t vendor_id, model_id, rom_version, sockets;  // answer of the version inquiry
  uint8_t cfg_mirror, cfg_mirror_pan_reverse, cfg_flip, cfg_keypad_functions, cfg_action_motion;
  uint8_t cfg_preset_freeze_row, cfg_target_speed_levels, cfg_preset_speed_levels, cfg_display_info_row;
  uint8_t dzoom_available;
  uint8_t custom_zoom;
  cam_zoom_table custom_zoom_table;
  uint8_t last_preset;
  uint8_t remote_slow;
  uint16_t start_zoom;
  uint8_t video_format_map[CAM_VIDEO_FORMATS];

  // Positions.
  int32_t pan_pos, tilt_pos;  // hundredths of a degree
  uint32_t zoom_pos;
  uint8_t last_shown[12];
  int32_t first_round;

  // Module.
  const cam_module* module;
  uint32_t firmware_id[4];

  // Menu.
  ui_font* menu_font;
  int32_t font_width, font_height;
  int32_t menu_geometry[6];

  // Settings.
  char* root_dir;  // directory of conf.ini and preset/ (owned)
  option_set options;
  option_item* items[CAM_ITEM_TOTAL];  // by cam_item_index; NULL until the set is built
};

// The item of a setting (NULL before the set is built).
inline option_item* cam_item(cam_context* ctx, int index) { return ctx->items[index]; }

// The one context; any thread, before and after cam_init.
cam_context* cam_get_context(void);
// Clears the context to its defaults (cam_init); frees a root directory
// left from an earlier run.
void cam_context_reset(cam_context* ctx);

// Reply routing: no origin, nothing is sent (0); origin "dcd": encoded by
// its codec and handed to the host hook as an output request (the host's
// result, or the encoder's error when the code has no frame); any other
// origin: sent out of that interface.
int cam_msg_send(const cam_msg* msg);

// The service lock.  Messages and item requests executed off "ui_menu"
// (before the application runs, or after it ended) run under it, so that
// several threads never run the switch at once; "ui_menu" takes it while it
// enters the running state.  Recursive.
void cam_service_lock(void);
void cam_service_unlock(void);
