// UVC camera controls: the answer of every control row (idle and while the
// stream runs, from the ISP and VI stand-ins and a scripted camera), and the
// effects of SET_CUR data: the VISCA frames the camera gets, the ISP
// exposure writes and the vendor mailbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcu/mcu_fixture.h"
#include "platform/isp/isp_api.h"
#include "platform/isp/isp_sim.h"
#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/mpp_vi.h"
#include "uvc/gadget_app.h"
#include "uvc/uvc_controls.h"

namespace {

using ByteList = std::vector<uint8_t>;

// The prepared response of the device: 32 zero bytes.
const ByteList kNoAnswer(32, 0);

// Encodes each value as four little-endian bytes, low byte first, so 100 becomes 64 00 00 00 and
// -1 becomes FF FF FF FF.
ByteList Le32s(std::initializer_list<int32_t> values) {
  ByteList out;
  for (int32_t v : values) {
    // The cast to uint32_t comes before the shift, so a negative value yields its two's-complement
    // bytes.
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
  }
  return out;
}

// Runs every control request through uvc_on_control_request and every SET_CUR payload through
// uvc_on_control_data, with fresh ISP and MPP state each time.
class UvcControlsTest : public McuTest {
 protected:
  void SetUp() override {
    McuTest::SetUp();
    link->s32InquiryLimitMs = 40;
    IspSimReset();
    MppClearFailures();
    // Every CSC value is 50, which is why the live processing-unit rows, such as selector 3 while
    // streaming, answer {50, 0}.
    ViCscAttr csc{0, 50, 50, 50, 50};
    HI_MPI_VI_SetCSCAttr(0, &csc);
    // The vendor mailbox is shared across tests, so it is cleared here; otherwise a command left
    // by an earlier test would break the checks that expect 0.
    uvc_xu_cmd = 0;
    uvc_xu_track_mode = 0;
    uvc_xu_track_state = 0;
    // The camera answers the position inquiries.
    answer = [this](int, const std::string& frame) {
      // The zoom reply's nibbles 1 2 3 4 give 0x1234, which is the live zoom answer {0x34, 0x12}.
      if (frame == "81 09 04 47 FF") Feed("90 50 01 02 03 04 FF");
      // The pan nibbles 0 0 9 0 give 0x0090 = 144, and 144 × 250 = 36000; the tilt nibbles F F 7 0
      // give 0xFF70 = -144, which is -36000.
      if (frame == "81 09 06 12 FF") Feed("90 50 00 00 09 00 0F 0F 07 00 FF");
    };
  }
  // Failures and ISP state are cleared here too, so an injected failure cannot carry into the next
  // test.
  void TearDown() override {
    MppClearFailures();
    IspSimReset();
    McuTest::TearDown();
  }

  // Presets length 32 so that a handler which does not touch the response yields kNoAnswer. A
  // length outside the data buffer yields an empty list, which matches no row.
  static ByteList Ask(int streaming, uint8_t entity, uint8_t selector, uint8_t request) {
    uvc_request_data resp{};
    resp.length = 32;
    uvc_on_control_request(streaming, entity, selector, request, &resp);
    if (resp.length < 0 || resp.length > static_cast<int>(sizeof resp.data)) return {};
    return ByteList(resp.data, resp.data + resp.length);
  }
  // Length is the byte count, so an empty list sends a zero-length SET_CUR.
  static void Data(int streaming, uint8_t entity, uint8_t selector, const ByteList& bytes) {
    uvc_request_data data{};
    data.length = static_cast<int32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.data);
    uvc_on_control_data(streaming, entity, selector, &data);
  }
};

// Each row pairs an entity, selector and request with the streaming flag; comparing Hex strings
// makes any mismatch readable byte by byte.
TEST_F(UvcControlsTest, AnswerTable) {
  struct {
    uint8_t entity, selector, request;
    int streaming;
    ByteList want;
  } cases[] = {
      // Camera terminal, idle values.
      {2, 2, UVC_GET_CUR, 0, {2}},
      {2, 2, UVC_GET_MIN, 0, kNoAnswer},
      {2, 2, UVC_GET_RES, 0, {6}},
      {2, 2, UVC_GET_DEF, 0, {2}},
      {2, 2, UVC_SET_CUR, 0, {0}},
      {2, 4, UVC_GET_CUR, 0, Le32s({0})},
      {2, 4, UVC_GET_MIN, 0, Le32s({10})},
      {2, 4, UVC_GET_MAX, 0, Le32s({2000})},
      {2, 4, UVC_GET_DEF, 0, Le32s({100})},
      {2, 4, UVC_GET_LEN, 0, {4, 0}},
      {2, 11, UVC_GET_CUR, 0, {0, 0}},
      {2, 11, UVC_GET_MAX, 0, {0x00, 0x40}},
      {2, 11, UVC_GET_INFO, 0, {3}},
      {2, 12, UVC_GET_MAX, 0, {0, 0, 7}},
      {2, 12, UVC_GET_RES, 0, {0, 0, 1}},
      {2, 12, UVC_GET_DEF, 0, {0, 0, 1}},
      {2, 12, UVC_GET_LEN, 0, {3, 0}},
      {2, 13, UVC_GET_CUR, 0, Le32s({0, 0})},
      {2, 13, UVC_GET_MIN, 0, Le32s({-612000, -108000})},
      {2, 13, UVC_GET_MAX, 0, Le32s({612000, 324000})},
      {2, 13, UVC_SET_CUR, 0, ByteList(8, 0)},
      {2, 14, UVC_GET_MAX, 0, {0, 36, 0, 36}},
      {2, 14, UVC_GET_RES, 0, {0, 1, 0, 1}},
      {2, 3, UVC_GET_CUR, 0, kNoAnswer},
      {2, 5, UVC_GET_INFO, 0, kNoAnswer},
      // Selectors without a row: the default answers.
      {2, 1, UVC_GET_CUR, 0, {3}},
      {2, 20, UVC_GET_MIN, 0, Le32s({0})},
      {2, 20, UVC_GET_LEN, 0, {4, 0}},
      {2, 20, UVC_SET_CUR, 0, {3}},
      {17, 3, UVC_GET_CUR, 0, {3}},
      // Live camera-terminal values while streaming.
      {2, 2, UVC_GET_CUR, 1, {2}},
      {2, 4, UVC_GET_CUR, 1, Le32s({100})},  // 10000 us
      {2, 11, UVC_GET_CUR, 1, {0x34, 0x12}},
      {2, 13, UVC_GET_CUR, 1, Le32s({36000, -36000})},
      // Processing unit.
      {5, 2, UVC_GET_CUR, 0, {50, 0}},
      {5, 2, UVC_GET_MAX, 0, {100, 0}},
      {5, 2, UVC_GET_DEF, 0, kNoAnswer},
      {5, 2, UVC_GET_RES, 0, kNoAnswer},
      {5, 2, UVC_SET_CUR, 0, {0, 0}},
      {5, 3, UVC_GET_CUR, 1, {50, 0}},
      {5, 5, UVC_GET_CUR, 0, {0}},
      {5, 5, UVC_GET_CUR, 1, {1}},
      {5, 5, UVC_GET_DEF, 0, {1}},
      {5, 5, UVC_GET_LEN, 0, kNoAnswer},
      {5, 10, UVC_GET_CUR, 0, {0, 0}},
      {5, 10, UVC_GET_CUR, 1, {0x88, 0x13}},
      {5, 10, UVC_GET_MIN, 0, {0xDC, 0x05}},
      {5, 10, UVC_GET_MAX, 0, {0x98, 0x3A}},
      {5, 11, UVC_GET_CUR, 0, {1}},
      {5, 11, UVC_GET_CUR, 1, {1}},
      {5, 12, UVC_GET_CUR, 1, kNoAnswer},
      {5, 13, UVC_GET_INFO, 1, kNoAnswer},
      // Extension units.
      {10, 9, UVC_GET_CUR, 0, kNoAnswer},
      {10, 9, UVC_GET_LEN, 0, {4, 0}},
      {10, 9, UVC_GET_INFO, 0, {3}},
      {10, 9, UVC_SET_CUR, 0, {0, 0, 0, 0}},
      {10, 9, UVC_GET_MIN, 0, kNoAnswer},
      {17, 6, UVC_GET_LEN, 0, {4, 0}},
      {17, 6, UVC_GET_DEF, 0, kNoAnswer},
      {18, 1, UVC_GET_INFO, 0, {1}},
      {18, 2, UVC_GET_INFO, 0, {3}},
      {18, 2, UVC_GET_LEN, 0, {1, 0}},
      {18, 3, UVC_GET_CUR, 0, {255}},
      {18, 4, UVC_GET_CUR, 0, {0}},
      {18, 4, UVC_GET_INFO, 0, {2}},
      {18, 5, UVC_GET_MAX, 0, kNoAnswer},
      // Request codes outside UVC's: no row answers them; the default answer does.
      {2, 11, 0x78, 1, kNoAnswer},
      {5, 2, 0x91, 1, kNoAnswer},
      {2, 1, 0x78, 0, {3}},
      // Entities without controls.
      {7, 1, UVC_GET_CUR, 1, kNoAnswer},
      {0, 2, UVC_GET_CUR, 0, kNoAnswer},
  };
  // The failure message names the row, because a table test would otherwise only report the loop
  // line.
  for (auto& c : cases) {
    EXPECT_EQ(Hex(c.want), Hex(Ask(c.streaming, c.entity, c.selector, c.request)))
        << "entity " << int(c.entity) << " selector " << int(c.selector) << " request " << std::hex
        << int(c.request) << " streaming " << c.streaming;
  }
}

// While idle, zoom and pan/tilt GET_CUR are answered from the table without sending a VISCA
// inquiry. While streaming, zoom sends exactly the inquiry frame.
TEST_F(UvcControlsTest, IdleZoomAndPanTiltDoNotAskTheCamera) {
  Ask(0, 2, 11, UVC_GET_CUR);
  Ask(0, 2, 13, UVC_GET_CUR);
  EXPECT_TRUE(Frames().empty());
  Ask(1, 2, 11, UVC_GET_CUR);
  EXPECT_EQ(std::vector<std::string>{"81 09 04 47 FF"}, Frames());
}

// The exposure time reads back in 100 µs units: 33300 µs gives 333. By the UVC power-line codes,
// 60 Hz anti-flicker gives 2, and manual white balance turns auto white balance off (0).
TEST_F(UvcControlsTest, LiveValuesFollowThePlatform) {
  IspExposureAttr e{};
  HI_MPI_ISP_GetExposureAttr(0, &e);
  e.opType = ISP_OP_TYPE_MANUAL;
  e.expTime = 33300;
  e.antiFlickerFreq = 60;
  HI_MPI_ISP_SetExposureAttr(0, &e);
  IspWbAttr wb{};
  wb.opType = ISP_OP_TYPE_MANUAL;
  HI_MPI_ISP_SetWBAttr(0, &wb);
  ViCscAttr csc{0, 73, 40, 20, 90};
  HI_MPI_VI_SetCSCAttr(0, &csc);
  EXPECT_EQ(Hex({4}), Hex(Ask(1, 2, 2, UVC_GET_CUR)));
  EXPECT_EQ(Hex(Le32s({333})), Hex(Ask(1, 2, 4, UVC_GET_CUR)));
  EXPECT_EQ(Hex({2}), Hex(Ask(1, 5, 5, UVC_GET_CUR)));
  EXPECT_EQ(Hex({0}), Hex(Ask(1, 5, 11, UVC_GET_CUR)));
  // The four CSC values come back as two-byte answers for selectors 2, 3, 6 and 7, in that order.
  EXPECT_EQ(Hex({73, 0}), Hex(Ask(1, 5, 2, UVC_GET_CUR)));
  EXPECT_EQ(Hex({40, 0}), Hex(Ask(1, 5, 3, UVC_GET_CUR)));
  EXPECT_EQ(Hex({20, 0}), Hex(Ask(1, 5, 6, UVC_GET_CUR)));
  EXPECT_EQ(Hex({90, 0}), Hex(Ask(1, 5, 7, UVC_GET_CUR)));
  // Idle: the table's values, whatever the platform holds.
  EXPECT_EQ(Hex({2}), Hex(Ask(0, 2, 2, UVC_GET_CUR)));
  // While idle, the answer is 50 even though the platform now holds 73.
  EXPECT_EQ(Hex({50, 0}), Hex(Ask(0, 5, 2, UVC_GET_CUR)));
  // A failed read answers from the zeroed record.
  MppInjectFailure("HI_MPI_VI_GetCSCAttr", 0xA0108006);
  EXPECT_EQ(Hex({0, 0}), Hex(Ask(1, 5, 2, UVC_GET_CUR)));
}

// Each row sends data while streaming and expects at most one frame. Relative zoom {1, 0, 5} packs
// direction 2 and speed 5 into 0x25. Pan/tilt speed 36 is capped at 0x18 for pan and 0x14 for
// tilt. Zoom 0xFFFF is held at the GET_MAX value 0x4000. Clamped positions divide by 250: 612000
// gives 2448 = 0x0990, and -108000 gives -432 = 0xFE50.
TEST_F(UvcControlsTest, CameraTerminalDataBecomesViscaFrames) {
  struct {
    uint8_t selector;
    ByteList data;
    const char* frame;  // null: nothing sent
  } cases[] = {
      {12, {1, 0, 5}, "81 01 04 07 25 FF"},
      {12, {0xFF, 0, 3}, "81 01 04 07 33 FF"},
      {12, {0, 0, 5}, "81 01 04 07 00 FF"},
      {12, {1, 0}, nullptr},  // short
      {14, {0xFF, 10, 0, 0}, "81 01 06 01 0A 00 01 03 FF"},
      {14, {1, 36, 1, 36}, "81 01 06 01 18 14 02 01 FF"},
      {14, {1, 2, 3}, nullptr},
      {13, Le32s({36000, -36000}), "81 01 06 02 18 14 00 00 09 00 0F 0F 07 00 FF"},
      {13, Le32s({-249, 249}), "81 01 06 02 18 14 00 00 00 00 00 00 00 00 FF"},  // truncates toward zero
      // Beyond GET_MIN..GET_MAX: clamped to +-612000 and -108000 (2448, -432).
      {13, Le32s({700000, -200000}), "81 01 06 02 18 14 00 09 09 00 0F 0E 05 00 FF"},
      {13, Le32s({-2000000000, 2000000000}), "81 01 06 02 18 14 0F 06 07 00 00 05 01 00 FF"},
      {13, Le32s({36000}), nullptr},
      {11, {0x34, 0x12}, "81 01 04 47 01 02 03 04 FF"},
      {11, {0xFF, 0xFF}, "81 01 04 47 04 00 00 00 FF"},
      {11, {0x34}, nullptr},
      {1, {1}, nullptr},
      {3, {1}, nullptr},
  };
  // Clearing sent for each row keeps frames from an earlier row from being counted against this
  // one.
  for (auto& c : cases) {
    sent.clear();
    Data(1, 2, c.selector, c.data);
    if (c.frame == nullptr) {
      EXPECT_TRUE(Frames().empty()) << int(c.selector) << " " << Hex(c.data);
    } else {
      ASSERT_EQ(1u, Frames().size()) << c.frame;
      EXPECT_EQ(c.frame, Frames()[0]);
    }
  }
}

TEST_F(UvcControlsTest, ExposureWritesOnlyWhileStreaming) {
  // Counts trace lines that begin with the call's name; rfind at position 0 is a prefix test.
  auto sets = [] {
    int n = 0;
    for (const std::string& l : MppTraceLines()) n += l.rfind("HI_MPI_ISP_SetExposureAttr", 0) == 0;
    return n;
  };
  MppTraceClear();
  Data(0, 2, 2, {4});
  Data(0, 2, 4, Le32s({200}));
  EXPECT_EQ(0, sets());
  // While streaming, each SET_CUR causes one exposure write; while idle, none.
  Data(1, 2, 2, {4});
  Data(1, 2, 4, Le32s({200}));
  EXPECT_EQ(2, sets());
  IspExposureAttr e{};
  HI_MPI_ISP_GetExposureAttr(0, &e);
  EXPECT_EQ(ISP_OP_TYPE_MANUAL, e.opType);
  EXPECT_EQ(ISP_OP_TYPE_MANUAL, e.expTimeOpType);
  // 200 units × 100 µs gives 20000 µs.
  EXPECT_EQ(20000u, e.expTime);
  Data(1, 2, 2, {2});
  HI_MPI_ISP_GetExposureAttr(0, &e);
  EXPECT_EQ(ISP_OP_TYPE_AUTO, e.opType);
  // A time whose microseconds pass 32 bits is held at the largest, not wrapped.
  Data(1, 2, 4, Le32s({-1}));
  HI_MPI_ISP_GetExposureAttr(0, &e);
  EXPECT_EQ(UINT32_MAX, e.expTime);

  struct {
    uint8_t selector;
    ByteList data;
    const char* message;
  } failures[] = {
      {2, {4}, "\33[;31mset exposure auto mode failed 0xa0118003\n\33[0m\n"},
      {4, Le32s({200}), "\33[;31mset absolute time failed 0xa0118003\n\33[0m\n"},
  };
  // With the exposure write forced to fail, each selector prints its own red line carrying the
  // error code in hex.
  MppInjectFailure("HI_MPI_ISP_SetExposureAttr", static_cast<int32_t>(0xA0118003));
  for (auto& f : failures) {
    testing::internal::CaptureStderr();
    Data(1, 2, f.selector, f.data);
    EXPECT_EQ(f.message, testing::internal::GetCapturedStderr());
  }
}

// Processing-unit data and unit 17 data print nothing, send no frame, make no Set call and post no
// mailbox command.
TEST_F(UvcControlsTest, ProcessingUnitAndVendorUnitDataChangeNothing) {
  MppTraceClear();
  testing::internal::CaptureStderr();
  for (uint8_t selector : {2, 3, 5, 6, 7, 10, 11}) Data(1, 5, selector, {10, 0});
  Data(1, 17, 1, {1, 2, 3, 4});
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(Frames().empty());
  for (const std::string& l : MppTraceLines()) EXPECT_EQ(std::string::npos, l.find("Set")) << l;
  EXPECT_EQ(0, uvc_xu_cmd.load());
  // Unit 10, selector 9 only says so.
  testing::internal::CaptureStderr();
  // Only this unit and selector pair prints a line, and it changes nothing else.
  Data(1, 10, 9, {1, 0, 0, 0});
  EXPECT_EQ("\033[;31mDO UVCX_PICTURE_TYPE_CONTROL\033[0m\n", testing::internal::GetCapturedStderr());
}

// Each SET_CUR to unit 18 overwrites the single command slot and stores its value in that
// command's own field. The streaming flag does not matter here.
TEST_F(UvcControlsTest, MailboxHoldsTheLastCommandWithItsValue) {
  Data(1, 18, 4, {5});
  EXPECT_EQ(UVC_XU_CMD_PRESET_SET, uvc_xu_cmd.load());
  EXPECT_EQ(5, uvc_xu_preset_set.load());
  Data(0, 18, 5, {7});  // before the supervision loop took the first: replaced
  EXPECT_EQ(UVC_XU_CMD_PRESET_CALL, uvc_xu_cmd.load());
  EXPECT_EQ(7, uvc_xu_preset_call.load());
  Data(1, 18, 2, {1});
  EXPECT_EQ(UVC_XU_CMD_TRACK, uvc_xu_cmd.load());
  EXPECT_EQ(1, uvc_xu_track_state.load());
  // GET_CUR on selector 2 reads back the stored track state, and selector 1 reads the track mode.
  EXPECT_EQ(Hex({1}), Hex(Ask(0, 18, 2, UVC_GET_CUR)));
  uvc_xu_track_mode = 2;
  EXPECT_EQ(Hex({2}), Hex(Ask(0, 18, 1, UVC_GET_CUR)));
  // Empty data and the read-only selectors leave the mailbox alone.
  uvc_xu_cmd = 0;
  // Empty data and SET_CUR on selectors 1 and 3 post no command, so the slot stays 0.
  Data(1, 18, 4, {});
  Data(1, 18, 1, {2});
  Data(1, 18, 3, {2});
  EXPECT_EQ(0, uvc_xu_cmd.load());
}

// Selector 20 on the camera terminal clears the streaming flag even with empty data.
TEST_F(UvcControlsTest, Selector20EndsTheStreamFlag) {
  uvc_streaming = 1;
  Data(1, 2, 20, {});
  EXPECT_EQ(0, uvc_streaming.load());
}

}  // namespace
