// H.265 through libx265: ultrafast, zero latency, one slice, no B-frames,
// closed GOPs at a fixed key-frame interval without scene cuts, and
// VPS/SPS/PPS before every IDR.
#include <x265.h>

#include <algorithm>
#include <string>

#include "platform/codec/codec_impl.h"
#include "platform/host/ptz_thread.h"

namespace ptzcodec {

namespace {

class H265Encoder : public Encoder {
 public:
  explicit H265Encoder(const EncoderConfig& config) : Encoder(config, Layout::kI420) {}
  ~H265Encoder() override {
    if (handle_ != nullptr) x265_encoder_close(handle_);
    if (pic_ != nullptr) x265_picture_free(pic_);
    if (param_ != nullptr) x265_param_free(param_);
  }

  bool Open(std::string* error) {
    PtzOffPinThreads offPin;
    param_ = x265_param_alloc();
    if (param_ == nullptr || x265_param_default_preset(param_, "ultrafast", "zerolatency") < 0) {
      *error = "x265 preset refused";
      return false;
    }
    x265_param* p = param_;
    p->logLevel = X265_LOG_ERROR;
    p->sourceWidth = config_.width;
    p->sourceHeight = config_.height;
    p->internalCsp = X265_CSP_I420;
    const int fps = config_.dstFrameRate > 0 ? config_.dstFrameRate : 30;
    p->fpsNum = static_cast<uint32_t>(fps);
    p->fpsDenom = 1;
    p->frameNumThreads = 1;  // no frame delay: each picture comes out at once
    // On the camera the encoder is a block beside the CPU: x265's frame
    // thread and its worker pool run on the host's CPUs other than the one
    // the camera is pinned to (they are created here, by x265_encoder_open),
    // one worker each, and the wavefront spreads a picture's rows over them.
    // A host with no other CPU keeps one frame thread without a pool.
    if (offPin.Cpus() > 1) {
      pools_ = std::to_string(offPin.Cpus());
      p->numaPools = pools_.c_str();
      p->bEnableWavefront = 1;
    } else {
      p->numaPools = "none";
      p->bEnableWavefront = 0;
    }
    // Cheapest tools: a stand-in must keep up with 1080p at 30 fps.
    p->bEnableSAO = 0;
    p->maxCUSize = 32;
    p->rdLevel = 1;
    p->subpelRefine = 0;
    p->rc.aqMode = 0;
    p->maxSlices = 1;
    p->keyframeMax = config_.gop > 0 ? config_.gop : fps;
    p->scenecutThreshold = 0;
    p->bframes = 0;
    p->bOpenGOP = 0;
    p->bRepeatHeaders = 1;
    p->bAnnexB = 1;
    p->bEmitInfoSEI = 0;
    p->bEmitHRDSEI = 0;
    p->bEnableAccessUnitDelimiters = 0;
    p->rc.qpMin = config_.minQp;
    p->rc.qpMax = config_.maxQp;
    switch (config_.rc) {
      case RateControl::kConstantBitRate:
        // Each picture's quantiser comes from Encoder (QpPerPicture).
        p->rc.rateControlMode = X265_RC_CQP;
        p->rc.qp = std::clamp(30, config_.minQp, std::max(config_.minQp, config_.maxQp));
        break;
      case RateControl::kCappedQuality:
        p->rc.rateControlMode = X265_RC_CRF;
        p->rc.rfConstant = 28;
        p->rc.vbvMaxBitrate = config_.bitRateKbps;
        p->rc.vbvBufferSize = config_.bitRateKbps;
        break;
      case RateControl::kFixedQuantiser:
        p->rc.rateControlMode = X265_RC_CQP;
        p->rc.qp = config_.qp;
        break;
    }
    if (x265_param_apply_profile(p, "main") < 0) {
      *error = "x265 profile refused";
      return false;
    }
    handle_ = x265_encoder_open(p);
    if (handle_ == nullptr) {
      *error = "x265 refused the parameters";
      return false;
    }
    pic_ = x265_picture_alloc();
    x265_picture_init(p, pic_);
    threads_ = offPin.NewThreads();
    return true;
  }

 protected:
  // x265 takes no per-block hints: a repeat is coded as any picture.
  bool EncodePlanes(uint64_t ptsUs, bool forceKey, int qp, bool /*repeat*/, EncodedFrame* out) override {
    for (int i = 0; i < 3; ++i) {
      pic_->planes[i] = const_cast<uint8_t*>(in_[i]);  // x265 only reads the input picture
      pic_->stride[i] = inStride_[i];
    }
    // x265's threads move themselves to their NUMA node's CPUs when they
    // start, the camera's CPU among them: put back for the first pictures,
    // by when every one of them has started.
    if (affinityChecks_ > 0) {
      --affinityChecks_;
      threads_.Keep();
    }
    pic_->sliceType = forceKey ? X265_TYPE_IDR : X265_TYPE_AUTO;
    pic_->forceqp = qp >= 0 ? qp + 1 : X265_QP_AUTO;
    pic_->pts = pts_.Put(ptsUs);
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    x265_picture pic;
    x265_picture_init(param_, &pic);
    const int frames = x265_encoder_encode(handle_, &nals, &count, pic_, &pic);
    if (frames < 0) return false;
    if (frames == 0) return true;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t sc = StartCodeLength(nals[i].payload, nals[i].sizeBytes);
      const int type = static_cast<int>(nals[i].type);
      out->AddNal(type, nals[i].payload + sc, nals[i].sizeBytes - sc, dataOffset_);
      if (type >= 16 && type <= 21) out->keyFrame = true;  // random-access picture
    }
    out->ptsUs = pts_.Get(pic.pts);
    return true;
  }

 private:
  x265_param* param_ = nullptr;
  x265_encoder* handle_ = nullptr;
  x265_picture* pic_ = nullptr;
  std::string pools_;  // x265 keeps the pointer
  PtzThreadCpus threads_;  // x265's threads and the CPUs they run on
  int affinityChecks_ = 90;
  PtsRing pts_;
};

}  // namespace

std::unique_ptr<Encoder> CreateH265Encoder(const EncoderConfig& config, std::string* error) {
  return OpenEncoder<H265Encoder>(config, error);
}

}  // namespace ptzcodec
