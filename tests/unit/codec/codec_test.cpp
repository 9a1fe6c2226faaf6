// Codec layer of the stand-in encoder: real encoders behind one interface,
// packs per NAL unit, key frames with parameter sets, scaling, knobs.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "platform/codec/ptz_codec.h"
#include "video_probe.h"

using namespace ptzcodec;

namespace {

Picture PictureOf(TestNv21& p, uint64_t pts) {
  Picture pic;
  pic.y = p.Y();
  pic.yStride = p.width;
  pic.vu = p.VU();
  pic.vuStride = p.width;
  pic.width = p.width;
  pic.height = p.height;
  pic.ptsUs = pts;
  return pic;
}

std::unique_ptr<Encoder> Make(const EncoderConfig& c) {
  std::string err;
  auto e = Encoder::Create(c, &err);
  EXPECT_NE(e, nullptr) << err;
  return e;
}

// Payload bytes of a frame (each pack from its data offset), appended to out.
void AppendPayload(const EncodedFrame& f, std::vector<uint8_t>* out) {
  for (const Pack& p : f.packs) {
    out->insert(out->end(), f.bytes.begin() + p.start + p.dataOffset, f.bytes.begin() + p.start + p.length);
  }
}

std::vector<int> Types(const EncodedFrame& f) {
  std::vector<int> t;
  for (const Pack& p : f.packs) t.push_back(p.type);
  return t;
}

}  // namespace

struct StreamCase {
  const char* name;
  int payload;
  int inW, inH;    // picture fed
  int outW, outH;  // channel size
  int profile;
  RateControl rc;
  int fps;
  int gop;
  int frames;
};

class CodecStream : public ::testing::TestWithParam<StreamCase> {};

// Every pack is one NAL unit behind a 4-byte start code with its own type;
// key frames come exactly every GOP and begin with the parameter sets
// (VPS first for H.265); the stream decodes at the channel size.
TEST_P(CodecStream, PacksKeyFramesAndDecodes) {
  const StreamCase& c = GetParam();
  const bool hevc = c.payload == kPayloadH265;
  EncoderConfig cfg;
  cfg.payload = c.payload;
  cfg.width = c.outW;
  cfg.height = c.outH;
  cfg.profile = c.profile;
  cfg.rc = c.rc;
  cfg.srcFrameRate = cfg.dstFrameRate = c.fps;
  cfg.gop = c.gop;
  cfg.bitRateKbps = 2000;
  auto enc = Make(cfg);
  ASSERT_NE(enc, nullptr);
  TestNv21 pic(c.inW, c.inH);
  EncodedFrame f;
  std::vector<uint8_t> stream;
  for (int i = 0; i < c.frames; ++i) {
    pic.Paint(i);
    const uint64_t pts = 1700000000000000ull + static_cast<uint64_t>(i) * 1000000 / c.fps;
    ASSERT_TRUE(enc->Encode(PictureOf(pic, pts), &f));
    ASSERT_FALSE(f.packs.empty()) << "frame " << i << " held back";
    EXPECT_EQ(f.ptsUs, pts);
    const bool key = i % c.gop == 0;
    EXPECT_EQ(f.keyFrame, key) << "frame " << i;
    for (const Pack& p : f.packs) {
      ASSERT_EQ(p.dataOffset, 0u);
      const uint8_t* d = f.bytes.data() + p.start;
      ASSERT_GE(p.length, 5u);
      EXPECT_EQ(0, memcmp(d, "\0\0\0\1", 4)) << "frame " << i;
      EXPECT_EQ(NalTypeAt(d, hevc), p.type);
    }
    std::vector<int> types = Types(f);
    if (key) {
      std::vector<int> head = hevc ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8};
      ASSERT_GE(types.size(), head.size() + 1);
      EXPECT_TRUE(std::equal(head.begin(), head.end(), types.begin())) << "frame " << i;
      if (hevc) {
        EXPECT_TRUE(types.back() == 19 || types.back() == 20) << types.back();  // IDR
      } else {
        EXPECT_EQ(types.back(), 5);
      }
    } else {
      EXPECT_EQ(types, std::vector<int>{1}) << "frame " << i;
    }
    AppendPayload(f, &stream);
  }
  ProbeResult r = ProbeBytes(stream, hevc ? "hevc" : "h264");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.codec, hevc ? "hevc" : "h264");
  EXPECT_EQ(r.width, c.outW);
  EXPECT_EQ(r.height, c.outH);
  EXPECT_EQ(r.frames, c.frames);
  EXPECT_EQ(r.frameRate, std::to_string(c.fps) + "/1");
  EXPECT_EQ(r.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CodecStream,
    ::testing::Values(
        StreamCase{"h264_1080p_cbr_high", kPayloadH264, 1920, 1080, 1920, 1080, 2, RateControl::kConstantBitRate, 30, 5, 11},
        StreamCase{"h264_scaled_360p_capped_baseline", kPayloadH264, 1920, 1080, 640, 360, 0, RateControl::kCappedQuality, 25, 4, 9},
        StreamCase{"h264_720p_fixqp_main", kPayloadH264, 1280, 720, 1280, 720, 1, RateControl::kFixedQuantiser, 50, 3, 7},
        StreamCase{"h265_360p_cbr", kPayloadH265, 1920, 1080, 640, 360, 0, RateControl::kConstantBitRate, 30, 3, 7},
        StreamCase{"h265_360p_fixqp", kPayloadH265, 640, 360, 640, 360, 0, RateControl::kFixedQuantiser, 25, 2, 5}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

struct KnobCase {
  int payload;
  uint32_t dataOffset;
};

class CodecKnobs : public ::testing::TestWithParam<KnobCase> {};

// A requested key frame arrives as IDR with parameter sets on the next
// picture; the data-offset knob puts filler bytes in front of every pack and
// the oversized-frame knob pads one frame past 600000 bytes; read from each
// pack's data offset the stream still decodes.
TEST_P(CodecKnobs, ForcedIdrDataOffsetAndOversizedFrame) {
  const KnobCase& c = GetParam();
  const bool hevc = c.payload == kPayloadH265;
  EncoderConfig cfg;
  cfg.payload = c.payload;
  cfg.width = 320;
  cfg.height = 180;
  cfg.gop = 50;
  cfg.srcFrameRate = cfg.dstFrameRate = 25;
  auto enc = Make(cfg);
  ASSERT_NE(enc, nullptr);
  enc->SetDataOffset(c.dataOffset);
  TestNv21 pic(320, 180);
  EncodedFrame f;
  std::vector<uint8_t> stream;
  const int frames = 6;
  for (int i = 0; i < frames; ++i) {
    pic.Paint(i);
    if (i == 3) enc->RequestKeyFrame();
    if (i == 4) enc->InflateNextFrame(600000);
    ASSERT_TRUE(enc->Encode(PictureOf(pic, 1000 + i), &f));
    EXPECT_EQ(f.keyFrame, i == 0 || i == 3) << "frame " << i;
    if (i == 3) {
      EXPECT_EQ(f.packs.front().type, hevc ? 32 : 7);
    }
    if (i == 4) {
      EXPECT_GE(f.bytes.size(), 600000u);
      EXPECT_EQ(f.packs.back().type, hevc ? 38 : 12);
    } else {
      EXPECT_LT(f.bytes.size(), 200000u);
    }
    for (const Pack& p : f.packs) {
      ASSERT_EQ(p.dataOffset, c.dataOffset);
      for (uint32_t k = 0; k < p.dataOffset; ++k) ASSERT_NE(f.bytes[p.start + k], 0);
      EXPECT_EQ(0, memcmp(f.bytes.data() + p.start + p.dataOffset, "\0\0\0\1", 4));
    }
    EXPECT_EQ(f.PayloadBytes(), f.bytes.size() - f.packs.size() * c.dataOffset);
    AppendPayload(f, &stream);
  }
  ProbeResult r = ProbeBytes(stream, hevc ? "hevc" : "h264");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.frames, frames);
  EXPECT_EQ(r.width, 320);
}

INSTANTIATE_TEST_SUITE_P(Knobs, CodecKnobs,
                         ::testing::Values(KnobCase{kPayloadH264, 0}, KnobCase{kPayloadH264, 7},
                                           KnobCase{kPayloadH265, 3}));

// Cut the embedded thumbnail the way the snapshot code does: the last FF D8
// before the first FF D9 that follows one.
std::vector<uint8_t> CutThumbnail(const std::vector<uint8_t>& jpeg) {
  long start = -1, end = -1;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD8) start = static_cast<long>(i);
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD9 && start >= 0) {
      end = static_cast<long>(i) + 2;
      break;
    }
  }
  if (start < 0 || end < 0) return {};
  return std::vector<uint8_t>(jpeg.begin() + start, jpeg.begin() + end);
}

struct JpegCase {
  bool thumbnail;
  int inW, inH, outW, outH;
};

class CodecJpeg : public ::testing::TestWithParam<JpegCase> {};

// A JPEG picture comes as header and scan packs, decodes at the channel
// size, and carries an EXIF thumbnail that the snapshot's cut finds only when
// asked for.
TEST_P(CodecJpeg, PictureAndThumbnail) {
  const JpegCase& c = GetParam();
  EncoderConfig cfg;
  cfg.payload = kPayloadJpeg;
  cfg.width = c.outW;
  cfg.height = c.outH;
  cfg.thumbnail = c.thumbnail;
  auto enc = Make(cfg);
  ASSERT_NE(enc, nullptr);
  TestNv21 pic(c.inW, c.inH);
  pic.Paint(0);
  EncodedFrame f;
  ASSERT_TRUE(enc->Encode(PictureOf(pic, 42), &f));
  EXPECT_TRUE(f.keyFrame);
  EXPECT_EQ(f.ptsUs, 42u);
  EXPECT_EQ(Types(f), (std::vector<int>{kJpegPackHeaders, kJpegPackScan}));
  const uint8_t* scan = f.bytes.data() + f.packs[1].start;
  EXPECT_EQ(scan[0], 0xFF);
  EXPECT_EQ(scan[1], 0xDA);
  std::vector<uint8_t> jpeg;
  AppendPayload(f, &jpeg);
  ProbeResult r = ProbeBytes(jpeg, "jpeg_pipe");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.width, c.outW);
  EXPECT_EQ(r.height, c.outH);
  std::vector<uint8_t> thm = CutThumbnail(jpeg);
  if (!c.thumbnail) {
    EXPECT_EQ(thm.size(), jpeg.size());  // the cut finds only the picture itself
    return;
  }
  EXPECT_EQ(0, memcmp(jpeg.data() + 2, "\xFF\xE1", 2));
  EXPECT_EQ(0, memcmp(jpeg.data() + 6, "Exif\0\0", 6));
  ASSERT_FALSE(thm.empty());
  EXPECT_LT(thm.size(), jpeg.size());
  EXPECT_LE(thm.size(), 65536u);
  ProbeResult t = ProbeBytes(thm, "jpeg_pipe");
  ASSERT_TRUE(t.ok) << t.errors;
  EXPECT_EQ(t.width, 160);
  EXPECT_EQ(t.height, 160 * c.outH / c.outW & ~1);
}

INSTANTIATE_TEST_SUITE_P(Jpeg, CodecJpeg,
                         ::testing::Values(JpegCase{false, 1920, 1080, 1920, 1080},
                                           JpegCase{true, 1920, 1080, 1920, 1080},
                                           JpegCase{true, 1920, 1080, 640, 480}));

// MJPEG under a bit-rate target lowers its quality until frames fit; a fixed
// quality factor keeps the size; the oversized knob inserts comment segments
// between headers and scan and the picture still decodes.
TEST(CodecMjpeg, RateControlAndOversizedFrame) {
  auto run = [](RateControl rc, int kbps, std::vector<size_t>* sizes) {
    EncoderConfig cfg;
    cfg.payload = kPayloadMjpeg;
    cfg.width = 640;
    cfg.height = 360;
    cfg.rc = rc;
    cfg.bitRateKbps = kbps;
    cfg.quality = 90;
    cfg.minQuality = 5;
    cfg.srcFrameRate = cfg.dstFrameRate = 25;
    auto enc = Make(cfg);
    TestNv21 pic(640, 360);
    EncodedFrame f;
    for (int i = 0; i < 40; ++i) {
      pic.Paint(i);
      ASSERT_TRUE(enc->Encode(PictureOf(pic, i), &f));
      sizes->push_back(f.PayloadBytes());
    }
  };
  std::vector<size_t> fixed, low;
  run(RateControl::kFixedQuantiser, 1000, &fixed);
  run(RateControl::kConstantBitRate, 2000, &low);  // 10000 bytes per frame
  EXPECT_EQ(fixed.front(), low.front());
  EXPECT_GT(fixed.back(), low.back() * 2);
  EXPECT_LT(low.back(), 10000u * 1.2);
  EXPECT_GT(low.back(), 10000u / 1.2);

  EncoderConfig cfg;
  cfg.payload = kPayloadMjpeg;
  cfg.width = 320;
  cfg.height = 240;
  auto enc = Make(cfg);
  enc->InflateNextFrame(300000);
  TestNv21 pic(320, 240);
  pic.Paint(1);
  EncodedFrame f;
  ASSERT_TRUE(enc->Encode(PictureOf(pic, 0), &f));
  EXPECT_EQ(Types(f), (std::vector<int>{kJpegPackHeaders, kJpegPackFiller, kJpegPackScan}));
  EXPECT_GE(f.bytes.size(), 300000u);
  std::vector<uint8_t> jpeg;
  AppendPayload(f, &jpeg);
  ProbeResult r = ProbeBytes(jpeg, "jpeg_pipe");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.width, 320);
}

// The H.264 bit-rate target is honoured: a four times higher target gives a
// clearly larger stream, the capped mode stays near its cap.
TEST(CodecRate, BitRateTargets) {
  auto bytes = [](RateControl rc, int kbps) {
    EncoderConfig cfg;
    cfg.width = 640;
    cfg.height = 360;
    cfg.rc = rc;
    cfg.bitRateKbps = kbps;
    cfg.gop = 30;
    auto enc = Make(cfg);
    TestNv21 pic(640, 360);
    EncodedFrame f;
    size_t total = 0;
    for (int i = 0; i < 60; ++i) {
      pic.Paint(i);
      enc->Encode(PictureOf(pic, i), &f);
      total += f.PayloadBytes();
    }
    return total * 8 / 2 / 1000;  // kbit/s over two seconds
  };
  const size_t low = bytes(RateControl::kConstantBitRate, 300);
  const size_t high = bytes(RateControl::kConstantBitRate, 1200);
  EXPECT_GT(high, low * 2);
  EXPECT_LT(low, 300u * 2);
  EXPECT_LT(bytes(RateControl::kCappedQuality, 300), 300u * 2);
}

// A constant-bit-rate stream holds its rate within 10% over 10 s, on a
// picture that needs far fewer bits (the encoder pads with filler data) and
// on one that needs more than the rate even at the largest quantiser (H.264
// repeats pictures, all blocks skipped, until the debt is paid), and stays
// decodable with every picture.
TEST(CodecRate, ConstantBitRateIsHeldOverTenSeconds) {
  struct {
    int payload, width, height, kbps;
  } cases[] = {
      {kPayloadH264, 320, 180, 2000},
#if !defined(__SANITIZE_THREAD__)
      // libx265's worker threads synchronise in ways the thread sanitizer
      // does not see (its reports are about the library's own buffers).
      {kPayloadH265, 320, 180, 2000},
#endif
      {kPayloadH264, 640, 360, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.payload << " " << c.width << "x" << c.height << " " << c.kbps);
    EncoderConfig cfg;
    cfg.payload = c.payload;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.rc = RateControl::kConstantBitRate;
    cfg.bitRateKbps = c.kbps;
    cfg.gop = 30;
    auto enc = Make(cfg);
    TestNv21 pic(c.width, c.height);
    EncodedFrame f;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 300; ++i) {
      pic.Paint(i);
      ASSERT_TRUE(enc->Encode(PictureOf(pic, i * 33333ull), &f));
      AppendPayload(f, &stream);
    }
    const double kbps = stream.size() * 8.0 / 10 / 1000;
    EXPECT_NEAR(kbps, c.kbps, c.kbps / 10);
    ProbeResult r = ProbeBytes(stream, c.payload == kPayloadH265 ? "hevc" : "h264");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(r.frames, 300);
  }
}

// Blocks found unchanged are coded as skipped: after a picture changed in a
// few places (luma samples on a block's last row, V,U pairs on a block's last
// chroma row, the part block at the bottom right corner), the last picture
// decodes as painted.  A fixed quantiser keeps the codec from re-coding a
// block it was wrongly told is unchanged.
TEST(CodecRate, UnchangedBlocksDecodeAsPainted) {
  const int w = 328, h = 184;  // not a whole number of blocks either way
  for (int payload : {kPayloadH264, kPayloadH265}) {
    SCOPED_TRACE(payload);
    EncoderConfig cfg;
    cfg.payload = payload;
    cfg.width = w;
    cfg.height = h;
    cfg.rc = RateControl::kFixedQuantiser;
    cfg.qp = 20;
    cfg.gop = 300;
    auto enc = Make(cfg);
    TestNv21 pic(w, h);
    std::fill(pic.Y(), pic.Y() + w * h, 100);
    std::fill(pic.VU(), pic.VU() + w * h / 2, 128);
    EncodedFrame f;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 20; ++i) {
      if (i == 10) {
        std::fill(pic.Y() + 15 * w + 40, pic.Y() + 15 * w + 48, 220);  // block (2, 0), its last row
        std::fill(pic.VU() + 31 * w + 80, pic.VU() + 31 * w + 96, 60);  // block (5, 3), its last chroma row
        for (int y = 176; y < h; ++y) std::fill(pic.Y() + y * w + 320, pic.Y() + y * w + w, 30);  // corner
      }
      ASSERT_TRUE(enc->Encode(PictureOf(pic, i * 33333ull), &f));
      AppendPayload(f, &stream);
    }
    std::vector<uint8_t> got;
    ASSERT_TRUE(DecodeLastPicture(stream, payload == kPayloadH265 ? "hevc" : "h264", "nv21", w * h * 3 / 2, &got));
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - pic.data[i]));
    EXPECT_LE(worst, 24);
  }
}

// Frame-rate control takes dst of every src pictures, evenly spread.
TEST(CodecFrameRate, Gate) {
  struct {
    int src, dst;
    const char* pattern;  // pictures taken out of the first 10
  } cases[] = {
      {30, 30, "1111111111"}, {30, 15, "1010101010"}, {30, 10, "1001001001"},
      {25, 10, "1001010010"}, {30, 0, "1111111111"},  {15, 30, "1111111111"},
  };
  for (const auto& c : cases) {
    FrameRateGate g(c.src, c.dst);
    std::string got;
    for (int i = 0; i < 10; ++i) got += g.Take() ? '1' : '0';
    EXPECT_EQ(got, c.pattern) << c.src << "->" << c.dst;
    int taken = 0;
    FrameRateGate g2(c.src, c.dst);
    for (int i = 0; i < c.src * 4; ++i) taken += g2.Take();
    EXPECT_EQ(taken, 4 * std::min(c.src, c.dst > 0 ? c.dst : c.src));
  }
}

// Scaling: NV21 chroma comes out V and U in the right planes; same-size
// copies are exact; bilinear downscale of a flat or ramp plane keeps values.
TEST(CodecScale, Nv21ToI420) {
  TestNv21 src(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) src.Y()[y * 64 + x] = static_cast<uint8_t>(x * 4);
  for (int i = 0; i < 64 * 16 / 2; ++i) {
    src.VU()[2 * i] = 200;     // V
    src.VU()[2 * i + 1] = 50;  // U
  }
  Picture pic = PictureOf(src, 0);
  struct {
    int w, h;
  } sizes[] = {{64, 32}, {32, 16}, {16, 8}, {96, 48}};
  for (auto s : sizes) {
    std::vector<uint8_t> y(s.w * s.h), u(s.w * s.h / 4), v(s.w * s.h / 4);
    Nv21ToI420(pic, y.data(), s.w, u.data(), s.w / 2, v.data(), s.w / 2, s.w, s.h);
    EXPECT_TRUE(std::all_of(u.begin(), u.end(), [](uint8_t b) { return b == 50; })) << s.w;
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 200; })) << s.w;
    for (int row = 0; row < s.h; ++row) {
      EXPECT_TRUE(std::is_sorted(y.begin() + row * s.w, y.begin() + (row + 1) * s.w)) << s.w;
      EXPECT_EQ(y[row * s.w], y[0]);
    }
    if (s.w == 64) {
      EXPECT_EQ(0, memcmp(y.data(), src.Y(), y.size()));
    }
    if (s.w == 32) {
      EXPECT_EQ(y[5], (10 * 4 + 11 * 4) / 2);  // midway between two source pixels
    }
  }
}

// Bilinear sample at output (x, y) straight from the four source samples
// (16.16 fixed point, centres aligned): what the two-pass scaler must match.
uint8_t BilinearAt(const std::vector<uint8_t>& src, int stride, int step, int sw, int sh, int dw, int dh, int x,
                   int y) {
  auto axis = [](int64_t outPos, int in, int out, int* i0, int* i1) {
    const int64_t stepFx = (static_cast<int64_t>(in) << 16) / out;
    const int64_t pos = std::max<int64_t>(stepFx / 2 - 32768 + outPos * stepFx, 0);
    *i0 = std::min(static_cast<int>(pos >> 16), in - 1);
    *i1 = std::min(*i0 + 1, in - 1);
    return static_cast<int>((pos >> 8) & 255);
  };
  int x0, x1, y0, y1;
  const int wx = axis(x, sw, dw, &x0, &x1), wy = axis(y, sh, dh, &y0, &y1);
  auto at = [&](int sx, int sy) { return src[static_cast<size_t>(sy) * stride + static_cast<size_t>(sx) * step]; };
  const int a = at(x0, y0) * (256 - wx) + at(x1, y0) * wx;
  const int b = at(x0, y1) * (256 - wx) + at(x1, y1) * wx;
  return static_cast<uint8_t>((a * (256 - wy) + b * wy + 32768) >> 16);
}

// The scaler gives the bilinear formula's value for every output sample:
// downscales by awkward and exact ratios, upscales, edges, one component of
// interleaved chroma, and the interleaved NV21 output for x264.
TEST(CodecScale, SeparablePassesMatchTheBilinearFormula) {
  struct {
    int sw, sh, dw, dh, step;
  } cases[] = {{1280, 720, 720, 480, 1}, {1920, 1080, 640, 360, 1}, {64, 36, 100, 50, 1},
               {37, 21, 16, 9, 1},       {960, 540, 360, 240, 2},   {33, 17, 50, 30, 2},
               {64, 32, 32, 16, 1},      {64, 32, 16, 8, 2},        {960, 540, 320, 180, 2},
               {7, 5, 1, 1, 1},          {1, 9, 4, 3, 1},           {2, 1, 1, 1, 2},
               {1920, 1080, 720, 576, 1}, {1920, 1080, 1280, 720, 1}, {66, 20, 44, 10, 2}};
  for (auto c : cases) {
    const int stride = c.sw * c.step + 8;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * c.sh);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + (i >> 7) * 17);
    std::vector<uint8_t> out(static_cast<size_t>(c.dw) * c.dh);
    ScalePlane(src.data(), stride, c.step, c.sw, c.sh, out.data(), c.dw, c.dw, c.dh);
    int wrong = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        wrong += out[static_cast<size_t>(y) * c.dw + x] != BilinearAt(src, stride, c.step, c.sw, c.sh, c.dw, c.dh, x, y);
      }
    }
    EXPECT_EQ(0, wrong) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " step " << c.step;
  }
  // NV21 to NV21 of another size: luma as above, V,U pairs kept interleaved
  // (through the column table, and at the ratios 3:1, 2:1 and 3:2).
  TestNv21 pic(96, 54);
  for (int i = 0; i < 96 * 54; ++i) pic.Y()[i] = static_cast<uint8_t>(i * 7);
  for (int i = 0; i < 96 * 27; ++i) pic.VU()[i] = static_cast<uint8_t>(i * 11 + 3);
  const std::vector<uint8_t> luma(pic.Y(), pic.Y() + 96 * 54);
  const std::vector<uint8_t> v(pic.VU(), pic.VU() + 96 * 27), u(pic.VU() + 1, pic.VU() + 96 * 27);
  struct {
    int w, h;
  } sizes[] = {{40, 30}, {32, 18}, {48, 28}, {64, 36}};
  for (auto z : sizes) {
    const int cw = z.w / 2, ch = z.h / 2;
    std::vector<uint8_t> y(static_cast<size_t>(z.w) * z.h), vu(static_cast<size_t>(z.w) * ch);
    ScaleNv21(PictureOf(pic, 0), y.data(), z.w, vu.data(), z.w, z.w, z.h);
    for (int r = 0; r < z.h; ++r) {
      for (int x = 0; x < z.w; ++x) {
        EXPECT_EQ(y[r * z.w + x], BilinearAt(luma, 96, 1, 96, 54, z.w, z.h, x, r)) << z.w << ": " << r << "," << x;
      }
    }
    for (int r = 0; r < ch; ++r) {
      for (int x = 0; x < cw; ++x) {
        EXPECT_EQ(vu[r * z.w + 2 * x], BilinearAt(v, 96, 2, 48, 27, cw, ch, x, r)) << z.w << ": " << r << "," << x;
        EXPECT_EQ(vu[r * z.w + 2 * x + 1], BilinearAt(u, 96, 2, 48, 27, cw, ch, x, r)) << z.w << ": " << r << "," << x;
      }
    }
  }
}

// The processing stand-in's scaler: at whole ratios (up to 8:1 across and
// 16:1 down) each sample is the rounded mean of its box, for luma and for
// each component of V,U pairs; other ratios (a box too wide included) give
// the bilinear formula's value; equal sizes copy.
TEST(CodecScale, AreaScalerMatchesTheBoxMeanOrTheBilinearFormula) {
  struct {
    int sw, sh, dw, dh, unit;
    bool box;
  } cases[] = {{1920, 1080, 640, 360, 1, true}, {960, 540, 320, 180, 2, true}, {64, 32, 32, 16, 2, true},
               {12, 48, 3, 3, 1, true},         {9, 5, 3, 5, 1, true},         {7, 7, 7, 1, 2, true},
               {1, 2, 1, 1, 1, true},           {8, 4, 2, 1, 2, true},         {30, 20, 30, 20, 2, true},
               {48, 32, 6, 2, 2, true},         {960, 540, 160, 90, 2, true},  {45, 8, 5, 4, 1, false},
               {100, 60, 40, 30, 2, false},     {1920, 1080, 720, 576, 1, false}, {16, 16, 32, 24, 2, false},
               {960, 540, 640, 360, 2, false}};
  for (auto c : cases) {
    const int rowBytes = c.sw * c.unit, stride = rowBytes + 5;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * c.sh);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 29 + (i >> 5) * 3);
    const int dstStride = c.dw * c.unit + 3;
    std::vector<uint8_t> out(static_cast<size_t>(dstStride) * c.dh);
    ScalePlaneArea(src.data(), stride, c.unit, c.sw, c.sh, out.data(), dstStride, c.dw, c.dh);
    const int kx = c.sw / c.dw, ky = c.sh / c.dh;
    const std::vector<uint8_t> comp[2] = {src, std::vector<uint8_t>(src.begin() + 1, src.end())};
    int wrong = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        for (int k = 0; k < c.unit; ++k) {
          int want;
          if (c.box) {
            int sum = 0;
            for (int by = 0; by < ky; ++by) {
              for (int bx = 0; bx < kx; ++bx) sum += src[static_cast<size_t>(y * ky + by) * stride + (x * kx + bx) * c.unit + k];
            }
            want = (sum + kx * ky / 2) / (kx * ky);
          } else {
            want = BilinearAt(comp[k], stride, c.unit, c.sw, c.sh, c.dw, c.dh, x, y);
          }
          wrong += out[static_cast<size_t>(y) * dstStride + x * c.unit + k] != want;
        }
      }
    }
    EXPECT_EQ(0, wrong) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " unit " << c.unit;
  }
}

TEST(CodecSplit, AnnexBStartCodes) {
  const uint8_t s[] = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 6};
  auto nals = SplitAnnexB(s, sizeof s);
  ASSERT_EQ(nals.size(), 3u);
  using Nal = std::pair<size_t, size_t>;
  EXPECT_EQ(nals[0], Nal(4, 3));
  EXPECT_EQ(nals[1], Nal(10, 2));
  EXPECT_EQ(nals[2], Nal(16, 4));
}

TEST(CodecCreate, RefusesBadConfigurations) {
  struct {
    int payload, w, h;
  } bad[] = {{97, 640, 360}, {kPayloadH264, 641, 360}, {kPayloadH265, 8, 8}, {kPayloadJpeg, 0, 100}};
  for (auto b : bad) {
    EncoderConfig cfg;
    cfg.payload = b.payload;
    cfg.width = b.w;
    cfg.height = b.h;
    std::string err;
    EXPECT_EQ(Encoder::Create(cfg, &err), nullptr) << b.payload << " " << b.w;
    EXPECT_FALSE(err.empty());
  }
  EncoderConfig ok;
  ok.payload = kPayloadJpeg;
  ok.width = 641;
  ok.height = 361;
  EXPECT_NE(Encoder::Create(ok, nullptr), nullptr);  // JPEG takes odd sizes
  auto enc = Encoder::Create(EncoderConfig{.width = 64, .height = 64}, nullptr);
  ASSERT_NE(enc, nullptr);
  EncodedFrame f;
  EXPECT_FALSE(enc->Encode(Picture{}, &f));  // no picture
}
