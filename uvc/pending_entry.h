// What the application core shares with the USB video and audio gadget: its
// entry point, the idle hook and the vendor-control mailbox.  The gadget is
// not in this build yet: main_uvc says so and returns.  The issue that builds
// the gadget replaces the entry points.
#pragma once
#include <atomic>
#include <cstdint>

// Runs the gadget until it ends; 0.  The core starts it on a thread of its own.
int main_uvc(int mode, int value);
// Called by the supervision loop every 4 s; 0.
int uvc_app_idle_hook();
// One encoded frame of the tracking library's stream 3 or 240 for the gadget.
int uvc_put_ext_frame(int stream, const uint8_t* data, int length, int keyFrame);
// Video source of the gadget: 0 its own encoder channel, 3 or 240 a stream of
// the tracking library.
int uvc_select_ext_source(int source);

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
// Tracking request of customer variant 57, set and cleared by the gadget.
extern std::atomic<int32_t> uvc_streaming;
