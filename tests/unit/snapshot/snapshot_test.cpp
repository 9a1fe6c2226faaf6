// JPEG snapshots: sizes, the file and the buffer, failures that must not hand
// out an earlier picture, the owner of encoder channel 4, thumbnails, and the
// stream-to-file writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/snapshot.h"
#include "bringup/media_rig.h"
#include "media/media_snap.h"
#include "platform/host/ptz_durable.h"
#include "platform/mpp/venc_knobs.h"
#include "test_time.h"
#include "video_probe.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class SnapshotTest : public MediaRig {
 protected:
  void SetUp() override {
    MediaRig::SetUp();
    BringUp();
    MppTraceClear();
  }
  void TearDown() override {
    PtzDurableSetBeforeRenameHook(nullptr);
    SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_UVC);
    MediaRig::TearDown();
  }
  std::string SnapFile() const { return root_.Read(SNAP_FILE_NAME); }
};

TEST_F(SnapshotTest, EachSizeGivesAJpegThatADecoderReadsAtThatSize) {
  struct Case {
    int32_t snapSize;
    int width;
    int height;
  };
  const std::vector<Case> cases = {{480, 480, 300}, {960, 960, 600}, {1280, 1280, 720}, {1920, 1920, 1080},
                                   {0, 1920, 1080},  {640, 1920, 1080}};
  std::vector<uint8_t> buf(4 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapSize);
    uint32_t before = 0;
    ctx_.s32SnapSize = c.snapSize;
    int len = 0;
    // A snapshot that gets no picture within 2 s fails; an instrumented
    // build on a loaded machine can be that slow, so it is asked for again.
    for (int attempt = 0; attempt < 3 && len <= 0; ++attempt) {
      MppTraceClear();
      before = g_u32SnapCnt;
      len = CaptureSnapJpeg(&ctx_, 0, buf.data(), static_cast<int>(buf.size()));
    }
    ASSERT_GT(len, 0);
    const std::string file = SnapFile();
    ASSERT_EQ(static_cast<size_t>(len), file.size());
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), Bytes(file));
    ProbeResult r = ProbeBytes(Bytes(file), "");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(r.codec, "mjpeg");
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(g_u32SnapCnt, before + 1);
    // Channel 4 from group 0 channel 1, unbound from there again, and gone.
    EXPECT_THAT(Lines("HI_MPI_VENC_CreateChn")[0],
                HasSubstr("chn=4 payload=26 w=" + std::to_string(c.width) + " h=" + std::to_string(c.height)));
    EXPECT_EQ(Lines("HI_MPI_SYS_Bind"), std::vector<std::string>{"HI_MPI_SYS_Bind src=(7,0,1) dst=(8,0,4) -> 0"});
    EXPECT_EQ(Lines("HI_MPI_SYS_UnBind"),
              std::vector<std::string>{"HI_MPI_SYS_UnBind src=(7,0,1) dst=(8,0,4) -> 0"});
    EXPECT_EQ(Lines("HI_MPI_VENC_DestroyChn"), std::vector<std::string>{"HI_MPI_VENC_DestroyChn chn=4 -> 0"});
    EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_FREE);
    EXPECT_EQ(g_abVencChnStarted[4].load(), 0) << "the snapshot channel is not a stream";
  }
}

TEST_F(SnapshotTest, ABufferTooSmallGetsNothingAndTheFileStays) {
  ctx_.s32SnapSize = 480;
  uint8_t small[10];
  EXPECT_EQ(CaptureSnapJpeg(&ctx_, 0, small, sizeof small), 0);
  const std::string first = SnapFile();
  ASSERT_GT(first.size(), 10u);
  EXPECT_EQ(static_cast<uint8_t>(first[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(first[1]), 0xD8);
  // Without a buffer the call only refreshes the file.
  EXPECT_EQ(CaptureSnapJpeg(&ctx_, 0, nullptr, 0), 0);
  EXPECT_NE(SnapFile(), first);
}

TEST_F(SnapshotTest, AFailedSnapshotNeverHandsOutTheEarlierPicture) {
  ctx_.s32SnapSize = 480;
  const int32_t err = MPP_ERR(MPP_MOD_VENC, MPP_EC_NOT_PERM);
  struct Case {
    const char* name;
    std::function<void()> arm;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"channel not created", [&] { MppInjectFailure("HI_MPI_VENC_CreateChn", err, 1); },
       "HI_MPI_VENC_CreateChn [4] faild with 0xa0088009!"},
      {"not bound", [&] { MppInjectFailure("HI_MPI_SYS_Bind", err, 1); }, "SAMPLE_COMM_VENC_BindVpss"},
      {"reception refused", [&] { MppInjectFailure("HI_MPI_VENC_StartRecvPicEx", err, 1); },
       "HI_MPI_VENC_StartRecvPic faild with0xa0088009!"},
      {"no descriptor", [&] { MppInjectFailure("HI_MPI_VENC_GetFd", err, 1); }, "HI_MPI_VENC_GetFd faild with"},
      {"query fails", [&] { MppInjectFailure("HI_MPI_VENC_Query", err, 1); }, "HI_MPI_VENC_Query failed with"},
      {"stream not got", [&] { MppInjectFailure("HI_MPI_VENC_GetStream", err, 1); },
       "HI_MPI_VENC_GetStream failed with 0xa0088009!"},
  };
  uint8_t buf[1 << 16];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Write(SNAP_FILE_NAME, "earlier picture");
    const uint32_t before = g_u32SnapCnt;
    MppTraceClear();
    c.arm();
    testing::internal::CaptureStdout();
    EXPECT_EQ(CaptureSnapJpeg(&ctx_, 0, buf, sizeof buf), 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message));
    MppClearFailures();
    EXPECT_EQ(SnapFile(), "earlier picture");
    EXPECT_EQ(g_u32SnapCnt, before);
    // Whatever failed, channel 4 is gone, unbound, and free for the next user.
    MppVencChnStat st;
    EXPECT_NE(HI_MPI_VENC_Query(4, &st), 0);
    auto made = [](const std::string& call) {
      size_t n = 0;
      for (const std::string& l : Lines(call)) n += l.size() > 5 && l.compare(l.size() - 5, 5, " -> 0") == 0;
      return n;
    };
    EXPECT_EQ(made("HI_MPI_SYS_Bind"), made("HI_MPI_SYS_UnBind"));
    EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_FREE);
  }
  EXPECT_GT(CaptureSnapJpeg(&ctx_, 0, buf, sizeof buf), 0) << "the next snapshot works";
}

TEST_F(SnapshotTest, NoPictureWithinTwoSecondsFailsTheSnapshot) {
  // Nothing feeds group 0 channel 1 once the video input is stopped.
  SampleViConfig vi = {45, 0, 0, 0, 0, 0, 1};
  SAMPLE_COMM_VI_StopVi(&vi);
  viStarted_ = false;
  root_.Write(SNAP_FILE_NAME, "earlier picture");
  uint8_t buf[1 << 16];
  testing::internal::CaptureStdout();
  EXPECT_EQ(CaptureSnapJpeg(&ctx_, 0, buf, sizeof buf), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("snap time out!"));
  EXPECT_EQ(SnapFile(), "earlier picture");
}

TEST_F(SnapshotTest, TheFileIsReplacedWholeNeverRewrittenInPlace) {
  root_.Write(SNAP_FILE_NAME, "earlier picture");
  std::string seenAtRename;
  PtzDurableSetBeforeRenameHook([&](const std::string& path) {
    if (path == root_.File(SNAP_FILE_NAME)) seenAtRename = root_.Read(SNAP_FILE_NAME);
  });
  ctx_.s32SnapSize = 480;
  EXPECT_EQ(CaptureSnapJpeg(&ctx_, 0, nullptr, 0), 0);
  EXPECT_EQ(seenAtRename, "earlier picture") << "readers see the old picture until the new one is whole";
  EXPECT_NE(SnapFile(), "earlier picture");
  for (const auto& e : std::filesystem::directory_iterator(root_.File("/var"))) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(SnapshotTest, TheUsbVideoSourceKeepsChannelFourAndSnapshotsAreRefused) {
  ctx_.s32SnapSize = 480;
  ASSERT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_UVC, 0), 0);
  root_.Write(SNAP_FILE_NAME, "earlier picture");
  uint8_t buf[1 << 16];
  auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  EXPECT_EQ(CaptureSnapJpeg(&ctx_, 0, buf, sizeof buf), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("venc chn 4 busy, snapshot refused"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "refused at once";
  EXPECT_TRUE(Trace().empty()) << "channel 4 untouched";
  EXPECT_EQ(SnapFile(), "earlier picture");
  EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_UVC);

  EXPECT_EQ(SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_SNAPSHOT), -1) << "only the owner gives it back";
  ASSERT_EQ(SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_UVC), 0);
  EXPECT_GT(CaptureSnapJpeg(&ctx_, 0, buf, sizeof buf), 0);
}

TEST_F(SnapshotTest, SnapshotsFromSeveralThreadsTakeTurns) {
  ctx_.s32SnapSize = 480;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      std::vector<uint8_t> buf(1 << 20);
      for (int k = 0; k < 2; ++k) {
        if (CaptureSnapJpeg(&ctx_, 0, buf.data(), static_cast<int>(buf.size())) > 0) ++good;
      }
    });
  }
  // Once a snapshot has gone through, the USB video source waits for the
  // running one, then has the channel.
  for (int i = 0; i < 1000 && good.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_UVC, 10000), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_UVC), 0);
  for (auto& t : threads) t.join();
  // Every snapshot that was not refused (while the USB source held the
  // channel) succeeded, and no two ever shared the channel.
  EXPECT_GE(good.load(), 1);
  for (const std::string& l : Lines("HI_MPI_VENC_CreateChn")) EXPECT_THAT(l, EndsWith("-> 0"));
  EXPECT_EQ(Lines("HI_MPI_VENC_CreateChn").size(), static_cast<size_t>(good.load()));
}

TEST_F(SnapshotTest, ClaimsOfChannelFour) {
  EXPECT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_FREE, 0), -1);
  ASSERT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_SNAPSHOT, 0), 0);
  // Another snapshot waits at most its time for the running one.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_SNAPSHOT, 100), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  // The USB source gets it as soon as the snapshot gives it back.
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_SNAPSHOT);
  });
  EXPECT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_UVC, 5000), 0);
  releaser.join();
  EXPECT_EQ(SAMPLE_COMM_VENC_SharedChnOwner(), VENC_CHN4_UVC);
  EXPECT_EQ(SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_UVC, 0), -1) << "one owner at a time";
}

// ---- the media layer's snapshot functions ------------------------------------

class SnapLayerTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_.Path());  // thumbnails go to the working folder
  }
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    HI_MPI_VENC_DestroyChn(4);
    SnapshotTest::TearDown();
  }
  void Start(int dcf) {
    MppSize size = {480, 300};
    ASSERT_EQ(SAMPLE_COMM_VENC_SnapStart(4, &size, dcf), 0);
    ASSERT_EQ(SAMPLE_COMM_VENC_BindVpss(4, 0, 1), 0);
  }
  // A snapshot whose picture must come: its own two-second wait is the
  // camera's promise (NoPictureWithinTwoSecondsFailsTheSnapshot), but here
  // the picture comes from stand-ins that a busy host, or a sanitizer
  // build, can hold back past it.  A time-out is tried again while the
  // event deadline lasts; any other result is returned.  tries counts the
  // snapshots asked for; out gets what the last one printed.
  int32_t SnapTaken(int32_t saveJpg, int32_t saveThm, int* tries = nullptr, std::string* out = nullptr) {
    const auto until = std::chrono::steady_clock::now() + TestScaled(std::chrono::seconds(60));
    int n = 0;
    int32_t ret;
    std::string said;
    for (;;) {
      ++n;
      testing::internal::CaptureStdout();
      ret = SAMPLE_COMM_VENC_SnapProcess(4, saveJpg, saveThm);
      said = testing::internal::GetCapturedStdout();
      if (ret == 0 || said.find("snap time out!") == std::string::npos) break;
      if (std::chrono::steady_clock::now() >= until) break;
    }
    if (tries != nullptr) *tries = n;
    if (out != nullptr) *out = said;
    return ret;
  }
  void Stop() {
    EXPECT_EQ(SAMPLE_COMM_VENC_SnapStop(4), 0);
    EXPECT_EQ(SAMPLE_COMM_VENC_UnBindVpss(4, 0, 1), 0);
  }
  std::filesystem::path oldCwd_;
};

TEST_F(SnapLayerTest, WithNeitherFlagThePictureIsTakenAndNothingWritten) {
  Start(0);
  const uint32_t before = g_u32SnapCnt;
  const uint64_t encoded = PtzVencGetCounters(4).encoded;
  int tries = 0;
  EXPECT_EQ(SnapTaken(0, 0, &tries), 0);
  // One picture a snapshot (a timed-out one's may come late or not yet).
  EXPECT_GE(PtzVencGetCounters(4).encoded, encoded + 1);
  EXPECT_LE(PtzVencGetCounters(4).encoded, encoded + tries);
  EXPECT_FALSE(std::filesystem::exists(root_.File(SNAP_FILE_NAME)));
  EXPECT_EQ(g_u32SnapCnt, before);
  // Two saved snapshots count two.
  EXPECT_EQ(SnapTaken(1, 0), 0);
  const std::string first = SnapFile();
  EXPECT_EQ(SnapTaken(1, 0), 0);
  EXPECT_EQ(g_u32SnapCnt, before + 2);
  EXPECT_NE(SnapFile(), first) << "the second picture replaced the first";
  Stop();
}

TEST_F(SnapLayerTest, ThumbnailCutFromAnEmbeddedPictureOnly) {
  Start(1);
  const uint32_t n = g_u32SnapCnt;
  ASSERT_EQ(SnapTaken(1, 1), 0);
  const std::string thm = root_.Read("/snap_thm_" + std::to_string(n) + ".jpg");
  ASSERT_FALSE(thm.empty());
  const std::string snap = SnapFile();
  EXPECT_LT(thm.size(), snap.size());
  EXPECT_NE(snap.find(thm), std::string::npos) << "the thumbnail is a piece of the picture";
  ProbeResult r = ProbeBytes(Bytes(thm), "");
  ASSERT_TRUE(r.ok) << r.errors;
  EXPECT_LT(r.width, 480);
  Stop();

  Start(0);
  std::string out;
  EXPECT_EQ(SnapTaken(1, 1, nullptr, &out), -1);
  EXPECT_THAT(out, HasSubstr("NO DCF info, get .thm 33 fail!"));
  EXPECT_THAT(out, HasSubstr("save thm picture failed!"));
  Stop();
}

TEST(SnapThumbnailCut, MarkersDecideWhatIsCut) {
  TestRoot root;
  auto jpeg = [](size_t filler) {
    std::string s = "\xFF\xD8";
    s += std::string(filler, 'a');
    s += "\xFF\xD9";
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    int result;
    const char* message;
    std::string cut;
  };
  const std::string thumb = jpeg(40);
  const std::vector<Case> cases = {
      {"no start of image", std::string("abc\xFF\xD9", 5), -1, "get .thm 11 fail!", ""},
      {"end before any start", std::string("\xFF\xD9xx", 4), -1, "get .thm 11 fail!", ""},
      {"embedded picture", "\xFF\xD8" "head" + thumb + "tail\xFF\xD9", 0, "", thumb},
      {"picture too large", "\xFF\xD8" "head" + jpeg(70000) + "\xFF\xD9", -1,
       "Thm is too large than MAX_THM_SIZE, get .thm 22 fail!", ""},
      {"plain picture", jpeg(100), -1, "NO DCF info, get .thm 33 fail!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.Write("/in.jpg", c.bytes);
    std::remove(root.File("/thm.jpg").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VENC_GetThm(root.File("/in.jpg").c_str(), root.File("/thm.jpg").c_str()), c.result);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message));
    EXPECT_EQ(root.Read("/thm.jpg"), c.cut);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VENC_GetThm(root.File("/none.jpg").c_str(), root.File("/thm.jpg").c_str()), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("not exist!"));
}

TEST(SnapStreamWriters, PacksFromTheirDataOffsetAndAcrossTheBufferEnd) {
  // A stream buffer of 16 bytes (the array is longer for the plain writers).
  uint8_t ring[24];
  for (int i = 0; i < 24; ++i) ring[i] = static_cast<uint8_t>('A' + i);
  MppVencStreamBufInfo info = {0x1000, ring, 16};
  MppVencPack packs[3] = {};
  // At 2..5 with a 1-byte offset; at 12 running 6 bytes past the end; the
  // third starting past the end, i.e. at the buffer's start + 1.
  packs[0] = {0x1002, ring + 2, 4, 0, 0, 0, 1};
  packs[1] = {0x100C, ring + 12, 6, 0, 0, 0, 0};
  packs[2] = {0x1010, ring, 3, 0, 1, 0, 1};
  MppVencStream stream = {packs, 3, 0, 0, 0, 0};
  char* text = nullptr;
  size_t size = 0;
  FILE* fp = open_memstream(&text, &size);
  ASSERT_EQ(SAMPLE_COMM_VENC_SaveFile(fp, &info, &stream), 0);
  fclose(fp);
  EXPECT_EQ(std::string(text, size), "DEF" "MNOPAB" "BC");
  free(text);

  // The plain writers take the packs where they lie; the dispatcher knows
  // the stream payloads only.
  MppVencStream two = {packs, 2, 0, 0, 0, 0};
  for (int32_t payload : {96, 265, 1002, 26, 0}) {
    fp = open_memstream(&text, &size);
    EXPECT_EQ(SAMPLE_COMM_VENC_SaveStreamByPayload(payload, fp, &two), payload == 26 || payload == 0 ? -1 : 0);
    fclose(fp);
    EXPECT_EQ(std::string(text, size), payload == 26 || payload == 0 ? "" : "DEFMNOPQR") << payload;
    free(text);
  }
}

}  // namespace
