// The gadget's configuration file: the input is ./uvc_app.conf, read through
// the configuration service for each of its keys.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "uvc/uvc_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen("uvc_app.conf", "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  if (create_config_svc("./uvc_app.conf") != 0) return 0;
  for (const char* key : {"uvc:imagesize", "uvc:cache_count", "uvc:bulksize", "stream:is_multi_payload"}) {
    get_config_value(key, 1);
  }
  config_svc_release();
  return 0;
}
