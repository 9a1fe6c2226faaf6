#include "uvc/pending_entry.h"

#include "app/not_built.h"

std::atomic<int32_t> uvc_xu_cmd{0};
std::atomic<uint8_t> uvc_xu_track_mode{0};
std::atomic<uint8_t> uvc_xu_track_state{0};
std::atomic<uint8_t> uvc_xu_preset_set{0};
std::atomic<uint8_t> uvc_xu_preset_call{0};
std::atomic<int32_t> uvc_streaming{0};

namespace {
const char kUvc[] = "USB video and audio gadget";
}  // namespace

int main_uvc(int, int) { NotBuiltYet("main_uvc", kUvc); return 0; }
int uvc_app_idle_hook() { return 0; }
int uvc_put_ext_frame(int, const uint8_t*, int, int) { NotBuiltYet("uvc_put_ext_frame", kUvc); return 0; }
int uvc_select_ext_source(int) { NotBuiltYet("uvc_select_ext_source", kUvc); return 0; }
