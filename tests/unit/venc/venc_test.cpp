// Encoder channels of the media platform stand-in: channels fed along the
// bind graph produce real streams; descriptors, queue, key-frame requests,
// errors and concurrent readers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "venc_fixture.h"

namespace {

struct ChannelCase {
  const char* name;
  MppVencChnAttr attr;
  int inW, inH;  // picture size fed (the processing channel's)
  int outW, outH;
  const char* probeFormat;
  const char* codec;
  int frames;
};

class VencChannel : public VencTest, public ::testing::WithParamInterface<ChannelCase> {};

// A channel fed 1080p pictures along its binding encodes them at its own
// size; each frame is read as one pack per NAL unit with 4-byte start codes,
// the picture's time stamp, key frames starting with the parameter sets; the
// concatenated stream decodes at the channel's size.
TEST_P(VencChannel, EncodesBoundPictures) {
  const ChannelCase& c = GetParam();
  const int payload = c.attr.venc.payload;
  const bool hevc = payload == MPP_PT_H265;
  const bool jpeg = payload == MPP_PT_JPEG || payload == MPP_PT_MJPEG;
  StartBound(0, c.attr, VpssChn(0, 4));
  std::vector<uint8_t> stream;
  uint64_t pts = 1700000000000000ull;
  for (int i = 0; i < c.frames; ++i) {
    Feed(VpssChn(0, 4), 0, c.inW, c.inH, i, pts + i * 40000);
    GotFrame f;
    ASSERT_TRUE(Read(0, &f)) << "frame " << i;
    ASSERT_FALSE(f.packs.empty());
    EXPECT_EQ(f.seq, static_cast<uint32_t>(i));
    for (size_t k = 0; k < f.packs.size(); ++k) {
      EXPECT_EQ(f.packs[k].pts, pts + i * 40000);
      EXPECT_EQ(f.packs[k].frameEnd, k + 1 == f.packs.size() ? 1 : 0);
      if (!jpeg) {
        ASSERT_EQ(0, memcmp(f.bytes[k].data(), "\0\0\0\1", 4));
        EXPECT_EQ(NalTypeAt(f.bytes[k].data(), hevc), f.packs[k].dataType);
      }
    }
    if (i == 0) {
      EXPECT_TRUE(f.key);
      if (!jpeg) {
        EXPECT_EQ(f.packs[0].dataType, hevc ? 32 : 7);
      }
    }
    f.AppendPayload(&stream);
  }
  ProbeResult r = ProbeBytes(stream, c.probeFormat);
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.codec, c.codec);
  EXPECT_EQ(r.width, c.outW);
  EXPECT_EQ(r.height, c.outH);
  if (!jpeg) {
    EXPECT_EQ(r.frames, c.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, VencChannel,
    ::testing::Values(
        ChannelCase{"h264_1080p_cbr", H26xAttr(MPP_PT_H264, 1920, 1080, 0, 25, 25), 1920, 1080, 1920, 1080, "h264",
                    "h264", 4},
        ChannelCase{"h264_360p_vbr_from_1080p", H26xAttr(MPP_PT_H264, 640, 360, 1, 30, 2), 1920, 1080, 640, 360,
                    "h264", "h264", 5},
        ChannelCase{"h265_360p_fixqp", H26xAttr(MPP_PT_H265, 640, 360, 3, 30, 2), 1280, 720, 640, 360, "hevc",
                    "hevc", 3},
        ChannelCase{"mjpeg_720p", MjpegAttr(1280, 720, 25, 8192), 1920, 1080, 1280, 720, "mjpeg", "mjpeg", 3},
        ChannelCase{"jpeg_thumbnail", JpegAttr(1920, 1080, true), 1920, 1080, 1920, 1080, "jpeg_pipe", "mjpeg", 1}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

// The descriptor of a channel number exists before the channel, stays the
// same across destroy and create, and is readable exactly while frames wait.
TEST_F(VencTest, DescriptorStableAndReadableWhileFramesWait) {
  const int fd = HI_MPI_VENC_GetFd(3);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(3));
  MppVencChnAttr a = H26xAttr(MPP_PT_H264, 320, 180);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(HI_MPI_VENC_CreateChn(3, &a), 0);
    EXPECT_EQ(HI_MPI_VENC_GetFd(3), fd);
    EXPECT_FALSE(Readable(3));
    ASSERT_EQ(PtzVencPutFrame(3, Canned({{7, Nal(7, 8)}, {5, Nal(5, 50)}}, 1, true)), 0);
    ASSERT_EQ(PtzVencPutFrame(3, Canned({{1, Nal(1, 20)}}, 2, false)), 0);
    EXPECT_TRUE(Readable(3));
    GotFrame f;
    ASSERT_TRUE(Read(3, &f));
    EXPECT_TRUE(Readable(3));  // one still waiting
    ASSERT_TRUE(Read(3, &f));
    EXPECT_FALSE(Readable(3));
    ASSERT_EQ(PtzVencPutFrame(3, Canned({{1, Nal(1, 20)}}, 3, false)), 0);
    EXPECT_TRUE(Readable(3));
    ASSERT_EQ(HI_MPI_VENC_DestroyChn(3), 0);  // waiting frames go with the channel
    EXPECT_FALSE(Readable(3));
  }
  EXPECT_NE(HI_MPI_VENC_GetFd(4), fd);
  EXPECT_EQ(HI_MPI_VENC_GetFd(MPP_VENC_MAX_CHN), VencErr(MPP_EC_INVALID_CHNID));
  EXPECT_EQ(HI_MPI_VENC_GetFd(-1), VencErr(MPP_EC_INVALID_CHNID));
}

// Calls on a channel that does not exist (never made, destroyed, or gone
// with the media system) report errors; attribute errors create nothing.
TEST_F(VencTest, ErrorsNotCrashes) {
  MppVencChnStat st;
  MppVencPack pack;
  MppVencStream s = {&pack, 1, 0, 0, 0, 0};
  MppVencChnAttr a = H26xAttr(MPP_PT_H264, 320, 180);
  auto unexist = [&](int chn) {
    EXPECT_EQ(HI_MPI_VENC_Query(chn, &st), VencErr(MPP_EC_UNEXIST));
    EXPECT_EQ(HI_MPI_VENC_GetStream(chn, &s, 0), VencErr(MPP_EC_UNEXIST));
    EXPECT_EQ(HI_MPI_VENC_GetStream(chn, &s, -1), VencErr(MPP_EC_UNEXIST));
    EXPECT_EQ(HI_MPI_VENC_ReleaseStream(chn, &s), VencErr(MPP_EC_UNEXIST));
    EXPECT_EQ(HI_MPI_VENC_RequestIDR(chn, 1), VencErr(MPP_EC_UNEXIST));
    EXPECT_EQ(HI_MPI_VENC_StartRecvPic(chn), VencErr(MPP_EC_UNEXIST));
    EXPECT_EQ(HI_MPI_VENC_StopRecvPic(chn), VencErr(MPP_EC_UNEXIST));
    EXPECT_EQ(HI_MPI_VENC_DestroyChn(chn), VencErr(MPP_EC_UNEXIST));
  };
  unexist(2);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(2, &a), 0);
  EXPECT_EQ(HI_MPI_VENC_CreateChn(2, &a), VencErr(MPP_EC_EXIST));
  EXPECT_EQ(HI_MPI_VENC_Query(2, &st), 0);
  EXPECT_EQ(HI_MPI_VENC_GetStream(2, &s, 0), VencErr(MPP_EC_BUF_EMPTY));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(HI_MPI_VENC_GetStream(2, &s, 30), VencErr(MPP_EC_BUF_EMPTY));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  EXPECT_EQ(HI_MPI_VENC_ReleaseStream(2, &s), VencErr(MPP_EC_ILLEGAL_PARAM));  // nothing was got
  ASSERT_EQ(HI_MPI_VENC_DestroyChn(2), 0);
  unexist(2);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(2, &a), 0);
  HI_MPI_SYS_Exit();  // takes every channel with it
  unexist(2);
  EXPECT_EQ(HI_MPI_VENC_CreateChn(2, &a), MPP_ERR(MPP_MOD_VENC, MPP_EC_SYS_NOTREADY));
  SetUp();

  struct {
    const char* what;
    MppVencChnAttr attr;
    int32_t chn;
    int32_t code;
  } bad[] = {
      {"payload", [] { auto x = H26xAttr(MPP_PT_H264, 320, 180); x.venc.payload = 97; return x; }(), 0,
       static_cast<int32_t>(0xA0088008u)},
      {"H.265 mode on H.264", [] { auto x = H26xAttr(MPP_PT_H264, 320, 180); x.rc.rcMode = MPP_VENC_RC_H265CBR; return x; }(),
       0, VencErr(MPP_EC_NOT_SUPPORT)},
      {"MJPEG without its mode", [] { auto x = MjpegAttr(320, 180, 25, 1000); x.rc.rcMode = MPP_VENC_RC_H264CBR; return x; }(),
       0, VencErr(MPP_EC_NOT_SUPPORT)},
      {"zero frame rate", H26xAttr(MPP_PT_H264, 320, 180, 0, 0), 0, VencErr(MPP_EC_ILLEGAL_PARAM)},
      {"zero bit rate", H26xAttr(MPP_PT_H264, 320, 180, 0, 30, 30, 0), 0, VencErr(MPP_EC_ILLEGAL_PARAM)},
      {"H.264 profile 3", [] { auto x = H26xAttr(MPP_PT_H264, 320, 180); x.venc.h264.profile = 3; return x; }(), 0,
       VencErr(MPP_EC_ILLEGAL_PARAM)},
      {"odd width", H26xAttr(MPP_PT_H264, 321, 180), 0, VencErr(MPP_EC_ILLEGAL_PARAM)},
      {"channel 16", H26xAttr(MPP_PT_H264, 320, 180), 16, VencErr(MPP_EC_INVALID_CHNID)},
  };
  for (auto& b : bad) {
    EXPECT_EQ(HI_MPI_VENC_CreateChn(b.chn, &b.attr), b.code) << b.what;
    EXPECT_EQ(HI_MPI_VENC_Query(0, &st), VencErr(MPP_EC_UNEXIST)) << b.what;
  }
  EXPECT_EQ(HI_MPI_VENC_CreateChn(0, nullptr), VencErr(MPP_EC_NULL_PTR));
  MppVencChnAttr got;
  ASSERT_EQ(HI_MPI_VENC_CreateChn(0, &a), 0);
  ASSERT_EQ(HI_MPI_VENC_GetChnAttr(0, &got), 0);
  EXPECT_EQ(0, memcmp(&got, &a, sizeof a));
}

// A refused creation's trace line shows the fields the caller passed, not
// the encoder's defaults.
TEST_F(VencTest, RefusedCreationTracesTheFieldsPassed) {
  struct {
    const char* what;
    MppVencChnAttr attr;
    const char* fields;
  } cases[] = {
      {"zero frame rate", H26xAttr(MPP_PT_H264, 320, 180, 0, 0, 25, 1500),
       " payload=96 w=320 h=180 rc=1 gop=25 src=0 dst=0 br=1500 prof=0 -> "},
      {"zero GOP", H26xAttr(MPP_PT_H265, 640, 360, 1, 25, 0, 3000),
       " payload=265 w=640 h=360 rc=11 gop=0 src=25 dst=25 br=3000 prof=0 -> "},
      {"H.264 profile 3", [] { auto x = H26xAttr(MPP_PT_H264, 320, 180, 0, 15, 45, 700); x.venc.h264.profile = 3; return x; }(),
       " payload=96 w=320 h=180 rc=1 gop=45 src=15 dst=15 br=700 prof=3 -> "},
  };
  for (auto& c : cases) {
    ASSERT_NE(HI_MPI_VENC_CreateChn(5, &c.attr), 0) << c.what;
    std::string line;
    std::istringstream log(root_.Read("/sim/mpp.log"));
    for (std::string l; std::getline(log, l);) {
      if (l.find("HI_MPI_VENC_CreateChn chn=5") != std::string::npos) line = l;
    }
    EXPECT_NE(line.find(c.fields), std::string::npos) << c.what << ": " << line;
  }
}

// A reader blocked without limit is woken by the next frame, and by the
// destruction of its channel, which it reports as an error.
TEST_F(VencTest, BlockedReaderWokenByFrameAndByDestroy) {
  MppVencChnAttr a = H26xAttr(MPP_PT_H264, 320, 180);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(1, &a), 0);
  std::vector<MppVencPack> packs(4);
  for (int round = 0; round < 2; ++round) {
    std::atomic<int32_t> rc{1};
    MppVencStream s = {packs.data(), 4, 0, 0, 0, 0};
    std::thread reader([&] { rc = HI_MPI_VENC_GetStream(1, &s, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rc.load(), 1);  // still waiting
    if (round == 0) {
      ASSERT_EQ(PtzVencPutFrame(1, Canned({{1, Nal(1, 10)}}, 9, false)), 0);
      reader.join();
      EXPECT_EQ(rc.load(), 0);
      EXPECT_EQ(s.packCount, 1u);
      EXPECT_EQ(HI_MPI_VENC_ReleaseStream(1, &s), 0);
    } else {
      ASSERT_EQ(HI_MPI_VENC_DestroyChn(1), 0);
      reader.join();
      EXPECT_EQ(rc.load(), VencErr(MPP_EC_UNEXIST));
    }
  }
}

// A frame got before its channel was destroyed stays readable until it is
// released; the release reports the channel gone.
TEST_F(VencTest, FrameHeldAcrossDestroy) {
  MppVencChnAttr a = H26xAttr(MPP_PT_H264, 320, 180);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(1, &a), 0);
  ASSERT_EQ(PtzVencPutFrame(1, Canned({{7, Nal(7, 30)}, {5, Nal(5, 3000)}}, 9, true)), 0);
  std::vector<MppVencPack> packs(2);
  MppVencStream s = {packs.data(), 2, 0, 0, 0, 0};
  ASSERT_EQ(HI_MPI_VENC_GetStream(1, &s, 0), 0);
  ASSERT_EQ(HI_MPI_VENC_DestroyChn(1), 0);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(1, &a), 0);
  std::vector<uint8_t> copy(packs[1].addr, packs[1].addr + packs[1].len);  // memory still valid
  EXPECT_EQ(copy, Nal(5, 3000));
  EXPECT_EQ(HI_MPI_VENC_ReleaseStream(1, &s), VencErr(MPP_EC_UNEXIST));
  EXPECT_EQ(HI_MPI_VENC_ReleaseStream(1, &s), VencErr(MPP_EC_ILLEGAL_PARAM));  // not twice
}

// The queue holds eight frames; a frame that finds no room pushes out the
// oldest frames up to the next waiting key frame, so the reader resumes at a
// key frame; with no key frame left the new frame goes as well and the
// encoder is asked for a key frame.
TEST_F(VencTest, SlowReaderLosesFramesNotConsistency) {
  struct Case {
    const char* what;
    const char* put;       // K key frame, P other frame, in order
    uint32_t bufSize;      // stream buffer bytes
    size_t frameBytes;     // payload of each frame
    const char* got;       // what the reader gets afterwards (indexes of put)
    bool idrForced;
  } cases[] = {
      {"key frame left", "KPPPKPPPP", 1 << 20, 100, "45678", false},
      {"no key frame left", "KPPPPPPPP", 1 << 20, 100, "", true},
      {"key frame arrives", "KPPPPPPPK", 1 << 20, 100, "8", false},
      {"buffer bytes", "KPP", 4096, 1500, "", true},
      {"buffer bytes, key frame left", "KPKP", 4096, 1500, "23", false},
  };
  for (const Case& c : cases) {
    MppVencChnAttr a = H26xAttr(MPP_PT_H264, 320, 180);
    a.venc.h264.bufSize = c.bufSize;
    ASSERT_EQ(HI_MPI_VENC_CreateChn(5, &a), 0);
    const PtzVencCounters before = PtzVencGetCounters(5);
    for (size_t i = 0; c.put[i]; ++i) {
      const bool key = c.put[i] == 'K';
      PtzVencPutFrame(5, Canned({{key ? 5 : 1, Nal(key ? 5 : 1, c.frameBytes)}}, 100 + i, key));
    }
    std::string got;
    GotFrame f;
    while (Read(5, &f)) got += static_cast<char>('0' + (f.packs[0].pts - 100));
    EXPECT_EQ(got, c.got) << c.what;
    EXPECT_EQ(PtzVencGetCounters(5).idrForced > before.idrForced, c.idrForced) << c.what;
    ASSERT_EQ(HI_MPI_VENC_DestroyChn(5), 0);
  }
}

// A key-frame request turns the next picture into an IDR frame with its
// parameter sets, in the middle of a GOP.
TEST_F(VencTest, RequestIdrForcesKeyFrame) {
  for (int payload : {MPP_PT_H264, MPP_PT_H265}) {
    const bool hevc = payload == MPP_PT_H265;
    StartBound(0, H26xAttr(payload, 320, 180, 0, 25, 100), VpssChn(0, 4));
    std::string keys;
    for (int i = 0; i < 6; ++i) {
      if (i == 3) {
        ASSERT_EQ(HI_MPI_VENC_RequestIDR(0, 1), 0);
      }
      Feed(VpssChn(0, 4), 0, 320, 180, i, 1000 + i);
      GotFrame f;
      ASSERT_TRUE(Read(0, &f));
      keys += f.key ? 'K' : 'P';
      if (f.key) {
        EXPECT_EQ(f.packs[0].dataType, hevc ? 32 : 7);
      }
    }
    EXPECT_EQ(keys, "KPPKPP") << payload;
    MppChn src = VpssChn(0, 4), dst = VencChn(0);
    ASSERT_EQ(HI_MPI_SYS_UnBind(&src, &dst), 0);
    ASSERT_EQ(HI_MPI_VENC_DestroyChn(0), 0);
  }
}

// Reception: pictures count only while receiving; a limited start takes
// that many pictures and stops by itself; frame-rate control takes dst of
// every src pictures.
TEST_F(VencTest, ReceptionAndFrameRateControl) {
  struct {
    const char* what;
    uint32_t src, dst;
    int32_t recvNum;  // 0: StartRecvPic; > 0: StartRecvPicEx
    bool start;
    int fed;
    int expected;
  } cases[] = {
      {"not started", 30, 30, 0, false, 3, 0},
      {"started", 30, 30, 0, true, 3, 3},
      {"one picture", 30, 30, 1, true, 3, 1},
      {"30 to 10", 30, 10, 0, true, 9, 3},
      {"25 to 25", 25, 25, 0, true, 4, 4},
  };
  for (auto& c : cases) {
    MppVencChnAttr a = H26xAttr(MPP_PT_H264, 320, 180, 0, c.dst, 30, 1000, c.src);
    ASSERT_EQ(HI_MPI_VENC_CreateChn(4, &a), 0);
    MppChn src = VpssChn(0, 1), dst = VencChn(4);
    ASSERT_EQ(HI_MPI_SYS_Bind(&src, &dst), 0);
    if (c.start && c.recvNum > 0) {
      MppVencRecvPicParam p = {c.recvNum};
      ASSERT_EQ(HI_MPI_VENC_StartRecvPicEx(4, &p), 0);
    } else if (c.start) {
      ASSERT_EQ(HI_MPI_VENC_StartRecvPic(4), 0);
    }
    for (int i = 0; i < c.fed; ++i) Feed(src, 4, 320, 180, i, 10 + i);
    MppVencChnStat st;
    ASSERT_EQ(HI_MPI_VENC_Query(4, &st), 0);
    EXPECT_EQ(st.leftStreamFrames, static_cast<uint32_t>(c.expected)) << c.what;
    if (c.recvNum > 0) {
      EXPECT_EQ(st.leftRecvPics, 0) << c.what;
    }
    ASSERT_EQ(HI_MPI_SYS_UnBind(&src, &dst), 0);
    ASSERT_EQ(HI_MPI_VENC_DestroyChn(4), 0);
  }
}

// Channels bound behind one processing channel get pictures of their own
// size from it (made once per size and frame), so no encoder scales them
// again; a channel that skips pictures for its frame rate gets fewer.
TEST_F(VencTest, BoundChannelsGetPicturesOfTheirOwnSize) {
  struct {
    int chn;
    MppVencChnAttr attr;
    uint64_t pictures;
  } chans[] = {{1, H26xAttr(MPP_PT_H264, 320, 180), 4},
               {2, H26xAttr(MPP_PT_H264, 320, 180), 4},
               {3, H26xAttr(MPP_PT_H265, 640, 360, 0, 15, 30, 1000, 30), 2}};
  PtzVencCounters before[4];
  for (auto& c : chans) {
    before[c.chn] = PtzVencGetCounters(c.chn);
    StartBound(c.chn, c.attr, VpssChn(0, 4));
  }
  for (int i = 0; i < 4; ++i) {
    Feed(VpssChn(0, 4), 1, 1280, 720, i, 1000 + i);
    for (auto& c : chans) ASSERT_TRUE(PtzVencWaitIdle(c.chn, 10000));
  }
  for (auto& c : chans) {
    const PtzVencCounters now = PtzVencGetCounters(c.chn);
    EXPECT_EQ(now.pictures - before[c.chn].pictures, c.pictures) << c.chn;
    EXPECT_EQ(now.scaled - before[c.chn].scaled, 0u) << c.chn;
    GotFrame f;
    EXPECT_TRUE(Read(c.chn, &f)) << c.chn;
  }
}

// Knobs: every pack of real frames gets the data offset; one frame is
// padded past 600000 bytes and the stream still decodes.
TEST_F(VencTest, DataOffsetAndOversizedKnobs) {
  MppVencChnAttr a = H26xAttr(MPP_PT_H264, 640, 360, 0, 25, 25);
  a.venc.h264.bufSize = 2 << 20;  // room for the padded frame
  StartBound(0, a, VpssChn(0, 4));
  PtzVencSetDataOffset(0, 6);
  std::vector<uint8_t> stream;
  size_t biggest = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == 2) PtzVencInflateNextFrame(0, 600000);
    Feed(VpssChn(0, 4), 0, 640, 360, i, 5000 + i);
    GotFrame f;
    ASSERT_TRUE(Read(0, &f));
    size_t total = 0;
    for (size_t k = 0; k < f.packs.size(); ++k) {
      EXPECT_EQ(f.packs[k].offset, 6u);
      EXPECT_EQ(0, memcmp(f.bytes[k].data() + 6, "\0\0\0\1", 4));
      total += f.packs[k].len;
    }
    biggest = std::max(biggest, total);
    if (i == 2) {
      EXPECT_GE(total, 600000u);
    }
    f.AppendPayload(&stream);
  }
  EXPECT_GE(biggest, 600000u);
  ProbeResult r = ProbeBytes(stream, "h264");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_EQ(r.frames, 4);
}

// Channel 4 serves two readers at once: each frame reaches exactly one of
// them, whole, or is counted as dropped.
TEST_F(VencTest, ConcurrentReadersShareOneChannel) {
  MppVencChnAttr a = H26xAttr(MPP_PT_H264, 320, 180);
  ASSERT_EQ(HI_MPI_VENC_CreateChn(4, &a), 0);
  constexpr int kFrames = 400;
  const uint64_t droppedBefore = PtzVencGetCounters(4).dropped;
  std::atomic<bool> done{false};
  std::mutex lock;
  std::vector<uint32_t> seqs;
  auto reader = [&] {
    std::vector<MppVencPack> packs(3);
    while (true) {
      MppVencStream s = {packs.data(), 3, 0, 0, 0, 0};
      int32_t rc = HI_MPI_VENC_GetStream(4, &s, 5);
      if (rc != 0) {
        if (done) return;
        continue;
      }
      EXPECT_EQ(s.packCount, 2u);
      EXPECT_EQ(packs[1].len, 4u + 1 + 64);
      EXPECT_GE(packs[1].pts, 1000u + s.seq);  // frames dropped on the way skip time stamps
      {
        std::lock_guard<std::mutex> g(lock);
        seqs.push_back(s.seq);
      }
      EXPECT_EQ(HI_MPI_VENC_ReleaseStream(4, &s), 0);
    }
  };
  std::thread r1(reader), r2(reader);
  for (int i = 0; i < kFrames; ++i) {
    PtzVencPutFrame(4, Canned({{7, Nal(7, 8)}, {5, Nal(5, 64)}}, 1000 + i, true));
    if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  while (Readable(4)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done = true;
  r1.join();
  r2.join();
  std::set<uint32_t> unique(seqs.begin(), seqs.end());
  EXPECT_EQ(unique.size(), seqs.size());
  EXPECT_EQ(seqs.size() + (PtzVencGetCounters(4).dropped - droppedBefore), static_cast<size_t>(kFrames));
}

}  // namespace
