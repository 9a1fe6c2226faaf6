// Factories of the codec layer's encoders (one file per codec library).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/ptz_codec.h"

namespace ptzcodec {

std::unique_ptr<Encoder> CreateH264Encoder(const EncoderConfig& config, std::string* error);
std::unique_ptr<Encoder> CreateH265Encoder(const EncoderConfig& config, std::string* error);
std::unique_ptr<Encoder> CreateJpegEncoder(const EncoderConfig& config, std::string* error);

// Constructs and opens one encoder class; null when it does not open.
template <class T>
std::unique_ptr<Encoder> OpenEncoder(const EncoderConfig& config, std::string* error) {
  auto enc = std::make_unique<T>(config);
  if (!enc->Open(error)) return nullptr;
  return enc;
}

// Length of the start code (3 or 4 bytes, or none) at the front of a NAL unit.
inline size_t StartCodeLength(const uint8_t* p, size_t n) {
  if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
  if (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
  return 0;
}

// Time stamps of pictures inside a codec that may hand frames out later:
// keyed by the picture number the codec carries as its own time stamp.
class PtsRing {
 public:
  int64_t Put(uint64_t ptsUs) {
    const int64_t n = next_++;
    ring_[n % kSize] = ptsUs;
    return n;
  }
  uint64_t Get(int64_t n) const { return ring_[static_cast<size_t>(n) % kSize]; }

 private:
  static constexpr size_t kSize = 64;
  uint64_t ring_[kSize] = {};
  int64_t next_ = 0;
};

// Finds the 16x16 blocks of an NV21 picture (a block: 16x16 luma samples and
// the 8 rows of 8 V,U pairs over them) that are the same as in the picture
// before, so that a codec can code them as skipped without analysing them.
// Keeps its own copy of the picture before, updated only where it changed.
class UnchangedBlocks {
 public:
  // Compares the picture with the one before: one flag per block in raster
  // order, 1 where unchanged.  Every flag is 0 for a first picture and after
  // a change of size.  The flags stay valid until the next call but one.
  const uint8_t* Compare(const uint8_t* y, int yStride, const uint8_t* vu, int vuStride, int width, int height);
  // Every flag 1, for a picture coded as a repeat of the one before.  The
  // copy stays the last picture compared, which is what a decoder shows.
  const uint8_t* AllUnchanged(int width, int height);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> y_;   // the picture before, width_ bytes a row
  std::vector<uint8_t> vu_;  // its V,U rows, (width_ + 1) / 2 * 2 bytes a row
  std::vector<uint8_t> changed_;  // per block of one row of blocks
  std::vector<uint8_t> flags_[2];
  int turn_ = 0;
};

}  // namespace ptzcodec
