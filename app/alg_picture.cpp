// Pictures for the tracking library: the two work threads take frames from
// channel 3 of video processing groups 1 (pan) and 0 (classification), map
// them, convert them to RGB with the image engine where the device type's
// algorithm wants RGB, and hand them to the library.  The engine's buffers
// are media memory, one set per calling thread (the library reads a picture
// after the conversion lock is released), allocated on first use and grown
// only when a larger picture comes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "app/alg_link.h"
#include "app/module/pub/commonfunction/commonfunction.h"
#include "media/media_vi.h"
#include "platform/mpp/mpp_ive.h"
#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/mpp_vpss.h"

namespace {

constexpr int kAlgChn = 3;
constexpr int kFrameWaitMs = 200;
constexpr int kRetryMs = 10;
constexpr int kDisabledWaitMs = 1000;
constexpr int kSmallWidth = 448;
constexpr int kSmallHeight = 224;
constexpr int kType2Width = 480;
constexpr int kType2Height = 272;
constexpr uint32_t kType2MaxPixels = 921600;

struct MmzBuf {
  uint32_t phy = 0;
  uint8_t* vir = nullptr;
  uint32_t size = 0;
};

// The buffers of one calling thread.
struct EngineSet {
  std::thread::id owner;
  MmzBuf frameRgb;   // frame-size RGB (planar, or packed at the requested size)
  MmzBuf smallRgb;   // planar RGB of the requested size
  MmzBuf smallYuv;   // 4:2:2 semi-planar of the requested size
  MmzBuf packed;     // packed RGB of the requested size
  MmzBuf work;       // resize work area
  MmzBuf resizeEx;   // the device-type-2 path's one buffer
};

std::mutex g_engineLock;
std::vector<EngineSet>& Sets() {
  static std::vector<EngineSet>* sets = new std::vector<EngineSet>;  // kept: the work threads never end
  return *sets;
}

// Called with g_engineLock held.
EngineSet& MySet() {
  for (EngineSet& s : Sets()) {
    if (s.owner == std::this_thread::get_id()) return s;
  }
  Sets().push_back(EngineSet{});
  Sets().back().owner = std::this_thread::get_id();
  return Sets().back();
}

bool Ensure(MmzBuf& b, uint32_t size) {
  if (b.vir != nullptr && b.size >= size) return true;
  if (b.vir != nullptr) HI_MPI_SYS_MmzFree(b.phy, b.vir);
  b = MmzBuf{};
  void* vir = nullptr;
  if (HI_MPI_SYS_MmzAlloc_Cached(&b.phy, &vir, "User", nullptr, size) != 0) {
    printf("can't alloc intergal memory for %x \n", size);
    return false;
  }
  b.vir = static_cast<uint8_t*>(vir);
  b.size = size;
  return true;
}

IveImage FrameImage(const MppVideoFrame* f) {
  IveImage im = {};
  im.type = IVE_IMAGE_YUV420SP;
  for (int i = 0; i < 2; ++i) {
    im.phyAddr[i] = f->phyAddr[i];
    im.virAddr[i] = f->virAddr[i];
    im.stride[i] = f->stride[i];
  }
  im.width = f->width;
  im.height = f->height;
  return im;
}

// An RGB image in a buffer: planar (three planes one after the other) or
// packed.
IveImage RgbImage(const MmzBuf& b, int type, uint32_t w, uint32_t h) {
  IveImage im = {};
  im.type = type;
  im.width = w;
  im.height = h;
  if (type == IVE_IMAGE_U8C3_PACKAGE) {
    im.phyAddr[0] = b.phy;
    im.virAddr[0] = b.vir;
    im.stride[0] = w * 3;
    return im;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    im.phyAddr[i] = b.phy + i * w * h;
    im.virAddr[i] = b.vir + i * w * h;
    im.stride[i] = w;
  }
  return im;
}

IveImage Yuv422Image(const MmzBuf& b, uint32_t w, uint32_t h) {
  IveImage im = {};
  im.type = IVE_IMAGE_YUV422SP;
  im.width = w;
  im.height = h;
  im.phyAddr[0] = b.phy;
  im.virAddr[0] = b.vir;
  im.phyAddr[1] = b.phy + w * h;
  im.virAddr[1] = b.vir + w * h;
  im.stride[0] = im.stride[1] = w;
  return im;
}

bool Csc(const IveImage& src, const IveImage& dst, int mode) {
  IveHandle handle = 0;
  IveCscCtrl ctrl = {mode};
  int32_t ret = HI_MPI_IVE_CSC(&handle, &src, &dst, &ctrl, 0);
  if (ret != 0) {
    printf("HI_MPI_IVE_CSC %x \n", static_cast<unsigned>(ret));
    return false;
  }
  return true;
}

bool Resize(const IveImage& src, const IveImage& dst, const MmzBuf& work) {
  IveHandle handle = 0;
  IveResizeCtrl ctrl = {IVE_RESIZE_LINEAR, {work.phy, work.vir, work.size}, 1};
  int32_t ret = HI_MPI_IVE_Resize(&handle, &src, &dst, &ctrl, 0);
  if (ret != 0) {
    printf("HI_MPI_IVE_Resize %x \n", static_cast<unsigned>(ret));
    return false;
  }
  return true;
}

void Finish() {
  int32_t finish = 0;
  HI_MPI_IVE_Query(0, &finish, 1);
}

void PlanesOf(const IveImage& im, void* planes[3]) {
  const uint32_t plane = im.width * im.height;
  uint8_t* base = static_cast<uint8_t*>(im.virAddr[0]);
  for (uint32_t i = 0; i < 3; ++i) {
    planes[i] = im.type == IVE_IMAGE_U8C3_PLANAR ? im.virAddr[i] : base + i * plane;
  }
}

// A frame of a work thread, mapped for the library.
struct Grabbed {
  int group;
  MppVideoFrameInfo info;
  void* mapped[2];
  uint32_t mappedSize[2];
};

bool Grab(int group, Grabbed* g) {
  g->group = group;
  if (HI_MPI_VPSS_GetChnFrame(group, kAlgChn, &g->info, kFrameWaitMs) != 0) return false;
  const MppVideoFrame& f = g->info.frame;
  for (int i = 0; i < 2; ++i) {
    g->mappedSize[i] = f.stride[i] * (i == 0 ? f.height : f.height / 2);
    g->mapped[i] = HI_MPI_SYS_Mmap(f.phyAddr[i], g->mappedSize[i]);
  }
  return true;
}

void Unmap(Grabbed* g) {
  for (int i = 0; i < 2; ++i) {
    if (g->mapped[i] != nullptr) HI_MPI_SYS_Munmap(g->mapped[i], g->mappedSize[i]);
    g->mapped[i] = nullptr;
  }
}

void Release(Grabbed* g) {
  Unmap(g);
  HI_MPI_VPSS_ReleaseChnFrame(g->group, kAlgChn, &g->info);
}

// The picture record of a mapped frame: its size and strides (twice), its
// planes and its source size.
_ALG_FRAME_YUV_RGB_S_ PictureOf(const Grabbed& g) {
  _ALG_FRAME_YUV_RGB_S_ p = {};
  const MppVideoFrame& f = g.info.frame;
  p.s32Width = static_cast<int32_t>(f.width);
  p.s32Height = static_cast<int32_t>(f.height);
  for (int i = 0; i < 3; ++i) {
    p.s32Stride[i] = p.s32Stride2[i] = static_cast<int32_t>(f.stride[i]);
  }
  p.pYuv[0] = g.mapped[0];
  p.pYuv[1] = g.mapped[1];
  p.s32SrcWidth = p.s32Width;
  p.s32SrcHeight = p.s32Height;
  return p;
}

// The frame as the conversion sees it: the mapped planes.
MppVideoFrame MappedFrame(const Grabbed& g) {
  MppVideoFrame f = g.info.frame;
  f.virAddr[0] = g.mapped[0];
  f.virAddr[1] = g.mapped[1];
  return f;
}

// A window that stays disabled is told once, not every second.
struct DisabledNotice {
  bool told = false;
  void Wait(const char* who) {
    if (!told) printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), \n", who, __LINE__);
    told = true;
    mSleep(kDisabledWaitMs);
  }
};
thread_local DisabledNotice t_disabled;

// A frame of window 0 (A, group 1) or 1 (B, group 0) with the window it was
// taken for; false (after the wait) when the window is off or no frame came.
bool TakeFrame(CAppContext* ctx, int index, const char* who, AlgFrameWindow* w, Grabbed* g) {
  *w = AlgAppliedWindow(ctx, index);
  if (!w->s32Enable) {
    t_disabled.Wait(who);
    return false;
  }
  t_disabled.told = false;
  if (!Grab(index == 0 ? 1 : 0, g)) {
    mSleep(kRetryMs);
    return false;
  }
  return true;
}

}  // namespace

int AlgConvertToRgb(const MppVideoFrame* frame, void* planes[3], void** small, int width, int height) {
  if (frame == nullptr || planes == nullptr || width <= 0 || height <= 0) return -1;
  std::lock_guard<std::mutex> lock(g_engineLock);
  EngineSet& s = MySet();
  const uint32_t fw = frame->width, fh = frame->height;
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  const IveImage src = FrameImage(frame);
  if (fw == w) {
    // One conversion into packed RGB of the frame's size.
    if (!Ensure(s.frameRgb, fw * fh * 3)) return -1;
    IveImage out = RgbImage(s.frameRgb, IVE_IMAGE_U8C3_PACKAGE, fw, fh);
    if (!Csc(src, out, IVE_CSC_YUV2RGB_601_VIDEO)) return -1;
    Finish();
    PlanesOf(out, planes);
    if (small != nullptr) *small = s.frameRgb.vir;
    return 0;
  }
  // Planar RGB of the frame, resized, then through 4:2:2 YUV into packed RGB
  // of the requested size.
  if (!Ensure(s.frameRgb, fw * fh * 3) || !Ensure(s.smallRgb, w * h * 3) || !Ensure(s.smallYuv, w * h * 3) ||
      !Ensure(s.packed, w * h * 3) || !Ensure(s.work, IVE_RESIZE_WORK_BYTES)) {
    return -1;
  }
  IveImage planar = RgbImage(s.frameRgb, IVE_IMAGE_U8C3_PLANAR, fw, fh);
  IveImage resized = RgbImage(s.smallRgb, IVE_IMAGE_U8C3_PLANAR, w, h);
  IveImage yuv = Yuv422Image(s.smallYuv, w, h);
  IveImage packed = RgbImage(s.packed, IVE_IMAGE_U8C3_PACKAGE, w, h);
  if (!Csc(src, planar, IVE_CSC_YUV2RGB_601_VIDEO) || !Resize(planar, resized, s.work) ||
      !Csc(resized, yuv, IVE_CSC_RGB2YUV_601_VIDEO) || !Csc(yuv, packed, IVE_CSC_YUV2RGB_601_VIDEO)) {
    return -1;
  }
  Finish();
  if (small != nullptr) {
    PlanesOf(planar, planes);
    *small = s.packed.vir;
  } else {
    PlanesOf(packed, planes);
  }
  return 0;
}

int AlReSizeAndYUVToRGBEx(const MppVideoFrame* frame, void* planes[3], int width, int height, int mode) {
  if (frame == nullptr || planes == nullptr || width <= 0 || height <= 0) return -1;
  const uint32_t fw = frame->width, fh = frame->height;
  if (fw * fh > kType2MaxPixels) return -1;
  const uint32_t scale = mode == 1 ? 2 : 1;
  const uint32_t w = static_cast<uint32_t>(width) * scale, h = static_cast<uint32_t>(height) * scale;
  std::lock_guard<std::mutex> lock(g_engineLock);
  EngineSet& s = MySet();
  const uint32_t need = std::max(fw * fh * 9, fw * fh * 3 + w * h * 3);
  if (s.resizeEx.size < need) {
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), HI_MMZAlloc :%d K\n", __FUNCTION__, __LINE__,
           static_cast<int>(need / 1024));
  }
  if (!Ensure(s.resizeEx, need) || !Ensure(s.work, IVE_RESIZE_WORK_BYTES)) return -1;
  IveImage planar = RgbImage(s.resizeEx, IVE_IMAGE_U8C3_PLANAR, fw, fh);
  MmzBuf rest = {s.resizeEx.phy + fw * fh * 3, s.resizeEx.vir + fw * fh * 3, s.resizeEx.size - fw * fh * 3};
  IveImage out = RgbImage(rest, IVE_IMAGE_U8C3_PLANAR, w, h);
  if (!Csc(FrameImage(frame), planar, IVE_CSC_YUV2RGB_601_VIDEO) || !Resize(planar, out, s.work)) return -1;
  Finish();
  PlanesOf(out, planes);
  return 0;
}

int AlgPanWorkStep(CAppContext* ctx) {
  AlgFrameWindow a;
  Grabbed g;
  if (!TakeFrame(ctx, 0, "AlgPanWorkThreadBody", &a, &g)) return 0;
  const MppVideoFrame& f = g.info.frame;
  if (static_cast<int>(f.width) != (a.s32Width & ~3)) {
    Release(&g);
    return 1;
  }
  _ALG_FRAME_YUV_RGB_S_ p = PictureOf(g);
  const MppVideoFrame mapped = MappedFrame(g);
  switch (ctx->s32DeviceType) {
    case DEVICE_TYPE_JOV:
      if (AlgConvertToRgb(&mapped, p.pRgb, nullptr, p.s32Width, p.s32Height) == 0) {
        AlgorithWork(1, &p);
        if (ctx->s32CustomerVariant == 33) AlgWork(1, &p);
      }
      break;
    case DEVICE_TYPE_QNE:
      if (a.s32Width == kSmallWidth) {
        if (AlgConvertToRgb(&mapped, p.pRgb, nullptr, p.s32Width, p.s32Height) == 0) AlgWork(1, &p);
      } else {
        AlgWork(1, &p);
      }
      break;
    case DEVICE_TYPE_PWO: {
      Unmap(&g);
      p.pYuv[0] = p.pYuv[1] = nullptr;
      p.s32Width = p.s32Stride2[0] = p.s32Stride2[1] = p.s32Stride2[2] = kType2Width;
      if (AlReSizeAndYUVToRGBEx(&f, p.pRgb, kType2Width, kType2Height, 1) == 0) {
        p.s32Width = p.s32Stride2[0] = p.s32Stride2[1] = p.s32Stride2[2] = 2 * kType2Width;
        p.s32Height = 2 * kType2Height;
        AlgorithWork(1, &p);
      }
      break;
    }
    default:
      AlgorithWork(1, &p);
      break;
  }
  Release(&g);
  return 1;
}

int AlgClsWorkStep(CAppContext* ctx, uint32_t* frameCounter) {
  AlgFrameWindow b;
  Grabbed g;
  if (!TakeFrame(ctx, 1, "AlgClsWorkThreadBody", &b, &g)) return 0;
  // Above 30 frames a second only every second frame is used.
  const bool skip = g_u32SensorFps > 30 && ((*frameCounter)++ & 1) != 0;
  if (skip || static_cast<int>(g.info.frame.width) != (b.s32Width & ~3)) {
    Release(&g);
    return 1;
  }
  _ALG_FRAME_YUV_RGB_S_ p = PictureOf(g);
  const MppVideoFrame mapped = MappedFrame(g);
  if (AlgConvertToRgb(&mapped, p.pRgb, &p.pSmallRgb, kSmallWidth, kSmallHeight) == 0) {
    p.s32SmallWidth = kSmallWidth;
    p.s32SmallHeight = kSmallHeight;
    p.s32SmallStride[0] = p.s32SmallStride[1] = p.s32SmallStride[2] = kSmallWidth;
    AlgorithWork(2, &p);
  }
  Release(&g);
  return 1;
}

namespace {
// Each work step runs under the shared side of this lock; the teardown takes
// it whole, so no step holds a frame or an engine buffer of the media system
// it is about to free, and no step starts after it.
std::shared_mutex g_workLock;
std::atomic<bool> g_workStopped{false};

template <typename Step>
void RunWork(Step step) {
  // The flag is read before the lock too: a stop waiting for the whole lock
  // is not starved by steps that take the shared side again and again.
  while (!g_workStopped.load()) {
    std::shared_lock<std::shared_mutex> lock(g_workLock);
    if (g_workStopped.load()) return;
    step();
  }
}
}  // namespace

void AlgStopWorkThreads() {
  g_workStopped.store(true);
  std::unique_lock<std::shared_mutex> lock(g_workLock);
}

void* AlgPanWorkThreadEntry(void* arg) {
  CAppContext* ctx = static_cast<CAppContext*>(arg);
  RunWork([ctx] { AlgPanWorkStep(ctx); });
  return nullptr;
}

void* AlgClsWorkThreadEntry(void* arg) {
  CAppContext* ctx = static_cast<CAppContext*>(arg);
  uint32_t counter = 0;
  RunWork([ctx, &counter] { AlgClsWorkStep(ctx, &counter); });
  return nullptr;
}
