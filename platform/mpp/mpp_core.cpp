// System core of the media platform stand-in: call trace and failure
// injection, simulated physical memory (media memory zones, video-buffer
// pools, SoC register pages), the media system's state, time stamps and the
// bind graph.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/codec/ptz_codec.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"
#include "platform/mpp/gpio_sim.h"
#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_sys.h"

namespace {

// Microseconds on the monotonic clock; the time stamps count from it.
uint64_t MonoMicros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// ---- trace --------------------------------------------------------------------

struct Trace {
  std::mutex lock;
  std::vector<std::string> lines;
};
Trace& TheTrace() {
  static Trace* t = new Trace;  // outlives static destructors
  return *t;
}

// The in-memory list stops growing at 200000 lines, while the file keeps getting every line.
// Holding the lock across the file write keeps both in the same order.
void WriteTraceLine(const std::string& text) {
  Trace& t = TheTrace();
  std::lock_guard<std::mutex> lock(t.lock);  // the file's lines in the list's order
  if (t.lines.size() < 200000) t.lines.push_back(text);
  PtzJournalLine(PtzSimDir() + "/mpp.log", text);
}

// Output longer than 1023 characters is cut off.
std::string VFormat(const char* fmt, va_list ap) {
  char buf[1024];
  vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

// ---- failure injection ----------------------------------------------------------

struct Injection {
  std::mutex lock;
  struct Entry {
    std::string call;
    int32_t code;
    // A positive count is the number of failures still to give. Zero or a negative count keeps the
    // entry until MppClearFailures.
    int count;
  };
  std::vector<Entry> entries;
  // Counts only in-process entries: failures taken from the outside file are not counted.
  std::map<std::string, uint64_t> taken;  // failures given, by call
  // The outside file, parsed: looked at again at most every kInjectLookNs,
  // and read again only when its identity, size or time stamp changed.
  std::vector<std::pair<std::string, int32_t>> fileEntries;
  int64_t nextLookNs = 0;
  std::string root;  // the root the file was looked for under
  struct stat fileState = {};
  bool fileThere = false;
};
constexpr int64_t kInjectLookNs = 100000000;  // 100 ms
Injection& TheInjection() {
  static Injection* i = new Injection;
  return *i;
}

int64_t MonotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Treats the file as unchanged only when inode, device, size and modification time all match.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Called with inj.lock held.  Failures injected from outside:
// $PTZ_ROOT/sim/inject/mpp, one "<call> <code>" a line.
void LookAtInjectFile(Injection& inj) {
  // Looks at the file at most once per 100 ms unless the root directory changed. It re-reads only
  // when the file appeared, vanished or changed identity. Codes go through strtoul with base 0, so
  // both "0x10" and "16" give 16. Lines with fewer than two words are skipped, and words after the
  // second are ignored.
  int64_t now = MonotonicNs();
  const std::string& root = PtzRootDir();
  if (now < inj.nextLookNs && root == inj.root) return;
  inj.nextLookNs = now + kInjectLookNs;
  inj.root = root;
  std::string path = root + "/sim/inject/mpp";
  struct stat st;
  bool there = stat(path.c_str(), &st) == 0;
  if (there == inj.fileThere && (!there || SameFile(st, inj.fileState))) return;
  inj.fileThere = there;
  inj.fileState = there ? st : (struct stat){};
  inj.fileEntries.clear();
  if (!there) return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, code;
    if (words >> name >> code) {
      inj.fileEntries.emplace_back(name, static_cast<int32_t>(strtoul(code.c_str(), nullptr, 0)));
    }
  }
}

// In-process entries win, in the order they were added. The file is consulted only when none
// matches, and its entries apply on every call with no count. A return of 0 means no failure.
int32_t TakeInjected(const char* call) {
  Injection& inj = TheInjection();
  std::lock_guard<std::mutex> lock(inj.lock);
  for (auto it = inj.entries.begin(); it != inj.entries.end(); ++it) {
    if (it->call != call) continue;
    int32_t code = it->code;
    if (it->count > 0 && --it->count == 0) inj.entries.erase(it);
    inj.taken[call]++;
    return code;
  }
  LookAtInjectFile(inj);
  for (const auto& entry : inj.fileEntries) {
    if (entry.first == call) return entry.second;
  }
  return 0;
}

// ---- physical memory -------------------------------------------------------------

constexpr uint32_t kPhysBase = 0x42000000u;   // media memory starts here
// Physical addresses below this are SoC registers, resolved to zero-filled pages created on first
// touch.
constexpr uint32_t kRegisterLimit = 0x40000000u;  // below: SoC registers
constexpr uint32_t kPage = 4096;

struct PhysRegion {
  uint32_t size;
  uint8_t* data;
  bool mmz;  // allocated by HI_MPI_SYS_MmzAlloc (freed by MmzFree)
};

// Gives host buffers fake physical addresses so that code handling physical addresses can find
// their memory again. It also serves register pages below kRegisterLimit.
class PhysSpace {
 public:
  // The size is rounded up to whole pages, for example 5000 to 8192. A freed span of exactly that
  // size is reused; otherwise the address space grows from next_. A return of 0 means the space is
  // exhausted; 0 is never a real base, because bases start at 0x42000000.
  uint32_t Map(uint32_t size, uint8_t* data, bool mmz) {
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t span = (size + kPage - 1) / kPage * kPage;
    uint32_t base = 0;
    auto it = free_.find(span);
    if (it != free_.end()) {
      base = it->second;
      free_.erase(it);
    } else {
      if (static_cast<uint64_t>(next_) + span >= 0xF0000000ull) return 0;
      base = next_;
      next_ += span;
    }
    regions_[base] = {size, data, mmz};
    return base;
  }
  // Only an exact base is accepted. The span goes back to the free list, and the host memory stays
  // owned by the caller.
  void Unmap(uint32_t base) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = regions_.find(base);
    if (it == regions_.end()) return;
    uint32_t span = (it->second.size + kPage - 1) / kPage * kPage;
    regions_.erase(it);
    free_.emplace(span, base);
  }
  // Finds only regions made by MmzAlloc, and only by their exact base, so buffer-pool blocks are
  // not found here.
  bool FindMmz(uint32_t base, PhysRegion* out) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = regions_.find(base);
    if (it == regions_.end() || !it->second.mmz) return false;
    *out = it->second;
    return true;
  }
  // The region with the greatest base not above phy must hold the whole range. For example, a
  // 5000-byte region at 0x42000000 resolves phy 0x42001380 with size 8 (ending at byte 5000), but
  // not with size 9. The page padding past the size never resolves. A register range that crosses
  // a page boundary gives nullptr.
  uint8_t* Resolve(uint32_t phy, uint32_t size) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = regions_.upper_bound(phy);
    if (it != regions_.begin()) {
      --it;
      uint64_t end = static_cast<uint64_t>(it->first) + it->second.size;
      if (phy >= it->first && static_cast<uint64_t>(phy) + size <= end) return it->second.data + (phy - it->first);
    }
    if (phy < kRegisterLimit && size > 0 && (phy % kPage) + size <= kPage) {
      auto& page = registers_[phy / kPage];
      if (!page) page.reset(new uint8_t[kPage]());
      return page.get() + phy % kPage;
    }
    return nullptr;
  }
  // Scans linearly for a pointer anywhere inside a region's memory or a register page.
  bool Owns(const void* p) {
    std::lock_guard<std::mutex> lock(lock_);
    auto b = static_cast<const uint8_t*>(p);
    for (auto& r : regions_) {
      if (b >= r.second.data && b < r.second.data + r.second.size) return true;
    }
    for (auto& pg : registers_) {
      if (b >= pg.second.get() && b < pg.second.get() + kPage) return true;
    }
    return false;
  }

 private:
  std::mutex lock_;
  uint32_t next_ = kPhysBase;
  std::map<uint32_t, PhysRegion> regions_;
  // Keyed by span size, so Map's find reuses only an exact size match.
  std::multimap<uint32_t, uint32_t> free_;  // span -> base
  std::map<uint32_t, std::unique_ptr<uint8_t[]>> registers_;
};
PhysSpace& Phys() {
  static PhysSpace* p = new PhysSpace;
  return *p;
}

// ---- video buffer pools ------------------------------------------------------------

class Block : public MppBuffer {
 public:
  Block(uint32_t size, uint32_t pool) : size_(size), pool_(pool) {
    data_ = static_cast<uint8_t*>(calloc(1, size));
    phy_ = data_ ? Phys().Map(size, data_, false) : 0;
  }
  ~Block() override {
    if (phy_) Phys().Unmap(phy_);
    free(data_);
  }
  bool Ok() const { return data_ != nullptr && phy_ != 0; }
  uint32_t PhyAddr() const override { return phy_; }
  uint8_t* Data() const override { return data_; }
  uint32_t Size() const override { return size_; }
  uint32_t PoolId() const override { return pool_; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t phy_ = 0;
  uint32_t size_;
  uint32_t pool_;
};

struct Pool {
  uint32_t id = 0;
  uint32_t blkSize = 0;
  uint32_t blkCnt = 0;
  uint32_t created = 0;  // blocks allocated so far (lazily)
  uint32_t inUse = 0;
  bool common = false;
  bool alive = true;
  // Blocks returned and ready for reuse. Blocks in use are counted in inUse but held only by their
  // references.
  std::vector<Block*> idle;
};

struct VbState {
  std::mutex lock;
  bool confSet = false;
  bool inited = false;
  MppVbConf conf{};
  MppVbSupplementConf supplement{};
  uint32_t nextPoolId = 0;
  std::map<uint32_t, std::shared_ptr<Pool>> pools;
  uint32_t nextHandle = 1;
  // Holds a reference for each handed-out handle, so the block stays alive until
  // HI_MPI_VB_ReleaseBlock or an exit drops it.
  std::map<uint32_t, MppBufferRef> handles;  // blocks handed out by HI_MPI_VB_GetBlock
};
VbState& Vb() {
  static VbState* v = new VbState;
  return *v;
}

// Caller holds Vb().lock.
MppBufferRef TakeFromPool(const std::shared_ptr<Pool>& pool) {
  Block* b = nullptr;
  if (!pool->idle.empty()) {
    b = pool->idle.back();
    pool->idle.pop_back();
  } else if (pool->created < pool->blkCnt) {
    b = new Block(pool->blkSize, pool->id);
    if (!b->Ok()) {
      delete b;
      return nullptr;
    }
    pool->created++;
  } else {
    return nullptr;
  }
  pool->inUse++;
  std::weak_ptr<Pool> weak = pool;
  return MppBufferRef(b, [weak](Block* blk) {
    std::shared_ptr<Pool> p = weak.lock();
    std::lock_guard<std::mutex> lock(Vb().lock);
    if (p && p->alive) {
      p->inUse--;
      p->idle.push_back(blk);
    } else {
      delete blk;
    }
  });
}

// Caller holds Vb().lock.
void RetirePool(const std::shared_ptr<Pool>& pool) {
  pool->alive = false;
  for (Block* b : pool->idle) delete b;
  pool->idle.clear();
}

// ---- system ----------------------------------------------------------------------

struct SysState {
  std::mutex lock;
  bool confSet = false;
  bool inited = false;
  MppSysConf conf{};
  uint64_t ptsBase = 0;
  uint64_t ptsMono0 = 0;
  std::vector<std::pair<MppChn, MppChn>> binds;  // source, destination
  // Indexed by module id 1..31; slot 0 stays unused, matching ValidModule.
  MppModule* modules[32] = {};
  MppIspQuery isp = nullptr;
};
SysState& Sys() {
  static SysState* s = new SysState;
  return *s;
}

bool SameChn(const MppChn& a, const MppChn& b) {
  return a.modId == b.modId && a.devId == b.devId && a.chnId == b.chnId;
}

bool ValidModule(int32_t mod) { return mod > 0 && mod < 32; }

// The GetConf call of the system or the buffer pools: the configuration last
// set, if any.
template <typename State, typename Conf>
int32_t GetConf(const char* call, int32_t mod, State& state, Conf* conf) {
  MppCallTrace t(call, nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!conf) return t.Done(MPP_ERR(mod, MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(state.lock);
  if (!state.confSet) return t.Done(MPP_ERR(mod, MPP_EC_NOT_CONFIG));
  *conf = state.conf;
  return t.Done(0);
}

}  // namespace

// ---- trace API ---------------------------------------------------------------------

MppCallTrace::MppCallTrace(const char* call, const char* fmt, ...) : call_(call), quiet_(fmt == nullptr) {
  if (fmt != nullptr) {
    va_list ap;
    va_start(ap, fmt);
    args_ = VFormat(fmt, ap);
    va_end(ap);
  }
  injected_ = TakeInjected(call);
}

void MppCallTrace::Add(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  args_ += VFormat(fmt, ap);
  va_end(ap);
}

// Writes "call args -> rc", with rc as 0 or hex, for example "HI_MPI_SYS_SetConf align=16 -> 0".
// Quiet calls return rc without writing.
int32_t MppCallTrace::Done(int32_t rc) {
  if (quiet_) return rc;
  char result[32];
  if (rc == 0) {
    snprintf(result, sizeof result, "0");
  } else {
    snprintf(result, sizeof result, "%#x", static_cast<uint32_t>(rc));
  }
  std::string text = call_;
  if (!args_.empty()) text += " " + args_;
  text += std::string(" -> ") + result;
  // Tagged only when the returned code is the injected one, not when the call failed for another
  // reason.
  if (injected_ != 0 && rc == injected_) text += " (injected)";
  WriteTraceLine(text);
  return rc;
}

// Writes a free-form line that no injection can affect.
void MppTraceEvent(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = VFormat(fmt, ap);
  va_end(ap);
  WriteTraceLine(text);
}

std::vector<std::string> MppTraceLines() {
  Trace& t = TheTrace();
  std::lock_guard<std::mutex> lock(t.lock);
  return t.lines;
}

void MppTraceClear() {
  Trace& t = TheTrace();
  std::lock_guard<std::mutex> lock(t.lock);
  t.lines.clear();
}

void MppInjectFailure(const std::string& call, int32_t code, int count) {
  Injection& inj = TheInjection();
  std::lock_guard<std::mutex> lock(inj.lock);
  inj.entries.push_back({call, code, count});
}

uint64_t MppInjectedFailures(const std::string& call) {
  Injection& inj = TheInjection();
  std::lock_guard<std::mutex> lock(inj.lock);
  auto it = inj.taken.find(call);
  return it == inj.taken.end() ? 0 : it->second;
}

// Clears the in-process entries only. The counts of failures given, and the outside file's
// entries, stay.
void MppClearFailures() {
  Injection& inj = TheInjection();
  std::lock_guard<std::mutex> lock(inj.lock);
  inj.entries.clear();
}

// The cleared fileThere makes the next lookup re-read an existing file even if its stat is
// unchanged. A zero nextLookNs skips the 100 ms wait.
void MppInjectFileChanged() {
  Injection& inj = TheInjection();
  std::lock_guard<std::mutex> lock(inj.lock);
  inj.nextLookNs = 0;
  inj.fileThere = false;
  inj.fileEntries.clear();
}

// ---- frames and buffers --------------------------------------------------------

uint8_t* MppResolvePhys(uint32_t phyAddr, uint32_t size) { return Phys().Resolve(phyAddr, size); }

// Returns nullptr before HI_MPI_VB_Init. Common pools large enough are tried from the smallest
// block size up, so a full pool falls through to a larger one. For example, with 1 MB and 4 MB
// pools, a 2 MB request can only come from the 4 MB pool.
MppBufferRef MppTakeCommonBuffer(uint32_t size) {
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  if (!vb.inited) return nullptr;
  std::vector<std::shared_ptr<Pool>> fitting;
  for (auto& p : vb.pools) {
    if (p.second->common && p.second->blkSize >= size) fitting.push_back(p.second);
  }
  std::sort(fitting.begin(), fitting.end(),
            [](const std::shared_ptr<Pool>& a, const std::shared_ptr<Pool>& b) { return a->blkSize < b->blkSize; });
  for (auto& p : fitting) {
    if (MppBufferRef b = TakeFromPool(p)) return b;
  }
  return nullptr;
}

// 16 until HI_MPI_SYS_SetConf gives an alignment, and again after HI_MPI_SYS_Exit clears it.
uint32_t MppAlignWidth() {
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.conf.alignWidth ? s.conf.alignWidth : 16;
}

// The stride is the width rounded up to the alignment. For example, 1920x1080 4:2:0 at 16 gives a
// stride of 1920, luma of 2073600 and chroma of 1920 * 540 = 1036800. A width of 100 gets a stride
// of 112, and an odd height of 1081 gets 541 chroma rows. Plane 2 repeats plane 1 because V,U
// share one plane.
MppFramePtr MppNewFrame(uint32_t width, uint32_t height, int32_t pixelFormat) {
  if (width == 0 || height == 0) return nullptr;
  uint32_t align = MppAlignWidth();
  uint32_t stride = (width + align - 1) / align * align;
  uint32_t luma = stride * height;
  uint32_t chroma = pixelFormat == MPP_PIXEL_YUV_SP422 ? stride * height : stride * ((height + 1) / 2);
  MppBufferRef buf = MppTakeCommonBuffer(luma + chroma);
  if (!buf) return nullptr;
  auto f = std::make_shared<MppFrame>();
  f->buffer = buf;
  MppVideoFrame& v = f->info.frame;
  std::memset(&f->info, 0, sizeof f->info);
  v.width = width;
  v.height = height;
  v.pixelFormat = pixelFormat;
  v.phyAddr[0] = buf->PhyAddr();
  v.phyAddr[1] = buf->PhyAddr() + luma;
  v.phyAddr[2] = v.phyAddr[1];
  v.virAddr[0] = buf->Data();
  v.virAddr[1] = buf->Data() + luma;
  v.virAddr[2] = v.virAddr[1];
  v.stride[0] = v.stride[1] = v.stride[2] = stride;
  f->info.poolId = buf->PoolId();
  return f;
}

// The crop is clamped to the source and made even. For example, x = -5 becomes 0, x = 101 becomes
// 100, and a width of 2000 at x = 100 in a 1920 frame becomes 1820. Because V,U are interleaved,
// the chroma byte offset equals the even pixel x, and chroma rows are halved for 4:2:0.
void MppScaleFrame(const MppVideoFrame& src, const MppRect& crop, MppVideoFrame* dst) {
  uint32_t cx = static_cast<uint32_t>(std::max(0, crop.x)) & ~1u;
  uint32_t cy = static_cast<uint32_t>(std::max(0, crop.y)) & ~1u;
  uint32_t cw = std::min(crop.width, src.width > cx ? src.width - cx : 0) & ~1u;
  uint32_t ch = std::min(crop.height, src.height > cy ? src.height - cy : 0) & ~1u;
  const uint8_t* sy = static_cast<const uint8_t*>(src.virAddr[0]) + cy * src.stride[0] + cx;
  const uint8_t* sc = static_cast<const uint8_t*>(src.virAddr[1]) + (cy / 2) * src.stride[1] + cx;
  auto i = [](uint32_t v) { return static_cast<int>(v); };
  ptzcodec::ScalePlaneArea(sy, i(src.stride[0]), 1, i(cw), i(ch), static_cast<uint8_t*>(dst->virAddr[0]),
                           i(dst->stride[0]), i(dst->width), i(dst->height));
  ptzcodec::ScalePlaneArea(sc, i(src.stride[1]), 2, i(cw / 2), i(ch / 2), static_cast<uint8_t*>(dst->virAddr[1]),
                           i(dst->stride[1]), i(dst->width / 2), i(dst->height / 2));
}

// The target size is rounded down to even, and the time stamp, frame reference, private data and
// module id carry over. Returns nullptr when no common buffer is free.
MppFramePtr MppScaledFrame(const MppFramePtr& in, const MppRect& rect, uint32_t width, uint32_t height) {
  MppFramePtr out = MppNewFrame(width & ~1u, height & ~1u);
  if (!out) return nullptr;
  MppScaleFrame(in->info.frame, rect, &out->info.frame);
  MppVideoFrame& o = out->info.frame;
  o.pts = in->info.frame.pts;
  o.timeRef = in->info.frame.timeRef;
  o.privateData = in->info.frame.privateData;
  out->info.modId = in->info.modId;
  return out;
}

// Before any base is set, both base and start are 0, so this is the monotonic clock in
// microseconds.
uint64_t MppNowPts() {
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.ptsBase + (MonoMicros() - s.ptsMono0);
}

// ---- modules and bindings ----------------------------------------------------------

void MppRegisterModule(int32_t modId, MppModule* module) {
  if (!ValidModule(modId)) return;
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  s.modules[modId] = module;
}

std::vector<MppChn> MppBoundDestinations(const MppChn& src) {
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  std::vector<MppChn> out;
  for (auto& b : s.binds) {
    if (SameChn(b.first, src)) out.push_back(b.second);
  }
  return out;
}

// Targets are collected under the system lock and called after it is released, so OnFrame may call
// functions that take that lock.
void MppSendFrame(const MppChn& src, const MppFramePtr& frame) {
  if (!frame) return;
  std::vector<std::pair<MppChn, MppModule*>> targets;
  {
    SysState& s = Sys();
    std::lock_guard<std::mutex> lock(s.lock);
    for (auto& b : s.binds) {
      if (SameChn(b.first, src) && ValidModule(b.second.modId) && s.modules[b.second.modId]) {
        targets.emplace_back(b.second, s.modules[b.second.modId]);
      }
    }
  }
  // Pictures of other sizes made for this frame: destinations that ask for
  // the same size share one.
  constexpr size_t kMaxSizes = 8;
  struct Made {
    uint32_t width, height;
    MppFramePtr frame;
  } made[kMaxSizes];
  size_t nMade = 0;
  const MppVideoFrame& f = frame->info.frame;
  for (auto& t : targets) {
    MppSize want{0, 0};
    const MppFramePtr* out = &frame;
    // Only 4:2:0 frames are scaled, and only for a destination that asks for a different, even
    // size of at least 2x2.
    if (f.pixelFormat == MPP_PIXEL_YUV_SP420 && t.second->PictureSize(t.first, &want) && want.width >= 2 &&
        want.height >= 2 && ((want.width | want.height) & 1) == 0 && (want.width != f.width || want.height != f.height)) {
      size_t i = 0;
      while (i < nMade && (made[i].width != want.width || made[i].height != want.height)) ++i;
      // At most 8 distinct sizes are made per frame; a ninth size gets the original frame. A
      // failed scale is stored as null, so every target of that size gets the original without
      // another attempt.
      if (i == nMade && nMade < kMaxSizes) {
        made[nMade++] = Made{want.width, want.height,
                             MppScaledFrame(frame, MppRect{0, 0, f.width, f.height}, want.width, want.height)};
      }
      if (i < nMade && made[i].frame) out = &made[i].frame;
    }
    t.second->OnFrame(t.first, *out);
  }
}

bool MppSystemReady() {
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.inited;
}

void MppSetIspQuery(MppIspQuery query) {
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  s.isp = query;
}

// The query is copied under the lock and called outside it. The rate is 0 when no query is set or
// the query leaves it at 0.
bool MppIspRunning(int pipe, float* frameRate) {
  MppIspQuery q;
  {
    SysState& s = Sys();
    std::lock_guard<std::mutex> lock(s.lock);
    q = s.isp;
  }
  float rate = 0;
  bool running = q != nullptr && q(pipe, &rate);
  if (frameRate) *frameRate = rate;
  return running;
}

// ---- HI_MPI_SYS ----------------------------------------------------------------------

extern "C" {

// The alignment must be a power of two from 1 to 1024, so 16 passes and 0 and 24 fail. The
// configuration may be set again any number of times until HI_MPI_SYS_Init.
int32_t HI_MPI_SYS_SetConf(const MppSysConf* conf) {
  MppCallTrace t("HI_MPI_SYS_SetConf", "align=%u", conf ? conf->alignWidth : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!conf) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  uint32_t a = conf->alignWidth;
  if (a == 0 || (a & (a - 1)) != 0 || a > 1024) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_ILLEGAL_PARAM));
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.inited) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NOT_PERM));
  s.conf = *conf;
  s.confSet = true;
  return t.Done(0);
}

int32_t HI_MPI_SYS_GetConf(MppSysConf* conf) { return GetConf("HI_MPI_SYS_GetConf", MPP_MOD_SYS, Sys(), conf); }

// Requires HI_MPI_VB_Init and then HI_MPI_SYS_SetConf first. The buffer-pool lock is released
// before the system lock is taken, so the two locks are never held together. A second call also
// succeeds.
int32_t HI_MPI_SYS_Init(void) {
  MppCallTrace t("HI_MPI_SYS_Init", "%s", "");
  if (t.Injected()) return t.Done(t.Injected());
  {
    VbState& vb = Vb();
    std::lock_guard<std::mutex> lock(vb.lock);
    if (!vb.inited) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NOT_PERM));
  }
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.confSet) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NOT_CONFIG));
  s.inited = true;
  return t.Done(0);
}

int32_t HI_MPI_SYS_Exit(void) {
  MppCallTrace t("HI_MPI_SYS_Exit", "%s", "");
  if (t.Injected()) return t.Done(t.Injected());
  // Sources first, so that no frame is in flight while the rest is reset.
  static const int32_t order[] = {MPP_MOD_VI, MPP_MOD_VPSS, MPP_MOD_VENC, MPP_MOD_VO, MPP_MOD_RGN,
                                  MPP_MOD_VGS, MPP_MOD_IVE, MPP_MOD_AI, MPP_MOD_AO, MPP_MOD_AENC,
                                  MPP_MOD_ADEC, MPP_MOD_VDEC};
  std::vector<MppModule*> mods;
  {
    SysState& s = Sys();
    std::lock_guard<std::mutex> lock(s.lock);
    for (int32_t m : order) {
      if (s.modules[m]) mods.push_back(s.modules[m]);
    }
    // Modules outside the fixed order are appended after it, and a module registered under two ids
    // is told only once.
    for (MppModule* m : s.modules) {
      if (m && std::find(mods.begin(), mods.end(), m) == mods.end()) mods.push_back(m);
    }
  }
  // Called outside the lock. The bindings and the configuration are cleared afterwards, so
  // HI_MPI_SYS_SetConf is needed before the next HI_MPI_SYS_Init. The buffer pools are left as
  // they are.
  for (MppModule* m : mods) m->OnSystemExit();
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  s.binds.clear();
  s.inited = false;
  s.confSet = false;
  s.conf = MppSysConf{};
  return t.Done(0);
}

// One source may feed many destinations, but a destination takes only one source, so binding the
// same pair twice also gives EXIST.
int32_t HI_MPI_SYS_Bind(const MppChn* src, const MppChn* dst) {
  MppCallTrace t("HI_MPI_SYS_Bind", "src=(%d,%d,%d) dst=(%d,%d,%d)", src ? src->modId : -1, src ? src->devId : -1,
                 src ? src->chnId : -1, dst ? dst->modId : -1, dst ? dst->devId : -1, dst ? dst->chnId : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!src || !dst) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  if (!ValidModule(src->modId) || !ValidModule(dst->modId) || src->devId < 0 || src->chnId < 0 || dst->devId < 0 ||
      dst->chnId < 0) {
    return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_ILLEGAL_PARAM));
  }
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.inited) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_SYS_NOTREADY));
  for (auto& b : s.binds) {
    if (SameChn(b.second, *dst)) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_EXIST));  // one source per destination
  }
  s.binds.emplace_back(*src, *dst);
  return t.Done(0);
}

// Removes the first binding that matches; a binding that does not exist gives UNEXIST.
int32_t HI_MPI_SYS_UnBind(const MppChn* src, const MppChn* dst) {
  MppCallTrace t("HI_MPI_SYS_UnBind", "src=(%d,%d,%d) dst=(%d,%d,%d)", src ? src->modId : -1, src ? src->devId : -1,
                 src ? src->chnId : -1, dst ? dst->modId : -1, dst ? dst->devId : -1, dst ? dst->chnId : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!dst) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.inited) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_SYS_NOTREADY));
  for (auto it = s.binds.begin(); it != s.binds.end(); ++it) {
    // A null source removes whatever feeds the destination.
    if (SameChn(it->second, *dst) && (src == nullptr || SameChn(it->first, *src))) {
      s.binds.erase(it);
      return t.Done(0);
    }
  }
  return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_UNEXIST));
}

// Has no readiness check: it only looks through the current bindings, which are empty after an
// exit.
int32_t HI_MPI_SYS_GetBindbyDest(const MppChn* dst, MppChn* src) {
  MppCallTrace t("HI_MPI_SYS_GetBindbyDest", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!dst || !src) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  for (auto& b : s.binds) {
    if (SameChn(b.second, *dst)) {
      *src = b.first;
      return t.Done(0);
    }
  }
  return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_UNEXIST));
}

// The zone name is only traced; no memory placement changes.
int32_t HI_MPI_SYS_SetMemConf(const MppChn* chn, const char* mmzName) {
  MppCallTrace t("HI_MPI_SYS_SetMemConf", "chn=(%d,%d,%d) zone=%s", chn ? chn->modId : -1, chn ? chn->devId : -1,
                 chn ? chn->chnId : -1, mmzName && *mmzName ? mmzName : "default");
  if (t.Injected()) return t.Done(t.Injected());
  if (!chn) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  return t.Done(0);
}

int32_t HI_MPI_SYS_GetViVpssMode(uint32_t* online) {
  MppCallTrace t("HI_MPI_SYS_GetViVpssMode", "%s", "");
  if (t.Injected()) return t.Done(t.Injected());
  if (!online) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  *online = 0;  // the stand-in works offline: VI writes whole frames to memory
  return t.Done(0);
}

// Time stamps count on from ptsBase as of now.
static int32_t SetPtsBase(const char* call, uint64_t ptsBase) {
  MppCallTrace t(call, "base=%llu", static_cast<unsigned long long>(ptsBase));
  if (t.Injected()) return t.Done(t.Injected());
  SysState& s = Sys();
  std::lock_guard<std::mutex> lock(s.lock);
  s.ptsBase = ptsBase;
  s.ptsMono0 = MonoMicros();
  return t.Done(0);
}

int32_t HI_MPI_SYS_InitPtsBase(uint64_t ptsBase) { return SetPtsBase("HI_MPI_SYS_InitPtsBase", ptsBase); }

int32_t HI_MPI_SYS_SyncPts(uint64_t ptsBase) { return SetPtsBase("HI_MPI_SYS_SyncPts", ptsBase); }

int32_t HI_MPI_SYS_GetCurPts(uint64_t* pts) {
  MppCallTrace t("HI_MPI_SYS_GetCurPts", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!pts) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  *pts = MppNowPts();
  return t.Done(0);
}

// A GPIO data-window register gets a cell of its own; any other address resolves into mapped
// memory or register pages. The call is quiet, and an injected failure returns nullptr.
static void* Mmap(const char* call, uint32_t phyAddr, uint32_t size) {
  MppCallTrace t(call, nullptr);
  if (t.Injected()) return nullptr;
  if (void* cell = MppGpioMapCell(phyAddr, size)) return cell;
  return Phys().Resolve(phyAddr, size);
}

void* HI_MPI_SYS_Mmap(uint32_t phyAddr, uint32_t size) { return Mmap("HI_MPI_SYS_Mmap", phyAddr, size); }

void* HI_MPI_SYS_MmapCache(uint32_t phyAddr, uint32_t size) { return Mmap("HI_MPI_SYS_MmapCache", phyAddr, size); }

// A GPIO cell is committed and freed. Any other pointer only has to lie in mapped memory: nothing
// is released, and the size is ignored.
int32_t HI_MPI_SYS_Munmap(void* virAddr, uint32_t size) {
  MppCallTrace t("HI_MPI_SYS_Munmap", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  (void)size;
  if (!virAddr) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  if (MppGpioUnmapCell(virAddr)) return t.Done(0);
  return t.Done(Phys().Owns(virAddr) ? 0 : MPP_ERR(MPP_MOD_SYS, MPP_EC_ILLEGAL_PARAM));
}

// Allocates zeroed host memory and gives it a page-aligned physical base, which is added to the
// trace. The names are only traced, and the cached variant behaves the same.
static int32_t MmzAlloc(const char* call, uint32_t* phyAddr, void** virAddr, const char* mmbName,
                        const char* zoneName, uint32_t len) {
  MppCallTrace t(call, "name=%s zone=%s len=%u", mmbName ? mmbName : "", zoneName ? zoneName : "", len);
  if (t.Injected()) return t.Done(t.Injected());
  if (!phyAddr || !virAddr) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NULL_PTR));
  if (len == 0) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_ILLEGAL_PARAM));
  auto* data = static_cast<uint8_t*>(calloc(1, len));
  if (!data) return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NOMEM));
  uint32_t phy = Phys().Map(len, data, true);
  if (!phy) {
    free(data);
    return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_NOMEM));
  }
  *phyAddr = phy;
  *virAddr = data;
  t.Add(" phy=%#x", phy);
  return t.Done(0);
}

int32_t HI_MPI_SYS_MmzAlloc(uint32_t* phyAddr, void** virAddr, const char* mmbName, const char* zoneName,
                            uint32_t len) {
  return MmzAlloc("HI_MPI_SYS_MmzAlloc", phyAddr, virAddr, mmbName, zoneName, len);
}

int32_t HI_MPI_SYS_MmzAlloc_Cached(uint32_t* phyAddr, void** virAddr, const char* mmbName, const char* zoneName,
                                   uint32_t len) {
  return MmzAlloc("HI_MPI_SYS_MmzAlloc_Cached", phyAddr, virAddr, mmbName, zoneName, len);
}

// Needs the exact base from an MmzAlloc, so buffer-pool blocks are refused. A virtual address,
// when given, must be the one MmzAlloc returned.
int32_t HI_MPI_SYS_MmzFree(uint32_t phyAddr, void* virAddr) {
  MppCallTrace t("HI_MPI_SYS_MmzFree", "phy=%#x", phyAddr);
  if (t.Injected()) return t.Done(t.Injected());
  PhysRegion r;
  if (!Phys().FindMmz(phyAddr, &r) || (virAddr != nullptr && virAddr != r.data)) {
    return t.Done(MPP_ERR(MPP_MOD_SYS, MPP_EC_ILLEGAL_PARAM));
  }
  Phys().Unmap(phyAddr);
  free(r.data);
  return t.Done(0);
}

// Does no work: it returns 0 unless a failure is injected, and it traces nothing.
int32_t HI_MPI_SYS_MmzFlushCache(uint32_t phyAddr, void* virAddr, uint32_t size) {
  MppCallTrace t("HI_MPI_SYS_MmzFlushCache", nullptr);
  (void)phyAddr;
  (void)virAddr;
  (void)size;
  return t.Done(t.Injected());
}

// ---- HI_MPI_VB -------------------------------------------------------------------------

int32_t HI_MPI_VB_SetConf(const MppVbConf* conf) {
  // The configuration is traced before the injection check, so injected failures still show it in
  // the log. Pools with a zero size or count are left out of the trace.
  MppCallTrace t("HI_MPI_VB_SetConf", "%s", "");
  if (conf) {
    t.Add("max=%u", conf->maxPoolCnt);
    for (int i = 0; i < MPP_VB_MAX_COMM_POOLS; ++i) {
      if (conf->commPool[i].blkSize && conf->commPool[i].blkCnt) {
        t.Add(" pool%d=%ux%u", i, conf->commPool[i].blkSize, conf->commPool[i].blkCnt);
      }
    }
  }
  if (t.Injected()) return t.Done(t.Injected());
  if (!conf) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_NULL_PTR));
  // A maximum pool count from 1 to 256 is accepted; the configuration cannot change after
  // HI_MPI_VB_Init.
  if (conf->maxPoolCnt == 0 || conf->maxPoolCnt > 256) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_ILLEGAL_PARAM));
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  if (vb.inited) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_NOT_PERM));
  vb.conf = *conf;
  vb.confSet = true;
  return t.Done(0);
}

int32_t HI_MPI_VB_GetConf(MppVbConf* conf) { return GetConf("HI_MPI_VB_GetConf", MPP_MOD_VB, Vb(), conf); }

// Only stored and read back; it cannot change after HI_MPI_VB_Init.
int32_t HI_MPI_VB_SetSupplementConf(const MppVbSupplementConf* conf) {
  MppCallTrace t("HI_MPI_VB_SetSupplementConf", "value=%u", conf ? conf->supplementConfig : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!conf) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_NULL_PTR));
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  if (vb.inited) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_NOT_PERM));
  vb.supplement = *conf;
  return t.Done(0);
}

int32_t HI_MPI_VB_GetSupplementConf(MppVbSupplementConf* conf) {
  MppCallTrace t("HI_MPI_VB_GetSupplementConf", "%s", "");
  if (t.Injected()) return t.Done(t.Injected());
  if (!conf) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_NULL_PTR));
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  *conf = vb.supplement;
  t.Add("value=%u", conf->supplementConfig);
  return t.Done(0);
}

int32_t HI_MPI_VB_Init(void) {
  MppCallTrace t("HI_MPI_VB_Init", "%s", "");
  if (t.Injected()) return t.Done(t.Injected());
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  if (!vb.confSet) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_NOT_CONFIG));
  if (vb.inited) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_NOT_PERM));
  // Blocks are allocated on first use: the pools only reserve their count.
  for (int i = 0; i < MPP_VB_MAX_COMM_POOLS; ++i) {
    const MppVbPoolConf& pc = vb.conf.commPool[i];
    if (pc.blkSize == 0 || pc.blkCnt == 0) continue;
    auto p = std::make_shared<Pool>();
    // Pool ids follow the configuration's slot order, counting from nextPoolId. For example, slots
    // 0 and 2 filled after an exit get ids 0 and 1.
    p->id = vb.nextPoolId++;
    p->blkSize = pc.blkSize;
    p->blkCnt = pc.blkCnt;
    p->common = true;
    vb.pools[p->id] = p;
  }
  vb.inited = true;
  return t.Done(0);
}

int32_t HI_MPI_VB_Exit(void) {
  MppCallTrace t("HI_MPI_VB_Exit", "%s", "");
  if (t.Injected()) return t.Done(t.Injected());
  VbState& vb = Vb();
  // Declared before the guard, so it is destroyed after the guard unlocks: its deleters take the
  // same lock.
  std::map<uint32_t, MppBufferRef> handed;  // dropped after the lock: their release takes it
  std::lock_guard<std::mutex> lock(vb.lock);
  // A buffer still referenced by a frame stays valid and is deleted on its last release, because
  // its pool is retired.
  handed.swap(vb.handles);  // blocks still referenced elsewhere are freed when released
  for (auto& p : vb.pools) RetirePool(p.second);
  vb.pools.clear();
  vb.nextPoolId = 0;
  vb.inited = false;
  vb.confSet = false;
  vb.conf = MppVbConf{};
  vb.supplement = MppVbSupplementConf{};
  return t.Done(0);
}

// Creates a private pool, which HI_MPI_VB_DestroyPool may remove. It needs no HI_MPI_VB_Init and
// shares the id counter with the common pools. The zone name is only traced.
MppVbPool HI_MPI_VB_CreatePool(uint32_t blkSize, uint32_t blkCnt, const char* mmzName) {
  MppCallTrace t("HI_MPI_VB_CreatePool", "size=%u count=%u zone=%s", blkSize, blkCnt,
                 mmzName && *mmzName ? mmzName : "default");
  if (t.Injected()) {
    t.Done(t.Injected());
    return MPP_VB_INVALID_POOLID;
  }
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  if (blkSize == 0 || blkCnt == 0) {
    t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_ILLEGAL_PARAM));
    return MPP_VB_INVALID_POOLID;
  }
  auto p = std::make_shared<Pool>();
  p->id = vb.nextPoolId++;
  p->blkSize = blkSize;
  p->blkCnt = blkCnt;
  vb.pools[p->id] = p;
  t.Add(" pool=%u", p->id);
  t.Done(0);
  return p->id;
}

int32_t HI_MPI_VB_DestroyPool(MppVbPool pool) {
  MppCallTrace t("HI_MPI_VB_DestroyPool", "pool=%u", pool);
  if (t.Injected()) return t.Done(t.Injected());
  VbState& vb = Vb();
  // Declared before the guard for the same reason as in HI_MPI_VB_Exit.
  std::vector<MppBufferRef> handed;  // dropped after the lock: their release takes it
  std::lock_guard<std::mutex> lock(vb.lock);
  auto it = vb.pools.find(pool);
  // Common pools go away only with HI_MPI_VB_Exit.
  if (it == vb.pools.end() || it->second->common) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_ILLEGAL_PARAM));
  // The pool's outstanding handles become invalid here, and their blocks are deleted once every
  // other reference is gone.
  for (auto h = vb.handles.begin(); h != vb.handles.end();) {
    if (h->second->PoolId() == pool) {
      handed.push_back(std::move(h->second));
      h = vb.handles.erase(h);
    } else {
      ++h;
    }
  }
  RetirePool(it->second);
  vb.pools.erase(it);
  return t.Done(0);
}

// The invalid pool id means the smallest fitting common pool. A named pool must have blocks of at
// least the requested size. Failures return the invalid handle with no trace line.
MppVbBlk HI_MPI_VB_GetBlock(MppVbPool pool, uint32_t blkSize, const char* mmzName) {
  MppCallTrace t("HI_MPI_VB_GetBlock", nullptr);
  (void)mmzName;
  if (t.Injected()) return MPP_VB_INVALID_HANDLE;
  MppBufferRef buf;
  if (pool == MPP_VB_INVALID_POOLID) {
    buf = MppTakeCommonBuffer(blkSize);
  } else {
    VbState& vb = Vb();
    std::lock_guard<std::mutex> lock(vb.lock);
    auto it = vb.pools.find(pool);
    if (it != vb.pools.end() && it->second->blkSize >= blkSize) buf = TakeFromPool(it->second);
  }
  if (!buf) return MPP_VB_INVALID_HANDLE;
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  uint32_t h = vb.nextHandle++;
  // Handles count from 1 and skip the invalid handle value when they wrap.
  if (vb.nextHandle == MPP_VB_INVALID_HANDLE) vb.nextHandle = 1;
  vb.handles[h] = buf;
  return h;
}

int32_t HI_MPI_VB_ReleaseBlock(MppVbBlk block) {
  MppCallTrace t("HI_MPI_VB_ReleaseBlock", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  MppBufferRef keep;  // released outside the lock: its deleter takes the lock
  {
    VbState& vb = Vb();
    std::lock_guard<std::mutex> lock(vb.lock);
    auto it = vb.handles.find(block);
    // An unknown or already released handle gives ILLEGAL_PARAM.
    if (it == vb.handles.end()) return t.Done(MPP_ERR(MPP_MOD_VB, MPP_EC_ILLEGAL_PARAM));
    keep = std::move(it->second);
    vb.handles.erase(it);
  }
  keep.reset();
  return t.Done(0);
}

// Returns 0 for an unknown handle and writes no trace line.
uint32_t HI_MPI_VB_Handle2PhysAddr(MppVbBlk block) {
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  auto it = vb.handles.find(block);
  return it == vb.handles.end() ? 0 : it->second->PhyAddr();
}

// Returns the invalid pool id for an unknown handle and writes no trace line.
MppVbPool HI_MPI_VB_Handle2PoolId(MppVbBlk block) {
  VbState& vb = Vb();
  std::lock_guard<std::mutex> lock(vb.lock);
  auto it = vb.handles.find(block);
  return it == vb.handles.end() ? MPP_VB_INVALID_POOLID : it->second->PoolId();
}

}  // extern "C"
