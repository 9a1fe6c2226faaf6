// JPEG pictures and MJPEG streams through libturbojpeg (4:2:0).  A picture
// comes out as two packs: the headers (SOI up to SOS) and the scan (SOS to
// EOI).  With the thumbnail flag the headers carry an EXIF APP1 segment whose
// IFD1 holds a small JPEG thumbnail, right behind SOI.
#include <turbojpeg.h>

#include <algorithm>

#include "platform/codec/codec_impl.h"

namespace ptzcodec {

namespace {

constexpr int kThumbWidth = 160;
constexpr int kThumbQuality = 75;
constexpr size_t kMaxSegment = 65533;  // payload of one marker segment

void Put16(std::vector<uint8_t>* v, unsigned x) {  // TIFF little-endian
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
void PutEntry(std::vector<uint8_t>* v, unsigned tag, unsigned type, uint32_t value) {
  Put16(v, tag);
  Put16(v, type);
  Put32(v, 1);
  if (type == 3) {  // SHORT: value in the first two bytes of the field
    Put16(v, value);
    Put16(v, 0);
  } else {
    Put32(v, value);
  }
}

// Offset of the SOS marker, walking the marker segments from SOI; 0 if none.
size_t FindScan(const uint8_t* p, size_t n) {
  size_t i = 2;
  while (i + 4 <= n && p[i] == 0xFF) {
    const uint8_t m = p[i + 1];
    if (m == 0xDA) return i;
    i += 2 + ((static_cast<size_t>(p[i + 2]) << 8) | p[i + 3]);
  }
  return 0;
}

class JpegEncoder : public Encoder {
 public:
  explicit JpegEncoder(const EncoderConfig& config) : Encoder(config, Layout::kI420), quality_(config.quality) {}
  ~JpegEncoder() override {
    if (handle_ != nullptr) tjDestroy(handle_);
  }

  bool Open(std::string* error) {
    handle_ = tjInitCompress();
    if (handle_ == nullptr) {
      *error = "turbojpeg init failed";
      return false;
    }
    jpeg_.resize(tjBufSize(config_.width, config_.height, TJSAMP_420));
    if (config_.thumbnail) {
      thumbW_ = std::min(kThumbWidth, config_.width) & ~1;
      thumbH_ = std::max(2, (thumbW_ * config_.height / config_.width) & ~1);
      const int cw = thumbW_ / 2, ch = thumbH_ / 2;
      thumbPlane_[0].resize(static_cast<size_t>(thumbW_) * thumbH_);
      thumbPlane_[1].resize(static_cast<size_t>(cw) * ch);
      thumbPlane_[2].resize(static_cast<size_t>(cw) * ch);
      thumb_.resize(tjBufSize(thumbW_, thumbH_, TJSAMP_420));
    }
    return true;
  }

 protected:
  bool EncodePlanes(uint64_t ptsUs, bool, int, bool, EncodedFrame* out) override {
    size_t size = 0;
    if (!Compress(in_, inStride_, config_.width, config_.height, quality_, &jpeg_, &size)) return false;
    const size_t sos = FindScan(jpeg_.data(), size);
    if (sos == 0) return false;
    out->BeginPack(kJpegPackHeaders, dataOffset_);
    out->Append(jpeg_.data(), 2);  // SOI
    if (config_.thumbnail) AppendExif(out);
    out->Append(jpeg_.data() + 2, sos - 2);
    out->AddPack(kJpegPackScan, jpeg_.data() + sos, size - sos, dataOffset_);
    out->ptsUs = ptsUs;
    out->keyFrame = true;
    if (config_.payload == kPayloadMjpeg) AdaptQuality(size);
    return true;
  }

 private:
  bool Compress(const uint8_t* const* planes, const int* strides, int w, int h, int quality,
                std::vector<uint8_t>* buf, size_t* size) {
    const unsigned char* src[3] = {planes[0], planes[1], planes[2]};
    unsigned char* dst = buf->data();
    unsigned long n = buf->size();
    if (tjCompressFromYUVPlanes(handle_, src, w, strides, h, TJSAMP_420, &dst, &n, quality,
                                TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
      return false;
    }
    *size = n;
    return true;
  }

  // EXIF APP1: TIFF header, IFD0 with the orientation, IFD1 pointing at the
  // thumbnail JPEG that follows it.
  void AppendExif(EncodedFrame* out) {
    const int tw = thumbW_ / 2, th = thumbH_ / 2;
    ScalePlane(in_[0], inStride_[0], 1, config_.width, config_.height, thumbPlane_[0].data(), thumbW_,
               thumbW_, thumbH_);
    for (int i = 1; i < 3; ++i) {
      ScalePlane(in_[i], inStride_[i], 1, (config_.width + 1) / 2, (config_.height + 1) / 2,
                 thumbPlane_[i].data(), tw, tw, th);
    }
    const int strides[3] = {thumbW_, tw, tw};
    size_t size = 0;
    const uint8_t* thumb[3] = {thumbPlane_[0].data(), thumbPlane_[1].data(), thumbPlane_[2].data()};
    if (!Compress(thumb, strides, thumbW_, thumbH_, kThumbQuality, &thumb_, &size)) return;
    std::vector<uint8_t>& t = tiff_;
    t.clear();
    Put16(&t, 'I' | 'I' << 8);  // little-endian TIFF
    Put16(&t, 42);
    Put32(&t, 8);  // IFD0
    Put16(&t, 1);
    PutEntry(&t, 0x0112, 3, 1);  // orientation: normal
    const uint32_t ifd1 = 8 + 2 + 12 + 4;
    Put32(&t, ifd1);
    Put16(&t, 3);
    const uint32_t thumbAt = ifd1 + 2 + 3 * 12 + 4;
    PutEntry(&t, 0x0103, 3, 6);  // compression: JPEG
    PutEntry(&t, 0x0201, 4, thumbAt);
    PutEntry(&t, 0x0202, 4, static_cast<uint32_t>(size));
    Put32(&t, 0);
    const size_t segment = 2 + 6 + t.size() + size;
    if (segment > kMaxSegment) return;  // thumbnail too big for one segment
    const uint8_t head[10] = {0xFF, 0xE1, static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment),
                              'E',  'x',  'i',  'f',  0, 0};
    out->Append(head, sizeof head);
    out->Append(t.data(), t.size());
    out->Append(thumb_.data(), size);
  }

  // MJPEG rate control: steer the quality factor towards the bytes per frame
  // of the target bit rate, inside the configured quality range.
  void AdaptQuality(size_t size) {
    if (config_.rc == RateControl::kFixedQuantiser || config_.bitRateKbps <= 0) return;
    const int fps = config_.dstFrameRate > 0 ? config_.dstFrameRate : 30;
    const double target = config_.bitRateKbps * 1000.0 / 8.0 / fps;
    if (size > target * 1.1) {
      quality_ -= size > target * 2 ? 5 : 2;
    } else if (size < target * 0.9) {
      quality_ += 1;
    }
    quality_ = std::clamp(quality_, std::max(1, config_.minQuality), std::min(100, config_.maxQuality));
  }

  tjhandle handle_ = nullptr;
  int quality_;
  std::vector<uint8_t> jpeg_;
  int thumbW_ = 0;
  int thumbH_ = 0;
  std::vector<uint8_t> thumbPlane_[3];
  std::vector<uint8_t> thumb_;
  std::vector<uint8_t> tiff_;
};

}  // namespace

std::unique_ptr<Encoder> CreateJpegEncoder(const EncoderConfig& config, std::string* error) {
  return OpenEncoder<JpegEncoder>(config, error);
}

}  // namespace ptzcodec
