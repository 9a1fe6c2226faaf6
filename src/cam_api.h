// The camera service API: the flat set of functions through which the rest
// of ptzd drives the camera control service.  The application core starts,
// configures and stops it and feeds it VISCA bytes; the network handlers
// read and write settings; the IR remote, the control interfaces and the
// menu post keys and camera messages.
//
// Work that touches settings or motion runs on "ui_menu" once the camera
// application runs: other threads post it there as a camera message, and
// the synchronous item calls wait until "ui_menu" has executed it.
#pragma once
#include <stdint.h>

#include <atomic>

#include "src/cam_context.h"
#include "src/cam_msg.h"
#include "src/kbd_event.h"
#include "ui/ui_mutex.h"

// The host's callbacks.
struct cam_control_value {
  int32_t id;
  int32_t value;
};
typedef int32_t (*cam_output_fn)(const uint8_t* bytes, int32_t length);
typedef int32_t (*cam_key_fn)(kbd_event* event);
typedef int32_t (*cam_control_fn)(cam_control_value* item, int32_t op);  // op: cam_host_op
struct cam_host_callbacks {
  cam_output_fn output;
  cam_key_fn key;
  cam_control_fn control;
};

// One camera setting as the item calls see it.
struct cam_item_info {
  int32_t id;
  int32_t value;
  int32_t min;
  int32_t max;
  int32_t step;
  int32_t def;
};
struct cam_item_value {
  int32_t id;
  int32_t value;
};

// A blocking item request of another thread (messages 302, 303, 304).  It
// is shared by the caller and "ui_menu" and freed by whichever lets go of it
// last, so a caller that stops waiting never leaves "ui_menu" a dangling
// request.
struct cam_sync_request {
  cam_item_info info;  // 302: only id and value
  int32_t result;
  ui_sem sem;          // posted by "ui_menu" when done
  std::atomic<int32_t> holders;
};
// Stores the result, wakes the caller and lets go of the request.
void cam_sync_request_done(cam_sync_request* request, int32_t result);

// How long a synchronous call waits for "ui_menu" before it gives up (-1).
#define CAM_SYNC_TIMEOUT_MS 10000
extern std::atomic<int32_t> g_cam_sync_timeout_ms;

// Version strings.
#define CAM_FIRMWARE_VERSION_SIZE 16
#define CAM_ISP_TEXT_SIZE 32

// Lifecycle, in the order the host calls them.
int cam_init(void);
// cam_init's counterpart: the devices made by cam_init go.
int cam_exit(void);
int cam_cfg_mirror(int on);
int cam_cfg_mirror_pan_reverse(int on);
int cam_cfg_flip(int on);
int cam_cfg_keypad_functions(int on);
int cam_cfg_action_motion(int on);
int cam_cfg_target_speed_level(int on);
int cam_cfg_preset_speed_level(int on);
int cam_cfg_version_inquiry(int on, int32_t vendor_id, int32_t model_id, int32_t rom_version);
// The other configuration flags and values of the context, each 0, or -1
// for a value its field cannot hold (nothing is stored then).
// Rows ADDRESS, PROTOCOL, BAUDRATE, VIDEO FORMAT, MOUNT MODE of the SYSTEM
// page (each shown when nonzero).
int cam_cfg_menu_rows(int address, int protocol, int baudrate, int video_format, int mount_mode);
// What the camera module has: an iris, the full shutter range, lens
// distortion correction.
int cam_cfg_module_flags(int has_iris, int full_shutter, int ldc_available);
// The preset tour's range: first <= last, both 0..255, at most 31 apart.
int cam_cfg_tour_range(int first, int last);
// Each tour start takes its dwell from Cruise Parking Time.
int cam_cfg_tour_dwell_from_setting(int on);
// Seconds of quiet after which the armed tour restarts (0 off, up to 255);
// with cruise on it restarts as a cruise scan at the three speeds (0..255).
int cam_cfg_idle_tour(int seconds);
int cam_cfg_idle_cruise(int on, int pan_speed, int tilt_speed, int zoom_speed);
// The special presets that start and stop the tour (0..255), and those that
// set the speeds.
int cam_cfg_tour_presets(int on, int start_preset, int stop_preset);
int cam_cfg_speed_presets(int on);
// Pelco-P address offset, copied into the serial ports at service start.
int cam_cfg_pelco_p_offset(int32_t offset);
// Zoom position of the power-up action when its preset fails (0..65535).
int cam_cfg_start_zoom(int zoom);
// The display-info row (also draws the OSD position lines with Test Mode
// OFF).
int cam_cfg_display_info_row(int on);
// Stores a copy of path as the root of conf.ini and preset/; -1 when a root
// is already set.
int cam_set_root_dir(const char* path);
int cam_service_start(void* unused, cam_output_fn output, cam_key_fn key, cam_control_fn control);
int cam_apply_startup_settings(void);
int cam_menu_start(void);
// Runs the power-up action on "ui_menu" (directly while it does not run).
int cam_run_powerup_action(void);
int cam_service_stop(void);
int cam_menu_stop(void);

// The host hook stored in the context: control, output or key request.
int32_t _cam_host_request(cam_host_request* request);

// Messages and keys for "ui_menu"; 0 whatever the post did.
int cam_post_msg(cam_msg* msg);
int cam_post_key(kbd_event* event);
// A command decoded from a control port (message with its origin), posted
// to "ui_menu": 0, or -1 when the application's queue refused it, which the
// origin is answered with the protocol's "command buffer full" error.
int cam_post_command(cam_msg* msg);
// Feeds VISCA bytes into "dcd": each frame is decoded on the caller's thread
// and posted.  0 when all bytes were used, else the splitter's result.
int cam_visca_input(const uint8_t* bytes, int length);
// 0: cam_visca_input; 1: raw bytes to "rs232-in"; 2: to "rs485"; else -1.
int cam_send_to_interface(int number, const uint8_t* bytes, int length);

// Settings across threads: executed on "ui_menu" (the caller waits), or
// directly on the caller's thread when that is "ui_menu" or the application
// thread does not exist.  -1 for an unknown id, a refused post or a wait
// that timed out.
int cam_sync_get_item_info(cam_item_info* info);
int cam_sync_set_item_info(cam_item_info* info);
int cam_sync_get_item_value(cam_item_value* item);
int cam_sync_set_item_value(cam_item_value* item);
// Posts message 1 without waiting (0 when posted); without the application
// thread the value is set directly and its result returned.
int cam_post_set_item_value(cam_item_value* item);

// OSD titles (messages 2, 3, 4, posted without origin).  -1 when title > 15.
int cam_osd_set_title_argb(int title, int enable, int x, int y, int size, uint8_t a, uint8_t r, uint8_t g,
                           uint8_t b, const char* text);
int cam_osd_show_title(int title, int enable);
int cam_osd_set_time(int enable, int x, int y, int size, int32_t color, int format);

// Versions.
const char* cam_get_firmware_version(void);
const char* cam_set_isp_version(const char* text);
const char* cam_set_isp_build(const char* text);
const char* cam_get_isp_version(void);
const char* cam_get_isp_build(void);
