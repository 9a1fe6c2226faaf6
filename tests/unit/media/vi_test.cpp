// Video input layer: receivers, the start and stop sequences, device
// attributes and the bindings to VPSS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <filesystem>

#include "media/media_fixture.h"
#include "media/media_isp.h"
#include "media/media_sys.h"
#include "media/media_vi.h"

using testing::HasSubstr;

namespace {

// Each test starts with the media system up on one common pool of ten 4212480-byte blocks. The
// trace is cleared afterwards, so a test sees only its own calls.
class ViLayer : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    MppVbConf conf{};
    conf.maxPoolCnt = 128;
    conf.commPool[0] = {4212480, 10, ""};
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
    MppTraceClear();
  }
  // Every ISP is stopped and the global current pipe is reset, because both outlive a test: a dual
  // start leaves the pipe at 1, and the table tests set it directly.
  void TearDown() override {
    SAMPLE_COMM_ISP_StopAll();
    g_s32CurViPipe = 0;
    MediaTest::TearDown();
  }
  // Mode 45 in every case. The last field decides the start: 1 brings up both pipes, 0 only pipe
  // 0, as the tests below show.
  static SampleViConfig Config(int32_t dual) { return SampleViConfig{45, 0, 0, 0, 0, 0, dual}; }
  // One "set attr" line is journalled per receiver that was programmed, so the count tells how
  // many receivers a start touched.
  std::vector<std::string> MipiAttrLines() const {
    std::vector<std::string> out;
    for (const std::string& l : Journal("hi_mipi")) {
      if (l.rfind("set attr", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

TEST_F(ViLayer, DualSensorStartProgramsBothPipes) {
  SampleViConfig cfg = Config(1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("vi_vpss mode"), std::string::npos);  // rotate 0 asks nothing
  std::vector<std::string> mipi = MipiAttrLines();
  // Receiver 0 gets lvds lanes and a 1920x1108 crop starting at row 28. Receiver 1 gets two mipi
  // lanes and the plain 1920x1080 window.
  ASSERT_EQ(mipi.size(), 2u);
  EXPECT_EQ(mipi[0], "set attr dev=0 intf=1 crop=(0,28,1920,1108) raw=2 wdr=0 mipi_lanes=0,0,0,0,0,0,0,0 "
                     "lvds_lanes=0,2,1,3");
  EXPECT_EQ(mipi[1], "set attr dev=1 intf=0 crop=(0,0,1920,1080) raw=1 wdr=0 mipi_lanes=0,1 lvds_lanes=0,0,0,0,0,0,0,0,0,0,0,0");
  // The receiver requests around the attributes, in order.
  std::vector<std::string> dev0;
  for (const std::string& l : Journal("hi_mipi")) {
    // Only device 0's lines are kept, minus those starting with "sync", each cut before " dev" so
    // just the request name remains. Two requests come before the attributes and two after.
    if (l.find("dev=0") != std::string::npos && l.rfind("sync", 0) != 0) dev0.push_back(l.substr(0, l.find(" dev")));
  }
  EXPECT_EQ(dev0, (std::vector<std::string>{"ioctl 0x40046d07", "ioctl 0x40046d05", "set attr", "ioctl 0x40046d08",
                                            "ioctl 0x40046d06"}));
  // The receiver's register block is read back as 118 words. From word 22 on it is viewed as rows
  // of sixteen 16-bit lane codes: row 3, the first eight codes of row 1, and the start of row 4
  // are checked.
  uint32_t block[118];
  ASSERT_EQ(PtzMipiReceiverBlock(0, block), 0);
  const auto* codes = reinterpret_cast<const uint16_t*>(&block[22]);
  EXPECT_EQ(std::vector<uint16_t>(codes + 3 * 16, codes + 3 * 16 + 4), (std::vector<uint16_t>{0x016, 0x017, 0x014, 0x015}));
  EXPECT_EQ(std::vector<uint16_t>(codes + 16, codes + 24),
            (std::vector<uint16_t>{0x012, 0x013, 0x010, 0x011, 0x212, 0x213, 0x210, 0x211}));
  EXPECT_EQ(codes[4 * 16], 0);  // lanes 4..11 unused

  // Each pipe's ISP reports a different sensor, so the two pipes were registered separately.
  EXPECT_EQ(IspSimQuery(0).sensorId, 34220u);
  EXPECT_EQ(IspSimQuery(1).sensorId, 2033u);
  EXPECT_THAT(Lines("HI_MPI_VI_SetDevAttr")[0], HasSubstr("dev=0 intf=6 rect=(0,0,1920,1080) bas=1920x1080"));
  EXPECT_THAT(Lines("HI_MPI_VI_SetDevAttr")[1], HasSubstr("dev=1 intf=5 rect=(0,0,1920,1080) bas=1920x1080"));
  std::vector<std::string> chn = Lines("HI_MPI_VI_SetChnAttr");
  ASSERT_EQ(chn.size(), 2u);
  EXPECT_THAT(chn[0], HasSubstr("chn=0 cap=(0,0,1920,1080) dest=1920x1080 fmt=23 mirror=0 flip=0"));
  EXPECT_THAT(chn[1], HasSubstr("chn=1 cap=(0,0,1920,1080)"));
  // Registration of all pipes, then all ISP runs, then devices, then channels.
  std::vector<std::string> calls = Calls();
  // pos gives the index of the first occurrence of a call. That is enough to show ISP init
  // precedes device setup, and device enable precedes channel setup.
  auto pos = [&calls](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  EXPECT_LT(pos("HI_MPI_ISP_Init"), pos("HI_MPI_VI_SetDevAttr"));
  EXPECT_LT(pos("HI_MPI_VI_EnableDev"), pos("HI_MPI_VI_SetChnAttr"));
  EXPECT_EQ(g_s32CurViPipe, 1);

  // Stop with the same configuration: channels, devices, then both ISPs.
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VI_StopVi(&cfg), 0);
  std::vector<std::string> stop = Calls();
  // Only the first five stop calls are pinned. Afterwards both ISP thread handles are back to
  // zero.
  EXPECT_EQ(std::vector<std::string>(stop.begin(), stop.begin() + 5),
            (std::vector<std::string>{"HI_MPI_VI_DisableChn", "HI_MPI_VI_DisableChn", "HI_MPI_VI_DisableDev",
                                      "HI_MPI_VI_DisableDev", "HI_MPI_ISP_Exit"}));
  EXPECT_EQ(g_astIspThread[0], 0u);
  EXPECT_EQ(g_astIspThread[1], 0u);
}

TEST_F(ViLayer, SingleSensorStartsPipeZeroOnly) {
  SampleViConfig cfg = Config(0);
  ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
  EXPECT_EQ(MipiAttrLines().size(), 1u);
  for (const std::string& l : MppTraceLines()) EXPECT_EQ(l.find("dev=1"), std::string::npos) << l;
  EXPECT_EQ(Lines("HI_MPI_VI_EnableChn").size(), 1u);
  EXPECT_NE(g_astIspThread[0], 0u);
  EXPECT_EQ(g_astIspThread[1], 0u);
  // An all-zero configuration (as the USB gadget passes) stops channel 0 and
  // device 0, then every running ISP.
  SampleViConfig zero{};
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VI_StopVi(&zero), 0);
  // Trace lines read "name arguments -> result", so each list shows a single disable of index 0
  // that returned 0.
  EXPECT_EQ(Lines("HI_MPI_VI_DisableChn"), (std::vector<std::string>{"HI_MPI_VI_DisableChn chn=0 -> 0"}));
  EXPECT_EQ(Lines("HI_MPI_VI_DisableDev"), (std::vector<std::string>{"HI_MPI_VI_DisableDev dev=0 -> 0"}));
  EXPECT_EQ(g_astIspThread[0], 0u);
}

// Modes 2 and 36 are refused while receiver 0 is programmed, so each case prints both the mode
// error and the receiver failure. A null configuration makes both start and stop return -1 with
// their own messages.
TEST_F(ViLayer, RefusedConfigurations) {
  const struct {
    SampleViConfig cfg;
    const char* message;
  } cases[] = {
      {{2, 0, 0, 0, 0, 0, 0}, "error, not support enViMode: 2"},
      {{36, 0, 0, 0, 0, 0, 1}, "error, not support enViMode: 36"},
  };
  for (const auto& c : cases) {
    SampleViConfig cfg = c.cfg;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr(c.message));
    EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StartMIPI: mipi 0 init failed!"));
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_StartVi(nullptr), -1);
  EXPECT_EQ(SAMPLE_COMM_VI_StopVi(nullptr), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[SAMPLE_COMM_VI_StartVi]-"));
  EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StartVi: null ptr\n"));
  EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StopVi: null ptr\n"));
}

// The device enable fails once with the injected code, which appears in hex in the output. The
// start returns -1 after stopping both ISPs it had started, leaving no thread handle and ISP 0 not
// running.
TEST_F(ViLayer, FailedDeviceStartStopsTheIsps) {
  MppInjectFailure("HI_MPI_VI_EnableDev", MPP_ERR(MPP_MOD_VI, MPP_EC_BUSY), 1);
  SampleViConfig cfg = Config(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("HI_MPI_VI_EnableDev failed with 0xa0108012!"));
  EXPECT_THAT(out, HasSubstr("SAMPLE_COMM_VI_StartIspAndVi: start vi dev[0] failed!"));
  EXPECT_EQ(g_astIspThread[0], 0u);
  EXPECT_EQ(g_astIspThread[1], 0u);
  EXPECT_FALSE(IspSimQuery(0).running);
}

// Mode 45 binds VI 0/0 to one destination and VI 1/1 to VPSS group 1 channel 0. Unbinding mode 45
// removes both. Unbinding mode 0 makes a single unbind call and leaves pipe 1 bound, so repeating
// it fails and prints the returned code.
TEST_F(ViLayer, BindingsOfTheMode) {
  ASSERT_EQ(SAMPLE_COMM_VI_BindVpss(45), 0);
  EXPECT_EQ(MppBoundDestinations(MppChn{MPP_MOD_VI, 0, 0}).size(), 1u);
  std::vector<MppChn> d1 = MppBoundDestinations(MppChn{MPP_MOD_VI, 1, 1});
  ASSERT_EQ(d1.size(), 1u);
  EXPECT_EQ(d1[0].modId, MPP_MOD_VPSS);
  EXPECT_EQ(d1[0].devId, 1);
  EXPECT_EQ(d1[0].chnId, 0);
  ASSERT_EQ(SAMPLE_COMM_VI_UnBindVpss(45), 0);
  EXPECT_TRUE(MppBoundDestinations(MppChn{MPP_MOD_VI, 0, 0}).empty());
  EXPECT_TRUE(MppBoundDestinations(MppChn{MPP_MOD_VI, 1, 1}).empty());
  ASSERT_EQ(SAMPLE_COMM_VI_BindVpss(45), 0);
  MppTraceClear();
  ASSERT_EQ(SAMPLE_COMM_VI_UnBindVpss(0), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"HI_MPI_SYS_UnBind"}));
  EXPECT_EQ(MppBoundDestinations(MppChn{MPP_MOD_VI, 1, 1}).size(), 1u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SAMPLE_COMM_VI_UnBindVpss(0), -1);  // already gone
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("failed with 0xa0028005!"));
}

// Each mode's device and channel counts, capture size and sensor flag. Mode 5 is the only row here
// that is not a sensor input.
TEST(ViTables, ModeParametersDevicesAndRectangles) {
  const struct {
    int32_t mode, devCnt, chnCnt;
    uint32_t w, h;
    bool sensor;
  } cases[] = {{45, 2, 2, 1920, 1080, true}, {46, 2, 2, 1920, 1080, true}, {13, 1, 1, 1920, 1080, true},
               {0, 1, 1, 1280, 720, true},   {17, 1, 1, 3840, 2160, true}, {32, 1, 1, 4608, 3456, true},
               {5, 1, 1, 1920, 1080, false}, {43, 1, 1, 2688, 1944, true}};
  for (const auto& c : cases) {
    SampleViParam p;
    ASSERT_EQ(SAMPLE_COMM_VI_Mode2Param(c.mode, &p), 0);
    EXPECT_EQ(p.devCnt, c.devCnt) << c.mode;
    EXPECT_EQ(p.chnCnt, c.chnCnt) << c.mode;
    MppRect r;
    ASSERT_EQ(SAMPLE_COMM_VI_ModeCaptureRect(c.mode, &r), 0);
    EXPECT_EQ(r.width, c.w) << c.mode;
    EXPECT_EQ(r.height, c.h) << c.mode;
    EXPECT_EQ(SAMPLE_COMM_VI_IsSensorInput(c.mode), c.sensor) << c.mode;
  }
  EXPECT_EQ(SAMPLE_COMM_VI_GetDev(45, 1), 1);
  EXPECT_EQ(SAMPLE_COMM_VI_GetDev(13, 0), 0);
}

// The template is checked as raw 32-bit words, not by field. The global current pipe chooses
// between the two interfaces of mode 45, so it is set before each call.
TEST(ViTables, DeviceAttributeTemplates) {
  const struct {
    int32_t mode, pipe, intf;
  } cases[] = {{45, 0, VI_INTF_LVDS}, {45, 1, VI_INTF_MIPI}, {46, 0, VI_INTF_MIPI}, {46, 1, VI_INTF_MIPI}};
  for (const auto& c : cases) {
    g_s32CurViPipe = c.pipe;
    ViDevAttr a;
    ASSERT_EQ(SAMPLE_COMM_VI_GetDevAttr(c.mode, &a), 0);
    const auto* w = reinterpret_cast<const int32_t*>(&a);
    EXPECT_EQ(w[0], c.intf) << c.mode << "/" << c.pipe;
    EXPECT_EQ(static_cast<uint32_t>(w[2]), 0xFFF00000u);
    EXPECT_EQ(w[4], 1);
    EXPECT_EQ(w[5], -1);
    EXPECT_EQ(w[9], 4);
    EXPECT_EQ(w[17], 1280);
    EXPECT_EQ(w[20], 720);
    EXPECT_EQ(w[25], 1);
    EXPECT_EQ(std::vector<int32_t>(w + 28, w + 35), (std::vector<int32_t>{0, 0, 1920, 1080, 1920, 1080, 0}));
  }
  g_s32CurViPipe = 0;
  ViDevAttr a;
  SAMPLE_COMM_VI_GetDevAttr(1, &a);  // outside 2..46: template A as it stands
  EXPECT_EQ(a.intfMode, VI_INTF_LVDS);
  EXPECT_EQ(a.devRect.width, 1920u);
}

}  // namespace

// A planar YUV 4:2:0 picture from a file becomes a frame of pixel format 23
// in a pool block: luma rows at the stride, chroma interleaved V first.
TEST_F(ViLayer, FrameFromAPlanarYuvFile) {
  const uint32_t w = 64, h = 32, stride = 80;
  std::string yuv;
  // Luma bytes count up modulo 251, so each row holds different bytes and a row copied to the
  // wrong place would not match. The chroma planes are all 'u' then all 'v', which makes the
  // interleaving order visible.
  for (uint32_t i = 0; i < w * h; ++i) yuv += static_cast<char>(i % 251);
  yuv += std::string(w * h / 4, 'u');
  yuv += std::string(w * h / 4, 'v');
  root_.Write("/pic.yuv", yuv);

  SampleViVbFrame vb{};
  FILE* f = fopen(root_.File("/pic.yuv").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  MppVbConf conf = TwoPools();
  ASSERT_EQ(SAMPLE_COMM_SYS_Init(&conf), 0);
  testing::internal::CaptureStdout();
  // 4096*4096*3/2 = 25165824 bytes, the size in the message, which no pool block can hold.
  EXPECT_EQ(SAMPLE_COMM_VI_GetVFrameFromYUV(f, 4096, 4096, 4096, &vb), -1);  // larger than any block
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "HI_MPI_VB_GetBlock err! size:25165824\n");

  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_VI_GetVFrameFromYUV(f, w, h, stride, &vb), 0);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::StartsWith("pool id :0, phyAddr:"));
  const MppVideoFrame& fr = vb.info.frame;
  EXPECT_EQ(fr.pixelFormat, MPP_PIXEL_YUV_SP420);
  EXPECT_EQ(fr.width, w);
  EXPECT_EQ(fr.height, h);
  EXPECT_EQ(fr.stride[0], stride);
  // The chroma plane starts right after the luma rows, 80*32 = 2560 bytes on.
  EXPECT_EQ(fr.phyAddr[1], fr.phyAddr[0] + stride * h);
  const uint8_t* y = static_cast<const uint8_t*>(fr.virAddr[0]);
  const uint8_t* vu = static_cast<const uint8_t*>(fr.virAddr[1]);
  // Only the w file bytes of each row are compared; the 16 padding bytes up to the stride are not.
  for (uint32_t row : {0u, 7u, h - 1}) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(y + row * stride), w), yuv.substr(row * w, w)) << row;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vu), 4), "vuvu");
  // Chroma row h/2-1 = 15 at byte 15*80+62 holds the last V/U pair of the picture.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vu + (h / 2 - 1) * stride + w - 2), 2), "vu");
  SAMPLE_COMM_VI_ReleaseVBToPool(&vb);

  // A short file gives the block back.
  testing::internal::CaptureStdout();
  // One frame used 2048 luma plus 512 and 512 chroma bytes, the whole file, so this read comes up
  // short.
  EXPECT_EQ(SAMPLE_COMM_VI_GetVFrameFromYUV(f, w, h, stride, &vb), -1);  // at its end
  testing::internal::GetCapturedStdout();
  fclose(f);
}

namespace {

// Standard input read from a text, for the console prompts.
class StdinFrom {
 public:
  // The text goes into a pipe whose write end is closed, so reads see end-of-file after it. The
  // whole text is written before anything reads, so it must fit in the pipe's buffer. Purging
  // stdin drops data buffered from the old descriptor, and clearerr lifts an end-of-file mark left
  // by an earlier case.
  explicit StdinFrom(const std::string& text) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    __fpurge(stdin);
    clearerr(stdin);
  }
  // The saved descriptor goes back on 0, and stdin is purged again so bytes buffered from the pipe
  // are not read later.
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
    __fpurge(stdin);
    clearerr(stdin);
  }

 private:
  int saved_;
};

// The working folder, where the dark frames are saved, for one case.
class CwdIn {
 public:
  // The working folder is process-wide, so this also changes where the calibration's relative file
  // path lands for the whole test.
  explicit CwdIn(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CwdIn() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// Four bytes, lowest first: 64 becomes 0x40 followed by three zero bytes.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// A dark-frame file: rows of 16-bit samples, then the four trailer words.
std::string FpnFile(uint32_t width, uint32_t offset, uint32_t compress, uint32_t size, uint32_t iso,
                    uint32_t rows) {
  // The sample at (x, y) is x+y as a little-endian 16-bit value. The row count is separate from
  // the trailer's size word, so a case can make the two disagree.
  std::string data;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t v = static_cast<uint16_t>(x + y);
      data += static_cast<char>(v & 0xFF);
      data += static_cast<char>(v >> 8);
    }
  }
  return data + Le32(offset) + Le32(compress) + Le32(size) + Le32(iso);
}

class ViFpn : public ViLayer {
 protected:
  // kBlock matches the block size SetUp configures.
  static constexpr uint32_t kBlock = 4212480;  // the fixture's ten common blocks
  static constexpr int kBlocks = 10;
  // Blocks of the common pool that can be taken now (all are given back).
  static int FreeBlocks() {
    std::vector<MppVbBlk> taken;
    // Blocks are taken until none is left, then all are returned, so the count is what a test
    // could take right now.
    for (MppVbBlk b; (b = HI_MPI_VB_GetBlock(MPP_VB_INVALID_POOLID, kBlock, nullptr)) != MPP_VB_INVALID_HANDLE;) {
      taken.push_back(b);
    }
    for (MppVbBlk b : taken) HI_MPI_VB_ReleaseBlock(b);
    return static_cast<int>(taken.size());
  }
  // Both sensors are started and their output and trace discarded, so a case sees only its own
  // calls.
  void StartSensors() {
    SampleViConfig cfg = Config(1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(SAMPLE_COMM_VI_StartVi(&cfg), 0);
    testing::internal::GetCapturedStdout();
    MppTraceClear();
  }
  // Stops the sensors, whose frames hold blocks while they run.
  void StopSensors() {
    SampleViConfig cfg = Config(1);
    testing::internal::CaptureStdout();
    SAMPLE_COMM_VI_StopVi(&cfg);
    testing::internal::GetCapturedStdout();
  }
};

// The calibration saves the sensor's dark frame with its trailer; the
// correction reads that file back and the ISP gets the same frame.
TEST_F(ViFpn, CalibrationFileRoundTripsIntoTheCorrection) {
  StartSensors();
  CwdIn cwd(root_.Path());
  // One line per console prompt: the first answers the calibration, the second the correction.
  StdinFrom console("\nx\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(SAMPLE_COMM_VI_FpnCalibrate(1, "FPN", 10), 0);
  ASSERT_EQ(SAMPLE_COMM_VI_FpnCorrection(1, "FPN", 10), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "please turn off camera aperture!\nhit any key ,start calibrate!\nhit any key,start correction\n");
  StopSensors();
  // After the sensors stop, all ten blocks are free again: neither step kept one.
  EXPECT_EQ(FreeBlocks(), kBlocks);

  const uint32_t w = 1920, h = 1080;
  // The name is built from the prefix, the window size and the bit depth. The file holds
  // 1920*1080*2 = 4147200 sample bytes plus a 16-byte trailer.
  const std::string file = root_.Read("/FPN_1920_1080_10bit.raw");
  ASSERT_EQ(file.size(), w * h * 2 + 16);
  const auto* samples = reinterpret_cast<const uint8_t*>(file.data());
  uint64_t sum = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (static_cast<size_t>(y) * w + x) * 2;
      const uint16_t v = static_cast<uint16_t>(samples[i] | samples[i + 1] << 8);
      // The corners and column 17 of the first and last rows are spot-checked against the ISP's
      // dark sample. The sum over every sample is compared below to show the correction received
      // this same frame.
      if ((x == 0 || x == w - 1 || x == 17) && (y == 0 || y == h - 1)) {
        EXPECT_EQ(v, IspSimDarkSample(1, x, y)) << x << "," << y;
      }
      sum += v;
    }
  }
  const std::string trailer = file.substr(w * h * 2);
  const IspSimInfo isp = IspSimQuery(1);
  EXPECT_EQ(trailer.substr(0, 12), Le32(64) + Le32(0) + Le32(w * h * 2));  // offset, not compressed, size
  EXPECT_EQ(trailer.substr(12), Le32(isp.fpnIso));
  EXPECT_GE(isp.fpnIso, 100u);
  EXPECT_TRUE(isp.fpnEnabled);
  EXPECT_EQ(isp.fpnOffset, 64u);
  // fpnSum matching the file's sum shows the correction passed the whole frame on unchanged.
  EXPECT_EQ(isp.fpnSum, sum);
  EXPECT_FALSE(IspSimQuery(0).fpnEnabled);
}

// Files that are not a dark frame of the sensor's size are refused before a
// single row is read into a block (a trailer's size is never trusted), and
// no block is kept.
TEST_F(ViFpn, BadFpnFilesAreRefused) {
  // With w=64 and h=8 a full frame is 64*8*2 = 1024 bytes. The bad files differ from it in row
  // count, trailer size, compression flag or width.
  const uint32_t w = 64, h = 8, size = w * h * 2;
  struct Case {
    const char* what;
    std::string data;  // empty: no file
  } cases[] = {
      {"no file", ""},
      {"shorter than the trailer", "abc"},
      {"trailer only", FpnFile(w, 64, 0, size, 100, 0)},
      {"one row short", FpnFile(w, 64, 0, size, 100, h - 1)},
      {"one row more", FpnFile(w, 64, 0, size, 100, h + 1)},
      {"size beyond the file", FpnFile(w, 64, 0, 0xFFFFFFF0u, 100, h)},
      {"size short of the file", FpnFile(w, 64, 0, size - 2, 100, h)},
      {"compressed", FpnFile(w, 64, 1, size, 100, h)},
      {"a smaller frame", FpnFile(w / 2, 64, 0, size / 2, 100, h)},
  };
  // The count is taken once, and every refusal must leave it unchanged.
  const int freeBefore = FreeBlocks();
  for (const Case& c : cases) {
    // The previous case's file is removed first, so the "no file" case really has none.
    std::filesystem::remove(root_.File("/fpn.raw"));
    if (!c.data.empty()) root_.Write("/fpn.raw", c.data);
    SampleViVbFrame vb{};
    IspFpnFrameInfo fpn{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VI_ReadFpnFile(root_.File("/fpn.raw").c_str(), w, h, &vb, &fpn), -1) << c.what;
    EXPECT_NE(testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_EQ(FreeBlocks(), freeBefore) << c.what;
  }

  // The good file: its rows at the frame's stride and the trailer's words.
  root_.Write("/fpn.raw", FpnFile(w, 70, 0, size, 250, h));
  SampleViVbFrame vb{};
  IspFpnFrameInfo fpn{};
  // The accepted file's trailer words come back as written: offset 70, ISO 250, size 1024.
  ASSERT_EQ(SAMPLE_COMM_VI_ReadFpnFile(root_.File("/fpn.raw").c_str(), w, h, &vb, &fpn), 0);
  EXPECT_EQ(fpn.offset, 70u);
  EXPECT_EQ(fpn.iso, 250u);
  EXPECT_EQ(fpn.frameSize, size);
  const MppVideoFrame& f = fpn.frame.frame;
  EXPECT_EQ(f.pixelFormat, MPP_PIXEL_RAW16);
  // RAW16 rows are w*2 = 128 bytes, and the last sample (63, 7) holds 63+7 = 70.
  EXPECT_EQ(f.stride[0], w * 2);
  const auto* px = static_cast<const uint16_t*>(f.virAddr[0]);
  EXPECT_EQ(px[(h - 1) * w + (w - 1)], (w - 1) + (h - 1));
  SAMPLE_COMM_VI_ReleaseVBToPool(&vb);
  EXPECT_EQ(FreeBlocks(), freeBefore);
}

// The console steps stop where they cannot go on, leaving no file, no
// correction and no block behind.
TEST_F(ViFpn, ConsoleStepsThatCannotGoOn) {
  // An empty input means end-of-file at the prompt. With a newline, the run goes on until the
  // injected ISP failure, or until the correction finds no 12-bit file. Every case must leave no
  // file and no correction.
  StartSensors();
  CwdIn cwd(root_.Path());
  struct Case {
    const char* what;
    const char* input;
    const char* failCall;  // injected failure, or nullptr
    bool correction;       // run the correction instead of the calibration
    const char* message;   // in the output
  } cases[] = {
      {"calibration at the end of the input", "", nullptr, false, "start calibrate!"},
      {"dark frame refused", "\n", "HI_MPI_ISP_FPNCalibrate", false, "HI_MPI_ISP_FPNCalibrate failed with"},
      {"pipe without a window", "\n", "HI_MPI_ISP_GetPubAttr", false, "HI_MPI_ISP_GetPubAttr failed with"},
      {"correction at the end of the input", "", nullptr, true, "start correction"},
      {"correction without a calibration file", "\n", nullptr, true, "open file ./FPN_1920_1080_12bit.raw failed"},
  };
  for (const Case& c : cases) {
    MppTraceClear();
    // Every call fails while the case runs: the running sensors' threads may call it too.
    if (c.failCall) MppInjectFailure(c.failCall, MPP_ERR(MPP_MOD_ISP, MPP_EC_BUSY));
    // Each case's console is a new pipe, replaced at the end of the loop body.
    StdinFrom console(c.input);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.correction ? SAMPLE_COMM_VI_FpnCorrection(0, "FPN", 12) : SAMPLE_COMM_VI_FpnCalibrate(0, "FPN", 12), -1)
        << c.what;
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(root_.File("/FPN_1920_1080_12bit.raw"))) << c.what;
    EXPECT_FALSE(Traced("HI_MPI_ISP_SetFPNAttr")) << c.what;
    // The failure was injected without a count, so it is cleared before the next case.
    MppClearFailures();
  }
  // Nothing was taken from the sensor while no one answered the prompt.
  MppTraceClear();
  StdinFrom console("");
  testing::internal::CaptureStdout();
  SAMPLE_COMM_VI_FpnCalibrate(0, "FPN", 12);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Traced("HI_MPI_ISP_FPNCalibrate"));
  StopSensors();
  EXPECT_EQ(FreeBlocks(), kBlocks);  // no case kept a block
}

// The ISP stand-in takes a dark frame only from a running sensor, into a
// raw frame of the window's size.
TEST_F(ViFpn, DarkFrameNeedsTheRunningSensorAndItsSize) {
  SampleViVbFrame vb{};
  // A stride of 3840 bytes is exactly one RAW16 row of 1920 samples.
  ASSERT_EQ(SAMPLE_COMM_VI_GetVBFrame(1920, 1080, 3840, MPP_PIXEL_RAW16, &vb), 0);
  IspFpnCalibrateAttr attr{};
  attr.frameNum = 16;
  attr.fpnFrame.frame = vb.info;
  // Before any sensor runs, the calibration is refused as not configured.
  EXPECT_EQ(HI_MPI_ISP_FPNCalibrate(0, &attr), MPP_ERR(MPP_MOD_ISP, MPP_EC_NOT_CONFIG));
  StartSensors();
  EXPECT_EQ(HI_MPI_ISP_FPNCalibrate(0, &attr), 0);
  // The call fills in the frame size: 3840*1080 = 4147200 bytes.
  EXPECT_EQ(attr.fpnFrame.frameSize, 3840u * 1080);
  struct Bad {
    const char* what;
    void (*spoil)(IspFpnCalibrateAttr*);
  } bad[] = {
      {"no frames", [](IspFpnCalibrateAttr* a) { a->frameNum = 0; }},
      {"too many frames", [](IspFpnCalibrateAttr* a) { a->frameNum = 17; }},
      {"YUV frame", [](IspFpnCalibrateAttr* a) { a->fpnFrame.frame.frame.pixelFormat = MPP_PIXEL_YUV_SP420; }},
      {"narrower", [](IspFpnCalibrateAttr* a) { a->fpnFrame.frame.frame.width = 1280; }},
      {"stride short of a row", [](IspFpnCalibrateAttr* a) { a->fpnFrame.frame.frame.stride[0] = 1920; }},
  };
  for (const Bad& b : bad) {
    // Each spoiler changes a copy, so attr stays valid for the next row. The rows show the frame
    // count must be 1 to 16, the format raw, the width the window's, and the stride at least a
    // full row.
    IspFpnCalibrateAttr a = attr;
    b.spoil(&a);
    EXPECT_EQ(HI_MPI_ISP_FPNCalibrate(0, &a), MPP_ERR(MPP_MOD_ISP, MPP_EC_ILLEGAL_PARAM)) << b.what;
  }
  // An all-zero attribute turns the correction off on pipe 0.
  IspFpnAttr off{};
  EXPECT_EQ(HI_MPI_ISP_SetFPNAttr(0, &off), 0);
  EXPECT_FALSE(IspSimQuery(0).fpnEnabled);
  SAMPLE_COMM_VI_ReleaseVBToPool(&vb);
}

// The media layer's exit says which of its two steps failed.
TEST_F(ViFpn, ExitMppReportsTheFailingStep) {
  // Each case fails one of the two exits once. The result is then -1 with that step's line; the
  // case with no failure returns 0 and prints nothing.
  struct Case {
    const char* failCall;
    int32_t result;
    const char* output;
  } cases[] = {
      {nullptr, 0, ""},
      {"HI_MPI_SYS_Exit", -1, "sys exit fail\n"},
      {"HI_MPI_VB_Exit", -1, "vb exit fail\n"},
  };
  for (const Case& c : cases) {
    if (c.failCall) MppInjectFailure(c.failCall, MPP_ERR(MPP_MOD_SYS, MPP_EC_BUSY), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAMPLE_COMM_VI_ExitMpp(), c.result) << (c.failCall ? c.failCall : "none");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    // Failures are cleared after each case so one not yet used cannot reach the next.
    MppClearFailures();
  }
}

}  // namespace
