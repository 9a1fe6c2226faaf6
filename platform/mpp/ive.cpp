// The image engine of the media platform stand-in: BT.601 video-range colour
// conversion between semi-planar YUV (V first, as the platform's frames) and
// packed or planar RGB, and resizing of planar RGB pictures.  Work is done
// in the call (the tracking work threads are its callers); the calls are
// per-frame and write no trace line.  The frame conversions and the scaler
// are libyuv's (several times faster than plain loops, bench_alg_convert);
// the 4:2:2 pictures of the resize path use the loops below.
#include "platform/mpp/mpp_ive.h"

#include <algorithm>
#include <cstdint>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <vector>

#include "platform/mpp/mpp_graph.h"

namespace {

// Error codes of this module carry the IVE module id.
int32_t IveErr(int code) { return MPP_ERR(MPP_MOD_IVE, code); }

bool IsYuv(int32_t type) { return type == IVE_IMAGE_YUV420SP || type == IVE_IMAGE_YUV422SP; }
bool IsRgb(int32_t type) { return type == IVE_IMAGE_U8C3_PACKAGE || type == IVE_IMAGE_U8C3_PLANAR; }

// Planes an image of its type uses, each with bytes per pixel across.
bool PlanesValid(const IveImage& im) {
  // Sizes are limited to 8192. Packed RGB needs a stride of 3 bytes per pixel, for example 1920
  // for a 640-wide image. Planar RGB needs three planes and YUV two, each with a stride of at
  // least the width. YUV width must be even, and for 4:2:0 the height too, because each chroma
  // sample covers a pixel pair or a 2x2 block.
  if (im.width == 0 || im.height == 0 || im.width > 8192 || im.height > 8192) return false;
  int planes = im.type == IVE_IMAGE_U8C3_PLANAR ? 3 : (IsYuv(im.type) ? 2 : 1);
  uint32_t across = im.type == IVE_IMAGE_U8C3_PACKAGE ? im.width * 3 : im.width;
  if (IsYuv(im.type) && (im.width % 2 != 0 || (im.type == IVE_IMAGE_YUV420SP && im.height % 2 != 0))) return false;
  for (int p = 0; p < planes; ++p) {
    if (im.virAddr[p] == nullptr || im.stride[p] < across) return false;
  }
  return true;
}

// Clamps a fixed-point result to the 0..255 byte range.
inline uint8_t Clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One output row of RGB from a luma row and its V,U row.
void YuvRowToRgb(const uint8_t* y, const uint8_t* vu, uint32_t width, uint8_t* r, uint8_t* g, uint8_t* b,
                 int step) {
  for (uint32_t x = 0; x < width; ++x) {
    // Uses BT.601 video-range coefficients scaled by 256 (1.164 becomes 298). The +128 rounds the
    // >>8. For example, Y=235 gives 298 * 219 + 128 = 65390, and 65390 >> 8 = 255 (white). Y=16
    // gives 0 (black).
    const int c = 298 * (y[x] - 16) + 128;
    // The chroma pair is the V,U bytes shared by pixels x and x^1. V (e) drives red and green, and
    // U (d) drives green and blue.
    const int e = vu[x & ~1u] - 128;
    const int d = vu[(x & ~1u) + 1] - 128;
    r[x * step] = Clip((c + 409 * e) >> 8);
    g[x * step] = Clip((c - 100 * d - 208 * e) >> 8);
    b[x * step] = Clip((c + 516 * d) >> 8);
  }
}

int Int(uint32_t v) { return static_cast<int>(v); }

// 4:2:0 frames go through libyuv's NV21 conversion (Y plane plus interleaved V,U), whose RAW
// output is R, G, B in memory order. 4:2:2 frames use the row loop below.
void YuvToRgb(const IveImage& s, const IveImage& d) {
  const bool packed = d.type == IVE_IMAGE_U8C3_PACKAGE;
  if (s.type == IVE_IMAGE_YUV420SP) {
    const auto* y = static_cast<const uint8_t*>(s.virAddr[0]);
    const auto* vu = static_cast<const uint8_t*>(s.virAddr[1]);
    if (packed) {
      libyuv::NV21ToRAW(y, Int(s.stride[0]), vu, Int(s.stride[1]), static_cast<uint8_t*>(d.virAddr[0]),
                        Int(d.stride[0]), Int(s.width), Int(s.height));
      return;
    }
    // Per-thread scratch of width * height * 3 bytes, reused between calls, so that planar output
    // can be split from one packed conversion.
    thread_local std::vector<uint8_t> rgb;
    rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
    libyuv::NV21ToRAW(y, Int(s.stride[0]), vu, Int(s.stride[1]), rgb.data(), Int(s.width * 3), Int(s.width),
                      Int(s.height));
    libyuv::SplitRGBPlane(rgb.data(), Int(s.width * 3), static_cast<uint8_t*>(d.virAddr[0]), Int(d.stride[0]),
                          static_cast<uint8_t*>(d.virAddr[1]), Int(d.stride[1]), static_cast<uint8_t*>(d.virAddr[2]),
                          Int(d.stride[2]), Int(s.width), Int(s.height));
    return;
  }
  // Reached only for 4:2:2 sources, where every luma row has its own V,U row.
  for (uint32_t row = 0; row < s.height; ++row) {
    const uint8_t* y = static_cast<const uint8_t*>(s.virAddr[0]) + row * s.stride[0];
    const uint32_t crow = s.type == IVE_IMAGE_YUV420SP ? row / 2 : row;
    const uint8_t* vu = static_cast<const uint8_t*>(s.virAddr[1]) + crow * s.stride[1];
    if (packed) {
      uint8_t* o = static_cast<uint8_t*>(d.virAddr[0]) + row * d.stride[0];
      YuvRowToRgb(y, vu, s.width, o, o + 1, o + 2, 3);
    } else {
      YuvRowToRgb(y, vu, s.width, static_cast<uint8_t*>(d.virAddr[0]) + row * d.stride[0],
                  static_cast<uint8_t*>(d.virAddr[1]) + row * d.stride[1],
                  static_cast<uint8_t*>(d.virAddr[2]) + row * d.stride[2], 1);
    }
  }
}

// The R, G, B bytes of pixel x in an RGB row of either layout.
struct RgbRow {
  const uint8_t* r;
  const uint8_t* g;
  const uint8_t* b;
  int step;
};
// Packed rows step by 3 bytes per pixel through one plane. Planar rows step by 1 through three
// planes.
RgbRow RowOf(const IveImage& im, uint32_t row) {
  if (im.type == IVE_IMAGE_U8C3_PACKAGE) {
    const uint8_t* p = static_cast<const uint8_t*>(im.virAddr[0]) + row * im.stride[0];
    return {p, p + 1, p + 2, 3};
  }
  return {static_cast<const uint8_t*>(im.virAddr[0]) + row * im.stride[0],
          static_cast<const uint8_t*>(im.virAddr[1]) + row * im.stride[1],
          static_cast<const uint8_t*>(im.virAddr[2]) + row * im.stride[2], 1};
}

// The BT.601 video-range luma. For example, white 255,255,255 gives ((220 * 255 + 128) >> 8) + 16
// = 235.
inline int LumaOf(int r, int g, int b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }

// Chroma of a pixel pair (4:2:2) or a 2x2 block (4:2:0) is that of the mean
// of its RGB values.
void RgbToYuv(const IveImage& s, const IveImage& d) {
  for (uint32_t row = 0; row < s.height; ++row) {
    RgbRow in = RowOf(s, row);
    uint8_t* y = static_cast<uint8_t*>(d.virAddr[0]) + row * d.stride[0];
    for (uint32_t x = 0; x < s.width; ++x) {
      y[x] = static_cast<uint8_t>(LumaOf(in.r[x * in.step], in.g[x * in.step], in.b[x * in.step]));
    }
  }
  // Luma is written for every row first. Chroma then takes one V,U row per source row for 4:2:2,
  // or per row pair for 4:2:0; PlanesValid's even width and height keep x + 1 and the second row
  // in range.
  const uint32_t rowsPerChroma = d.type == IVE_IMAGE_YUV420SP ? 2 : 1;
  for (uint32_t crow = 0; crow < s.height / rowsPerChroma; ++crow) {
    uint8_t* vu = static_cast<uint8_t*>(d.virAddr[1]) + crow * d.stride[1];
    for (uint32_t x = 0; x < s.width; x += 2) {
      int r = 0, g = 0, b = 0;
      for (uint32_t k = 0; k < rowsPerChroma; ++k) {
        RgbRow in = RowOf(s, crow * rowsPerChroma + k);
        for (uint32_t i = x; i < x + 2; ++i) {
          r += in.r[i * in.step];
          g += in.g[i * in.step];
          b += in.b[i * in.step];
        }
      }
      // Averages the 2 or 4 pixels with rounding. For example, red values 10 and 11 give (21 + 1)
      // / 2 = 11.
      const int n = static_cast<int>(2 * rowsPerChroma);
      r = (r + n / 2) / n;
      g = (g + n / 2) / n;
      b = (b + n / 2) / n;
      // V is stored first and U second, matching the V-first layout. A grey pixel (r = g = b)
      // gives 128 for both, because each coefficient row sums to 0.
      vu[x] = Clip(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
      vu[x + 1] = Clip(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    }
  }
}

}  // namespace

extern "C" {

// Conversion runs to completion inside the call. Only YUV-to-RGB and RGB-to-YUV with the matching
// 601 video mode are accepted, and source and destination must have the same size.
int32_t HI_MPI_IVE_CSC(IveHandle* handle, const IveImage* src, const IveImage* dst, const IveCscCtrl* ctrl,
                       int32_t) {
  MppCallTrace t("HI_MPI_IVE_CSC", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (handle == nullptr || src == nullptr || dst == nullptr || ctrl == nullptr) return t.Done(IveErr(MPP_EC_NULL_PTR));
  // Every plane is checked before any pixel is touched, so a rejected call leaves the destination
  // unchanged.
  if (!PlanesValid(*src) || !PlanesValid(*dst) || src->width != dst->width || src->height != dst->height) {
    return t.Done(IveErr(MPP_EC_ILLEGAL_PARAM));
  }
  if (ctrl->mode == IVE_CSC_YUV2RGB_601_VIDEO && IsYuv(src->type) && IsRgb(dst->type)) {
    YuvToRgb(*src, *dst);
  } else if (ctrl->mode == IVE_CSC_RGB2YUV_601_VIDEO && IsRgb(src->type) && IsYuv(dst->type)) {
    RgbToYuv(*src, *dst);
  } else {
    return t.Done(IveErr(MPP_EC_ILLEGAL_PARAM));
  }
  *handle = 1;
  return t.Done(0);
}

// Resizes ctrl->num planar RGB pairs. The work memory must hold IVE_RESIZE_WORK_BYTES per pair,
// although the scaling below does not use it.
int32_t HI_MPI_IVE_Resize(IveHandle* handle, const IveImage* src, const IveImage* dst, const IveResizeCtrl* ctrl,
                          int32_t) {
  MppCallTrace t("HI_MPI_IVE_Resize", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (handle == nullptr || src == nullptr || dst == nullptr || ctrl == nullptr) return t.Done(IveErr(MPP_EC_NULL_PTR));
  if (ctrl->num == 0 || ctrl->mode != IVE_RESIZE_LINEAR) return t.Done(IveErr(MPP_EC_ILLEGAL_PARAM));
  if (ctrl->mem.virAddr == nullptr || ctrl->mem.size < IVE_RESIZE_WORK_BYTES * ctrl->num) {
    return t.Done(IveErr(MPP_EC_NOMEM));
  }
  // All pairs are validated before the first is scaled, so a bad entry at any index leaves every
  // destination untouched.
  for (uint16_t i = 0; i < ctrl->num; ++i) {
    const IveImage& s = src[i];
    const IveImage& d = dst[i];
    if (s.type != IVE_IMAGE_U8C3_PLANAR || d.type != IVE_IMAGE_U8C3_PLANAR || !PlanesValid(s) || !PlanesValid(d)) {
      return t.Done(IveErr(MPP_EC_ILLEGAL_PARAM));
    }
  }
  for (uint16_t i = 0; i < ctrl->num; ++i) {
    const IveImage& s = src[i];
    const IveImage& d = dst[i];
    for (int p = 0; p < 3; ++p) {
      // Each of the three planes is scaled on its own with libyuv's box filter, from the source
      // size to the destination size.
      libyuv::ScalePlane(static_cast<const uint8_t*>(s.virAddr[p]), Int(s.stride[p]), Int(s.width), Int(s.height),
                         static_cast<uint8_t*>(d.virAddr[p]), Int(d.stride[p]), Int(d.width), Int(d.height),
                         libyuv::kFilterBox);
    }
  }
  *handle = 2;
  return t.Done(0);
}

// Always reports the work as finished, because CSC and Resize complete before they return.
int32_t HI_MPI_IVE_Query(IveHandle, int32_t* finish, int32_t) {
  MppCallTrace t("HI_MPI_IVE_Query", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (finish == nullptr) return t.Done(IveErr(MPP_EC_NULL_PTR));
  *finish = 1;
  return t.Done(0);
}

}  // extern "C"
