#include "uvc/pending_entry.h"

#include "app/not_built.h"
#include "uvc/uvc_device.h"

namespace {
const char kUac[] = "USB audio device";
}  // namespace

int uac_device_run() { NotBuiltYet("uac_device_run", kUac); return 0; }
int uac_source_open() { return 0; }
int uac_source_close() { return 0; }

// Camera terminal, processing unit and extension units: the prepared
// response stands and SET_CUR data changes nothing.
void uvc_on_control_request(uint8_t, uint8_t, uint8_t, uvc_request_data*) {}
void uvc_on_control_data(uint8_t, uint8_t, const uvc_request_data*) {}
