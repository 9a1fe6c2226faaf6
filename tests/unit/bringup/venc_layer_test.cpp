// Encoder layer: channel attributes per payload and rate-control mode, the
// GOP table, the USB starts' frame rates and bit rates, start, stop and the
// bindings, and the planar-picture helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <poll.h>

#include "bringup/media_rig.h"
#include "platform/codec/ptz_codec.h"
#include "platform/mpp/venc_knobs.h"

namespace {

using ::testing::HasSubstr;

// Copies a record into consecutive 32-bit signed words, each sign-extended to int64_t so the
// expected tables can hold negative entries such as -2 beside unsigned fields. A 16-byte record
// gives four words. The static_assert rejects records whose size is not a multiple of four.
template <class T>
std::vector<int64_t> Words(const T& record) {
  static_assert(sizeof(T) % 4 == 0);
  std::vector<int64_t> w(sizeof(T) / 4);
  for (size_t i = 0; i < w.size(); ++i) {
    int32_t v;
    // memcpy rather than a pointer cast avoids misaligned or type-punned reads of the record.
    memcpy(&v, reinterpret_cast<const uint8_t*>(&record) + 4 * i, 4);
    w[i] = v;
  }
  return w;
}

// The rate-control record's words, as many as the mode's record has.
std::vector<int64_t> RcWords(const MppVencChnAttr& a, size_t n) {
  // Word 0 of the rate-control record is the mode code, which the test checks on its own through
  // rcMode. The result is the n words after it: for payload 96 in mode 0, n is 6, giving words 1
  // to 6.
  std::vector<int64_t> w = Words(a.rc);
  return std::vector<int64_t>(w.begin() + 1, w.begin() + 1 + static_cast<long>(n));
}

// Four distinct values, so each word of an expected record can be traced back to the request field
// it came from.
constexpr uint32_t S = 60, T = 25, B = 4000, G = 50;

// Every request is 1280x720 with the same four values. The profile defaults to 2 and the last
// field is 0.
VencAttrRequest Request(int32_t payload, int32_t mode, int32_t profile = 2) {
  return VencAttrRequest{payload, mode, profile, 1280, 720, S, T, B, G, 0};
}

// Each row gives the code rcMode must hold and exactly as many record words as RcWords compares.
// Words past that count are not checked, so records of different lengths can share one table.
TEST(VencAttrBuilder, RateControlCodesAndRecordsPerPayloadAndMode) {
  struct Case {
    int32_t payload;
    int32_t mode;
    int32_t code;
    std::vector<int64_t> record;
  };
  const std::vector<Case> cases = {
      {96, 0, 1, {G, 1, S, T, B, 1}},
      {96, 1, 2, {G, 1, S, T, B, 50, 10, 10}},
      {96, 2, 3, {G, 1, S, T, B}},
      {96, 3, 5, {G, S, T, 33, 33, 33}},
      {265, 0, 10, {G, 1, S, T, B, 1}},
      {265, 1, 11, {G, 1, S, T, B, 50, 10, 10}},
      {265, 2, 12, {G, 3, S, T, B}},
      {265, 3, 14, {G, S, T, 33, 33, 33}},
      {1002, 0, 7, {1, S, T, B, 1}},
      {1002, 1, 8, {1, S, T, B, 95, 50}},
      {1002, 3, 9, {S, T, 50}},
  };
  // memset comes first so padding and unused words are zero. Words(gop) is later compared whole
  // against the channel's copy, and stray bytes there would show up in that comparison.
  MppVencGopAttr gop;
  memset(&gop, 0, sizeof gop);
  gop.gopMode = 1;
  gop.dualP = {3, 2, 4};
  // For H.264 and H.265 the channel's gop must equal this mode-1 record word for word. MJPEG
  // ignores it and gets gop mode 0 with value[0] 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.payload) + " mode " + std::to_string(c.mode));
    VencAttrRequest req = Request(c.payload, c.mode);
    MppVencChnAttr a;
    ASSERT_EQ(SAMPLE_COMM_VENC_BuildChnAttr(&req, &gop, &a), 0);
    EXPECT_EQ(a.venc.payload, c.payload);
    EXPECT_EQ(a.rc.rcMode, c.code);
    EXPECT_EQ(RcWords(a, c.record.size()), c.record);
    if (c.payload == 1002) {
      // The MJPEG attribute reads as width, height, a buffer of 1280*720*3, then 1, then width and
      // height again.
      EXPECT_EQ(Words(a.venc.mjpeg), (std::vector<int64_t>{1280, 720, 1280 * 720 * 3, 1, 1280, 720}));
      EXPECT_EQ(a.gop.gopMode, 0);
      EXPECT_EQ(a.gop.value[0], 0);
    } else {
      // H.265 has one profile only.
      EXPECT_EQ(Words(a.venc.h264),
                (std::vector<int64_t>{1280, 720, 1280 * 720 * 2, c.payload == 265 ? 0 : 2, 1, 1280, 720}));
      EXPECT_EQ(Words(a.gop), Words(gop));
    }
  }
}

// JPEG (26) builds with a null gop and comes back with rc mode 0 and gop mode 0. The refused cases
// are an out-of-range mode, which returns -1, MJPEG mode 2, which returns -1 with its message, and
// payload 33, which returns 0xA0088008. An empty message is matched by any output, because
// HasSubstr("") always holds.
TEST(VencAttrBuilder, JpegAndRefusedPayloadsAndModes) {
  VencAttrRequest req = Request(26, 0);
  MppVencChnAttr a;
  ASSERT_EQ(SAMPLE_COMM_VENC_BuildChnAttr(&req, nullptr, &a), 0);
  EXPECT_EQ(Words(a.venc.jpeg), (std::vector<int64_t>{1280, 720, 1280 * 720 * 3, 1, 1280, 720, 0}));
  EXPECT_EQ(a.rc.rcMode, 0);
  EXPECT_EQ(a.gop.gopMode, 0);

  struct Refused {
    int32_t payload;
    int32_t mode;
    int32_t result;
    const char* message;
  };
  for (const Refused& r : std::vector<Refused>{{96, 4, -1, ""},
                                               {265, -1, -1, ""},
                                               {1002, 2, -1, "cann't support other mode in this version!"},
                                               {33, 0, static_cast<int32_t>(0xA0088008), ""}}) {
    SCOPED_TRACE(r.payload);
    req = Request(r.payload, r.mode);
    // Each CaptureStdout is paired with GetCapturedStdout in the same iteration. gtest does not
    // allow a second capture to start while one is still open.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VENC_BuildChnAttr(&req, nullptr, &a), r.result);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(r.message));
  }
}

// The record starts at mode 9 with 77 in every value, so any word the call leaves alone still
// shows 77. Mode 2's second word depends on the norm: 75 for 0, 90 for 1. Mode 3 stores -2, which
// Words sign-extends.
TEST(VencGopAttr, ModesAndTheSmartPIntervalByTimingFamily) {
  struct Case {
    int32_t mode;
    int32_t norm;
    std::vector<int64_t> words;
  };
  const std::vector<Case> cases = {
      {0, 0, {0, 2, 77, 77}},  // normal P: only the first value is written
      {1, 1, {1, 3, 2, 4}},
      {2, 0, {2, 75, 4, 2}},
      {2, 1, {2, 90, 4, 2}},
      {3, 0, {3, 3, -2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MppVencGopAttr gop;
    gop.gopMode = 9;
    gop.value[0] = gop.value[1] = gop.value[2] = 77;
    ASSERT_EQ(SAMPLE_COMM_VENC_GetGopAttr(c.mode, &gop, c.norm), 0);
    EXPECT_EQ(Words(gop), c.words);
  }
  // Mode 4 is refused with -1 and a message. Only the return value and the output are checked, not
  // the record.
  MppVencGopAttr gop;
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VENC_GetGopAttr(4, &gop, 0), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("not support the gop mode !"));
}

// The sizes are in a fixed order, and each row's rates line up with it. For example, payload 1002,
// mode 0, size 17 gives 30720, the same br the USB start case expects for that combination. Mode 3
// returns 0 for every size.
TEST(VencUvcBitRate, BuiltInTableByModeAndPictureSize) {
  const std::vector<int32_t> sizes = {0, 1, 6, 4, 7, 16, 17, 20, 21, 23, 2, 26};
  struct Row {
    int32_t payload;
    int32_t mode;
    std::vector<uint32_t> rates;  // by the sizes above
  };
  const std::vector<Row> rows = {
      {96, 0, {256, 512, 512, 2048, 2048, 2048, 4096, 6144, 6144, 8192, 4096, 4096}},
      {96, 1, {768, 1536, 1536, 2048, 2048, 3072, 4096, 6144, 6144, 8192, 4096, 4096}},
      {96, 2, {768, 1536, 1536, 2048, 2048, 3072, 4096, 6144, 6144, 8192, 4096, 4096}},
      {265, 0, {256, 512, 512, 2048, 2048, 3072, 4096, 6144, 6144, 8192, 4096, 4096}},
      {265, 1, {768, 1536, 1536, 2048, 2048, 3072, 6144, 8192, 8192, 8192, 4096, 4096}},
      {265, 2, {768, 1536, 1536, 2048, 2048, 3072, 4096, 6144, 6144, 8192, 4096, 4096}},
      {1002, 0, {1152, 2304, 2304, 9216, 9216, 15360, 30720, 30720, 30720, 51200, 30720, 30720}},
      {1002, 1, {768, 1536, 1536, 6144, 6144, 9216, 18432, 36864, 36864, 36864, 12288, 12288}},
      {96, 3, std::vector<uint32_t>(12, 0)},
      {1002, 3, std::vector<uint32_t>(12, 0)},
  };
  for (const Row& r : rows) {
    std::vector<uint32_t> got;
    for (int32_t s : sizes) got.push_back(SAMPLE_COMM_VENC_UvcBitRate(r.payload, r.mode, s));
    EXPECT_EQ(got, r.rates) << r.payload << " mode " << r.mode;
  }
}

class VencLayerTest : public MediaRig {
 protected:
  // Each test starts with an empty trace, the global source rate at 25 and gop_ set to the mode-0
  // record.
  void SetUp() override {
    MediaRig::SetUp();
    SystemOnly();
    MppTraceClear();
    g_s32VencSrcFrmRate = 25;
    // Mode 0 writes only value[0], so without the memset the other words of gop_ would be left
    // uninitialised.
    memset(&gop_, 0, sizeof gop_);
    SAMPLE_COMM_VENC_GetGopAttr(0, &gop_, 0);
  }
  void TearDown() override {
    // Channels 0 to 7 are destroyed whether or not they were started, so a channel left over by a
    // failed test cannot reach the next one. The source rate is restored for the same reason.
    for (int c = 0; c < 8; ++c) HI_MPI_VENC_DestroyChn(c);
    g_s32VencSrcFrmRate = 25;
    MediaRig::TearDown();
  }
  // The record is zeroed first, so a failed GetChnAttr returns zeros rather than stack bytes. The
  // EXPECT reports the failure without stopping the test.
  static MppVencChnAttr AttrOf(int chn) {
    MppVencChnAttr a;
    memset(&a, 0, sizeof a);
    EXPECT_EQ(HI_MPI_VENC_GetChnAttr(chn, &a), 0);
    return a;
  }
  MppVencGopAttr gop_;
};

// Picture size 16 yields 1280x720 and 17 yields 1920x1080 in the trace. The trace shows the rates
// as passed, so dst 15, src 30, br 3000 and gop 45 come from arguments seven to ten.
TEST_F(VencLayerTest, Start2MakesAReceivingChannelAndChannelZeroSetsTheSourceRate) {
  ASSERT_EQ(SAMPLE_COMM_VENC_Start2(1, 96, 1, 16, 0, 1, 15, 30, 3000, 45, &gop_), 0);
  EXPECT_EQ(g_s32VencSrcFrmRate, 25) << "only channel 0 sets the USB source rate";
  ASSERT_EQ(SAMPLE_COMM_VENC_Start2(0, 265, 1, 17, 1, 0, 50, 50, 8000, 100, &gop_), 0);
  EXPECT_EQ(g_s32VencSrcFrmRate, 50);
  EXPECT_EQ(g_abVencChnStarted[0].load(), 1);
  EXPECT_EQ(g_abVencChnStarted[1].load(), 1);
  EXPECT_TRUE(HasLine("HI_MPI_VENC_CreateChn chn=1 payload=96 w=1280 h=720 rc=1 gop=45 src=30 dst=15 br=3000 prof=1 -> 0"));
  EXPECT_TRUE(HasLine("HI_MPI_VENC_CreateChn chn=0 payload=265 w=1920 h=1080 rc=11 gop=100 src=50 dst=50 br=8000"));
  // Reception starts on the very next traced call after creation.
  EXPECT_EQ(IndexOf("HI_MPI_VENC_StartRecvPic chn=1"), IndexOf("HI_MPI_VENC_CreateChn chn=1") + 1);

  // Stop runs in reverse order: StopRecvPic, then DestroyChn directly after it. A second Stop on
  // the destroyed channel fails at StopRecvPic and returns -1.
  EXPECT_EQ(SAMPLE_COMM_VENC_Stop(1), 0);
  EXPECT_EQ(g_abVencChnStarted[1].load(), 0);
  EXPECT_EQ(IndexOf("HI_MPI_VENC_DestroyChn chn=1"), IndexOf("HI_MPI_VENC_StopRecvPic chn=1") + 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VENC_Stop(1), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("HI_MPI_VENC_StopRecvPic vechn[1] failed with 0xa0088005!"));
}

// In every case the started flag stays 0. A creation failure returns the injected code and leaves
// no channel. A reception failure returns -1 but leaves the channel created, so Query succeeds. A
// bad picture size (3) or payload (8) returns before any CreateChn is traced.
TEST_F(VencLayerTest, Start2FailuresReportTheirStepAndLeaveTheFlagClear) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    int32_t payload;
    int32_t picSize;
    int32_t result;
    bool created;
    const char* message;
  };
  const int32_t busy = MPP_ERR(MPP_MOD_VENC, MPP_EC_NOMEM);
  const std::vector<Case> cases = {
      {"creation", [&] { MppInjectFailure("HI_MPI_VENC_CreateChn", busy, 1); }, 96, 17, busy, false,
       "HI_MPI_VENC_CreateChn [3] faild with 0xa008800c! ==="},
      {"reception", [&] { MppInjectFailure("HI_MPI_VENC_StartRecvPic", busy, 1); }, 96, 17, -1, true,
       "HI_MPI_VENC_StartRecvPic faild with0xa008800c!"},
      {"size", [] {}, 96, 3, -1, false, "Get picture size failed!"},
      {"payload", [] {}, 8, 17, static_cast<int32_t>(0xA0088008), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reception case leaves channel 3 in place, so each iteration first removes it and clears
    // the trace.
    HI_MPI_VENC_DestroyChn(3);
    MppTraceClear();
    c.arm();
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VENC_Start2(3, c.payload, 1, c.picSize, 0, 0, 30, 30, 2000, 30, &gop_), c.result);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message));
    EXPECT_EQ(g_abVencChnStarted[3].load(), 0);
    MppVencChnStat st;
    EXPECT_EQ(HI_MPI_VENC_Query(3, &st) == 0, c.created);
    if (c.payload == 8 || c.picSize == 3) {
      EXPECT_TRUE(Lines("HI_MPI_VENC_CreateChn").empty());
    }
  }
}

// Every expected br equals the UvcBitRate table entry for the same payload, mode and size; 96,
// mode 2, size 16 gives 3072, for example. The target rate depends on the source rate, the norm
// and the limit: source 60 with norm 1 gives 30, and source 60 with norm 0 and limit 15 gives 15.
// MJPEG channels always get gop 1.
TEST_F(VencLayerTest, UsbStartsTakeTheSourceRateBuiltInBitRatesAndTheLimit) {
  struct Case {
    int32_t srcRate;
    int32_t payload;
    int32_t mode;
    int32_t picSize;
    int32_t norm;
    int32_t limit;  // < 0: SAMPLE_COMM_VENC_Start
    const char* created;
    uint32_t vbrDst;  // MJPEG variable-bit-rate record's target rate, 0: not that mode
  };
  const std::vector<Case> cases = {
      {30, 1002, 0, 17, 1, 60, "payload=1002 w=1920 h=1080 rc=7 gop=1 src=30 dst=30 br=30720", 0},
      {60, 96, 2, 16, 1, 60, "payload=96 w=1280 h=720 rc=3 gop=30 src=60 dst=30 br=3072", 0},
      {60, 96, 0, 16, 0, 15, "payload=96 w=1280 h=720 rc=1 gop=25 src=60 dst=15 br=2048", 0},
      {50, 265, 1, 17, 0, -1, "payload=265 w=1920 h=1080 rc=11 gop=25 src=50 dst=25 br=6144", 0},
      {25, 1002, 1, 16, 0, -1, "payload=1002 w=1280 h=720 rc=8 gop=1 src=25 dst=5 br=9216", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created);
    HI_MPI_VENC_DestroyChn(4);
    MppTraceClear();
    g_s32VencSrcFrmRate = c.srcRate;
    // A negative limit selects SAMPLE_COMM_VENC_Start, which takes no limit argument.
    int32_t ret = c.limit < 0 ? SAMPLE_COMM_VENC_Start(4, c.payload, c.norm, c.picSize, c.mode, 0, &gop_)
                              : SAMPLE_COMM_VENC_StartUVC(4, c.payload, c.norm, c.picSize, c.mode, 0, &gop_, c.limit);
    ASSERT_EQ(ret, 0);
    EXPECT_TRUE(HasLine(std::string("HI_MPI_VENC_CreateChn chn=4 ") + c.created)) << Lines("HI_MPI_VENC_CreateChn")[0];
    EXPECT_EQ(g_s32VencSrcFrmRate, c.srcRate) << "the USB starts never set the source rate";
    // Only the MJPEG mode-1 case checks the stored variable-bit-rate record: its target rate of 5
    // must match the dst=5 in the trace.
    if (c.vbrDst != 0) {
      EXPECT_EQ(AttrOf(4).rc.mjpegVbr.dstFrameRate, c.vbrDst);
    }
  }
}

// Each Bind line shows source and destination as (module,device,channel), and the encoder side is
// always (8,0,channel). BindVpss(2,1,3) therefore yields src (7,1,3) and dst (8,0,2). UnBindVo
// takes its arguments in a different order from BindVo.
TEST_F(VencLayerTest, BindingsNameTheirSourceModule) {
  ASSERT_EQ(SAMPLE_COMM_VENC_BindVpss(2, 1, 3), 0);
  ASSERT_EQ(SAMPLE_COMM_VENC_UnBindVpss(2, 1, 3), 0);
  ASSERT_EQ(SAMPLE_COMM_VENC_BindVo(0, 5, 6), 0);
  ASSERT_EQ(SAMPLE_COMM_VENC_UnBindVo(6, 0, 5), 0);
  ASSERT_EQ(SAMPLE_COMM_VENC_BindVdec(2, 7), 0);
  ASSERT_EQ(SAMPLE_COMM_VENC_UnBindVdec(2, 7), 0);
  EXPECT_EQ(Lines("HI_MPI_SYS_Bind"), (std::vector<std::string>{
                                          "HI_MPI_SYS_Bind src=(7,1,3) dst=(8,0,2) -> 0",
                                          "HI_MPI_SYS_Bind src=(15,0,5) dst=(8,0,6) -> 0",
                                          "HI_MPI_SYS_Bind src=(5,0,2) dst=(8,0,7) -> 0",
                                      }));
  EXPECT_EQ(Lines("HI_MPI_SYS_UnBind").size(), 3u);
  testing::internal::CaptureStdout();
  // A second unbind of the same pair returns -1, and its message carries the function name in
  // brackets.
  EXPECT_EQ(SAMPLE_COMM_VENC_UnBindVpss(2, 1, 3), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("[SAMPLE_COMM_VENC_UnBindVpss]"));
  EXPECT_EQ(SAMPLE_COMM_VENC_MemConfig(), 0);
  EXPECT_EQ(Lines("HI_MPI_SYS_SetMemConf").size(), 64u);
}

// A channel whose reader fell behind (the stream thread waits up to 2 s for
// channels that were not started when its wait began) drops frames; when the
// drops empty the queue, the descriptor must not stay ready, or the stream
// thread spins on a channel with nothing to read.
TEST_F(VencLayerTest, DescriptorIsNotReadyOnceDropsEmptyTheQueue) {
  // Channel 3 at picture size 2. The descriptor from GetFd is polled below with a zero timeout, so
  // poll never blocks.
  ASSERT_EQ(SAMPLE_COMM_VENC_Start2(3, 96, 1, 2, 0, 0, 30, 30, 1000, 30, &gop_), 0);
  const int fd = HI_MPI_VENC_GetFd(3);
  ASSERT_GE(fd, 0);
  // Builds a one-NAL frame: type 5 for a key frame, 1 otherwise. The first byte carries the same
  // type in its low five bits, as in H.264 NAL headers.
  auto frame = [](bool key, uint64_t pts) {
    ptzcodec::EncodedFrame f;
    const uint8_t nal[] = {static_cast<uint8_t>(key ? 0x65 : 0x41), 1, 2, 3};
    f.AddNal(key ? 5 : 1, nal, sizeof nal, 0);
    f.keyFrame = key;
    f.ptsUs = pts;
    return f;
  };
  // One picture group fills the queue; the next P frame finds no room, and
  // with its references dropped it is left out too.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PtzVencPutFrame(3, frame(i == 0, i)), 0);
  struct pollfd p = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 0), 1);
  EXPECT_NE(PtzVencPutFrame(3, frame(false, 8)), 0);
  MppVencChnStat st;
  ASSERT_EQ(HI_MPI_VENC_Query(3, &st), 0);
  // curPacks of 0 shows that the drop emptied the queued packets as well as refusing the new
  // frame.
  EXPECT_EQ(st.curPacks, 0u);
  EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing to read";
  // The next key frame makes it ready again.
  ASSERT_EQ(PtzVencPutFrame(3, frame(true, 9)), 0);
  EXPECT_EQ(poll(&p, 1, 0), 1);
}

// In the call, the second luma line lands at offset 8, so the seventh argument acts as the luma
// line stride and bytes 4 to 7 stay 0. Each chroma plane gets one line of two bytes.
TEST(VencPlanarHelpers, ReadOneFrameAndInterleaveTheChroma) {
  // A 4x2 picture: two luma lines, one line of each chroma plane.
  const uint8_t file[] = {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 30, 31};
  FILE* fp = fmemopen(const_cast<uint8_t*>(file), sizeof file, "rb");
  ASSERT_NE(fp, nullptr);
  uint8_t y[16] = {}, u[8] = {}, v[8] = {};
  ASSERT_EQ(SAMPLE_COMM_VENC_ReadOneFrame(fp, y, u, v, 4, 2, 8, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(y, y + 12), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8}));
  EXPECT_EQ(std::vector<uint8_t>(u, u + 2), (std::vector<uint8_t>{20, 21}));
  EXPECT_EQ(std::vector<uint8_t>(v, v + 2), (std::vector<uint8_t>{30, 31}));
  // The twelve bytes are used up, so a second read comes up short and returns -1.
  EXPECT_EQ(SAMPLE_COMM_VENC_ReadOneFrame(fp, y, u, v, 4, 2, 8, 4), -1) << "short read";
  fclose(fp);

  uint8_t pu[4] = {1, 2, 3, 4}, pv[4] = {5, 6, 7, 8};
  // The output interleaves V before U across both buffers: pu followed by pv reads
  // 5,1,6,2,7,3,8,4, which is V0 U0 V1 U1 V2 U2 V3 U3.
  ASSERT_EQ(SAMPLE_COMM_VENC_PlanToSemi(pu, pv, 4, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(pu, pu + 4), (std::vector<uint8_t>{5, 1, 6, 2}));
  EXPECT_EQ(std::vector<uint8_t>(pv, pv + 4), (std::vector<uint8_t>{7, 3, 8, 4}));
}

}  // namespace
