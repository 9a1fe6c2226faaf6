// Encoder layer: attribute builders, GOP table, channel start and stop, and
// the bindings of encoder channels.
#include "media/media_venc.h"

#include <cstring>
#include <vector>

#include "media/media_comm.h"
#include "media/media_sys.h"
#include "media/sample_comm_venc_stream.h"
#include "platform/mpp/mpp_sys.h"

// Only SAMPLE_COMM_VENC_Start2 writes this, and only for channel 0; UvcStart reads it as the
// source rate. Atomic load and store let a start of channel 0 and a USB start running at the same
// time each see a whole value.
std::atomic<int32_t> g_s32VencSrcFrmRate{25};

namespace {

// Built-in bit rates of the USB starts, by column of picture-size code.
enum { kCol0, kCol1, kCol4, kCol16, kCol17, kCol20, kCol23, kColOther, kColCount };

// Maps a picture-size code to a bit-rate table column. Codes 1 and 6, 4 and 7, and 20 and 21 share
// a column. Every other code, including negative ones, lands in kColOther, so the tables are never
// indexed out of range. Example: code 7 gives kCol4, which gives 2048 kbit/s for H.264 constant
// rate.
int BitRateColumn(int32_t picSize) {
  switch (picSize) {
    case 0: return kCol0;
    case 1: case 6: return kCol1;
    case 4: case 7: return kCol4;
    case 16: return kCol16;
    case 17: return kCol17;
    case 20: case 21: return kCol20;
    case 23: return kCol23;
    default: return kColOther;
  }
}

// Each table has kColCount entries in the enum's column order, so reordering the enum means
// reordering every table. Example: code 17 (kCol17) gives H.265 variable 6144 but H.265 constant
// 4096.
constexpr uint32_t kH264Cbr[kColCount] = {256, 512, 2048, 2048, 4096, 6144, 8192, 4096};
constexpr uint32_t kH264Vbr[kColCount] = {768, 1536, 2048, 3072, 4096, 6144, 8192, 4096};  // and adaptive
constexpr uint32_t kH265Cbr[kColCount] = {256, 512, 2048, 3072, 4096, 6144, 8192, 4096};
constexpr uint32_t kH265Vbr[kColCount] = {768, 1536, 2048, 3072, 6144, 8192, 8192, 4096};
constexpr uint32_t kH265Avbr[kColCount] = {768, 1536, 2048, 3072, 4096, 6144, 8192, 4096};
constexpr uint32_t kMjpegCbr[kColCount] = {1152, 2304, 9216, 15360, 30720, 30720, 51200, 30720};
constexpr uint32_t kMjpegVbr[kColCount] = {768, 1536, 6144, 9216, 18432, 36864, 36864, 12288};

// Writes the shared picture fields through one reference into the H.264 or H.265 member. The
// rate-control values always go through the h264* records for both codecs; only rcMode names the
// codec.
int32_t BuildH26x(const VencAttrRequest& r, const MppVencGopAttr* gopAttr, MppVencChnAttr* a) {
  const bool hevc = r.payload == MPP_PT_H265;
  MppVencAttrH26x& v = hevc ? a->venc.h265 : a->venc.h264;
  v.maxPicWidth = r.width;
  v.maxPicHeight = r.height;
  // The stream buffer holds two bytes per pixel in 32-bit arithmetic: 1920x1080 gives 4147200.
  v.bufSize = r.width * r.height * 2;
  v.profile = hevc ? 0 : static_cast<uint32_t>(r.profile);
  v.byFrame = 1;
  v.picWidth = r.width;
  v.picHeight = r.height;
  const uint32_t g = r.gop, s = r.srcFrmRate, t = r.dstFrmRate, b = r.bitRate;
  switch (r.rcMode) {
    case 0:
      a->rc.rcMode = hevc ? MPP_VENC_RC_H265CBR : MPP_VENC_RC_H264CBR;
      // These are positional initialisers, so the order (gop, then source rate, target rate and
      // bit rate) must match the record's field order in the platform header.
      a->rc.h264Cbr = {g, 1, s, t, b, 1};
      break;
    case 1:
      a->rc.rcMode = hevc ? MPP_VENC_RC_H265VBR : MPP_VENC_RC_H264VBR;
      a->rc.h264Vbr = {g, 1, s, t, b, 50, 10, 10};
      break;
    case 2:
      a->rc.rcMode = hevc ? MPP_VENC_RC_H265AVBR : MPP_VENC_RC_H264AVBR;
      // The second field is 3 for H.265 adaptive and 1 for H.264 adaptive.
      a->rc.h264Avbr = {g, hevc ? 3u : 1u, s, t, b};
      break;
    case 3:
      a->rc.rcMode = hevc ? MPP_VENC_RC_H265FIXQP : MPP_VENC_RC_H264FIXQP;
      a->rc.h264FixQp = {g, s, t, 33, 33, 33};
      break;
    // For a mode outside 0..3 the payload and picture fields are already written when -1 returns,
    // and no message is printed.
    default:
      return -1;
  }
  // Only H.26x channels take a GOP record. With null, the zeros from
  // SAMPLE_COMM_VENC_BuildChnAttr's memset remain.
  if (gopAttr != nullptr) a->gop = *gopAttr;
  return 0;
}

// The MJPEG buffer holds three bytes per pixel. There is no adaptive case, so mode 2 reaches the
// default branch.
int32_t BuildMjpeg(const VencAttrRequest& r, MppVencChnAttr* a) {
  a->venc.mjpeg = {r.width, r.height, r.width * r.height * 3, 1, r.width, r.height};
  const uint32_t s = r.srcFrmRate, t = r.dstFrmRate, b = r.bitRate;
  switch (r.rcMode) {
    case 0:
      a->rc.rcMode = MPP_VENC_RC_MJPEGCBR;
      a->rc.mjpegCbr = {1, s, t, b, 1};
      return 0;
    case 1:
      a->rc.rcMode = MPP_VENC_RC_MJPEGVBR;
      // A non-zero mjpegVbrDstFrmRate replaces the target rate: the USB starts set 5. Start2
      // leaves it 0, so its dstFrmRate is used.
      a->rc.mjpegVbr = {1, s, r.mjpegVbrDstFrmRate != 0 ? r.mjpegVbrDstFrmRate : t, b, 95, 50};
      return 0;
    case 3:
      a->rc.rcMode = MPP_VENC_RC_MJPEGFIXQP;
      a->rc.mjpegFixQp = {s, t, 50};
      return 0;
    default:
      MEDIA_PRT("cann't support other mode in this version!\n");
      return -1;
  }
}

// The messages carry the name of the public function that runs the steps.
#define START_PRT(fmt, ...) printf("[%s]-%d: " fmt, func, __LINE__, ##__VA_ARGS__)

// The common steps of the starts: size (the picture-size code's, unless one
// is given), attributes, creation, reception.
int32_t CreateAndStart(const char* func, int32_t chn, int32_t norm, int32_t picSize, VencAttrRequest* req,
                       const MppVencGopAttr* gopAttr, const MppSize* given = nullptr) {
  // A given size takes priority, and then norm and picSize are not looked up. A lookup failure can
  // only happen when no size is given.
  MppSize size;
  if (given != nullptr) {
    size = *given;
  } else if (SAMPLE_COMM_SYS_GetPicSize(norm, picSize, &size) != 0) {
    START_PRT("Get picture size failed!\n");
    return -1;
  }
  req->width = size.width;
  req->height = size.height;
  MppVencChnAttr attr;
  // Errors from the attribute build pass through unchanged. Apart from MJPEG's unsupported mode
  // they print no message.
  int32_t ret = SAMPLE_COMM_VENC_BuildChnAttr(req, gopAttr, &attr);
  if (ret != 0) return ret;
  ret = HI_MPI_VENC_CreateChn(chn, &attr);
  if (ret != 0) {
    START_PRT("HI_MPI_VENC_CreateChn [%d] faild with %#x! ===\n", chn, ret);
    return ret;
  }
  // A failure here returns -1 rather than the platform code. The channel created above is left in
  // place.
  ret = HI_MPI_VENC_StartRecvPic(chn);
  if (ret != 0) {
    START_PRT("HI_MPI_VENC_StartRecvPic faild with%#x! \n", ret);
    return -1;
  }
  // The started flag is set only after both creation and reception succeed.
  SAMPLE_COMM_VENC_SetChnStarted(chn, 1);
  return 0;
}

int32_t UvcStart(const char* func, int32_t chn, int32_t payload, int32_t norm, int32_t picSize, int32_t rcMode,
                 int32_t profile, const MppVencGopAttr* gopAttr, const int32_t* frmRateLimit,
                 const MppSize* size = nullptr) {
  // The target rate is the source rate, halved above 30, and the limit can only lower it. Example:
  // source 60 gives 30, and a limit of 15 then gives 15. Source 25 with a limit of 30 stays 25.
  const int32_t s = g_s32VencSrcFrmRate.load();
  int32_t t = s > 30 ? s / 2 : s;
  if (frmRateLimit != nullptr && *frmRateLimit < t) t = *frmRateLimit;
  VencAttrRequest req = {};
  req.payload = payload;
  req.rcMode = rcMode;
  req.profile = profile;
  req.srcFrmRate = static_cast<uint32_t>(s);
  req.dstFrmRate = static_cast<uint32_t>(t);
  // The GOP length follows the norm only (25 or 30), not the source rate. The bit rate comes from
  // picSize even when a size is given.
  req.gop = norm == 0 ? 25 : 30;
  req.bitRate = SAMPLE_COMM_VENC_UvcBitRate(payload, rcMode, picSize);
  req.mjpegVbrDstFrmRate = 5;
  return CreateAndStart(func, chn, norm, picSize, &req, gopAttr, size);
}

// A platform failure becomes -1 after a message naming the public function.
int32_t Bind(const MppChn& src, const MppChn& dst, const char* func, bool unbind) {
  int32_t ret = unbind ? HI_MPI_SYS_UnBind(&src, &dst) : HI_MPI_SYS_Bind(&src, &dst);
  if (ret != 0) {
    printf("[%s]-%d: failed with %#x!\n", func, __LINE__, ret);
    return -1;
  }
  return 0;
}

// Encoder channels always use device 0.
MppChn VencChn(int32_t chn) { return MppChn{MPP_MOD_VENC, 0, chn}; }

}  // namespace

// The whole record is zeroed first, so fields a builder does not write (the GOP record for MJPEG,
// the rate control for JPEG) are zero.
int32_t SAMPLE_COMM_VENC_BuildChnAttr(const VencAttrRequest* req, const MppVencGopAttr* gopAttr,
                                      MppVencChnAttr* attr) {
  if (req == nullptr || attr == nullptr) return -1;
  memset(attr, 0, sizeof *attr);
  attr->venc.payload = req->payload;
  switch (req->payload) {
    case MPP_PT_H264:
    case MPP_PT_H265:
      return BuildH26x(*req, gopAttr, attr);
    case MPP_PT_MJPEG:
      return BuildMjpeg(*req, attr);
    case MPP_PT_JPEG:
      attr->venc.jpeg = {req->width, req->height, req->width * req->height * 3, 1, req->width, req->height, 0};
      return 0;
    default:
      return kVencErrPayload;
  }
}

// H.264 variable and adaptive share one table. Fixed quantiser (3), other modes and payloads, JPEG
// included, give 0.
uint32_t SAMPLE_COMM_VENC_UvcBitRate(int32_t payload, int32_t rcMode, int32_t picSize) {
  const int col = BitRateColumn(picSize);
  switch (payload) {
    case MPP_PT_H264:
      if (rcMode == 0) return kH264Cbr[col];
      if (rcMode == 1 || rcMode == 2) return kH264Vbr[col];
      return 0;
    case MPP_PT_H265:
      if (rcMode == 0) return kH265Cbr[col];
      if (rcMode == 1) return kH265Vbr[col];
      if (rcMode == 2) return kH265Avbr[col];
      return 0;
    case MPP_PT_MJPEG:
      if (rcMode == 0) return kMjpegCbr[col];
      if (rcMode == 1) return kMjpegVbr[col];
      return 0;
    default:
      return 0;
  }
}

// Writes gopMode and only the member for that mode; the other members keep whatever they held. For
// smart P, norm 1 gives 90 and any other norm gives 75.
int32_t SAMPLE_COMM_VENC_GetGopAttr(int32_t gopMode, MppVencGopAttr* gopAttr, int32_t norm) {
  if (gopAttr == nullptr) return -1;
  switch (gopMode) {
    case 0:
      gopAttr->gopMode = 0;
      gopAttr->normalP.ipQpDelta = 2;
      return 0;
    case 1:
      gopAttr->gopMode = 1;
      gopAttr->dualP = {3, 2, 4};
      return 0;
    case 2:
      gopAttr->gopMode = 2;
      gopAttr->smartP = {norm == 1 ? 90u : 75u, 4, 2};
      return 0;
    case 3:
      gopAttr->gopMode = 3;
      gopAttr->bipredB = {3, -2, 2};
      return 0;
    default:
      MEDIA_PRT("not support the gop mode !\n");
      return -1;
  }
}

int32_t SAMPLE_COMM_VENC_Start2(int32_t chn, int32_t payload, int32_t norm, int32_t picSize, int32_t rcMode,
                                int32_t profile, int32_t dstFrmRate, int32_t srcFrmRate, int32_t bitRate,
                                int32_t gop, const MppVencGopAttr* gopAttr) {
  // The rate is stored before the channel is created, so it changes even if the start then fails.
  if (chn == 0) g_s32VencSrcFrmRate.store(srcFrmRate);
  VencAttrRequest req = {};
  req.payload = payload;
  req.rcMode = rcMode;
  req.profile = profile;
  req.srcFrmRate = static_cast<uint32_t>(srcFrmRate);
  req.dstFrmRate = static_cast<uint32_t>(dstFrmRate);
  req.bitRate = static_cast<uint32_t>(bitRate);
  req.gop = static_cast<uint32_t>(gop);
  return CreateAndStart(__FUNCTION__, chn, norm, picSize, &req, gopAttr);
}

int32_t SAMPLE_COMM_VENC_StartUVC(int32_t chn, int32_t payload, int32_t norm, int32_t picSize, int32_t rcMode,
                                  int32_t profile, const MppVencGopAttr* gopAttr, int32_t frmRateLimit) {
  return UvcStart(__FUNCTION__, chn, payload, norm, picSize, rcMode, profile, gopAttr, &frmRateLimit);
}

int32_t SAMPLE_COMM_VENC_StartUVCSize(int32_t chn, int32_t payload, int32_t norm, int32_t picSize,
                                      const MppSize* size, int32_t rcMode, int32_t profile,
                                      const MppVencGopAttr* gopAttr, int32_t frmRateLimit) {
  // A null size is refused before any platform call.
  if (size == nullptr) return -1;
  return UvcStart(__FUNCTION__, chn, payload, norm, picSize, rcMode, profile, gopAttr, &frmRateLimit, size);
}

int32_t SAMPLE_COMM_VENC_Start(int32_t chn, int32_t payload, int32_t norm, int32_t picSize, int32_t rcMode,
                               int32_t profile, const MppVencGopAttr* gopAttr) {
  return UvcStart(__FUNCTION__, chn, payload, norm, picSize, rcMode, profile, gopAttr, nullptr);
}

// Reception must stop before destruction. If stopping fails, the channel is not destroyed and its
// started flag stays set.
int32_t SAMPLE_COMM_VENC_Stop(int32_t chn) {
  int32_t ret = HI_MPI_VENC_StopRecvPic(chn);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_StopRecvPic vechn[%d] failed with %#x!\n", chn, ret);
    return -1;
  }
  ret = HI_MPI_VENC_DestroyChn(chn);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_DestroyChn vechn[%d] failed with %#x!\n", chn, ret);
    return -1;
  }
  SAMPLE_COMM_VENC_SetChnStarted(chn, 0);
  return 0;
}

int32_t SAMPLE_COMM_VENC_BindVpss(int32_t vencChn, int32_t vpssGrp, int32_t vpssChn) {
  return Bind(MppChn{MPP_MOD_VPSS, vpssGrp, vpssChn}, VencChn(vencChn), __FUNCTION__, false);
}

int32_t SAMPLE_COMM_VENC_UnBindVpss(int32_t vencChn, int32_t vpssGrp, int32_t vpssChn) {
  return Bind(MppChn{MPP_MOD_VPSS, vpssGrp, vpssChn}, VencChn(vencChn), __FUNCTION__, true);
}

int32_t SAMPLE_COMM_VENC_BindVo(int32_t voDev, int32_t voChn, int32_t vencChn) {
  return Bind(MppChn{MPP_MOD_VO, voDev, voChn}, VencChn(vencChn), __FUNCTION__, false);
}

// The encoder channel comes first here but last in BindVo; both build the same source and
// destination pair.
int32_t SAMPLE_COMM_VENC_UnBindVo(int32_t vencChn, int32_t voDev, int32_t voChn) {
  return Bind(MppChn{MPP_MOD_VO, voDev, voChn}, VencChn(vencChn), __FUNCTION__, true);
}

int32_t SAMPLE_COMM_VENC_BindVdec(int32_t vdecChn, int32_t vencChn) {
  return Bind(MppChn{MPP_MOD_VDEC, 0, vdecChn}, VencChn(vencChn), __FUNCTION__, false);
}

int32_t SAMPLE_COMM_VENC_UnBindVdec(int32_t vdecChn, int32_t vencChn) {
  return Bind(MppChn{MPP_MOD_VDEC, 0, vdecChn}, VencChn(vencChn), __FUNCTION__, true);
}

// Configures encoder channels 0..63 with a null memory name. At the first failure it stops, and
// the channels before it stay configured.
int32_t SAMPLE_COMM_VENC_MemConfig(void) {
  for (int32_t c = 0; c < 64; ++c) {
    MppChn chn = VencChn(c);
    int32_t ret = HI_MPI_SYS_SetMemConf(&chn, nullptr);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_SYS_SetMemConf with %#x!\n", ret);
      return -1;
    }
  }
  return 0;
}

// Each row is read separately, so the stride padding is never written. Halving drops an odd last
// chroma row or column. Example: 1920x1080 reads 1080 rows of 1920 bytes, then 540 rows of 960
// bytes twice.
int32_t SAMPLE_COMM_VENC_ReadOneFrame(FILE* fp, uint8_t* y, uint8_t* u, uint8_t* v, uint32_t width,
                                      uint32_t height, uint32_t stride, uint32_t strideC) {
  if (fp == nullptr || y == nullptr || u == nullptr || v == nullptr) return -1;
  for (uint32_t row = 0; row < height; ++row) {
    if (fread(y + static_cast<size_t>(row) * stride, 1, width, fp) != width) return -1;
  }
  for (uint8_t* plane : {u, v}) {
    for (uint32_t row = 0; row < height / 2; ++row) {
      if (fread(plane + static_cast<size_t>(row) * strideC, 1, width / 2, fp) != width / 2) return -1;
    }
  }
  return 0;
}

// n counts stride/2 bytes per chroma row: stride 1920 and height 1080 give 960*540 = 518400. Pairs
// holds 2n bytes, V then U. Its first n bytes go to u and the next n to v.
int32_t SAMPLE_COMM_VENC_PlanToSemi(uint8_t* u, uint8_t* v, uint32_t stride, uint32_t height) {
  if (u == nullptr || v == nullptr) return -1;
  const size_t n = static_cast<size_t>(stride / 2) * (height / 2);
  std::vector<uint8_t> pairs(2 * n);
  for (size_t k = 0; k < n; ++k) {
    pairs[2 * k] = v[k];
    pairs[2 * k + 1] = u[k];
  }
  memcpy(u, pairs.data(), n);
  memcpy(v, pairs.data() + n, n);
  return 0;
}
