// Factories of the codec layer's encoders (one file per codec library).
#pragma once
#include <memory>
#include <string>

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

}  // namespace ptzcodec
