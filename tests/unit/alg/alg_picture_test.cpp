// Picture conversion of the tracking link: known colours through both
// conversion paths, buffers allocated once, the device-type-2 resize, and
// engine failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/alg_link.h"
#include "media/media_fixture.h"
#include "platform/mpp/mpp_graph.h"

namespace {

struct Rgb {
  int r, g, b;
};
// Four vertical bands of 16 pixels: black, white, red, blue (BT.601 video
// range), and the RGB they stand for.
const uint8_t kBandYuv[4][3] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {41, 240, 110}};  // Y, U, V
const Rgb kBandRgb[4] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};

class AlgPicture : public MediaTest {
 protected:
  static constexpr uint32_t kW = 64, kH = 32;
  void SetUp() override {
    MediaTest::SetUp();
    luma_.assign(kW * kH, 0);
    chroma_.assign(kW * kH / 2, 0);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        const uint8_t* band = kBandYuv[x / 16];
        luma_[y * kW + x] = band[0];
        if (y % 2 == 0 && x % 2 == 0) {
          chroma_[(y / 2) * kW + x] = band[2];  // V first
          chroma_[(y / 2) * kW + x + 1] = band[1];
        }
      }
    }
    frame_ = MppVideoFrame{};
    frame_.width = kW;
    frame_.height = kH;
    frame_.pixelFormat = MPP_PIXEL_YUV_SP420;
    frame_.virAddr[0] = luma_.data();
    frame_.virAddr[1] = chroma_.data();
    frame_.stride[0] = frame_.stride[1] = kW;
  }
  static int Allocations() {
    int n = 0;
    for (const std::string& l : MppTraceLines()) n += l.rfind("HI_MPI_SYS_MmzAlloc", 0) == 0;
    return n;
  }
  // Every pixel of each band is its colour, within tolerance.
  static void ExpectBands(const uint8_t* r, const uint8_t* g, const uint8_t* b, int step, uint32_t w, uint32_t h,
                          int tolerance) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const Rgb& want = kBandRgb[x * 4 / w];
        const size_t i = (y * w + x) * static_cast<size_t>(step);
        ASSERT_LE(std::abs(r[i] - want.r), tolerance) << x << "," << y;
        ASSERT_LE(std::abs(g[i] - want.g), tolerance) << x << "," << y;
        ASSERT_LE(std::abs(b[i] - want.b), tolerance) << x << "," << y;
      }
    }
  }
  std::vector<uint8_t> luma_, chroma_;
  MppVideoFrame frame_{};
};

TEST_F(AlgPicture, KnownColoursConvertAtTheFrameSize) {
  void* planes[3] = {};
  void* small = nullptr;
  ASSERT_EQ(0, AlgConvertToRgb(&frame_, planes, &small, kW, kH));
  // One conversion into packed RGB, addressed as three planes of w x h.
  const uint8_t* packed = static_cast<const uint8_t*>(planes[0]);
  EXPECT_EQ(packed + kW * kH, planes[1]);
  EXPECT_EQ(packed + 2 * kW * kH, planes[2]);
  EXPECT_EQ(planes[0], small);
  ExpectBands(packed, packed + 1, packed + 2, 3, kW, kH, 2);
}

TEST_F(AlgPicture, ResizedPictureKeepsItsColoursAndBuffersAreMadeOnce) {
  void* planes[3] = {};
  void* small = nullptr;
  ASSERT_EQ(0, AlgConvertToRgb(&frame_, planes, &small, kW / 2, kH / 2));
  // Frame-size planar RGB in the planes, the requested size packed in small
  // (through 4:2:2 YUV: within rounding of the colours).
  ExpectBands(static_cast<uint8_t*>(planes[0]), static_cast<uint8_t*>(planes[1]), static_cast<uint8_t*>(planes[2]), 1,
              kW, kH, 2);
  const uint8_t* s = static_cast<const uint8_t*>(small);
  ExpectBands(s, s + 1, s + 2, 3, kW / 2, kH / 2, 4);
  // Without a small picture the planes address the requested size's RGB.
  ASSERT_EQ(0, AlgConvertToRgb(&frame_, planes, nullptr, kW / 2, kH / 2));
  const uint8_t* p = static_cast<const uint8_t*>(planes[0]);
  EXPECT_EQ(p, s);
  const int made = Allocations();
  EXPECT_GT(made, 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(0, AlgConvertToRgb(&frame_, planes, &small, kW / 2, kH / 2));
    ASSERT_EQ(0, AlgConvertToRgb(&frame_, planes, nullptr, kW, kH));
  }
  EXPECT_EQ(made, Allocations());
}

TEST_F(AlgPicture, DeviceTypeTwoPathDoublesTheRequestedSize) {
  void* planes[3] = {};
  ASSERT_EQ(0, AlReSizeAndYUVToRGBEx(&frame_, planes, kW / 4, kH / 4, 1));
  // 32 x 16 planar RGB.
  ExpectBands(static_cast<uint8_t*>(planes[0]), static_cast<uint8_t*>(planes[1]), static_cast<uint8_t*>(planes[2]), 1,
              kW / 2, kH / 2, 2);
  MppVideoFrame huge = frame_;
  huge.width = 1920;
  huge.height = 1080;
  EXPECT_EQ(-1, AlReSizeAndYUVToRGBEx(&huge, planes, 480, 272, 1));
}

TEST_F(AlgPicture, EngineFailuresSkipThePicture) {
  void* planes[3] = {};
  for (const char* call : {"HI_MPI_IVE_CSC", "HI_MPI_IVE_Resize"}) {
    SCOPED_TRACE(call);
    MppInjectFailure(call, 0x12345678, -1);
    EXPECT_EQ(-1, AlgConvertToRgb(&frame_, planes, nullptr, 16, 8));
    MppClearFailures();
  }
  // Media memory refused for a picture larger than any before.
  std::vector<uint8_t> luma(400 * 64, 16), chroma(400 * 32, 128);
  MppVideoFrame big = frame_;
  big.width = big.stride[0] = big.stride[1] = 400;
  big.height = 64;
  big.virAddr[0] = luma.data();
  big.virAddr[1] = chroma.data();
  MppInjectFailure("HI_MPI_SYS_MmzAlloc_Cached", 0x12345678, -1);
  EXPECT_EQ(-1, AlgConvertToRgb(&big, planes, nullptr, 400, 64));
  MppClearFailures();
  EXPECT_EQ(0, AlgConvertToRgb(&big, planes, nullptr, 400, 64));
}

}  // namespace
