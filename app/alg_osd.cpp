// Tracking boxes of the library on the video: box i is cover region i + 2
// (app/osd_region.cpp).  Only boxes that are new or moved are drawn, and
// boxes that are gone are hidden, so a library that repeats its boxes every
// frame costs nothing.  The count comes from the library: it is bounded to
// the eight boxes the records hold.
#include <algorithm>
#include <mutex>

#include "app/alg_link.h"
#include "app/osd_region.h"

namespace {

constexpr int kFirstRegion = 2;

struct OsdState {
  std::mutex lock;
  _ALG_OSD_PARAM_S_ saved = {};
  int prevCount = 0;
  bool mainShown = false;
  _ALG_OSD_PARAMEX_S_ savedEx = {};
  int prevCountEx = 0;
};
OsdState g_osd;

int Bounded(int count) { return std::clamp(count, 0, kAlgOsdBoxes); }

ALG_OSD_BOX_S BoxOf(const _ALG_OSD_PARAM_S_& r, int i) {
  return {r.s32Class[i], r.s32X[i], r.s32Y[i], r.s32Width[i], r.s32Height[i]};
}

bool Moved(const ALG_OSD_BOX_S& a, const ALG_OSD_BOX_S& b) {
  return a.s32X != b.s32X || a.s32Y != b.s32Y || a.s32Width != b.s32Width || a.s32Height != b.s32Height;
}

void Draw(int (*draw)(int, int, int, int, int, int, uint32_t), int region, const ALG_OSD_BOX_S& b) {
  draw(1, region, b.s32X, b.s32Y, b.s32Width, b.s32Height, TrackBoxColor(b.s32Class));
}

void Hide(int region) { DrawTrackBox(0, region, 0, 0, 10, 10, 0x0000FF); }

// Boxes first..count-1 that are new or moved are drawn, boxes count..
// prevCount-1 hidden; true when one was drawn.
template <class BoxAt, class SavedAt>
bool DrawList(int first, int count, int prevCount, BoxAt box, SavedAt saved) {
  bool drew = false;
  for (int i = first; i < count; ++i) {
    if (i >= prevCount || Moved(box(i), saved(i))) {
      Draw(DrawTrackBox, i + kFirstRegion, box(i));
      drew = true;
    }
  }
  for (int i = std::max(first, count); i < prevCount; ++i) Hide(i + kFirstRegion);
  return drew;
}

}  // namespace

int AlgOsdRectCB(int count, _ALG_OSD_PARAM_S_* boxes) {
  const int n = boxes != nullptr ? Bounded(count) : 0;
  std::lock_guard<std::mutex> lock(g_osd.lock);
  const _ALG_OSD_PARAM_S_ none = {};
  const _ALG_OSD_PARAM_S_& r = boxes != nullptr ? *boxes : none;
  bool drew = false;
  int first = 0;
  if (g_pAppContext != nullptr && g_pAppContext->s32DeviceType == DEVICE_TYPE_QNE) {
    // Box 0 is the main picture's box (region 2 of the main channel).
    first = 1;
    if (n == 0 || r.s32Class[0] == 0) {
      if (g_osd.mainShown) DrawTrackBoxMain(0, kFirstRegion, 0, 0, 10, 10, 0x0000FF);
      g_osd.mainShown = false;
    } else if (!g_osd.mainShown || Moved(BoxOf(r, 0), BoxOf(g_osd.saved, 0))) {
      Draw(DrawTrackBoxMain, kFirstRegion, BoxOf(r, 0));
      g_osd.mainShown = true;
      drew = true;
    }
  }
  drew |= DrawList(first, n, g_osd.prevCount, [&r](int i) { return BoxOf(r, i); },
                   [](int i) { return BoxOf(g_osd.saved, i); });
  g_osd.prevCount = n;
  if (drew) g_osd.saved = r;
  return 0;
}

int AlgOsdRectExCB(int count, _ALG_OSD_PARAMEX_S_* boxes, int) {
  const int n = boxes != nullptr ? Bounded(count) : 0;
  std::lock_guard<std::mutex> lock(g_osd.lock);
  const _ALG_OSD_PARAMEX_S_ none = {};
  const _ALG_OSD_PARAMEX_S_& r = boxes != nullptr ? *boxes : none;
  DrawList(0, n, g_osd.prevCountEx, [&r](int i) { return r.stBox[i]; },
           [](int i) { return g_osd.savedEx.stBox[i]; });
  g_osd.prevCountEx = n;
  g_osd.savedEx = r;
  return 0;
}

void AlgOsdResetState() {
  std::lock_guard<std::mutex> lock(g_osd.lock);
  g_osd.saved = {};
  g_osd.prevCount = 0;
  g_osd.mainShown = false;
  g_osd.savedEx = {};
  g_osd.prevCountEx = 0;
}
