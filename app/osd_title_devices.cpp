// OSD title devices (osd_title_devices.h).  A device takes the commands of
// the menu's OSD lines: 9 pixel format (a format byte), 8 geometry (four
// 32-bit values left, top, width, height), open, 6 show, 0 update (the
// pixels of that format and size), 7 hide, close.  The region is made at
// the first update after an open (and made again when the size changed),
// moved when the place changed, and removed at the close.
#include "app/osd_title_devices.h"

#include <cstdio>
#include <cstring>

#include "platform/mpp/mpp_rgn.h"
#include "ui/ui_device.h"

namespace {

constexpr int kTitles = 16;
constexpr uint32_t kFirstHandle = 13;  // 0 is the menu's OSD, 2..12 the tracking boxes
constexpr uint8_t kArgb1555 = 6;

struct TitleDevice {
  ui_device dev;
  uint32_t handle;
  int32_t geometry[4];  // as last set
  int32_t region[4];    // of the region made, width 0 when none
  bool shown;
};
TitleDevice g_titles[kTitles];

MppChn Chn() { return {MPP_MOD_VI, 0, 0}; }

RgnChnAttr ChnAttr(const TitleDevice& t) {
  RgnChnAttr attr = {};
  attr.show = t.shown;
  attr.type = RGN_OVERLAYEX;
  attr.overlay.point = {t.geometry[0], t.geometry[1]};
  attr.overlay.fgAlpha = 255;
  attr.overlay.bgAlpha = 0;
  attr.overlay.layer = t.handle;
  return attr;
}

void RemoveRegion(TitleDevice& t) {
  if (t.region[2] == 0) return;
  MppChn chn = Chn();
  HI_MPI_RGN_DetachFromChn(t.handle, &chn);
  HI_MPI_RGN_Destroy(t.handle);
  t.region[2] = 0;
}

// The region of the current geometry, made or moved as needed; false when
// the platform refused it.
bool EnsureRegion(TitleDevice& t) {
  if (t.region[2] != 0 && (t.region[2] != t.geometry[2] || t.region[3] != t.geometry[3])) RemoveRegion(t);
  MppChn chn = Chn();
  RgnChnAttr attr = ChnAttr(t);
  if (t.region[2] == 0) {
    if (t.geometry[2] <= 0 || t.geometry[3] <= 0) return false;
    RgnAttr region = {};
    region.type = RGN_OVERLAYEX;
    region.overlay.pixelFormat = MPP_PIXEL_ARGB1555;
    region.overlay.bgColor = 0;
    region.overlay.size = {static_cast<uint32_t>(t.geometry[2]), static_cast<uint32_t>(t.geometry[3])};
    int32_t rc = HI_MPI_RGN_Create(t.handle, &region);
    if (rc == 0) rc = HI_MPI_RGN_AttachToChn(t.handle, &chn, &attr);
    if (rc != 0) {
      printf("title region %u failed! s32Ret: 0x%x.\n", t.handle, rc);
      HI_MPI_RGN_Destroy(t.handle);
      return false;
    }
    memcpy(t.region, t.geometry, sizeof(t.region));
    return true;
  }
  if (t.region[0] != t.geometry[0] || t.region[1] != t.geometry[1]) {
    HI_MPI_RGN_SetDisplayAttr(t.handle, &chn, &attr);
    memcpy(t.region, t.geometry, sizeof(t.region));
  }
  return true;
}

void SetShown(TitleDevice& t, bool shown) {
  t.shown = shown;
  if (t.region[2] == 0) return;
  MppChn chn = Chn();
  RgnChnAttr attr = ChnAttr(t);
  HI_MPI_RGN_SetDisplayAttr(t.handle, &chn, &attr);
}

TitleDevice& Of(ui_device* dev) { return *static_cast<TitleDevice*>(dev->user); }

int Close(ui_device* dev) {
  RemoveRegion(Of(dev));
  Of(dev).shown = false;
  return 0;
}

int Control(ui_device* dev, int command, void* arg) {
  TitleDevice& t = Of(dev);
  switch (command) {
    case UI_DEV_CTRL_SET_FORMAT:
      // ARGB1555 is the only format of the overlay regions.
      return arg != nullptr && *static_cast<uint8_t*>(arg) == kArgb1555 ? 0 : -1;
    case UI_DEV_CTRL_SET_GEOMETRY:
      if (arg == nullptr) return -1;
      memcpy(t.geometry, arg, sizeof(t.geometry));
      return 0;
    case UI_DEV_CTRL_SHOW:
      SetShown(t, true);
      return 0;
    case UI_DEV_CTRL_HIDE:
      SetShown(t, false);
      return 0;
    case UI_DEV_CTRL_UPDATE: {
      if (arg == nullptr || !EnsureRegion(t)) return -1;
      RgnBitmap bitmap = {MPP_PIXEL_ARGB1555, static_cast<uint32_t>(t.region[2]), static_cast<uint32_t>(t.region[3]),
                          arg};
      return HI_MPI_RGN_SetBitMap(t.handle, &bitmap);
    }
    default:
      return UI_DEV_ENOTSUP;
  }
}

const ui_device_ops kOps = {nullptr, nullptr, Close, nullptr, nullptr, Control};

}  // namespace

int OsdTitleDevicesCreate(void) {
  for (int n = 0; n < kTitles; n++) {
    TitleDevice& t = g_titles[n];
    t = {};
    t.handle = kFirstHandle + static_cast<uint32_t>(n);
    char name[16];
    snprintf(name, sizeof(name), "title%d", n);
    ui_dev_register(&t.dev, name, UI_DEVICE_TYPE_OTHER, &kOps, 0, &t);
  }
  return 0;
}

int OsdTitleDevicesDestroy(void) {
  for (TitleDevice& t : g_titles) {
    if (t.dev.ops == nullptr) continue;
    RemoveRegion(t);
    ui_dev_unregister(&t.dev);
    t.dev.ops = nullptr;
  }
  return 0;
}
