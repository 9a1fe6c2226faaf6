// The NDI library stand-in: what a sender does must be visible in its folder,
// and what receivers send must come from its inbox.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ndi/ndi_lib.h"
#include "test_root.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

class NdiStandIn : public RootedTest {
 protected:
  void SetUp() override {
    unsetenv("PTZ_NDI_DIR");
    ASSERT_TRUE(NDIlib_initialize());
  }
  // The failure switches are cleared even when a test stops early, so no later test starts with
  // init or create set to fail.
  void TearDown() override {
    unsetenv("PTZ_NDI_FAIL_INIT");
    unsetenv("PTZ_NDI_FAIL_CREATE");
  }
  std::string Ndi(const std::string& name) { return root_.Read("/sim/ndi/" + name); }
  void Touch(const std::string& name, const std::string& text = "") { root_.Write("/sim/ndi/" + name, text); }
  // Both clocking flags are false, which events.log echoes as clock_video=0 clock_audio=0.
  NDIlib_send_instance_t Create(const char* name, const char* groups = "public") {
    NDIlib_send_create_t settings = {name, groups, false, false};
    return NDIlib_send_create_v2(&settings);
  }

  // One compressed frame as hxlink lays it out.
  struct Frame {
    NDIlib_compressed_packet_t pkt;
    NDIlib_video_frame_v2_t video;
    std::vector<uint8_t> data;
    std::vector<uint8_t> extra;
    // Holds at most three blocks (header, data, optional extra) plus the null entry that ends the
    // list.
    const uint8_t* blocks[4];
    int sizes[4];
    NDIlib_frame_scatter_t scatter;
  };
  // Only video.FourCC follows the fourcc argument, and the stream file a frame lands in follows
  // it. The low stream in the first test goes to the lower-case .h264 file even though pkt.fourCC
  // is the same.
  void Fill(Frame* f, uint32_t fourcc, std::vector<uint8_t> data, std::vector<uint8_t> extra, int64_t pts,
            bool key) {
    memset(&f->pkt, 0, sizeof(f->pkt));
    memset(&f->video, 0, sizeof(f->video));
    f->data = std::move(data);
    f->extra = std::move(extra);
    f->pkt.version = NDIlib_compressed_packet_version;
    f->pkt.fourCC = NDI_FOURCC_H264_HIGH;
    f->pkt.pts = f->pkt.dts = pts;
    f->pkt.flags = key ? 1 : 0;
    f->pkt.data_size = static_cast<uint32_t>(f->data.size());
    f->pkt.extra_data_size = static_cast<uint32_t>(f->extra.size());
    f->video.xres = 1920;
    f->video.yres = 1080;
    f->video.FourCC = fourcc;
    f->video.frame_rate_N = 30000;
    f->video.frame_rate_D = 1000;
    f->video.picture_aspect_ratio = 16.0f / 9.0f;
    f->video.frame_format_type = NDIlib_frame_format_type_progressive;
    f->video.timecode = pts;
    // The header is always the first block, then the data. Extra data is a third block only when
    // present, so a frame without it has two blocks.
    int n = 0;
    f->blocks[n] = reinterpret_cast<const uint8_t*>(&f->pkt);
    f->sizes[n++] = 44;
    f->blocks[n] = f->data.data();
    f->sizes[n++] = static_cast<int>(f->data.size());
    if (!f->extra.empty()) {
      f->blocks[n] = f->extra.data();
      f->sizes[n++] = static_cast<int>(f->extra.size());
    }
    // The null pointer with size zero ends the scatter list.
    f->blocks[n] = nullptr;
    f->sizes[n] = 0;
    f->scatter = {f->blocks, f->sizes};
  }
};

// Frames are numbered per sender across all its streams. The low frame is frame 2, so the second
// high frame is row 3 of the high CSV. Only data blocks reach the .es file, while the extra data
// appears as hex in the CSV.
TEST_F(NdiStandIn, FramesGoToPerStreamFilesWithOneLineEach) {
  NDIlib_send_instance_t s = Create("NDI Stream");
  ASSERT_NE(nullptr, s);
  Frame high, low, high2;
  Fill(&high, NDI_FOURCC_H264_HIGH, {0, 0, 0, 1, 0x67, 1, 2}, {0, 0, 0, 1, 0x67, 0xab}, 1000, true);
  Fill(&low, NDI_FOURCC_H264_LOW, {0, 0, 0, 1, 0x41, 9}, {}, 1500, false);
  Fill(&high2, NDI_FOURCC_H264_HIGH, {0, 0, 0, 1, 0x41, 3}, {}, 2000, false);
  NDIlib_send_send_video_scatter_async(s, &high.video, &high.scatter);
  NDIlib_send_send_video_scatter_async(s, &low.video, &low.scatter);
  NDIlib_send_send_video_scatter_async(s, &high2.video, &high2.scatter);
  // A send with null frame and scatter is what events.log records as a flush.
  NDIlib_send_send_video_scatter_async(s, nullptr, nullptr);
  NDIlib_send_destroy(s);
  NDIlib_destroy();

  std::string es = Ndi("NDI_Stream.H264.es");
  EXPECT_EQ(std::string("\0\0\0\1\x67\1\2\0\0\0\1\x41\3", 13), es) << "frame data only, in order";
  EXPECT_EQ(std::string("\0\0\0\1\x41\x09", 6), Ndi("NDI_Stream.h264.es"));
  std::vector<std::string> csv = Lines(Ndi("NDI_Stream.H264.csv"));
  ASSERT_EQ(2u, csv.size());
  // The fields are frame number, stream, xres, yres, rate N and D, and aspect (16/9 printed as
  // 1.7778). Then come header size, packet fourCC, pts, dts, flags, data size, extra size, extra
  // data in hex, and timecode.
  EXPECT_EQ("1,H264,1920,1080,30000,1000,1.7778,44,H264,1000,1000,1,7,6,0000000167ab,1000", csv[0]);
  EXPECT_EQ("3,H264,1920,1080,30000,1000,1.7778,44,H264,2000,2000,0,6,0,,2000", csv[1]);
  std::vector<std::string> events = Lines(Ndi("events.log"));
  // The space in "NDI Stream" becomes an underscore in the stream's file and event name.
  std::vector<std::string> want = {
      "initialize",
      "create NDI_Stream name=NDI Stream groups=public clock_video=0 clock_audio=0",
      "flush NDI_Stream",
      "destroy NDI_Stream frames=3",
      "destroy-lib",
  };
  EXPECT_EQ(want, events);
}

// A block changed while the library still owns it (before the next send on
// that sender) is reported; changes after that are not.
TEST_F(NdiStandIn, BufferChangedDuringAsyncSendIsFlagged) {
  NDIlib_send_instance_t a = Create("A");
  NDIlib_send_instance_t b = Create("B");
  Frame f1, f2, g1;
  Fill(&f1, NDI_FOURCC_H264_HIGH, {0, 0, 0, 1, 0x65, 1}, {0, 0, 0, 1, 0x67}, 1, true);
  Fill(&f2, NDI_FOURCC_H264_HIGH, {0, 0, 0, 1, 0x41, 2}, {}, 2, false);
  Fill(&g1, NDI_FOURCC_H264_HIGH, {0, 0, 0, 1, 0x41, 3}, {}, 3, false);

  NDIlib_send_send_video_scatter_async(a, &f1.video, &f1.scatter);
  NDIlib_send_send_video_scatter_async(b, &g1.video, &g1.scatter);
  f1.extra[4] = 0x68;  // while "A" still sends f1
  NDIlib_send_send_video_scatter_async(a, &f2.video, &f2.scatter);
  f1.data[5] = 9;  // f1 released: allowed
  // g1 is never followed by another send on B, so B keeps it until it is destroyed, and the change
  // is still reported.
  g1.pkt.pts = 77;  // "B" still owns g1
  NDIlib_send_destroy(b);
  NDIlib_send_destroy(a);

  std::vector<std::string> flagged;
  for (const std::string& l : Lines(Ndi("events.log"))) {
    if (l.rfind("ASYNC_VIOLATION", 0) == 0) flagged.push_back(l);
  }
  std::vector<std::string> want = {"ASYNC_VIOLATION A frame 1", "ASYNC_VIOLATION B frame 1"};
  EXPECT_EQ(want, flagged);
}

TEST_F(NdiStandIn, MalformedScatterListIsReportedNotWritten) {
  NDIlib_send_instance_t s = Create("S");
  Frame f;
  Fill(&f, NDI_FOURCC_H264_HIGH, {1, 2, 3}, {}, 1, false);
  // The 3-byte data block no longer matches the header, so the frame is logged as BAD_FRAME with
  // its two blocks and no .es file is created.
  f.pkt.data_size = 4;  // header disagrees with the blocks
  NDIlib_send_send_video_scatter_async(s, &f.video, &f.scatter);
  NDIlib_send_destroy(s);
  EXPECT_FALSE(std::filesystem::exists(root_.File("/sim/ndi/S.H264.es")));
  EXPECT_NE(std::string::npos, Ndi("events.log").find("BAD_FRAME S frame 1 blocks 2"));
}

// 002.xml is written first but 001.xml is delivered first, so order comes from file names, not
// creation time. The dot-prefixed .tmp file is skipped, and each sender reads only its own inbox
// folder.
TEST_F(NdiStandIn, InboxMessagesComeInNameOrderOnce) {
  NDIlib_send_instance_t s = Create("HX_CH1");
  NDIlib_send_instance_t other = Create("HX_CH2");
  Touch("inbox/HX_CH1/002.xml", "<second/>");
  Touch("inbox/HX_CH1/001.xml", "<ntk_ptz_zoom zoom=\"0.5\"/>");
  Touch("inbox/HX_CH1/.003.tmp", "<unfinished");
  Touch("inbox/HX_CH2/001.xml", "<other/>");
  std::vector<std::string> got;
  NDIlib_metadata_frame_t md;
  while (NDIlib_send_capture(s, &md, 0) == NDIlib_frame_type_metadata) {
    // The reported length excludes the terminating NUL.
    EXPECT_EQ(static_cast<int>(strlen(md.p_data)), md.length);
    got.push_back(md.p_data);
    NDIlib_send_free_metadata(s, &md);
  }
  std::vector<std::string> want = {"<ntk_ptz_zoom zoom=\"0.5\"/>", "<second/>"};
  EXPECT_EQ(want, got);
  // Once every message has been taken, the inbox yields nothing more, so a message is never
  // delivered twice.
  EXPECT_EQ(NDIlib_frame_type_none, NDIlib_send_capture(s, &md, 0));
  ASSERT_EQ(NDIlib_frame_type_metadata, NDIlib_send_capture(other, &md, 0));
  EXPECT_STREQ("<other/>", md.p_data);
  NDIlib_send_free_metadata(other, &md);
  NDIlib_send_destroy(s);
  NDIlib_send_destroy(other);
}

TEST_F(NdiStandIn, ControlFilesDriveConnectionsAndKeyFrames) {
  NDIlib_send_instance_t s = Create("HX_CH1");
  EXPECT_EQ(1, NDIlib_send_get_no_connections(s, 0)) << "one receiver by default";
  Touch("connections", "0\n");
  EXPECT_EQ(0, NDIlib_send_get_no_connections(s, 0));
  Touch("connections", "3");
  EXPECT_EQ(3, NDIlib_send_get_no_connections(s, 0));

  NDIlib_video_frame_v2_t high = {}, low = {};
  high.FourCC = NDI_FOURCC_H264_HIGH;
  low.FourCC = NDI_FOURCC_H264_LOW;
  // The request file names the lower-case h264 stream, so only the low-FourCC frame is asked for a
  // key frame, and only once.
  Touch("kfreq.HX_CH1.h264");
  EXPECT_FALSE(NDIlib_send_is_keyframe_required(s, &high));
  EXPECT_TRUE(NDIlib_send_is_keyframe_required(s, &low));
  EXPECT_FALSE(NDIlib_send_is_keyframe_required(s, &low)) << "once per request file";

  NDIlib_metadata_frame_t caps = {0, 0, const_cast<char*>("<ndi_capabilities ntk_ptz=\"true\"/>")};
  NDIlib_send_add_connection_metadata(s, &caps);
  EXPECT_NE(std::string::npos,
            Ndi("events.log").find("connection_metadata HX_CH1 <ndi_capabilities ntk_ptz=\"true\"/>\n"));

  // With iframe_message present, two sends print the restart line only once.
  Touch("iframe_message");
  Frame f;
  Fill(&f, NDI_FOURCC_H264_HIGH, {0, 0, 0, 1, 0x41}, {}, 1, false);
  testing::internal::CaptureStdout();
  NDIlib_send_send_video_scatter_async(s, &f.video, &f.scatter);
  NDIlib_send_send_video_scatter_async(s, &f.video, &f.scatter);
  EXPECT_EQ("I-Frame insertion must occur\n", testing::internal::GetCapturedStdout());
  NDIlib_send_destroy(s);
}

TEST_F(NdiStandIn, FailureSwitches) {
  // "1" makes sender creation fail, and once the variable is unset creation works again.
  setenv("PTZ_NDI_FAIL_CREATE", "1", 1);
  EXPECT_EQ(nullptr, Create("X"));
  unsetenv("PTZ_NDI_FAIL_CREATE");
  NDIlib_send_instance_t s = Create("X");
  EXPECT_NE(nullptr, s);
  NDIlib_send_destroy(s);
  setenv("PTZ_NDI_FAIL_INIT", "1", 1);
  EXPECT_FALSE(NDIlib_initialize());
  // The value "0" does not count as a request to fail.
  setenv("PTZ_NDI_FAIL_INIT", "0", 1);
  EXPECT_TRUE(NDIlib_initialize());
}

// A new hxlink starts its dumps afresh (events and control files stay), and a
// stream's dump is rotated at the cap so a long run cannot fill the disk.
TEST_F(NdiStandIn, DumpsStartAfreshAndRotateAtTheCap) {
  std::string dir = root_.Path() + "/fresh";
  std::filesystem::create_directories(dir);
  // Per-stream dumps, their rotated copy and the .times file must be removed at initialize, while
  // events.log and the connections file are kept.
  for (const char* old : {"Old.H264.es", "Old.H264.csv", "Old.H264.es.1", "Old.H264.times", "events.log",
                          "connections"}) {
    std::ofstream(dir + "/" + old) << "earlier run\n";
  }
  setenv("PTZ_NDI_DIR", dir.c_str(), 1);
  setenv("PTZ_NDI_DUMP_MAX", "10", 1);
  // The folder comes from PTZ_NDI_DIR and the cap from PTZ_NDI_DUMP_MAX, so both are set before
  // initialize.
  ASSERT_TRUE(NDIlib_initialize());
  for (const char* gone : {"Old.H264.es", "Old.H264.csv", "Old.H264.es.1", "Old.H264.times"}) {
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + gone)) << gone;
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/connections"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/events.log"));

  NDIlib_send_instance_t s = Create("Cam");
  ASSERT_NE(nullptr, s);
  Frame f[3];
  for (int i = 0; i < 3; ++i) {
    // Each frame is 5 bytes (start code plus one byte), only the first is a key frame, and pts
    // counts 0, 1, 2.
    Fill(&f[i], NDI_FOURCC_H264_HIGH, {0, 0, 0, 1, static_cast<uint8_t>(0x65 + i)}, {}, i, i == 0);
    NDIlib_send_send_video_scatter_async(s, &f[i].video, &f[i].scatter);
  }
  // A second pass of the same process keeps what this one wrote.
  ASSERT_TRUE(NDIlib_initialize());
  NDIlib_send_destroy(s);
  unsetenv("PTZ_NDI_DUMP_MAX");
  unsetenv("PTZ_NDI_DIR");
  // 5 bytes a frame, cap 10: frames 1-2 moved to .1 when frame 3 came.
  EXPECT_EQ(10u, std::filesystem::file_size(dir + "/Cam.H264.es.1"));
  EXPECT_EQ(5u, std::filesystem::file_size(dir + "/Cam.H264.es"));
  // The CSV restarts with the rotation too, so it holds only the row for frame 3.
  std::ifstream csv(dir + "/Cam.H264.csv");
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  EXPECT_EQ(0u, line.find("3,"));
  EXPECT_FALSE(std::getline(csv, line));
}

TEST_F(NdiStandIn, FolderFromEnvironmentAndNamesMadeSafe) {
  std::string dir = root_.Path() + "/elsewhere";
  setenv("PTZ_NDI_DIR", dir.c_str(), 1);
  ASSERT_TRUE(NDIlib_initialize());
  NDIlib_send_instance_t s = Create("../cam/1 x");
  ASSERT_NE(nullptr, s);
  Frame f;
  Fill(&f, NDI_FOURCC_HEVC_HIGH, {0, 0, 0, 1, 0x40}, {}, 1, true);
  NDIlib_send_send_video_scatter_async(s, &f.video, &f.scatter);
  NDIlib_send_destroy(s);
  unsetenv("PTZ_NDI_DIR");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/.._cam_1_x.HEVC.es"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/inbox/.._cam_1_x"));
}

}  // namespace
