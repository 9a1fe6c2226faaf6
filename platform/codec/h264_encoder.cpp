// H.264 through libx264: ultrafast, zero latency, one slice, no B-frames,
// fixed key-frame interval without scene cuts, SPS/PPS before every IDR.
#include <stdint.h>

#include <algorithm>
#include <x264.h>

#include "platform/codec/codec_impl.h"

namespace ptzcodec {

namespace {

class H264Encoder : public Encoder {
 public:
  explicit H264Encoder(const EncoderConfig& config) : Encoder(config, Layout::kNv21) {}
  ~H264Encoder() override {
    if (handle_ != nullptr) x264_encoder_close(handle_);
  }

  bool Open(std::string* error) {
    x264_param_t p;
    if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) {
      *error = "x264 preset refused";
      return false;
    }
    p.i_log_level = X264_LOG_ERROR;
    p.i_threads = 1;  // no frame threads (latency) and no sliced threads (one slice)
    p.b_sliced_threads = 0;
    p.i_slice_count = 1;
    p.i_width = config_.width;
    p.i_height = config_.height;
    p.i_csp = X264_CSP_NV21;  // the camera's pictures as they come (x264 reads interleaved chroma)
    const int fps = config_.dstFrameRate > 0 ? config_.dstFrameRate : 30;
    p.i_fps_num = fps;
    p.i_fps_den = 1;
    p.i_timebase_num = 1;
    p.i_timebase_den = fps;
    p.b_vfr_input = 0;
    p.i_keyint_max = config_.gop > 0 ? config_.gop : fps;
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.b_open_gop = 0;
    p.b_intra_refresh = 0;
    p.b_annexb = 1;
    p.b_repeat_headers = 1;
    p.b_aud = 0;
    // Blocks unchanged since the picture before are flagged for x264, which
    // codes them as skipped without analysing them (a still picture with a
    // few moving parts then costs little more than the moving parts).
    p.analyse.b_mb_info = 1;
    p.rc.i_qp_min = config_.minQp;
    p.rc.i_qp_max = config_.maxQp;
    switch (config_.rc) {
      case RateControl::kConstantBitRate:
        // Each picture's quantiser comes from Encoder (QpPerPicture).
        p.rc.i_rc_method = X264_RC_CQP;
        p.rc.i_qp_constant = std::clamp(30, config_.minQp, std::max(config_.minQp, config_.maxQp));
        break;
      case RateControl::kCappedQuality:
        p.rc.i_rc_method = X264_RC_CRF;
        p.rc.f_rf_constant = 23;
        p.rc.i_vbv_max_bitrate = config_.bitRateKbps;
        p.rc.i_vbv_buffer_size = config_.bitRateKbps;
        break;
      case RateControl::kFixedQuantiser:
        p.rc.i_rc_method = X264_RC_CQP;
        p.rc.i_qp_constant = config_.qp;
        break;
    }
    static const char* const kProfiles[] = {"baseline", "main", "high"};
    const int profile = config_.profile >= 0 && config_.profile <= 2 ? config_.profile : 0;
    if (x264_param_apply_profile(&p, kProfiles[profile]) < 0) {
      *error = "x264 profile refused";
      return false;
    }
    handle_ = x264_encoder_open(&p);
    if (handle_ == nullptr) {
      *error = "x264 refused the parameters";
      return false;
    }
    x264_picture_init(&pic_);
    pic_.img.i_csp = X264_CSP_NV21;
    pic_.img.i_plane = 2;
    return true;
  }

 protected:
  bool EncodePlanes(uint64_t ptsUs, bool forceKey, int qp, bool repeat, EncodedFrame* out) override {
    for (int i = 0; i < 2; ++i) {
      pic_.img.plane[i] = const_cast<uint8_t*>(in_[i]);  // x264 only reads the input picture
      pic_.img.i_stride[i] = inStride_[i];
    }
    // A repeat flags every block unchanged without comparing: the picture
    // before stays the one the next picture is compared with.
    pic_.prop.mb_info = const_cast<uint8_t*>(
        repeat ? unchanged_.AllUnchanged(config_.width, config_.height)
               : unchanged_.Compare(in_[0], inStride_[0], in_[1], inStride_[1], config_.width, config_.height));
    static_assert(X264_MBINFO_CONSTANT == 1, "UnchangedBlocks flags an unchanged block with 1");
    pic_.prop.mb_info_free = nullptr;  // ours, valid until the next encode but one
    pic_.i_type = forceKey ? X264_TYPE_IDR : X264_TYPE_AUTO;
    pic_.i_qpplus1 = qp >= 0 ? qp + 1 : X264_QP_AUTO;
    pic_.i_pts = pts_.Put(ptsUs);
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t pic;
    if (x264_encoder_encode(handle_, &nals, &count, &pic_, &pic) < 0) return false;
    for (int i = 0; i < count; ++i) {
      const uint8_t* p = nals[i].p_payload;
      const size_t n = static_cast<size_t>(nals[i].i_payload);
      const size_t sc = StartCodeLength(p, n);
      out->AddNal(nals[i].i_type, p + sc, n - sc, dataOffset_);
      if (nals[i].i_type == NAL_SLICE_IDR) out->keyFrame = true;
    }
    if (count > 0) out->ptsUs = pts_.Get(pic.i_pts);
    return true;
  }

 private:
  x264_t* handle_ = nullptr;
  x264_picture_t pic_;
  PtsRing pts_;
  UnchangedBlocks unchanged_;
};

}  // namespace

std::unique_ptr<Encoder> CreateH264Encoder(const EncoderConfig& config, std::string* error) {
  return OpenEncoder<H264Encoder>(config, error);
}

}  // namespace ptzcodec
