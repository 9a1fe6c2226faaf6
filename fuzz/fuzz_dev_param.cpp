// The device-parameter file (/mnt/app/http_dev_param) with any contents, as
// the request that brings it up to date reads it.  Each input is written
// there first; the update may write it back (a durable write in the run's
// own root).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/app_context.h"
#include "app/snapshot.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/ptz_root.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* dir : {"/mnt", "/mnt/app"}) mkdir(PtzPath(dir).c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CAppContext* ctx = [] {
    CAppContext* c = new CAppContext();
    c->s32DeviceType = DEVICE_TYPE_QNE;
    return c;
  }();
  FILE* f = fopen(PtzPath(kDevParamFile).c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  UpdateNdiParam(ctx, "-7");
  return 0;
}
