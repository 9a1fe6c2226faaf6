// The camera's own files read at start-up, with any contents (a power
// failure, a copy from elsewhere, a bad update):
//   byte 0 chooses the file, the rest is its contents:
//   0 the parameter file, 1 the lens variant marker, 2 the NDI settings,
//   3 the toolkit's log level (/usr/uidbg), 4 a fixed-pattern-noise dark
//   frame read back for the correction.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "app/ndi_link.h"
#include "fuzz/fuzz_support.h"
#include "media/media_vi.h"
#include "platform/host/ptz_root.h"
#include "platform/mpp/mpp_sys.h"
#include "ui/ui_log.h"


extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* dir : {"/mnt", "/mnt/app", "/usr"}) mkdir(PtzPath(dir).c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static CAppContext* ctx = [] {
    CAppContext* c = new CAppContext();
    c->s32DeviceType = DEVICE_TYPE_QNE;
    c->pCaParam = new CaParam();
    return c;
  }();
  const uint8_t* body = data + 1;
  size_t length = size - 1;
  switch (data[0] % 5) {
    case 0:
      FuzzPutFile(CaParamFileName(DEVICE_TYPE_QNE), body, length);
      LoadCaParam(ctx, ctx->pCaParam);
      break;
    case 1:
      FuzzPutFile("/mnt/app/KPRT_20or12", body, length);
      ReadLensVariant(DEVICE_TYPE_QNE);
      break;
    case 2: {
      FuzzPutFile(kNdiSettingFile, body, length);
      NdiSettingParam param;
      LoadNdiSettingParam(&param);
      break;
    }
    case 3:
      FuzzPutFile("/usr/uidbg", body, length);
      ui_load_log_level();
      break;
    default: {
      // A small sensor's dark frame, in a pool of two blocks of its size.
      static const bool pools = [] {
        MppVbConf conf{};
        conf.maxPoolCnt = 1;
        conf.commPool[0] = {16 * 2 * 4, 2, ""};
        return HI_MPI_VB_SetConf(&conf) == 0 && HI_MPI_VB_Init() == 0;
      }();
      (void)pools;
      FuzzPutFile("/mnt/fpn.raw", body, length);
      SampleViVbFrame vb{};
      IspFpnFrameInfo fpn{};
      if (SAMPLE_COMM_VI_ReadFpnFile(PtzPath("/mnt/fpn.raw").c_str(), 16, 4, &vb, &fpn) == 0) {
        SAMPLE_COMM_VI_ReleaseVBToPool(&vb);
      }
      break;
    }
  }
  return 0;
}
