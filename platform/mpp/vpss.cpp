// Video processing of the stand-in.  A frame bound to (VPSS, group, 0) is
// cropped by the group, then made into each enabled channel's picture on the
// producer's thread: physical channels scale the group's picture to their
// size (user mode) or keep it (auto mode); extended channels scale their
// source channel's picture.  A channel's picture that needs no change and
// gets no region is the same frame, not a copy; channels that make the same
// plain picture (size and crop of one source, no mirror, flip or region)
// share one.  Each picture goes to the
// channel's bindings (each bound encoder at its own size, made once per
// size: MppSendFrame) and, with a depth, to its queue for GetChnFrame.  A
// channel asking for semi-planar 4:2:2 gets its picture as that format
// (each chroma line of the 4:2:0 picture twice).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <list>
#include <mutex>
#include <set>

#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_sim.h"
#include "platform/mpp/mpp_vpss.h"

namespace {

// Simulates a video processing stage: a frame delivered to a started group is cropped, then
// scaled, mirrored or flipped and given regions for each enabled channel, and the result is queued
// for GetChnFrame and sent on with MppSendFrame. The C entry points change Grp and Chn state under
// the single lock_. OnFrame copies that state into ChnJob records under the same lock and builds
// pictures outside it, so a slow scale never blocks a configuration call. A generation stamp taken
// with each job lets Queue refuse a picture made under a setting that has since changed. Frames
// taken out of queues or held lists are released only after the lock is dropped, and cv_ wakes
// GetChnFrame waiters when a queue grows or a channel or group goes away.
int32_t VpssErr(int code) { return MPP_ERR(MPP_MOD_VPSS, code); }

// Per-channel state, guarded by VpssModule::lock_. The *Set flags tell a given attribute from its
// zeroed default: OnFrame falls back to auto mode and 4:2:0 when modeSet is false, and EnableChn
// refuses an extended channel without extSet.
struct Chn {
  bool enabled = false;
  bool attrSet = false;
  VpssChnAttr attr{};
  bool modeSet = false;
  VpssChnMode mode{};
  bool extSet = false;
  VpssExtChnAttr ext{};
  VpssCropInfo crop{};
  // Longest queue allowed, 0 to 8. At 0, Queue never stores a picture; pictures still reach the
  // channel's bindings.
  uint32_t depth = 0;
  std::deque<MppFramePtr> queue;
  // A frame stays here, and so stays alive, until ReleaseChnFrame finds it by its physical
  // address. DisableChn leaves this list alone.
  std::list<MppFramePtr> held;  // handed out by GetChnFrame
  // Counts on through dropped frames and is not reset by a new frame rate, so KeepFrame's pattern
  // continues from where it was.
  uint64_t frameIn = 0;         // frames offered, for frame-rate control
  // Changed by every enable, disable and new mode or extended attributes:
  // a picture made under an older setting is not queued.
  uint64_t generation = 0;
};

// CreateGrp, DestroyGrp and OnSystemExit reset a group to these defaults; OnFrame works on a group
// only while it is both created and started.
struct Grp {
  bool created = false;
  bool started = false;
  VpssGrpAttr attr{};
  VpssCropInfo crop{};
  Chn chn[VPSS_MAX_CHN];
};

// A snapshot of what one channel needs to make its picture.
struct ChnJob {
  int chn;
  uint64_t generation;
  bool ext;
  // Read only for extended jobs; physical jobs leave it 0.
  int srcChn;
  // Zero takes the size of the cropped source rectangle, so a channel crop with no user size gives
  // a smaller picture.
  uint32_t width, height;
  int32_t srcFps, dstFps;
  int32_t pixFormat;
  // Always false for extended jobs, since each job starts zeroed.
  bool mirror, flip;
  VpssCropInfo crop;
};

// Keeps frame n when floor((n+1)*dst/src) steps past floor(n*dst/src). For src 30 and dst 10, n=0
// gives 0>0 (drop), n=1 gives 0>0 (drop), n=2 gives 1>0 (keep): one frame in three. A zero or
// negative rate, or dst at least src, keeps every frame.
bool KeepFrame(uint64_t n, int32_t src, int32_t dst) {
  if (src <= 0 || dst <= 0 || dst >= src) return true;
  return (n + 1) * dst / src > n * dst / src;
}

// Ratio coordinates are thousandths of the frame: x=250 on a 1920-wide frame gives
// 250*1920/1000=480. The 64-bit products keep large ratios from overflowing before the division.
MppRect CropRect(const VpssCropInfo& c, uint32_t w, uint32_t h) {
  MppRect r{0, 0, w, h};
  if (!c.enable) return r;
  if (c.coordinate == VPSS_CROP_RATIO_COOR) {
    r.x = static_cast<int32_t>(static_cast<uint64_t>(c.rect.x) * w / 1000);
    r.y = static_cast<int32_t>(static_cast<uint64_t>(c.rect.y) * h / 1000);
    r.width = static_cast<uint32_t>(static_cast<uint64_t>(c.rect.width) * w / 1000);
    r.height = static_cast<uint32_t>(static_cast<uint64_t>(c.rect.height) * h / 1000);
  } else {
    r = c.rect;
  }
  // Clamps the rectangle into the frame. For x=1900 and width 100 on a 1920-wide frame, the width
  // is cut to 1920-1900=20.
  r.x = std::max(0, std::min<int32_t>(r.x, static_cast<int32_t>(w)));
  r.y = std::max(0, std::min<int32_t>(r.y, static_cast<int32_t>(h)));
  r.width = std::min(r.width, w - r.x);
  r.height = std::min(r.height, h - r.y);
  return r;
}

class VpssModule : public MppModule {
 public:
  // Registers this object under MPP_MOD_VPSS.
  VpssModule() { MppRegisterModule(MPP_MOD_VPSS, this); }

  void OnSystemExit() override {
    // Queued frames are copied and held frames moved here; the list is destroyed at return, after
    // the lock is gone.
    std::list<MppFramePtr> drop;  // released outside the lock
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (Grp& g : grp_) {
        for (Chn& c : g.chn) {
          for (auto& f : c.queue) drop.push_back(f);
          drop.splice(drop.end(), c.held);
        }
        g = Grp{};
      }
      compressed_.clear();
    }
    // Waiters in GetChnFrame wake, see the group no longer created and return MPP_EC_NOT_PERM.
    cv_.notify_all();
  }

  // Only dst.devId is read: it picks the group, and the channel part of the binding is ignored.
  void OnFrame(const MppChn& dst, const MppFramePtr& in) override {
    const int g = dst.devId;
    if (g < 0 || g >= VPSS_MAX_GRP || !in) return;
    std::vector<ChnJob> jobs;
    VpssCropInfo grpCrop;
    {
      std::lock_guard<std::mutex> lock(lock_);
      Grp& grp = grp_[g];
      // Frames for a group that is not created or not started are dropped before any channel
      // counts them.
      if (!grp.created || !grp.started) return;
      grpCrop = grp.crop;
      for (int c = 0; c < VPSS_MAX_CHN; ++c) {
        Chn& ch = grp.chn[c];
        if (!ch.enabled) continue;
        ChnJob j{};
        j.chn = c;
        j.generation = ch.generation;
        j.ext = c >= VPSS_MAX_PHY_CHN;
        j.crop = ch.crop;
        if (j.ext) {
          j.srcChn = ch.ext.srcChn;
          j.width = ch.ext.width;
          j.height = ch.ext.height;
          j.srcFps = ch.ext.srcFrameRate;
          j.dstFps = ch.ext.dstFrameRate;
          j.pixFormat = ch.ext.pixFormat;
        } else {
          bool user = ch.modeSet && ch.mode.mode == VPSS_CHN_MODE_USER;
          j.width = user ? ch.mode.width : 0;  // 0: the group's picture size
          j.height = user ? ch.mode.height : 0;
          j.srcFps = ch.attr.srcFrameRate;
          j.dstFps = ch.attr.dstFrameRate;
          j.pixFormat = ch.modeSet ? ch.mode.pixFormat : MPP_PIXEL_YUV_SP420;
          j.mirror = ch.attr.mirror != 0;
          j.flip = ch.attr.flip != 0;
        }
        // Runs under the lock because frameIn is shared state. A channel skipped here makes no
        // picture, so an extended channel fed from it also gets nothing for this frame.
        if (!KeepFrame(ch.frameIn++, j.srcFps, j.dstFps)) continue;
        jobs.push_back(j);
      }
    }
    const MppVideoFrame& src = in->info.frame;
    MppRect grpRect = CropRect(grpCrop, src.width, src.height);
    // When the group crop covers the whole frame, the input frame itself serves as the group's
    // picture. If the crop cannot be made, every channel loses this frame.
    bool grpWhole = grpRect.x == 0 && grpRect.y == 0 && grpRect.width == src.width && grpRect.height == src.height;
    MppFramePtr group = in;
    if (!grpWhole) group = Scaled(in, grpRect, grpRect.width, grpRect.height);
    if (!group) return;

    MppFramePtr outs[VPSS_MAX_CHN];
    // Plain scaled pictures (no mirror, flip or region) made for this frame:
    // channels that ask for the same one share it.
    struct Plain {
      const MppFrame* base;
      MppRect rect;
      uint32_t w, h;
      MppFramePtr out;
    } plain[VPSS_MAX_CHN];
    size_t nPlain = 0;
    for (int pass = 0; pass < 2; ++pass) {  // physical channels first: extended ones read them
      for (const ChnJob& j : jobs) {
        if (j.ext != (pass == 1)) continue;
        MppFramePtr base = group;
        if (j.ext) {
          // An extended channel whose source made no picture this frame is skipped. The source may
          // be disabled, dropped by its own frame rate, or failed to scale.
          if (j.srcChn < 0 || j.srcChn >= VPSS_MAX_PHY_CHN || !outs[j.srcChn]) continue;
          base = outs[j.srcChn];
        }
        const MppVideoFrame& b = base->info.frame;
        MppRect rect = CropRect(j.crop, b.width, b.height);
        uint32_t w = j.width ? j.width : rect.width;
        uint32_t h = j.height ? j.height : rect.height;
        MppChn me{MPP_MOD_VPSS, g, j.chn};
        // MppRgnAttached is asked for each frame, so attaching or removing a region changes this
        // channel's path from the next frame on.
        const bool plainPicture = !j.mirror && !j.flip && !MppRgnAttached(me);
        // Passing base through unchanged requires a plain picture: mirroring or a region would
        // otherwise write into the group's picture or another channel's picture.
        bool same = rect.x == 0 && rect.y == 0 && rect.width == b.width && rect.height == b.height &&
                    w == b.width && h == b.height && plainPicture;
        MppFramePtr out;
        if (same) {
          out = base;
        } else if (plainPicture) {
          // Shared pictures are matched on the identity of their base frame plus an equal rect and
          // size. For example, two channels that both want 640x360 of the whole group picture get
          // one scale.
          size_t i = 0;
          while (i < nPlain && !(plain[i].base == base.get() && plain[i].rect.x == rect.x && plain[i].rect.y == rect.y &&
                                 plain[i].rect.width == rect.width && plain[i].rect.height == rect.height &&
                                 plain[i].w == w && plain[i].h == h)) {
            ++i;
          }
          // A failed scale is stored as null, so later channels matching it skip too, without
          // trying again.
          if (i == nPlain) plain[nPlain++] = Plain{base.get(), rect, w, h, Scaled(base, rect, w, h)};
          out = plain[i].out;
          same = true;  // nothing more to apply
        } else {
          out = Scaled(base, rect, w, h);
        }
        if (!out) continue;
        // Only a picture this channel owns alone is changed in place.
        if (!same) {
          if (j.mirror || j.flip) MppPictureMirrorFlip(&out->info.frame, j.mirror, j.flip);
          MppRgnApply(me, &out->info.frame);
        }
        outs[j.chn] = out;
      }
    }
    // Conversion to 4:2:2 happens only after every picture is built. Extended channels have
    // therefore read their source's 4:2:0 picture, even when the source itself asks for 4:2:2.
    for (const ChnJob& j : jobs) {
      if (!outs[j.chn]) continue;
      MppFramePtr out = j.pixFormat == MPP_PIXEL_YUV_SP422 ? To422(outs[j.chn]) : outs[j.chn];
      if (!out) continue;
      // Queue checks the channel again under the lock, because settings may have changed while
      // pictures were built. MppSendFrame is called whether or not the picture was queued.
      Queue(g, j.chn, j.generation, out);
      MppSendFrame(MppChn{MPP_MOD_VPSS, g, j.chn}, out);
    }
  }

  // Public because the C functions reach it through Vpss(). It guards grp_, compressed_ and
  // generations_.
  std::mutex lock_;
  // Notified by Queue, DisableChn, DestroyGrp and OnSystemExit.
  std::condition_variable cv_;
  Grp grp_[VPSS_MAX_GRP];
  // Changes only the copy that GetChnFrame hands out; the stored frame keeps its own compressMode.
  std::set<std::pair<int, int>> compressed_;  // channels whose frames are marked compressed
  // Each stamp comes from ++generations_. A channel reset to generation 0 by CreateGrp must be
  // enabled again, which takes a fresh stamp, so no job taken before the group was destroyed can
  // match it.
  uint64_t generations_ = 0;                  // never repeats, across groups made again

 private:
  // The 4:2:2 picture of a 4:2:0 frame: luma as it is, each chroma line twice.
  static MppFramePtr To422(const MppFramePtr& in) {
    const MppVideoFrame& a = in->info.frame;
    MppFramePtr out = MppNewFrame(a.width, a.height, MPP_PIXEL_YUV_SP422);
    if (!out) return nullptr;
    MppVideoFrame& b = out->info.frame;
    for (uint32_t y = 0; y < a.height; ++y) {
      memcpy(static_cast<uint8_t*>(b.virAddr[0]) + y * b.stride[0],
             static_cast<const uint8_t*>(a.virAddr[0]) + y * a.stride[0], a.width);
      // In 4:2:0, chroma row y/2 is an interleaved line as wide as the picture. Here rows 0 and 1
      // both copy row 0 and rows 2 and 3 copy row 1, so a 1080-line picture gets 1080 chroma lines
      // from 540.
      memcpy(static_cast<uint8_t*>(b.virAddr[1]) + y * b.stride[1],
             static_cast<const uint8_t*>(a.virAddr[1]) + (y / 2) * a.stride[1], a.width);
    }
    // The new frame is built from nothing, so timing and private data are copied over by hand.
    b.pts = a.pts;
    b.timeRef = a.timeRef;
    b.privateData = a.privateData;
    out->info.modId = MPP_MOD_VPSS;
    return out;
  }

  // Marks the scaled frame as coming from VPSS; a failed scale returns null to the caller.
  static MppFramePtr Scaled(const MppFramePtr& in, const MppRect& rect, uint32_t w, uint32_t h) {
    MppFramePtr out = MppScaledFrame(in, rect, w, h);
    if (out) out->info.modId = MPP_MOD_VPSS;
    return out;
  }

  // Before storing, checks again that the group exists, the channel is enabled, it has a depth and
  // its generation still matches the job's. With depth 2 and two frames queued, the oldest is
  // dropped to make room.
  void Queue(int g, int c, uint64_t generation, const MppFramePtr& f) {
    MppFramePtr dropped;  // released outside the lock
    {
      std::lock_guard<std::mutex> lock(lock_);
      Chn& ch = grp_[g].chn[c];
      if (!grp_[g].created || !ch.enabled || ch.depth == 0 || ch.generation != generation) return;
      if (ch.queue.size() >= ch.depth) {
        dropped = ch.queue.front();
        ch.queue.pop_front();
      }
      ch.queue.push_back(f);
    }
    // Wakes GetChnFrame waiters; a waiter on another channel just waits again.
    cv_.notify_all();
  }
};

// Made on first use and never deleted, so it outlives every other static object.
VpssModule& Vpss() {
  static VpssModule* m = new VpssModule;
  return *m;
}
// Forces Vpss() during static initialization, so the module is registered before any frame is
// delivered.
struct RegisterVpss {
  RegisterVpss() { Vpss(); }
} g_registerVpss;

bool ValidGrp(int32_t grp) { return grp >= 0 && grp < VPSS_MAX_GRP; }
bool ValidChn(int32_t chn) { return chn >= 0 && chn < VPSS_MAX_CHN; }

// Common checks of a channel call; on success the group exists and the
// caller holds the lock.
#define CHECK_GRP_CHN(t, grp, chn)                                                \
  if (!ValidGrp(grp)) return t.Done(VpssErr(MPP_EC_INVALID_DEVID));               \
  if (!ValidChn(chn)) return t.Done(VpssErr(MPP_EC_INVALID_CHNID));               \
  std::unique_lock<std::mutex> lock(Vpss().lock_);                                \
  if (!Vpss().grp_[grp].created) return t.Done(VpssErr(MPP_EC_UNEXIST));          \
  Chn& ch = Vpss().grp_[grp].chn[chn];                                            \
  (void)ch

}  // namespace

extern "C" {

// Accepts only 4:2:0 with a maximum size from 1 to 4096 on each side. Creating an existing group
// fails without resetting it; a new group starts stopped, with every channel disabled.
int32_t HI_MPI_VPSS_CreateGrp(int32_t grp, const VpssGrpAttr* attr) {
  MppCallTrace t("HI_MPI_VPSS_CreateGrp", "grp=%d max=%ux%u fmt=%d", grp, attr ? attr->maxWidth : 0,
                 attr ? attr->maxHeight : 0, attr ? attr->pixFormat : -1);
  // A nonzero injected code is returned as the call's result before any check.
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidGrp(grp)) return t.Done(VpssErr(MPP_EC_INVALID_DEVID));
  if (!attr) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  if (!MppSystemReady()) return t.Done(VpssErr(MPP_EC_SYS_NOTREADY));
  if (attr->pixFormat != MPP_PIXEL_YUV_SP420 || attr->maxWidth == 0 || attr->maxHeight == 0 ||
      attr->maxWidth > 4096 || attr->maxHeight > 4096) {
    return t.Done(VpssErr(MPP_EC_ILLEGAL_PARAM));
  }
  std::lock_guard<std::mutex> lock(Vpss().lock_);
  Grp& g = Vpss().grp_[grp];
  if (g.created) return t.Done(VpssErr(MPP_EC_EXIST));
  g = Grp{};
  g.created = true;
  g.attr = *attr;
  return t.Done(0);
}

// The group must be stopped first. The swapped-out Grp is destroyed when the function returns,
// which releases its queued and held frames with the lock already gone.
int32_t HI_MPI_VPSS_DestroyGrp(int32_t grp) {
  MppCallTrace t("HI_MPI_VPSS_DestroyGrp", "grp=%d", grp);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidGrp(grp)) return t.Done(VpssErr(MPP_EC_INVALID_DEVID));
  Grp old;
  {
    std::lock_guard<std::mutex> lock(Vpss().lock_);
    Grp& g = Vpss().grp_[grp];
    if (!g.created) return t.Done(VpssErr(MPP_EC_UNEXIST));
    if (g.started) return t.Done(VpssErr(MPP_EC_BUSY));
    std::swap(old, g);  // its frames are released outside the lock
  }
  // Wakes waiters so they see the group gone and return MPP_EC_NOT_PERM.
  Vpss().cv_.notify_all();
  return t.Done(0);
}

// Starting an already started group succeeds again. No channel needs to be enabled yet.
int32_t HI_MPI_VPSS_StartGrp(int32_t grp) {
  MppCallTrace t("HI_MPI_VPSS_StartGrp", "grp=%d", grp);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidGrp(grp)) return t.Done(VpssErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vpss().lock_);
  Grp& g = Vpss().grp_[grp];
  if (!g.created) return t.Done(VpssErr(MPP_EC_UNEXIST));
  g.started = true;
  return t.Done(0);
}

// Stopping only ends new processing; frames already queued can still be read.
int32_t HI_MPI_VPSS_StopGrp(int32_t grp) {
  MppCallTrace t("HI_MPI_VPSS_StopGrp", "grp=%d", grp);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidGrp(grp)) return t.Done(VpssErr(MPP_EC_INVALID_DEVID));
  std::lock_guard<std::mutex> lock(Vpss().lock_);
  Grp& g = Vpss().grp_[grp];
  if (!g.created) return t.Done(VpssErr(MPP_EC_UNEXIST));
  g.started = false;
  return t.Done(0);
}

// An absolute crop must lie inside the group's maximum size and be at least 32 on each side. Ratio
// crops and disabled crops are stored unchecked and clamped by CropRect on each frame. The change
// applies from the next OnFrame snapshot.
int32_t HI_MPI_VPSS_SetGrpCrop(int32_t grp, const VpssCropInfo* crop) {
  MppCallTrace t("HI_MPI_VPSS_SetGrpCrop", "grp=%d enable=%d coor=%d rect=(%d,%d,%u,%u)", grp,
                 crop ? crop->enable : 0, crop ? crop->coordinate : 0, crop ? crop->rect.x : 0,
                 crop ? crop->rect.y : 0, crop ? crop->rect.width : 0, crop ? crop->rect.height : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidGrp(grp)) return t.Done(VpssErr(MPP_EC_INVALID_DEVID));
  if (!crop) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vpss().lock_);
  Grp& g = Vpss().grp_[grp];
  if (!g.created) return t.Done(VpssErr(MPP_EC_UNEXIST));
  if (crop->enable && crop->coordinate == VPSS_CROP_ABS_COOR &&
      (crop->rect.x < 0 || crop->rect.y < 0 || crop->rect.width < 32 || crop->rect.height < 32 ||
       crop->rect.x + crop->rect.width > g.attr.maxWidth || crop->rect.y + crop->rect.height > g.attr.maxHeight)) {
    return t.Done(VpssErr(MPP_EC_ILLEGAL_PARAM));
  }
  g.crop = *crop;
  return t.Done(0);
}

int32_t HI_MPI_VPSS_GetGrpCrop(int32_t grp, VpssCropInfo* crop) {
  MppCallTrace t("HI_MPI_VPSS_GetGrpCrop", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!ValidGrp(grp)) return t.Done(VpssErr(MPP_EC_INVALID_DEVID));
  if (!crop) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vpss().lock_);
  if (!Vpss().grp_[grp].created) return t.Done(VpssErr(MPP_EC_UNEXIST));
  *crop = Vpss().grp_[grp].crop;
  return t.Done(0);
}

// Physical channels only. The generation is not changed, so pictures already being built still
// queue; the new rates, mirror and flip apply from the next frame.
int32_t HI_MPI_VPSS_SetChnAttr(int32_t grp, int32_t chn, const VpssChnAttr* attr) {
  MppCallTrace t("HI_MPI_VPSS_SetChnAttr", "grp=%d chn=%d fps=%d/%d mirror=%d flip=%d", grp, chn,
                 attr ? attr->srcFrameRate : 0, attr ? attr->dstFrameRate : 0, attr ? attr->mirror : 0,
                 attr ? attr->flip : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!attr) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  if (chn >= VPSS_MAX_PHY_CHN) return t.Done(VpssErr(MPP_EC_NOT_SUPPORT));
  ch.attr = *attr;
  ch.attrSet = true;
  return t.Done(0);
}

// Works on any channel; for an extended channel it returns the zeroed attribute, which OnFrame
// never reads.
int32_t HI_MPI_VPSS_GetChnAttr(int32_t grp, int32_t chn, VpssChnAttr* attr) {
  MppCallTrace t("HI_MPI_VPSS_GetChnAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!attr) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  *attr = ch.attr;
  return t.Done(0);
}

// Sizes are checked only in user mode. A new generation keeps pictures made under the old mode out
// of the queue.
int32_t HI_MPI_VPSS_SetChnMode(int32_t grp, int32_t chn, const VpssChnMode* mode) {
  MppCallTrace t("HI_MPI_VPSS_SetChnMode", "grp=%d chn=%d mode=%d size=%ux%u fmt=%d", grp, chn,
                 mode ? mode->mode : -1, mode ? mode->width : 0, mode ? mode->height : 0, mode ? mode->pixFormat : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!mode) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  if (chn >= VPSS_MAX_PHY_CHN) return t.Done(VpssErr(MPP_EC_NOT_SUPPORT));
  if (mode->mode == VPSS_CHN_MODE_USER &&
      (mode->width < 32 || mode->height < 32 || mode->width > 4096 || mode->height > 4096)) {
    return t.Done(VpssErr(MPP_EC_ILLEGAL_PARAM));
  }
  ch.mode = *mode;
  ch.generation = ++Vpss().generations_;
  ch.modeSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VPSS_GetChnMode(int32_t grp, int32_t chn, VpssChnMode* mode) {
  MppCallTrace t("HI_MPI_VPSS_GetChnMode", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!mode) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  *mode = ch.mode;
  return t.Done(0);
}

// Extended channels only. The source must be a physical channel and the size must be 32 to 4096 on
// each side.
int32_t HI_MPI_VPSS_SetExtChnAttr(int32_t grp, int32_t chn, const VpssExtChnAttr* attr) {
  MppCallTrace t("HI_MPI_VPSS_SetExtChnAttr", "grp=%d chn=%d src=%d size=%ux%u fps=%d/%d fmt=%d", grp, chn,
                 attr ? attr->srcChn : -1, attr ? attr->width : 0, attr ? attr->height : 0,
                 attr ? attr->srcFrameRate : 0, attr ? attr->dstFrameRate : 0, attr ? attr->pixFormat : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!attr) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  if (chn < VPSS_MAX_PHY_CHN) return t.Done(VpssErr(MPP_EC_NOT_SUPPORT));
  if (attr->srcChn < 0 || attr->srcChn >= VPSS_MAX_PHY_CHN || attr->width < 32 || attr->height < 32 ||
      attr->width > 4096 || attr->height > 4096) {
    return t.Done(VpssErr(MPP_EC_ILLEGAL_PARAM));
  }
  ch.ext = *attr;
  ch.generation = ++Vpss().generations_;
  ch.extSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VPSS_GetExtChnAttr(int32_t grp, int32_t chn, VpssExtChnAttr* attr) {
  MppCallTrace t("HI_MPI_VPSS_GetExtChnAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!attr) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  if (!ch.extSet) return t.Done(VpssErr(MPP_EC_NOT_CONFIG));
  *attr = ch.ext;
  return t.Done(0);
}

// Any channel, unchecked; CropRect clamps it on each frame. For an extended channel the crop is
// taken from its source channel's picture.
int32_t HI_MPI_VPSS_SetChnCrop(int32_t grp, int32_t chn, const VpssCropInfo* crop) {
  MppCallTrace t("HI_MPI_VPSS_SetChnCrop", "grp=%d chn=%d enable=%d rect=(%d,%d,%u,%u)", grp, chn,
                 crop ? crop->enable : 0, crop ? crop->rect.x : 0, crop ? crop->rect.y : 0,
                 crop ? crop->rect.width : 0, crop ? crop->rect.height : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!crop) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  ch.crop = *crop;
  return t.Done(0);
}

int32_t HI_MPI_VPSS_GetChnCrop(int32_t grp, int32_t chn, VpssCropInfo* crop) {
  MppCallTrace t("HI_MPI_VPSS_GetChnCrop", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!crop) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  *crop = ch.crop;
  return t.Done(0);
}

int32_t HI_MPI_VPSS_EnableChn(int32_t grp, int32_t chn) {
  MppCallTrace t("HI_MPI_VPSS_EnableChn", "grp=%d chn=%d", grp, chn);
  if (t.Injected()) return t.Done(t.Injected());
  CHECK_GRP_CHN(t, grp, chn);
  // An extended channel cannot run without a source and size, so it needs SetExtChnAttr first.
  if (chn >= VPSS_MAX_PHY_CHN && !ch.extSet) return t.Done(VpssErr(MPP_EC_NOT_CONFIG));
  ch.enabled = true;
  // Enabling again also takes a new stamp, dropping any picture still being built.
  ch.generation = ++Vpss().generations_;
  return t.Done(0);
}

// Empties the queue but keeps held frames, so callers can still release them. The macro's lock
// lives inside the block, so it is dropped before waiters are woken and before drop releases the
// frames.
int32_t HI_MPI_VPSS_DisableChn(int32_t grp, int32_t chn) {
  MppCallTrace t("HI_MPI_VPSS_DisableChn", "grp=%d chn=%d", grp, chn);
  if (t.Injected()) return t.Done(t.Injected());
  std::deque<MppFramePtr> drop;
  {
    CHECK_GRP_CHN(t, grp, chn);
    ch.enabled = false;
    ch.generation = ++Vpss().generations_;
    drop.swap(ch.queue);
  }
  Vpss().cv_.notify_all();
  return t.Done(0);
}

// Shrinking drops the oldest frames first: with three queued and a new depth of 1, the two oldest
// go.
int32_t HI_MPI_VPSS_SetDepth(int32_t grp, int32_t chn, uint32_t depth) {
  MppCallTrace t("HI_MPI_VPSS_SetDepth", "grp=%d chn=%d depth=%u", grp, chn, depth);
  if (t.Injected()) return t.Done(t.Injected());
  if (depth > 8) return t.Done(VpssErr(MPP_EC_ILLEGAL_PARAM));
  std::deque<MppFramePtr> drop;
  {
    CHECK_GRP_CHN(t, grp, chn);
    ch.depth = depth;
    while (ch.queue.size() > depth) {
      drop.push_back(ch.queue.front());
      ch.queue.pop_front();
    }
  }
  return t.Done(0);
}

int32_t HI_MPI_VPSS_GetDepth(int32_t grp, int32_t chn, uint32_t* depth) {
  MppCallTrace t("HI_MPI_VPSS_GetDepth", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!depth) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  *depth = ch.depth;
  return t.Done(0);
}

// Waits on the lock taken by CHECK_GRP_CHN.
int32_t HI_MPI_VPSS_GetChnFrame(int32_t grp, int32_t chn, MppVideoFrameInfo* frame, int32_t timeoutMs) {
  MppCallTrace t("HI_MPI_VPSS_GetChnFrame", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!frame) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  CHECK_GRP_CHN(t, grp, chn);
  if (!ch.enabled) return t.Done(VpssErr(MPP_EC_NOT_PERM));
  auto ready = [grp, chn] {
    Grp& g = Vpss().grp_[grp];
    return !g.created || !g.chn[chn].enabled || !g.chn[chn].queue.empty();
  };
  // A negative time-out waits with no limit. ready also ends the wait when the group is destroyed
  // or the channel disabled.
  if (timeoutMs < 0) {
    Vpss().cv_.wait(lock, ready);
  } else {
    // Frames come as fast as this build runs: an instrumented build runs
    // several times slower than the camera, so a wait for a frame is
    // stretched by the build's time scale and keeps the meaning a time-out
    // has on the camera (no frame, not a slow one).
    MppWaitFor(Vpss().cv_, lock, std::chrono::milliseconds(int64_t{timeoutMs} * PTZ_TIME_SCALE), ready);
  }
  // Read again after the wait, since the group may have been destroyed meanwhile.
  Grp& g = Vpss().grp_[grp];
  if (!g.created || !g.chn[chn].enabled) return t.Done(VpssErr(MPP_EC_NOT_PERM));
  Chn& c = g.chn[chn];
  if (c.queue.empty()) return t.Done(VpssErr(MPP_EC_BUF_EMPTY));
  MppFramePtr f = c.queue.front();
  c.queue.pop_front();
  // The frame stays alive in held until ReleaseChnFrame; the caller gets a copy of its info,
  // addresses included.
  c.held.push_back(f);
  *frame = f->info;
  if (Vpss().compressed_.count({grp, chn})) frame->frame.compressMode = 1;
  return t.Done(0);
}

// Finds the held frame with the same first-plane physical address and releases the first match. An
// unknown address gives MPP_EC_ILLEGAL_PARAM; after DestroyGrp the call returns MPP_EC_UNEXIST.
int32_t HI_MPI_VPSS_ReleaseChnFrame(int32_t grp, int32_t chn, const MppVideoFrameInfo* frame) {
  MppCallTrace t("HI_MPI_VPSS_ReleaseChnFrame", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!frame) return t.Done(VpssErr(MPP_EC_NULL_PTR));
  MppFramePtr release;  // dropped outside the lock
  {
    CHECK_GRP_CHN(t, grp, chn);
    for (auto it = ch.held.begin(); it != ch.held.end(); ++it) {
      if ((*it)->info.frame.phyAddr[0] == frame->frame.phyAddr[0]) {
        release = *it;
        ch.held.erase(it);
        break;
      }
    }
  }
  return t.Done(release ? 0 : VpssErr(MPP_EC_ILLEGAL_PARAM));
}

}  // extern "C"

// Takes any pair without a range check. The set is read only by GetChnFrame and emptied by
// OnSystemExit.
void MppVpssSimMarkCompressed(int grp, int chn, bool on) {
  std::lock_guard<std::mutex> lock(Vpss().lock_);
  if (on) {
    Vpss().compressed_.insert({grp, chn});
  } else {
    Vpss().compressed_.erase({grp, chn});
  }
}
