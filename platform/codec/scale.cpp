// Picture scalers of the stand-ins: bilinear (the encoder's own filter) and
// box-or-bilinear (the video processing stand-in's).  Both are separable
// and built so that the compiler vectorises every row loop:
//  - the tables of each call (source column and weight of every output
//    column; the box divisor's reciprocal) are made once;
//  - the vertical pass runs first, over whole source rows, contiguous, into
//    one row of 16-bit sums (bilinear: one per component, interleaved
//    chroma split there; box: the bytes as they lie);
//  - the horizontal pass reads those sums at a fixed stride wherever the
//    ratio allows (2:1, 3:1, 4:1, 3:2 and every box), and through the
//    column table (one 32-bit load holding both neighbours) only where it
//    is not.
// Fixed point throughout: the results are exactly the one-step formulas
// (bilinear with 8-bit weights, rounded box mean), as the tests check.
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/codec/codec_impl.h"
#include "platform/codec/ptz_codec.h"

// The row kernels are inlined into the functions that run a whole picture,
// and those are built for several instruction sets, picked when the library
// loads: the whole-ratio loads (every third sample, say) vectorise only
// with byte shuffles (SSE4.1), and AVX2 doubles the vector width.  The
// thread-sanitizer build makes one plain version: the loader runs the
// version picker while relocating the library, before the sanitizer's
// runtime is up, and its instrumented code crashes there.
#if defined(__SANITIZE_THREAD__)
#define PTZ_NO_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PTZ_NO_CLONES 1
#endif
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PTZ_NO_CLONES)
#define PTZ_KERNEL inline __attribute__((always_inline))
#define PTZ_CLONES __attribute__((target_clones("avx2", "sse4.1", "default")))
#else
#define PTZ_KERNEL inline
#define PTZ_CLONES
#endif

namespace ptzcodec {

namespace {

// Per-thread tables and rows, grown on demand and kept between calls.
struct ScaleWork {
  std::vector<uint32_t> col;     // first source sample of each output column
  std::vector<uint16_t> wx;      // weight (0..255) of the sample after it
  std::vector<uint16_t> sum[2];  // vertical pass: one row per component
  std::vector<uint16_t> box;     // box: column sums of the rows of a box
};

// Two neighbouring 16-bit sums read as one word (the first in the low half
// on this little-endian host): a bilinear pair, or a V,U pair of box sums.
typedef uint32_t __attribute__((may_alias, aligned(2))) TwoSums;
PTZ_KERNEL uint32_t Two(const uint16_t* p) { return *reinterpret_cast<const TwoSums*>(p); }

ScaleWork& Work() {
  thread_local ScaleWork w;
  return w;
}

// ---- bilinear ------------------------------------------------------------------------

// One output sample from a packed pair of vertical sums and the weight of
// the second: the bilinear formula's rounding in one step.
PTZ_KERNEL uint8_t Blend(uint32_t g, uint32_t w) {
  return static_cast<uint8_t>(((g & 0xffff) * (256 - w) + (g >> 16) * w + 32768) >> 16);
}

// Vertical pass: `Comps` interleaved components, `Step` bytes apart, of two
// source rows blended into one 16-bit row per component.
template <int Step, int Comps>
PTZ_KERNEL void BlendRows(const uint8_t* __restrict r0, const uint8_t* __restrict r1, uint32_t w0, uint32_t w1, int n,
                          uint16_t* __restrict s0, uint16_t* __restrict s1) {
  for (int i = 0; i < n; ++i) {
    s0[i] = static_cast<uint16_t>(r0[i * Step] * w0 + r1[i * Step] * w1);
    if (Comps == 2) s1[i] = static_cast<uint16_t>(r0[i * Step + 1] * w0 + r1[i * Step + 1] * w1);
  }
}

// Horizontal pass through the column table.  `Out` 2: two components into
// interleaved pairs of d.
template <int Out>
PTZ_KERNEL void BlendColumns(const uint16_t* __restrict p0, const uint16_t* __restrict p1,
                             const uint32_t* __restrict col, const uint16_t* __restrict wx, int n,
                             uint8_t* __restrict d) {
  for (int x = 0; x < n; ++x) {
    d[x * Out] = Blend(Two(p0 + col[x]), wx[x]);
    if (Out == 2) d[x * Out + 1] = Blend(Two(p1 + col[x]), wx[x]);
  }
}

// Horizontal pass of a whole ratio Q:1: every output column reads the pair
// Q columns after the previous one, with one weight.
template <int Q, int Out>
PTZ_KERNEL void BlendColumnsFixed(const uint16_t* __restrict p0, const uint16_t* __restrict p1, uint32_t w, int n,
                                  uint8_t* __restrict d) {
  for (int x = 0; x < n; ++x) {
    d[x * Out] = Blend(p0[x * Q] | static_cast<uint32_t>(p0[x * Q + 1]) << 16, w);
    if (Out == 2) d[x * Out + 1] = Blend(p1[x * Q] | static_cast<uint32_t>(p1[x * Q + 1]) << 16, w);
  }
}

// Horizontal pass of 3:2: each two output columns read the pairs at 0 and 1
// of the next three source columns, with two weights.
PTZ_KERNEL uint8_t Blend2(uint32_t a, uint32_t b, uint32_t w) {
  return static_cast<uint8_t>((a * (256 - w) + b * w + 32768) >> 16);
}

template <int Out>
PTZ_KERNEL void BlendColumnsThreeToTwo(const uint16_t* __restrict p0, const uint16_t* __restrict p1, uint32_t w0,
                                       uint32_t w1, int pairs, uint8_t* __restrict d) {
  for (int k = 0; k < pairs; ++k) {
    d[2 * k * Out] = Blend2(p0[3 * k], p0[3 * k + 1], w0);
    d[(2 * k + 1) * Out] = Blend2(p0[3 * k + 1], p0[3 * k + 2], w1);
    if (Out == 2) {
      d[2 * k * Out + 1] = Blend2(p1[3 * k], p1[3 * k + 1], w0);
      d[(2 * k + 1) * Out + 1] = Blend2(p1[3 * k + 1], p1[3 * k + 2], w1);
    }
  }
}

// Column patterns that the horizontal pass reads at a fixed stride.
enum Pattern { kTable = 0, kStride2 = 2, kStride3 = 3, kStride4 = 4, kThreeToTwo = 32 };

template <int Out>
PTZ_KERNEL void BlendRow(int pattern, const uint16_t* p0, const uint16_t* p1, const ScaleWork& w, int n,
                         uint8_t* d) {
  const uint32_t first = w.col[0];
  switch (pattern) {
    case kStride2:
      return BlendColumnsFixed<2, Out>(p0 + first, p1 + first, w.wx[0], n, d);
    case kStride3:
      return BlendColumnsFixed<3, Out>(p0 + first, p1 + first, w.wx[0], n, d);
    case kStride4:
      return BlendColumnsFixed<4, Out>(p0 + first, p1 + first, w.wx[0], n, d);
    case kThreeToTwo: {
      const int pairs = n / 2;
      BlendColumnsThreeToTwo<Out>(p0 + first, p1 + first, w.wx[0], w.wx[1], pairs, d);
      if (n > 2 * pairs) {  // an odd last column
        const int x = n - 1;
        d[x * Out] = Blend(Two(p0 + w.col[x]), w.wx[x]);
        if (Out == 2) d[x * Out + 1] = Blend(Two(p1 + w.col[x]), w.wx[x]);
      }
      return;
    }
    default:
      return BlendColumns<Out>(p0, p1, w.col.data(), w.wx.data(), n, d);
  }
}

// The pattern of the column table: a whole ratio Q (2..4) when every output
// column reads Q source columns after the previous one with the same
// weight; 3:2 when each second column does so by 3 and the one between
// reads the next source column; else the table itself.
int ColumnPattern(const ScaleWork& w, int n) {
  if (n < 2 || w.col[1] < w.col[0]) return kTable;
  const uint32_t q = w.col[1] - w.col[0];
  if (q >= 2 && q <= 4) {
    for (int x = 0; x < n; ++x) {
      if (w.col[x] != w.col[0] + q * static_cast<uint32_t>(x) || w.wx[x] != w.wx[0]) return kTable;
    }
    return static_cast<int>(q);
  }
  if (q == 1) {
    for (int x = 0; x < n; ++x) {
      const uint32_t k = static_cast<uint32_t>(x / 2), j = static_cast<uint32_t>(x % 2);
      if (w.col[x] != w.col[0] + 3 * k + j || w.wx[x] != w.wx[j]) return kTable;
    }
    return kThreeToTwo;
  }
  return kTable;
}

PTZ_KERNEL void SplitPairs(const uint8_t* __restrict s, int n, uint8_t* __restrict d0, uint8_t* __restrict d1) {
  for (int x = 0; x < n; ++x) {
    d0[x] = s[2 * x];
    d1[x] = s[2 * x + 1];
  }
}

// Bilinear scaling of `comps` interleaved components (component c of source
// sample x at src[x * srcStep + c]) into dst[c][x * dstStep], 16.16 fixed
// point with sample centres aligned, 8-bit weights.  dstStep 2 takes two
// components into interleaved pairs (dst[1] == dst[0] + 1).
PTZ_CLONES void ScaleBilinear(const uint8_t* src, int srcStride, int srcStep, int comps, int srcW, int srcH,
                              uint8_t* const* dst, int dstStride, int dstStep, int dstW, int dstH) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  if (srcW == dstW && srcH == dstH) {
    for (int y = 0; y < dstH; ++y) {
      const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcStride;
      const ptrdiff_t at = static_cast<ptrdiff_t>(y) * dstStride;
      if (srcStep == 2 && comps == 2 && dstStep == 1) {
        SplitPairs(s, dstW, dst[0] + at, dst[1] + at);  // V,U pairs to two planes
        continue;
      }
      for (int c = 0; c < comps; ++c) {
        uint8_t* d = dst[c] + at;
        if (srcStep == 1 && dstStep == 1) {
          memcpy(d, s, dstW);
        } else {
          for (int x = 0; x < dstW; ++x) d[x * dstStep] = s[x * srcStep + c];
        }
      }
    }
    return;
  }
  ScaleWork& w = Work();
  const int64_t xStep = (static_cast<int64_t>(srcW) << 16) / dstW;
  const int64_t yStep = (static_cast<int64_t>(srcH) << 16) / dstH;
  w.col.resize(dstW);
  w.wx.resize(dstW);
  int64_t xf = xStep / 2 - 32768;
  for (int x = 0; x < dstW; ++x, xf += xStep) {
    const int64_t xc = std::max<int64_t>(xf, 0);
    w.col[x] = static_cast<uint32_t>(std::min(static_cast<int>(xc >> 16), srcW - 1));
    w.wx[x] = static_cast<uint16_t>((xc >> 8) & 255);
  }
  const int pattern = ColumnPattern(w, dstW);
  // One sum more than the row: the last one repeated, since the formula
  // clamps the second sample at the edge.
  for (int c = 0; c < comps; ++c) w.sum[c].resize(static_cast<size_t>(srcW) + 1);
  uint16_t* s0 = w.sum[0].data();
  uint16_t* s1 = w.sum[comps - 1].data();
  int64_t yf = yStep / 2 - 32768;
  for (int y = 0; y < dstH; ++y, yf += yStep) {
    const int64_t yc = std::max<int64_t>(yf, 0);
    const int y0 = std::min(static_cast<int>(yc >> 16), srcH - 1);
    const int y1 = std::min(y0 + 1, srcH - 1);
    const uint32_t wy = static_cast<uint32_t>((yc >> 8) & 255);
    const uint8_t* r0 = src + static_cast<ptrdiff_t>(y0) * srcStride;
    const uint8_t* r1 = src + static_cast<ptrdiff_t>(y1) * srcStride;
    if (srcStep == 1) {
      BlendRows<1, 1>(r0, r1, 256 - wy, wy, srcW, s0, s1);
    } else if (comps == 1) {
      BlendRows<2, 1>(r0, r1, 256 - wy, wy, srcW, s0, s1);
    } else {
      BlendRows<2, 2>(r0, r1, 256 - wy, wy, srcW, s0, s1);
    }
    s0[srcW] = s0[srcW - 1];
    s1[srcW] = s1[srcW - 1];
    const ptrdiff_t at = static_cast<ptrdiff_t>(y) * dstStride;
    if (dstStep == 2) {
      BlendRow<2>(pattern, s0, s1, w, dstW, dst[0] + at);
    } else {
      for (int c = 0; c < comps; ++c) BlendRow<1>(pattern, w.sum[c].data(), s1, w, dstW, dst[c] + at);
    }
  }
}

// ---- box -----------------------------------------------------------------------------

// Rounded division by n of numerators below 2^15 as a multiply and shift
// (exact for every such numerator: the shift is 15 bits plus the bits of n).
struct Divisor {
  uint32_t half, mul, shift;
  explicit Divisor(uint32_t n) {
    uint32_t bits = 0;
    while ((1u << bits) < n) ++bits;
    shift = 15 + bits;
    mul = static_cast<uint32_t>(((1ull << shift) + n - 1) / n);
    half = n / 2;
  }
  uint8_t operator()(uint32_t sum) const { return static_cast<uint8_t>(((sum + half) * mul) >> shift); }
};

template <int K>
PTZ_KERNEL void BoxColumns(const uint16_t* __restrict a, int n, Divisor div, uint8_t* __restrict d) {
  for (int x = 0; x < n; ++x) {
    uint32_t s = 0;
    for (int t = 0; t < K; ++t) s += a[x * K + t];
    d[x] = div(s);
  }
}

// V,U pairs: the V and U sums of a column travel in one word (neither
// reaches 16 bits, so no carry crosses from one to the other).
template <int K>
PTZ_KERNEL void BoxColumnPairs(const uint16_t* __restrict a, int n, Divisor div, uint8_t* __restrict d) {
  for (int x = 0; x < n; ++x) {
    uint32_t s = 0;
    for (int t = 0; t < K; ++t) s += Two(a + 2 * (x * K + t));
    d[2 * x] = div(s & 0xffff);
    d[2 * x + 1] = div(s >> 16);
  }
}

// Column sums of `rows` source rows of n bytes: one pass for up to four
// rows, then a pass for each further four.
template <int Rows>
PTZ_KERNEL void AddRows(const uint8_t* src, int srcStride, int n, bool first, uint16_t* __restrict a) {
  const uint8_t* __restrict r0 = src;
  const uint8_t* __restrict r1 = src + srcStride * (Rows > 1);
  const uint8_t* __restrict r2 = src + static_cast<ptrdiff_t>(srcStride) * 2 * (Rows > 2);
  const uint8_t* __restrict r3 = src + static_cast<ptrdiff_t>(srcStride) * 3 * (Rows > 3);
  for (int i = 0; i < n; ++i) {
    uint32_t v = first ? 0u : a[i];
    v += r0[i];
    if (Rows > 1) v += r1[i];
    if (Rows > 2) v += r2[i];
    if (Rows > 3) v += r3[i];
    a[i] = static_cast<uint16_t>(v);
  }
}

PTZ_KERNEL void SumRows(const uint8_t* src, int srcStride, int rows, int n, uint16_t* a) {
  for (int k = 0; k < rows; k += 4) {
    const uint8_t* r = src + static_cast<ptrdiff_t>(k) * srcStride;
    switch (std::min(rows - k, 4)) {
      case 1:
        AddRows<1>(r, srcStride, n, k == 0, a);
        break;
      case 2:
        AddRows<2>(r, srcStride, n, k == 0, a);
        break;
      case 3:
        AddRows<3>(r, srcStride, n, k == 0, a);
        break;
      default:
        AddRows<4>(r, srcStride, n, k == 0, a);
        break;
    }
  }
}

template <int K>
PTZ_KERNEL void BoxScale(const uint8_t* src, int srcStride, int unit, int srcW, int ky, uint8_t* dst, int dstStride,
                         int dstW, int dstH) {
  ScaleWork& w = Work();
  const Divisor div(static_cast<uint32_t>(K * ky));
  // Bytes are summed down the rows as they lie (V,U pairs too), then the
  // columns of each box.
  const int bytes = srcW * unit;
  w.box.resize(static_cast<size_t>(bytes));
  uint16_t* a = w.box.data();
  for (int y = 0; y < dstH; ++y) {
    SumRows(src + static_cast<ptrdiff_t>(y) * ky * srcStride, srcStride, ky, bytes, a);
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstStride;
    if (unit == 1) {
      BoxColumns<K>(a, dstW, div, d);
    } else {
      BoxColumnPairs<K>(a, dstW, div, d);
    }
  }
}

// Box of kx (1..kMaxBoxAcross) by ky source samples for every output sample.
PTZ_CLONES void ScaleBox(int kx, const uint8_t* src, int srcStride, int unit, int srcW, int ky, uint8_t* dst,
                         int dstStride, int dstW, int dstH) {
  switch (kx) {
    case 1:
      return BoxScale<1>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    case 2:
      return BoxScale<2>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    case 3:
      return BoxScale<3>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    case 4:
      return BoxScale<4>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    case 5:
      return BoxScale<5>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    case 6:
      return BoxScale<6>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    case 7:
      return BoxScale<7>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    default:
      return BoxScale<8>(src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
  }
}

}  // namespace

void ScalePlane(const uint8_t* src, int srcStride, int srcStep, int srcW, int srcH, uint8_t* dst,
                int dstStride, int dstW, int dstH) {
  uint8_t* out[1] = {dst};
  ScaleBilinear(src, srcStride, srcStep, 1, srcW, srcH, out, dstStride, 1, dstW, dstH);
}

void ScalePlaneArea(const uint8_t* src, int srcStride, int unit, int srcW, int srcH, uint8_t* dst, int dstStride,
                    int dstW, int dstH) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || (unit != 1 && unit != 2)) return;
  const int kx = srcW / dstW, ky = srcH / dstH;
  const bool whole = kx * dstW == srcW && ky * dstH == srcH && kx >= 1 && ky >= 1;
  if (whole && kx == 1 && ky == 1) {
    for (int y = 0; y < dstH; ++y) {
      memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride, src + static_cast<ptrdiff_t>(y) * srcStride,
             static_cast<size_t>(dstW) * unit);
    }
    return;
  }
  if (whole && kx <= kMaxBoxAcross && ky <= kMaxBoxDown) {
    ScaleBox(kx, src, srcStride, unit, srcW, ky, dst, dstStride, dstW, dstH);
    return;
  }
  uint8_t* out[2] = {dst, dst + 1};
  ScaleBilinear(src, srcStride, unit, unit, srcW, srcH, out, dstStride, unit, dstW, dstH);
}

void ScaleChromaToI420(const Picture& src, uint8_t* u, int uStride, uint8_t* v, int vStride, int dstW, int dstH) {
  const int scw = (src.width + 1) / 2, sch = (src.height + 1) / 2;
  const int dcw = (dstW + 1) / 2, dch = (dstH + 1) / 2;
  if (uStride == vStride) {
    uint8_t* out[2] = {v, u};  // V first
    ScaleBilinear(src.vu, src.vuStride, 2, 2, scw, sch, out, vStride, 1, dcw, dch);
    return;
  }
  ScalePlane(src.vu, src.vuStride, 2, scw, sch, v, vStride, dcw, dch);
  ScalePlane(src.vu + 1, src.vuStride, 2, scw, sch, u, uStride, dcw, dch);
}

void Nv21ToI420(const Picture& src, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                int vStride, int dstW, int dstH) {
  ScalePlane(src.y, src.yStride, 1, src.width, src.height, y, yStride, dstW, dstH);
  ScaleChromaToI420(src, u, uStride, v, vStride, dstW, dstH);
}

void ScaleNv21(const Picture& src, uint8_t* y, int yStride, uint8_t* vu, int vuStride, int dstW, int dstH) {
  ScalePlane(src.y, src.yStride, 1, src.width, src.height, y, yStride, dstW, dstH);
  uint8_t* out[2] = {vu, vu + 1};
  ScaleBilinear(src.vu, src.vuStride, 2, 2, (src.width + 1) / 2, (src.height + 1) / 2, out, vuStride, 2,
                (dstW + 1) / 2, (dstH + 1) / 2);
}

}  // namespace ptzcodec
