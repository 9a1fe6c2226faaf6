// The stand-in encoder's codec layer: real H.264 (x264), H.265 (x265) and
// JPEG/MJPEG (turbojpeg) encoders behind one interface, fed NV21 pictures of
// any size and returning every encoded frame as a list of packs the way the
// camera's encoder hands them out: one pack per NAL unit, each with a 4-byte
// start code, its NAL unit type, a data offset and the picture's time stamp.
//
// The layer knows nothing of channels, binding or queues; the encoder
// channels of the media platform stand-in (platform/mpp/venc*) sit on top.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace ptzcodec {

// Payload codes of the media platform.
constexpr int kPayloadJpeg = 26;
constexpr int kPayloadH264 = 96;
constexpr int kPayloadH265 = 265;
constexpr int kPayloadMjpeg = 1002;

// Pack types of JPEG pictures (H.264/H.265 packs carry their NAL unit type).
constexpr int kJpegPackHeaders = 1;  // SOI up to (not including) SOS
constexpr int kJpegPackScan = 2;     // SOS, entropy-coded data and EOI
constexpr int kJpegPackFiller = 3;   // comment segments (oversized-frame knob)

enum class RateControl {
  kConstantBitRate,  // bit rate held at the target
  kCappedQuality,    // constant quality, bit rate capped at the target
  kFixedQuantiser,   // fixed QP (H.26x) or quality factor (JPEG)
};

struct EncoderConfig {
  int payload = kPayloadH264;
  int width = 0;
  int height = 0;
  int profile = 0;  // H.264: 0 baseline, 1 main, 2 high; H.265: main only
  int gop = 30;     // key-frame interval in encoded frames
  RateControl rc = RateControl::kConstantBitRate;
  int bitRateKbps = 2048;  // target (constant) or cap (capped quality)
  int srcFrameRate = 30;   // pictures offered per second
  int dstFrameRate = 30;   // pictures encoded per second (surplus dropped)
  int qp = 33;             // fixed quantiser
  int minQp = 10;
  int maxQp = 51;
  int quality = 90;     // JPEG/MJPEG quality factor (fixed, or start value)
  int minQuality = 20;  // MJPEG rate control range
  int maxQuality = 95;
  bool thumbnail = false;  // JPEG: embed an EXIF APP1 with a small thumbnail
};

// One NV21 picture: a luma plane, then one plane of interleaved V,U samples
// (V first) at half resolution in both directions.
struct Picture {
  const uint8_t* y = nullptr;
  int yStride = 0;
  const uint8_t* vu = nullptr;
  int vuStride = 0;
  int width = 0;
  int height = 0;
  uint64_t ptsUs = 0;
};

struct Pack {
  uint32_t start = 0;       // offset of the pack in EncodedFrame::bytes
  uint32_t length = 0;      // bytes of the pack, data offset included
  uint32_t dataOffset = 0;  // payload begins this many bytes into the pack
  int type = 0;             // NAL unit type, or a kJpegPack* kind
};

// One encoded frame.  The byte vector keeps its capacity across frames, so an
// encoder that reuses its output frame allocates nothing once warmed up.
struct EncodedFrame {
  std::vector<uint8_t> bytes;
  std::vector<Pack> packs;
  uint64_t ptsUs = 0;
  bool keyFrame = false;

  void Clear();
  // Starts a pack of dataOffset filler bytes; Append() adds its data.
  void BeginPack(int type, uint32_t dataOffset);
  void Append(const uint8_t* data, size_t size);
  // Appends a pack: dataOffset filler bytes, then the data as given.
  void AddPack(int type, const uint8_t* data, size_t size, uint32_t dataOffset);
  // Appends one NAL unit (given without start code) behind 00 00 00 01.
  void AddNal(int type, const uint8_t* nal, size_t size, uint32_t dataOffset);
  // Total payload bytes (data offsets left out).
  size_t PayloadBytes() const;
};

// Picks which of the source pictures are encoded when the target frame rate
// is below the source rate; spreads the dropped pictures evenly.
class FrameRateGate {
 public:
  FrameRateGate(int src, int dst);
  bool Take();
  // Whether the next Take() takes its picture (nothing changes).
  bool WouldTake() const { return acc_ + dst_ >= src_; }

 private:
  int src_;
  int dst_;
  int acc_;
};

class Encoder {
 public:
  // A new encoder for the configuration, or null with a reason in *error.
  static std::unique_ptr<Encoder> Create(const EncoderConfig& config, std::string* error);
  virtual ~Encoder();

  const EncoderConfig& Config() const { return config_; }
  // Frame-rate control: true when the next offered picture is to be encoded.
  bool TakePicture() { return gate_.Take(); }
  // Whether the next TakePicture() is true (nothing changes).
  bool WouldTakePicture() const { return gate_.WouldTake(); }
  // Encodes one picture (scaled to the configured size when it differs) into
  // *out, which is cleared first.  A picture of the configured size goes to
  // a codec that reads NV21 as it is, without a copy.  Returns false on a codec failure.  A codec
  // that holds the picture back returns true with no packs.
  bool Encode(const Picture& picture, EncodedFrame* out);
  // The next encoded picture becomes a key frame (IDR with parameter sets).
  void RequestKeyFrame() { forceKey_ = true; }

  // Test knobs.
  // Every pack gets n filler bytes in front of its data (its data offset).
  void SetDataOffset(uint32_t n) { dataOffset_ = n; }
  // The next encoded frame is padded to at least `bytes` bytes with filler
  // NAL units (or JPEG comment segments); the stream stays decodable.
  void InflateNextFrame(uint32_t bytes) { inflateTo_ = bytes; }

 protected:
  // The picture layout a codec reads.
  enum class Layout {
    kI420,  // Y, U, V planes
    kNv21,  // Y plane, then one plane of V,U pairs
  };
  Encoder(const EncoderConfig& config, Layout layout);
  // Encodes the picture at in_ (configured size, in the codec's layout).
  // qp >= 0: code the picture with this quantiser (constant bit rate, whose
  // rate this class holds); -1: the codec's own rate control.  repeat: the
  // bit rate is spent even at the largest quantiser, code the picture as a
  // repeat of the one before where the codec can (all blocks skipped), as a
  // camera's encoder skips pictures to hold its rate.
  virtual bool EncodePlanes(uint64_t ptsUs, bool forceKey, int qp, bool repeat, EncodedFrame* out) = 0;
  // True when this class holds the bit rate by choosing each picture's
  // quantiser (H.264/H.265 at a constant bit rate): the codec then runs at a
  // fixed quantiser, which spares its own rate control's look-ahead analysis
  // of every picture.
  bool QpPerPicture() const;

  EncoderConfig config_;
  // The picture for EncodePlanes: planes of the offered picture itself, or
  // of plane_ where it had to be scaled or rearranged.  Valid during the
  // call only.
  const uint8_t* in_[3] = {nullptr, nullptr, nullptr};
  int inStride_[3] = {0, 0, 0};
  uint32_t dataOffset_ = 0;

 private:
  void Inflate(EncodedFrame* out);
  // H.264/H.265: a filler-data NAL unit of `bytes` bytes, start code included.
  void AppendFiller(EncodedFrame* out, size_t bytes);
  // Constant bit rate: pads the frame to what the bit rate makes due.
  void HoldBitRate(EncodedFrame* out);
  // Constant bit rate: the quantiser of the next picture, and the model
  // behind it updated with a coded frame.
  int NextQp(bool* repeat) const;
  void LearnQp(int qp, const EncodedFrame& frame);

  // Points in_ at the picture in the codec's layout, scaling or
  // rearranging it into plane_ where needed.
  void Prepare(const Picture& picture);

  Layout layout_;
  std::vector<uint8_t> plane_[3];  // scaled or rearranged picture, made on first need
  FrameRateGate gate_;
  bool forceKey_ = false;
  uint32_t inflateTo_ = 0;
  int64_t cbrCredit_ = 0;  // bytes due under the bit rate and not yet sent
  // Bytes a frame takes at quantiser qp, modelled as cost * 2^(-qp / 6), with
  // the cost learnt apart for key frames and the others (0: none seen yet).
  double keyCost_ = 0;
  double interCost_ = 0;
};

// Scales one plane with bilinear filtering.  `srcStep` is the distance of
// neighbouring samples (2 for one component of an interleaved plane).
void ScalePlane(const uint8_t* src, int srcStride, int srcStep, int srcW, int srcH, uint8_t* dst,
                int dstStride, int dstW, int dstH);
// The video processing stand-in's scaler, for one plane of `unit`-byte
// samples (1 luma, 2 interleaved V,U pairs): where the sizes are a whole
// ratio in both directions (up to kMaxBoxAcross:1 and kMaxBoxDown:1) each
// output sample is the rounded mean of its source box; other ratios are
// scaled bilinearly as ScalePlane does.
constexpr int kMaxBoxAcross = 8;
constexpr int kMaxBoxDown = 16;
void ScalePlaneArea(const uint8_t* src, int srcStride, int unit, int srcW, int srcH, uint8_t* dst, int dstStride,
                    int dstW, int dstH);
// NV21 picture to NV21 planes of the given size.
void ScaleNv21(const Picture& src, uint8_t* y, int yStride, uint8_t* vu, int vuStride, int dstW, int dstH);
// The V,U pairs of an NV21 picture into U and V planes of the picture size
// dstW x dstH (scaled when it differs), in one pass over the pairs.
void ScaleChromaToI420(const Picture& src, uint8_t* u, int uStride, uint8_t* v, int vStride, int dstW, int dstH);
// NV21 picture to I420 planes of the given size (scaling when sizes differ).
void Nv21ToI420(const Picture& src, uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v,
                int vStride, int dstW, int dstH);

// Splits an Annex-B byte stream into NAL units (start codes of 3 or 4 bytes).
// Each entry is {offset of the NAL header, size of the NAL unit}.
std::vector<std::pair<size_t, size_t>> SplitAnnexB(const uint8_t* data, size_t size);

}  // namespace ptzcodec
