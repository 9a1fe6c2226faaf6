// Fixture of the encoder tests: a fresh root, the media system brought up
// with pools for 1080p pictures, helpers to build channel attributes, feed
// pictures along a binding and read frames back.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>

#include <vector>

#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/venc.h"
#include "platform/mpp/venc_knobs.h"
#include "test_root.h"
#include "video_probe.h"

inline int32_t VencErr(int code) { return MPP_ERR(MPP_MOD_VENC, code); }

// Channel attributes as the encoder configuration builds them.
inline MppVencChnAttr H26xAttr(int payload, uint32_t w, uint32_t h, int rc = 0, uint32_t fps = 30, uint32_t gop = 30,
                               uint32_t kbps = 2048, uint32_t srcFps = 0) {
  MppVencChnAttr a;
  memset(&a, 0, sizeof a);
  a.venc.payload = payload;
  MppVencAttrH26x& v = payload == MPP_PT_H265 ? a.venc.h265 : a.venc.h264;
  v.maxPicWidth = v.picWidth = w;
  v.maxPicHeight = v.picHeight = h;
  v.bufSize = w * h * 2;
  v.byFrame = 1;
  const uint32_t src = srcFps ? srcFps : fps;
  const int base = payload == MPP_PT_H265 ? MPP_VENC_RC_H265CBR - MPP_VENC_RC_H264CBR : 0;
  switch (rc) {
    case 0:
      a.rc.rcMode = MPP_VENC_RC_H264CBR + base;
      a.rc.h264Cbr = {gop, 1, src, fps, kbps, 1};
      break;
    case 1:
      a.rc.rcMode = MPP_VENC_RC_H264VBR + base;
      a.rc.h264Vbr = {gop, 1, src, fps, kbps, 50, 10, 10};
      break;
    case 2:
      a.rc.rcMode = MPP_VENC_RC_H264AVBR + base;
      a.rc.h264Avbr = {gop, 1, src, fps, kbps};
      break;
    default:
      a.rc.rcMode = MPP_VENC_RC_H264FIXQP + base;
      a.rc.h264FixQp = {gop, src, fps, 33, 33, 33};
      break;
  }
  a.gop.gopMode = 0;
  a.gop.normalP.ipQpDelta = 2;
  return a;
}

inline MppVencChnAttr JpegAttr(uint32_t w, uint32_t h, bool dcf) {
  MppVencChnAttr a;
  memset(&a, 0, sizeof a);
  a.venc.payload = MPP_PT_JPEG;
  a.venc.jpeg = {w, h, w * h * 2, 1, w, h, dcf ? 1u : 0u};
  return a;
}

inline MppVencChnAttr MjpegAttr(uint32_t w, uint32_t h, uint32_t fps, uint32_t kbps) {
  MppVencChnAttr a;
  memset(&a, 0, sizeof a);
  a.venc.payload = MPP_PT_MJPEG;
  a.venc.mjpeg = {w, h, w * h * 3, 1, w, h};
  a.rc.rcMode = MPP_VENC_RC_MJPEGCBR;
  a.rc.mjpegCbr = {1, fps, fps, kbps, 1};
  return a;
}

// One frame read back: its packs' bytes and records.
struct GotFrame {
  std::vector<MppVencPack> packs;
  std::vector<std::vector<uint8_t>> bytes;  // whole pack, data offset included
  uint32_t seq = 0;
  bool key = false;

  std::vector<int> Types() const {
    std::vector<int> t;
    for (auto& p : packs) t.push_back(p.dataType);
    return t;
  }
  void AppendPayload(std::vector<uint8_t>* out) const {
    for (size_t i = 0; i < packs.size(); ++i) out->insert(out->end(), bytes[i].begin() + packs[i].offset, bytes[i].end());
  }
};

class VencTest : public RootedTest {
 protected:
  void SetUp() override {
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
    MppVbConf vb;
    memset(&vb, 0, sizeof vb);
    vb.maxPoolCnt = 128;
    vb.commPool[0].blkSize = 1920 * 1088 * 3 / 2;
    vb.commPool[0].blkCnt = 12;
    ASSERT_EQ(HI_MPI_VB_SetConf(&vb), 0);
    ASSERT_EQ(HI_MPI_VB_Init(), 0);
    MppSysConf sys = {64};
    ASSERT_EQ(HI_MPI_SYS_SetConf(&sys), 0);
    ASSERT_EQ(HI_MPI_SYS_Init(), 0);
    MppClearFailures();
  }
  void TearDown() override {
    MppClearFailures();
    for (int c = 0; c < MPP_VENC_MAX_CHN; ++c) {
      PtzVencSetDataOffset(c, 0);
      PtzVencInflateNextFrame(c, 0);
    }
    HI_MPI_SYS_Exit();
    HI_MPI_VB_Exit();
  }

  static MppChn VpssChn(int group, int chn) { return MppChn{MPP_MOD_VPSS, group, chn}; }
  static MppChn VencChn(int chn) { return MppChn{MPP_MOD_VENC, 0, chn}; }

  // Creates, starts and binds an encoder channel behind a processing channel.
  void StartBound(int chn, const MppVencChnAttr& attr, MppChn src) {
    ASSERT_EQ(HI_MPI_VENC_CreateChn(chn, &attr), 0);
    ASSERT_EQ(HI_MPI_VENC_StartRecvPic(chn), 0);
    MppChn dst = VencChn(chn);
    ASSERT_EQ(HI_MPI_SYS_Bind(&src, &dst), 0);
  }

  // Sends one painted picture along src's bindings and waits until the
  // encoder channel has dealt with it.
  void Feed(MppChn src, int waitChn, int w, int h, int index, uint64_t pts) {
    MppFramePtr f = MppNewFrame(w, h);
    ASSERT_NE(f, nullptr);
    TestNv21 pic(w, h);
    pic.Paint(index);
    MppVideoFrame& v = f->info.frame;
    for (int y = 0; y < h; ++y) memcpy(static_cast<uint8_t*>(v.virAddr[0]) + y * v.stride[0], pic.Y() + y * w, w);
    for (int y = 0; y < h / 2; ++y) memcpy(static_cast<uint8_t*>(v.virAddr[1]) + y * v.stride[1], pic.VU() + y * w, w);
    v.pts = pts;
    MppSendFrame(src, f);
    f.reset();
    ASSERT_TRUE(PtzVencWaitIdle(waitChn, 10000));
  }

  // Reads one frame (waiting at most ms) with Query, GetStream, ReleaseStream.
  static bool Read(int chn, GotFrame* out, int32_t ms = 0) {
    MppVencChnStat st;
    if (ms != 0) {
      struct pollfd p = {HI_MPI_VENC_GetFd(chn), POLLIN, 0};
      if (poll(&p, 1, ms) != 1) return false;
    }
    if (HI_MPI_VENC_Query(chn, &st) != 0 || st.curPacks == 0) return false;
    std::vector<MppVencPack> packs(st.curPacks);
    MppVencStream s;
    memset(&s, 0, sizeof s);
    s.packs = packs.data();
    s.packCount = st.curPacks;
    if (HI_MPI_VENC_GetStream(chn, &s, 0) != 0) return false;
    out->packs.assign(packs.begin(), packs.begin() + s.packCount);
    out->bytes.clear();
    for (auto& p : out->packs) out->bytes.emplace_back(p.addr, p.addr + p.len);
    out->seq = s.seq;
    out->key = s.keyFrame != 0;
    EXPECT_EQ(HI_MPI_VENC_ReleaseStream(chn, &s), 0);
    return true;
  }

  static bool Readable(int chn) {
    struct pollfd p = {HI_MPI_VENC_GetFd(chn), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
};

// A canned frame: packs of (type, payload bytes) with start codes as given.
inline ptzcodec::EncodedFrame Canned(std::initializer_list<std::pair<int, std::vector<uint8_t>>> packs, uint64_t pts,
                                     bool key, uint32_t dataOffset = 0) {
  ptzcodec::EncodedFrame f;
  for (auto& p : packs) f.AddPack(p.first, p.second.data(), p.second.size(), dataOffset);
  f.ptsUs = pts;
  f.keyFrame = key;
  return f;
}

// A canned NAL unit: start code, header byte of the type, then n filler bytes.
inline std::vector<uint8_t> Nal(int type, size_t n, bool hevc = false) {
  std::vector<uint8_t> v = {0, 0, 0, 1};
  if (hevc) {
    v.push_back(static_cast<uint8_t>(type << 1));
    v.push_back(1);
  } else {
    v.push_back(static_cast<uint8_t>(0x60 | type));
  }
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(0x10 + (i % 200)));
  return v;
}
