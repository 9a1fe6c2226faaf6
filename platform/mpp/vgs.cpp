// Scaling engine of the stand-in: open jobs and their tasks, run at the
// job's end as plane copies (equal sizes) or the graph's scaler (4:2:0).
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_vgs.h"

namespace {

// Folds a VGS error code into the platform's error value with MPP_ERR, so every failure from this
// engine carries the VGS module id.
int32_t VgsErr(int code) { return MPP_ERR(MPP_MOD_VGS, code); }

// Rows of a frame's chroma plane, 0 for a format without one; -1 for a
// format the engine does not know.
int ChromaRows(const MppVideoFrame& f) {
  switch (f.pixelFormat) {
    case MPP_PIXEL_YUV_SP422: return static_cast<int>(f.height);
    // Odd heights round up, so a 1081-row frame has 541 chroma rows.
    case MPP_PIXEL_YUV_SP420: return static_cast<int>((f.height + 1) / 2);
    case MPP_PIXEL_YUV_400: return 0;
    default: return -1;
  }
}

// The frame with its virtual addresses found from its physical ones; false
// when a plane lies outside known memory.
bool Resolve(const MppVideoFrame& in, int chromaRows, MppVideoFrame* out) {
  *out = in;
  // The luma span is stride times height. The chroma plane is only looked up when the format has
  // one, so a 4:0:0 frame resolves with a null second address and still succeeds.
  out->virAddr[0] = MppResolvePhys(in.phyAddr[0], in.stride[0] * in.height);
  out->virAddr[1] = chromaRows > 0 ? MppResolvePhys(in.phyAddr[1], in.stride[1] * chromaRows) : nullptr;
  return out->virAddr[0] != nullptr && (chromaRows == 0 || out->virAddr[1] != nullptr);
}

// Copies only `width` bytes of each row and leaves the stride padding of the destination
// untouched. RunTask has already checked that both strides are at least the width.
void CopyPlane(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, uint32_t width, int rows) {
  for (int r = 0; r < rows; ++r) memcpy(dst + r * dstStride, src + r * srcStride, width);
}

// Runs one task. The input and output formats must match and be known. Equal sizes become a plain
// copy of each plane. A size change is allowed only for 4:2:0, so a 4:2:2 or 4:0:0 task of
// differing sizes fails with NOT_SUPPORT.
int32_t RunTask(const VgsTaskAttr& task) {
  const MppVideoFrame& a = task.imgIn.frame;
  const MppVideoFrame& b = task.imgOut.frame;
  const int rows = ChromaRows(a);
  if (rows < 0 || a.pixelFormat != b.pixelFormat) return VgsErr(MPP_EC_NOT_SUPPORT);
  if (a.width == 0 || a.height == 0 || b.width == 0 || b.height == 0 || a.stride[0] < a.width ||
      b.stride[0] < b.width || (rows > 0 && (a.stride[1] < a.width || b.stride[1] < b.width))) {
    return VgsErr(MPP_EC_ILLEGAL_PARAM);
  }
  MppVideoFrame src, dst;
  // The output plane sizes are resolved with the output frame's own chroma rows, because its
  // height may differ from the input's.
  if (!Resolve(a, rows, &src) || !Resolve(b, ChromaRows(b), &dst)) return VgsErr(MPP_EC_ILLEGAL_PARAM);
  if (a.width == b.width && a.height == b.height) {
    CopyPlane(static_cast<uint8_t*>(src.virAddr[0]), src.stride[0], static_cast<uint8_t*>(dst.virAddr[0]),
              dst.stride[0], a.width, static_cast<int>(a.height));
    if (rows > 0) {
      CopyPlane(static_cast<uint8_t*>(src.virAddr[1]), src.stride[1], static_cast<uint8_t*>(dst.virAddr[1]),
                dst.stride[1], a.width, rows);
    }
    return 0;
  }
  if (a.pixelFormat != MPP_PIXEL_YUV_SP420) return VgsErr(MPP_EC_NOT_SUPPORT);
  // The whole input picture is scaled into the whole output frame, with no cropping.
  MppScaleFrame(src, MppRect{0, 0, a.width, a.height}, &dst);
  return 0;
}

// Holds the open jobs by handle. At system exit, every open job is dropped without running its
// tasks.
class VgsModule : public MppModule {
 public:
  VgsModule() { MppRegisterModule(MPP_MOD_VGS, this); }
  void OnSystemExit() override {
    std::lock_guard<std::mutex> lock(lock_);
    jobs_.clear();
  }
  std::mutex lock_;
  std::map<VgsHandle, std::vector<VgsTaskAttr>> jobs_;
  // The first handle BeginJob tries next. It stays within 31 bits.
  VgsHandle next_ = 0;
};

// Created once and never destroyed. g_registerVgs creates it during static initialisation, so the
// module is registered before any call arrives.
VgsModule& Vgs() {
  static VgsModule* m = new VgsModule;
  return *m;
}
struct RegisterVgs {
  RegisterVgs() { Vgs(); }
} g_registerVgs;

}  // namespace

extern "C" {

// Picks the lowest free handle at or after next_, wrapping within 31 bits. For example, with next_
// at 0x7fffffff and that handle free, the job gets 0x7fffffff and next_ wraps to 0. The job limit
// is checked first, so the search always finds a free handle.
int32_t HI_MPI_VGS_BeginJob(VgsHandle* handle) {
  MppCallTrace t("HI_MPI_VGS_BeginJob", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!handle) return t.Done(VgsErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vgs().lock_);
  if (Vgs().jobs_.size() >= VGS_MAX_JOBS) return t.Done(VgsErr(MPP_EC_BUSY));
  VgsHandle h = Vgs().next_;
  while (Vgs().jobs_.count(h)) h = (h + 1) & 0x7fffffff;
  Vgs().next_ = (h + 1) & 0x7fffffff;
  // operator[] creates the job's empty task list.
  Vgs().jobs_[h];
  *handle = h;
  return t.Done(0);
}

int32_t HI_MPI_VGS_AddScaleTask(VgsHandle handle, const VgsTaskAttr* task) {
  MppCallTrace t("HI_MPI_VGS_AddScaleTask", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!task) return t.Done(VgsErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Vgs().lock_);
  auto it = Vgs().jobs_.find(handle);
  if (it == Vgs().jobs_.end()) return t.Done(VgsErr(MPP_EC_UNEXIST));
  if (it->second.size() >= VGS_MAX_TASKS_PER_JOB) return t.Done(VgsErr(MPP_EC_NOBUF));
  // The task is copied. Its frames' physical addresses are only resolved when the job ends.
  it->second.push_back(*task);
  return t.Done(0);
}

int32_t HI_MPI_VGS_EndJob(VgsHandle handle) {
  MppCallTrace t("HI_MPI_VGS_EndJob", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  std::vector<VgsTaskAttr> tasks;
  {
    std::lock_guard<std::mutex> lock(Vgs().lock_);
    auto it = Vgs().jobs_.find(handle);
    if (it == Vgs().jobs_.end()) return t.Done(VgsErr(MPP_EC_UNEXIST));
    // The tasks are taken out and the job erased under the lock, then run without it. The handle
    // is therefore free again even if a task fails.
    tasks.swap(it->second);
    Vgs().jobs_.erase(it);
  }
  for (const VgsTaskAttr& task : tasks) {
    // Stops at the first failing task. Earlier tasks have already written their output, and later
    // ones never run.
    if (int32_t rc = RunTask(task)) return t.Done(rc);
  }
  return t.Done(0);
}

int32_t HI_MPI_VGS_CancelJob(VgsHandle handle) {
  MppCallTrace t("HI_MPI_VGS_CancelJob", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(Vgs().lock_);
  // Discards the job and its tasks without running them. An unknown handle gives UNEXIST.
  return t.Done(Vgs().jobs_.erase(handle) ? 0 : VgsErr(MPP_EC_UNEXIST));
}

}  // extern "C"
