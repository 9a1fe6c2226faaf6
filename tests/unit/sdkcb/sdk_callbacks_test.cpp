// The camera's SDK callbacks against a parameter block and context of the
// test: what each stores, what it leaves alone and when it marks the block
// for the supervision loop.
#include "net/sdk_callbacks.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/app_context.h"
#include "app/ca_param.h"
#include "net/sdk_link.h"
#include "platform/host/ptz_clock.h"
#include "test_root.h"
#include "test_udp.h"

namespace {

class SdkCallbacksTest : public RootedTest {
 protected:
  void SetUp() override {
    ctx_.pCaParam = &block_;
    ctx_.s32DeviceType = DEVICE_TYPE_QNE;
    ctx_.s32CustomerVariant = kCustomerVariant;
    saved_ = g_pAppContext;
    g_pAppContext = &ctx_;
  }
  void TearDown() override {
    g_pAppContext = saved_;
    timeval tv;
    gettimeofday(&tv, nullptr);
    PtzSetTimeOfDay(&tv);  // back to the host clock
  }
  // Reads and clears the dirty flag in one atomic step, so each check sees only what the callbacks
  // did since the previous call; it returns the pending value, which a later test shows can be
  // kParamDirtyReboot rather than 1.
  int Dirty() { return ctx_.s32ParamDirty.exchange(0); }
  // Bytes 8-11 of the etc block as a little-endian word; the face size sits in bits 9-16 (mask
  // 0xFF << 9) and the other bits belong to other settings.
  uint32_t EtcWord8() { return static_cast<uint32_t>(SdkGetLe32(block_.u8EtcParam + 8)); }

  CaParam block_ = {};
  CAppContext ctx_;
  CAppContext* saved_ = nullptr;
};

TEST_F(SdkCallbacksTest, EncoderModeMapsTheRecordAndMarksOnlyAChange) {
  struct Case {
    int variant;
    int32_t record[9];
    VencParam expected;
  };
  // Each record maps to {mode, record[1], record[2], 96 or 265, record[3], record[5], record[6]};
  // record[4] is not stored. Frame rate, GOP and the last two fields keep only their low byte
  // (0x11E becomes 0x1E), and the bitrate keeps 16 bits (70000 & 0xFFFF). Mode 1 gives 265 in the
  // fourth field, and variant 35 maps it to 6 instead of 2.
  const Case cases[] = {
      {33, {0, 30, 4096, 60, 0, 1, 2, 0, 0}, {1, 30, 4096, 96, 60, 1, 2}},
      {33, {1, 25, 70000, 50, 15, 0, 0, 0, 0}, {2, 25, 70000 & 0xFFFF, 265, 50, 0, 0}},
      {35, {1, 25, 1024, 50, 15, 0, 0, 0, 0}, {6, 25, 1024, 265, 50, 0, 0}},
      {33, {2, 0x11E, 512, 0x132, 14, 0x101, 0x102, 0, 0}, {4, 0x1E, 512, 96, 0x32, 1, 2}},
      {33, {0x103, 60, 8192, 120, 0, 0, 1, 0, 0}, {16, 60, 8192, 96, 120, 0, 1}},
      {33, {4, 60, 8192, 120, 0, 0, 1, 0, 0}, {17, 60, 8192, 96, 120, 0, 1}},
      {33, {5, 30, 16000, 60, 0, 0, 1, 0, 0}, {23, 30, 16000, 96, 60, 0, 1}},
      {33, {9, 30, 16000, 60, 0, 0, 1, 0, 0}, {17, 30, 16000, 96, 60, 0, 1}},
  };
  for (const Case& c : cases) {
    ctx_.s32CustomerVariant = c.variant;
    // Stream 1 is zeroed each round so the first call always differs from the stored values and
    // must mark the channel.
    block_.stVenc[1] = {};
    block_.s32ChnChanged[1] = 0;
    block_.s32ChnEnabled[1] = 0;
    // Clears any dirty value left by the previous case.
    Dirty();
    EXPECT_EQ(0, SDKSetH26xModeCB(1, c.record));
    EXPECT_EQ(0, memcmp(&c.expected, &block_.stVenc[1], sizeof(VencParam))) << c.record[0] << " " << c.variant;
    EXPECT_EQ(1, block_.s32ChnEnabled[1]);
    EXPECT_EQ(1, block_.s32ChnChanged[1]);
    EXPECT_EQ(1, Dirty());
    // The same values again: nothing to apply.
    block_.s32ChnChanged[1] = 0;
    EXPECT_EQ(0, SDKSetH26xModeCB(1, c.record));
    EXPECT_EQ(0, block_.s32ChnChanged[1]);
    EXPECT_EQ(0, Dirty());
  }
  const int32_t record[9] = {};
  // Stream 4 is out of range and rejected with -1.
  EXPECT_EQ(-1, SDKSetH26xModeCB(4, record));
  // Variant 53 leaves stream 3 alone.
  ctx_.s32CustomerVariant = 53;
  // Returns success yet records nothing for stream 3.
  EXPECT_EQ(0, SDKSetH26xModeCB(3, record));
  EXPECT_EQ(0, block_.s32ChnChanged[3]);
}

// Start and stop set the enabled flag and mark the channel only when that flag changes; neither
// touches the dirty flag, as the last check shows.
TEST_F(SdkCallbacksTest, StreamSwitchRequestsAChangeOnlyWhenTheFlagMoves) {
  EXPECT_EQ(0, SDKStartH26xVideoCB(2, 1));
  EXPECT_EQ(1, block_.s32ChnEnabled[2]);
  EXPECT_EQ(1, block_.s32ChnChanged[2]);
  block_.s32ChnChanged[2] = 0;
  SDKStartH26xVideoCB(2, 1);
  EXPECT_EQ(0, block_.s32ChnChanged[2]);
  SDKStopH26xVideoCB(2, 0);
  EXPECT_EQ(0, block_.s32ChnEnabled[2]);
  EXPECT_EQ(1, block_.s32ChnChanged[2]);
  EXPECT_EQ(-1, SDKStopH26xVideoCB(4, 0));
  EXPECT_EQ(0, Dirty());
}

TEST_F(SdkCallbacksTest, AudioModeIsTakenOnlyWhenItDiffers) {
  const int32_t record[7] = {16, 5, 1, 0, 64, 0, 80};
  // The seven words are copied as they are into stAudio when they differ from it.
  SDKSetAudioModeCB(0, record);
  EXPECT_EQ(0, memcmp(record, &block_.stAudio, sizeof record));
  EXPECT_EQ(1, block_.s32AudioChanged);
  EXPECT_EQ(1, Dirty());
  block_.s32AudioChanged = 0;
  SDKSetAudioModeCB(0, record);
  EXPECT_EQ(0, block_.s32AudioChanged);
  EXPECT_EQ(0, Dirty());
  // A pending save-and-reboot stays pending.
  ctx_.s32ParamDirty.store(kParamDirtyReboot);
  // The record differs, so it is stored, but the dirty value stays kParamDirtyReboot instead of
  // dropping to 1.
  const int32_t other[7] = {8};
  SDKSetAudioModeCB(0, other);
  EXPECT_EQ(kParamDirtyReboot, Dirty());
}

// The four bytes are big-endian seconds; the clock is set only when they are more than 60 s away
// from the current time, so 59 s is left alone and 61 s is applied.
TEST_F(SdkCallbacksTest, TimeMoreThanSixtySecondsAwaySetsTheClock) {
  struct Case {
    int offset;
    bool set;
  };
  for (const Case c : {Case{59, false}, Case{-59, false}, Case{61, true}, Case{-61, true}}) {
    timeval host;
    gettimeofday(&host, nullptr);
    // Resyncs the test clock with the host before each case, so every offset is measured from the
    // same time.
    PtzSetTimeOfDay(&host);
    int64_t t = PtzTime() + c.offset;
    uint8_t b[4] = {static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8),
                    static_cast<uint8_t>(t)};
    SDKSetTimeCB(b);
    // Applied: the clock reads t; ignored: it still reads the host time, t - offset. The 1.5 s
    // margin covers a second boundary crossed during the case.
    EXPECT_NEAR(static_cast<double>(c.set ? t : t - c.offset), static_cast<double>(PtzTime()), 1.5) << c.offset;
  }
}

TEST_F(SdkCallbacksTest, EtcBlockKeepsTheCameraOwnFields) {
  struct Case {
    const char* name;
    int type;
    int variant;
    uint32_t keep;  // bits of bytes 8-11 that stay the camera's
  };
  // Device type QNE keeps bits 9-16 and 25-27 of the word; variant 34 keeps bit 31 alone, for
  // example 0xDA5A5A5A from the two fill patterns.
  const Case cases[] = {
      {"type 1: face size and byte 11 bits 1-3", DEVICE_TYPE_QNE, 33, 0xFFu << 9 | 0x7u << 25},
      {"variant 34: byte 11 bit 7", DEVICE_TYPE_JOV, 34, 1u << 31},
      {"others: nothing", DEVICE_TYPE_JOV, 33, 0},
  };
  for (const Case& c : cases) {
    ctx_.s32DeviceType = c.type;
    ctx_.s32CustomerVariant = c.variant;
    // The camera's block is filled with 0xA5 and the input with 0x5A, so each byte shows which
    // side it came from.
    memset(block_.u8EtcParam, 0xA5, ETC_SIZE);
    uint8_t in[ETC_SIZE];
    memset(in, 0x5A, sizeof in);
    // Markers at the first and at byte 247 show that fields outside the kept ones come from the
    // input.
    in[0] = 1;
    in[247] = 2;
    EXPECT_EQ(ETC_SIZE, SDKSetEtcParamsCB(ETC_SIZE, in)) << c.name;
    EXPECT_EQ(1, block_.u8EtcParam[0]) << c.name;
    EXPECT_EQ(2, block_.u8EtcParam[247]) << c.name;
    EXPECT_EQ((0xA5A5A5A5u & c.keep) | (0x5A5A5A5Au & ~c.keep), EtcWord8()) << c.name;
    // The centre offsets are the camera's.
    EXPECT_EQ(0xA5, block_.u8EtcParam[24]) << c.name;
    EXPECT_EQ(0xA5, block_.u8EtcParam[27]) << c.name;
    EXPECT_EQ(1, Dirty()) << c.name;
  }
  uint8_t shortBlock[ETC_SIZE] = {};
  // A block shorter than ETC_SIZE is refused with -1 and nothing is marked.
  EXPECT_EQ(-1, SDKSetEtcParamsCB(ETC_SIZE - 1, shortBlock));
  EXPECT_EQ(0, Dirty());
  uint8_t out[ETC_SIZE];
  // Reading returns the whole stored block, camera-owned fields included.
  EXPECT_EQ(ETC_SIZE, SDKGetEtcParamsCB(out));
  EXPECT_EQ(0, memcmp(out, block_.u8EtcParam, ETC_SIZE));
}

TEST_F(SdkCallbacksTest, FaceSizeOutsideTheRangeOrUnchangedIsIgnored) {
  // Face size 100 in bits 9-16, with other bits set around it, so the test can see that only the
  // face size changes.
  SdkPutLe32(block_.u8EtcParam + 8, static_cast<int32_t>(0x80000101u | 100u << 9));
  struct Case {
    int size;
    int stored;
    int dirty;
  };
  // Accepted sizes run from 0 to 200: 201 and -1 are dropped, 100 equals the stored value and is
  // not marked, and 200 and 0 are stored and marked.
  for (const Case c : {Case{201, 100, 0}, Case{-1, 100, 0}, Case{100, 100, 0}, Case{200, 200, 1}, Case{0, 0, 1}}) {
    SDKSetEtcFaceCB(c.size);
    EXPECT_EQ(c.stored, SDKGetEtcFaceCB()) << c.size;
    EXPECT_EQ(c.dirty, Dirty()) << c.size;
    // The other bits of the word stay.
    EXPECT_EQ(0x80000101u, EtcWord8() & ~(0xFFu << 9)) << c.size;
  }
}

TEST_F(SdkCallbacksTest, ExtendedEtcBlockStoresTheHeadAndTheRecordsWhenWhole) {
  uint8_t data[792];
  for (int i = 0; i < 792; ++i) data[i] = static_cast<uint8_t>(i);
  // Fewer than 72 bytes cannot hold the head and are refused.
  EXPECT_EQ(-1, SDKSetEtcParamsExCB(71, data));
  EXPECT_EQ(100, SDKSetEtcParamsExCB(100, data));
  EXPECT_EQ(0, memcmp(block_.u8ExtHead, data, 72));
  // A 100-byte block stores only the 72-byte head; the first settings byte stays zero.
  EXPECT_EQ(0, block_.u8ExtSettings[0]);
  // A 792-byte block is stored whole and reads back unchanged.
  EXPECT_EQ(792, SDKSetEtcParamsExCB(792, data));
  uint8_t out[792];
  EXPECT_EQ(792, SDKGetEtcParamsExCB(out));
  EXPECT_EQ(0, memcmp(out, data, sizeof out));
}

// The code depends only on the device type, while the name depends on the variant as well for some
// types.
TEST_F(SdkCallbacksTest, ModelByDeviceTypeAndVariant) {
  struct Case {
    int type;
    int variant;
    int code;
    const char* name;
    const char* letters;
  };
  const Case cases[] = {
      {1, 33, 48, "Kestrovan", "L"}, {1, 53, 48, "VXRA-T7", "L"}, {1, 40, 48, "QNE2", "L"},
      {2, 53, 58, "VXRA-S7", "S"},   {2, 33, 58, "PWO2", "S"},    {3, 55, 41, "ZarvikSolo", "M"},
      {3, 33, 41, "Orvelin", "M"},   {4, 33, 44, "R470R", "Mr"},  {5, 33, 36, "K450U3", "G"},
  };
  for (const Case& c : cases) {
    ctx_.s32DeviceType = c.type;
    ctx_.s32CustomerVariant = c.variant;
    SdkModelRecord m = {};
    SDKGetModelCB(&m);
    EXPECT_EQ(c.code, m.s32Code);
    EXPECT_STREQ(c.name, m.szName);
    EXPECT_STREQ(c.letters, m.szLetters);
  }
  int32_t cap[5] = {};
  block_.s32FrameRate = 50;
  // The capability record carries 1 in the first word and the block's frame rate in the fifth.
  SDKGetCapabilityCB(cap);
  EXPECT_EQ(1, cap[0]);
  EXPECT_EQ(50, cap[4]);
}

TEST_F(SdkCallbacksTest, NoticeKind9WithoutTextReportsTheDefaultSerialNumber) {
  uint16_t peerPort;
  // The peer socket plays the SDK host; listen port 0 lets the link bind any free port.
  int peer = LoopbackUdpSocket(&peerPort);
  SdkLinkPorts ports;
  ports.u16Listen = 0;
  ports.u16Peer = peerPort;
  SDKLinkSetPorts(ports);
  ASSERT_GE(SDKControlProtocal::Instance()->Bind(), 0);
  uint8_t record[1024] = {};
  // The kind is the first little-endian word; the text after it stays empty here.
  SdkPutLe32(record, 9);
  SDKNotifyCB(record);
  pollfd p = {peer, POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 3000));
  uint8_t d[2000];
  // The report is 1032 bytes: byte 0 is 178, the word at 4 holds the text length 7, and the text
  // starts at 8.
  ASSERT_EQ(1032, recv(peer, d, sizeof d, 0));
  EXPECT_EQ(178, d[0]);
  EXPECT_EQ(7, SdkGetLe32(d + 4));
  EXPECT_STREQ("0000001", reinterpret_cast<char*>(d + 8));
  EXPECT_NE(std::string::npos, root_.Read("/mnt/app/http_dev_param").find("KV2-0000001"));
  // A text is the suffix, without a report.
  memcpy(record + 4, "42", 3);
  SDKNotifyCB(record);
  EXPECT_NE(std::string::npos, root_.Read("/mnt/app/http_dev_param").find("KV2-42"));
  EXPECT_EQ(0, poll(&p, 1, 200));
  // Kind 2: the network settings record.
  SdkPutLe32(record, 2);
  // Kind 2 copies 28 bytes from offset 4 into stNetSetting.
  for (int i = 0; i < 28; ++i) record[4 + i] = static_cast<uint8_t>(i + 1);
  SDKNotifyCB(record);
  EXPECT_EQ(0, memcmp(&ctx_.stNetSetting, record + 4, 28));
  // Clears the link state before the peer socket closes.
  SDKLinkReset();
  close(peer);
}

// Only the first 204 bytes are taken; the host name is read from offset 40, and the same bytes are
// written to the settings file and returned by the getter.
TEST_F(SdkCallbacksTest, NdiNamesAreKeptAndWrittenOnlyWhenNew) {
  uint8_t data[300] = {};
  snprintf(reinterpret_cast<char*>(data), 40, "Studio");
  snprintf(reinterpret_cast<char*>(data) + 40, 40, "Cam 7");
  data[250] = 0x77;  // beyond the 204 bytes taken
  SDKSetNdiParamCB(data, sizeof data);
  EXPECT_STREQ("Cam 7", ctx_.stNdiSetting.szHostName);
  std::string file = root_.Read("/mnt/app/ndi_settingparam_file");
  ASSERT_EQ(204u, file.size());
  EXPECT_EQ(0, memcmp(file.data(), data, 204));
  uint8_t out[204] = {};
  SDKGetNdiParamCB(out, 0);
  EXPECT_EQ(0, memcmp(out, data, 204));
}

}  // namespace
