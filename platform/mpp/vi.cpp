// Video input of the stand-in.  Each enabled channel has a source thread
// that makes the picture of its pipe at the pipe's ISP frame rate, in real
// time, and sends it along the channel's bindings.  Frames flow only while
// the device and the channel are enabled, the pipe's ISP runs, and the
// receiver's interface matches the device's (a sub-LVDS receiver feeds an
// LVDS device, a MIPI receiver a MIPI device): a mismatch is "no video".
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/mpp/mpp_vi.h"

namespace {

// Folds a VI error code into the platform's error value with the VI module id.
int32_t ViErr(int code) { return MPP_ERR(MPP_MOD_VI, code); }

// attrSet gates EnableDev and SetWDRAttr. The colour settings start at matrix 0 and level 50 for
// luma, contrast, hue and saturation, within the 0 to 100 range SetCSCAttr enforces.
struct ViDev {
  bool attrSet = false;
  bool enabled = false;
  ViDevAttr attr{};
  ViWdrAttr wdr{};
  ViCscAttr csc{0, 50, 50, 50, 50};
};

// Per-channel state. The source thread reads enabled, attr, the user picture and stop under the
// module lock, and updates stats under it.
struct ViChn {
  bool attrSet = false;
  bool enabled = false;
  ViChnAttr attr{};
  int32_t rotate = 0;
  bool userPicSet = false;
  bool userPicOn = false;
  ViUserPic userPic{};
  bool ldcSet = false;
  ViLdcAttr ldc{};
  std::thread source;
  bool stop = false;
  MppViStats stats;
};

// Owns every device and channel and their source threads. All fields are guarded by lock_.
class ViModule : public MppModule {
 public:
  ViModule() { MppRegisterModule(MPP_MOD_VI, this); }
  void OnSystemExit() override {
    // The threads are stopped before the lock is taken, because StopSource locks and joins on its
    // own.
    for (int c = 0; c < VI_MAX_CHN; ++c) StopSource(c);
    std::lock_guard<std::mutex> lock(lock_);
    for (ViDev& d : dev_) d = ViDev{};
    for (ViChn& c : chn_) {
      // Reset field by field, keeping the thread object that StopSource has already emptied.
      c.attrSet = c.enabled = c.userPicSet = c.userPicOn = c.ldcSet = false;
      c.rotate = 0;
      c.stats = MppViStats{};
    }
  }

  std::mutex lock_;
  // Wakes source threads that are waiting out a frame slot or a not-ready pause, once StopSource
  // has set stop.
  std::condition_variable cv_;
  ViDev dev_[VI_MAX_DEV];
  ViChn chn_[VI_MAX_CHN];

  // Does nothing while a thread exists, so enabling a running channel again never starts a second
  // source.
  void StartSource(int c) {
    std::lock_guard<std::mutex> lock(lock_);
    if (chn_[c].source.joinable()) return;
    chn_[c].stop = false;
    chn_[c].source = std::thread([this, c] { Source(c); });
  }
  // The thread is moved out under the lock but joined outside it. Source takes lock_ on every
  // round, so joining while holding it would deadlock.
  void StopSource(int c) {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(lock_);
      chn_[c].stop = true;
      t = std::move(chn_[c].source);
    }
    cv_.notify_all();
    if (t.joinable()) t.join();
  }

 private:
  // The device that feeds channel c.
  static int DevOf(int c) { return c < VI_MAX_DEV ? c : 0; }

  // A MIPI device needs receiver interface 0 and an LVDS device needs 1. Any other device
  // interface matches any receiver.
  static bool InterfaceMatches(int32_t devIntf, int rx) {
    if (devIntf == VI_INTF_MIPI) return rx == 0;
    if (devIntf == VI_INTF_LVDS) return rx == 1;
    return true;  // parallel inputs need no receiver
  }

  // Produces one frame per ISP frame period while the channel is ready. It idles in 20 ms waits
  // while not ready, and returns as soon as stop is seen.
  void Source(int c) {
    const int d = DevOf(c);
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    bool flowing = false;
    uint32_t frameNo = 0;
    for (;;) {
      ViChnAttr attr;
      bool userPic;
      ViUserPic pic;
      {
        std::unique_lock<std::mutex> lock(lock_);
        if (chn_[c].stop) return;
        bool ready = chn_[c].enabled && dev_[d].enabled;
        int32_t devIntf = dev_[d].attr.intfMode;
        // The ISP and receiver are queried with the lock released, so those calls never run under
        // this module's lock.
        lock.unlock();
        float fps = 0;
        ready = ready && MppIspRunning(d, &fps) && fps > 0 && InterfaceMatches(devIntf, PtzMipiReceiverInterface(d));
        lock.lock();
        if (!ready) {
          // Nothing to capture: look again shortly.
          flowing = false;
          // Clearing flowing makes the frame clock restart from the current time once frames
          // resume, instead of replaying the slots missed while idle.
          MppWaitFor(cv_, lock, std::chrono::milliseconds(20), [&] { return chn_[c].stop; });
          continue;
        }
        // Period from the ISP rate, for example 25 fps gives 40,000,000 ns.
        auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / fps));
        if (!flowing) {
          next = Clock::now();
          flowing = true;
        }
        next += period;
        Clock::time_point now = Clock::now();
        // For example, with a 40 ms period, a slot at T and the clock at T+100 ms, missed is
        // 100/40+1 = 3. The next slot moves to T+120 ms and frameNo skips 3.
        if (now > next + period / 2) {
          // Late (the host was busy): the frames of the slots already passed
          // are lost, as a sensor's would be; no burst to catch up.
          auto missed = (now - next) / period + 1;
          next += missed * period;
          frameNo += static_cast<uint32_t>(missed);
        }
        // A true result means stop was set during the wait, and the thread ends.
        if (MppWaitUntil(cv_, lock, next, [&] { return chn_[c].stop; })) return;
        // The attributes are copied under the lock and the frame is built without it, so a
        // SetChnAttr call shows from the next frame on.
        attr = chn_[c].attr;
        userPic = chn_[c].userPicOn && chn_[c].userPicSet;
        pic = chn_[c].userPic;
      }
      // Each dimension takes the destination size when it is non-zero and falls back to the
      // capture size otherwise. For example, dest 0x0 with capture 1920x1080 gives 1920x1080.
      uint32_t w = attr.destSize.width ? attr.destSize.width : attr.capRect.width;
      uint32_t h = attr.destSize.height ? attr.destSize.height : attr.capRect.height;
      MppFramePtr frame = MppNewFrame(w, h);
      // When no frame can be had, the slot counts as dropped and still advances frameNo, so
      // timeRef shows the gap.
      if (!frame) {
        std::lock_guard<std::mutex> lock(lock_);
        chn_[c].stats.dropped++;
        frameNo++;
        continue;
      }
      MppVideoFrame& v = frame->info.frame;
      // The user picture is used only when it has been set and enabled. Background mode fills a
      // colour. Picture mode scales the given frame when it has a virtual address. Otherwise the
      // test picture is drawn, and only that picture is mirrored or flipped.
      if (userPic && pic.mode == VI_USERPIC_MODE_BGC) {
        MppPictureFill(&v, pic.bgColor);
      } else if (userPic && pic.frame.frame.virAddr[0] != nullptr) {
        MppScaleFrame(pic.frame.frame, MppRect{0, 0, pic.frame.frame.width, pic.frame.frame.height}, &v);
      } else {
        MppPictureDraw(&v, d, frameNo);
        if (attr.mirror || attr.flip) MppPictureMirrorFlip(&v, attr.mirror != 0, attr.flip != 0);
      }
      MppChn src{MPP_MOD_VI, d, c};
      // Regions are drawn onto every frame whatever its source.
      MppRgnApply(src, &v);
      v.pts = MppNowPts();
      // Two timeRef steps per frame slot, so frameNo 5 gives 10. Lost slots leave gaps.
      v.timeRef = frameNo * 2;
      // privateData carries the device index of the frame.
      v.privateData = static_cast<uint32_t>(d);
      frame->info.modId = MPP_MOD_VI;
      frameNo++;
      {
        std::lock_guard<std::mutex> lock(lock_);
        // Counted before the frame is sent along the bindings.
        chn_[c].stats.frames++;
      }
      MppSendFrame(src, frame);
    }
  }
};

ViModule& Vi() {
  static ViModule* m = new ViModule;  // never destroyed: source threads may outlive static destructors
  return *m;
}
// Constructing this during static initialisation registers the VI module.
struct RegisterVi {
  RegisterVi() { Vi(); }
} g_registerVi;

bool ValidDev(int32_t dev) { return dev >= 0 && dev < VI_MAX_DEV; }
bool ValidChn(int32_t chn) { return chn >= 0 && chn < VI_MAX_CHN; }

}  // namespace

// A copy of the channel's counters; an invalid channel gives zeros.
MppViStats MppViChnStats(int chn) {
  if (!ValidChn(chn)) return MppViStats{};
  std::lock_guard<std::mutex> lock(Vi().lock_);
  return Vi().chn_[chn].stats;
}

extern "C" {

// Needs a ready system and is refused while the device is enabled. The trace logs zeros and -1
// when attr is null.
int32_t HI_MPI_VI_SetDevAttr(int32_t dev, const ViDevAttr* attr) {
  MppCallTrace t("HI_MPI_VI_SetDevAttr", "dev=%d intf=%d rect=(%d,%d,%u,%u) bas=%ux%u", dev, attr ? attr->intfMode : -1,
                 attr ? attr->devRect.x : 0, attr ? attr->devRect.y : 0, attr ? attr->devRect.width : 0,
                 attr ? attr->devRect.height : 0, attr ? attr->basSize.width : 0, attr ? attr->basSize.height : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(ViErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  if (!MppSystemReady()) return t.Done(ViErr(MPP_EC_SYS_NOTREADY));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  ViDev& d = Vi().dev_[dev];
  if (d.enabled) return t.Done(ViErr(MPP_EC_NOT_PERM));
  d.attr = *attr;
  d.attrSet = true;
  return t.Done(0);
}

// Fails with NOT_CONFIG until SetDevAttr has succeeded.
int32_t HI_MPI_VI_GetDevAttr(int32_t dev, ViDevAttr* attr) {
  MppCallTrace t("HI_MPI_VI_GetDevAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(ViErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  if (!Vi().dev_[dev].attrSet) return t.Done(ViErr(MPP_EC_NOT_CONFIG));
  *attr = Vi().dev_[dev].attr;
  return t.Done(0);
}

// Needs the device attributes to be set and the device to be disabled.
int32_t HI_MPI_VI_SetWDRAttr(int32_t dev, const ViWdrAttr* attr) {
  MppCallTrace t("HI_MPI_VI_SetWDRAttr", "dev=%d wdr=%d compress=%d", dev, attr ? attr->wdrMode : -1,
                 attr ? attr->compress : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(ViErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  ViDev& d = Vi().dev_[dev];
  if (!d.attrSet) return t.Done(ViErr(MPP_EC_NOT_CONFIG));
  if (d.enabled) return t.Done(ViErr(MPP_EC_NOT_PERM));
  d.wdr = *attr;
  return t.Done(0);
}

// Needs only the device attributes; enabling twice succeeds.
int32_t HI_MPI_VI_EnableDev(int32_t dev) {
  MppCallTrace t("HI_MPI_VI_EnableDev", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(ViErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  ViDev& d = Vi().dev_[dev];
  if (!d.attrSet) return t.Done(ViErr(MPP_EC_NOT_CONFIG));
  d.enabled = true;
  return t.Done(0);
}

// Leaves its channels' source threads running. They see the device disabled and idle until it is
// enabled again.
int32_t HI_MPI_VI_DisableDev(int32_t dev) {
  MppCallTrace t("HI_MPI_VI_DisableDev", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(ViErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  Vi().dev_[dev].enabled = false;
  return t.Done(0);
}

// Accepts only 4:2:0, a non-empty capture rectangle and destination sizes up to 4096, where 0
// means the capture size.
int32_t HI_MPI_VI_SetChnAttr(int32_t chn, const ViChnAttr* attr) {
  MppCallTrace t("HI_MPI_VI_SetChnAttr", "chn=%d cap=(%d,%d,%u,%u) dest=%ux%u fmt=%d mirror=%d flip=%d", chn,
                 attr ? attr->capRect.x : 0, attr ? attr->capRect.y : 0, attr ? attr->capRect.width : 0,
                 attr ? attr->capRect.height : 0, attr ? attr->destSize.width : 0, attr ? attr->destSize.height : 0,
                 attr ? attr->pixFormat : -1, attr ? attr->mirror : 0, attr ? attr->flip : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  if (!MppSystemReady()) return t.Done(ViErr(MPP_EC_SYS_NOTREADY));
  if (attr->pixFormat != MPP_PIXEL_YUV_SP420 || attr->capRect.width == 0 || attr->capRect.height == 0 ||
      attr->destSize.width > 4096 || attr->destSize.height > 4096) {
    return t.Done(ViErr(MPP_EC_ILLEGAL_PARAM));
  }
  std::lock_guard<std::mutex> lock(Vi().lock_);
  // Mirror and flip may change on a running channel; the rest takes effect
  // with the next frame as well.
  Vi().chn_[chn].attr = *attr;
  Vi().chn_[chn].attrSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VI_GetChnAttr(int32_t chn, ViChnAttr* attr) {
  MppCallTrace t("HI_MPI_VI_GetChnAttr", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  if (!Vi().chn_[chn].attrSet) return t.Done(ViErr(MPP_EC_NOT_CONFIG));
  *attr = Vi().chn_[chn].attr;
  return t.Done(0);
}

// The flag is set under the lock and the source is started after it is released, since StartSource
// takes the lock itself.
int32_t HI_MPI_VI_EnableChn(int32_t chn) {
  MppCallTrace t("HI_MPI_VI_EnableChn", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  {
    std::lock_guard<std::mutex> lock(Vi().lock_);
    ViChn& c = Vi().chn_[chn];
    if (!c.attrSet) return t.Done(ViErr(MPP_EC_NOT_CONFIG));
    c.enabled = true;
  }
  Vi().StartSource(chn);
  return t.Done(0);
}

// The thread is stopped and joined before enabled is cleared. A later EnableChn starts a fresh
// source.
int32_t HI_MPI_VI_DisableChn(int32_t chn) {
  MppCallTrace t("HI_MPI_VI_DisableChn", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  Vi().StopSource(chn);
  std::lock_guard<std::mutex> lock(Vi().lock_);
  Vi().chn_[chn].enabled = false;
  return t.Done(0);
}

int32_t HI_MPI_VI_SetRotate(int32_t chn, int32_t rotate) {
  MppCallTrace t("HI_MPI_VI_SetRotate", "chn=%d rotate=%d", chn, rotate);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  // Only the values 0 to 3 are accepted.
  if (rotate < 0 || rotate > 3) return t.Done(ViErr(MPP_EC_ILLEGAL_PARAM));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  Vi().chn_[chn].rotate = rotate;
  return t.Done(0);
}

// Only background-colour and picture modes are accepted. Setting the picture does not turn it on.
int32_t HI_MPI_VI_SetUserPic(int32_t chn, const ViUserPic* pic) {
  MppCallTrace t("HI_MPI_VI_SetUserPic", "chn=%d pub=%d mode=%d color=%#x", chn, pic ? pic->pub : 0,
                 pic ? pic->mode : -1, pic ? pic->bgColor : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  if (!pic) return t.Done(ViErr(MPP_EC_NULL_PTR));
  if (pic->mode != VI_USERPIC_MODE_BGC && pic->mode != VI_USERPIC_MODE_PIC) return t.Done(ViErr(MPP_EC_ILLEGAL_PARAM));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  ViChn& c = Vi().chn_[chn];
  c.userPic = *pic;
  c.userPicSet = true;
  return t.Done(0);
}

// Fails with NOT_CONFIG until a picture has been set.
int32_t HI_MPI_VI_EnableUserPic(int32_t chn) {
  MppCallTrace t("HI_MPI_VI_EnableUserPic", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  ViChn& c = Vi().chn_[chn];
  if (!c.userPicSet) return t.Done(ViErr(MPP_EC_NOT_CONFIG));
  c.userPicOn = true;
  return t.Done(0);
}

// Keeps the stored picture, so it can be enabled again without setting it anew.
int32_t HI_MPI_VI_DisableUserPic(int32_t chn) {
  MppCallTrace t("HI_MPI_VI_DisableUserPic", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  Vi().chn_[chn].userPicOn = false;
  return t.Done(0);
}

int32_t HI_MPI_VI_SetLDCAttr(int32_t chn, const ViLdcAttr* attr) {
  MppCallTrace t("HI_MPI_VI_SetLDCAttr", "chn=%d enable=%d view=%d ratio=%d", chn, attr ? attr->enable : 0,
                 attr ? attr->viewType : 0, attr ? attr->ratio : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  // The ratio must lie in 0 to 511.
  if (attr->ratio < 0 || attr->ratio > 511) return t.Done(ViErr(MPP_EC_ILLEGAL_PARAM));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  Vi().chn_[chn].ldc = *attr;
  Vi().chn_[chn].ldcSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VI_GetLDCAttr(int32_t chn, ViLdcAttr* attr) {
  MppCallTrace t("HI_MPI_VI_GetLDCAttr", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidChn(chn)) return t.Done(ViErr(MPP_EC_INVALID_CHNID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  *attr = Vi().chn_[chn].ldc;  // zero (correction off) until set
  return t.Done(0);
}

int32_t HI_MPI_VI_SetCSCAttr(int32_t dev, const ViCscAttr* attr) {
  MppCallTrace t("HI_MPI_VI_SetCSCAttr", "dev=%d matrix=%d luma=%u contrast=%u hue=%u satu=%u", dev,
                 attr ? attr->matrix : -1, attr ? attr->luma : 0, attr ? attr->contrast : 0, attr ? attr->hue : 0,
                 attr ? attr->satu : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(ViErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  // Only the four levels are range-checked, each to 0 to 100.
  if (attr->luma > 100 || attr->contrast > 100 || attr->hue > 100 || attr->satu > 100) {
    return t.Done(ViErr(MPP_EC_ILLEGAL_PARAM));
  }
  std::lock_guard<std::mutex> lock(Vi().lock_);
  Vi().dev_[dev].csc = *attr;
  return t.Done(0);
}

int32_t HI_MPI_VI_GetCSCAttr(int32_t dev, ViCscAttr* attr) {
  MppCallTrace t("HI_MPI_VI_GetCSCAttr", "dev=%d", dev);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidDev(dev)) return t.Done(ViErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(ViErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vi().lock_);
  *attr = Vi().dev_[dev].csc;
  return t.Done(0);
}

}  // extern "C"
