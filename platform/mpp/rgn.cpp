// Regions of the stand-in.  An overlay's bitmap (ARGB1555) is converted once
// per SetBitMap into luma, chroma and an alpha mask with the bounding box of
// its opaque pixels; each frame of an attached channel then blends only that
// box.  Covers (rectangles and quadrangles, outlined or solid) are drawn on
// the frames of their channels.  Each overlay's last bitmap is also written
// as a PNG to $PTZ_ROOT/sim/osd-region<handle>.png, in the background, off
// the camera's pinned CPU; sim/osd-region.log says which bitmap each picture
// shows, and a destroyed region's picture is removed.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_thread.h"
#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_rgn.h"
#include "platform/mpp/mpp_sim.h"

namespace {

int32_t RgnErr(int code) { return MPP_ERR(MPP_MOD_RGN, code); }

// The plain and EX variants of each kind are handled alike everywhere in this file; any other type
// is refused by Create.
bool IsOverlay(int32_t type) { return type == RGN_OVERLAY || type == RGN_OVERLAYEX; }
bool IsCover(int32_t type) { return type == RGN_COVER || type == RGN_COVEREX; }

// A bitmap converted for blending.
struct OverlayCache {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> y;      // luma per pixel
  std::vector<uint8_t> fg;     // 1 where the alpha bit is set
  std::vector<uint8_t> vuFg;   // per 2x2 block: V, U averaged over its alpha-bit pixels
  std::vector<uint8_t> vuAll;  // per 2x2 block: V, U averaged over all four
  std::vector<uint8_t> fgCount;  // per 2x2 block: alpha-bit pixels (0..4)
  uint32_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;  // box of alpha-bit pixels (even-aligned)
};

// Widens each 5-bit channel to 8 bits by repeating its top bits in the low ones, so 31 becomes 255
// and 16 becomes 132 (128 | 4); the alpha bit, bit 15, is ignored.
uint32_t Argb1555ToRgb(uint16_t p) {
  uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  r = r << 3 | r >> 2;
  g = g << 3 | g >> 2;
  b = b << 3 | b >> 2;
  return r << 16 | g << 8 | b;
}

// Y, U, V of every 15-bit colour, built once.
struct Yuv1555 {
  uint8_t y[32768], u[32768], v[32768];
  Yuv1555() {
    for (uint32_t p = 0; p < 32768; ++p) MppRgbToYuv(Argb1555ToRgb(static_cast<uint16_t>(p)), &y[p], &u[p], &v[p]);
  }
};
const Yuv1555& YuvTable() {
  // Built on first use and never freed; the function-local static makes the build happen once even
  // if several threads convert at the same time.
  static const Yuv1555* t = new Yuv1555;
  return *t;
}

// Every pixel is looked up in the YUV table; luma and the alpha bit are kept per pixel, while U
// and V are reduced to one pair per 2x2 block, the frame's chroma layout. Source rows are read
// with the bitmap's own width as stride, so an odd last column or row is skipped, not wrapped into
// the next row.
std::shared_ptr<const OverlayCache> Convert(const RgnBitmap& bmp) {
  const Yuv1555& lut = YuvTable();
  auto c = std::make_shared<OverlayCache>();
  c->w = bmp.width & ~1u;
  c->h = bmp.height & ~1u;
  const auto* px = static_cast<const uint16_t*>(bmp.data);
  c->y.resize(static_cast<size_t>(c->w) * c->h);
  c->fg.resize(c->y.size());
  std::vector<uint8_t> u(c->y.size()), v(c->y.size());
  // The box starts inverted (x0 = w, x1 = 0), so a bitmap with no alpha-bit pixel leaves x0 >= x1
  // and the cached box stays all zero.
  uint32_t x0 = c->w, y0 = c->h, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < c->h; ++y) {
    for (uint32_t x = 0; x < c->w; ++x) {
      uint16_t p = px[static_cast<size_t>(y) * bmp.width + x];
      size_t i = static_cast<size_t>(y) * c->w + x;
      c->y[i] = lut.y[p & 0x7fff];
      u[i] = lut.u[p & 0x7fff];
      v[i] = lut.v[p & 0x7fff];
      c->fg[i] = (p & 0x8000) ? 1 : 0;
      if (c->fg[i]) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
    }
  }
  // Rounds the box outward to even edges: opaque pixels in columns 3..6 give x0 = 3 and x1 = 7,
  // hence bx0 = 2 and bx1 = 8, clamped to w. The chroma loop then always starts on a block
  // boundary.
  if (x0 < x1) {
    c->bx0 = x0 & ~1u;
    c->by0 = y0 & ~1u;
    c->bx1 = std::min(c->w, (x1 + 1) & ~1u);
    c->by1 = std::min(c->h, (y1 + 1) & ~1u);
  }
  uint32_t cw = c->w / 2, ch = c->h / 2;
  c->vuFg.resize(static_cast<size_t>(cw) * ch * 2);
  c->vuAll.resize(c->vuFg.size());
  c->fgCount.resize(static_cast<size_t>(cw) * ch);
  for (uint32_t by = 0; by < ch; ++by) {
    for (uint32_t bx = 0; bx < cw; ++bx) {
      uint32_t sv = 0, su = 0, fv = 0, fu = 0, n = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        size_t i = static_cast<size_t>(2 * by + k / 2) * c->w + 2 * bx + k % 2;
        sv += v[i];
        su += u[i];
        if (c->fg[i]) {
          fv += v[i];
          fu += u[i];
          n++;
        }
      }
      size_t b = static_cast<size_t>(by) * cw + bx;
      c->vuAll[2 * b] = static_cast<uint8_t>(sv / 4);
      c->vuAll[2 * b + 1] = static_cast<uint8_t>(su / 4);
      // A block with no alpha-bit pixel gets neutral chroma 128; this table is only used when the
      // background alpha is zero, and then such a block's blend alpha is zero too.
      c->vuFg[2 * b] = static_cast<uint8_t>(n ? fv / n : 128);
      c->vuFg[2 * b + 1] = static_cast<uint8_t>(n ? fu / n : 128);
      c->fgCount[b] = static_cast<uint8_t>(n);
    }
  }
  return c;
}

// Rounded linear blend on a 0..255 scale: over 200, under 100 and alpha 128 give (25600 + 12700 +
// 127) / 255 = 150.
uint8_t Mix(uint8_t over, uint8_t under, uint32_t alpha) {
  return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

// Luma is blended per pixel, using the foreground or background alpha according to the pixel's
// alpha bit. Chroma is blended once per 2x2 block, with an alpha weighted by how many of the
// block's pixels have the alpha bit. Pixels that fall outside the frame are skipped one by one.
void BlendOverlay(const OverlayCache& c, const RgnChnAttr& a, MppVideoFrame* f) {
  const uint32_t fgA = std::min(a.overlay.fgAlpha, 255u), bgA = std::min(a.overlay.bgAlpha, 255u);
  // Alphas above 255 are clamped. The origin is forced even so that overlay blocks line up with
  // the frame's chroma blocks and an even source row lands on an even frame row.
  const int32_t ox = a.overlay.point.x & ~1, oy = a.overlay.point.y & ~1;
  // Without a background alpha only the box of alpha-bit pixels shows.
  uint32_t x0 = bgA ? 0 : c.bx0, y0 = bgA ? 0 : c.by0, x1 = bgA ? c.w : c.bx1, y1 = bgA ? c.h : c.by1;
  auto* Y = static_cast<uint8_t*>(f->virAddr[0]);
  auto* C = static_cast<uint8_t*>(f->virAddr[1]);
  // With a background alpha the whole block shows, so the chroma of all four pixels is averaged;
  // otherwise only the colour of the alpha-bit pixels is used.
  const std::vector<uint8_t>& vu = bgA ? c.vuAll : c.vuFg;
  for (uint32_t y = y0; y < y1; ++y) {
    int64_t fy = oy + static_cast<int64_t>(y);
    if (fy < 0 || fy >= f->height) continue;
    uint8_t* row = Y + fy * f->stride[0];
    const uint8_t* srcY = c.y.data() + static_cast<size_t>(y) * c.w;
    const uint8_t* srcFg = c.fg.data() + static_cast<size_t>(y) * c.w;
    for (uint32_t x = x0; x < x1; ++x) {
      int64_t fx = ox + static_cast<int64_t>(x);
      if (fx < 0 || fx >= f->width) continue;
      uint32_t alpha = srcFg[x] ? fgA : bgA;
      if (alpha == 0) continue;
      // Full alpha copies the luma instead of mixing it.
      row[fx] = alpha >= 255 ? srcY[x] : Mix(srcY[x], row[fx], alpha);
    }
    // Chroma is done on even rows only; because oy is even, fy / 2 is then the frame's chroma row
    // for this row and the next.
    if (y & 1) continue;
    uint8_t* crow = C + (fy / 2) * f->stride[1];
    for (uint32_t x = x0; x < x1; x += 2) {
      int64_t fx = ox + static_cast<int64_t>(x);
      // The V and U bytes of a block are written as a pair, so a block whose second column lies
      // outside the frame is skipped whole.
      if (fx < 0 || fx + 1 >= f->width) continue;
      size_t b = static_cast<size_t>(y / 2) * (c.w / 2) + x / 2;
      uint32_t n = c.fgCount[b];
      // For a block with two alpha-bit pixels, fgA 255 and bgA 0, this gives 127, about half the
      // strength of a fully opaque block.
      uint32_t alpha = (n * fgA + (4 - n) * bgA) / 4;
      if (alpha == 0) continue;
      // The interleaved chroma row holds V at the even byte and U at the odd one, matching the
      // V-then-U order in the cache.
      crow[fx] = Mix(vu[2 * b], crow[fx], alpha);
      crow[fx + 1] = Mix(vu[2 * b + 1], crow[fx + 1], alpha);
    }
  }
}

// Paints a thick x thick square whose top-left corner is (x, y) and drops pixels outside the
// frame. Each painted pixel also sets the V, U pair of the 2x2 block it lies in.
void Plot(MppVideoFrame* f, int64_t x, int64_t y, uint32_t thick, uint8_t Y, uint8_t U, uint8_t V) {
  for (uint32_t dy = 0; dy < thick; ++dy) {
    for (uint32_t dx = 0; dx < thick; ++dx) {
      int64_t px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= f->width || py >= f->height) continue;
      static_cast<uint8_t*>(f->virAddr[0])[py * f->stride[0] + px] = Y;
      uint8_t* c = static_cast<uint8_t*>(f->virAddr[1]) + (py / 2) * f->stride[1] + (px & ~1);
      c[0] = V;
      c[1] = U;
    }
  }
}

// Both cover kinds become four corners. A rectangle is always solid and one pixel thick; a
// quadrangle takes its own fill flag and a thickness of at least 1.
void DrawCover(const RgnChnAttr& a, MppVideoFrame* f) {
  uint8_t Y, U, V;
  MppRgbToYuv(a.cover.color, &Y, &U, &V);
  MppPoint p[4];
  bool solid;
  uint32_t thick;
  if (a.cover.coverType == RGN_COVER_QUAD) {
    std::copy(a.cover.quad.point, a.cover.quad.point + 4, p);
    solid = a.cover.quad.solid != 0;
    thick = std::max(1u, a.cover.quad.thick);
  } else {
    const MppRect& r = a.cover.rect;
    // The far corners are one past the rectangle, so a rectangle at x 4 with width 6 fills columns
    // 4..9 under the fill's exclusive bounds.
    int32_t x1 = r.x + static_cast<int32_t>(r.width), y1 = r.y + static_cast<int32_t>(r.height);
    p[0] = {r.x, r.y};
    p[1] = {x1, r.y};
    p[2] = {x1, y1};
    p[3] = {r.x, y1};
    solid = true;
    thick = 1;
  }
  // Order the corners around their centre, whatever order they came in.
  double cx = 0, cy = 0;
  for (const MppPoint& q : p) {
    cx += q.x / 4.0;
    cy += q.y / 4.0;
  }
  // Sorting by angle about the centroid puts the corners in the order the edge test below relies
  // on. With y growing downward, the square (10,10),(0,0),(0,10),(10,0) comes out as
  // (0,0),(10,0),(10,10),(0,10).
  std::sort(p, p + 4, [cx, cy](const MppPoint& a1, const MppPoint& b1) {
    return std::atan2(a1.y - cy, a1.x - cx) < std::atan2(b1.y - cy, b1.x - cx);
  });
  if (solid) {
    int32_t minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (const MppPoint& q : p) {
      minX = std::min(minX, q.x);
      maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y);
      maxY = std::max(maxY, q.y);
    }
    // The bounding box is scanned with exclusive upper bounds, so the largest x column and the
    // largest y row of the corners are not filled.
    for (int32_t y = minY; y < maxY; ++y) {
      for (int32_t x = minX; x < maxX; ++x) {
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
          const MppPoint& s = p[k];
          const MppPoint& e = p[(k + 1) % 4];
          // A pixel is inside when it lies on the non-negative side of all four edges; for edge
          // (0,0)->(10,0) and point (5,5) the cross product is 10*5 - 0*5 = 50. The loop stops at
          // the first edge that fails.
          int64_t cross = static_cast<int64_t>(e.x - s.x) * (y - s.y) - static_cast<int64_t>(e.y - s.y) * (x - s.x);
          inside = cross >= 0;
        }
        if (inside) Plot(f, x, y, 1, Y, U, V);
      }
    }
    return;
  }
  // An outline is four Bresenham lines, so each corner is plotted as the end of one edge and again
  // as the start of the next.
  for (int k = 0; k < 4; ++k) {
    int64_t x0 = p[k].x, y0 = p[k].y, x1 = p[(k + 1) % 4].x, y1 = p[(k + 1) % 4].y;
    // dy is kept negative so that err = dx + dy can decide, from twice its value, whether to step
    // in x, in y or in both.
    int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
      Plot(f, x0, y0, thick, Y, U, V);
      if (x0 == x1 && y0 == y1) break;
      int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
}

// ---- PNG of region 0 ----------------------------------------------------------

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Each chunk is its length, four type bytes, the data and a CRC-32. The CRC covers the type and
// data but not the length, which is why it starts at start.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBe32(out, static_cast<uint32_t>(crc));
}

// Emits an 8-bit RGBA PNG. Each row starts with filter byte 0 (none), the alpha bit becomes alpha
// 0 or 255, and the pixel data is zlib-compressed at level 1. Returns false if compression,
// writing or the rename fails.
bool WritePng(const std::string& path, uint32_t w, uint32_t h, const std::vector<uint16_t>& px) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(h) * (w * 4 + 1));
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      uint16_t p = px[static_cast<size_t>(y) * w + x];
      uint32_t rgb = Argb1555ToRgb(p);
      raw.push_back(static_cast<uint8_t>(rgb >> 16));
      raw.push_back(static_cast<uint8_t>(rgb >> 8));
      raw.push_back(static_cast<uint8_t>(rgb));
      raw.push_back((p & 0x8000) ? 255 : 0);
    }
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) return false;
  z.resize(zlen);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  // Bit depth 8, colour type 6 (RGBA), default compression and filter method, no interlace.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", {});
  // Writing to a side file and renaming it over the target means a reader sees either the old
  // picture or the whole new one.
  std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
  ok = fclose(f) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// Writes the last bitmap of each overlay region as
// $PTZ_ROOT/sim/osd-region<handle>.png on its own thread; bitmaps posted
// while one is written are coalesced (the newest of each region wins), and a
// region's removal replaces its pending picture.  After each picture it
// journals "handle=<h> seq=<n> written", n being the number that the
// SetBitMap trace line of that bitmap carries, so a reader can wait for the
// picture of the bitmap it is after; after a removal "handle=<h> removed".
// The thread runs on the host's CPUs other than the camera's pin: the
// picture is the simulation's, not the camera's work, and on a busy host it
// would otherwise lag the screen by seconds.
class PngWriter {
 public:
  void Post(uint32_t handle, uint64_t seq, uint32_t w, uint32_t h, std::vector<uint16_t> px) {
    std::unique_lock<std::mutex> lock(lock_);
    // Slot counts the post and wakes the writer before the fields are filled. The writer cannot
    // take the entry until this lock is released, so it never sees a half-filled entry.
    Pending& p = Slot(handle);
    // Clearing remove lets a new bitmap cancel a removal of the same handle that has not been
    // carried out yet.
    p.remove = false;
    p.seq = seq;
    p.w = w;
    p.h = h;
    p.px = std::move(px);
  }
  // The region's picture goes once the writes posted before are done.
  void Remove(uint32_t handle) {
    std::unique_lock<std::mutex> lock(lock_);
    Pending& p = Slot(handle);
    p.remove = true;
    // Drops any pixels still pending, so a removal that coalesces with a post also frees them.
    p.px.clear();
  }
  // Waits until every post and removal counted so far has been handled, including those that
  // arrived while a batch was already being written.
  void Flush() {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait(lock, [this] { return written_ == posted_; });
  }

 private:
  struct Pending {
    bool remove = false;
    uint64_t seq = 0;
    uint32_t w = 0, h = 0;
    std::vector<uint16_t> px;
    // The directory is resolved when the entry is posted, under the lock, not when the picture is
    // written.
    std::string simDir;
  };
  // The pending entry of handle, the thread started and woken.  Called with
  // lock_ held.
  Pending& Slot(uint32_t handle) {
    // The thread is started by the first post or removal; the shown code never joins it.
    if (!thread_.joinable()) {
      PtzOffPinThreads offPin;
      thread_ = std::thread([this] { Run(); });
    }
    // Entries are keyed by handle, so a later post or removal for a handle that is still pending
    // overwrites the earlier one; posted_ still counts both.
    Pending& p = pending_[handle];
    p.simDir = PtzSimDir();
    posted_++;
    cv_.notify_all();
    return p;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      // Woken whenever something was posted since the last batch; gen records how far this batch
      // reaches.
      cv_.wait(lock, [this] { return written_ != posted_; });
      uint64_t gen = posted_;
      std::map<uint32_t, Pending> work;
      work.swap(pending_);
      // Files are written with the lock released, so callers of Post, Remove and Flush are not
      // held up by disk work. Anything posted in the meantime lands in the now empty pending_ map.
      lock.unlock();
      for (auto& [handle, p] : work) {
        std::string path = p.simDir + "/osd-region" + std::to_string(handle) + ".png";
        const std::string journal = p.simDir + "/osd-region.log", region = "handle=" + std::to_string(handle);
        if (p.remove) {
          unlink(path.c_str());
          PtzJournalLine(journal, region + " removed");
        } else {
          const bool written = WritePng(path, p.w, p.h, p.px);
          PtzJournalLine(journal, region + " seq=" + std::to_string(p.seq) + (written ? " written" : " not written"));
        }
      }
      lock.lock();
      written_ = gen;  // later posts while writing are coalesced into the next
      cv_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable cv_;
  std::thread thread_;
  uint64_t posted_ = 0, written_ = 0;
  std::map<uint32_t, Pending> pending_;
};

PngWriter& Png() {
  static PngWriter* w = new PngWriter;  // its thread lives as long as the process
  return *w;
}

// ---- module --------------------------------------------------------------------------

struct Attachment {
  MppChn chn;
  RgnChnAttr attr;
};

// One region: its creation attributes, the channels it is attached to with per-channel display
// attributes, and, for overlays, the converted last bitmap, which stays null until the first
// SetBitMap.
struct Region {
  RgnAttr attr{};
  std::vector<Attachment> attached;
  // Held by shared pointer, so a frame being blended keeps its bitmap alive while SetBitMap swaps
  // in a new one.
  std::shared_ptr<const OverlayCache> cache;
};

bool SameChn(const MppChn& a, const MppChn& b) {
  return a.modId == b.modId && a.devId == b.devId && a.chnId == b.chnId;
}

class RgnModule : public MppModule {
 public:
  // Registers with the framework when constructed; g_registerRgn below forces this at static
  // initialisation.
  RgnModule() { MppRegisterModule(MPP_MOD_RGN, this); }
  void OnSystemExit() override {
    // The regions are moved out under the lock. old is declared before the guard, so the regions
    // are destroyed after the lock is released.
    std::map<uint32_t, Region> old;
    std::lock_guard<std::mutex> lock(lock_);
    old.swap(regions_);
  }
  std::mutex lock_;
  std::map<uint32_t, Region> regions_;
  uint64_t bitmaps_ = 0;  // bitmaps set so far, in every region
};

RgnModule& Rgn() {
  // Never destroyed, so the registered module pointer stays valid until the process ends.
  static RgnModule* m = new RgnModule;
  return *m;
}
struct RegisterRgn {
  RegisterRgn() { Rgn(); }
} g_registerRgn;

// Returns the region's attachment on chn, or null. At most one exists per channel because
// AttachToChn refuses a second.
Attachment* FindAttachment(Region& r, const MppChn& chn) {
  for (Attachment& a : r.attached) {
    if (SameChn(a.chn, chn)) return &a;
  }
  return nullptr;
}

}  // namespace

// Only attachments whose show flag is set count, so a channel whose regions are all hidden reports
// false.
bool MppRgnAttached(const MppChn& chn) {
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  for (auto& r : Rgn().regions_) {
    for (const Attachment& a : r.second.attached) {
      if (a.attr.show && SameChn(a.chn, chn)) return true;
    }
  }
  return false;
}

// Collects the shown attachments on chn under the lock, copying their attributes and taking a
// reference to each overlay's bitmap. It then draws with the lock released, so region calls are
// not blocked by pixel work.
void MppRgnApply(const MppChn& chn, MppVideoFrame* frame) {
  struct Job {
    RgnChnAttr attr;
    std::shared_ptr<const OverlayCache> cache;
  };
  std::vector<Job> jobs;
  {
    std::lock_guard<std::mutex> lock(Rgn().lock_);
    for (auto& r : Rgn().regions_) {
      for (const Attachment& a : r.second.attached) {
        if (!a.attr.show || !SameChn(a.chn, chn)) continue;
        // An overlay with no bitmap set yet has nothing to draw.
        if (IsOverlay(r.second.attr.type) && !r.second.cache) continue;
        jobs.push_back({a.attr, r.second.cache});
      }
    }
  }
  if (jobs.empty()) return;
  // Covers under overlays; each kind by layer.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
    bool ao = IsOverlay(a.attr.type), bo = IsOverlay(b.attr.type);
    if (ao != bo) return !ao;
    uint32_t la = ao ? a.attr.overlay.layer : a.attr.cover.layer;
    uint32_t lb = bo ? b.attr.overlay.layer : b.attr.cover.layer;
    return la < lb;
  });
  for (const Job& j : jobs) {
    // The kind comes from the attachment's type, which AttachToChn and SetDisplayAttr keep equal
    // to the region's type.
    if (IsOverlay(j.attr.type)) {
      BlendOverlay(*j.cache, j.attr, frame);
    } else {
      DrawCover(j.attr, frame);
    }
  }
}

void MppRgnFlushPng() { Png().Flush(); }

extern "C" {

// Checks run in this order: injected error, handle range, null attr, supported type, and for
// overlays the ARGB1555 format and a size of 1..4096 on each side. A handle already in use gives
// EXIST. Cover attributes are stored as given.
int32_t HI_MPI_RGN_Create(uint32_t handle, const RgnAttr* attr) {
  MppCallTrace t("HI_MPI_RGN_Create", "handle=%u type=%d fmt=%d size=%ux%u", handle, attr ? attr->type : -1,
                 attr ? attr->overlay.pixelFormat : -1, attr ? attr->overlay.size.width : 0,
                 attr ? attr->overlay.size.height : 0);
  // An error injected through the trace is returned before any check or state change.
  if (t.Injected()) return t.Done(t.Injected());
  if (handle >= RGN_MAX_HANDLE) return t.Done(RgnErr(MPP_EC_ILLEGAL_PARAM));
  if (!attr) return t.Done(RgnErr(MPP_EC_NULL_PTR));
  if (!IsOverlay(attr->type) && !IsCover(attr->type)) return t.Done(RgnErr(MPP_EC_NOT_SUPPORT));
  if (IsOverlay(attr->type) &&
      (attr->overlay.pixelFormat != MPP_PIXEL_ARGB1555 || attr->overlay.size.width == 0 ||
       attr->overlay.size.height == 0 || attr->overlay.size.width > 4096 || attr->overlay.size.height > 4096)) {
    return t.Done(RgnErr(MPP_EC_ILLEGAL_PARAM));
  }
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  if (Rgn().regions_.count(handle)) return t.Done(RgnErr(MPP_EC_EXIST));
  Rgn().regions_[handle].attr = *attr;
  return t.Done(0);
}

int32_t HI_MPI_RGN_Destroy(uint32_t handle) {
  MppCallTrace t("HI_MPI_RGN_Destroy", "handle=%u", handle);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  auto it = Rgn().regions_.find(handle);
  if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
  // Queued while the region lock is held, so it cannot overtake a picture for this handle that
  // SetBitMap posted earlier.
  if (IsOverlay(it->second.attr.type)) Png().Remove(handle);  // the screen no longer shows it
  // Erasing drops the region's attachments, so its channels stop showing it; a bitmap still held
  // by a running blend lives until that blend ends.
  Rgn().regions_.erase(it);
  return t.Done(0);
}

int32_t HI_MPI_RGN_GetAttr(uint32_t handle, RgnAttr* attr) {
  MppCallTrace t("HI_MPI_RGN_GetAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!attr) return t.Done(RgnErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  auto it = Rgn().regions_.find(handle);
  if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
  *attr = it->second.attr;
  return t.Done(0);
}

// The attachment's type must equal the region's, and a region can be attached to a given channel
// only once.
int32_t HI_MPI_RGN_AttachToChn(uint32_t handle, const MppChn* chn, const RgnChnAttr* attr) {
  MppCallTrace t("HI_MPI_RGN_AttachToChn", "handle=%u chn=(%d,%d,%d) show=%d", handle, chn ? chn->modId : -1,
                 chn ? chn->devId : -1, chn ? chn->chnId : -1, attr ? attr->show : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!chn || !attr) return t.Done(RgnErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  auto it = Rgn().regions_.find(handle);
  if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
  if (attr->type != it->second.attr.type) return t.Done(RgnErr(MPP_EC_ILLEGAL_PARAM));
  if (FindAttachment(it->second, *chn)) return t.Done(RgnErr(MPP_EC_EXIST));
  it->second.attached.push_back({*chn, *attr});
  return t.Done(0);
}

int32_t HI_MPI_RGN_DetachFromChn(uint32_t handle, const MppChn* chn) {
  MppCallTrace t("HI_MPI_RGN_DetachFromChn", "handle=%u chn=(%d,%d,%d)", handle, chn ? chn->modId : -1,
                 chn ? chn->devId : -1, chn ? chn->chnId : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (!chn) return t.Done(RgnErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  auto it = Rgn().regions_.find(handle);
  if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
  auto& list = it->second.attached;
  // Removes only the attachment on that channel; the region's other channels keep theirs.
  auto a = std::find_if(list.begin(), list.end(), [chn](const Attachment& x) { return SameChn(x.chn, *chn); });
  if (a == list.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
  list.erase(a);
  return t.Done(0);
}

// Replaces the whole display attribute of an existing attachment, show flag included; the type
// must still match the region's.
int32_t HI_MPI_RGN_SetDisplayAttr(uint32_t handle, const MppChn* chn, const RgnChnAttr* attr) {
  MppCallTrace t("HI_MPI_RGN_SetDisplayAttr", "handle=%u chn=(%d,%d,%d) show=%d", handle, chn ? chn->modId : -1,
                 chn ? chn->devId : -1, chn ? chn->chnId : -1, attr ? attr->show : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!chn || !attr) return t.Done(RgnErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  auto it = Rgn().regions_.find(handle);
  if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
  Attachment* a = FindAttachment(it->second, *chn);
  if (!a) return t.Done(RgnErr(MPP_EC_UNEXIST));
  if (attr->type != it->second.attr.type) return t.Done(RgnErr(MPP_EC_ILLEGAL_PARAM));
  a->attr = *attr;
  return t.Done(0);
}

int32_t HI_MPI_RGN_GetDisplayAttr(uint32_t handle, const MppChn* chn, RgnChnAttr* attr) {
  MppCallTrace t("HI_MPI_RGN_GetDisplayAttr", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (!chn || !attr) return t.Done(RgnErr(MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(Rgn().lock_);
  auto it = Rgn().regions_.find(handle);
  if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
  Attachment* a = FindAttachment(it->second, *chn);
  if (!a) return t.Done(RgnErr(MPP_EC_UNEXIST));
  *attr = a->attr;
  return t.Done(0);
}

// Validates under the lock, then converts and copies the pixels without it, then looks the region
// up again because it may have been destroyed in between. In that case UNEXIST is returned and no
// picture is posted.
int32_t HI_MPI_RGN_SetBitMap(uint32_t handle, const RgnBitmap* bitmap) {
  MppCallTrace t("HI_MPI_RGN_SetBitMap", "handle=%u fmt=%d size=%ux%u", handle, bitmap ? bitmap->pixelFormat : -1,
                 bitmap ? bitmap->width : 0, bitmap ? bitmap->height : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (!bitmap || !bitmap->data) return t.Done(RgnErr(MPP_EC_NULL_PTR));
  {
    std::lock_guard<std::mutex> lock(Rgn().lock_);
    auto it = Rgn().regions_.find(handle);
    if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
    const RgnAttr& a = it->second.attr;
    if (!IsOverlay(a.type)) return t.Done(RgnErr(MPP_EC_NOT_SUPPORT));
    // The bitmap may be smaller than the size given at Create but not larger in either direction.
    if (bitmap->pixelFormat != MPP_PIXEL_ARGB1555 || bitmap->width == 0 || bitmap->height == 0 ||
        bitmap->width > a.overlay.size.width || bitmap->height > a.overlay.size.height) {
      return t.Done(RgnErr(MPP_EC_ILLEGAL_PARAM));
    }
  }
  // Converted outside the lock: frames keep blending the previous bitmap.
  std::shared_ptr<const OverlayCache> cache = Convert(*bitmap);
  const auto* px = static_cast<const uint16_t*>(bitmap->data);
  // The caller's pixels are copied whole, odd rows and columns included. The PNG therefore shows
  // the bitmap at its own size, while the blend uses the size rounded down to even.
  std::vector<uint16_t> copy(px, px + static_cast<size_t>(bitmap->width) * bitmap->height);
  uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(Rgn().lock_);
    auto it = Rgn().regions_.find(handle);
    if (it == Rgn().regions_.end()) return t.Done(RgnErr(MPP_EC_UNEXIST));
    // Replacing the pointer makes the next frame use the new bitmap; blends already running keep
    // the old one.
    it->second.cache = cache;
    // Posted under the lock, so that a Destroy that follows removes the
    // picture after this write, never before it.
    seq = ++Rgn().bitmaps_;
    Png().Post(handle, seq, bitmap->width, bitmap->height, std::move(copy));
  }
  t.Add(" seq=%llu", static_cast<unsigned long long>(seq));
  return t.Done(0);
}

}  // extern "C"
