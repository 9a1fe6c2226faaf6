// GC2033 driver: frame rate, gains, exposure, register set and the start-up
// register list as the ISP drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media/media_fixture.h"
#include "media/media_isp.h"
#include "media/media_vi.h"
#include "media/sensor_gc2033.h"

using testing::HasSubstr;

namespace {

// Each case starts with the driver's I2C closed and pipe 1's state rebuilt by gc2033_global_init,
// so register values and frame lengths left by an earlier case do not carry over; teardown closes
// the bus again before the platform is reset.
class Gc2033 : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    gc2033_i2c_exit(1);
    gc2033_global_init(1);
  }
  void TearDown() override {
    gc2033_i2c_exit(1);
    MediaTest::TearDown();
  }
  // Reads entry i of pipe 1's first register set. The cases below use entries 0-1 for exposure,
  // 2-4 for gain and 5-6 for the blanking high and low bytes.
  static uint32_t Entry(int i) { return g_astGc2033[1].regsInfo[0].i2cData[i].data; }
  // The register writes the I2C stand-in journalled, as "page:reg=value".
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const std::string& line : Journal("i2c-2")) {
      unsigned slave, page, reg, val;
      // Lines that do not yield all four fields are skipped. The slave address is parsed but left
      // out, so page 3, register 0x11 and value 0x2b become "3:11=2b".
      if (sscanf(line.c_str(), "write slave=%x page=%u reg=%x val=%x", &slave, &page, &reg, &val) == 4) {
        char buf[32];
        snprintf(buf, sizeof buf, "%u:%02x=%02x", page, reg, val);
        out.push_back(buf);
      }
    }
    return out;
  }
};

// Accepted rates follow fixed relations: maxIntTime is lines - 4, linesPer500ms is lines * fps / 2
// (1124 * 30 / 2 = 16860), and the blanking pair holds lines - 1104 split into bytes (1348 - 1104
// = 244 = 0x00f4, 3372 - 1104 = 2268 = 0x08dc). Out-of-range, zero, negative and NaN rates are
// each refused.
TEST_F(Gc2033, FrameRateSetsFrameLengthBlankingAndAeLimits) {
  const struct {
    float fps;
    bool ok;
    uint32_t lines, vbHigh, vbLow, maxInt, per500ms;
  } cases[] = {
      {30, true, 1124, 0x00, 0x14, 1120, 16860},
      {25, true, 1348, 0x00, 0xf4, 1344, 16850},
      {10, true, 3372, 0x08, 0xdc, 3368, 16860},
      {8.2f, false, 0, 0, 0, 0, 0},
      {31, false, 0, 0, 0, 0, 0},
      {0, false, 0, 0, 0, 0, 0},
      {-5, false, 0, 0, 0, 0, 0},
      {NAN, false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    // Re-initialising per case makes every refusal compare against the start-up state rather than
    // the previous case's accepted rate.
    gc2033_global_init(1);
    AeSensorDefault def{};
    // A sentinel that a refused rate must leave in place.
    def.maxIntTime = 777;
    testing::internal::CaptureStdout();
    cmos_fps_set(1, c.fps, &def);
    std::string out = testing::internal::GetCapturedStdout();
    if (c.ok) {
      EXPECT_EQ(g_astGc2033[1].fullLinesStd, c.lines);
      EXPECT_EQ(g_astGc2033[1].fullLines[0], c.lines);
      EXPECT_EQ(def.fullLines, c.lines);
      EXPECT_EQ(def.maxIntTime, c.maxInt);
      EXPECT_EQ(def.linesPer500ms, c.per500ms);
      EXPECT_EQ(Entry(5), c.vbHigh);
      EXPECT_EQ(Entry(6), c.vbLow);
      EXPECT_THAT(out, HasSubstr("kvell_now >>>>>>>>>>>>> <cmos_fps_set>"));
    } else {
      EXPECT_THAT(out, HasSubstr("Not support Fps"));
      // 1124 is the frame length that global init leaves, the same as the 30 fps row.
      EXPECT_EQ(g_astGc2033[1].fullLinesStd, 1124u);  // nothing changed
      EXPECT_EQ(def.maxIntTime, 777u);
      EXPECT_EQ(Entry(5), 0u);
      EXPECT_EQ(Entry(6), 0u);
    }
  }
}

// Unlike cmos_fps_set, the slow path leaves two lines of margin (2000 gives 1998), and a request
// beyond 4095 lines is clamped to 4095, the same value cmos_get_ae_default reports as
// fullLinesMax.
TEST_F(Gc2033, SlowFrameRateProgramsTheLongerFrame) {
  AeSensorDefault def{};
  cmos_slow_fps_set(1, 2000, &def);
  EXPECT_EQ(g_astGc2033[1].fullLines[0], 2000u);
  EXPECT_EQ(def.maxIntTime, 1998u);
  EXPECT_EQ(Entry(5), 0x03u);  // 2000 - 1104 = 896
  // 896 is 0x0380, so the low blanking byte is 0x80.
  EXPECT_EQ(Entry(6), 0x80u);
  cmos_slow_fps_set(1, 9000, &def);
  EXPECT_EQ(g_astGc2033[1].fullLines[0], 4095u);
  EXPECT_EQ(def.maxIntTime, 4093u);
}

// Analog examples: 3000 is lowered to 2867 at index 3, 16383 to 11469 at index 7, and anything at
// or above 16384 gives 16384 at index 10, while 1024 and below give 1024 at index 0. Digital
// examples: 1024 is code 64, 1100 is lowered to 1070 at code 65, and 16229 is the top at code 128,
// so 65536 is clamped there.
TEST(Gc2033Gain, AnalogAndDigitalLookups) {
  const struct {
    uint32_t in, gain, index;
  } again[] = {{3000, 2867, 3}, {20000, 16384, 10}, {16384, 16384, 10}, {16383, 11469, 7}, {1024, 1024, 0},
               {500, 1024, 0}};
  for (const auto& c : again) {
    uint32_t g = c.in, idx = 99;
    cmos_again_lookup(1, &g, &idx);
    EXPECT_EQ(g, c.gain) << c.in;
    EXPECT_EQ(idx, c.index) << c.in;
  }
  const struct {
    uint32_t in, gain, code;
  } dgain[] = {{1024, 1024, 64}, {16228, 15552, 127}, {16229, 16229, 128}, {1100, 1070, 65}, {65536, 16229, 128}};
  for (const auto& c : dgain) {
    uint32_t g = c.in, code = 0;
    cmos_dgain_lookup(1, &g, &code);
    EXPECT_EQ(g, c.gain) << c.in;
    EXPECT_EQ(code, c.code) << c.in;
  }
  // A null in either argument prints the message once per call and writes nothing through the
  // other pointer, so g keeps 5 after both calls.
  testing::internal::CaptureStdout();
  uint32_t g = 5;
  cmos_again_lookup(1, &g, nullptr);
  cmos_dgain_lookup(1, nullptr, &g);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("null pointer when get ae sensor gain info  value!\n") +
                "null pointer when get ae sensor gain info  value!\n");
  EXPECT_EQ(g, 5u);
}

// Register 0x21 on page 0 takes 0x2c for the high range (index 10) and 0x28 for the low range
// (indexes 3 and 7). A repeat at the same range must not write. Measuring starts after the first
// call, so whatever that call wrote is not counted.
TEST_F(Gc2033, GainUpdateSwitchesTheRangeRegisterOnlyOnAChange) {
  ASSERT_EQ(gc2033_i2c_init(1), 0);
  cmos_gain_update(1, 3, 64);  // the range byte is driver-wide: start from the low range
  size_t before = Writes().size();
  cmos_gain_update(1, 10, 70);  // high range
  cmos_gain_update(1, 10, 71);  // already high: no write
  cmos_gain_update(1, 7, 64);   // back to low
  std::vector<std::string> writes = Writes();
  EXPECT_EQ(std::vector<std::string>(writes.begin() + before, writes.end()),
            (std::vector<std::string>{"0:21=2c", "0:21=28"}));
  // The analog index goes to entry 2 unchanged, and the digital code 64 is split across entries 3
  // and 4.
  EXPECT_EQ(Entry(2), 7u);
  EXPECT_EQ(Entry(3), 1u);     // 64 >> 6
  EXPECT_EQ(Entry(4), 0x00u);  // (64 << 2) & 0xff
}

// Requests below two lines are raised to 2. Larger values are split into bytes: 1000 = 0x03e8 and
// 1122 = 0x0462.
TEST_F(Gc2033, ExposureUpdateProgramsAtLeastTwoLines) {
  const struct {
    uint32_t in, high, low;
  } cases[] = {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {1000, 0x03, 0xe8}, {1122, 0x04, 0x62}};
  for (const auto& c : cases) {
    cmos_exposure_update(1, c.in);
    EXPECT_EQ(Entry(0), c.high) << c.in;
    EXPECT_EQ(Entry(1), c.low) << c.in;
  }
}

// A result of 0 means a mode switch is needed. That happens only while init is 0 and the mode is
// supported. A repeat of the current mode, an unsupported size or rate, and a null pointer all
// give -1, and unsupported modes also print the values they were given.
TEST_F(Gc2033, ImageModeAnswersWhetherASwitchIsNeeded) {
  IspSensorImageMode m{1920, 1080, 30, 0};
  EXPECT_EQ(cmos_set_image_mode(1, &m), 0);  // not initialised yet: takes mode 1
  g_astGc2033[1].init = 1;
  EXPECT_EQ(cmos_set_image_mode(1, &m), -1);  // already in mode 1
  m.height = 1088;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cmos_set_image_mode(1, &m), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Not support! Width:1920, Height:1088"));
  m.height = 1080;
  m.fps = 60;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cmos_set_image_mode(1, &m), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Fps:60"));
  EXPECT_EQ(cmos_set_image_mode(1, nullptr), -1);
}

// The first fetch fills seven entries for I2C device 2 at address 0x6e, all flagged for update.
// The two exposure entries take effect with no frame delay and the rest one frame later. On later
// fetches, made with config set to 1, only entries whose value changed since the last fetch are
// flagged.
TEST_F(Gc2033, RegisterSetFlagsOnlyChangedEntries) {
  IspSnsRegsInfo info{};
  ASSERT_EQ(cmos_get_sns_reg_info(1, &info), 0);  // first fetch builds the set
  EXPECT_EQ(info.regNum, 7u);
  EXPECT_EQ(info.i2cDev, 2);
  EXPECT_EQ(info.delayMax, 2);
  const uint32_t regs[7] = {0x03, 0x04, 0xb6, 0xb1, 0xb2, 0x07, 0x08};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(info.i2cData[i].regAddr, regs[i]);
    EXPECT_EQ(info.i2cData[i].update, 1);
    EXPECT_EQ(info.i2cData[i].delayFrames, i < 2 ? 0 : 1);
    EXPECT_EQ(info.i2cData[i].devAddr, 0x6e);
  }
  info.config = 1;
  ASSERT_EQ(cmos_get_sns_reg_info(1, &info), 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(info.i2cData[i].update, 0) << i;
  cmos_exposure_update(1, 1000);
  info.config = 1;
  ASSERT_EQ(cmos_get_sns_reg_info(1, &info), 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(info.i2cData[i].update, i < 2 ? 1 : 0) << i;
  EXPECT_EQ(cmos_get_sns_reg_info(1, nullptr), -1);
}

// The gamma curve must rise monotonically from 0 to 4095 at node 256. The init attributes passed
// to gc2033_set_init reappear in the AWB defaults: the fifth value, 400, as initBgain and the
// sixth, 11, as sampleRgain.
TEST_F(Gc2033, DefaultsForTheIspAeAndAwb) {
  IspCmosDefault def;
  ASSERT_EQ(cmos_get_isp_default(1, &def), 0);
  EXPECT_EQ(def.sensorId, 2033);
  EXPECT_EQ(def.scalars[0], 0xD0000u);
  EXPECT_EQ(def.scalars[10], 0x8000u);
  EXPECT_EQ(def.tuning.gamma.valid, 1u);
  EXPECT_EQ(def.tuning.gamma.table[0], 0);
  EXPECT_EQ(def.tuning.gamma.table[256], 4095);
  for (int i = 1; i < ISP_GAMMA_NODES; ++i) EXPECT_GE(def.tuning.gamma.table[i], def.tuning.gamma.table[i - 1]);
  IspCmosBlackLevel black;
  ASSERT_EQ(cmos_get_isp_black_level(1, &black), 0);
  EXPECT_EQ(black.blackLevel[3], 7);
  AeSensorDefault ae{};
  ASSERT_EQ(cmos_get_ae_default(1, &ae), 0);
  EXPECT_EQ(ae.maxIntTime, 1122u);
  EXPECT_EQ(ae.fullLinesMax, 4095u);
  EXPECT_EQ(ae.maxAgain, 102400u);
  IspInitAttr init{100, 200, 300, 256, 400, 11, 12};
  ASSERT_EQ(gc2033_set_init(1, &init), 0);
  AwbSensorDefault awb;
  ASSERT_EQ(cmos_get_awb_default(1, &awb), 0);
  EXPECT_EQ(awb.wbRefTemp, 4682);
  EXPECT_EQ(awb.ccm.highCcm[1], 0x8100);  // -256, sign in bit 15
  EXPECT_EQ(awb.initBgain, 400);
  EXPECT_EQ(awb.sampleRgain, 11);
  EXPECT_EQ(awb.awbRunInterval, 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cmos_get_awb_default(1, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "null pointer when get awb default value!\n");
}

// Once gc2033_exit has closed the bus, a write prints "return", gives -1 and adds nothing to the
// I2C journal.
TEST_F(Gc2033, WriteWithoutAnOpenBusReportsFailure) {
  ASSERT_EQ(gc2033_i2c_init(1), 0);
  ASSERT_EQ(gc2033_write_register(1, 0x03, 0x01), 0);
  gc2033_exit(1);
  size_t before = Writes().size();
  testing::internal::CaptureStdout();
  EXPECT_EQ(gc2033_write_register(1, 0x03, 0x02), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "return\n");
  EXPECT_EQ(Writes().size(), before);
}

// The 125 start-up writes run from "0:f2=00" to "3:fe=00". Among them, the pairs 95/96 and 97/98
// carry 0x0438 = 1080 and 0x0780 = 1920, and "0:21=2c" is the same high-range byte the gain update
// uses.
TEST_F(Gc2033, IspInitWritesTheRegisterListAndTheRunLoopTheFrameRate) {
  g_s32CurViPipe = 1;
  // Halving 50 gives 25 fps, so the frame length becomes 1348, the 25 fps row of the frame-rate
  // table.
  g_u32SensorFps = 50;  // pipe 1 runs at half: 25 frames per second
  ASSERT_EQ(SAMPLE_COMM_ISP_Sensor_Regiter_callback(1, 1), 0);
  ASSERT_EQ(SAMPLE_COMM_ISP_Init(1, 0, 0, 1), 0);
  std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 125u);
  EXPECT_EQ(writes.front(), "0:f2=00");
  EXPECT_EQ(writes.back(), "3:fe=00");  // back to page 0, written while on page 3
  auto has = [&writes](const char* w) { return std::find(writes.begin(), writes.end(), w) != writes.end(); };
  for (const char* w : {"0:95=04", "0:96=38", "0:97=07", "0:98=80", "0:21=2c", "3:11=2b", "3:12=60", "3:13=09",
                        "2:81=05", "0:03=03", "0:04=f6"}) {
    EXPECT_TRUE(has(w)) << w;
  }
  EXPECT_EQ(g_astGc2033[1].init, 1);
  EXPECT_EQ(g_astGc2033[1].fullLinesStd, 1348u);

  ASSERT_EQ(SAMPLE_COMM_ISP_Run(1), 0);
  // The run loop writes the synchronised set: the 25 fps blanking among it.
  EXPECT_TRUE(WaitFor([&] {
    std::vector<std::string> w = Writes();
    // The search starts after the 125 start-up writes, so only the run loop can supply 0xf4, the
    // low blanking byte for 1348 lines.
    return std::find(w.begin() + 125, w.end(), "0:08=f4") != w.end();
  }));
  // The loop is stopped and the rate and pipe globals restored, because other cases assume 30 fps
  // on pipe 0.
  SAMPLE_COMM_ISP_StopAll();
  g_u32SensorFps = 30;
  g_s32CurViPipe = 0;
}

}  // namespace
