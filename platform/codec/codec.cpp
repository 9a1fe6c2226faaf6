// Common part of the codec layer: frames and packs, frame-rate control,
// the oversized-frame knob and the encoder factory (the scalers are in
// scale.cpp).
#include <string.h>

#include <algorithm>
#include <cmath>

#include "platform/codec/codec_impl.h"
#include "platform/codec/ptz_codec.h"

namespace ptzcodec {

namespace {
// Filler bytes in front of a pack's data (the data-offset knob): a value that
// corrupts the stream visibly if a reader ignores the offset.
constexpr uint8_t kOffsetFiller = 0xEE;
const uint8_t kStartCode[4] = {0, 0, 0, 1};
}  // namespace

void EncodedFrame::Clear() {
  bytes.clear();
  packs.clear();
  ptsUs = 0;
  keyFrame = false;
}

void EncodedFrame::BeginPack(int type, uint32_t dataOffset) {
  Pack p;
  p.start = static_cast<uint32_t>(bytes.size());
  p.length = dataOffset;
  p.dataOffset = dataOffset;
  p.type = type;
  bytes.insert(bytes.end(), dataOffset, kOffsetFiller);
  packs.push_back(p);
}

void EncodedFrame::Append(const uint8_t* data, size_t size) {
  bytes.insert(bytes.end(), data, data + size);
  packs.back().length += static_cast<uint32_t>(size);
}

void EncodedFrame::AddPack(int type, const uint8_t* data, size_t size, uint32_t dataOffset) {
  BeginPack(type, dataOffset);
  Append(data, size);
}

void EncodedFrame::AddNal(int type, const uint8_t* nal, size_t size, uint32_t dataOffset) {
  BeginPack(type, dataOffset);
  Append(kStartCode, sizeof kStartCode);
  Append(nal, size);
}

size_t EncodedFrame::PayloadBytes() const {
  size_t n = 0;
  for (const Pack& p : packs) n += p.length - p.dataOffset;
  return n;
}

FrameRateGate::FrameRateGate(int src, int dst) : src_(src > 0 ? src : 1), dst_(dst > 0 ? dst : src_) {
  if (dst_ > src_) dst_ = src_;
  acc_ = src_ - dst_;  // the first picture is always taken
}

bool FrameRateGate::Take() {
  acc_ += dst_;
  if (acc_ >= src_) {
    acc_ -= src_;
    return true;
  }
  return false;
}

std::vector<std::pair<size_t, size_t>> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<std::pair<size_t, size_t>> nals;
  size_t i = 0;
  size_t begin = SIZE_MAX;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (begin != SIZE_MAX) {
        size_t end = i;
        // A zero in front of 00 00 01 belongs to a 4-byte start code.
        while (end > begin && data[end - 1] == 0) --end;
        nals.emplace_back(begin, end - begin);
      }
      i += 3;
      begin = i;
    } else {
      ++i;
    }
  }
  if (begin != SIZE_MAX && begin < size) nals.emplace_back(begin, size - begin);
  return nals;
}

namespace {

// Rows [y0, y1) of a plane against the copy before: marks each block of
// `blockBytes` bytes a row that differs in changed[], and copies what differs.
void CompareRows(const uint8_t* src, int srcStride, uint8_t* copy, int rowBytes, int y0, int y1, int blockBytes,
                 uint8_t* changed) {
  for (int r = y0; r < y1; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * srcStride;
    uint8_t* c = copy + static_cast<ptrdiff_t>(r) * rowBytes;
    if (memcmp(s, c, rowBytes) == 0) continue;  // most rows of a still picture
    int x = 0;
    for (int b = 0; x < rowBytes; ++b, x += blockBytes) {
      const int n = std::min(blockBytes, rowBytes - x);
      if (n == blockBytes ? memcmp(s + x, c + x, 16) != 0 : memcmp(s + x, c + x, n) != 0) {
        memcpy(c + x, s + x, n);
        changed[b] = 1;
      }
    }
  }
}

}  // namespace

const uint8_t* UnchangedBlocks::Compare(const uint8_t* y, int yStride, const uint8_t* vu, int vuStride, int width,
                                        int height) {
  const int bw = (width + 15) / 16, bh = (height + 15) / 16;
  const int vuBytes = (width + 1) / 2 * 2, ch = (height + 1) / 2;
  turn_ ^= 1;
  std::vector<uint8_t>& flags = flags_[turn_];
  flags.assign(static_cast<size_t>(bw) * bh, 0);
  if (width != width_ || height != height_) {
    // No picture before of this size: every block counts as changed.
    width_ = width;
    height_ = height;
    y_.resize(static_cast<size_t>(width) * height);
    vu_.resize(static_cast<size_t>(vuBytes) * ch);
    for (int r = 0; r < height; ++r) memcpy(&y_[static_cast<size_t>(r) * width], y + static_cast<ptrdiff_t>(r) * yStride, width);
    for (int r = 0; r < ch; ++r) {
      memcpy(&vu_[static_cast<size_t>(r) * vuBytes], vu + static_cast<ptrdiff_t>(r) * vuStride, vuBytes);
    }
    return flags.data();
  }
  changed_.resize(static_cast<size_t>(bw));
  for (int by = 0; by < bh; ++by) {
    std::fill(changed_.begin(), changed_.end(), 0);
    // A block is 16 luma bytes a row and 8 V,U pairs (16 bytes) a chroma row.
    CompareRows(y, yStride, y_.data(), width, by * 16, std::min(by * 16 + 16, height), 16, changed_.data());
    CompareRows(vu, vuStride, vu_.data(), vuBytes, by * 8, std::min(by * 8 + 8, ch), 16, changed_.data());
    for (int bx = 0; bx < bw; ++bx) flags[static_cast<size_t>(by) * bw + bx] = changed_[bx] ? 0 : 1;
  }
  return flags.data();
}

const uint8_t* UnchangedBlocks::AllUnchanged(int width, int height) {
  turn_ ^= 1;
  flags_[turn_].assign(static_cast<size_t>((width + 15) / 16) * ((height + 15) / 16), 1);
  return flags_[turn_].data();
}

Encoder::Encoder(const EncoderConfig& config, Layout layout)
    : config_(config), layout_(layout), gate_(config.srcFrameRate, config.dstFrameRate) {}

Encoder::~Encoder() = default;

void Encoder::Prepare(const Picture& picture) {
  const int w = config_.width, h = config_.height;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const bool same = picture.width == w && picture.height == h;
  auto plane = [this](int i, size_t bytes) {
    if (plane_[i].size() != bytes) plane_[i].assign(bytes, i == 0 ? 16 : 128);
    return plane_[i].data();
  };
  if (layout_ == Layout::kNv21) {
    if (same) {
      in_[0] = picture.y;
      inStride_[0] = picture.yStride;
      in_[1] = picture.vu;
      inStride_[1] = picture.vuStride;
    } else {
      uint8_t* y = plane(0, static_cast<size_t>(w) * h);
      uint8_t* vu = plane(1, static_cast<size_t>(cw) * 2 * ch);
      ScaleNv21(picture, y, w, vu, cw * 2, w, h);
      in_[0] = y;
      inStride_[0] = w;
      in_[1] = vu;
      inStride_[1] = cw * 2;
    }
    in_[2] = nullptr;
    inStride_[2] = 0;
    return;
  }
  uint8_t* u = plane(1, static_cast<size_t>(cw) * ch);
  uint8_t* v = plane(2, static_cast<size_t>(cw) * ch);
  if (same) {
    // Luma as it is; only the chroma pairs are split.
    in_[0] = picture.y;
    inStride_[0] = picture.yStride;
    ScaleChromaToI420(picture, u, cw, v, cw, w, h);
  } else {
    uint8_t* y = plane(0, static_cast<size_t>(w) * h);
    Nv21ToI420(picture, y, w, u, cw, v, cw, w, h);
    in_[0] = y;
    inStride_[0] = w;
  }
  in_[1] = u;
  in_[2] = v;
  inStride_[1] = inStride_[2] = cw;
}

bool Encoder::Encode(const Picture& picture, EncodedFrame* out) {
  out->Clear();
  if (picture.y == nullptr || picture.vu == nullptr || picture.width <= 0 || picture.height <= 0) return false;
  Prepare(picture);
  const bool key = forceKey_;
  forceKey_ = false;
  bool repeat = false;
  const int qp = QpPerPicture() ? NextQp(&repeat) : -1;
  if (!EncodePlanes(picture.ptsUs, key, qp, repeat && !key, out)) {
    out->Clear();
    forceKey_ = key;
    return false;
  }
  if (out->packs.empty()) {
    forceKey_ = forceKey_ || key;  // held back: ask again on the next picture
    return true;
  }
  if (QpPerPicture()) {
    if (!repeat || out->keyFrame) LearnQp(qp, *out);  // a repeat tells nothing of the picture's cost
    HoldBitRate(out);
  }
  if (inflateTo_ != 0) {
    Inflate(out);
    inflateTo_ = 0;
  }
  return true;
}

void Encoder::AppendFiller(EncodedFrame* out, size_t bytes) {
  // One filler-data NAL unit (0xFF bytes, then the stop bit) after the slice.
  const bool hevc = config_.payload == kPayloadH265;
  const int type = hevc ? 38 : 12;
  out->BeginPack(type, dataOffset_);
  out->Append(kStartCode, sizeof kStartCode);
  const uint8_t header[2] = {static_cast<uint8_t>(hevc ? type << 1 : type), 1};
  const size_t headerSize = hevc ? 2 : 1;
  out->Append(header, headerSize);
  // start code + header + fill + stop byte reach the requested size
  const size_t fixed = sizeof kStartCode + headerSize + 1;
  const size_t fill = bytes > fixed ? bytes - fixed : 1;
  out->bytes.insert(out->bytes.end(), fill, 0xFF);
  out->packs.back().length += static_cast<uint32_t>(fill);
  const uint8_t stop = 0x80;
  out->Append(&stop, 1);
}

void Encoder::HoldBitRate(EncodedFrame* out) {
  // Each frame brings its share of the bit rate; a frame below what is due
  // is padded with filler data, as a camera's encoder holds a CBR stream to
  // its rate.  A frame above it is paid back by the next ones (at most one
  // second of debt is carried).
  const int fps = config_.dstFrameRate > 0 ? config_.dstFrameRate : 30;
  const int64_t share = static_cast<int64_t>(config_.bitRateKbps) * 1000 / 8 / fps;
  cbrCredit_ += share - static_cast<int64_t>(out->PayloadBytes());
  cbrCredit_ = std::max(cbrCredit_, -share * fps);
  constexpr int64_t kSmallestFiller = 16;
  if (cbrCredit_ >= kSmallestFiller) {
    AppendFiller(out, static_cast<size_t>(cbrCredit_));
    cbrCredit_ = 0;
  }
}

bool Encoder::QpPerPicture() const {
  return config_.rc == RateControl::kConstantBitRate &&
         (config_.payload == kPayloadH264 || config_.payload == kPayloadH265);
}

int Encoder::NextQp(bool* repeat) const {
  const int lo = std::clamp(config_.minQp, 0, 51), hi = std::clamp(config_.maxQp, lo, 51);
  *repeat = false;
  if (keyCost_ <= 0) return std::clamp(30, lo, hi);  // nothing coded yet
  // The average frame of a GOP (one key frame, the rest inter frames; an
  // inter cost not seen yet is guessed from the key frame's) is to take its
  // share of the bit rate, less a second's part of the bytes sent over it.
  const int fps = config_.dstFrameRate > 0 ? config_.dstFrameRate : 30;
  const int gop = std::max(config_.gop, 1);
  const double share = static_cast<double>(config_.bitRateKbps) * 1000 / 8 / fps;
  const double inter = interCost_ > 0 ? interCost_ : keyCost_ / 8;
  const double cost = (keyCost_ + (gop - 1) * inter) / gop;
  const double due = std::max(share + static_cast<double>(cbrCredit_) / fps, share / 4);
  if (!(due > 0)) return hi;  // no bit rate set
  const int qp = static_cast<int>(std::ceil(std::clamp(6 * std::log2(cost / due), -1.0, 99.0)));
  // Behind by more than two frames' share even at the largest quantiser: the
  // picture is skipped until the debt is paid.
  *repeat = qp > hi && -cbrCredit_ > 2 * share;
  return std::clamp(qp, lo, hi);
}

void Encoder::LearnQp(int qp, const EncodedFrame& frame) {
  // Filler packs are added after this; the frame holds coded data only.
  const double cost = std::max<double>(static_cast<double>(frame.PayloadBytes()), 1) * std::exp2(qp / 6.0);
  double& learnt = frame.keyFrame ? keyCost_ : interCost_;
  learnt = learnt > 0 ? (learnt + cost) / 2 : cost;
}

void Encoder::Inflate(EncodedFrame* out) {
  if (out->bytes.size() >= inflateTo_) return;
  const size_t missing = inflateTo_ - out->bytes.size();
  if (config_.payload == kPayloadH264 || config_.payload == kPayloadH265) {
    AppendFiller(out, missing);
    return;
  }
  // JPEG: comment segments between the headers and the scan.
  if (out->packs.size() < 2) return;
  std::vector<uint8_t> filler;
  size_t left = missing;
  filler.insert(filler.end(), dataOffset_, 0xEE);
  while (left > 0) {
    size_t seg = std::min<size_t>(left > 4 ? left - 4 : 1, 65533);
    filler.push_back(0xFF);
    filler.push_back(0xFE);
    filler.push_back(static_cast<uint8_t>((seg + 2) >> 8));
    filler.push_back(static_cast<uint8_t>((seg + 2) & 0xFF));
    filler.insert(filler.end(), seg, 'x');
    left = left > seg + 4 ? left - seg - 4 : 0;
  }
  Pack scan = out->packs.back();
  out->bytes.insert(out->bytes.begin() + scan.start, filler.begin(), filler.end());
  Pack pad;
  pad.start = scan.start;
  pad.length = static_cast<uint32_t>(filler.size());
  pad.dataOffset = dataOffset_;
  pad.type = kJpegPackFiller;
  scan.start += pad.length;
  out->packs.back() = pad;
  out->packs.push_back(scan);
}

std::unique_ptr<Encoder> Encoder::Create(const EncoderConfig& config, std::string* error) {
  std::string ignored;
  std::string* err = error != nullptr ? error : &ignored;
  if (config.width < 16 || config.height < 16 || config.width > 8192 || config.height > 8192) {
    *err = "picture size out of range";
    return nullptr;
  }
  switch (config.payload) {
    case kPayloadH264:
      if ((config.width | config.height) & 1) break;
      return CreateH264Encoder(config, err);
    case kPayloadH265:
      if ((config.width | config.height) & 1) break;
      return CreateH265Encoder(config, err);
    case kPayloadJpeg:
    case kPayloadMjpeg:
      return CreateJpegEncoder(config, err);
    default:
      *err = "unsupported payload";
      return nullptr;
  }
  *err = "odd picture size";
  return nullptr;
}

}  // namespace ptzcodec
