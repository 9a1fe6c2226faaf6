// VISCA framing: the splitter over byte streams (stream in, frames out) and
// the encoder of replies and events (message in, bytes out).
#include <gtest/gtest.h>

#include "ctlif/codec_hex.h"
#include "src/visca_codec.h"

namespace {
// Junk the splitter drops is listed as a chunk of its own, the same as a frame.
struct SplitCase {
  const char* stream;
  std::vector<const char*> frames;  // frames cut in order; the rest waits
};

// The same cutting loop as the Pelco test, but it calls visca_split_frame directly on a zeroed
// device-role interface, so no address or codec is set.
std::vector<std::string> SplitAll(const std::vector<uint8_t>& stream) {
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  std::vector<std::string> out;
  size_t pos = 0;
  cam_frame frame = {};
  while (pos < stream.size() &&
         visca_split_frame(&iface, &frame, stream.data() + pos, static_cast<int>(stream.size() - pos)) == 0) {
    out.push_back(ToHex(frame.data, frame.length));
    pos += frame.length;
  }
  return out;
}

TEST(ViscaSplit, StreamsToFrames) {
  std::string garbage64;
  // Sixty-four bytes of 11 in ToHex's spelling, so it compares directly with a cut chunk.
  for (int i = 0; i < 64; i++) garbage64 += i == 0 ? "11" : " 11";
  // After 04 3F 02, an FF followed by another FF is kept as data and the second FF ends the frame.
  // After 04 3F 03 the first FF ends it, and the second is cut alone. Bytes 88 and 8F stay inside
  // those frames. Yet 8F after 81 01 06 01 0A 0B ends the open frame without an FF, as 81 does
  // after 81 01 04. Junk before a header is cut as one chunk, and a stray FF is cut alone.
  const SplitCase cases[] = {
      {"81 01 04 00 02 FF", {"81 01 04 00 02 FF"}},
      {"81 01 04 00 02", {}},
      {"81 01 04 3F 02 FF FF", {"81 01 04 3F 02 FF FF"}},
      {"81 01 04 3F 02 FF 81", {"81 01 04 3F 02 FF"}},
      {"81 01 04 3F 02 88 FF", {"81 01 04 3F 02 88 FF"}},
      {"8F 05 01 04 3F 01 8F FF", {"8F 05 01 04 3F 01 8F FF"}},
      {"81 01 04 3F 03 FF FF", {"81 01 04 3F 03 FF", "FF"}},
      {"12 34 81 01 04 00 02 FF", {"12 34", "81 01 04 00 02 FF"}},
      {"FF 81 09 04 00 FF", {"FF", "81 09 04 00 FF"}},
      {"81 01 04 81 01 04 00 02 FF", {"81 01 04", "81 01 04 00 02 FF"}},
      {"90 41 FF", {"90 41 FF"}},
      {"81 01 06 01 0A 0B 8F", {"81 01 06 01 0A 0B"}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> want(c.frames.begin(), c.frames.end());
    EXPECT_EQ(SplitAll(Hex(c.stream)), want) << c.stream;
  }
  // Sixty-five junk bytes give one 64-byte chunk with the last byte waiting, while 63 give none.
  // Headerless junk is cut only once 64 bytes are held.
  std::vector<std::string> big = SplitAll(Hex(garbage64 + " 11"));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0], garbage64);
  EXPECT_TRUE(SplitAll(Hex(garbage64.substr(0, 63 * 3 - 1))).empty());
}

// relay, when nonzero, replaces the address header with a tag in the rows below.
struct EncodeCase {
  const char* name;
  int address;
  int code;
  int socket;
  int relay;
  const char* payload;  // leading payload bytes
  const char* frame;    // "" = no frame (-1)
};

// The reply header is 80 + 16 x address (0 -> 80, 1 -> 90, 3 -> B0, 7 -> F0), and the socket fills
// the low nibble of 4x, 5x and 6x. Error payloads map 09, 0A, 0B, 0C, 0D, 0E and 07 to 01, 02, 03,
// 04, 05, 41 and 00. A relay becomes 9F or 8F followed by half its value (5 -> 02, 9 -> 04, 7 ->
// 03). Little-endian fields go out one nibble per byte, most significant first: 34 12 -> 01 02 03
// 04.
const EncodeCase kEncode[] = {
    {"acknowledge", 3, 213, 1, 0, "", "B0 41 FF"},
    {"completion", 3, 214, 1, 0, "", "B0 51 FF"},
    {"completion address 0", 0, 214, 2, 0, "", "80 52 FF"},
    {"completion address 7", 7, 214, 1, 0, "", "F0 51 FF"},
    {"relayed acknowledge", 1, 213, 1, 5, "", "9F 02 41 FF"},
    {"interface clear done", 1, 222, 0, 0, "", "90 50 FF"},
    {"syntax error", 1, 218, 1, 0, "0A", "90 61 02 FF"},
    {"length error", 1, 218, 1, 0, "09", "90 61 01 FF"},
    {"buffer full", 1, 218, 2, 0, "0B", "90 62 03 FF"},
    {"cancelled", 1, 218, 2, 0, "0C", "90 62 04 FF"},
    {"no socket", 1, 218, 3, 0, "0D", "90 63 05 FF"},
    {"not executable socket 0", 1, 218, 0, 0, "0E", "90 61 41 FF"},
    {"other error", 1, 218, 1, 0, "07", "90 61 00 FF"},
    {"relayed error", 1, 218, 1, 9, "0A", "9F 04 61 02 FF"},
    {"aborted", 1, 219, 1, 0, "", ""},
    {"clear broadcast", 1, 10, 0, 0, "", "88 01 00 01 FF"},
    {"clear passed on", 1, 220, 0, 0, "", "88 01 00 01 FF"},
    {"address set", 1, 11, 0, 0, "03", "88 30 03 FF"},
    {"address next", 1, 221, 0, 0, "02", "88 30 02 FF"},
    {"position report", 1, 284, 0, 0, "34 12 00 00 78 56 00 00 BC 9A 00 00",
     "90 07 0E 60 01 02 03 04 05 06 07 08 09 0A 0B 0C FF"},
    {"preset event", 1, 285, 0, 0, "2A 13 05", "90 07 0E 61 02 0A 03 05 FF"},
    {"video format event", 1, 287, 0, 0, "01 01", "90 07 06 23 17 01 FF"},
    {"setting notice", 1, 288, 0, 0, "85 2C", "90 07 0E 24 05 02 0C FF"},
    {"setting changed", 1, 289, 0, 0, "13 00 00 00 15 00 00 00 78 56 34 12",
     "90 07 0E 24 03 01 05 01 02 03 04 05 06 07 08 FF"},
    {"setting value", 1, 217, 0, 0, "13 00 00 00 15 00 00 00 FF FF FF FF",
     "90 09 0E 24 03 01 05 0F 0F 0F 0F 0F 0F 0F 0F FF"},
    {"setting result", 1, 290, 0, 0, "00 0A 00 00 15 00 00 00 FF 00 00 00", "90 08 0E 24 0A 01 05 7F FF"},
    {"pass-through answer", 1, 296, 0, 0, "00 00 02 12 34", "90 50 01 02 03 04 FF"},
    {"pass-through event", 1, 297, 0, 0, "00 00 01 AB", "90 07 0E 71 0A 0B FF"},
    {"raw output", 1, 298, 0, 0, "00 00 03 41 42 43", "41 42 43"},
    {"pass-through command", 1, 299, 0, 0, "00 05 01 AB", "85 01 0E 71 01 0A 0B FF"},
    {"relayed pass-through command", 1, 299, 0, 7, "00 05 01 AB", "8F 03 01 0E 71 01 0A 0B FF"},
    {"set setting", 2, 1, 0, 0, "23 00 00 00 15 00 00 00 78 56 34 12",
     "82 01 0E 24 23 01 05 01 02 03 04 05 06 07 08 FF"},
    {"get setting", 1, 6, 0, 0, "23 00 00 00 15", "90 09 0E 24 23 01 05 FF"},
    {"position inquiry", 1, 8, 0, 0, "", "81 09 0E 12 FF"},
    {"unknown code", 1, 301, 0, 0, "", ""},
    {"no-data answer", 1, 238, 0, 0, "", ""},
};

class ViscaEncode : public ::testing::TestWithParam<EncodeCase> {};

// The message is built field by field on a zeroed interface holding only role and address, so
// every other field the encoder reads is zero.
TEST_P(ViscaEncode, MessageToFrame) {
  const EncodeCase& c = GetParam();
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  iface.address = static_cast<uint8_t>(c.address);
  cam_msg msg = {};
  msg.code = static_cast<int16_t>(c.code);
  msg.socket = static_cast<uint8_t>(c.socket);
  msg.relay = static_cast<uint8_t>(c.relay);
  SetPayloadHex(&msg, c.payload);
  cam_frame frame = {};
  int ret = visca_encode_msg(&iface, &frame, &msg);
  if (*c.frame == '\0') {
    EXPECT_EQ(ret, -1);
    return;
  }
  ASSERT_EQ(ret, 0);
  EXPECT_EQ(ToHex(frame.data, frame.length), c.frame);
}

INSTANTIATE_TEST_SUITE_P(Codes, ViscaEncode, ::testing::ValuesIn(kEncode));

// Pass-through data grows to two bytes each: counts that would not fit a
// frame are refused instead of written past the buffer.
TEST(ViscaEncode, PassThroughBoundedByTheFrame) {
  cam_interface_t iface = {};
  iface.role = CAM_ROLE_DEVICE;
  iface.address = 1;
  cam_msg msg = {};
  msg.code = CAM_MSG_PASS_THROUGH;
  cam_frame frame = {};
  msg.payload[2] = 30;  // 4 + 60 + 1 = 65 bytes
  ASSERT_EQ(visca_encode_msg(&iface, &frame, &msg), -1);
  // 29 bytes give 4 + 58 + 1 = 63, which fits and is the length written.
  msg.payload[2] = 29;
  ASSERT_EQ(visca_encode_msg(&iface, &frame, &msg), 0);
  EXPECT_EQ(frame.length, 63);
  // An answer's header is two bytes, so 30 data bytes make 2 + 60 + 1 = 63 and still fit; 64 bytes
  // would need 131.
  msg.code = CAM_MSG_PASS_THROUGH_ANSWER;
  msg.payload[2] = 30;
  ASSERT_EQ(visca_encode_msg(&iface, &frame, &msg), 0);
  EXPECT_EQ(frame.length, 63);
  msg.payload[2] = 64;
  EXPECT_EQ(visca_encode_msg(&iface, &frame, &msg), -1);
  // Raw output is written byte for byte after its three-byte prefix (00 00 03 41 42 43 -> 41 42 43
  // in kEncode), and a count of 255 is refused.
  msg.payload[2] = 255;
  msg.code = CAM_MSG_RAW_OUTPUT;
  EXPECT_EQ(visca_encode_msg(&iface, &frame, &msg), -1);
}
}  // namespace
