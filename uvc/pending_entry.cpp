#include "uvc/pending_entry.h"

#include "app/not_built.h"
#include "uvc/uvc_device.h"

namespace {
const char kUvc[] = "USB video and audio gadget";
}  // namespace

int uvc_put_ext_frame(int, const uint8_t*, int, int) { NotBuiltYet("uvc_put_ext_frame", kUvc); return 0; }
int uvc_select_ext_source(int) { NotBuiltYet("uvc_select_ext_source", kUvc); return 0; }

namespace {
const char kUvcSource[] = "USB video source";
}  // namespace

int uvc_source_set_format(const uvc_stream_format*) { NotBuiltYet("uvc_source_set_format", kUvcSource); return 0; }
int uvc_source_start() { return 0; }
int uvc_source_stop() { return 0; }
