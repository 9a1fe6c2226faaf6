// The USB gadget application: main_uvc and the operation tables through
// which it drives its components (UVC device, UVC video source, UAC device,
// audio source).  The application core runs main_uvc once, on a detached
// thread of its own, after the kernel-module script has made the nodes.
#pragma once
#include <atomic>
#include <cstdint>

struct uvc_stream_format;

// Operations of a device and of the application itself: init, open, close, run.
struct gadget_ops {
  int (*init)();
  int (*open)();
  int (*close)();
  int (*run)();
};

// Operations of the UVC video source.
struct uvc_source_ops_t {
  int (*set_format)(const uvc_stream_format* format);
  int (*init)();
  int (*start)();
  int (*stop)();
};

// Operations of the audio source: init, open, close, deinit.
struct audio_source_ops_t {
  int (*init)();
  int (*open)();
  int (*close)();
  int (*deinit)();
};

// The two-level UAC tables: four forwarding operations and the registration
// of the implementation.  A forwarding operation returns -1 while nothing (or
// a table without that operation) is registered; registration stores the
// table and returns -1 when one of its four operations is missing.
struct uac_device_interface {
  gadget_ops ops;
  int (*register_impl)(const gadget_ops* impl);
};
struct audio_source_interface {
  audio_source_ops_t ops;
  int (*register_impl)(const audio_source_ops_t* impl);
};
extern const uac_device_interface uac_device_iface;
extern const audio_source_interface audio_source_iface;
// Forgets both registrations (tests).
void uac_interfaces_reset();

extern const gadget_ops gadget_app_ops;
extern const gadget_ops uvc_device_ops;
extern const uvc_source_ops_t uvc_source_ops;

// Runs the gadget until both worker threads end; 0.  bulk selects the UVC
// device's bulk mode; value is kept, unused.
int main_uvc(int bulk, int value);
// Called by the supervision loop every 4 s; 0.
int uvc_app_idle_hook();

// Vendor-control mailbox.  The gadget writes the value byte, then the command
// word (release); the supervision loop reads the command (acquire), executes
// it and clears it.
enum {
  UVC_XU_CMD_NONE = 0,
  UVC_XU_CMD_TRACK = 1,         // tracking on/off (uvc_xu_track_state)
  UVC_XU_CMD_PRESET_SET = 3,    // store preset uvc_xu_preset_set
  UVC_XU_CMD_PRESET_CALL = 4,   // recall preset uvc_xu_preset_call
};
extern std::atomic<int32_t> uvc_xu_cmd;
extern std::atomic<uint8_t> uvc_xu_track_mode;   // written by the loop: 1 or 2
extern std::atomic<uint8_t> uvc_xu_track_state;  // value of command 1; the loop writes the track state
extern std::atomic<uint8_t> uvc_xu_preset_set;
extern std::atomic<uint8_t> uvc_xu_preset_call;
// 1 once a video stream has started (read by the supervision loop).
extern std::atomic<int32_t> uvc_streaming;
