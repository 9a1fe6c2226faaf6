#include "app/osd_region.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "app/isp_tune.h"
#include "app/alg_link.h"
#include "app/osd_title_devices.h"
#include "platform/mpp/mpp_rgn.h"
#include "src/cam_api.h"
#include "ui/ui_server.h"

namespace {

constexpr int kSurfaceFormat = 6;
constexpr uint32_t kOsdHandle = 0;
constexpr int kBoxHandleFirst = 2;  // 0 is the OSD overlay, 1 unused
constexpr int kBoxHandleLast = 12;
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

int OsdCreateOp(ui_surface* surface) { return OsdRegionCreate(surface); }
int OsdDestroyOp(ui_surface* surface) { return OsdRegionDestroy(surface); }
int OsdSetBitmapOp(ui_surface* surface, int index, void* pixels) { return OsdRegionSetBitmap(surface, index, pixels); }
const ui_surface_ops kOsdOps = {OsdCreateOp, OsdDestroyOp, OsdSetBitmapOp};

ui_surface g_stOsdSurface = {};

// The OSD-on flag and the region it guards: switching the OSD off on the
// menu thread must not destroy the region while the display thread hands it
// a bitmap.
std::recursive_mutex g_osdLock;
int g_osdOn = 0;
// Set by the exit's OsdSurfaceClose: the media system is about to go, so the
// overlay is never made again.
bool g_osdClosed = false;

// Which box regions exist, per drawing operation.
std::mutex g_boxLock;
bool g_boxCreated[kBoxHandleLast + 1];
bool g_boxMainCreated[kBoxHandleLast + 1];

MppChn OsdChn() { return {MPP_MOD_VI, 0, 0}; }

int DrawBox(int show, int handle, int x, int y, int w, int h, uint32_t color, bool main) {
  x &= ~1;
  y &= ~1;
  w &= ~1;
  h &= ~1;
  // Sums in 64 bits: the corners come from the tracking library unchecked.
  const long long right = static_cast<long long>(x) + w, bottom = static_cast<long long>(y) + h;
  // Handles 0 and 1 belong to the OSD overlay; a box must lie inside the frame.
  if (handle < kBoxHandleFirst || handle > kBoxHandleLast) {
    printf("########osd set Xpos Ypos Error! Num , xx + ww , yy + hh  ww hh =%d ,%lld ,%lld %d %d\n", handle, right,
           bottom, w, h);
    return 1;
  }
  if (show != 0 && (right > kFrameWidth || bottom > kFrameHeight || w < 1 || h < 1 || x < 0 || y < 0)) {
    if (main) {
      printf("########osd set Xpos Ypos Error! Num , xx + ww , yy + hh  ww hh xx yy=%d ,%lld ,%lld %d %d ,%d %d\n",
             handle, right, bottom, w, h, x, y);
    } else {
      printf("########osd set Xpos Ypos Error! Num , xx + ww , yy + hh  ww hh =%d ,%lld ,%lld %d %d\n", handle, right,
             bottom, w, h);
    }
    return 1;
  }
  // A hidden box keeps no corners outside the frame.
  if (right > kFrameWidth || bottom > kFrameHeight || x < 0 || y < 0) x = y = w = h = 0;
  MppChn chn = {MPP_MOD_VPSS, main ? 0 : 1, 1};
  RgnChnAttr attr = {};
  attr.show = show != 0;
  attr.type = RGN_COVEREX;
  attr.cover.coverType = RGN_COVER_QUAD;
  attr.cover.quad.solid = 0;
  attr.cover.quad.thick = 2;
  attr.cover.quad.point[0] = {x, y};
  attr.cover.quad.point[1] = {x, y + h};
  attr.cover.quad.point[2] = {x + w, y};
  attr.cover.quad.point[3] = {x + w, y + h};
  attr.cover.color = color;
  attr.cover.layer = static_cast<uint32_t>(handle);

  std::lock_guard<std::mutex> g(g_boxLock);
  bool* created = main ? g_boxMainCreated : g_boxCreated;
  int32_t rc;
  if (!created[handle]) {
    RgnAttr region = {};
    region.type = RGN_COVEREX;
    rc = HI_MPI_RGN_Create(static_cast<uint32_t>(handle), &region);
    if (rc != 0) {
      printf("HI_MPI_RGN_Create fail! s32Ret: 0x%x.%d\n", rc, handle);
      return rc;
    }
    rc = HI_MPI_RGN_AttachToChn(static_cast<uint32_t>(handle), &chn, &attr);
    if (rc != 0) {
      printf("HI_MPI_RGN_AttachToChn fail! s32Ret: 0x%x. %d %d %d %d\n", rc, x, y, w, h);
      HI_MPI_RGN_Destroy(static_cast<uint32_t>(handle));
      return rc;
    }
    created[handle] = true;
  }
  rc = HI_MPI_RGN_SetDisplayAttr(static_cast<uint32_t>(handle), &chn, &attr);
  if (rc != 0) {
    printf("########osd set Error:Num =%d,s32Ret =%x x:%d y :%d w:%d h:%d\n", handle, rc, x, y, w, h);
    return rc;
  }
  return 0;
}

}  // namespace

ui_surface* GetOsdSurface(void) { return &g_stOsdSurface; }

int InitOsdSurface(int width, int height) {
  g_stOsdSurface.format = kSurfaceFormat;
  g_stOsdSurface.width = width;
  g_stOsdSurface.height = height;
  g_stOsdSurface.ops = &kOsdOps;
  return 0;
}

int OsdRegionCreate(ui_surface* surface) {
  std::lock_guard<std::recursive_mutex> g(g_osdLock);
  if (!g_osdOn || surface == nullptr) return 0;
  RgnAttr region = {};
  region.type = RGN_OVERLAYEX;
  region.overlay.pixelFormat = MPP_PIXEL_ARGB1555;
  region.overlay.bgColor = 0x1000;
  region.overlay.size = {static_cast<uint32_t>(surface->width), static_cast<uint32_t>(surface->height)};
  int32_t rc = HI_MPI_RGN_Create(kOsdHandle, &region);
  if (rc != 0) {
    printf("HI_MPI_RGN_Create failed! s32Ret: 0x%x.\n", rc);
    return -1;
  }
  RgnChnAttr attr = {};
  attr.show = 1;
  attr.type = RGN_OVERLAYEX;
  attr.overlay.point = {0, 0};
  attr.overlay.fgAlpha = 255;
  attr.overlay.bgAlpha = 0;
  attr.overlay.layer = 0;
  MppChn chn = OsdChn();
  rc = HI_MPI_RGN_AttachToChn(kOsdHandle, &chn, &attr);
  if (rc != 0) {
    printf("HI_MPI_RGN_AttachToChn failed! s32Ret: 0x%x.\n", rc);
    return -1;
  }
  return 0;
}

int OsdRegionDestroy(ui_surface*) {
  std::lock_guard<std::recursive_mutex> g(g_osdLock);
  if (!g_osdOn) return 0;
  MppChn chn = OsdChn();
  int32_t rc = HI_MPI_RGN_DetachFromChn(kOsdHandle, &chn);
  if (rc == 0) rc = HI_MPI_RGN_Destroy(kOsdHandle);
  if (rc != 0) {
    printf("HI_MPI_RGN_Destroy failed! s32Ret: 0x%x.\n", rc);
    return -1;
  }
  return 0;
}

int OsdRegionSetBitmap(ui_surface* surface, int index, void* pixels) {
  std::lock_guard<std::recursive_mutex> g(g_osdLock);
  if (index != 0 || !g_osdOn || surface == nullptr) return 0;
  RgnBitmap bitmap = {MPP_PIXEL_ARGB1555, static_cast<uint32_t>(surface->width),
                      static_cast<uint32_t>(surface->height), pixels};
  int32_t rc = HI_MPI_RGN_SetBitMap(kOsdHandle, &bitmap);
  if (rc != 0) printf("HI_MPI_RGN_SetBitMap failed! s32Ret: 0x%x.\n", rc);
  return rc;
}

int OsdSurfaceOn(void) {
  std::lock_guard<std::recursive_mutex> g(g_osdLock);
  if (g_osdClosed) return 0;
  g_osdOn = 1;
  return g_stOsdSurface.ops->create(&g_stOsdSurface);
}

int OsdSurfaceOff(void) {
  std::lock_guard<std::recursive_mutex> g(g_osdLock);
  g_stOsdSurface.ops->destroy(&g_stOsdSurface);
  g_osdOn = 0;
  return 0;
}

int OsdSurfaceClose(void) {
  std::lock_guard<std::recursive_mutex> g(g_osdLock);
  g_osdClosed = true;
  if (g_stOsdSurface.ops == nullptr) return 0;  // the display was never brought up
  return OsdSurfaceOff();
}

int SetOsdEnable(int flag) {
  if (flag != 0) {
    OsdSurfaceOn();
  } else {
    OsdSurfaceOff();
  }
  return 0;
}

int SetOsdTitle(int title, int enable, int x, int y, const char* text) {
  return cam_osd_set_title_argb(title, enable, x, y, 64, 255, 255, 255, 255, text);
}

int InitIspAndUi(CAppContext*, int picSize) {
  if (picSize == 16) {
    InitOsdSurface(1280, 720);
  } else {
    InitOsdSurface(1920, 1080);
  }
  isp_attr_init();
  IspModuleInit();
  cam_apply_startup_settings();
  ui_surface_device_create(&g_stOsdSurface);
  // The title devices first: the camera application looks them up at start.
  OsdTitleDevicesCreate();
  cam_menu_start();
  usleep(100 * 1000);
  IspModuleRun();
  cam_run_powerup_action();
  return 0;
}

int ExitUi(CAppContext*) {
  cam_service_stop();
  cam_menu_stop();
  // The UI server flushes the display device on its own thread: it is
  // stopped (the flushes queued before are done, then its thread is joined,
  // and its application's private message queue goes with it) before the
  // device and its frame buffer are freed.
  ui_server_stop();
  OsdTitleDevicesDestroy();
  ui_surface_device_destroy();
  return 0;
}

int DrawTrackBox(int show, int handle, int x, int y, int w, int h, uint32_t color) {
  return DrawBox(show, handle, x, y, w, h, color, false);
}

int DrawTrackBoxMain(int show, int handle, int x, int y, int w, int h, uint32_t color) {
  return DrawBox(show, handle, x, y, w, h, color, true);
}

uint32_t TrackBoxColor(int cls) {
  switch (cls) {
    case 1: return 0xFF0000;
    case 2: return 0x00FF00;
    case 4: return 0xFFFFFF;
    default: return 0x0000FF;
  }
}

void OsdResetState(void) {
  {
    std::lock_guard<std::recursive_mutex> g(g_osdLock);
    g_osdOn = 0;
    g_osdClosed = false;
  }
  std::lock_guard<std::mutex> g(g_boxLock);
  for (int i = 0; i <= kBoxHandleLast; ++i) g_boxCreated[i] = g_boxMainCreated[i] = false;
}
